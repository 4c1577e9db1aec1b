/*
 * Exercises connecting and disconnecting through the ODBC C functions, with a script standing in
 * for what a connect reaches outside the driver. A test sets the script's answers first, then
 * connects, then judges the outcome by the return code, the diagnostic records on the connection
 * handle, the script's counters and sometimes the captured log. The connection holds the scripted
 * dependencies and the test holds the same script, so answers set after construction still take
 * effect and the counters can be read back. Dependencies and certain attributes can be changed
 * only while unconnected, which is why they are set before a connect or after a disconnect.
 */
#include "src/lib/auth/base/login_timeout.h"
#include "src/lib/connection_settings/connection_settings.h"
#include "src/lib/connection_settings/testing/ini_sandbox.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/testing/connected_connection.h"
#include "src/lib/testing/odbc_test_support.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::ConnectedConnection;
using testing_support::ConnectionOf;
using testing_support::ConnectScript;
using testing_support::kScriptedConnectionString;
using testing_support::MakeScriptedConnectDependencies;
using testing_support::OdbcHandles;
using testing_support::ReadDiagnostics;

// An unconnected connection whose connects are scripted.
struct ScriptedHandles {
    // The dependencies go in before any connect, since a connected connection refuses to replace
    // them with 08002. They are built around this object's script: a test that assigns another
    // script must call SetConnectDependencies again, or the connection goes on using the first
    // one.
    ScriptedHandles() : handles(OdbcHandles::kNotConnected), script(std::make_shared<ConnectScript>()) {
        ConnectionOf(handles.connection).SetConnectDependencies(MakeScriptedConnectDependencies(script));
    }

    // Runs a whole connect with no window handle. The default completion forbids prompting, so a
    // missing key fails instead of opening a dialog. The text is copied because the ODBC function
    // takes a non-const buffer, and SQL_NTS makes it end at the first null character.
    SQLRETURN DriverConnect(const std::string& text, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT,
                            SQLSMALLINT buffer_length = 0, SQLCHAR* out = nullptr, SQLSMALLINT* out_length = nullptr) {
        std::string in = text;
        return SQLDriverConnect(handles.connection, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out,
                                buffer_length, out_length, completion);
    }
    // Read the records straight after the call under test: the next ODBC call on the same handle
    // clears them.
    std::vector<testing_support::DiagnosticText> Records() const {
        return ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
    }
    Connection& connection() const { return ConnectionOf(handles.connection); }

    OdbcHandles handles;
    std::shared_ptr<ConnectScript> script;
};

// Expects plain SQL_SUCCESS, so a catalog name of 64 bytes or more fails the test as truncated
// instead of being compared cut short. The zeroed buffer makes a failed read return an empty
// string. EXPECT is used because ASSERT cannot be used in a function that returns a value.
std::string ReadCurrentCatalog(SQLHDBC connection) {
    char text[64] = {};
    SQLINTEGER length = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetConnectAttr(connection, SQL_ATTR_CURRENT_CATALOG, text, sizeof text, &length));
    return text;
}

