/*
 * Exercises DiagnosticManager directly through its public methods, with no ODBC handle or driver
 * manager around it. Each test builds its own manager, posts records or return codes, and reads
 * them back by index through GetRecord or by field through GetDiagnosticInfo. The last test does
 * so from two threads at once. The masking test also builds a SqlException, to show that its text
 * is masked at the same moment as a record's.
 */
#include "src/lib/core/diagnostic_manager.h"

#include "sdk/core/utils/secrets/live_secrets.h"
#include "src/lib/core/sql_exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

TEST(DiagnosticManager, RecordsCarryTheirOriginsAndUnknownPositions) {
    DiagnosticManager diagnostics;
    diagnostics.AddRecord("42S02", "Base table or view not found", 7);
    diagnostics.AddRecord("HY000", "General error", 0);
    EXPECT_EQ(2, diagnostics.GetNumber());

    // GetRecord returns a copy; binding it to a const reference keeps that copy alive to the end
    // of the test.
    const DiagnosticRecord& odbc_state = diagnostics.GetRecord(0);
    EXPECT_EQ("ISO 9075", odbc_state.class_origin);
    EXPECT_EQ("ODBC 3.0", odbc_state.subclass_origin);
    EXPECT_EQ(7, odbc_state.native_error);
    EXPECT_EQ(SQL_ROW_NUMBER_UNKNOWN, odbc_state.row_number);
    EXPECT_EQ(SQL_COLUMN_NUMBER_UNKNOWN, odbc_state.column_number);
    EXPECT_EQ("ISO 9075", diagnostics.GetRecord(1).subclass_origin);
    // Two records hold the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_THROW(diagnostics.GetRecord(2), std::runtime_error);

    diagnostics.SetReturnCode(SQL_ERROR);
    diagnostics.Clear();
    EXPECT_EQ(0, diagnostics.GetNumber());
    EXPECT_EQ(SQL_SUCCESS, diagnostics.GetReturnCode());
}

// One prefix on every message: the driver's own texts name the driver, a service error keeps the client it
// names, and a text that already carries a prefix gets no second one.
TEST(DiagnosticManager, EveryMessageNamesItsSource) {
    DiagnosticManager diagnostics;
    diagnostics.AddRecord("08001", "Couldn't connect to server", 0);
    diagnostics.AddRecord("42S02", "[VelarinLumara][LumaraClientError]: ErrorType: 1500, ExceptionMessage: gone", 0);
    // Feeds a finished message back in, as when one record's text is posted again. GetRecord has
    // released the lock by the time AddRecord takes it.
    diagnostics.AddRecord("HY000", diagnostics.GetRecord(0).message, 0);
    // An empty text still gets a record, whose message is the prefix alone, with its closing
    // space.
    diagnostics.AddRecord("HY000", "", 0);
    EXPECT_EQ(diagnostics.GetRecord(0).message,
              "[VelarinLumara][Velarin Lumara ODBC Driver]: Couldn't connect to server");
    EXPECT_EQ(diagnostics.GetRecord(1).message,
              "[VelarinLumara][LumaraClientError]: ErrorType: 1500, ExceptionMessage: gone");
    EXPECT_EQ(diagnostics.GetRecord(2).message, diagnostics.GetRecord(0).message);
    EXPECT_EQ(diagnostics.GetRecord(3).message, "[VelarinLumara][Velarin Lumara ODBC Driver]: ");
}

// A record's message and an exception's are masked when they are made: the application reads the record
// after the request that carried the secret (and its guard) is gone.
TEST(DiagnosticManager, AMessageIsMaskedWhenItIsMadeSoTheSecretStaysMaskedAfterItsGuardGoes) {
    const std::string secret = "cl!ent secret*~";
    // The same secret in two spellings: form encoding turns "!" into %21, the space into "+" and
    // "~" into %7E, while the quoted one writes only "~" as an HTML entity. Both have to be found.
    const std::string said = "AADSTS7000215: client_secret=cl%21ent+secret*%7E, \"cl!ent secret*&#x7e;\" is wrong";
    const std::string shown = "AADSTS7000215: client_secret=*****, \"*****\" is wrong";
    DiagnosticManager diagnostics;
    // The optional lets the exception be built inside the guard's scope and read after it.
    std::optional<SqlException> thrown;
    {
        const Zuro::Utils::Secrets::LiveSecret guard(secret);
        diagnostics.AddRecord("28000", said, 0);
        thrown.emplace(said, "28000", SQL_ERROR, 0);
    }
    EXPECT_EQ(diagnostics.GetRecord(0).message, "[VelarinLumara][Velarin Lumara ODBC Driver]: " + shown);
    // The exception's text is masked but carries no prefix: AddRecord is what adds that.
    EXPECT_EQ(std::string(thrown->what()), shown);
    {
        // With a one-letter secret the first text is replaced as a whole, since it has "e" as a
        // word of its own. The second has an "e" only inside "Check" and is kept.
        const Zuro::Utils::Secrets::LiveSecret guard("e");
        diagnostics.AddRecord("28000", "password e is wrong", 0);
        diagnostics.AddRecord("28000", "Check UID and PWD.", 0);
    }
    EXPECT_EQ(diagnostics.GetRecord(1).message,
              "[VelarinLumara][Velarin Lumara ODBC Driver]: (left out: it holds a secret too short to mask)");
    EXPECT_EQ(diagnostics.GetRecord(2).message, "[VelarinLumara][Velarin Lumara ODBC Driver]: Check UID and PWD.");
}

