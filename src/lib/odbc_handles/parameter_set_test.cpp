/*
 * Drives a ParameterSet through whole executions without a statement or a service and compares the
 * SQL literals or the SQLSTATE and message that come out. Bind() writes the two descriptors,
 * Prepare() sizes the set, Advance() and Put() play the application's data-at-execution exchange,
 * and Literals() ends the execution by rendering the values. The descriptors hold addresses, so
 * the tests change local variables between calls to show when they are read. Parameter numbers
 * given to Bind() start at 1, while the indexes that Next() and Advance() return start at 0, with
 * -1 for none left.
 */
#include "src/lib/odbc_handles/parameter_set.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <functional>
#include <string>
#include <vector>

#include "src/lib/core/sql_exception.h"
#include "src/lib/odbc_handles/connection.h"
#include "src/lib/odbc_handles/descriptor.h"
#include "src/lib/odbc_handles/environment.h"
#include "src/lib/odbc_handles/handle_registry.h"
#include "src/lib/odbc_handles/parameter_binding.h"
#include "src/lib/query/syntax/literal_renderer.h"

namespace {

using lumara::query::syntax::TrinoLiteralRenderer;

const TrinoLiteralRenderer kTrino;

// Folds a call's result into one string, so that a call which unexpectedly succeeds gives "ok" and
// fails the comparison with an expected error. An exception other than SqlException passes through
// to the test framework.
std::string Outcome(const std::function<void()>& action) {
    try {
        action();
    } catch (const SqlException& error) {
        return error.GetSqlState() + " " + error.what();
    }
    return "ok";
}

// A statement's parameter descriptors and holders, bound the way SQLBindParameter binds them.
class ParameterSetTest : public ::testing::Test {
protected:
    void Bind(SQLUSMALLINT number, SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLPOINTER value, SQLLEN* indicator,
              SQLULEN column_size = 100) {
        ParameterBinding binding;
        binding.parameter_number = number;
        binding.c_type = c_type;
        binding.sql_type = sql_type;
        binding.column_size = column_size;
        binding.value = value;
        binding.indicator = indicator;
        // The application and implementation records share the parameter's number: binding
        // parameter 3 writes record 3 of both descriptors, whether or not record 2 has been bound.
        const auto record = static_cast<SQLSMALLINT>(number);
        WriteParameterBinding(binding, apd.GetRecord(record), ipd.GetRecord(record));
    }

    DataAtExecutionRequest Next() { return parameters.FindNextDataAtExecution(apd, ipd, markers); }

    // SQLParamData's part: move on to the next parameter that waits for data.
    int32_t Advance() {
        // Finishing comes before the move: when the value received so far is incomplete, this
        // method throws before another parameter becomes current, and further pieces still go to
        // the same one.
        parameters.CompleteCurrentValue();
        const DataAtExecutionRequest next = Next();
        parameters.SetCurrentDataAtExecution(next.index);
        return next.index;
    }

    // The cast only drops const for PutPiece's pointer parameter; it lets tests pass string
    // literals and const values.
    void Put(const void* data, SQLLEN length) { parameters.PutPiece(apd, ipd, const_cast<void*>(data), length); }

    std::vector<std::string> Literals() { return parameters.BuildLiterals(apd, ipd, markers, kTrino).literals; }

    void Prepare(std::size_t marker_count) {
        // The set and the later lookups must work with the same count. A test that calls
        // parameters.Reset() directly makes them differ on purpose.
        markers = marker_count;
        parameters.Reset(markers);
    }

