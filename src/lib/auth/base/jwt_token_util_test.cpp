#include "src/lib/auth/base/jwt_token_util.h"

#include "src/lib/auth/base/testing/unsigned_jwt.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

std::string Token(const std::string& payload, const std::string& header = R"({"alg":"RS256"})") {
    return UnsignedJwt(payload, header);
}

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string ErrorOf(const std::string& token) {
    try {
        JwtTokenUtil::DecodeJwtPayload(token);
    } catch (const std::invalid_argument& error) {
        return std::string("invalid: ") + error.what();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "decoded";
}

TEST(JwtTokenUtil, ClaimsAreReadAsText) {
    LogCapture log(Logger::DEBUG);
    const auto claims = JwtTokenUtil::DecodeJwtPayload(
        Token(R"({"sub":"x","exp":17,"admin":true,"amr":["pwd"],"ratio":0.5,"n":null,"late":4102444800})"));
    const std::map<std::string, std::string> expected{
        {"admin", "true"},         {"amr", "unsupported_type"}, {"exp", "17"}, {"late", "4102444800"},
        {"n", "unsupported_type"}, {"ratio", "0.500000"},       {"sub", "x"}};
    EXPECT_EQ(claims, expected);
    EXPECT_NE(log.Text().find("Unsupported JSON value type for key 'amr'"), std::string::npos);
    EXPECT_EQ(JwtTokenUtil::GetClaim(Token(R"({"sub":"x"})"), "sub"), "x");
    EXPECT_THROW(JwtTokenUtil::GetClaim(Token(R"({"sub":"x"})"), "aud"), std::runtime_error);
}

TEST(JwtTokenUtil, MalformedTokensThrowTheirReasons) {
    EXPECT_EQ(ErrorOf(""), "invalid: Invalid JWT token");
    EXPECT_EQ(ErrorOf("."), "invalid: Invalid JWT token");
    EXPECT_EQ(ErrorOf("a.b"), "invalid: Invalid JWT token");
    EXPECT_EQ(ErrorOf("a..c"), "Failed to decode JWT payload");
    EXPECT_EQ(ErrorOf("a." + std::string(21, 'A') + ".c"), "Failed to decode JWT payload");
    EXPECT_EQ(ErrorOf("a." + Base64Url("not json") + ".c").rfind("Failed to parse JWT payload as JSON: ", 0), 0u);
    EXPECT_EQ(ErrorOf("a." + Base64Url("[1]") + ".c"), "decoded");
}

TEST(JwtTokenUtil, ExpiryWithAMargin) {
    const struct {
        std::string expiry;
        int64_t margin;
        bool expired;
    } cases[] = {
        {std::to_string(Now() + 181), 180, false},
        {std::to_string(Now() + 180), 180, true},
        {std::to_string(Now() - 1), 0, true},
        {"4102444800", 0, false},  // 2100: beyond the 32-bit range
        {"soon", 0, true},
        // Only the whole text is a time: what merely begins with one, far ahead, is unreadable and so expired.
        {"4102444800x", 0, true},
        {"4102444800.5", 0, true},
        {" 4102444800", 0, true},
        {"+4102444800", 0, true},
        {"", 0, true},
        {"-", 0, true},
        {"99999999999999999999", 0, true},
    };
    for (const auto& c : cases) EXPECT_EQ(JwtTokenUtil::IsTokenExpired(c.expiry, c.margin), c.expired) << c.expiry;
}

TEST(JwtTokenUtil, AnUnreadableExpiryIsLoggedWithItsReason) {
    const struct {
        const char* expiry;
        const char* reason;
    } cases[] = {
        {"4102444800 ", "Failed to parse expiration timestamp: the time is not a whole number of seconds"},
        {"99999999999999999999", "Failed to parse expiration timestamp: the time is out of range"},
    };
    for (const auto& c : cases) {
        LogCapture log(Logger::ERROR);
        JwtTokenUtil::IsTokenExpired(c.expiry, 0);
        EXPECT_NE(log.Text().find(c.reason), std::string::npos) << c.expiry << ": " << log.Text();
    }
}

TEST(JwtTokenUtil, IdTokenPlausibility) {
    const std::string later = std::to_string(Now() + 600);
    const std::string payload = R"({"aud":"client-1","exp":)" + later + "}";
    const struct {
        std::string token;
        bool valid;
    } cases[] = {
        {Token(payload), true},
        {Token(payload, R"({"alg":"NONE"})"), true},
        {Token(payload, R"({"alg":"none"})"), false},
        {Token(payload, R"({"typ":"JWT"})"), false},
        {Token(R"({"aud":"Client-1","exp":)" + later + "}"), false},
        {Token(R"({"aud":["client-1"],"exp":)" + later + "}"), false},
        {Token(R"({"aud":"client-1"})"), false},
        {Token(R"({"aud":"client-1","exp":1})"), false},
        {Token(R"({"aud":"client-1","exp":)" + later + ".5}"), true},
        // An "exp" that only begins with a time far ahead is no time at all.
        {Token(R"({"aud":"client-1","exp":"4102444800x"})"), false},
        {Token(R"({"aud":"client-1","exp":" 4102444800"})"), false},
        {Token(R"({"aud":"client-1","exp":true})"), false},
        {"no-dots", false},
        {Base64Url(R"({"alg":"RS256"})") + ".only-one-dot", false},
    };
    for (const auto& c : cases) EXPECT_EQ(JwtTokenUtil::ValidateJwtToken(c.token, "client-1"), c.valid) << c.token;
}

TEST(JwtTokenUtil, AnIdTokenWhoseExpIsNoNumberIsRefusedSayingSo) {
    LogCapture log(Logger::DEBUG);
    EXPECT_FALSE(JwtTokenUtil::ValidateJwtToken(Token(R"({"aud":"client-1","exp":"4102444800x"})"), "client-1"));
    EXPECT_NE(log.Text().find("Exception occurred while validating JWT token: The \"exp\" claim of the ID token "
                              "is not a number"),
              std::string::npos)
        << log.Text();
}

}  // namespace
