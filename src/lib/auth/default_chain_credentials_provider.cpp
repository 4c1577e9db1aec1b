#include "src/lib/auth/default_chain_credentials_provider.h"

#include "sdk/core/auth/avenor_credentials_provider.h"
#include "sdk/core/auth/zuro_credentials_provider_chain.h"
#include "src/lib/core/sql_exception.h"

#include <string>

namespace {

std::shared_ptr<Zuro::Auth::AvenorCredentialsProvider> PortalSourceOf(
    const Zuro::Auth::ZUROCredentialsProviderChain& chain) {
    for (const auto& provider : chain.GetProviders()) {
        if (auto portal = std::dynamic_pointer_cast<Zuro::Auth::AvenorCredentialsProvider>(provider)) return portal;
    }
    return nullptr;
}

}  // namespace

DefaultChainCredentialsProvider::DefaultChainCredentialsProvider()
    : DefaultChainCredentialsProvider(std::make_shared<Zuro::Auth::DefaultZUROCredentialsProviderChain>()) {}

DefaultChainCredentialsProvider::DefaultChainCredentialsProvider(
    std::shared_ptr<Zuro::Auth::ZUROCredentialsProviderChain> chain)
    : chain_(std::move(chain)), portal_(PortalSourceOf(*chain_)) {}

Zuro::Auth::ZUROCredentials DefaultChainCredentialsProvider::GetZUROCredentials() {
    Zuro::Auth::ZUROCredentials credentials = chain_->GetZUROCredentials();
    if (credentials.IsUsable() || !portal_) return credentials;
    const std::string refusal = portal_->GetRefusal();
    if (refusal.empty()) return credentials;
    const std::string message =
        "No credentials found by the default credentials chain: the single-sign-on portal refused the profile's "
        "role credentials: " +
        refusal;
    ThrowSqlException(message, "28000");
}
