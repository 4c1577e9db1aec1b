#pragma once

#include "src/lib/connection_settings/settings_map.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

enum class EngineKind : int32_t;
struct EngineProfile;

// A connection's configuration: setting keys to text values behind one mutex, plus the engine the
// connection resolved and the ODBC version of its application. A value may be a secret: every value is
// wiped before its memory is reused or given back (when replaced, cleared or destroyed). Every public member takes the mutex
// unless its name ends in NoLock, which is for code that holds it already (the mutex is not recursive).
class ConnectionSettings {
public:
    // The defaults only: a connection's own store and the store of the data-source dialogs.
    ConnectionSettings();
    // Defaults, then the data source's pairs, then the connection string's pairs; later values win.
    ConnectionSettings(const SettingsMap& connection_string_pairs, const SettingsMap& dsn_pairs);
    ConnectionSettings(const ConnectionSettings&) = delete;
    ConnectionSettings& operator=(const ConnectionSettings&) = delete;
    ~ConnectionSettings();

    // Stores the defaults over whatever the map holds. Takes no lock: only for a store not yet shared.
    void CreateDefaultAttr();

    // There is no removal of one key: the empty value clears a setting.
    void Set(const std::string& key, const std::string& value);
    // Removes every setting, defaults included, and forgets the resolved engine: a disconnected connection.
    void Clear();

    // The value, or the empty text when unset.
    std::string GetAsString(const std::string& key) const;
    // 0 when unset; a decimal 32-bit number (leading blanks and a sign allowed). No digits throws
    // std::invalid_argument, a number beyond 32 bits std::out_of_range; text after the number logs an
    // error and gives 0.
    int32_t GetAsInteger(const std::string& key) const;
    // On only for exactly "1".
    bool GetAsBool(const std::string& key) const;
    // Whether connections with the same cache key share process-wide answers (EnableConnectionCaching).
    bool IsConnectionCachingEnabled() const { return GetAsBool("EnableConnectionCaching"); }
    // Absent or empty.
    bool IsUnset(const char* key) const;

    // The QueryTimeout in seconds; an unusable value is an HY000 error.
    uint64_t GetQueryTimeout() const;

    void SetOdbcVersion(int32_t version);
    int32_t GetOdbcVersion() const;

    // Engine resolution at connect; the kind and the flag change together.
    void SetResolvedEngine(EngineKind kind);
    void ClearResolvedEngine();
    // HY000 "Engine version not resolved." before the connection resolved its engine.
    const EngineProfile& GetResolvedEngine() const;

    // Copies every pair of the source over this store's, in key order.
    void Merge(const ConnectionSettings& source);
    // Turns the deprecated EnableStrovaFetcher and UseResultsetStreaming into ResultFetcher, unless
    // ResultFetcher is set.
    void UpgradeParameters();
    // Stores every pair of the data source over this store's; keys the data source lacks keep their values.
    void LoadDSN(const std::string& dsn);

    // A copy of the whole map; it may hold secrets, for the caller to wipe (secret_text.h).
    SettingsMap CopySettings() const;

    // For checks that must see one consistent state: hold the lock and read through the NoLock members.
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mutex_); }
    bool IsUnsetNoLock(const std::string& key) const;
    std::string GetAsStringNoLock(const std::string& key) const;

private:
    void ApplyMetadataRetrievalAlias();
    void StorePairs(const SettingsMap& pairs);
    void StoreNoLock(const std::string& key, const std::string& value);

    mutable std::mutex mutex_;
    SettingsMap settings_;
    int32_t resolved_engine_kind_ = 0;
    bool engine_resolved_ = false;
    int32_t odbc_version_ = 0;
};

// Writes the INFO line "Set attribute:" for a pair that was kept, the value masked for sensitive keys.
void LogConnectionAttributes(const std::string& key, const std::string& value);
