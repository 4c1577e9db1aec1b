#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ConnectionSettings;
enum class AuthenticationType : int32_t;

// Checks of a connection's merged settings before and while it connects. The value checks throw HY000
// SqlExceptions with fixed texts; the required-key checks only answer.

// "Required connection parameter is missing: " and the first missing key of the basic set or of the
// connection's authentication type; no value when every required key is present.
std::optional<std::string> FindMissingRequiredParameter(ConnectionSettings& settings);
// The message naming the first missing key that the type's credentials provider needs (for the browser and
// external types too, which a connect does not prompt for); no value when all are present. Types without
// keys of their own (default credentials, profiles, instance profiles) need none.
std::optional<std::string> FindMissingParameterOfType(const ConnectionSettings& settings, AuthenticationType type);
// Whether a connect must prompt (or a browse connect ask for more).
bool IsRequiredParameterMissing(ConnectionSettings& settings);
// Every required key that is absent or empty: the basic set, then those of the authentication type.
std::vector<std::string> ListMissingRequiredParameters(ConnectionSettings& settings);
// The browse-connect answer: the region key, the keys of the authentication type, then the optional keys
// marked with "*", each as "key:key=?;".
std::string BuildBrowseConnectString(ConnectionSettings& settings);

// A non-empty AuthenticationType must name a type.
void ValidateAuthenticationType(ConnectionSettings& settings);
// A driver-wide LogLevel that turns logging on needs a driver-wide LogPath; either LogLevel must name a level.
void ValidateLogLevelSettings(ConnectionSettings& settings, const std::optional<std::string>& driver_log_level,
                              const std::optional<std::string>& driver_log_path);
// Exactly "0" or "1".
void ValidateUseSingleCatalogAndSchema(ConnectionSettings& settings);
// Every endpoint override must be an https endpoint; each is stored in its normal form (scheme added or
// lower-cased) as it is checked.
void ValidateAndNormalizeEndpointOverrides(ConnectionSettings& settings);
// Clears a QueryExecutionPollingIntervalMultiplier that is not a number of at least 1 and returns the warning.
std::optional<std::string> ClearInvalidPollMultiplier(ConnectionSettings& settings);

// The host-and-port part of an endpoint: user information dropped, a non-empty host (bracketed or not) and,
// when a ':' follows, a port of digits.
bool IsValidAuthority(const std::string& authority);
// A URL of RFC 3986 characters whose scheme is https in any letter case.
bool IsValidHttpsURL(const std::string& url);
