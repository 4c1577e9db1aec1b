#include "src/lib/auth/base/jwt_token_util.h"

#include "sdk/core/utils/base64/base64.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/base/epoch_seconds.h"
#include "src/lib/auth/base/id_token_expiry.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

// A Base64url part with its padding restored, decoded; empty when it does not decode.
std::string DecodePart(std::string part) {
    while (part.size() % 4 != 0) part += '=';
    const Zuro::Utils::ByteBuffer bytes = Zuro::Utils::Base64::Base64().Decode(part);
    return std::string(reinterpret_cast<const char*>(bytes.GetUnderlyingData()), bytes.GetLength());
}

std::string ClaimText(const std::string& name, const Zuro::Utils::Json::JsonView& value) {
    if (value.IsString()) return value.AsString();
    if (value.IsIntegerType()) return std::to_string(value.AsInt64());
    if (value.IsFloatingPointType()) {
        char text[512];
        std::snprintf(text, sizeof(text), "%f", value.AsDouble());
        return text;
    }
    if (value.IsBool()) return value.AsBool() ? "true" : "false";
    LOG_DEBUG("JwtTokenUtil::DecodeJwtPayload",
              lumara::log_part::Concat("Unsupported JSON value type for key '", name, "'"));
    return "unsupported_type";
}

double NowSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

namespace JwtTokenUtil {

std::map<std::string, std::string> DecodeJwtPayload(const std::string& token) {
    const std::size_t first = token.find('.');
    if (token.empty() || first == std::string::npos) throw std::invalid_argument("Invalid JWT token");
    const std::size_t second = token.find('.', first + 1);
    if (second == std::string::npos) throw std::invalid_argument("Invalid JWT token");
    const std::string payload = DecodePart(token.substr(first + 1, second - first - 1));
    if (payload.empty()) ThrowSqlException("Failed to decode JWT payload", "HY000");
    const Zuro::Utils::Json::JsonValue document(payload);
    if (!document.WasParseSuccessful()) {
        ThrowSqlException("Failed to parse JWT payload as JSON: " + document.GetErrorMessage(), "HY000");
    }
    std::map<std::string, std::string> claims;
    const Zuro::Utils::Json::JsonView view = document.View();
    if (!view.IsObject()) return claims;
    for (const auto& [name, value] : view.GetAllObjects()) claims.emplace(name, ClaimText(name, value));
    return claims;
}

std::string GetClaim(const std::string& token, const std::string& name) {
    const std::map<std::string, std::string> claims = DecodeJwtPayload(token);
    const auto found = claims.find(name);
    if (found == claims.end()) ThrowSqlException("Key '" + name + "' not found in JWT payload", "HY000");
    return found->second;
}

bool IsTokenExpired(const std::string& expiry, int64_t margin_seconds) {
    try {
        const EpochSeconds read = ReadWholeEpochSeconds(expiry);
        if (read.fault != EpochSecondsFault::kNone) {
            LOG_ERROR("JwtTokenUtil::IsTokenExpired",
                      read.fault == EpochSecondsFault::kOutOfRange
                          ? "Failed to parse expiration timestamp: the time is out of range"
                          : "Failed to parse expiration timestamp: the time is not a whole number of seconds");
            return true;
        }
        const int64_t expires_at = read.seconds;
        const bool expired = NowSeconds() + static_cast<double>(margin_seconds) >= static_cast<double>(expires_at);
        LOG_DEBUG("JwtTokenUtil::IsTokenExpired",
                  lumara::log_part::Concat("Token expiration time: ", expires_at,
                                           ", is_expired: ", (expired ? "true" : "false")));
        return expired;
    } catch (const std::exception& error) {
        LOG_ERROR("JwtTokenUtil::IsTokenExpired",
                  lumara::log_part::Concat("Failed to parse expiration timestamp: ", error.what()));
        return true;
    }
}

bool ValidateJwtToken(const std::string& token, const std::string& client_id) {
    const auto refuse = [](const char* reason) {
        LOG_DEBUG("JwtTokenUtil::ValidateJwtToken", reason);
        return false;
    };
    try {
        const std::size_t dot = token.find('.');
        if (token.empty() || dot == std::string::npos) return refuse("Invalid JWT token structure");
        const std::string header_text = DecodePart(token.substr(0, dot));
        if (header_text.empty()) return refuse("Failed to decode JWT token");
        const Zuro::Utils::Json::JsonValue header(header_text);
        if (!header.WasParseSuccessful()) return refuse("Failed to parse JWT token");
        if (!header.View().ValueExists("alg")) return refuse("Missing alg key in JWT token");
        const std::string algorithm = header.View().GetString("alg");
        if (algorithm.empty() || algorithm == "none") return refuse("Missing alg key in JWT token");
        const std::map<std::string, std::string> claims = DecodeJwtPayload(token);
        const auto audience = claims.find("aud");
        if (audience == claims.end()) return refuse("Missing aud key in JWT token");
        if (audience->second != client_id) return refuse("aud key in JWT token does not match client id");
        const auto expiry = claims.find("exp");
        if (expiry == claims.end()) return refuse("Missing exp key in JWT token");
        if (static_cast<double>(ExpiryClaimSeconds(expiry->second, "ID token")) > NowSeconds()) return true;
        return refuse("Already expired JWT token");
    } catch (const std::exception& error) {
        LOG_DEBUG("JwtTokenUtil::ValidateJwtToken",
                  lumara::log_part::Concat("Exception occurred while validating JWT token: ", error.what()));
        return false;
    }
}

}  // namespace JwtTokenUtil
