#include "runtime/wrapper/auth_credentials.h"

#include "runtime/common/allocator.h"
#include "runtime/common/date_time.h"
#include "runtime/common/json.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/profile.h"
#include "runtime/wrapper/api_handle.h"
#include "runtime/wrapper/process_runner.h"

#include <algorithm>
#include <chrono>

#include <memory>

// The runtime's profile source: a profile of the shared configuration and credentials files (merged, the
// credentials file winning) whose static keys are read again on every request, so edits are seen at once.
// A profile without keys that names a credential_process becomes a process source. Profiles that assume
// a role need the runtime's token-service source, which this build does not have: such a profile cannot
// be made into a source.
namespace Zuro::Crt::Auth {
namespace {

constexpr int kProfileSourceFailure = 6198;
constexpr int kProcessSourceFailure = 6159;
constexpr std::chrono::seconds kProcessTimeout(60);
constexpr std::size_t kMaxProcessOutputBytes = 64 * 1024;

zuro_allocator* Allocator(zuro_allocator* given) {
    if (given != nullptr) return given;
    return ApiAllocator() != nullptr ? ApiAllocator() : zuro_default_allocator();
}

struct StringDeleter {
    void operator()(zuro_string* text) const { zuro_string_destroy_secure(text); }
};
using String = std::unique_ptr<zuro_string, StringDeleter>;

struct CollectionDeleter {
    void operator()(zuro_profile_collection* collection) const { zuro_profile_collection_release(collection); }
};
using Collection = std::unique_ptr<zuro_profile_collection, CollectionDeleter>;

std::string Text(const zuro_string* text) {
    return text != nullptr ? std::string(zuro_string_c_str(text)) : std::string();
}

String PathOrOverride(zuro_allocator* allocator, const std::string& override,
                      zuro_string* (*resolve)(zuro_allocator*, const zuro_byte_cursor*)) {
    const zuro_byte_cursor cursor = zuro_byte_cursor_from_array(override.data(), override.size());
    return String(resolve(allocator, override.empty() ? nullptr : &cursor));
}

// Both files read and merged; null when neither could be read.
Collection ReadProfiles(zuro_allocator* allocator, const zuro_string* configPath, const zuro_string* credentialsPath) {
    Collection config(configPath ? zuro_profile_collection_new_from_file(allocator, configPath, ZURO_PST_CONFIG)
                                 : nullptr);
    Collection credentials(credentialsPath ? zuro_profile_collection_new_from_file(allocator, credentialsPath,
                                                                                   ZURO_PST_CREDENTIALS)
                                           : nullptr);
    if (!config && !credentials) return nullptr;
    return Collection(zuro_profile_collection_new_from_merge(allocator, config.get(), credentials.get()));
}

std::string Property(zuro_allocator* allocator, const zuro_profile* profile, const char* name) {
    const String key(zuro_string_new_from_c_str(allocator, name));
    const zuro_profile_property* property = zuro_profile_get_property(profile, key.get());
    return property != nullptr ? Text(zuro_profile_property_get_value(property)) : std::string();
}

bool HasProperty(zuro_allocator* allocator, const zuro_profile* profile, const char* name) {
    const String key(zuro_string_new_from_c_str(allocator, name));
    return zuro_profile_get_property(profile, key.get()) != nullptr;
}

class ProfileKeysSource : public ICredentialsProvider {
public:
    ProfileKeysSource(zuro_allocator* allocator, String configPath, String credentialsPath, String profileName)
        : m_allocator(allocator),
          m_configPath(std::move(configPath)),
          m_credentialsPath(std::move(credentialsPath)),
          m_profileName(std::move(profileName)) {}

    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        const Collection profiles = ReadProfiles(m_allocator, m_configPath.get(), m_credentialsPath.get());
        const zuro_profile* profile =
            profiles ? zuro_profile_collection_get_profile(profiles.get(), m_profileName.get()) : nullptr;
        std::string accessKeyId;
        std::string secret;
        std::string token;
        if (profile != nullptr) {
            accessKeyId = Property(m_allocator, profile, "zuro_access_key_id");
            secret = Property(m_allocator, profile, "zuro_secret_access_key");
            token = Property(m_allocator, profile, "zuro_session_token");
        }
        if (accessKeyId.empty() || secret.empty()) {
            ZURO_LOGF_INFO(ZURO_LS_COMMON_GENERAL, "Failed to load credentials from profile provider: profile \"%s\"",
                           zuro_string_c_str(m_profileName.get()));
            onCredentialsResolved(std::make_shared<Credentials>(), kProfileSourceFailure);
            return true;
        }
        ZURO_LOGF_INFO(ZURO_LS_COMMON_GENERAL, "Loaded credentials from profile provider");
        auto credentials = std::make_shared<Credentials>(accessKeyId, secret, token, UINT64_MAX);
        std::fill(secret.begin(), secret.end(), '\0');
        std::fill(token.begin(), token.end(), '\0');
        onCredentialsResolved(credentials, 0);
        return true;
    }

private:
    zuro_allocator* m_allocator;
    String m_configPath;
    String m_credentialsPath;
    String m_profileName;
};

std::string JsonString(const zuro_json_value* document, const char* key) {
    const zuro_json_value* member = zuro_json_value_get_from_object_c_str(document, key);
    zuro_byte_cursor text{};
    if (member == nullptr || zuro_json_value_get_string(member, &text) != 0) return {};
    return std::string(reinterpret_cast<const char*>(text.ptr), text.len);
}

void Wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
}

