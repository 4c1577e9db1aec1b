/*
 * Keeps a connection's settings as text and converts them to numbers, flags or an engine profile
 * when they are read, so an unusable value surfaces at the getter and not when it is stored. The
 * constructors, Set, LoadDSN and Merge all store through StoreNoLock, which wipes the old text
 * first. Legacy keys are translated before their pairs are stored, while UpgradeParameters derives
 * ResultFetcher from what the map already holds. One mutex guards the map, the engine fields and
 * the ODBC version, and the public getters return copies made under it.
 */
#include "src/lib/connection_settings/connection_settings.h"

#include "src/lib/connection_settings/connection_keys.h"
#include "src/lib/connection_settings/dsn_reader.h"
#include "src/lib/connection_settings/secret_text.h"
#include "src/lib/connection_settings/value_parsers.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/engine/engine_profile.h"

#include <stdexcept>

ConnectionSettings::ConnectionSettings() {
    CreateDefaultAttr();
}

ConnectionSettings::ConnectionSettings(const SettingsMap& connection_string_pairs, const SettingsMap& dsn_pairs) {
    CreateDefaultAttr();
    // The data source goes first so that the connection string overwrites it. Aliases are
    // translated for each source separately: a legacy key in the string then beats the modern key
    // of the data source, which one translation of the merged map could not tell apart.
    for (const SettingsMap* pairs : {&dsn_pairs, &connection_string_pairs}) {
        SettingsMap aliased = ApplyLegacyKeyAliases(*pairs);
        // Declared after the map it refers to, so it is destroyed before it, while the map still
        // exists, even when storing throws.
        const WipedAtExit<SettingsMap> wiped(aliased);
        StorePairs(aliased);
    }
    // Runs on the merged map, so a MetadataRetrievalMethod from either source counts and beats an
    // explicit QueryExternalCatalogs of "0".
    ApplyMetadataRetrievalAlias();
}

// Takes no lock: no other thread may still be using the store.
ConnectionSettings::~ConnectionSettings() {
    WipeText(settings_);
}

void ConnectionSettings::CreateDefaultAttr() {
    for (const DefaultSetting& setting : DefaultSettings()) StoreNoLock(setting.key, setting.value);
}

// The caller holds the mutex or owns a store not yet shared. An existing key keeps its first
// spelling: storing "catalog" over "Catalog" changes only the value. The value must not refer to
// the stored text itself, which is wiped before the copy.
void ConnectionSettings::StoreNoLock(const std::string& key, const std::string& value) {
    // The value replaced may be a secret: wiped before its room is reused or given back.
    std::string& stored = settings_[key];
    WipeText(stored);
    stored = value;
}

// Locks anew for each pair, so the caller must not hold the mutex.
void ConnectionSettings::StorePairs(const SettingsMap& pairs) {
    for (const auto& [key, value] : pairs) {
        std::lock_guard<std::mutex> lock(mutex_);
        StoreNoLock(key, value);
    }
}

void ConnectionSettings::ApplyMetadataRetrievalAlias() {
    const auto method = settings_.find("MetadataRetrievalMethod");
    if (method != settings_.end() && CaseInsensitiveEquals(method->second, "ProxyAPI")) {
        settings_["QueryExternalCatalogs"] = "1";
    }
}

void ConnectionSettings::Set(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    StoreNoLock(key, value);
}

std::string ConnectionSettings::GetAsString(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return GetAsStringNoLock(key);
}

std::string ConnectionSettings::GetAsStringNoLock(const std::string& key) const {
    const auto found = settings_.find(key);
    return found == settings_.end() ? std::string() : found->second;
}

int32_t ConnectionSettings::GetAsInteger(const std::string& key) const {
    const std::string value = GetAsString(key);
    // Unset and cleared settings give 0 without a log line; a lone blank is not empty and goes on
    // to the parser, which finds no digits.
    if (value.empty()) return 0;
    int32_t result = 0;
    switch (ParseLeadingInt32(value, result)) {
        case IntegerParse::kOk: return result;
        case IntegerParse::kNoDigits: throw std::invalid_argument("invalid stol argument");
        case IntegerParse::kOutOfRange: throw std::out_of_range("stol argument out of range");
        case IntegerParse::kTrailingText: break;
    }
    // Reached for text such as "5s". GetAsString has already released the mutex, so the line is
    // written without holding it.
    LOG_ERROR("ConnectionSettings::GetAsInteger",
              "Can't convert string to integer:", IsSensitiveKey(key) ? std::string(kMaskedValue) : value);
    return 0;
}

bool ConnectionSettings::GetAsBool(const std::string& key) const {
    return GetAsString(key) == "1";
}

bool ConnectionSettings::IsUnset(const char* key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return IsUnsetNoLock(key);
}

bool ConnectionSettings::IsUnsetNoLock(const std::string& key) const {
    const auto found = settings_.find(key);
    return found == settings_.end() || found->second.empty();
}

