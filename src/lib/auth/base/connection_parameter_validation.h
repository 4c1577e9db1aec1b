#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ConnectionSettings;
enum class AuthenticationType : int32_t;

// The checks of a connection's settings that follow from its authentication type: the required keys (which
// only answer) and the type's name (which throws HY000). The checks that hold for every type are the
// settings' own (connection_settings/settings_validation.h, endpoint_overrides.h).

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
