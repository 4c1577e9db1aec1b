#include "src/lib/conversion/sql_type_facts.h"

#include <gtest/gtest.h>

#include <sqlext.h>
#include <sqlucode.h>

#include <stdexcept>

namespace {

template <typename Call>
std::string ErrorText(Call call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

TEST(MetadataUtils, NamesAndDefaultCTypes) {
    EXPECT_EQ("UNKNOWN", GetSqlTypeName(SQL_LONGVARBINARY));
    EXPECT_EQ("WLONGVARCHAR", GetSqlTypeName(SQL_WLONGVARCHAR));
    EXPECT_EQ("TIMESTAMP", GetSqlTypeName(SQL_TIMESTAMP));
    EXPECT_EQ("UNKNOWN", GetSqlTypeName(SQL_INTERVAL_DAY));

    EXPECT_EQ(SQL_C_STINYINT, GetDefaultCTypeFromSqlType(SQL_TINYINT));
    EXPECT_EQ(SQL_C_NUMERIC, GetDefaultCTypeFromSqlType(SQL_DECIMAL));
    EXPECT_EQ(SQL_C_DOUBLE, GetDefaultCTypeFromSqlType(SQL_FLOAT));
    EXPECT_EQ(SQL_INTERVAL_DAY_TO_SECOND, GetDefaultCTypeFromSqlType(SQL_INTERVAL_DAY_TO_SECOND));
    EXPECT_EQ("Unknown sql data type!", ErrorText([] { GetDefaultCTypeFromSqlType(SQL_INTERVAL_DAY_TO_HOUR); }));
    EXPECT_EQ("Unknown sql data type!", ErrorText([] { GetDefaultCTypeFromSqlType(SQL_LONGVARBINARY); }));
}

TEST(MetadataUtils, BufferLengthsOfCTypes) {
    const struct {
        SQLSMALLINT c_type;
        int64_t expected;
    } cases[] = {{SQL_C_CHAR, 77},
                 {SQL_C_DEFAULT, 77},
                 {SQL_C_NUMERIC, 19},
                 {SQL_C_SLONG, 4},
                 {SQL_C_USHORT, 2},
                 {SQL_C_UBIGINT, 8},
                 {SQL_C_TYPE_DATE, 6},
                 {SQL_C_TIMESTAMP, 16},
                 {SQL_C_INTERVAL_YEAR, 28},
                 {SQL_C_INTERVAL_MINUTE_TO_SECOND, 28},
                 {SQL_C_UTINYINT, 1},
                 {SQL_C_GUID, 16},
                 {SQL_C_TINYINT, 1},
                 {SQL_C_SHORT, 2},
                 {SQL_C_LONG, 4}};
    for (const auto& test : cases) EXPECT_EQ(test.expected, GetBufferLengthForCType(test.c_type, 77)) << test.c_type;
    EXPECT_EQ("Unknown data type!", ErrorText([] { GetBufferLengthForCType(55, 1); }));
    // SQL_VARBINARY's code names an SQL type, not a C type.
    for (const SQLSMALLINT unknown : {SQLSMALLINT{55}, SQLSMALLINT{SQL_VARBINARY}}) {
        EXPECT_EQ(std::nullopt, FindBufferLengthForCType(unknown, 1)) << unknown;
    }
    // Readers fall back to the buffer's own length when a type has no fixed size.
    const SQLSMALLINT without_fixed_size[] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY, SQL_C_DEFAULT, 55};
    for (const SQLSMALLINT c_type : without_fixed_size) EXPECT_EQ(0, FixedSizeOfCType(c_type)) << c_type;
}

TEST(MetadataUtils, SizesFromTypeAndEngineText) {
    EXPECT_EQ(21, GetColumnSizeForType(SQL_TIME, "time", 0, 0, 0));
    EXPECT_EQ(32, GetColumnSizeForType(SQL_TIMESTAMP, "timestamp", 0, 0, 0));
    EXPECT_EQ("Unknown data type: time", ErrorText([] { GetTypeInfoColumnSize(SQL_TIME, "time", 0, 0, 0); }));
    EXPECT_EQ("Unknown data type:uuid", ErrorText([] { GetOctetLengthForType(SQL_LONGVARCHAR, "uuid", 0, 0, 0); }));

    for (auto size : {GetColumnSizeForType, GetDisplaySizeForType, GetOctetLengthForType}) {
        EXPECT_EQ(67, size(SQL_VARCHAR, "timestamp with time zone", 10, 20, 30));
        EXPECT_EQ(27, size(SQL_VARCHAR, "time with time zone", 10, 20, 30));
        EXPECT_EQ(20, size(SQL_WVARCHAR, "array(integer)", 10, 20, 30));
        EXPECT_EQ(10, size(SQL_VARCHAR, "varchar(10)", 10, 20, 30));
    }
    // Only the column and display sizes look for zoned texts outside the character types.
    EXPECT_EQ(67, GetDisplaySizeForType(SQL_INTEGER, "timestamp with time zone", 0, 0, 0));
    EXPECT_EQ(4, GetOctetLengthForType(SQL_INTEGER, "timestamp with time zone", 0, 0, 0));
    EXPECT_EQ(67, GetColumnSizeForType(SQL_TYPE_TIMESTAMP, "timestamptz", 0, 0, 0));
    EXPECT_EQ(32, GetColumnSizeForType(SQL_VARCHAR, "timestamptz", 32, 0, 0));

    EXPECT_EQ(12, GetDisplaySizeForType(SQL_DECIMAL, "decimal(10,2)", 10, 0, 0));
    EXPECT_EQ(38, GetTypeInfoColumnSize(SQL_DECIMAL, "decimal", 10, 0, 0));
    EXPECT_EQ(60, GetDisplaySizeForType(SQL_VARBINARY, "varbinary", 5, 0, 30));
    EXPECT_EQ(36, GetOctetLengthForType(SQL_GUID, "uuid", 0, 0, 0));
    EXPECT_EQ(53, GetIntegralPrecision(SQL_DOUBLE));
    EXPECT_EQ("Unknown data type!", ErrorText([] { GetIntegralPrecision(SQL_VARCHAR); }));
}

TEST(MetadataUtils, CharacterLengthsAndComplexNames) {
    EXPECT_EQ(65535, GetCharacterTypeLength("varchar", 1, 2));
    EXPECT_EQ(255, GetCharacterTypeLength("char", 1, 2));
    EXPECT_EQ(20, GetCharacterTypeLength("varchar(20)", 1, 2));
    EXPECT_EQ(1, GetCharacterTypeLength("string", 1, 2));
    EXPECT_EQ(2, GetCharacterTypeLength("map(varchar, integer)", 1, 2));
    EXPECT_EQ("Not a character type: integer", ErrorText([] { GetCharacterTypeLength("integer", 1, 2); }));
    EXPECT_EQ("invalid stoi argument", ErrorText([] { GetCharacterTypeLength("varchar(n)", 1, 2); }));

    for (const char* text : {"array(varchar)", "row(a integer)", "int[]", " int[3] ", "list(integer)", "union"}) {
        EXPECT_TRUE(IsComplexTypeName(text)) << text;
    }
    for (const char* text : {"listing", "varchar", "[", ""}) EXPECT_FALSE(IsComplexTypeName(text)) << text;
    EXPECT_TRUE(IsVarcharTypeName("varchar(3)"));
    EXPECT_FALSE(IsVarcharTypeName("char"));
}

TEST(MetadataUtils, DescriptorPrecisionAndDefaults) {
    EXPECT_EQ(32767, GetDescriptorPrecision(SQL_DECIMAL, 40000));
    EXPECT_EQ(12, GetDescriptorPrecision(SQL_DECIMAL, 12));
    EXPECT_EQ(0, GetDescriptorPrecision(SQL_VARCHAR, 12));
    EXPECT_EQ(2, GetDateTimeIntervalCode(SQL_TYPE_TIME));
    EXPECT_EQ(0, GetDateTimeIntervalCode(SQL_INTEGER));

    EXPECT_EQ(24, GetDefaultLengthForType(SQL_REAL));
    EXPECT_EQ(6, GetDefaultPrecisionForType(SQL_TYPE_TIMESTAMP));
    EXPECT_EQ(15, GetDefaultColumnSizeForType(SQL_FLOAT));
    EXPECT_EQ(53, GetDefaultDescriptorPrecision(SQL_FLOAT));
    EXPECT_EQ(40, GetDefaultOctetLengthForType(SQL_NUMERIC));
    EXPECT_EQ(6, GetDefaultPrecisionForType(SQL_INTERVAL_MINUTE_TO_SECOND));
    EXPECT_EQ(0, GetDefaultOctetLengthForType(SQL_GUID));
}

}  // namespace
