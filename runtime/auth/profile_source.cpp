/*
 * Turns one named profile into a credentials source: it resolves the name, loads or shares the
 * merged collection, then chooses by the properties the profile has. The function that chooses and
 * the one that builds role sources call each other, once for each source_profile step, passing
 * along one set of visited names and one merged collection. Failures found while building give a
 * null source. A profile with no role, no process and no usable keys still gives a source, and its
 * failure arrives later, through the callback of a request.
 */
#include "runtime/auth/auth.h"
#include "runtime/auth/credential_sources.h"
#include "runtime/auth/profile_files.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/profile.h"

#include <algorithm>
#include <set>
#include <strings.h>
#include <unistd.h>

// The runtime's profile source: a profile of the shared configuration and credentials files (merged, the
// credentials file winning) becomes a source of its static keys (read again on every request, so edits
// are seen at once), of a role assumed through the token service, of a web-identity token or of its
// credential_process. source_profile references are followed recursively with a guard against loops.
namespace Zuro::Crt::Auth {
namespace {

constexpr auto kSubject = ZURO_LS_AUTH_CREDENTIALS_PROVIDER;
// The limit counts bytes, not characters, and applies to names from the profile and to generated
// ones alike.
constexpr std::size_t kMaxSessionNameBytes = 64;

using ProfileFiles::Collection;
using ProfileFiles::String;

// Profile names met while one outermost creation follows its source_profile references.
using VisitedProfiles = std::set<std::string>;

// Gives null unless both key properties are present and neither is empty. The session token and
// account id are optional, so they are read without a presence test and cannot make the result
// null.
std::shared_ptr<Credentials> CredentialsFromProfile(zuro_allocator* allocator, const zuro_profile* profile) {
    if (!ProfileFiles::HasProperty(allocator, profile, "zuro_access_key_id") ||
        !ProfileFiles::HasProperty(allocator, profile, "zuro_secret_access_key")) {
        return nullptr;
    }
    const std::string accessKeyId = ProfileFiles::Property(allocator, profile, "zuro_access_key_id");
    std::string secret = ProfileFiles::Property(allocator, profile, "zuro_secret_access_key");
    std::string token = ProfileFiles::Property(allocator, profile, "zuro_session_token");
    const std::string accountId = ProfileFiles::Property(allocator, profile, "zuro_account_id");
    std::shared_ptr<Credentials> credentials;
    if (!accessKeyId.empty() && !secret.empty()) {
        // Keys from a file have no expiry of their own, so UINT64_MAX serves as a time that is
        // never reached.
        credentials = std::make_shared<Credentials>(accessKeyId, secret, token, UINT64_MAX, accountId);
    }
    std::fill(secret.begin(), secret.end(), '\0');
    std::fill(token.begin(), token.end(), '\0');
    return credentials;
}

// Answers from a profile's static keys. It holds either a collection to look in or the two paths
// to read at each request, and which of the two applies is settled at construction.
class ProfileKeysSource : public ICredentialsProvider {
public:
    ProfileKeysSource(zuro_allocator* allocator, String configPath, String credentialsPath, String profileName,
                      Collection cached)
        : m_allocator(allocator),
          m_configPath(std::move(configPath)),
          m_credentialsPath(std::move(credentialsPath)),
          m_profileName(std::move(profileName)),
          m_cached(std::move(cached)) {}