    // Declaration order matters: the connection is built from the environment and both descriptors
    // from the connection, and destruction runs the other way round.
    Environment environment{HandleRegistry::Instance()};
    Connection connection{environment, SQL_OV_ODBC3};
    Descriptor apd{connection, Descriptor::Kind::kApplicationParameter};
    Descriptor ipd{connection, Descriptor::Kind::kImplementationParameter};
    ParameterSet parameters;
    std::size_t markers = 0;
};

TEST_F(ParameterSetTest, RecordChecksComeBeforeAnyValueIsRead) {
    Prepare(3);
    int32_t value = 1;
    SQLLEN length = 0;
    Bind(1, SQL_C_SLONG, SQL_INTEGER, &value, &length);
    // Three markers but only record 1: the lookup for waiting data and the building of literals
    // both refuse, with the same text.
    EXPECT_EQ(Outcome([&] { Next(); }), "07002 Expected descriptor record does not exist during query execution.");
    EXPECT_EQ(Outcome([&] { Literals(); }), "07002 Expected descriptor record does not exist during query execution.");

    // Binding 3 leaves a gap at 2, which is told apart from a missing last record: the SQLSTATE
    // stays 07002 but the message changes.
    Bind(3, SQL_C_SLONG, SQL_INTEGER, &value, &length);
    EXPECT_EQ(Outcome([&] { Next(); }), "07002 COUNT field incorrect.");
    EXPECT_EQ(Outcome([&] { Literals(); }), "07002 COUNT field incorrect.");

    Bind(2, SQL_C_SLONG, SQL_INTEGER, &value, &length);
    // Set after Bind(), which would write the types again. A datetime type with a concise type of
    // 0 names no C type to convert from.
    apd.GetRecord(2).fields.Set(SQL_DESC_TYPE, SQLSMALLINT{SQL_DATETIME});
    apd.GetRecord(2).fields.Set(SQL_DESC_CONCISE_TYPE, SQLSMALLINT{0});
    EXPECT_EQ(Outcome([&] { Next(); }), "07006 Data conversion not supported.");

    // Binding 2 again restores a valid record, so the next failure comes only from the set holding
    // one parameter while markers still says 3.
    Bind(2, SQL_C_SLONG, SQL_INTEGER, &value, &length);
    parameters.Reset(1);
    EXPECT_EQ(Outcome([&] { Next(); }), "HY000 Index value out of range.");
}

TEST_F(ParameterSetTest, BoundValuesBecomeLiteralsByIndicator) {
    Prepare(5);
    char text[] = "O'Brien";
    SQLLEN nts = SQL_NTS;
    int32_t number = 42;
    SQLLEN null_data = SQL_NULL_DATA;
    SQLLEN default_param = SQL_DEFAULT_PARAM;
    SQLLEN ignored = 0;
    Bind(1, SQL_C_CHAR, SQL_VARCHAR, text, &nts);
    Bind(2, SQL_C_SLONG, SQL_INTEGER, &number, &ignored);
    Bind(3, SQL_C_CHAR, SQL_VARCHAR, nullptr, &null_data);
    Bind(4, SQL_C_SLONG, SQL_INTEGER, nullptr, &default_param);
    Bind(5, SQL_C_SLONG, SQL_INTEGER, &number, nullptr);
    // None of these indicators asks for data at execution, so there is no exchange and the
    // literals can be built at once.
    EXPECT_EQ(Next().index, -1);
    // The quote in the text is doubled. The indicator of 0 on the second parameter does not make
    // the integer empty, a null indicator pointer on the fifth means a plain value, and the
    // default for an integer is 0.
    EXPECT_EQ(Literals(), (std::vector<std::string>{"'O''Brien'", "42", "NULL", "0", "42"}));

    // The application's buffers are read at every execution, not when they were bound.
    number = 7;
    text[0] = 'D';
    EXPECT_EQ(Literals(), (std::vector<std::string>{"'D''Brien'", "7", "NULL", "0", "7"}));

    // The indicator still says null-terminated text, so a null data pointer is an error here,
    // unlike with SQL_NULL_DATA or SQL_DEFAULT_PARAM above.
    Bind(1, SQL_C_CHAR, SQL_VARCHAR, nullptr, &nts);
    EXPECT_EQ(Outcome([&] { Literals(); }), "HY009 Invalid use of null pointer");
}

TEST_F(ParameterSetTest, BindOffsetMovesEveryDataAndIndicatorPointer) {
    Prepare(2);
    struct Row {
        int32_t value;
        SQLLEN indicator;
    };
    Row rows[2] = {{1, 0}, {2, SQL_NULL_DATA}};
    Row others[2] = {{10, 0}, {20, 0}};
    Bind(1, SQL_C_SLONG, SQL_INTEGER, &rows[0].value, &rows[0].indicator);
    Bind(2, SQL_C_SLONG, SQL_INTEGER, &others[0].value, &others[0].indicator);
    // One row's size moves both pointers of a parameter from element 0 to element 1: the first
    // finds the null indicator beside the 2, the second finds 20. The descriptor keeps the address
    // of offset, so setting it to 0 below takes effect without binding again.
    SQLLEN offset = sizeof(Row);
    apd.HeaderFields().Set(SQL_DESC_BIND_OFFSET_PTR, SQLPOINTER{&offset});
    EXPECT_EQ(Literals(), (std::vector<std::string>{"NULL", "20"}));
    offset = 0;
    EXPECT_EQ(Literals(), (std::vector<std::string>{"1", "10"}));
}

TEST_F(ParameterSetTest, ExchangeNamesEachDataAtExecutionParameterByItsToken) {
    Prepare(3);
    char first_buffer[4] = {};
    int32_t middle = 5;
    SQLLEN middle_length = 0;
    int32_t third_buffer = 0;
    // Both ways to ask for data at execution are covered: the macro with length 0 gives -100, the
    // plain constant is -2.
    SQLLEN at_exec = SQL_LEN_DATA_AT_EXEC(0);
    SQLLEN plain_at_exec = SQL_DATA_AT_EXEC;
    Bind(1, SQL_C_CHAR, SQL_VARCHAR, first_buffer, &at_exec);
    Bind(2, SQL_C_SLONG, SQL_INTEGER, &middle, &middle_length);
    Bind(3, SQL_C_SLONG, SQL_INTEGER, &third_buffer, &plain_at_exec);

    const DataAtExecutionRequest first = Next();
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.token, first_buffer);
    EXPECT_EQ(Advance(), 0);
    Put("abc", 3);
    Put("def", 3);
    // Looking ahead moves nothing: parameter 0 has its data, 1 is bound to a plain value, so index
    // 2 is next, and Advance() then returns the same index.
    const DataAtExecutionRequest third = Next();
    EXPECT_EQ(third.index, 2);
    EXPECT_EQ(third.token, &third_buffer);
    EXPECT_EQ(Advance(), 2);
    const int32_t value = -9;
    Put(&value, sizeof value);
    // Character pieces are joined, as "abc" and "def" were, but a fixed-length value must arrive
    // whole, so a second piece is refused and the first value, -9, stays.
    EXPECT_EQ(Outcome([&] { Put(&value, sizeof value); }), "HY019 Non-character and non-binary data sent in pieces.");
    const DataAtExecutionRequest none = Next();
    EXPECT_EQ(none.index, -1);
    // With nothing left to ask for, the token is a pointer with all bits set, not null.
    EXPECT_EQ(none.token, reinterpret_cast<SQLPOINTER>(~uintptr_t{0}));
    EXPECT_EQ(Advance(), -1);
    EXPECT_EQ(Literals(), (std::vector<std::string>{"'abcdef'", "5", "-9"}));
}