// Credentials from a document with "AccessKeyId", "SecretAccessKey" and the optional "SessionToken" and
// "Expiration" (ISO 8601); null when the keys are missing or the text is no JSON object.
std::shared_ptr<Credentials> CredentialsFromDocument(zuro_allocator* allocator, const std::string& text) {
    const zuro_byte_cursor cursor = zuro_byte_cursor_from_array(text.data(), text.size());
    zuro_json_value* document = zuro_json_value_new_from_string(allocator, cursor);
    if (document == nullptr) return nullptr;
    std::string accessKeyId = JsonString(document, "AccessKeyId");
    std::string secret = JsonString(document, "SecretAccessKey");
    std::string token = JsonString(document, "SessionToken");
    const std::string expiration = JsonString(document, "Expiration");
    zuro_json_value_destroy(document);
    uint64_t expirationSeconds = UINT64_MAX;
    if (!expiration.empty()) {
        zuro_date_time date{};
        const zuro_byte_cursor dateCursor = zuro_byte_cursor_from_array(expiration.data(), expiration.size());
        if (zuro_date_time_init_from_str_cursor(&date, &dateCursor, ZURO_DATE_FORMAT_ISO_8601) != 0) {
            Wipe(secret);
            Wipe(token);
            return nullptr;
        }
        expirationSeconds = static_cast<uint64_t>(zuro_date_time_as_epoch_secs(&date));
    }
    std::shared_ptr<Credentials> credentials;
    if (!accessKeyId.empty() && !secret.empty()) {
        credentials = std::make_shared<Credentials>(accessKeyId, secret, token, expirationSeconds);
    }
    Wipe(secret);
    Wipe(token);
    return credentials;
}

// Runs the profile's credential_process (as argv, without a shell; its error stream kept apart, its time
// bounded) on every request.
class ProcessSource : public ICredentialsProvider {
public:
    ProcessSource(zuro_allocator* allocator, std::vector<std::string> arguments)
        : m_allocator(allocator), m_arguments(std::move(arguments)) {}

