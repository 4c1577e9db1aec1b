/*
 * Runs the sign-in cache against a real file system, checking file names, modes, owners, contents
 * and log lines. The fixture points HOME at a temporary folder, so what one test leaves in the
 * cache folder does not reach the next. The usual path is to save through one FileCache, tamper
 * with the file, its folder or the settings, then load through a newly built FileCache, whose
 * entries can only have come from disk. Settings must be in place before a path is asked for,
 * since they decide the file name. The closing tests cover the file lock below the cache, one of
 * them with a forked process as the rival.
 */
#include "src/lib/auth/caches/file_cache.h"

#include "compat/fs/file_ownership.h"
#include "sdk/core/utils/date/date_time.h"
#include "src/lib/auth/caches/cache_key.h"
#include "src/lib/auth/caches/file_lock.h"
#include "src/lib/auth/base/sign_in_constants.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/core/testing/log_capture.h"
#include "src/lib/core/testing/temp_directory.h"
#include "src/lib/service_clients/zuro_sdk_init.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The expiry is relative to the SDK's clock at the time of the call. The key id serves as a
// marker: a test that saves "PLANTED" and later "FRESH" can tell which save a load returned.
Zuro::Auth::ZUROCredentials CredentialsExpiringIn(std::chrono::milliseconds from_now, const std::string& key = "AK") {
    Zuro::Auth::ZUROCredentials credentials(key, "secret", "token");
    credentials.SetExpiration(Zuro::Utils::DateTime::Now() + from_now);
    return credentials;
}

// A home folder of the test's own, so the cache folder is private to it.
class CacheFolder : public ::testing::Test {
protected:
    // HOME has to change before a test builds its first FileCache, because the cache folder is
    // looked up under it.
    void SetUp() override {
        const char* home = std::getenv("HOME");
        // The text is copied because setenv may invalidate the pointer that getenv returned.
        if (home != nullptr) saved_home_ = home;
        setenv("HOME", home_.Path().c_str(), 1);
        settings_.Set("UID", "user@example.com");
        settings_.Set("idp_host", "idp.example");
    }
    void TearDown() override {
        // An empty saved_home_ stands for a HOME that was not set, so the variable is removed
        // rather than set to empty text.
        if (saved_home_.empty()) {
            unsetenv("HOME");
        } else {
            setenv("HOME", saved_home_.c_str(), 1);
        }
    }
    std::string Folder() const { return home_.Path() + "/.lumara-odbc"; }

    // Declared first, so it is constructed before the other members and destroyed after them.
    ZuroSdkInitializer sdk_;  // the digests of secret key parts
    TempDirectory home_;
    std::string saved_home_;
    ConnectionSettings settings_;
};

// Pins exact key values, because a change in the folding would give existing cache files new names
// and turn them all into misses. With one name, the key is the 64-bit FNV-1a hash of its value
// plus 2654435769. An unset name counts as empty text: 14695981039346656037 + 2654435769 =
// 14695981042001091806.
TEST(CacheKey, FnvFoldsAsFileNamesExpect) {
    ConnectionSettings settings;
    settings.Set("a", "abc");
    EXPECT_EQ(ComputeCacheKey({"a"}, settings, {}), 16654208178039869700ULL);
    EXPECT_EQ(ComputeCacheKey({"unset"}, settings, {}), 14695981042001091806ULL);
    // With nothing to fold the key stays 0, which is where the file name "0_odbc_test.json" in the
    // next test comes from.
    EXPECT_EQ(ComputeCacheKey({}, settings, {}), 0u);
    // Settings are folded before the extra parts, and order counts: "abc" then "x" must not equal
    // "x" then "abc".
    EXPECT_NE(ComputeCacheKey({"a"}, settings, {"x"}), ComputeCacheKey({}, settings, {"x", "abc"}));
}

