#include "src/lib/auth/caches/file_cache.h"

#include "compat/fs/file_ownership.h"
#include "sdk/core/platform/platform_facts.h"
#include "sdk/core/utils/date/date_time.h"
#include "sdk/core/utils/hashing_utils.h"
#include "sdk/core/utils/json/json_serializer.h"
#include "src/lib/auth/base/epoch_seconds.h"
#include "src/lib/auth/caches/cache_key.h"
#include "src/lib/auth/caches/file_lock.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace {

constexpr int32_t kLockWaitSeconds = 120;
constexpr int64_t kRenewalWindowMs = 120000;
constexpr const char* kSaltFile = ".key-salt";
const char* const kSecretSettings[] = {"PWD", "client_secret", "web_identity_token"};

bool IsSecretSetting(const std::string& name) {
    for (const char* secret : kSecretSettings) {
        if (name == secret) return true;
    }
    return false;
}

// Why a file found at a cache path may not be trusted ("" when it may): it must be a regular file of this
// user that no one else may read or write. Anyone who could write it could hand the next connection keys of
// their own, or endpoints of their choosing; anyone who could read it would have this user's keys.
std::string DistrustOf(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) return "it is a symbolic link";
    if (!S_ISREG(status.st_mode)) return "it is not a regular file";
    if (status.st_uid != ::getuid()) return "it belongs to user id " + std::to_string(status.st_uid);
    if ((status.st_mode & 0077) != 0) {
        return "other users may use it (mode " + compat::fs::ModeText(status.st_mode) + ")";
    }
    return {};
}

// Removes a file at the path that may not be trusted, so that the file written next is a new one, private
// to this user; false (after a WARN line) when there is one and it cannot be removed.
bool RemoveUntrustedFile(const std::string& path, const char* function) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return true;
    const std::string distrust = DistrustOf(status);
    if (distrust.empty()) return true;
    LOG_WARN(function, lumara::log_part::Concat("Replacing the cache file ", path,
                                                ", which is not private to this user: ", distrust));
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    LOG_WARN(function, lumara::log_part::Concat("Could not remove the cache file ", path, ": ", std::strerror(errno)));
    return false;
}

// Whether a name in the cache folder is one of the driver's own files: the key salt, or a cache file,
// "<key in decimal>_odbc_<sign-in>.json" for a sign-in's tokens or "<key in decimal>_oidc_<part>.json" for an
// OIDC sign-in's configuration and tokens.
bool IsDriversOwnFile(const std::string& name) {
    if (name == kSaltFile) return true;
    constexpr std::string_view kCacheMarks[] = {"_odbc_", "_oidc_"};
    constexpr std::string_view kExtension = ".json";
    const std::size_t digits = name.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos) return false;
    for (const std::string_view mark : kCacheMarks) {
        if (name.compare(digits, mark.size(), mark) == 0 && name.size() > digits + mark.size() + kExtension.size() &&
            name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
            return true;
        }
    }
    return false;
}

// Creates one folder private to the user, or accepts an existing one that is a real folder of this user:
// the user may keep files of their own there. One that another user could write into is made private
// (0700), and the driver's own files found in it are dropped, as any of them may have been put there or
// changed by someone else; every other file in it is the user's and stays as it is. A folder others may
// only read is left as it is: no one else could have put a file there.
void EnsurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        ThrowSqlException(std::string("Failed to create cache directory: ") + std::strerror(errno), "HY000");
    }
    const compat::fs::Descriptor entry(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!entry || ::fstat(entry.Get(), &status) != 0) {
        ThrowSqlException("Failed to create cache directory: " + path + ": " + std::strerror(errno), "HY000");
    }
    const std::string distrust = compat::fs::DistrustOfFolder(entry.Get());
    if (distrust.empty()) return;
    // A folder of this user's that others may write is made private below; any other doubt refuses it.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        ThrowSqlException("Failed to create cache directory: " + path + " is not a folder of this user: " + distrust,
                          "HY000");
    }
    if (::chmod(path.c_str(), 0700) != 0) {
        ThrowSqlException(
            "Failed to create cache directory: " + path + " cannot be made private: " + std::strerror(errno), "HY000");
    }
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
    if (!folder) ThrowSqlException("Failed to create cache directory: " + path + ": " + std::strerror(errno), "HY000");
    std::string dropped;
    while (const dirent* item = ::readdir(folder.get())) {
        const std::string name = item->d_name;
        if (!IsDriversOwnFile(name)) continue;
        const std::string file = path + "/" + name;
        struct stat entry {};
        if (::lstat(file.c_str(), &entry) != 0 || S_ISDIR(entry.st_mode)) continue;
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            ThrowSqlException(
                "Failed to create cache directory: " + file + " cannot be removed: " + std::strerror(errno), "HY000");
        }
        dropped += (dropped.empty() ? "" : ", ") + name;
    }
    LOG_WARN("FileCache::EnsureCacheDirectory",
             lumara::log_part::Concat("The cache folder ", path, " was open to other users (", distrust,
                                      "): it is private again, and the cache files that were in it are dropped (",
                                      dropped.empty() ? std::string("none") : dropped,
                                      "); no other file in it was touched"));
}