TEST_F(ParameterSetTest, EveryExecutionAsksForItsDataAgain) {
    Prepare(1);
    char buffer[1] = {};
    SQLLEN at_exec = SQL_DATA_AT_EXEC;
    Bind(1, SQL_C_CHAR, SQL_VARCHAR, buffer, &at_exec);
    EXPECT_EQ(Advance(), 0);
    Put("first", SQL_NTS);
    EXPECT_EQ(Advance(), -1);
    EXPECT_EQ(Literals(), std::vector<std::string>{"'first'"});

    // The next execution must not silently send the previous execution's value.
    EXPECT_EQ(Next().index, 0);
    EXPECT_EQ(Advance(), 0);
    Put("second", SQL_NTS);
    EXPECT_EQ(Advance(), -1);
    EXPECT_EQ(Literals(), std::vector<std::string>{"'second'"});

    // A failed execution uses the values up as well.
    ipd.GetRecord(1).fields.Set(SQL_DESC_CONCISE_TYPE, SQLSMALLINT{SQL_INTEGER});
    EXPECT_EQ(Advance(), 0);
    Put("x", SQL_NTS);
    EXPECT_EQ(Outcome([&] { Literals(); }).substr(0, 5), "22018");
    EXPECT_EQ(Next().index, 0);
}