// The checks of a connect run in a fixed order, each before anything signs in or reaches a service: with
// every fault present the first is reported, and removing it reveals the next.
TEST(EstablishConnection, SettingsAreCheckedInOrderBeforeAnyServiceIsReached) {
    struct Fault {
        const char* pair;
        const char* message;
        // Whether the connect gets as far as building its clients before this fault is reported.
        // That holds for the empty Workgroup alone, which is still refused before the work group
        // is looked up.
        bool clients_built;
    };
    // The order of the rows is itself what is tested: it must match the order in which a connect
    // makes its checks. A new check belongs at the position where the connect performs it.
    const Fault faults[] = {
        {"LogLevel=loud;", "Invalid LogLevel value 'loud'. Expected a supported name or a number from 0 to 6.", false},
        {"EngineVersion=Spark;",
         "Unrecognized engine version 'Spark' configured by the EngineVersion connection parameter. Accepted values "
         "are 'Lumara engine version 3' and 'DuckDB'.",
         false},
        {"AuthenticationType=Kerberos;",
         "Unsupported AuthenticationType value 'Kerberos'. Supported values: Wardix Credentials, Default "
         "Credentials, Default, ADFS, AzureAD, JWT, JWT_TIP, BrowserOidcTip, Okta, Ping, Instance Profile, "
         "BrowserAzureAD, BrowserSAML, BrowserAvenorOIDC, Wardix Profile, External Credentials, LorvikWardix, "
         "LorvikBrowserHubra",
         false},
        {"UseSingleCatalogAndSchema=true;", "UseSingleCatalogAndSchema must be 0 (disabled) or 1 (enabled).", false},
        {"LedraEndpointOverride=http://ledra.example;", "LedraEndpointOverride must be a valid https endpoint.", false},
        {"QueryTimeout=soon;",
         "QueryTimeout must be a whole number of seconds between 0 and 18446744073709551615. Use 0 to disable the "
         "statement timeout.",
         false},
        {"Workgroup=;", "Workgroup is not configured. Set the Workgroup DSN parameter before connecting.", true},
    };
    constexpr std::size_t kCount = sizeof faults / sizeof faults[0];
    // Round n leaves out the first n faults. With first = 2 the string holds
    // AuthenticationType=Kerberos and the four pairs after it, and the Kerberos message must be
    // the one reported; with first = 6 only the empty Workgroup is left.
    for (std::size_t first = 0; first < kCount; ++first) {
        ScriptedHandles handles;
        // Region, user and password are present in each round, so that the check for missing
        // required keys cannot answer before the fault under test.
        std::string text = "ZuroRegion=us-east-1;UID=key;PWD=secret;";
        for (std::size_t i = first; i < kCount; ++i) text += faults[i].pair;
        EXPECT_EQ(SQL_ERROR, handles.DriverConnect(text)) << text;
        const auto records = handles.Records();
        // Exactly one record: the connect stops at the first fault and does not collect the later
        // ones.
        ASSERT_EQ(1u, records.size()) << text;
        EXPECT_EQ("HY000", records[0].sql_state);
        EXPECT_EQ(faults[first].message, records[0].message);
        EXPECT_EQ(faults[first].clients_built ? 1 : 0, handles.script->clients_built) << faults[first].pair;
        EXPECT_EQ(0, handles.script->work_group_lookups);
        EXPECT_FALSE(handles.connection().IsConnected());
    }
}

// A misspelt key reads as unknown and the key it was meant to be as missing: the message says both, its own
// text first. Applications drop a connect's warnings, so the log shows each unknown key at every level.
TEST(EstablishConnection, TheMissingKeyMessageNamesTheUnknownKeysGiven) {
    using testing_support::CapturedLog;
    struct Case {
        const char* connection_string;
        const char* message;
        // How many keys in the string the driver does not read, and so how many warning lines the
        // log must hold.
        int unknown_keys;
    };
    // In the second case the string gives Pwd2 before b, yet the message lists b first: the names
    // follow neither the order given nor byte order, where a capital P comes before b. The last
    // case shows that DRIVER and Workgroup are known keys: nothing is added to the message and no
    // warning is logged.
    const Case cases[] = {
        {"UID=key;PWD=secret;ZuroRegoin=us-east-1",
         "Required connection parameter is missing: ZuroRegion; the connection string also gave keys the driver "
         "does not read: ZuroRegoin",
         1},
        {"ZuroRegion=r;UID=key;Pwd2=x;b=1",
         "Required connection parameter is missing: PWD; the connection string also gave keys the driver does not "
         "read: b, Pwd2",
         2},
        // A key that only the type's provider needs, named before the provider is built.
        {"ZuroRegion=r;AuthenticationType=BrowserSAML;login_ur1=https://idp.example",
         "Required connection parameter is missing: login_url; the connection string also gave keys the driver "
         "does not read: login_ur1",
         1},
        {"UID=key;PWD=secret;DRIVER={Lumara};Workgroup=w", "Required connection parameter is missing: ZuroRegion", 0},
    };
    for (const Case& test : cases) {
        ScriptedHandles handles;  // first: the driver's start-up applies the driver-wide log settings
        // Captured at ERROR, a level that would normally drop warnings, to show that the lines
        // about unknown keys are written regardless.
        CapturedLog log(Logger::ERROR);
        EXPECT_EQ(SQL_ERROR, handles.DriverConnect(test.connection_string)) << test.connection_string;
        const auto records = handles.Records();
        ASSERT_EQ(1u, records.size()) << test.connection_string;
        EXPECT_EQ("HY000", records[0].sql_state);
        EXPECT_EQ(test.message, records[0].message);
        EXPECT_EQ(0, handles.script->clients_built);
        // The two counts together show that the warnings about unknown keys are the only ones: the
        // first counts all WARN lines, the second just those that name a key.
        EXPECT_EQ(test.unknown_keys, log.CountLines(": WARN: ")) << log.Text();
        EXPECT_EQ(test.unknown_keys, log.CountLines("Connection string key the driver does not read:")) << log.Text();
    }
}

