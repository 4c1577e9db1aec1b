#include "src/lib/odbc_handles/connection.h"
#include "src/lib/testing/connected_connection.h"
#include "src/lib/testing/freed_heap_watch.h"
#include "src/lib/testing/odbc_test_support.h"
#include "src/lib/testing/scripted_connect.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>
#include <functional>

namespace {

using testing_support::ConnectionOf;
using testing_support::FreedHeapWatch;

constexpr char kPassword[] = "pw-left-in-freed-heap-7";
// Unbraced as typed: the driver writes it back braced in the completed connection string.
constexpr char kConnectionString[] =
    "ZuroRegion=us-east-1;UID=AKIDZUROKEY;PWD=pw-left-in-freed-heap-7;Workgroup=primary";

struct WipeCase {
    const char* name;
    std::function<SQLRETURN(SQLHDBC)> connect;
    bool succeeds;
};

// Every connect function takes the password in and may hand a completed connection string back; a failed
// connect holds it as well. Each of the driver's copies (the text converted from UTF-16, the connect's own
// texts, the parsed pairs, the settings, the completed string and its UTF-16 staging copy) is wiped before
// its memory goes back to the allocator, so that neither a core dump nor the block's next owner reads it.
TEST(ConnectSecretWipe, NoFreedBlockHoldsThePasswordAfterDisconnectAndFree) {
    if (!FreedHeapWatch::Available()) GTEST_SKIP() << "the allocator reports no releases without AddressSanitizer";
    SQLCHAR narrow[sizeof kConnectionString];
    std::memcpy(narrow, kConnectionString, sizeof kConnectionString);
    SQLWCHAR wide[sizeof kConnectionString];
    for (std::size_t at = 0; at < sizeof kConnectionString; ++at) wide[at] = kConnectionString[at];
    SQLCHAR dsn[] = "NoSuchDataSource";
    SQLCHAR user[] = "AKIDZUROKEY";
    SQLCHAR password[sizeof kPassword];
    std::memcpy(password, kPassword, sizeof kPassword);
    SQLCHAR out[512];
    SQLWCHAR wide_out[512];
    SQLSMALLINT out_length = 0;
    const WipeCase cases[] = {
        {"SQLDriverConnect",
         [&](SQLHDBC c) {
             return SQLDriverConnect(c, nullptr, narrow, SQL_NTS, out, sizeof out, &out_length, SQL_DRIVER_NOPROMPT);
         },
         true},
        {"SQLDriverConnectW",
         [&](SQLHDBC c) {
             return SQLDriverConnectW(c, nullptr, wide, SQL_NTS, wide_out, 512, &out_length, SQL_DRIVER_NOPROMPT);
         },
         true},
        {"SQLBrowseConnect",
         [&](SQLHDBC c) { return SQLBrowseConnect(c, narrow, SQL_NTS, out, sizeof out, &out_length); }, true},
        {"SQLBrowseConnectW",
         [&](SQLHDBC c) { return SQLBrowseConnectW(c, wide, SQL_NTS, wide_out, 512, &out_length); }, true},
        // No such data source: the connect fails with the password already in its texts.
        {"SQLConnect, failing",
         [&](SQLHDBC c) { return SQLConnect(c, dsn, SQL_NTS, user, SQL_NTS, password, SQL_NTS); }, false},
    };
    for (const WipeCase& test : cases) {
        SCOPED_TRACE(test.name);
        FreedHeapWatch watch(kPassword);
        {
            // Disconnected and freed at the end of the scope.
            testing_support::OdbcHandles handles(testing_support::OdbcHandles::kNotConnected);
            ConnectionOf(handles.connection)
                .SetConnectDependencies(testing_support::MakeScriptedConnectDependencies(
                    std::make_shared<testing_support::ConnectScript>()));
            EXPECT_EQ(test.succeeds, SQL_SUCCEEDED(test.connect(handles.connection)));
        }
        EXPECT_EQ(0, watch.Hits()) << "freed blocks that still held the password:\n"
                                   << testing_support::DescribeFreedBlocks(watch.Blocks());
    }
}

}  // namespace
