/*
 * Tests the loading, appending and checking of parameter values on a bare ParameterColumn, with no
 * statement or descriptors. Bound values go straight through LoadParameterColumn with a hand-made
 * target, while PiecewiseValue replays the call order of an SQLPutData exchange. Failures are
 * compared by SQLSTATE, which StateOf turns into a string so that success and refusal fit in one
 * expectation. The wide-character cases cover pieces cut inside a UTF-16 unit and between the
 * halves of a surrogate pair.
 */
#include "src/lib/odbc_handles/parameter_column.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/lib/conversion/conversion_target.h"
#include "src/lib/core/sql_exception.h"

namespace {

// Runs the action and yields the SQLSTATE it throws, or "ok". Other exception types pass through
// and fail the test.
std::string StateOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const SqlException& error) {
        return error.GetSqlState();
    }
    return "ok";
}

// Also checks the alternative: std::get throws when the holder has anything but a std::string.
std::string TextOf(Column& column) {
    return std::get<std::string>(column.Value());
}

// Sends a value in SQLPutData pieces the way the statement does: the first piece resets and loads the holder,
// later pieces are appended, and the value is completed when the application moves on.
class PiecewiseValue {
public:
    explicit PiecewiseValue(SQLSMALLINT c_type) { target_.sql_type = c_type; }

    // Mirrors ParameterSet::PutPiece without its refusals, so a test can feed the holder directly.
    void Put(const void* data, SQLLEN length) {
        holder_.last_piece_indicator = length;
        target_.data = const_cast<void*>(data);
        // Points into the holder, so the target sees the length of the latest piece.
        target_.length_indicator = &holder_.last_piece_indicator;
        target_.append = true;
        if (!holder_.data_supplied) {
            LoadParameterColumn(holder_, target_);
            holder_.data_supplied = true;
        } else {
            holder_.LoadFromApplicationBuffer(target_);
        }
        // Comes after the load, so a piece that throws is not counted in the parity.
        NoteWidePiece(holder_, target_.sql_type, length);
    }
    ParameterColumn& Complete() {
        CompleteDataAtExecutionValue(holder_);
        return holder_;
    }

private:
    ParameterColumn holder_;
    ConversionTarget target_;
};

ConversionTarget BoundTarget(SQLSMALLINT c_type, const void* data, SQLLEN* indicator) {
    ConversionTarget target;
    target.sql_type = c_type;
    target.data = const_cast<void*>(data);
    target.length_indicator = indicator;
    return target;
}

// One holder serves all the loads, which also shows that each load replaces the value, type and
// NULL state of the one before.
TEST(ParameterColumnTest, LoadsBoundValuesByIndicator) {
    ParameterColumn holder;
    SQLLEN nts = SQL_NTS;
    ConversionTarget text = BoundTarget(SQL_C_CHAR, "hello", &nts);
    LoadParameterColumn(holder, text);
    EXPECT_EQ(TextOf(holder), "hello");

    // An explicit length wins over the terminator: 3 of the 5 characters are taken.
    SQLLEN three = 3;
    ConversionTarget prefix = BoundTarget(SQL_C_CHAR, "hello", &three);
    LoadParameterColumn(holder, prefix);
    EXPECT_EQ(TextOf(holder), "hel");

    SQLLEN null_data = SQL_NULL_DATA;
    ConversionTarget null_value = BoundTarget(SQL_C_SLONG, nullptr, &null_data);
    LoadParameterColumn(holder, null_value);
    EXPECT_FALSE(holder.HasValue());

    // The null data pointer shows that the default is produced without reading a buffer; for
    // SQL_C_SLONG it is a present 0.
    SQLLEN default_param = SQL_DEFAULT_PARAM;
    ConversionTarget defaulted = BoundTarget(SQL_C_SLONG, nullptr, &default_param);
    LoadParameterColumn(holder, defaulted);
    EXPECT_TRUE(holder.HasValue());
    EXPECT_EQ(std::get<int32_t>(holder.Value()), 0);

    const int32_t number = -7;
    // A fixed-size type takes its size from the C type, so this length has no effect.
    SQLLEN ignored = 12345;
    ConversionTarget integer = BoundTarget(SQL_C_SLONG, &number, &ignored);
    LoadParameterColumn(holder, integer);
    EXPECT_EQ(std::get<int32_t>(holder.Value()), -7);
}