// The salt of the secret key parts: 32 random bytes in hexadecimal, made once per cache folder.
std::string KeySalt(const std::string& directory) {
    const std::string path = directory + "/" + kSaltFile;
    // A salt someone else could read or set would let them tell secrets apart by the file names.
    if (!RemoveUntrustedFile(path, "FileCache::KeySalt")) ThrowSqlException("No private cache key salt", "HY000");
    PosixFileLock lock(path, kLockWaitSeconds);
    std::string salt = lock.Read();
    if (salt.size() == 64) return salt;
    Zuro::Utils::ByteBuffer bytes(32);
    if (::getrandom(bytes.GetUnderlyingData(), bytes.GetLength(), 0) != static_cast<ssize_t>(bytes.GetLength())) {
        ThrowSqlException("No random bytes for the cache key salt", "HY000");
    }
    salt = Zuro::Utils::HashingUtils::HexEncode(bytes);
    lock.Write(salt);
    return salt;
}

std::string FormatExpiration(const Zuro::Utils::DateTime& expiration) {
    return expiration.ToGmtString(Zuro::Utils::DateFormat::ISO_8601);
}

int64_t MillisUntil(const Zuro::Utils::DateTime& when) {
    return (when - Zuro::Utils::DateTime::Now()).count();
}

std::optional<std::string> ReadWithoutLock(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace

FileCache::FileCache(const ConnectionSettings& settings, std::vector<std::string> key_setting_names,
                     std::string cache_name, std::vector<std::string> extra_key_parts)
    : settings_(settings),
      key_setting_names_(std::move(key_setting_names)),
      cache_name_(std::move(cache_name)),
      extra_key_parts_(std::move(extra_key_parts)) {}

std::string FileCache::EnsureCacheDirectory() {
    std::string home = Zuro::FileSystem::GetHomeDirectory();
    if (home.empty()) ThrowSqlException("HOME environment variable not set", "HY000");
    const std::string directory = home + ".lumara-odbc";
    try {
        // The folder's own checks hold only when no one else can replace it or a folder above it.
        if (const std::string why = compat::fs::WhyOthersMayChangePath(home); !why.empty()) {
            ThrowSqlException(
                "Failed to create cache directory: " + directory + " could be replaced by another user: " + why,
                "HY000");
        }
        EnsurePrivateFolder(directory);
    } catch (const std::runtime_error& error) {
        LOG_ERROR("FileCache::EnsureCacheDirectory", error.what());
        throw;
    }
    return directory;
}

uint64_t FileCache::CacheKey(const std::string& directory) const {
    uint64_t key = 0;
    std::string salt;
    for (const std::string& name : key_setting_names_) {
        std::string value = settings_.GetAsString(name);
        if (IsSecretSetting(name)) {
            if (salt.empty()) salt = KeySalt(directory);
            const Zuro::Utils::ByteBuffer digest = Zuro::Utils::HashingUtils::CalculateSHA256(salt + value);
            // Without a digest every secret would share one key: better no cache at all.
            if (digest.GetLength() == 0) ThrowSqlException("No digest for the cache key", "HY000");
            value = Zuro::Utils::HashingUtils::HexEncode(digest);
        }
        key = HashCombine(key, value);
    }
    for (const std::string& part : extra_key_parts_) key = HashCombine(key, part);
    return key;
}

std::string FileCache::GetCacheFilePath() const {
    const std::string directory = EnsureCacheDirectory();
    return directory + "/" + std::to_string(CacheKey(directory)) + cache_name_ + ".json";
}

std::string FileCache::GetValue(const std::string& key) const {
    const auto found = entries_.find(key);
    return found == entries_.end() ? std::string() : found->second;
}

void FileCache::Load() {
    constexpr const char* kFunction = "FileCache::Load";
    try {
        const std::string path = GetCacheFilePath();
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            LOG_DEBUG(kFunction, lumara::log_part::Concat("Cache file does not exist: ", path));
            return;
        }
        if (const std::string distrust = DistrustOf(status); !distrust.empty()) {
            LOG_WARN(kFunction, lumara::log_part::Concat("Ignoring the cache file ", path,
                                                         ", which is not private to this user: ", distrust));
            return;
        }
        LOG_DEBUG(kFunction, lumara::log_part::Concat("Loading cache from: ", path));
        std::string content = PosixFileLock(path, kLockWaitSeconds).Read();
        if (content.empty()) {
            LOG_DEBUG(kFunction, "Cache file is empty");
            return;
        }
        const Zuro::Utils::Json::JsonValue document(content);
        if (!document.WasParseSuccessful()) {
            LOG_ERROR(kFunction, lumara::log_part::Concat("Failed to parse JSON in cache file: ", path));
            return;
        }
        entries_.clear();
        for (const auto& [name, value] : document.View().GetAllObjects()) entries_.emplace(name, value.AsString());
    } catch (const std::exception& error) {
        LOG_ERROR(kFunction, lumara::log_part::Concat("Failed to load cache: ", error.what()));
    }
}