TEST(DiagnosticManager, StatementHeaderFieldsAreRefusedOnOtherHandles) {
    DiagnosticManager diagnostics;
    for (const SQLSMALLINT identifier :
         {SQL_DIAG_ROW_COUNT, SQL_DIAG_DYNAMIC_FUNCTION, SQL_DIAG_DYNAMIC_FUNCTION_CODE, SQL_DIAG_CURSOR_ROW_COUNT}) {
        // The value is left at its default, a SQLSMALLINT of 0. Record number 0 is fine here,
        // because header fields don't use it.
        DiagnosticRequest on_connection{0, identifier, SQL_HANDLE_DBC};
        EXPECT_EQ(SQL_ERROR, diagnostics.GetDiagnosticInfo(on_connection)) << identifier;
        DiagnosticRequest on_statement{0, identifier, SQL_HANDLE_STMT};
        EXPECT_EQ(SQL_SUCCESS, diagnostics.GetDiagnosticInfo(on_statement)) << identifier;
    }
    DiagnosticRequest row_count{0, SQL_DIAG_ROW_COUNT, SQL_HANDLE_STMT};
    diagnostics.GetDiagnosticInfo(row_count);
    // std::get throws if another alternative is held, so this also proves that the request's
    // default value was replaced by a SQLLEN.
    EXPECT_EQ(SQLLEN{0}, std::get<SQLLEN>(row_count.value));
}

TEST(DiagnosticManager, RecordFieldsAnswerByIdentifierAndNumber) {
    DiagnosticManager diagnostics;
    diagnostics.AddRecord("08001", "Unable to connect", 3);

    DiagnosticRequest state{1, SQL_DIAG_SQLSTATE, SQL_HANDLE_DBC};
    // ASSERT rather than EXPECT: after a failed request the value would still be the default, and
    // std::get would throw.
    ASSERT_EQ(SQL_SUCCESS, diagnostics.GetDiagnosticInfo(state));
    EXPECT_EQ("08001", std::get<std::string>(state.value));
    DiagnosticRequest server{1, SQL_DIAG_SERVER_NAME, SQL_HANDLE_DBC};
    ASSERT_EQ(SQL_SUCCESS, diagnostics.GetDiagnosticInfo(server));
    EXPECT_EQ("Velarin Lumara", std::get<std::string>(server.value));
    DiagnosticRequest column{1, SQL_DIAG_COLUMN_NUMBER, SQL_HANDLE_DBC};
    ASSERT_EQ(SQL_SUCCESS, diagnostics.GetDiagnosticInfo(column));
    // -2 is SQL_COLUMN_NUMBER_UNKNOWN, the default that AddRecord takes when no column is given.
    EXPECT_EQ(SQLINTEGER{-2}, std::get<SQLINTEGER>(column.value));

    DiagnosticRequest beyond{2, SQL_DIAG_SQLSTATE, SQL_HANDLE_DBC};
    EXPECT_EQ(SQL_NO_DATA, diagnostics.GetDiagnosticInfo(beyond));
    DiagnosticRequest zero{0, SQL_DIAG_SQLSTATE, SQL_HANDLE_DBC};
    EXPECT_EQ(SQL_ERROR, diagnostics.GetDiagnosticInfo(zero));
    // Record 1 exists, so the request passes both number checks and fails on its identifier.
    DiagnosticRequest unknown{1, 999, SQL_HANDLE_DBC};
    EXPECT_EQ(SQL_ERROR, diagnostics.GetDiagnosticInfo(unknown));
}

// Clear returns early while has_content_ is false, so SetReturnCode has to set the flag even when
// no record was posted; otherwise each code here would outlive the clear.
TEST(DiagnosticManager, ClearingForgetsAReturnCodeSetWithoutRecords) {
    DiagnosticManager diagnostics;
    for (const SQLRETURN code : {SQL_NO_DATA, SQL_SUCCESS_WITH_INFO, SQL_ERROR}) {
        diagnostics.SetReturnCode(code);
        EXPECT_EQ(code, diagnostics.GetReturnCode());
        diagnostics.Clear();
        EXPECT_EQ(SQL_SUCCESS, diagnostics.GetReturnCode()) << code;
    }
    diagnostics.AddRecord("01004", "String data, right truncated", 0);
    // A success code set while there is content is stored like any other and leaves the record in
    // place: only Clear drops records.
    diagnostics.SetReturnCode(SQL_SUCCESS);
    EXPECT_EQ(1, diagnostics.GetNumber());
}

// Threads sharing one handle clear and post its diagnostics while another reads them; the records must stay
// whole (the sanitizer builds see any unguarded access).
TEST(DiagnosticManager, ThreadsSharingAHandleKeepItsRecordsWhole) {
    DiagnosticManager diagnostics;
    std::atomic<bool> stop{false};
    // The lambda holds references to diagnostics and stop, so the thread must be joined before
    // either goes out of scope.
    std::thread poster([&] {
        for (int turn = 0; turn < 20000; ++turn) {
            diagnostics.Clear();
            diagnostics.AddRecord("HY000", "General error", turn);
            diagnostics.SetReturnCode(SQL_ERROR);
        }
        stop = true;
    });
    while (!stop) {
        diagnostics.Clear();
        DiagnosticRequest state{1, SQL_DIAG_SQLSTATE, SQL_HANDLE_STMT};
        // Either thread may have cleared last, so SQL_NO_DATA is as good an answer as SQL_SUCCESS;
        // only a record that is found has its text checked.
        if (diagnostics.GetDiagnosticInfo(state) == SQL_SUCCESS) {
            EXPECT_EQ("HY000", std::get<std::string>(state.value));
        }
        diagnostics.SetReturnCode(SQL_SUCCESS);
    }
    poster.join();
}

}  // namespace