// A data source is read key by key: its misspelt entries are named beside the connection string's.
TEST(EstablishConnection, TheMissingKeyMessageNamesTheDataSourcesUnknownEntriesToo) {
    using testing_support::CapturedLog;
    IniSandbox sandbox;
    // UID and PWD are found here, so ZuroRegion is the one key missing. Driver and Description are
    // entries the driver accepts in a data source, so neither is reported as unknown.
    sandbox.SetUserOdbcIni("[Misspelt]\nDriver=Lumara\nDescription=d\nZuroRegoin=us-east-1\nUID=u\nPWD=cA==\n");
    ScriptedHandles handles;  // first: the driver's start-up applies the driver-wide log settings
    CapturedLog log(Logger::ERROR);
    EXPECT_EQ(SQL_ERROR, handles.DriverConnect("DSN=Misspelt;Wrokgroup=w"));
    const auto records = handles.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("Required connection parameter is missing: ZuroRegion; the connection string also gave keys the driver "
              "does not read: Wrokgroup; data source 'Misspelt' also holds keys the driver does not read: ZuroRegoin",
              records[0].message);
    EXPECT_EQ(1, log.CountLines("Data source key the driver does not read: ZuroRegoin")) << log.Text();
    // One warning for the data source's ZuroRegoin and one for the connection string's Wrokgroup.
    EXPECT_EQ(2, log.CountLines(": WARN: ")) << log.Text();
}

// The connection string is read once: each pair is logged once, the data source it names is read once.
TEST(EstablishConnection, TheConnectionStringIsReadOnce) {
    using testing_support::CapturedLog;
    ScriptedHandles handles;  // first: the driver's start-up applies the driver-wide log settings
    CapturedLog log(Logger::TRACE);
    // Connects, but with a warning because of Unheard, which the driver does not read; Schema is a
    // known key.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              handles.DriverConnect(std::string(kScriptedConnectionString) + ";Schema=sales;Unheard=1"));
    EXPECT_EQ(1, log.CountLines("Set attribute: Schema to value: sales")) << log.Text();
    // The value of an unknown key is masked while Schema's is shown. The key could be a misspelt
    // PWD, and its value would then put a password in the log.
    EXPECT_EQ(1, log.CountLines("Set attribute: Unheard to value: *****")) << log.Text();
    EXPECT_EQ(1, log.CountLines("Parsing connection string attributes from connection string")) << log.Text();
}

// A value longer than a setting may hold is refused by name before anything is built with it; the longest
// allowed connects.
TEST(EstablishConnection, AValueTooLongForASettingIsRefusedByName) {
    ScriptedHandles too_long;
    // The braces quote the value and are not part of its length: the message reports 32768 bytes,
    // one over the limit.
    EXPECT_EQ(SQL_ERROR, too_long.DriverConnect(std::string(kScriptedConnectionString) + ";SessionToken={" +
                                                std::string(32768, 't') + "}"));
    const auto records = too_long.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("HY000", records[0].sql_state);
    EXPECT_EQ("The value of SessionToken is too long: 32768 bytes, at most 32767", records[0].message);
    EXPECT_EQ(0, too_long.script->clients_built);

    ScriptedHandles longest;
    // One byte shorter and without braces, the value is exactly at the limit, and the connect
    // succeeds without even a warning.
    EXPECT_EQ(SQL_SUCCESS,
              longest.DriverConnect(std::string(kScriptedConnectionString) + ";SessionToken=" + std::string(32767, 't')));
}