void FileCache::Save() {
    constexpr const char* kFunction = "FileCache::Save";
    try {
        const std::string path = GetCacheFilePath();
        LOG_DEBUG(kFunction, lumara::log_part::Concat("Saving cache to: ", path));
        if (!RemoveUntrustedFile(path, kFunction)) return;
        Zuro::Utils::Json::JsonValue document;
        for (const auto& [name, value] : entries_) document.WithString(name, value);
        const std::string text = entries_.empty() ? std::string("{}") : document.View().WriteReadable();
        PosixFileLock(path, kLockWaitSeconds).Write(text);
    } catch (const std::exception& error) {
        LOG_ERROR(kFunction, lumara::log_part::Concat("Failed to save cache: ", error.what()));
    }
}

std::optional<Zuro::Auth::ZUROCredentials> FileCache::LoadCredentials() {
    Load();
    for (const char* key : {"AccessKeyId", "SecretAccessKey", "SessionToken", "Expiration"}) {
        if (!HasKey(key)) return std::nullopt;
    }
    const std::string expiration_text = GetValue("Expiration");
    const Zuro::Utils::DateTime expiration(expiration_text, Zuro::Utils::DateFormat::ISO_8601);
    if (!expiration.WasParseSuccessful()) {
        LOG_ERROR("FileCache::LoadCredentials",
                  lumara::log_part::Concat("Failed to parse credential expiration date: ", expiration_text));
        return std::nullopt;
    }
    if (MillisUntil(expiration) < kRenewalWindowMs) {
        LOG_DEBUG("FileCache::LoadCredentials",
                  lumara::log_part::Concat("Cached credentials have expired: ", expiration_text));
        return std::nullopt;
    }
    Zuro::Auth::ZUROCredentials credentials(GetValue("AccessKeyId"), GetValue("SecretAccessKey"),
                                            GetValue("SessionToken"));
    credentials.SetExpiration(expiration);
    return credentials;
}

