#include "src/lib/connection_settings/settings_validation.h"

#include "compat/registry/registry.h"

#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/connection_settings/value_parsers.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"
#include "src/lib/engine/result_transport.h"

#include <locale>
#include <sstream>
#include <string>

namespace {

constexpr const char* kPollMultiplierKey = "QueryExecutionPollingIntervalMultiplier";

int ParseConfiguredLogLevel(const std::string& text) {
    const auto level = Logger::ParseLogLevel(text);
    if (!level) {
        ThrowSqlException("Invalid LogLevel value '" + text + "'. Expected a supported name or a number from 0 to 6.",
                          "HY000");
    }
    return *level;
}

}  // namespace

void ValidateLogLevelSettings(ConnectionSettings& settings, const std::optional<std::string>& driver_log_level,
                              const std::optional<std::string>& driver_log_path) {
    if (driver_log_level) {
        const int level = ParseConfiguredLogLevel(*driver_log_level);
        if (level != Logger::OFF && (!driver_log_path || driver_log_path->empty())) {
            // Only the driver-wide section configures the log: a LogPath in the connection string or the
            // data source would not help, so the message names the section and its file.
            ThrowSqlException(std::string("LogLevel enables logging but LogPath is missing. Set LogPath (a folder) "
                                          "or LogLevel=0 in the section [") +
                                  compat::registry::kDriverSection + "] of " + compat::registry::FilePath() + ".",
                              "HY000");
        }
        return;
    }
    SettingsMap pairs = settings.CopySettings();
    const WipedAtExit<SettingsMap> wiped(pairs);
    const auto found = pairs.find("LogLevel");
    if (found != pairs.end()) ParseConfiguredLogLevel(found->second);
}

void ValidateUseSingleCatalogAndSchema(ConnectionSettings& settings) {
    const std::string value = settings.GetAsString("UseSingleCatalogAndSchema");
    if (value != "0" && value != "1") {
        ThrowSqlException("UseSingleCatalogAndSchema must be 0 (disabled) or 1 (enabled).", "HY000");
    }
}

std::optional<std::string> ClearInvalidPollMultiplier(ConnectionSettings& settings) {
    if (settings.IsUnset(kPollMultiplierKey)) return std::nullopt;
    const std::string value = settings.GetAsString(kPollMultiplierKey);
    if (ParseDouble(value)) return std::nullopt;
    settings.Set(kPollMultiplierKey, "");
    std::string warning = BuildPollMultiplierWarning(value);
    LOG_WARN("ClearInvalidPollMultiplier", warning);
    return warning;
}

void RefuseOverlongValue(std::string_view key, std::string_view value) {
    if (value.size() <= kMaxSettingValueBytes) return;
    ThrowSqlException("The value of " + std::string(key) + " is too long: " + std::to_string(value.size()) +
                          " bytes, at most " + std::to_string(kMaxSettingValueBytes),
                      "HY000");
}

bool IsDuplicated(const std::string& key, const SettingsMap& pairs) {
    constexpr const char* kFunction = "IsDuplicated";
    Logger& logger = Logger::Instance();
    const auto holds = [&](const char* name) { return pairs.find(name) != pairs.end(); };
    const bool is_dsn = CaseInsensitiveEquals(key, "DSN");
    bool duplicated = false;

    if (pairs.find(key) != pairs.end()) {
        logger.LogTrace(__FILE__, __LINE__, kFunction, "key:", key, "is duplicated in the connection string.");
        duplicated = true;
    }
    if ((is_dsn && holds("FILEDSN")) || (CaseInsensitiveEquals(key, "FILEDSN") && holds("DSN"))) {
        logger.LogTrace(__FILE__, __LINE__, kFunction, "DSN_NAME and DSN_FILE are included in the connection string.");
        duplicated = true;
    }
    if ((is_dsn && holds("DRIVER")) || (CaseInsensitiveEquals(key, "DRIVER") && holds("DSN"))) {
        logger.LogTrace(__FILE__, __LINE__, kFunction, "DSN_NAME and DRV_NAME are included in the connection string.");
        duplicated = true;
    }
    return duplicated;
}

void ValidateEngineOptions(const ConnectionSettings& settings, EngineKind engine,
                           std::optional<ResultStorage> storage) {
    const auto lock = settings.Lock();
    const EngineProfile& profile = SelectEngineProfile(engine);
    if (!profile.transports.AcceptsDeprecatedOptions()) {
        RejectUnsupportedOption(settings, profile, "UseResultsetStreaming");
        RejectUnsupportedOption(settings, profile, "EnableStrovaFetcher");
    }
    ValidateResultFetcher(settings, profile, storage);
}

void RejectUnsupportedOption(const ConnectionSettings& settings, const EngineProfile& profile, const std::string& key) {
    const std::string value = settings.GetAsStringNoLock(key);
    if (value.empty() || value == "0") return;
    ThrowSqlException("Option '" + key + "' is not supported on " + std::string(profile.name) +
                          ". Remove it from the connection string or DSN.",
                      "HYC00");
}

void ValidateResultFetcher(const ConnectionSettings& settings, const EngineProfile& profile,
                           std::optional<ResultStorage> storage) {
    const std::string value = settings.GetAsStringNoLock("ResultFetcher");
    if (value.empty() || profile.transports.IsSupported(value, storage, IsResultTransportRegistered)) return;

    std::string message =
        "Option 'ResultFetcher' value '" + value + "' is not supported on " + std::string(profile.name);
    if (storage) {
        message += " for workgroup '" + settings.GetAsStringNoLock("Workgroup") + "' (" +
                   std::string(StorageName(*storage)) + " storage)";
    }
    message +=
        ". Supported values are: " + profile.transports.SupportedOptions(storage, IsResultTransportRegistered) + ".";
    ThrowSqlException(message, "HYC00");
}

std::string BuildPollMultiplierWarning(std::string_view value) {
    std::ostringstream fallback;
    fallback.imbue(std::locale::classic());
    fallback << 1.25;
    return "QueryExecutionPollingIntervalMultiplier=" + SanitizeForLog(value) + " is not a number >= 1; using " +
           fallback.str();
}
