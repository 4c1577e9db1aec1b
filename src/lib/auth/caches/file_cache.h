#pragma once

#include "sdk/core/auth/zuro_credentials.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ConnectionSettings;

// One OIDC token of a browser sign-in, with its refresh token, expiry and the client it was issued to.
struct TokenCacheEntry {
    std::string token;
    std::string refreshToken;
    std::chrono::system_clock::time_point expiration;
    std::string clientId;
    std::string clientSecret;
};

// The time point `seconds` after 1970-01-01 UTC, held to what the clock can represent: an expiry far in the
// future (a token's "exp", a cache file's "expiration") stays far in the future instead of overflowing.
std::chrono::system_clock::time_point TimePointFromEpochSeconds(int64_t seconds);

// Sign-in results of one user kept on disk for later connections and processes: one JSON file per sign-in,
// named by a 64-bit hash of the settings that identify it, in the private folder ~/.lumara-odbc (0700,
// files 0600, never through a symbolic link). Reads and writes take the file's exclusive lock. A cache
// failure never fails a sign-in: it is logged and the caller goes on as on a miss; a file that does not
// parse is ignored and replaced by the next save.
//
// Secrets among the key settings (PWD, client_secret, web_identity_token) are not hashed as they are: their
// part of the key is a SHA-256 salted with a random value kept in the cache folder, so a file name tells
// nothing about a password.
class FileCache {
public:
    FileCache(const ConnectionSettings& settings, std::vector<std::string> key_setting_names, std::string cache_name,
              std::vector<std::string> extra_key_parts = {});
    virtual ~FileCache() = default;

    void Load();
    void Save();
    std::string GetValue(const std::string& key) const;
    void SetValue(const std::string& key, const std::string& value) { entries_[key] = value; }
    bool HasKey(const std::string& key) const { return entries_.count(key) != 0; }

    // The cached credentials when all four keys are there and they stay valid for 120000 ms or more.
    std::optional<Zuro::Auth::ZUROCredentials> LoadCredentials();
    // Stores and saves the credentials, then removes expired credential files of the same cache name.
    void SaveCredentials(const Zuro::Auth::ZUROCredentials& credentials);
    // The cached token entry; null when the file holds none or its expiry is not a number.
    virtual std::shared_ptr<TokenCacheEntry> GetTokenEntry();
    virtual void PutTokenEntry(std::shared_ptr<TokenCacheEntry> entry);
    void RemoveExpiredSiblingFiles();

    // ~/.lumara-odbc, created private to the user when missing; throws an SqlException (HY000) when it cannot
    // be made or is not a folder of this user.
    static std::string EnsureCacheDirectory();
    // The folder, the key in decimal, the cache name and ".json".
    std::string GetCacheFilePath() const;

private:
    uint64_t CacheKey(const std::string& directory) const;

    std::map<std::string, std::string> entries_;
    const ConnectionSettings& settings_;
    std::vector<std::string> key_setting_names_;
    std::string cache_name_;
    std::vector<std::string> extra_key_parts_;
};