void FileCache::SaveCredentials(const Zuro::Auth::ZUROCredentials& credentials) {
    entries_["AccessKeyId"] = credentials.GetZUROAccessKeyId();
    entries_["SecretAccessKey"] = credentials.GetZUROSecretKey();
    entries_["SessionToken"] = credentials.GetSessionToken();
    entries_["Expiration"] = FormatExpiration(credentials.GetExpiration());
    Save();
    RemoveExpiredSiblingFiles();
}

std::chrono::system_clock::time_point TimePointFromEpochSeconds(int64_t seconds) {
    using Clock = std::chrono::system_clock;
    constexpr int64_t kLimit = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
    const std::chrono::seconds held(std::clamp<int64_t>(seconds, -kLimit, kLimit));
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(held));
}

std::shared_ptr<TokenCacheEntry> FileCache::GetTokenEntry() {
    Load();
    if (!HasKey("id_token") || !HasKey("expiration")) return nullptr;
    // The entry was written with whole seconds: any other text is damage, and a damaged entry is a miss, so the
    // next sign-in replaces it instead of failing for good or trusting what is left of the number.
    const EpochSeconds expiration = ReadWholeEpochSeconds(GetValue("expiration"));
    if (expiration.fault != EpochSecondsFault::kNone) {
        LOG_ERROR("FileCache::GetTokenEntry", "Ignoring a cached token whose expiration is not a number");
        return nullptr;
    }
    auto entry = std::make_shared<TokenCacheEntry>();
    entry->token = GetValue("id_token");
    entry->refreshToken = GetValue("refresh_token");
    entry->expiration = TimePointFromEpochSeconds(expiration.seconds);
    entry->clientId = GetValue("client_id");
    entry->clientSecret = GetValue("client_secret");
    return entry;
}

void FileCache::PutTokenEntry(std::shared_ptr<TokenCacheEntry> entry) {
    if (!entry) return;
    entries_["id_token"] = entry->token;
    entries_["refresh_token"] = entry->refreshToken;
    entries_["expiration"] =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(entry->expiration.time_since_epoch()).count());
    if (!entry->clientId.empty()) entries_["client_id"] = entry->clientId;
    if (!entry->clientSecret.empty()) entries_["client_secret"] = entry->clientSecret;
    Save();
}

void FileCache::RemoveExpiredSiblingFiles() {
    constexpr const char* kFunction = "FileCache::RemoveExpiredSiblingFiles";
    try {
        const std::string own = GetCacheFilePath();
        const std::string directory = own.substr(0, own.rfind('/'));
        const std::string suffix = cache_name_ + ".json";
        std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(directory.c_str()), ::closedir);
        if (!folder) ThrowSqlException(std::strerror(errno), "HY000");
        while (const dirent* item = ::readdir(folder.get())) {
            const std::string name = item->d_name;
            const std::string path = directory + "/" + name;
            if (path == own || name.size() < suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
                continue;
            }
            struct stat before {};
            if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) continue;
            const std::optional<std::string> content = ReadWithoutLock(path);
            if (!content) continue;
            const Zuro::Utils::Json::JsonValue document(*content);
            if (!document.WasParseSuccessful() || !document.View().ValueExists("Expiration")) continue;
            const Zuro::Utils::DateTime expiration(document.View().GetString("Expiration"),
                                                   Zuro::Utils::DateFormat::ISO_8601);
            if (!expiration.WasParseSuccessful() || MillisUntil(expiration) > 0) continue;
            struct stat after {};
            // A file renewed meanwhile by another process stays.
            if (::lstat(path.c_str(), &after) != 0 || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
                continue;
            }
            if (::unlink(path.c_str()) == 0) {
                LOG_DEBUG(kFunction, lumara::log_part::Concat("Removed expired credentials cache file: ", path));
            } else if (errno != ENOENT) {
                LOG_WARN(kFunction, lumara::log_part::Concat("Could not remove expired credentials cache file: ", path,
                                                             ": ", std::strerror(errno)));
            }
        }
    } catch (const std::exception& error) {
        LOG_ERROR(kFunction,
                  lumara::log_part::Concat("Failed to remove expired credentials cache files: ", error.what()));
    }
}