TEST(EstablishConnection, AConnectedConnectionRefusesAnotherConnect) {
    ConnectedConnection connected;
    std::string text = kScriptedConnectionString;
    EXPECT_EQ(SQL_ERROR, SQLDriverConnect(connected.handle, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                          nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    const auto records = ReadDiagnostics(SQL_HANDLE_DBC, connected.handle);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("08002", records[0].sql_state);
    EXPECT_EQ("Connection name in use", records[0].message);
    // The one build is that of the first connect: the second is refused before it builds clients,
    // so the live connection keeps its own.
    EXPECT_EQ(1, connected.script->clients_built);
}

TEST(EstablishConnection, TheDialogOpensOnlyWhenTheCompletionAsksForIt) {
    struct Case {
        SQLUSMALLINT completion;
        bool key_missing;
        // What the scripted dialog returns if it is opened. In the rows where it must stay closed
        // this is SQL_NO_DATA, which differs from the expected result, so a dialog opened by
        // mistake would show in the return code as well.
        SQLRETURN dialog_answer;
        bool dialog_shown;
        SQLRETURN result;
    };
    // NOPROMPT never opens the dialog, the two COMPLETE values open it only when a required key is
    // missing, and PROMPT opens it even when the string is complete. An answer of SQL_NO_DATA or
    // SQL_ERROR is returned unchanged; after SQL_SUCCESS the connect carries on with the edited
    // settings.
    const Case cases[] = {
        // Without a prompt a missing key is refused by name.
        {SQL_DRIVER_NOPROMPT, true, SQL_NO_DATA, false, SQL_ERROR},
        {SQL_DRIVER_COMPLETE, false, SQL_NO_DATA, false, SQL_SUCCESS},
        {SQL_DRIVER_COMPLETE_REQUIRED, false, SQL_NO_DATA, false, SQL_SUCCESS},
        {SQL_DRIVER_COMPLETE, true, SQL_NO_DATA, true, SQL_NO_DATA},
        {SQL_DRIVER_COMPLETE_REQUIRED, true, SQL_ERROR, true, SQL_ERROR},
        {SQL_DRIVER_PROMPT, false, SQL_NO_DATA, true, SQL_NO_DATA},
        {SQL_DRIVER_PROMPT, false, SQL_SUCCESS, true, SQL_SUCCESS},
        {SQL_DRIVER_PROMPT, true, SQL_SUCCESS, true, SQL_SUCCESS},
    };
    for (const Case& test : cases) {
        ScriptedHandles handles;
        handles.script->dialog_answer = test.dialog_answer;
        // A confirmed dialog supplies what was missing.
        handles.script->dialog_edits = [](ConnectionSettings& settings) { settings.Set("PWD", "typed"); };
        const std::string text =
            test.key_missing ? "ZuroRegion=r;UID=u;Workgroup=w" : "ZuroRegion=r;UID=u;PWD=p;Workgroup=w";
        EXPECT_EQ(test.result, handles.DriverConnect(text, test.completion)) << test.completion;
        EXPECT_EQ(test.dialog_shown ? 1 : 0, handles.script->dialogs_shown) << test.completion;
        EXPECT_EQ(test.result == SQL_SUCCESS, handles.connection().IsConnected());
        // A cancelled or impossible dialog leaves no record.
        if (test.result != SQL_SUCCESS && test.dialog_shown) {
            EXPECT_TRUE(handles.Records().empty());
        }
        // The refusal without a prompt does leave a record, unlike a dialog that ends the connect.
        if (!test.dialog_shown && test.key_missing) {
            const auto records = handles.Records();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].sql_state, "HY000");
            EXPECT_EQ(records[0].message, "Required connection parameter is missing: PWD");
        }
    }
}

