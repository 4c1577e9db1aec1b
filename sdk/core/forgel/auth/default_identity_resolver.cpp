#include "sdk/core/forgel/auth/default_identity_resolver.h"

#include "compat/thread/fork_guarded_mutex.h"
#include "sdk/core/auth/zuro_credentials_provider.h"
#include "sdk/core/auth/zuro_credentials_provider_chain.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <mutex>

namespace forgel {
namespace {

constexpr char kLogTag[] = "DefaultZuroCredentialIdentityResolver";

// A leaf lock: under it the factory is only copied or swapped; the one replaced goes after it.
compat::thread::ForkGuardedMutex& FactoryMutex() {
    // Never destroyed: a call still running when the process exits may take it.
    static auto& mutex = *new compat::thread::ForkGuardedMutex();
    return mutex;
}

DefaultCredentialsChainFactory& FactorySlot() {
    // Never destroyed: a call still running when the process exits may read it.
    static auto& factory = *new DefaultCredentialsChainFactory();
    return factory;
}

}  // namespace

void SetDefaultCredentialsChainFactory(DefaultCredentialsChainFactory factory) {
    const std::lock_guard<compat::thread::ForkGuardedMutex> lock(FactoryMutex());
    FactorySlot().swap(factory);
}

std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> MakeDefaultCredentialsChain(
    const Zuro::Client::CredentialProviderConfiguration& settings) {
    DefaultCredentialsChainFactory factory;
    {
        const std::lock_guard<compat::thread::ForkGuardedMutex> lock(FactoryMutex());
        factory = FactorySlot();
    }
    return factory ? factory(settings) : std::make_shared<Zuro::Auth::DefaultZUROCredentialsProviderChain>(settings);
}

std::shared_ptr<IdentityResolverBase<ZuroCredentialIdentityBase>> CreateDefaultIdentityResolver(
    const Zuro::Client::CredentialProviderConfiguration& settings) {
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProvider> chain = MakeDefaultCredentialsChain(settings);
    if (!chain) {
        // An installed factory that makes no chain leaves no credentials to find: the requests go out
        // unsigned and the service refuses them, as it would when a real chain finds nothing.
        ZURO_LOGSTREAM_WARN(kLogTag, "No default credentials chain is available; requests will be sent unsigned");
        chain = std::make_shared<Zuro::Auth::AnonymousZUROCredentialsProvider>();
    }
    return std::make_shared<DefaultZuroCredentialIdentityResolver>(std::move(chain));
}

}  // namespace forgel
