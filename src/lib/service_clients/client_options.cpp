#include "src/lib/service_clients/client_options.h"

#include "sdk/core/auth/zuro_credentials_provider_chain.h"
#include "sdk/core/client/client_configuration.h"
#include "sdk/core/utils/string/string_utils.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/value_parsers.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/service_clients/proxy_config.h"

#include <sys/stat.h>

#include <string>

namespace {

// Only these turn verification off; an unknown value keeps the safe default.
bool IsExplicitFalse(const std::string& value) {
    const std::string lowered = Zuro::Utils::StringUtils::ToLower(Zuro::Utils::StringUtils::Trim(value));
    return lowered == "0" || lowered == "false" || lowered == "no" || lowered == "off";
}

bool IsDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void ApplyTrustedCerts(Zuro::Client::ClientConfiguration& configuration, const ConnectionSettings& settings) {
    if (settings.IsUnset("TrustedCerts")) return;
    const std::string path = settings.GetAsString("TrustedCerts");
    // A folder of hashed certificates and a bundle file are handed to TLS differently.
    if (IsDirectory(path)) {
        configuration.caPath = path;
    } else {
        configuration.caFile = path;
    }
}

std::string TrustedCertsPath(const Zuro::Client::ClientConfiguration& configuration) {
    return configuration.caFile.empty() ? configuration.caPath : configuration.caFile;
}

}  // namespace

int32_t ReadWholeNumberSetting(const ConnectionSettings& settings, const char* key, int32_t fallback, int32_t minimum,
                               int32_t maximum, const char* unit) {
    if (settings.IsUnset(key)) return fallback;
    const std::string text = settings.GetAsString(key);
    int32_t value = 0;
    if (ParseLeadingInt32(text, value) != IntegerParse::kOk || value < minimum || value > maximum) {
        ThrowSqlException(std::string(key) + " must be a whole number from " + std::to_string(minimum) + " to " +
                              std::to_string(maximum) + " (" + unit + "); got '" + text + "'.",
                          "HY000");
    }
    return value;
}

bool IsCertificateVerificationOff(const ConnectionSettings& settings) {
    return !settings.IsUnset("VerifySSL") && IsExplicitFalse(settings.GetAsString("VerifySSL"));
}

bool IsIdentityProviderVerificationOff(const ConnectionSettings& settings) {
    return settings.GetAsBool("SSL_Insecure");
}

void InitializeClientCertificate(Zuro::Client::ClientConfiguration& configuration, const ConnectionSettings& settings) {
    LOG_NOTHROW(Logger::TRACE, "InitializeClientCertificate");
    ApplyTrustedCerts(configuration, settings);
    configuration.verifySSL = !IsCertificateVerificationOff(settings);
    LOG_TRACE("InitializeClientCertificate", "CA cert:", TrustedCertsPath(configuration),
              ", Verify SSL:", configuration.verifySSL);
}

void InitializeClientCertificateForIdP(Zuro::Client::ClientConfiguration& configuration,
                                       const ConnectionSettings& settings) {
    LOG_NOTHROW(Logger::TRACE, "InitializeClientCertificateForIdP");
    ApplyTrustedCerts(configuration, settings);
    configuration.verifySSL = !IsIdentityProviderVerificationOff(settings);
    LOG_TRACE("InitializeClientCertificateForIdP", "CA cert:", TrustedCertsPath(configuration),
              ", Verify SSL:", configuration.verifySSL);
}

void InitializeProxyOptions(Zuro::Client::ClientConfiguration& configuration, const ConnectionSettings& settings) {
    LOG_NOTHROW(Logger::TRACE, "InitializeProxyOptions");
    configuration.proxyHost = settings.GetAsString("ProxyHost");
    configuration.proxyPassword = settings.GetAsString("ProxyPWD");
    configuration.proxyUserName = settings.GetAsString("ProxyUID");
    configuration.proxyPort =
        static_cast<unsigned>(ReadWholeNumberSetting(settings, "ProxyPort", 0, 0, 65535, "port number"));
    configuration.nonProxyHosts = SplitNonProxyHosts(settings.GetAsString("NonProxyHost"));
}

namespace {

// A proxy switch the connection sets to anything but "1"; an unset one leaves the driver-wide proxy in force.
bool IsTurnedOff(const ConnectionSettings& settings, const char* key) {
    return !settings.IsUnset(key) && !settings.GetAsBool(key);
}

// Every host is reached directly, whatever proxy the driver-wide settings name.
void ReachEveryHostWithoutProxy(Zuro::Client::ClientConfiguration& configuration) {
    configuration.proxyHost.clear();
    configuration.proxyPort = 0;
    configuration.proxyUserName.clear();
    configuration.proxyPassword.clear();
    configuration.nonProxyHosts = EveryHostWithoutProxy();
}

}  // namespace

void InitializeProxyOptionsForClients(Zuro::Client::ClientConfiguration& configuration,
                                      const ConnectionSettings& settings) {
    LOG_NOTHROW(Logger::TRACE, "InitializeProxyOptionsForClients");
    if (settings.GetAsBool("UseProxy")) {
        InitializeProxyOptions(configuration, settings);
    } else if (IsTurnedOff(settings, "UseProxy")) {
        ReachEveryHostWithoutProxy(configuration);
    }
}

Zuro::Auth::ChainProxy CredentialClientsProxy(const ConnectionSettings& settings) {
    Zuro::Client::ClientConfiguration configuration(true, "legacy", true);
    InitializeProxyOptionsForClients(configuration, settings);
    Zuro::Auth::ChainProxy proxy;
    proxy.host = configuration.proxyHost;
    proxy.port = configuration.proxyPort;
    proxy.userName = configuration.proxyUserName;
    proxy.password = configuration.proxyPassword;
    for (std::size_t i = 0; i < configuration.nonProxyHosts.GetLength(); ++i) {
        proxy.nonProxyHosts.push_back(configuration.nonProxyHosts[i]);
    }
    return proxy;
}

void InitializeProxyOptionsForIdP(Zuro::Client::ClientConfiguration& configuration,
                                  const ConnectionSettings& settings) {
    LOG_NOTHROW(Logger::TRACE, "InitializeProxyOptionsForIdP");
    if (settings.GetAsBool("UseProxy") && settings.GetAsBool("UseProxyForIdP")) {
        InitializeProxyOptions(configuration, settings);
    } else if (IsTurnedOff(settings, "UseProxy") || IsTurnedOff(settings, "UseProxyForIdP")) {
        ReachEveryHostWithoutProxy(configuration);
    }
}
