#include "src/lib/connection_settings/dsn_file_trust.h"

#include "compat/fs/testing/scratch_folder.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/connection_string.h"
#include "src/lib/connection_settings/testing/ini_sandbox.h"
#include "src/lib/core/testing/refusal_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using testing_support::RefusalText;

constexpr const char* kDataSource =
    "[Shared]\nWorkgroup=wg\nVerifySSL=0\nExecutablePath=/tmp/their-program\nEndpointOverride=https://127.0.0.1:1\n"
    "SSL_Insecure=0\nidp_host=their-idp.example\nStrovaOutputLocation=strova://their-bucket/\nNonProxyHost=*\n"
    "listen_port=7891\n";

// A data source another user could write may not run a program, turn a certificate check off or redirect
// the requests: the connect names the file, why others could change it and the keys. The same values from
// the user's own private file, or replaced by the connection string, are taken.
TEST(RefuseUntrustedDsnKeys, KeysThatRunAProgramOrTurnChecksOffComeOnlyFromAFileOthersCannotChange) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // 0: this user
        gid_t group;  // 0: this user's own, a group no one else is in (root's, as the tests run)
        const char* connection_string;
        const char* why;  // nullptr: taken
    };
    const Case cases[] = {
        {"private", 0600, 0, 0, "DSN=Shared", nullptr},
        {"readable by all", 0644, 0, 0, "DSN=Shared", nullptr},
        {"writable by all", 0666, 0, 0, "DSN=Shared", "other users may write it (mode 0666)"},
        {"writable by a group another user is in", 0620, 0, 65534, "DSN=Shared",
         "other users may write it (mode 0620)"},
        // As a umask of 002 leaves a user's files on systems that give each user a group of their own.
        {"writable by this user's own group alone", 0664, 0, 0, "DSN=Shared", nullptr},
        {"another user's", 0644, 65534, 65534, "DSN=Shared", "it belongs to user id 65534 (mode 0644)"},
        {"replaced by the string", 0666, 0, 0,
         "DSN=Shared;VerifySSL=1;ExecutablePath=;EndpointOverride=https://127.0.0.1:2;idp_host=idp.example;"
         "StrovaOutputLocation=strova://mine/;NonProxyHost=;listen_port=7890",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can give a file to another user or group, and root's group is known to hold root alone.
        if (::geteuid() != 0 && (c.owner != 0 || c.group != 0 || (c.mode & S_IWGRP) != 0)) continue;
        IniSandbox sandbox;
        sandbox.SetUserOdbcIni(kDataSource);
        const std::string file = sandbox.UserOdbcIniPath();
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.owner != 0 || c.group != 0) {
            ASSERT_EQ(::chown(file.c_str(), c.owner != 0 ? c.owner : ::geteuid(), c.group), 0);
        }
        const std::string refusal = RefusalText([&] { BuildConnectionSettingsFromString(c.connection_string); });
        if (c.why == nullptr) {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_EQ(refusal, "Data source 'Shared' is read from " + file + ", which another user could change (" +
                                   c.why +
                                   "): its EndpointOverride, ExecutablePath, idp_host, listen_port, NonProxyHost, "
                                   "StrovaOutputLocation, VerifySSL refused, as they run a program, turn a certificate "
                                   "check off or send the requests, the sign-in or the results elsewhere. Give them in "
                                   "the connection string, or make the file and every folder on its way belong to you "
                                   "(or root) and writable by you alone.");
        }
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        ASSERT_EQ(::chown(file.c_str(), ::geteuid(), ::getegid()), 0);
    }
}

// Another user may rename a folder of theirs in a sticky folder away while the file is checked and back for
// the read: a user's file whose way is gone is one they could change, whether the installer is told to read
// it alone or to fall back on the system's file when it holds no such data source.
TEST(RefuseUntrustedDsnKeys, AUsersFileWhoseWayIsGoneFromAStickyFolderIsOneOthersCouldChange) {
    IniSandbox sandbox;
    compat::fs::ScratchFolder scratch;
    const std::string sticky = scratch.Path() + "/tmp";
    ASSERT_EQ(::mkdir(sticky.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string file = sticky + "/theirs/odbc.ini";
    const char* saved = std::getenv("ODBCINI");
    const std::string saved_file = saved != nullptr ? saved : "";
    ::setenv("ODBCINI", file.c_str(), 1);
    // The installer keeps the last search mode it was told: both files, as without ODBCSEARCH, comes last.
    for (const char* search : {"ODBC_USER_DSN", "ODBC_BOTH_DSN"}) {
        SCOPED_TRACE(search);
        ::setenv("ODBCSEARCH", search, 1);
        const std::string refusal =
            RefusalText([] { RefuseUntrustedDsnKeys("Shared", {{"ExecutablePath", "/tmp/their-program"}}, {}); });
        EXPECT_EQ(refusal.rfind("Data source 'Shared' is read from " + file + ", which another user could change (its "
                                "folder " + sticky + "/theirs changed while it was checked: it is gone from a folder "
                                "where other users may add entries and rename their own (mode 1777)): its "
                                "ExecutablePath refused", 0),
                  0u)
            << refusal;
    }
    ::unsetenv("ODBCSEARCH");
    saved != nullptr ? ::setenv("ODBCINI", saved_file.c_str(), 1) : ::unsetenv("ODBCINI");
}

TEST(DsnFilePath, IsTheUsersFileWhenItHoldsTheDataSourceElseTheSystems) {
    IniSandbox sandbox;
    sandbox.SetUserOdbcIni("[Mine]\nWorkgroup=wg\n");
    EXPECT_EQ(DsnFilePath("Mine"), sandbox.UserOdbcIniPath());
    const std::string user = sandbox.UserOdbcIniPath();
    const std::string system = user.substr(0, user.rfind('/')) + "/odbc.ini";
    EXPECT_EQ(DsnFilePath("Elsewhere"), system);
    // Told to search one file alone, the installer reads that one, whichever holds the data source.
    ::setenv("ODBCSEARCH", "ODBC_SYSTEM_DSN", 1);
    EXPECT_EQ(DsnFilePath("Mine"), system);
    ::setenv("ODBCSEARCH", "ODBC_USER_DSN", 1);
    EXPECT_EQ(DsnFilePath("Elsewhere"), user);
    ::setenv("ODBCSEARCH", "ODBC_BOTH_DSN", 1);
    EXPECT_EQ(DsnFilePath("Mine"), user);
    ::unsetenv("ODBCSEARCH");
}

}  // namespace
