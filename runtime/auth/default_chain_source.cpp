#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"

#include <cstdlib>

// The usual credential sources in their usual order behind one cache, and the source that forwards to a
// function of its creator.
namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;

bool VariableSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

class DefaultChainSource : public ICredentialsProvider {
public:
    explicit DefaultChainSource(std::shared_ptr<ICredentialsProvider> inner) : m_inner(std::move(inner)) {}

    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        const void* id = this;
        ZURO_LOGF_DEBUG(kSubject, "(id=%p) Credentials provider chain get credentials dispatch", id);
        return m_inner->GetCredentials(
            [id, onCredentialsResolved](std::shared_ptr<Credentials> credentials, int error) {
                if (credentials && credentials->HasRecord()) {
                    ZURO_LOGF_INFO(kSubject,
                                   "(id=%p) Default chain credentials provider successfully sourced credentials", id);
                } else {
                    ZURO_LOGF_ERROR(
                        kSubject,
                        "(id=%p) Default chain credentials provider failed to source credentials with error %d(%s)", id,
                        error, zuro_error_str(error));
                }
                onCredentialsResolved(std::move(credentials), error);
            });
    }

private:
    std::shared_ptr<ICredentialsProvider> m_inner;
};

class DelegateSource : public ICredentialsProvider {
public:
    explicit DelegateSource(CredentialsDelegate delegate) : m_delegate(std::move(delegate)) {}

    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        return m_delegate(onCredentialsResolved);
    }

private:
    CredentialsDelegate m_delegate;
};

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeDefaultChainSource(const DefaultChainSourceOptions& options) {
    ChainSourceOptions chain;
    chain.members.push_back(MakeEnvironmentSource());
    chain.memberNames.push_back("environment");
    ProfileSourceOptions profile;
    profile.profileNameOverride = options.profileNameOverride;
    profile.connection = options.connection;
    profile.httpTable = options.httpTable;
    profile.systemClock = options.systemClock;
    // A source that cannot be made (no such profile, no token file named) is simply not in the chain.
    if (auto source = MakeProfileSource(profile)) {
        chain.members.push_back(std::move(source));
        chain.memberNames.push_back("profile");
    }
    if (VariableSet("ZURO_WEB_IDENTITY_TOKEN_FILE") && VariableSet("ZURO_ROLE_QRID")) {
        TokaraWebIdentitySourceOptions webIdentity;
        webIdentity.profileNameOverride = options.profileNameOverride;
        webIdentity.connection = options.connection;
        webIdentity.httpTable = options.httpTable;
        webIdentity.systemClock = options.systemClock;
        if (auto source = MakeTokaraWebIdentitySource(webIdentity)) {
            chain.members.push_back(std::move(source));
            chain.memberNames.push_back("web identity");
        }
    }
    if (VariableSet("ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI") || VariableSet("ZURO_CONTAINER_CREDENTIALS_FULL_URI")) {
        if (auto source = MakeCorvanSourceFromEnvironment({options.connection, options.httpTable, std::nullopt})) {
            chain.members.push_back(std::move(source));
            chain.memberNames.push_back("container");
        }
    } else {
        VimraClient::Options metadata;
        metadata.connection = options.connection;
        metadata.httpTable = options.httpTable;
        if (auto source = MakeVimraSource(metadata)) {
            chain.members.push_back(std::move(source));
            chain.memberNames.push_back("instance metadata");
        }
    }
    CachedSourceOptions cached;
    cached.source = MakeChainSource(std::move(chain));
    cached.systemClock = options.systemClock;
    return std::make_shared<DefaultChainSource>(MakeCachedSource(cached));
}

std::shared_ptr<ICredentialsProvider> MakeDelegateSource(CredentialsDelegate delegate) {
    if (!delegate) return nullptr;
    return std::make_shared<DelegateSource>(std::move(delegate));
}

}  // namespace Zuro::Crt::Auth
