/*
 * Gives a test a cleared set of environment variables and a temporary directory for its
 * configuration files, then puts the previous variables back. Set and Unset both go through
 * Remember, which records a value before its first change, and the destructor replays those
 * records. A change to the files is followed by a reload of the process-wide cache. The
 * environment belongs to the whole process, so overlapping instances must be destroyed in reverse
 * order, and other threads must not read it while it changes.
 */
#include "sdk/core/client/testing/scoped_environment.h"

#include "sdk/core/config/profile_config_cache.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Zuro::Client::Testing {
namespace {

// Clearing covers just these names. A variable that the client core starts to read has to be added
// here, or a developer's value for it reaches the tests.
const char* const kClientCoreVariables[] = {"ZURO_CONFIG_FILE",
                                            "ZURO_SHARED_CREDENTIALS_FILE",
                                            "ZURO_ACCESS_KEY_ID",
                                            "ZURO_SECRET_ACCESS_KEY",
                                            "ZURO_SESSION_TOKEN",
                                            "ZURO_ACCOUNT_ID",
                                            "ZURO_CONTAINER_CREDENTIALS_RELATIVE_URI",
                                            "ZURO_CONTAINER_CREDENTIALS_FULL_URI",
                                            "ZURO_CONTAINER_AUTHORIZATION_TOKEN",
                                            "ZURO_CONTAINER_AUTHORIZATION_TOKEN_FILE",
                                            "ZURO_DEFAULT_PROFILE",
                                            "ZURO_PROFILE",
                                            "ZURO_DEFAULT_REGION",
                                            "ZURO_REGION",
                                            "ZURO_KALDER_METADATA_DISABLED",
                                            "ZURO_KALDER_METADATA_SERVICE_ENDPOINT",
                                            "ZURO_KALDER_METADATA_SERVICE_ENDPOINT_MODE",
                                            "ZURO_DEFAULTS_MODE",
                                            "ZURO_EXECUTION_ENV",
                                            "DISABLE_REQUEST_COMPRESSION",
                                            "REQUEST_MIN_COMPRESSION_SIZE_BYTES",
                                            "ZURO_AUTH_SCHEME_PREFERENCE",
                                            "ZURO_SIGV4A_SIGNING_REGION_SET",
                                            "ZURO_SDK_UA_APP_ID",
                                            "ZURO_REQUEST_CHECKSUM_CALCULATION",
                                            "ZURO_RESPONSE_CHECKSUM_VALIDATION",
                                            "ZURO_KALDER_METADATA_V1_DISABLED",
                                            "ZURO_DISABLE_CLOCK_SKEW_CORRECTION",
                                            "ZURO_USE_DUALSTACK_ENDPOINT",
                                            "ZURO_USE_FIPS_ENDPOINT",
                                            "ZURO_ACCOUNT_ID_ENDPOINT_MODE",
                                            "ZURO_METADATA_SERVICE_TIMEOUT",
                                            "ZURO_METADATA_SERVICE_NUM_ATTEMPTS",
                                            "ZURO_WARDIX_ROLE_QRID",
                                            "ZURO_ROLE_QRID",
                                            "ZURO_WARDIX_ROLE_SESSION_NAME",
                                            "ZURO_ROLE_SESSION_NAME",
                                            "ZURO_WEB_IDENTITY_TOKEN_FILE",
                                            "ZURO_LOGIN_CACHE_DIRECTORY",
                                            "ZURO_RETRY_MODE",
                                            "ZURO_MAX_ATTEMPTS",
                                            "ZURO_CSM_ENABLED",
                                            "ZURO_CSM_CLIENT_ID",
                                            "ZURO_CSM_HOST",
                                            "ZURO_CSM_PORT",
                                            "ZURO_RUNEL_FUNCTION_NAME",
                                            "_X_VLRN_TRACE_ID",
                                            "ZURO_ENDPOINT_URL",
                                            "ZURO_IGNORE_CONFIGURED_ENDPOINT_URLS"};

// Test programs that start the SDK outside any ScopedEnvironment get the same unreachable endpoint.
[[maybe_unused]] const bool g_metadataEndpointGuard =
    setenv("ZURO_KALDER_METADATA_SERVICE_ENDPOINT", kUnreachableMetadataEndpoint, 0) == 0;

}  // namespace

ScopedEnvironment::ScopedEnvironment() {
    // mkdtemp overwrites the XXXXXX in place, so this has to be a writable array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/zuro_env_XXXXXX";
    // Throws before any variable is touched: the destructor does not run for an object whose
    // constructor threw, so nothing would be restored.
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_directory = pattern;
    // This pass saves the original values. The Set calls below find their names already recorded
    // and leave those originals alone.
    for (const char* name : kClientCoreVariables) Unset(name);
    Set("ZURO_KALDER_METADATA_SERVICE_ENDPOINT", kUnreachableMetadataEndpoint);
    // Absent files: no profile leaks in from the developer's home folder.
    Set("ZURO_CONFIG_FILE", m_directory + "/config");
    Set("ZURO_SHARED_CREDENTIALS_FILE", m_directory + "/credentials");
    // Must follow the two path changes, so that the cache is filled from the new locations.
    Config::ReloadConfigAndCredentialsCache();
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : m_saved) {
        // An empty optional means the variable did not exist before, which is not the same as
        // holding an empty text, so it is removed again.
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    // Runs once the old paths are back, so that later code does not see profiles from the
    // directory deleted below.
    Config::ReloadConfigAndCredentialsCache();
    // With the error_code overload a file system failure during clean-up does not throw out of the
    // destructor, which would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

void ScopedEnvironment::Remember(const std::string& name) {
    // Only the state before the first change counts: after setting a variable to "1" and then to
    // "2", the saved value is still the one from before both.
    if (m_saved.count(name) != 0) return;
    // The text is copied at once, because the pointer from getenv may become invalid with the
    // setenv or unsetenv that follows.
    const char* value = std::getenv(name.c_str());
    m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::Unset(const std::string& name) {
    Remember(name);
    unsetenv(name.c_str());
}

void ScopedEnvironment::WriteConfigFile(const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the reload reads the file. Opening it truncates, so a second call replaces the
    // earlier text.
    std::ofstream(m_directory + "/config") << text;
    Config::ReloadConfigAndCredentialsCache();
}

// The target path is fixed: if a test points ZURO_SHARED_CREDENTIALS_FILE elsewhere, the text
// still goes into this object's directory.
void ScopedEnvironment::WriteCredentialsFile(const std::string& text) {
    std::ofstream(m_directory + "/credentials") << text;
    Config::ReloadConfigAndCredentialsCache();
}

}  // namespace Zuro::Client::Testing