TEST_F(CacheFolder, NamesPermissionsAndCredentialsRoundTrip) {
    FileCache empty_key(settings_, {}, "_odbc_test");
    EXPECT_EQ(empty_key.GetCacheFilePath(), Folder() + "/0_odbc_test.json");
    // Nothing has been saved yet, so the folder must already have been made, with its private
    // mode, by the time the path was returned.
    struct stat folder {};
    ASSERT_EQ(::stat(Folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // A cache without entries is written as an empty JSON object, not as an empty file.
    empty_key.Save();
    EXPECT_EQ(ReadWholeFile(Folder() + "/0_odbc_test.json"), "{}");

    FileCache cache(settings_, {"UID", "idp_host"}, "_odbc_okta");
    cache.SaveCredentials(CredentialsExpiringIn(seconds(3600)));
    struct stat file {};
    ASSERT_EQ(::stat(cache.GetCacheFilePath().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);

    // Built with the same names and cache name, so it arrives at the same path, but its own
    // entries start out empty.
    FileCache reader(settings_, {"UID", "idp_host"}, "_odbc_okta");
    const auto loaded = reader.LoadCredentials();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->GetZUROAccessKeyId(), "AK");
    EXPECT_EQ(loaded->GetSessionToken(), "token");

    // The order of the setting names is part of the key. Reordering a sign-in's list therefore
    // orphans the files already saved under the old order.
    FileCache other_order(settings_, {"idp_host", "UID"}, "_odbc_okta");
    EXPECT_NE(other_order.GetCacheFilePath(), cache.GetCacheFilePath());
    EXPECT_FALSE(other_order.LoadCredentials().has_value());
}

// Checks both sides of the 120000 ms margin: 122 s leaves two seconds for the test to run before
// the load, while 119 s is already too short at the moment of saving.
TEST_F(CacheFolder, CredentialsNearTheirExpiryOrIncompleteAreAMiss) {
    FileCache cache(settings_, {"UID"}, "_odbc_t");
    cache.SaveCredentials(CredentialsExpiringIn(seconds(122)));
    EXPECT_TRUE(FileCache(settings_, {"UID"}, "_odbc_t").LoadCredentials().has_value());
    // Same settings and cache name, so this overwrites the file with 122 s left instead of adding
    // a second one.
    cache.SaveCredentials(CredentialsExpiringIn(seconds(119)));
    EXPECT_FALSE(FileCache(settings_, {"UID"}, "_odbc_t").LoadCredentials().has_value());

    // The expiry is far off, so the miss can only come from the fourth key, the session token,
    // which is absent.
    WriteWholeFile(cache.GetCacheFilePath(),
                   R"({"AccessKeyId": "a", "SecretAccessKey": "b", "Expiration": "2099-01-01T00:00:00Z"})");
    EXPECT_FALSE(FileCache(settings_, {"UID"}, "_odbc_t").LoadCredentials().has_value());

    // A damaged file is ignored, and the next save replaces it.
    WriteWholeFile(cache.GetCacheFilePath(), "{\"AccessKeyId\": ");
    // The text breaks off after a key, so parsing fails. The load must report a miss without
    // throwing, and the same object must still be able to save.
    FileCache damaged(settings_, {"UID"}, "_odbc_t");
    EXPECT_FALSE(damaged.LoadCredentials().has_value());
    damaged.SaveCredentials(CredentialsExpiringIn(seconds(3600), "FRESH"));
    EXPECT_EQ(FileCache(settings_, {"UID"}, "_odbc_t").LoadCredentials()->GetZUROAccessKeyId(), "FRESH");
}

TEST_F(CacheFolder, TokenEntries) {
    FileCache cache(settings_, {"UID"}, "_odbc_oidc");
    auto entry = std::make_shared<TokenCacheEntry>();
    entry->token = "id";
    entry->refreshToken = "refresh";
    // Whole seconds are stored, cut toward zero: -1900 ms becomes -1, where rounding down would
    // give -2. The time before 1970 also shows that a negative expiry is written and read back.
    entry->expiration = std::chrono::system_clock::time_point(milliseconds(-1900));
    cache.PutTokenEntry(entry);
    EXPECT_EQ(cache.GetValue("expiration"), "-1");
    // An empty client id is left out of the file rather than stored as empty text. On reading, a
    // missing key becomes an empty string again, as the clientSecret check below shows.
    EXPECT_FALSE(cache.HasKey("client_id"));
    const auto read = FileCache(settings_, {"UID"}, "_odbc_oidc").GetTokenEntry();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->refreshToken, "refresh");
    EXPECT_EQ(read->clientSecret, "");

    // An expiry that is not a whole number of seconds, even one that begins with a time far ahead, is a
    // miss, not a sign-in that fails for good nor a token kept on what is left of the number.
    for (const char* damaged : {"soon", "4102444800x", "4102444800.0", " 4102444800", "+4102444800", "", "-",
                                "99999999999999999999"}) {
        // The last text has twenty digits and exceeds the int64_t maximum of 9223372036854775807,
        // so it does not count as a number. The fourteen-digit values further down do fit and are
        // held to the clock's range instead.
        WriteWholeFile(cache.GetCacheFilePath(),
                       std::string(R"({"id_token": "id", "expiration": ")") + damaged + R"("})");
        EXPECT_EQ(FileCache(settings_, {"UID"}, "_odbc_oidc").GetTokenEntry(), nullptr) << damaged;
    }

    // One beyond what the clock holds stays in the far future (and one far back in the past) instead of
    // overflowing.
    const auto far = std::chrono::system_clock::now() + std::chrono::hours(24 * 365 * 200);
    // 99999999999999 seconds is over three million years, while a 64-bit clock counting
    // nanoseconds reaches about 292 years either side of 1970. Multiplying without a limit would
    // wrap, possibly into the past. The bound of 200 years from now still lies inside that range,
    // so it can be compared.
    WriteWholeFile(cache.GetCacheFilePath(), R"({"id_token": "id", "expiration": "99999999999999"})");
    EXPECT_GT(FileCache(settings_, {"UID"}, "_odbc_oidc").GetTokenEntry()->expiration, far);
    WriteWholeFile(cache.GetCacheFilePath(), R"({"id_token": "id", "expiration": "-99999999999999"})");
    EXPECT_LT(FileCache(settings_, {"UID"}, "_odbc_oidc").GetTokenEntry()->expiration,
              std::chrono::system_clock::time_point());
}

TEST_F(CacheFolder, SecretsAreKeyedBySaltedDigestsNotTheirOwnHash) {
    settings_.Set("PWD", "hunter2");
    const std::string path = FileCache(settings_, {"UID", "PWD"}, "_odbc_azure").GetCacheFilePath();
    // This is the key as it would be if the password were folded in unsalted. Anyone could compute
    // it for guessed passwords and compare it with the file names, so it must not appear in the
    // path.
    const std::string plain = std::to_string(ComputeCacheKey({"UID", "PWD"}, settings_, {}));
    EXPECT_EQ(path.find(plain), std::string::npos);
    // The salt has to be read back from the folder and not drawn anew for each object, or a later
    // connection would never find its own file.
    EXPECT_EQ(FileCache(settings_, {"UID", "PWD"}, "_odbc_azure").GetCacheFilePath(), path);
    settings_.Set("PWD", "other");
    EXPECT_NE(FileCache(settings_, {"UID", "PWD"}, "_odbc_azure").GetCacheFilePath(), path);
    struct stat salt {};
    ASSERT_EQ(::stat((Folder() + "/.key-salt").c_str(), &salt), 0);
    EXPECT_EQ(salt.st_mode & 0777, 0600u);
}

TEST_F(CacheFolder, TheOktaFileChangesWithItsKeySettingsOnly) {
    const std::vector<std::string> names(SignInConstants::kOktaCacheKeySettings.begin(),
                                         SignInConstants::kOktaCacheKeySettings.end());
    const std::string cache_name(SignInConstants::kOktaCacheName);
    const std::string original = FileCache(settings_, names, cache_name).GetCacheFilePath();
    EXPECT_NE(original.find("_odbc_okta.json"), std::string::npos);
    // A setting outside the list must not move the file, or connections that differ only in it
    // would each need their own sign-in.
    settings_.Set("Workgroup", "other");
    EXPECT_EQ(FileCache(settings_, names, cache_name).GetCacheFilePath(), original);
    for (const std::string& name : names) {
        // Starts from a fresh copy each time, so exactly one setting differs from the original and
        // a name that has no effect on the key is caught by itself.
        ConnectionSettings changed;
        changed.Merge(settings_);
        changed.Set(name, "changed");
        EXPECT_NE(FileCache(changed, names, cache_name).GetCacheFilePath(), original) << name;
    }
    EXPECT_EQ(SignInConstants::kAdfsFormActionPattern.size(), 19u);
    EXPECT_EQ(SignInConstants::kAccessTokenFailureMessage.back(), '.');
}

// A file someone else could write (or read) is no cache of this user: its keys are not used, it is logged at
// WARN, and the next save puts a new private file in its place.
TEST_F(CacheFolder, AFileOthersMayUseIsIgnoredAndReplaced) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // 0: this user
    };
    // When the tests do not run as root, the last row becomes owner 0 with mode 0600. That is an
    // ordinary private file the cache would rightly accept, so the loop skips the row.
    const Case cases[] = {
        {"writable by everyone", 0666, 0},
        {"writable by the group", 0620, 0},
        {"readable by others", 0604, 0},
        {"owned by another user", 0600, ::getuid() == 0 ? 54321u : 0u},
    };
    for (const Case& c : cases) {
        if (c.owner == 0 && c.mode == 0600) continue;  // not root: no file of another user can be made
        LogCapture log(Logger::WARN);
        FileCache cache(settings_, {"UID"}, "_odbc_okta");
        const std::string path = cache.GetCacheFilePath();
        ::unlink(path.c_str());
        // The planted content is complete and valid for an hour, so the miss that follows can only
        // be due to the mode or the owner.
        cache.SaveCredentials(CredentialsExpiringIn(seconds(3600), "PLANTED"));
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0) << c.name;
        if (c.owner != 0) {
            ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0) << c.name;
        }

        FileCache next(settings_, {"UID"}, "_odbc_okta");
        EXPECT_FALSE(next.LoadCredentials().has_value()) << c.name;
        EXPECT_NE(log.Text().find("not private to this user"), std::string::npos) << c.name;
        next.SaveCredentials(CredentialsExpiringIn(seconds(3600), "FRESH"));
        struct stat replaced {};
        // lstat looks at the directory entry itself, so a link left in the file's place would not
        // pass for the new file. The mask 07777 also covers the setuid, setgid and sticky bits.
        ASSERT_EQ(::lstat(path.c_str(), &replaced), 0) << c.name;
        EXPECT_EQ(replaced.st_mode & 07777, 0600u) << c.name;
        EXPECT_EQ(replaced.st_uid, ::getuid()) << c.name;
        const auto fresh = FileCache(settings_, {"UID"}, "_odbc_okta").LoadCredentials();
        ASSERT_TRUE(fresh.has_value()) << c.name;
        EXPECT_EQ(fresh->GetZUROAccessKeyId(), "FRESH") << c.name;
    }
}