    bool GetCredentials(const OnCredentialsResolved& onCredentialsResolved) const override {
        Process::ProcessResult run = Process::RunProcess(m_arguments, kProcessTimeout, kMaxProcessOutputBytes);
        std::shared_ptr<Credentials> credentials;
        if (!run.started || run.timedOut || run.outputTruncated || run.exitStatus != 0 || run.standardOutput.empty()) {
            ZURO_LOGF_ERROR(ZURO_LS_COMMON_GENERAL,
                            "Failed to source credentials from running process credentials provider with command: %s, "
                            "err:%s",
                            m_arguments.front().c_str(),
                            !run.started ? "not started" : run.timedOut ? "timed out" : "failed or printed nothing");
        } else {
            credentials = CredentialsFromDocument(m_allocator, run.standardOutput);
            if (credentials) {
                ZURO_LOGF_INFO(ZURO_LS_COMMON_GENERAL, "Process credentials provider successfully sourced credentials.");
            } else {
                ZURO_LOGF_INFO(ZURO_LS_COMMON_GENERAL,
                               "Process credentials provider failed to parse credentials from command output (output "
                               "is not logged in case sensitive information).");
            }
        }
        Wipe(run.standardOutput);
        onCredentialsResolved(credentials ? credentials : std::make_shared<Credentials>(),
                              credentials ? 0 : kProcessSourceFailure);
        return true;
    }

private:
    zuro_allocator* m_allocator;
    std::vector<std::string> m_arguments;
};

}  // namespace

std::shared_ptr<ICredentialsProvider> MakeProfileProvider(const ProfileProviderOptions& options,
                                                          zuro_allocator* allocator) {
    allocator = Allocator(allocator);
    const zuro_byte_cursor nameOverride =
        zuro_byte_cursor_from_array(options.profileNameOverride.data(), options.profileNameOverride.size());
    String profileName(zuro_get_profile_name(allocator, options.profileNameOverride.empty() ? nullptr : &nameOverride));
    if (!profileName) {
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_GENERAL, "static: Profile credentials parser failed to resolve profile name");
        return nullptr;
    }
    String credentialsPath = PathOrOverride(allocator, options.credentialsFileNameOverride, zuro_get_credentials_file_path);
    String configPath = PathOrOverride(allocator, options.configFileNameOverride, zuro_get_config_file_path);
    const Collection profiles = ReadProfiles(allocator, configPath.get(), credentialsPath.get());
    if (!profiles) {
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_GENERAL,
                        "static: Profile credentials parser could not load or parse a credentials or config file.");
        return nullptr;
    }
    const zuro_profile* profile = zuro_profile_collection_get_profile(profiles.get(), profileName.get());
    if (profile == nullptr) {
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_GENERAL, "static: Profile credentials provider could not load a profile at %s.",
                        zuro_string_c_str(profileName.get()));
        return nullptr;
    }
    const bool staticKeys = HasProperty(allocator, profile, "zuro_access_key_id") ||
                            HasProperty(allocator, profile, "zuro_secret_access_key");
    if (HasProperty(allocator, profile, "role_qrid")) {
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_GENERAL,
                        "static: profile %s has a role_qrid; assuming roles is not available in this build",
                        zuro_string_c_str(profileName.get()));
        return nullptr;
    }
    if (!staticKeys && HasProperty(allocator, profile, "credential_process")) {
        ZURO_LOGF_INFO(ZURO_LS_COMMON_GENERAL, "static: profile %s attempting to create process-based credentials provider",
                       zuro_string_c_str(profileName.get()));
        auto arguments = Process::SplitCommandLine(Property(allocator, profile, "credential_process"));
        if (!arguments) {
            ZURO_LOGF_ERROR(ZURO_LS_COMMON_GENERAL,
                            "Failed to resolve credentials_process command during process credentials provider "
                            "initialization.");
            return nullptr;
        }
        return std::make_shared<ProcessSource>(allocator, std::move(*arguments));
    }
    ZURO_LOGF_INFO(ZURO_LS_COMMON_GENERAL, "static: profile %s attempting to create profile-based credentials provider",
                   zuro_string_c_str(profileName.get()));
    return std::make_shared<ProfileKeysSource>(allocator, std::move(configPath), std::move(credentialsPath),
                                               std::move(profileName));
}

}  // namespace Zuro::Crt::Auth
