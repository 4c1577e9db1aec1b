#pragma once

#include <array>
#include <cstdint>
#include <span>

// Every column a catalog result can have, described once: the in-memory catalog results (SQLGetTypeInfo)
// describe their implementation row descriptor records from these entries by id.
enum class MetadataColumnId : int32_t {
    TableCat = 0,
    TableSchem = 1,
    TableName = 2,
    ColumnName = 3,
    DataType = 4,
    TypeName = 5,
    ColumnSize = 6,
    BufferLength = 7,
    DecimalDigits = 8,
    NumPrecRadix = 9,
    Nullable = 10,
    Remarks = 11,
    ColumnDef = 12,
    SqlDataType = 13,
    SqlDatetimeSub = 14,
    CharOctetLength = 15,
    OrdinalPosition = 16,
    IsNullable = 17,
    TableType = 18,
    LiteralPrefix = 19,
    LiteralSuffix = 20,
    CreateParams = 21,
    CaseSensitive = 22,
    Searchable = 23,
    UnsignedAttribute = 24,
    FixedPrecScale = 25,
    AutoUniqueValue = 26,
    LocalTypeName = 27,
    MinimumScale = 28,
    MaximumScale = 29,
    IntervalPrecision = 30,
    TableQualifier = 31,
    TableOwner = 32,
    Precision = 33,
    Length = 34,
    Scale = 35,
    Radix = 36,
    Money = 37,
    AutoIncrement = 38,
    NonUnique = 39,
    IndexQualifier = 40,
    IndexName = 41,
    Type = 42,
    AscOrDesc = 43,
    Cardinality = 44,
    Pages = 45,
    FilterCondition = 46,
    SeqInIndex = 47,
    Collation = 48,
    KeySeq = 49,
    PkName = 50,
    PktableCat = 51,
    PktableSchem = 52,
    PktableName = 53,
    PkcolumnName = 54,
    FktableCat = 55,
    FktableSchem = 56,
    FktableName = 57,
    FkcolumnName = 58,
    UpdateRule = 59,
    DeleteRule = 60,
    FkName = 61,
    Deferrability = 62,
    PktableQualifier = 63,
    PktableOwner = 64,
    FktableQualifier = 65,
    FktableOwner = 66,
    Grantor = 67,
    Grantee = 68,
    Privilege = 69,
    IsGrantable = 70,
    Scope = 71,
    PseudoColumn = 72,
    ProcedureCat = 73,
    ProcedureQualifier = 74,
    ProcedureSchem = 75,
    ProcedureOwner = 76,
    ProcedureName = 77,
    ColumnType = 78,
    NumInputParams = 79,
    NumOutputParams = 80,
    NumResultSets = 81,
    ProcedureType = 82,};

inline constexpr int32_t kMetadataColumnCount = 83;

// One registry entry. A fixed entry is a SMALLINT or INTEGER column and has no length; every other entry is a
// character column of the given length.
struct MetadataColumnSpec {
    const char* name;
    int16_t sql_type;
    // SQL_NULLABLE or SQL_NO_NULLS.
    int64_t nullable;
    int64_t length;
    int32_t fixed;
};

// The entry of an id, or nullptr for an id outside the registry.
const MetadataColumnSpec* FindMetadataColumnSpec(MetadataColumnId id);

// SQLGetTypeInfo's columns: 19 for ODBC 3; for ODBC 2 the first 15, with PRECISION, MONEY and AUTO_INCREMENT in
// positions 3, 11 and 12.
extern const std::array<MetadataColumnId, 19> kTypeInfoLayoutOdbc3;
extern const std::array<MetadataColumnId, 15> kTypeInfoLayoutOdbc2;
std::span<const MetadataColumnId> TypeInfoLayoutIds(int32_t odbc_version);
