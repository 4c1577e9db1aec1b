#include "src/lib/auth/idp_http/sign_in_utilities.h"

#include "sdk/core/utils/crypto/factories.h"
#include "sdk/core/utils/crypto/secure_random.h"
#include "sdk/core/utils/string/string_utils.h"
#include "src/lib/auth/idp_http/callback_web_server.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <chrono>
#include <thread>

namespace {

constexpr std::string_view kStateAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kStateLength = 16;
constexpr const char* kServerStartMessage = "Timeout reached. Server couldn't start listening.";

}  // namespace

void WaitForServer(const WEBServer& server) {
    LOG_DEBUG("WaitForServer", "[AUTH] Waiting for local web server to start");
    const auto start = std::chrono::steady_clock::now();
    while (!server.IsListening() && !server.HasFailedToStart() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (server.IsListening()) {
        LOG_DEBUG("WaitForServer", "[AUTH] Local web server started successfully");
        return;
    }
    // A port another program holds stays held: no use waiting out the ten seconds.
    if (server.HasFailedToStart()) {
        LOG_ERROR("WaitForServer",
                  lumara::log_part::Concat("[AUTH] Local web server failed to start: ", server.StartFailure()));
        ThrowSqlException(server.StartFailure(), server.StartFailureState());
    }
    LOG_ERROR("WaitForServer", "[AUTH] Local web server failed to start within timeout period");
    ThrowSqlException(kServerStartMessage, "HY000");
}

std::string GenerateState() {
    LOG_TRACE("GenerateState", "GenerateState");
    const auto random = Zuro::Utils::Crypto::CreateSecureRandomBytesImplementation();
    if (!random) ThrowSqlException("Failed to initialize secure random number generator", "HY000");
    std::string state;
    while (state.size() < kStateLength) {
        unsigned char byte = 0;
        if (!random->GetBytes(&byte, 1)) ThrowSqlException("Failed to generate secure random byte", "HY000");
        // 252 is the largest multiple of 36 below 256: higher bytes would favour the first letters.
        if (byte >= 252) continue;
        state += kStateAlphabet[byte % kStateAlphabet.size()];
    }
    return state;
}

std::string FixAzureEncodedAssertion(std::string text) {
    LOG_TRACE("FixAzureEncodedAssertion", "FixAzureEncodedAssertion");
    Zuro::Utils::StringUtils::Replace(text, "-", "+");
    Zuro::Utils::StringUtils::Replace(text, "&#x3d;", "=");
    Zuro::Utils::StringUtils::Replace(text, "_", "/");
    while (text.size() % 4 != 0) text += '=';
    return text;
}

std::string WrapAzureSamlAssertion(const std::string& assertion) {
    LOG_TRACE("WrapAzureSamlAssertion", "WrapAzureSamlAssertion");
    return "<samlp:Response xmlns:samlp=\"urn:oasis:names:tc:SAML:2.0:protocol\"><samlp:Status><samlp:StatusCode "
           "Value=\"urn:oasis:names:tc:SAML:2.0:status:Success\"/></samlp:Status>" +
           assertion + "</samlp:Response>";
}