uint64_t ConnectionSettings::GetQueryTimeout() const {
    return ParseQueryTimeout(GetAsString("QueryTimeout"));
}

void ConnectionSettings::SetOdbcVersion(int32_t version) {
    std::lock_guard<std::mutex> lock(mutex_);
    odbc_version_ = version;
}

int32_t ConnectionSettings::GetOdbcVersion() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return odbc_version_;
}

void ConnectionSettings::SetResolvedEngine(EngineKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kind and flag change under one lock, so GetResolvedEngine can't pair a set flag with an
    // earlier kind.
    resolved_engine_kind_ = static_cast<int32_t>(kind);
    engine_resolved_ = true;
}

// The ODBC version survives, as it is not among the fields reset here.
void ConnectionSettings::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    WipeText(settings_);
    engine_resolved_ = false;
}

void ConnectionSettings::ClearResolvedEngine() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The old kind stays behind but can't be read, because GetResolvedEngine checks the flag
    // first.
    engine_resolved_ = false;
}

const EngineProfile& ConnectionSettings::GetResolvedEngine() const {
    int32_t kind = 0;
    bool resolved = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        resolved = engine_resolved_;
        kind = resolved_engine_kind_;
    }
    if (!resolved) ThrowSqlException("Engine version not resolved.", "HY000");
    return SelectEngineProfile(static_cast<EngineKind>(kind));
}

void ConnectionSettings::Merge(const ConnectionSettings& source) {
    // Merging a store into itself would lock the same mutex twice, here and in CopySettings, and
    // hang.
    if (&source == this) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy includes the source's defaults and empty values, so those replace this store's
    // values too.
    SettingsMap pairs = source.CopySettings();
    const WipedAtExit<SettingsMap> wiped(pairs);
    Logger& logger = Logger::Instance();
    for (const auto& [key, value] : pairs) {
        if (logger.IsEnabled()) {
            // Only the key is logged, so no masking is needed.
            logger.LogTrace(__FILE__, __LINE__, "ConnectionSettings::Merge", "Override parameter", key);
        }
        StoreNoLock(key, value);
    }
}

void ConnectionSettings::UpgradeParameters() {
    constexpr const char* kFunction = "ConnectionSettings::UpgradeParameters";
    // The lock spans the check and the write, so a ResultFetcher set by another thread in between
    // can't be overwritten. Each branch releases it before logging.
    std::unique_lock<std::mutex> lock(mutex_);
    if (!IsUnsetNoLock("ResultFetcher")) return;
    const std::string strova = GetAsStringNoLock("EnableStrovaFetcher");
    const std::string streaming = GetAsStringNoLock("UseResultsetStreaming");
    // The order of the branches decides: both "0" gives GetQueryResults, and "1" for both gives
    // Strova, since that test comes before the streaming one.
    if (strova == "0" && streaming == "0") {
        settings_["ResultFetcher"] = "GetQueryResults";
        lock.unlock();
        LOG_WARN(kFunction,
                 "Deprecated parameters EnableStrovaFetcher and UseResultsetStreaming both set to 0, this will be "
                 "interpreted as ResultFetcher=GetQueryResults.");
    } else if (strova == "1") {
        settings_["ResultFetcher"] = "Strova";
        lock.unlock();
        LOG_WARN(kFunction,
                 "Deprecated parameter EnableStrovaFetcher used, this will be interpreted as ResultFetcher=Strova.");
    } else if (streaming == "1") {
        settings_["ResultFetcher"] = "GetQueryResultsStream";
        lock.unlock();
        LOG_WARN(kFunction,
                 "Deprecated parameter UseResultsetStreaming used, this will be interpreted as "
                 "ResultFetcher=GetQueryResultsStream.");
    } else {
        // A single "0" lands here, as does text such as "true", because only the exact "0" and "1"
        // are recognised.
        settings_["ResultFetcher"] = "auto";
        lock.unlock();
        LOG_INFO(kFunction, "auto result fetcher used.");
    }
}

void ConnectionSettings::LoadDSN(const std::string& dsn) {
    SettingsMap pairs = ApplyLegacyKeyAliases(CreateAttrFromDSN(dsn));
    const WipedAtExit<SettingsMap> wiped(pairs);
    // Each Set locks by itself, so a concurrent reader may see some of the new pairs before the
    // rest.
    for (const auto& [key, value] : pairs) Set(key, value);
}

SettingsMap ConnectionSettings::CopySettings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void LogConnectionAttributes(const std::string& key, const std::string& value) {
    // An empty secret is masked too, so the line doesn't reveal whether one was given.
    if (IsSensitiveKey(key)) {
        LOG_INFO("LogConnectionAttributes", "Set attribute:", key, "to value: *****");
    } else {
        LOG_INFO("LogConnectionAttributes", "Set attribute:", key, "to value:", value);
    }
}
