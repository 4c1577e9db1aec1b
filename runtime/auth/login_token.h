#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zuro_allocator;

// The cached result of an interactive sign-in: one JSON file per login session, which another tool writes
// first and the login source refreshes. Reading, the refresh exchange's texts and the write-back.
namespace Zuro::Crt::Auth::Login {

struct Token {
    Token() = default;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token();

    std::string accessKeyId;
    std::string secretAccessKey;
    std::string sessionToken;
    std::string accountId;
    uint64_t expiresAtMillis = 0;
    std::string tokenType;
    std::string refreshToken;
    std::string idToken;
    std::string clientId;
    std::string dpopKey;  // PEM, one EC P-256 private key
    std::string signInRegion;
};

// What the sign-in service answers to a refresh.
struct RefreshAnswer {
    RefreshAnswer() = default;
    RefreshAnswer(const RefreshAnswer&) = delete;
    RefreshAnswer& operator=(const RefreshAnswer&) = delete;
    RefreshAnswer(RefreshAnswer&&) = default;
    ~RefreshAnswer();

    std::string accessKeyId;
    std::string secretAccessKey;
    std::string sessionToken;
    uint64_t expiresAtSeconds = 0;
    std::string refreshToken;
};

// The cache file of a session: the cache directory (joined as given) or the home folder's
// ".zuro/login/cache/", then the SHA-256 of the session in hex and ".json". None (with the token-path
// error) when no home folder is known.
std::optional<std::string> TokenPath(zuro_allocator* allocator, std::string_view loginSession,
                                     std::string_view cacheDirectory);

// The token of a file's text; none with the create-token error when a member is missing or malformed, or
// the token-expired error when it expired before nowMillis.
std::unique_ptr<Token> ParseToken(zuro_allocator* allocator, std::string_view text, uint64_t nowMillis);
// The token of a file, as ParseToken; none when the file cannot be read.
std::unique_ptr<Token> ReadToken(zuro_allocator* allocator, const std::string& path, uint64_t nowMillis);
// The file's "signInRegion", empty when absent; none when the file cannot be read or parsed.
std::optional<std::string> ReadSignInRegion(zuro_allocator* allocator, const std::string& path);

// The refresh request's body: {"clientId", "refreshToken", "grantType": "refresh_token"}.
std::string RefreshBody(zuro_allocator* allocator, const Token& token);
// The DPoP proof of a refresh POST to url: a JWT signed (ES256) with the token's own key, with a fresh
// "jti". None with the DPoP error when the key is no single EC P-256 private key.
std::optional<std::string> DpopProof(zuro_allocator* allocator, const Token& token, std::string_view url,
                                     uint64_t nowSeconds);
// The answer's credentials, new refresh token and expiry (now plus "expiresIn"); none with the
// refresh-token error when a member is missing.
std::optional<RefreshAnswer> ParseRefreshAnswer(zuro_allocator* allocator, std::string_view body, uint64_t nowSeconds);

// Writes a refresh into the token file. Under an exclusive lock the file is read again and only the
// refreshed members change, so nothing another writer or a newer tool put there is lost; the result goes to
// a new 0600 file renamed over the old one. A file that can no longer be read as a token object is left
// alone. 0, or the write-token error.
int StoreRefresh(zuro_allocator* allocator, const std::string& path, const RefreshAnswer& answer);

}  // namespace Zuro::Crt::Auth::Login