// Uses a plain OdbcHandles without scripted dependencies, so the prompt is the one the connection
// was constructed with. With a null window it cannot open and must fail with IM008.
TEST(EstablishConnection, TheDefaultDialogWithoutAWindowSaysWhyAndWhatIsMissing) {
    struct Case {
        std::string connection_string;
        SQLUSMALLINT completion;
        const char* message;
    };
    // The list of missing settings is added only when there are some: the first string is complete
    // and gets the bare message, while the last lacks two keys and names both.
    const std::vector<Case> cases = {
        {kScriptedConnectionString, SQL_DRIVER_PROMPT, "Dialog failed: the application gave no window to prompt with."},
        {"ZuroRegion=eu-1;UID=u", SQL_DRIVER_COMPLETE,
         "Dialog failed: the application gave no window to prompt with. Missing connection settings: PWD"},
        {"UID=u", SQL_DRIVER_COMPLETE_REQUIRED,
         "Dialog failed: the application gave no window to prompt with. Missing connection settings: ZuroRegion, PWD"},
    };
    for (const Case& test : cases) {
        OdbcHandles handles(OdbcHandles::kNotConnected);
        std::string text = test.connection_string;
        EXPECT_EQ(SQL_ERROR, SQLDriverConnect(handles.connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                              SQL_NTS, nullptr, 0, nullptr, test.completion));
        const auto records = ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
        ASSERT_EQ(records.size(), 1u) << test.connection_string;
        EXPECT_EQ(records[0].sql_state, "IM008");
        EXPECT_EQ(records[0].message, test.message);
    }
}

// A bad value for this setting does not stop the connect, unlike a bad QueryTimeout or LogLevel.
// The setting is emptied, so that later readers see it as not configured instead of reading abc
// again, and the warning names the value used in its place.
TEST(EstablishConnection, AnInvalidPollMultiplierIsClearedWithAWarning) {
    ScriptedHandles handles;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, handles.DriverConnect(std::string(kScriptedConnectionString) +
                                                           ";QueryExecutionPollingIntervalMultiplier=abc"));
    const auto records = handles.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("01000", records[0].sql_state);
    EXPECT_EQ("QueryExecutionPollingIntervalMultiplier=abc is not a number >= 1; using 1.25", records[0].message);
    EXPECT_TRUE(handles.connection().IsConnected());
    EXPECT_EQ("", handles.connection().GetSettings().GetAsString("QueryExecutionPollingIntervalMultiplier"));
}

TEST(EstablishConnection, TheCatalogSettingReplacesTheCurrentCatalog) {
    ScriptedHandles handles;
    char before[] = "old";
    // The attribute can be set before connecting. The value differs from the one in the string, so
    // the final read shows which of the two won.
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(handles.handles.connection, SQL_ATTR_CURRENT_CATALOG, before, SQL_NTS));
    ASSERT_EQ(SQL_SUCCESS, handles.DriverConnect(std::string(kScriptedConnectionString) + ";Catalog=sales"));
    EXPECT_EQ("sales", ReadCurrentCatalog(handles.handles.connection));
}

// Both scripts report DuckDB for the work group. The first connect gives no EngineVersion and
// takes that answer; the second names an engine, so its kTrino can only have come from the
// setting.
TEST(EstablishConnection, TheEngineComesFromEngineVersionElseFromTheWorkGroup) {
    ScriptedHandles reported;
    reported.script->work_group_engine = EngineKind::kDuckDb;
    ASSERT_EQ(SQL_SUCCESS, reported.DriverConnect(kScriptedConnectionString));
    EXPECT_EQ(EngineKind::kDuckDb, reported.connection().GetSettings().GetResolvedEngine().kind);

    ScriptedHandles configured;
    configured.script->work_group_engine = EngineKind::kDuckDb;
    ASSERT_EQ(SQL_SUCCESS, configured.DriverConnect(std::string(kScriptedConnectionString) +
                                                    ";EngineVersion=Lumara engine version 3"));
    EXPECT_EQ(EngineKind::kTrino, configured.connection().GetSettings().GetResolvedEngine().kind);
}