// The user may keep files of their own in the folder (made with a plain mkdir, 0755): only the driver's own
// files are dropped, and only when someone else could have put them there.
TEST_F(CacheFolder, AFolderOfTheUsersOwnKeepsTheirFilesAndLosesTheDriversOnlyWhenOthersCouldWriteIt) {
    struct Case {
        mode_t mode;
        bool drivers_files_dropped;
        mode_t mode_after;
    };
    // 0775: the folder's group is the test user's primary group, one that holds them alone (root's here).
    const Case cases[] = {{0755, false, 0755}, {0775, false, 0775}, {0777, true, 0700}, {0757, true, 0700}};
    // The last name starts with digits and "_odbc_" as the driver's files do, and only its ending
    // differs. It guards against a clean-up that matches too loosely.
    const std::pair<const char*, const char*> users_files[] = {
        {"odbcinst.ini", "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"},
        {"user-odbc.ini", "[mydb]\nDriver=SQLite3\nDatabase=/home/me/my.db\n"},
        {"notes.txt", "my own notes\n"},
        {"12345_odbc_notes.txt", "a name close to the driver's\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(compat::fs::ModeText(c.mode));
        // Made private first so that the files can be saved normally. The mode under test is
        // applied later with chmod, which, unlike mkdir, is not reduced by the umask.
        ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
        for (const auto& [name, text] : users_files) WriteWholeFile(Folder() + "/" + name, text);
        settings_.Set("PWD", "secret");  // a salt file too
        FileCache(settings_, {"UID", "PWD"}, "_odbc_okta").SaveCredentials(CredentialsExpiringIn(seconds(3600), "OLD"));
        // An OIDC sign-in's cache, named after its part rather than its sign-in, is the driver's too.
        const std::string oidc_cache = Folder() + "/987_oidc_config.json";
        WriteWholeFile(oidc_cache, "{}");
        ASSERT_EQ(::chmod(Folder().c_str(), c.mode), 0);
        // Capturing starts after the save and the chmod, so the log holds only what the load
        // reports.
        LogCapture log(Logger::WARN);

        // The folder is checked before the file is used. For 0777 and 0757 the file is gone by the
        // time it is looked for, and so is the salt that its name depended on.
        const auto loaded = FileCache(settings_, {"UID", "PWD"}, "_odbc_okta").LoadCredentials();
        EXPECT_EQ(loaded.has_value(), !c.drivers_files_dropped);
        EXPECT_EQ(std::filesystem::exists(oidc_cache), !c.drivers_files_dropped);
        for (const auto& [name, text] : users_files) EXPECT_EQ(ReadWholeFile(Folder() + "/" + name), text) << name;
        struct stat folder {};
        ASSERT_EQ(::stat(Folder().c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 07777, c.mode_after);
        if (c.drivers_files_dropped) {
            const std::string said = log.Text();
            EXPECT_NE(said.find("was open to other users (other users may write it (mode " +
                                compat::fs::ModeText(c.mode) +
                                ")): it is private again, and the cache files that were in it are dropped ("),
                      std::string::npos)
                << said;
            EXPECT_NE(said.find(".key-salt"), std::string::npos) << said;
            EXPECT_NE(said.find("_odbc_okta.json"), std::string::npos) << said;
        } else {
            // A folder that is accepted as it stands must not cause a warning on each connection.
            EXPECT_EQ(log.Text(), "");
        }
        // The next pass makes the folder again, and mkdir fails on one that exists.
        std::filesystem::remove_all(Folder());
    }
}

TEST_F(CacheFolder, AFolderOthersCouldWriteIntoLosesItsFilesAndIsMadePrivate) {
    FileCache cache(settings_, {"UID"}, "_odbc_okta");
    cache.SaveCredentials(CredentialsExpiringIn(seconds(3600), "PLANTED"));
    ASSERT_EQ(::chmod(Folder().c_str(), 0777), 0);
    LogCapture log(Logger::WARN);
    EXPECT_FALSE(FileCache(settings_, {"UID"}, "_odbc_okta").LoadCredentials().has_value());
    EXPECT_NE(log.Text().find("was open to other users (other users may write it (mode 0777))"), std::string::npos);
    struct stat folder {};
    ASSERT_EQ(::stat(Folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    // A link in the cache's place is never followed, and the save puts a file there.
    const std::string target = home_.File("elsewhere.json");
    WriteWholeFile(target, "{}");
    // symlink fails when the name is taken, so this also requires that the load above dropped the
    // planted file and left no new one behind.
    ASSERT_EQ(::symlink(target.c_str(), cache.GetCacheFilePath().c_str()), 0);
    EXPECT_FALSE(FileCache(settings_, {"UID"}, "_odbc_okta").LoadCredentials().has_value());
    cache.SaveCredentials(CredentialsExpiringIn(seconds(3600), "FRESH"));
    // The target still holds its old text, which shows that the save replaced the link instead of
    // writing through it.
    EXPECT_EQ(ReadWholeFile(target), "{}");
    EXPECT_EQ(FileCache(settings_, {"UID"}, "_odbc_okta").LoadCredentials()->GetZUROAccessKeyId(), "FRESH");
}

// A cache folder of another user's is theirs: it is neither made private nor emptied (root could do both) nor
// used, whether others may write it or not.
TEST_F(CacheFolder, AFolderOfAnotherUserIsNotTaken) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    constexpr uid_t kNobody = 65534;
    for (const mode_t mode : {mode_t{0755}, mode_t{0777}}) {
        SCOPED_TRACE(compat::fs::ModeText(mode));
        ASSERT_EQ(::mkdir(Folder().c_str(), 0700), 0);
        const std::string planted = Folder() + "/1_odbc_okta.json";
        WriteWholeFile(planted, "{}");
        ASSERT_EQ(::chmod(Folder().c_str(), mode), 0);
        ASSERT_EQ(::chown(Folder().c_str(), kNobody, kNobody), 0);
        LogCapture log(Logger::ERROR);
        FileCache cache(settings_, {"UID"}, "_odbc_okta");
        // The folder cannot be used, yet the call returns normally. The refusal shows up only as a
        // logged error, so the sign-in itself could go on.
        cache.SaveCredentials(CredentialsExpiringIn(seconds(3600), "MINE"));
        EXPECT_NE(log.Text().find("Failed to create cache directory: " + Folder() +
                                  " is not a folder of this user: it belongs to user id 65534 (mode " +
                                  compat::fs::ModeText(mode) + ")"),
                  std::string::npos)
            << log.Text();
        EXPECT_FALSE(FileCache(settings_, {"UID"}, "_odbc_okta").LoadCredentials().has_value());
        // Root could have changed both, so an unchanged mode and owner show that the ownership
        // check comes before the step that makes a folder private.
        struct stat folder {};
        ASSERT_EQ(::stat(Folder().c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 07777, mode);
        EXPECT_EQ(folder.st_uid, kNobody);
        EXPECT_EQ(ReadWholeFile(planted), "{}");
        std::filesystem::remove_all(Folder());
    }
}

// A private home inside a folder others may write can be swapped for one of theirs, cache folder and all.
TEST_F(CacheFolder, AHomeInsideAFolderOthersMayWriteHoldsNoCache) {
    // Only the outer folder is open; the home itself is 0700 and owned by this user. Whoever may
    // write the outer folder can rename the home and put another in its place, so the check has to
    // cover the folders above it too.
    const std::string open = home_.Path() + "/open";
    const std::string home = open + "/home";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    // Replaces the HOME set by the fixture. TearDown still restores the right value, because
    // saved_home_ was taken earlier.
    setenv("HOME", home.c_str(), 1);
    LogCapture log(Logger::ERROR);
    FileCache cache(settings_, {"UID"}, "_odbc_okta");
    cache.SaveCredentials(CredentialsExpiringIn(seconds(3600), "KEPT"));
    EXPECT_NE(log.Text().find("could be replaced by another user: its folder " + open), std::string::npos)
        << log.Text();
    struct stat status {};
    EXPECT_NE(::lstat((home + "/.lumara-odbc").c_str(), &status), 0) << "the cache folder was made";
    EXPECT_FALSE(FileCache(settings_, {"UID"}, "_odbc_okta").LoadCredentials().has_value());
}

TEST_F(CacheFolder, ExpiredSiblingsOfTheSameCacheNameAreRemoved) {
    // The files below are planted by hand, so the folder has to exist before a cache is used.
    FileCache::EnsureCacheDirectory();
    const std::string expired = R"({"Expiration": "2001-01-01T00:00:00Z"})";
    WriteWholeFile(Folder() + "/123_odbc_azure.json", expired);
    WriteWholeFile(Folder() + "/124_odbc_azure.json", R"({"Expiration": "2099-01-01T00:00:00Z"})");
    WriteWholeFile(Folder() + "/123_odbc_okta.json", expired);
    // The clean-up runs as part of this save. It goes by the cache name at the end of the file
    // name, so it reaches files of other keys such as 123 and 124.
    FileCache(settings_, {"UID"}, "_odbc_azure").SaveCredentials(CredentialsExpiringIn(seconds(3600)));
    // Empty text stands for a removed file here. The okta file is just as old but belongs to
    // another cache name, so it must keep its content.
    EXPECT_EQ(ReadWholeFile(Folder() + "/123_odbc_azure.json"), "");
    EXPECT_NE(ReadWholeFile(Folder() + "/124_odbc_azure.json"), "");
    EXPECT_EQ(ReadWholeFile(Folder() + "/123_odbc_okta.json"), expired);
}

// Shows that a load waits for the lock and then sees the finished content. The pipe fixes the
// order: the child reports only once it holds the lock and has written broken JSON, so a reader
// that ignored the lock would find that half.
TEST_F(CacheFolder, ProcessesContendingForOneFileTakeTurnsAndLoseNothing) {
    FileCache writer(settings_, {"UID"}, "_odbc_shared");
    const std::string path = writer.GetCacheFilePath();
    const std::string big(200000, 'x');
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: holds the lock, writes in two halves a second apart, then lets go.
        PosixFileLock lock(path, 120);
        lock.Write("{\"value\": \"" + big.substr(0, 1000));
        (void)!::write(ready[1], "x", 1);
        std::this_thread::sleep_for(seconds(1));
        // Each write replaces the whole content, so this leaves one complete document, not the
        // first half followed by the second.
        lock.Write("{\"value\": \"" + big + "\"}");
        ::_exit(0);
    }
    char byte;
    // Blocks until the child's byte arrives. Without it the parent could take the lock first, and
    // the test would prove nothing.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const auto start = std::chrono::steady_clock::now();
    FileCache reader(settings_, {"UID"}, "_odbc_shared");
    reader.Load();
    // The bound is below the child's full second because part of its sleep may have passed before
    // the clock was started here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(900));
    EXPECT_EQ(reader.GetValue("value"), big);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// A missing folder will not appear by waiting, so the constructor must throw at once instead of
// trying again as it may for a held lock. Code 2 in the message is ENOENT.
TEST(PosixFileLock, MissingFolderFailsAtOnceAndWritesReplaceTheContent) {
    const auto start = std::chrono::steady_clock::now();
    try {
        PosixFileLock("/nonexistent-folder/file", 120);
        FAIL() << "opened a file in a missing folder";
    } catch (const SqlException& error) {
        EXPECT_STREQ(error.what(), "Couldn't open the file. Error code:2");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(1));

    TempDirectory directory;
    PosixFileLock lock(directory.File("f"), 0);
    // The file did not exist before: taking the lock creates it, and it reads as empty.
    EXPECT_EQ(lock.Read(), "");
    lock.Write("a longer first text");
    // Shorter than the first text on purpose. If the old content were not cut off, the file would
    // read "shortger first text".
    lock.Write("short");
    EXPECT_EQ(lock.Read(), "short");
}

}  // namespace