// Neither code is in the list of loadable C types. The indicator is SQL_NTS, so the NULL and
// default shortcuts do not hide the refusal.
TEST(ParameterColumnTest, RefusesCTypesItCannotReadBeforeTouchingTheBuffer) {
    ParameterColumn holder;
    SQL_INTERVAL_STRUCT interval{};
    SQLLEN nts = SQL_NTS;
    ConversionTarget target = BoundTarget(SQL_C_INTERVAL_HOUR, &interval, &nts);
    EXPECT_EQ(StateOf([&] { LoadParameterColumn(holder, target); }), "07006");
    ConversionTarget unknown = BoundTarget(SQL_C_DEFAULT, &interval, &nts);
    EXPECT_EQ(StateOf([&] { LoadParameterColumn(holder, unknown); }), "07006");
}

TEST(ParameterColumnTest, CharacterAndBinaryPiecesAreAppended) {
    PiecewiseValue text(SQL_C_CHAR);
    text.Put("abc", 3);
    text.Put("def", 3);
    // An empty later piece adds nothing, and the SQL_NTS piece after it is measured by its
    // terminator.
    text.Put("", 0);
    text.Put("!", SQL_NTS);
    EXPECT_EQ(TextOf(text.Complete()), "abcdef!");

    PiecewiseValue binary(SQL_C_BINARY);
    const unsigned char first[] = {0x00, 0xFF};
    const unsigned char second[] = {0x10};
    binary.Put(first, 2);
    binary.Put(second, 1);
    // The explicit length 3 is needed because the expected bytes begin with a zero, which would
    // otherwise end the string.
    EXPECT_EQ(std::get<BinaryValue>(binary.Complete().Value()).bytes, std::string("\x00\xff\x10", 3));

    // A null pointer with length 0 must give an empty string, not NULL.
    PiecewiseValue empty(SQL_C_CHAR);
    empty.Put(nullptr, 0);
    ParameterColumn& value = empty.Complete();
    EXPECT_TRUE(value.HasValue());
    EXPECT_EQ(TextOf(value), "");
}