// The engine is not named in the string, so the connect learns it from the work group and can
// judge ResultFetcher only then. The refusal comes late in the connect and must still leave the
// connection unconnected.
TEST(EstablishConnection, AnOptionTheEngineCannotServeIsRefusedAfterTheLookup) {
    ScriptedHandles handles;
    handles.script->work_group_engine = EngineKind::kDuckDb;
    EXPECT_EQ(SQL_ERROR,
              handles.DriverConnect(std::string(kScriptedConnectionString) + ";ResultFetcher=Strova"));
    const auto records = handles.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("HYC00", records[0].sql_state);
    EXPECT_FALSE(handles.connection().IsConnected());
}

TEST(EstablishConnection, ConnectionsWithCachingShareOneWorkGroupLookup) {
    // A work group of this test alone, so that no other test's entry answers.
    const std::string text = "ZuroRegion=r;UID=u;PWD=p;Workgroup=shared-lookup;EnableConnectionCaching=1";
    ScriptedHandles first;
    ScriptedHandles second;
    // Both connections must count into one script for the total to mean anything. Assigning the
    // pointer is not enough: the dependencies installed by the constructor still hold the old
    // script, so they are replaced as well.
    first.script = second.script;
    first.connection().SetConnectDependencies(MakeScriptedConnectDependencies(second.script));
    ASSERT_EQ(SQL_SUCCESS, first.DriverConnect(text));
    ASSERT_EQ(SQL_SUCCESS, second.DriverConnect(text));
    // The second connect finds the first one's answer and makes no lookup of its own.
    EXPECT_EQ(1, second.script->work_group_lookups);

    // Same work group but without EnableConnectionCaching: the entry left by the connects above is
    // not used, and this connection's own script counts a lookup.
    ScriptedHandles uncached;
    ASSERT_EQ(SQL_SUCCESS, uncached.DriverConnect("ZuroRegion=r;UID=u;PWD=p;Workgroup=shared-lookup"));
    EXPECT_EQ(1, uncached.script->work_group_lookups);
}

TEST(DeallocateResources, ADisconnectReleasesEverythingAndAllowsAReconnect) {
    ConnectedConnection connected;
    const SQLHSTMT statement = connected.AllocateStatement();
    ASSERT_NE(nullptr, statement);
    // Checked before the disconnect, so that the null afterwards shows a release and not a bundle
    // that was never built.
    ASSERT_NE(nullptr, connected.connection().GetMetadataServiceBundle());
    ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(connected.handle));

    // The disconnect has already freed the statement, so its handle is no longer valid and an
    // application must not free it again.
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLFreeHandle(SQL_HANDLE_STMT, statement));
    EXPECT_EQ(nullptr, connected.connection().GetMetadataServiceBundle());
    EXPECT_EQ(nullptr, connected.connection().GetCredentialsProvider());
    // Starts as 0, which is SQL_CD_FALSE, so a call that reported success without writing the
    // value would fail the check below.
    SQLUINTEGER dead = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(connected.handle, SQL_ATTR_CONNECTION_DEAD, &dead, sizeof dead, nullptr));
    EXPECT_EQ(SQL_CD_TRUE, dead);
    EXPECT_TRUE(connected.connection().GetSettings().CopySettings().empty());
    SQLCHAR native[64];
    SQLINTEGER native_length = 0;
    SQLCHAR query[] = "SELECT 1";
    // The resolved engine goes with the settings, and translating SQL needs it, so the call fails
    // until the next connect resolves one again.
    EXPECT_EQ(SQL_ERROR, SQLNativeSql(connected.handle, query, SQL_NTS, native, sizeof native, &native_length));
    const auto records = ReadDiagnostics(SQL_HANDLE_DBC, connected.handle);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("Engine version not resolved.", records[0].message);

    // The same handle connects again with the same string: a disconnect empties the connection but
    // does not use it up.
    std::string text = kScriptedConnectionString;
    EXPECT_EQ(SQL_SUCCESS, SQLDriverConnect(connected.handle, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                            nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    // The merge brings every default back.
    EXPECT_EQ("Wardix Credentials", connected.connection().GetSettings().GetAsString("AuthenticationType"));
}

TEST(DeallocateResources, ANeverConnectedConnectionDisconnects) {
    OdbcHandles handles(OdbcHandles::kNotConnected);
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(handles.connection));
}