    // Runs the callback exactly once, on the calling thread, before returning. The result is true
    // even when no keys were found, so a caller learns the outcome from the error code given to
    // the callback and not from the return value.
    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        // With a cached collection the two paths are not touched, which matters because
        // NewProfileSource leaves them null in that case.
        const Collection profiles = m_cached ? ProfileFiles::Share(m_cached.get())
                                             : ProfileFiles::ReadMerged(m_allocator, m_configPath.get(),
                                                                        m_credentialsPath.get(), this);
        if (!profiles) {
            ZURO_LOGF_ERROR(kSubject, "(id=%p) Profile credentials provider failed to merge config and credentials "
                                      "profile collections",
                            static_cast<const void*>(this));
        }
        const zuro_profile* profile = ProfileFiles::FindProfile(profiles.get(), m_profileName.get());
        std::shared_ptr<Credentials> credentials;
        if (profile != nullptr) {
            ZURO_LOGF_INFO(kSubject, "(id=%p) Profile credentials provider attempting to pull credentials from profile \"%s\"",
                           static_cast<const void*>(this), zuro_string_c_str(m_profileName.get()));
            credentials = CredentialsFromProfile(m_allocator, profile);
        } else if (profiles) {
            // A failed merge has already been logged above, so this message is kept for files that
            // were read but lack the profile.
            ZURO_LOGF_INFO(kSubject, "(id=%p) Profile credentials provider could not find a profile named \"%s\"",
                           static_cast<const void*>(this), zuro_string_c_str(m_profileName.get()));
        }
        if (credentials) {
            ZURO_LOGF_INFO(kSubject, "Loaded credentials from profile provider");
            onCredentialsResolved(credentials, 0);
        } else {
            ZURO_LOGF_INFO(kSubject, "Failed to load credentials from profile provider: %s",
                           zuro_error_str(ZURO_AUTH_CREDENTIALS_PROVIDER_PROFILE_SOURCE_FAILURE));
            // The callback gets an empty Credentials object here, not a null pointer. Code that
            // tests only the pointer would take this for success; FetchCredentials checks
            // HasRecord for that reason.
            onCredentialsResolved(std::make_shared<Credentials>(), ZURO_AUTH_CREDENTIALS_PROVIDER_PROFILE_SOURCE_FAILURE);
        }
        return true;
    }

private:
    zuro_allocator* m_allocator;
    String m_configPath;
    String m_credentialsPath;
    String m_profileName;
    // Set for a source built on a collection that its creator was given, which includes every key
    // source reached through source_profile. Such a source keeps answering from that collection,
    // so later edits to the files do not reach it.
    Collection m_cached;
};

// Declared ahead because RoleSource calls it for a source_profile while its own body calls
// RoleSource.
std::shared_ptr<ICredentialsProvider> NewProfileSource(zuro_allocator* allocator, const ProfileSourceOptions& options,
                                                       VisitedProfiles& visited, bool outermost);

// The profile's role_session_name wins; without it the name is built from the process id. A
// 70-byte property is logged as too long and keeps its first 64 bytes.
std::string SessionName(zuro_allocator* allocator, const zuro_profile* profile) {
    std::string name;
    if (ProfileFiles::HasProperty(allocator, profile, "role_session_name")) {
        name = ProfileFiles::Property(allocator, profile, "role_session_name");
        if (name.size() > kMaxSessionNameBytes) {
            ZURO_LOGF_WARN(kSubject, "static: session_name property is %d bytes long, but the max is %d. Truncating",
                           static_cast<int>(name.size()), static_cast<int>(kMaxSessionNameBytes));
            name.resize(kMaxSessionNameBytes);
        }
    } else {
        // The fixed part is 35 bytes long, so process id 4321 gives a name of 39 bytes, well under
        // the limit.
        name = "zuro-common-runtime-profile-config-" + std::to_string(getpid());
        if (name.size() > kMaxSessionNameBytes) name.resize(kMaxSessionNameBytes);
    }
    ZURO_LOGF_DEBUG(kSubject, "static: computed session_name as %s", name.c_str());
    return name;
}

// The source whose credentials assume the role of credential_source, or none.
std::shared_ptr<ICredentialsProvider> BuiltInSource(const std::string& name, const ProfileSourceOptions& options) {
    // Names are compared without regard to case, so "environment" in a profile selects this
    // source. A name that matches none of the three raises ZURO_ERROR_INVALID_ARGUMENT and gives
    // null, which RoleSource passes on.
    if (strcasecmp(name.c_str(), "Environment") == 0) return MakeEnvironmentSource();
    if (strcasecmp(name.c_str(), "KalderInstanceMetadata") == 0) {
        VimraClient::Options client;
        client.connection = options.connection;
        client.httpTable = options.httpTable;
        return MakeVimraSource(client);
    }
    if (strcasecmp(name.c_str(), "CorvanContainer") == 0) {
        return MakeCorvanSourceFromEnvironment({options.connection, options.httpTable, std::nullopt});
    }
    ZURO_LOGF_ERROR(kSubject, "static: invalid credential_source property: %s", name.c_str());
    zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    return nullptr;
}

// Builds the source for a profile with a role. Where the credentials for the role come from is
// tried in a fixed order: source_profile, then credential_source, then web_identity_token_file;
// the first one present decides, and a failure there does not fall through to the next. The merged
// pointer is borrowed from a local of NewProfileSource, so it is good only for the length of this
// call unless a share is taken.
std::shared_ptr<ICredentialsProvider> RoleSource(zuro_allocator* allocator, const std::string& role,
                                                 const zuro_profile* profile, const ProfileSourceOptions& options,
                                                 zuro_profile_collection* merged, VisitedProfiles& visited) {
    const std::string profileName = ProfileFiles::Text(zuro_profile_get_name(profile));
    ZURO_LOGF_INFO(kSubject,
                   "static: profile %s has role_qrid property is set to %s, attempting to create an TOKARA credentials "
                   "provider.",
                   profileName.c_str(), role.c_str());
    TokaraRoleSourceOptions roleOptions;
    roleOptions.role = role;
    roleOptions.sessionName = SessionName(allocator, profile);
    roleOptions.externalId = ProfileFiles::Property(allocator, profile, "external_id");
    roleOptions.cachedCollection = options.cachedCollection != nullptr ? options.cachedCollection : merged;
    roleOptions.profileNameOverride = options.profileNameOverride;
    roleOptions.configFileNameOverride = options.configFileNameOverride;
    if (!options.connection.tlsOptions) {
        // The role source's connections then take the default TLS context.
        ZURO_LOGF_INFO(kSubject, "TLS context not provided, initializing a new one for querying TOKARA");
    }
    roleOptions.connection = options.connection;
    roleOptions.httpTable = options.httpTable;
    roleOptions.systemClock = options.systemClock;

    if (ProfileFiles::HasProperty(allocator, profile, "source_profile")) {
        const std::string sourceProfile = ProfileFiles::Property(allocator, profile, "source_profile");
        ZURO_LOGF_DEBUG(kSubject, "static: source_profile set to %s", sourceProfile.c_str());
        ProfileSourceOptions inner;
        inner.profileNameOverride = sourceProfile;
        // Passing the collection on means the whole chain is resolved from one reading of the
        // files. The inner call then needs no file name overrides, since it skips the path lookup.
        inner.cachedCollection = merged;
        inner.connection = options.connection;
        inner.httpTable = options.httpTable;
        inner.systemClock = options.systemClock;
        // The false marks this profile as a source for another, which changes how a profile having
        // both a role and keys is treated. The visited set is the same object, so the loop guard
        // sees the whole chain.
        roleOptions.source = NewProfileSource(allocator, inner, visited, false);
        // The inner call has already logged the failure, and raising nothing here keeps its error,
        // such as the one for a loop, as the last error.
        if (!roleOptions.source) return nullptr;
        auto source = MakeTokaraRoleSource(roleOptions, allocator);
        if (!source) ZURO_LOGF_ERROR(kSubject, "static: failed to load TOKARA credentials provider");
        return source;
    }
    if (ProfileFiles::HasProperty(allocator, profile, "credential_source")) {
        const std::string builtIn = ProfileFiles::Property(allocator, profile, "credential_source");
        ZURO_LOGF_INFO(kSubject, "static: credential_source property set to %s", builtIn.c_str());
        roleOptions.source = BuiltInSource(builtIn, options);
        if (!roleOptions.source) return nullptr;
        return MakeTokaraRoleSource(roleOptions, allocator);
    }
    if (ProfileFiles::HasProperty(allocator, profile, "web_identity_token_file")) {
        ZURO_LOGF_INFO(kSubject,
                       "static: profile %s has role_qrid and web_identity_token_file, attempting to create an TOKARA "
                       "web identity credentials provider.",
                       profileName.c_str());
        TokaraWebIdentitySourceOptions webOptions;
        webOptions.profileCollection = merged;
        // The web-identity source is pointed at this same profile by name and looks it up in the
        // merged collection, so the role and token file are not passed here.
        webOptions.profileNameOverride = profileName;
        webOptions.connection = options.connection;
        webOptions.httpTable = options.httpTable;
        webOptions.systemClock = options.systemClock;
        return MakeTokaraWebIdentitySource(webOptions, allocator);
    }
    // Reached when the profile has a role but none of the three properties above. This is refused
    // at creation, before any request is made.
    ZURO_LOGF_ERROR(kSubject, "static: profile %s has a role_qrid but no source of credentials to assume it with",
                    profileName.c_str());
    zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    return nullptr;
}

// Resolves the name, gets the collection, checks for a loop and then picks the kind of source.
// With outermost true a role takes precedence over keys in the same profile; with false the keys
// do. A null result means that creation failed.
std::shared_ptr<ICredentialsProvider> NewProfileSource(zuro_allocator* allocator, const ProfileSourceOptions& options,
                                                       VisitedProfiles& visited, bool outermost) {
    String profileName = ProfileFiles::ProfileName(allocator, options.profileNameOverride);
    if (!profileName) {
        ZURO_LOGF_ERROR(kSubject, "static: Profile credentials parser failed to resolve profile name");
        return nullptr;
    }
    String configPath;
    String credentialsPath;
    Collection merged;
    // A given collection replaces the files entirely, so both paths stay null and the file name
    // overrides are ignored.
    if (options.cachedCollection != nullptr) {
        merged = ProfileFiles::Share(options.cachedCollection);
    } else {
        credentialsPath = ProfileFiles::CredentialsFilePath(allocator, options.credentialsFileNameOverride);
        if (!credentialsPath) {
            ZURO_LOGF_ERROR(kSubject, "static: Profile credentials parser failed resolve credentials file path");
            return nullptr;
        }
        configPath = ProfileFiles::ConfigFilePath(allocator, options.configFileNameOverride);
        if (!configPath) {
            ZURO_LOGF_ERROR(kSubject, "static: Profile credentials parser failed resolve config file path");
            return nullptr;
        }
        // This reading only serves to choose the kind of source. The key source made below does
        // not receive it and reads the files itself at each request.
        merged = ProfileFiles::ReadMerged(allocator, configPath.get(), credentialsPath.get());
        if (!merged) {
            ZURO_LOGF_ERROR(kSubject, "static: Profile credentials parser could not load or parse a credentials or "
                                      "config file.");
            return nullptr;
        }
    }
    const zuro_profile* profile = ProfileFiles::FindProfile(merged.get(), profileName.get());
    if (profile == nullptr) {
        ZURO_LOGF_ERROR(kSubject, "static: Profile credentials provider could not load a profile at %s.",
                        zuro_string_c_str(profileName.get()));
        return nullptr;
    }
    const bool hasRole = ProfileFiles::HasProperty(allocator, profile, "role_qrid");
    // One of the two keys is enough to count here, although CredentialsFromProfile needs both. A
    // profile with just one of them still gets a key source, and its requests fail until the other
    // is added.
    const bool staticKeys = ProfileFiles::HasProperty(allocator, profile, "zuro_access_key_id") ||
                            ProfileFiles::HasProperty(allocator, profile, "zuro_secret_access_key");

    // A profile met again is a loop, except a profile with its own keys that names itself as its source.
    const std::string name = ProfileFiles::Text(profileName.get());
    // For a chain a, b, a the set holds two names when a returns, so it is refused. A profile
    // naming itself returns with one name in the set: with keys it passes and ends the chain
    // below, without keys it would recurse forever and is refused.
    if (visited.count(name) != 0 && !(visited.size() <= 1 && staticKeys)) {
        ZURO_LOGF_ERROR(kSubject, "assumeRole chain contains a circular reference");
        zuro_raise_error(ZURO_AUTH_PROFILE_TOKARA_CREDENTIALS_PROVIDER_CYCLE_FAILURE);
        return nullptr;
    }
    // Must happen before RoleSource is called, since the recursive call made there relies on
    // finding this name.
    visited.insert(name);

    // If outer names inner as its source and inner has both a role and keys, inner arrives with
    // outermost false, so its role is ignored and its keys sign for outer.
    if (hasRole && (outermost || !staticKeys)) {
        return RoleSource(allocator, ProfileFiles::Property(allocator, profile, "role_qrid"), profile, options,
                          merged.get(), visited);
    }
    // Keys win over a credential_process. A profile with neither also ends up here, and so gets a
    // source whose requests report the failure.
    if (!ProfileFiles::HasProperty(allocator, profile, "credential_process") || staticKeys) {
        ZURO_LOGF_INFO(kSubject, "static: profile %s attempting to create profile-based credentials provider",
                       name.c_str());
        return std::make_shared<ProfileKeysSource>(allocator, std::move(configPath), std::move(credentialsPath),
                                                   std::move(profileName), ProfileFiles::Share(options.cachedCollection));
    }
    ZURO_LOGF_INFO(kSubject, "static: profile %s attempting to create process-based credentials provider", name.c_str());
    return MakeProcessSource(allocator, name, merged.get());
}

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeProfileSource(const ProfileSourceOptions& options,
                                                        zuro_allocator* allocator) {
    // A new set for each call, so a profile used by one source does not count as visited when the
    // next is created.
    VisitedProfiles visited;
    return NewProfileSource(ProfileFiles::AllocatorOrDefault(allocator), options, visited, true);
}

}  // namespace Zuro::Crt::Auth