TEST_F(ParameterSetTest, NullDefaultAndEmptyFirstPieces) {
    Prepare(4);
    char text[1] = {};
    int32_t number = 0;
    SQLLEN at_exec[4] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
    Bind(1, SQL_C_CHAR, SQL_VARCHAR, text, &at_exec[0]);
    Bind(2, SQL_C_SLONG, SQL_INTEGER, &number, &at_exec[1]);
    Bind(3, SQL_C_CHAR, SQL_VARCHAR, text, &at_exec[2]);
    Bind(4, SQL_C_SLONG, SQL_INTEGER, &number, &at_exec[3]);

    EXPECT_EQ(Advance(), 0);
    Put(nullptr, SQL_NULL_DATA);
    // Null is a complete value: a later piece is refused and the parameter stays NULL. The reverse
    // order, null after an empty text piece, is refused below with the same state.
    EXPECT_EQ(Outcome([&] { Put("more", 4); }), "HY020 Attempt to concatenate a null value.");
    EXPECT_EQ(Advance(), 1);
    Put(nullptr, SQL_DEFAULT_PARAM);
    EXPECT_EQ(Advance(), 2);
    // For character data a null pointer with length 0 is an empty string, rendered as ''. The same
    // call for the integer parameter below is an error.
    Put(nullptr, 0);
    EXPECT_EQ(Outcome([&] { Put(nullptr, SQL_NULL_DATA); }), "HY020 Attempt to concatenate a null value.");
    EXPECT_EQ(Advance(), 3);
    // A refused first piece leaves the parameter without data, and the exchange goes on.
    EXPECT_EQ(Outcome([&] { Put(nullptr, 0); }), "HY009 Invalid use of null pointer");
    EXPECT_EQ(Outcome([&] { Put(&number, SQL_NO_TOTAL); }), "HY090 Invalid string or buffer length");
    EXPECT_EQ(Next().index, 3);
    const int32_t eleven = 11;
    Put(&eleven, sizeof eleven);
    EXPECT_EQ(Advance(), -1);
    EXPECT_EQ(Literals(), (std::vector<std::string>{"NULL", "0", "''", "11"}));
}

TEST_F(ParameterSetTest, WidePiecesAreAssembledBeforeTheyAreConverted) {
    Prepare(1);
    char16_t buffer[1] = {};
    SQLLEN at_exec = SQL_DATA_AT_EXEC;
    Bind(1, SQL_C_WCHAR, SQL_WVARCHAR, buffer, &at_exec);
    // "é😀" with the surrogate pair of U+1F600 split between the pieces, and an odd first piece.
    const std::u16string text = u"\u00e9\U0001F600";
    // Three UTF-16 units make six bytes, sent as 3, 2 and 1, so both piece boundaries fall inside
    // a unit.
    const char* bytes = reinterpret_cast<const char*>(text.data());
    EXPECT_EQ(Advance(), 0);
    Put(bytes, 3);
    Put(bytes + 3, 2);
    // Half a unit is still missing: the application may not move on yet.
    EXPECT_EQ(Outcome([&] { Advance(); }), "HY090 Invalid string or buffer length");
    // The refused move kept the five bytes already sent; this sixth completes the last unit, and
    // only then is the whole text converted to UTF-8.
    Put(bytes + 5, 1);
    EXPECT_EQ(Advance(), -1);
    EXPECT_EQ(Literals(), std::vector<std::string>{"'\xc3\xa9\xf0\x9f\x98\x80'"});
}

}  // namespace