TEST(AllocateOnConnection, StatementsAndExplicitDescriptorsNeedAConnection) {
    OdbcHandles handles(OdbcHandles::kNotConnected);
    for (const SQLSMALLINT type : {SQL_HANDLE_STMT, SQL_HANDLE_DESC}) {
        SQLHANDLE child = SQL_NULL_HANDLE;
        EXPECT_EQ(SQL_ERROR, SQLAllocHandle(type, handles.connection, &child));
        // The record is on the connection, since no child handle was created to carry it.
        const auto records = ReadDiagnostics(SQL_HANDLE_DBC, handles.connection);
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ("08003", records[0].sql_state);
        EXPECT_EQ("Connection not open", records[0].message);
    }
    ConnectedConnection connected;
    SQLHDESC descriptor = SQL_NULL_HANDLE;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DESC, connected.handle, &descriptor));
    // Starts as 0, which is neither SQL_DESC_ALLOC_AUTO nor SQL_DESC_ALLOC_USER, so the field must
    // really be written. The USER value tells an explicit descriptor from the implicit ones that
    // belong to a statement.
    SQLSMALLINT alloc_type = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(descriptor, 0, SQL_DESC_ALLOC_TYPE, &alloc_type, 0, nullptr));
    EXPECT_EQ(SQL_DESC_ALLOC_USER, alloc_type);
}

TEST(ConnectionAttributes, SomeCannotChangeOnceConnected) {
    ConnectedConnection connected;
    struct Case {
        SQLINTEGER attribute;
        const char* state;
    };
    // The state depends on the attribute: the cursor library choice is refused with 08002, the
    // other two with HY011.
    for (const Case& test : {Case{SQL_ATTR_LOGIN_TIMEOUT, "HY011"}, Case{SQL_ATTR_PACKET_SIZE, "HY011"},
                             Case{SQL_ATTR_ODBC_CURSORS, "08002"}}) {
        // These attributes are integers, so the 1 travels in the pointer argument itself and is
        // not an address.
        EXPECT_EQ(SQL_ERROR, SQLSetConnectAttr(connected.handle, test.attribute, reinterpret_cast<SQLPOINTER>(1), 0));
        const auto records = ReadDiagnostics(SQL_HANDLE_DBC, connected.handle);
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(test.state, records[0].sql_state);
    }
    SQLCHAR native[64] = {};
    SQLINTEGER length = 0;
    SQLCHAR query[] = "SELECT 1";
    // The counterpart of the call after a disconnect: with an engine resolved by the connect, the
    // same query is translated, here to itself.
    EXPECT_EQ(SQL_SUCCESS, SQLNativeSql(connected.handle, query, SQL_NTS, native, sizeof native, &length));
    EXPECT_STREQ("SELECT 1", reinterpret_cast<char*>(native));
}

TEST(DeallocateResources, TheClosingLineMeasuresFromTheHandlesAllocation) {
    testing_support::CapturedLog log(Logger::INFO);
    OdbcHandles handles(OdbcHandles::kNotConnected);
    // The handle never connects, so the time slept can only be counted if the clock starts when
    // the handle is allocated.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(handles.connection));
    const std::string text = log.Text();
    const std::size_t at = text.find("Connection closed. Duration: ");
    // Must stop the test here: with npos the offset computed below would be meaningless.
    ASSERT_NE(std::string::npos, at) << text;
    const long milliseconds = std::stol(text.substr(at + std::string("Connection closed. Duration: ").size()));
    // A lower bound only, because a sleep may last longer than asked. The number is parsed up to
    // the space before "ms.".
    EXPECT_GE(milliseconds, 20);
    EXPECT_NE(std::string::npos, text.find(" ms.", at));
    EXPECT_EQ(1, log.CountLines("Connection resources deallocation completed"));
}

