#pragma once

#include "src/lib/connection_settings/settings_map.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class ConnectionSettings;
struct EngineProfile;
enum class EngineKind : int32_t;
enum class ResultStorage : int32_t;

// Checks that turn bad configuration into ODBC errors with fixed texts.

// Whether a connection-string pair must be dropped: its key came before, or it names a DSN beside a
// FILEDSN or a DRIVER (or the other way round). Logs each reason at TRACE; never throws.
bool IsDuplicated(const std::string& key, const SettingsMap& pairs);

// A driver-wide LogLevel that turns logging on needs a driver-wide LogPath; either LogLevel must name a level.
void ValidateLogLevelSettings(ConnectionSettings& settings, const std::optional<std::string>& driver_log_level,
                              const std::optional<std::string>& driver_log_path);
// Exactly "0" or "1".
void ValidateUseSingleCatalogAndSchema(ConnectionSettings& settings);
// Clears a QueryExecutionPollingIntervalMultiplier that is not a number of at least 1 and returns the warning.
std::optional<std::string> ClearInvalidPollMultiplier(ConnectionSettings& settings);

// The longest value a setting may hold: the longest text an ODBC length argument can describe. No
// credential, token or path comes near it; a longer value is a mistake (a file pasted for its name), and
// signing in with it would send it to a service.
inline constexpr std::size_t kMaxSettingValueBytes = 32767;

// Refuses, with HY000 naming the key (never the value), a value longer than kMaxSettingValueBytes.
void RefuseOverlongValue(std::string_view key, std::string_view value);

// Refuses, with HYC00, the deprecated transport keys on engines that do not accept them and a
// ResultFetcher the engine cannot serve (for the work group's result storage, when known).
void ValidateEngineOptions(const ConnectionSettings& settings, EngineKind engine, std::optional<ResultStorage> storage);

// Both expect the caller to hold the settings' lock.
void RejectUnsupportedOption(const ConnectionSettings& settings, const EngineProfile& profile, const std::string& key);
void ValidateResultFetcher(const ConnectionSettings& settings, const EngineProfile& profile,
                           std::optional<ResultStorage> storage);

// The warning for a polling multiplier that is not a number of at least 1.
std::string BuildPollMultiplierWarning(std::string_view value);