TEST(ParameterColumnTest, WidePiecesSplittingUnitsAndSurrogatePairsAreAssembledFirst) {
    // "a", U+00E9 and U+1F600 (a surrogate pair) in UTF-16, cut at every byte boundary in turn.
    const std::u16string text = u"a\u00e9\U0001F600";
    const char* bytes = reinterpret_cast<const char*>(text.data());
    const std::size_t size = text.size() * 2;
    // The text has 4 units, so 8 bytes and cuts 1 to 7. Odd cuts split a unit, and cut 6 separates
    // the surrogates; the result is the same 7 bytes of UTF-8 each time.
    for (std::size_t cut = 1; cut < size; ++cut) {
        PiecewiseValue wide(SQL_C_WCHAR);
        wide.Put(bytes, static_cast<SQLLEN>(cut));
        wide.Put(bytes + cut, static_cast<SQLLEN>(size - cut));
        EXPECT_EQ(TextOf(wide.Complete()), "a\xc3\xa9\xf0\x9f\x98\x80") << "cut after byte " << cut;
    }

    // Eight one-byte pieces flip the parity eight times, so it ends even and the value is
    // accepted.
    PiecewiseValue one_byte_each(SQL_C_WCHAR);
    for (std::size_t i = 0; i < size; ++i) one_byte_each.Put(bytes + i, 1);
    EXPECT_EQ(TextOf(one_byte_each.Complete()), "a\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(ParameterColumnTest, WideValueEndingInHalfAUnitIsRefused) {
    const std::u16string text = u"ab";
    PiecewiseValue wide(SQL_C_WCHAR);
    // 3 of the 4 bytes: one whole unit and half of the next.
    wide.Put(text.data(), 3);
    EXPECT_EQ(StateOf([&] { wide.Complete(); }), "HY090");

    // Two bytes pass the parity check, so this refusal comes from the conversion to text, as the
    // different state shows.
    PiecewiseValue lone_surrogate(SQL_C_WCHAR);
    const char16_t high = 0xD83D;
    lone_surrogate.Put(&high, 2);
    EXPECT_EQ(StateOf([&] { lone_surrogate.Complete(); }), "22021");
}

// Lengths that are not allowed give HY090 even with valid data. A null pointer is accepted only
// for NULL, default, or an empty character or binary piece.
TEST(ParameterColumnTest, PieceValidation) {
    struct Case {
        const void* data;
        SQLLEN length;
        SQLSMALLINT c_type;
        const char* state;
    };
    const int32_t value = 1;
    const std::vector<Case> cases = {
        {&value, SQL_NO_TOTAL, SQL_C_CHAR, "HY090"},
        {&value, SQL_DATA_AT_EXEC, SQL_C_CHAR, "HY090"},
        {&value, -6, SQL_C_CHAR, "HY090"},
        {&value, SQL_LEN_DATA_AT_EXEC(4), SQL_C_CHAR, "HY090"},
        {nullptr, 0, SQL_C_CHAR, "ok"},
        {nullptr, 0, SQL_C_BINARY, "ok"},
        {nullptr, 0, SQL_C_SLONG, "HY009"},
        {nullptr, 4, SQL_C_CHAR, "HY009"},
        {nullptr, SQL_NTS, SQL_C_CHAR, "HY009"},
        {nullptr, SQL_NULL_DATA, SQL_C_SLONG, "ok"},
        {nullptr, SQL_DEFAULT_PARAM, SQL_C_SLONG, "ok"},
        {&value, SQL_NTS, SQL_C_CHAR, "ok"},
        {&value, 4, SQL_C_SLONG, "ok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            StateOf([&] { ValidateDataAndIndexPointerForDataAtExec(const_cast<void*>(c.data), c.length, c.c_type); }),
            c.state)
            << "length " << c.length << " c_type " << c.c_type;
    }

    // The check for bound values takes the length through a pointer that may itself be null;
    // without data that counts as HY009, with data it is fine.
    SQLLEN nts = SQL_NTS;
    SQLLEN null_data = SQL_NULL_DATA;
    SQLLEN default_param = SQL_DEFAULT_PARAM;
    EXPECT_EQ(StateOf([&] { ValidateDataAndIndexPointer(nullptr, &nts); }), "HY009");
    EXPECT_EQ(StateOf([&] { ValidateDataAndIndexPointer(nullptr, nullptr); }), "HY009");
    EXPECT_EQ(StateOf([&] { ValidateDataAndIndexPointer(nullptr, &null_data); }), "ok");
    EXPECT_EQ(StateOf([&] { ValidateDataAndIndexPointer(nullptr, &default_param); }), "ok");
    EXPECT_EQ(StateOf([&] { ValidateDataAndIndexPointer(&nts, nullptr); }), "ok");
}

TEST(ParameterColumnTest, DataAtExecutionIndicators) {
    // In numbers: -2, -100 and -200 ask for the value later; 0, -3 and -1 do not.
    SQLLEN values[] = {SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(0), SQL_LEN_DATA_AT_EXEC(100), 0, SQL_NTS, SQL_NULL_DATA};
    const bool expected[] = {true, true, true, false, false, false};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(IsDataAtExecutionIndicator(&values[i]), expected[i]) << values[i];
    }
    EXPECT_FALSE(IsDataAtExecutionIndicator(nullptr));
}

}  // namespace