TEST(EstablishConnection, AFailedSignInLeavesTheConnectionUnconnectedAndALaterConnectSucceeds) {
    ScriptedHandles handles;
    ConnectDependencies failing = MakeScriptedConnectDependencies(handles.script);
    // Replaces just the step that builds the clients; the rest stays scripted. The exception's
    // state must reach the application as the record's SQLSTATE.
    failing.make_clients = [](ConnectionSettings&) -> ConnectionClients {
        throw SqlException("Sign-in refused", "28000");
    };
    handles.connection().SetConnectDependencies(std::move(failing));
    EXPECT_EQ(SQL_ERROR, handles.DriverConnect(kScriptedConnectionString));
    // With no record at all, at(0) throws and fails the test, where an index would read past the
    // end.
    EXPECT_EQ("28000", handles.Records().at(0).sql_state);
    EXPECT_FALSE(handles.connection().IsConnected());
    EXPECT_EQ(nullptr, handles.connection().GetCredentialsProvider());

    // Allowed because the failed connect left the connection unconnected; a connected one would
    // refuse with 08002.
    handles.connection().SetConnectDependencies(MakeScriptedConnectDependencies(handles.script));
    EXPECT_EQ(SQL_SUCCESS, handles.DriverConnect(kScriptedConnectionString));
    EXPECT_TRUE(handles.connection().IsConnected());
}

// SQL_ATTR_LOGIN_TIMEOUT bounds the sign-in waits of the connect (the dialog's time is the user's), and
// only those: a wait after the connect keeps its own limit.
TEST(EstablishConnection, TheLoginTimeoutBoundsTheSignInWaitsOfTheConnect) {
    using std::chrono::milliseconds;
    ScriptedHandles handles;
    ConnectDependencies observing = MakeScriptedConnectDependencies(handles.script);
    std::vector<milliseconds> limits;
    // The capture copies the scripted function before the assignment replaces it, so the wrapper
    // calls the original and not itself.
    observing.make_clients = [&limits, scripted = observing.make_clients](ConnectionSettings& settings) {
        // Made while the connect is running, this wait asks for 60 seconds and records the limit
        // it is really given.
        limits.push_back(SignInWait(milliseconds(60000), "the test's wait").Limit());
        return scripted(settings);
    };
    handles.connection().SetConnectDependencies(observing);
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(handles.handles.connection, SQL_ATTR_LOGIN_TIMEOUT,
                                             reinterpret_cast<SQLPOINTER>(5), SQL_IS_UINTEGER));
    ASSERT_EQ(SQL_SUCCESS, handles.DriverConnect(kScriptedConnectionString));
    // The login timeout cannot be changed while connected (HY011), so the connection is closed
    // before the second value is set.
    ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(handles.handles.connection));
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(handles.handles.connection, SQL_ATTR_LOGIN_TIMEOUT,
                                             reinterpret_cast<SQLPOINTER>(0), SQL_IS_UINTEGER));
    ASSERT_EQ(SQL_SUCCESS, handles.DriverConnect(kScriptedConnectionString));
    // One set of clients per connect, and a guard for the two indexes below.
    ASSERT_EQ(limits.size(), 2u);
    EXPECT_GT(limits[0], milliseconds(0));
    // At most 5000 and not exactly that: part of the five seconds may have passed before the wait
    // was made. With a timeout of 0 the second connect sets no bound, and the wait keeps its full
    // 60000.
    EXPECT_LE(limits[0], milliseconds(5000));
    EXPECT_EQ(limits[1], milliseconds(60000));
    EXPECT_FALSE(SignInWait(milliseconds(60000), "a wait after the connect").IsBoundByLoginTimeout());
}

}  // namespace
