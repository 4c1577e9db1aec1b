/*
 * Gives the driver's code one shared set of names for its fixed strings and for the identifier
 * classes it looks numbers up in. LUMARA_DRIVER_STRINGS is a list that takes a macro and applies
 * it to each name and value: here it yields the declarations, and in the source file that includes
 * this header it yields the definitions. The classes are declared by hand below it and filled in
 * that same source file. Everything is reached through a reference to a const object, so code that
 * includes this header can read and search but not change it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

// The driver's fixed vocabulary: catalog result-set column names (with their ODBC 2 spellings), table and
// type names, identity texts and the classes of information types and descriptor fields that the
// SQLGetInfo and descriptor code look identifiers up in. Built when the library loads, never changed, read
// by any thread without a lock, and never destroyed: a call still running on another thread when the process
// exits reads them while the exit runs the static destructors. Other units' start-up may come before theirs: a
// table of another unit that refers to them is built on first use.
#define LUMARA_DRIVER_STRINGS(X)                                    \
    /* Tables */                                                    \
    X(kTableCat, "TABLE_CAT")                                       \
    X(kTableSchem, "TABLE_SCHEM")                                   \
    X(kTableName, "TABLE_NAME")                                     \
    X(kTableType, "TABLE_TYPE")                                     \
    X(kRemarks, "REMARKS")                                          \
    X(kTableQualifier, "TABLE_QUALIFIER")                           \
    X(kTableOwner, "TABLE_OWNER")                                   \
    /* Columns */                                                   \
    X(kColumnName, "COLUMN_NAME")                                   \
    X(kDataType, "DATA_TYPE")                                       \
    X(kTypeName, "TYPE_NAME")                                       \
    X(kColumnSize, "COLUMN_SIZE")                                   \
    X(kBufferLength, "BUFFER_LENGTH")                               \
    X(kDecimalDigits, "DECIMAL_DIGITS")                             \
    X(kNumPrecRadix, "NUM_PREC_RADIX")                              \
    X(kNullable, "NULLABLE")                                        \
    X(kColumnDef, "COLUMN_DEF")                                     \
    X(kSqlDataType, "SQL_DATA_TYPE")                                \
    X(kSqlDatetimeSub, "SQL_DATETIME_SUB")                          \
    X(kCharOctetLength, "CHAR_OCTET_LENGTH")                        \
    X(kOrdinalPosition, "ORDINAL_POSITION")                         \
    X(kIsNullable, "IS_NULLABLE")                                   \
    X(kPrecision, "PRECISION")                                      \
    X(kLength, "LENGTH")                                            \
    X(kScale, "SCALE")                                              \
    X(kRadix, "RADIX")                                              \
    /* Type information */                                          \
    X(kLiteralPrefix, "LITERAL_PREFIX")                             \
    X(kLiteralSuffix, "LITERAL_SUFFIX")                             \
    X(kCreateParams, "CREATE_PARAMS")                               \
    X(kCaseSensitive, "CASE_SENSITIVE")                             \
    X(kSearchable, "SEARCHABLE")                                    \
    X(kUnsignedAttribute, "UNSIGNED_ATTRIBUTE")                     \
    X(kFixedPrecScale, "FIXED_PREC_SCALE")                          \
    X(kAutoUniqueValue, "AUTO_UNIQUE_VALUE")                        \
    X(kLocalTypeName, "LOCAL_TYPE_NAME")                            \
    X(kMinimumScale, "MINIMUM_SCALE")                               \
    X(kMaximumScale, "MAXIMUM_SCALE")                               \
    X(kIntervalPrecision, "INTERVAL_PRECISION")                     \
    X(kMoney, "MONEY")                                              \
    X(kAutoIncrement, "AUTO_INCREMENT")                             \
    /* Statistics */                                                \
    X(kNonUnique, "NON_UNIQUE")                                     \
    X(kIndexQualifier, "INDEX_QUALIFIER")                           \
    X(kIndexName, "INDEX_NAME")                                     \
    X(kType, "TYPE")                                                \
    X(kAscOrDesc, "ASC_OR_DESC")                                    \
    X(kCardinality, "CARDINALITY")                                  \
    X(kPages, "PAGES")                                              \
    X(kFilterCondition, "FILTER_CONDITION")                         \
    X(kCollation, "COLLATION")                                      \
    X(kSeqInIndex, "SEQ_IN_INDEX")                                  \
    /* Primary and foreign keys */                                  \
    X(kKeySeq, "KEY_SEQ")                                           \
    X(kPkName, "PK_NAME")                                           \
    X(kPktableCat, "PKTABLE_CAT")                                   \
    X(kPktableSchem, "PKTABLE_SCHEM")                               \
    X(kPktableName, "PKTABLE_NAME")                                 \
    X(kPkcolumnName, "PKCOLUMN_NAME")                               \
    X(kFktableCat, "FKTABLE_CAT")                                   \
    X(kFktableSchem, "FKTABLE_SCHEM")                               \
    X(kFktableName, "FKTABLE_NAME")                                 \
    X(kFkcolumnName, "FKCOLUMN_NAME")                               \
    X(kUpdateRule, "UPDATE_RULE")                                   \
    X(kDeleteRule, "DELETE_RULE")                                   \
    X(kFkName, "FK_NAME")                                           \
    X(kDeferrability, "DEFERRABILITY")                              \
    X(kPktableQualifier, "PKTABLE_QUALIFIER")                       \
    X(kPktableOwner, "PKTABLE_OWNER")                               \
    X(kFktableQualifier, "FKTABLE_QUALIFIER")                       \
    X(kFktableOwner, "FKTABLE_OWNER")                               \
    /* Procedures and procedure columns */                          \
    X(kProcedureCat, "PROCEDURE_CAT")                               \
    X(kProcedureSchem, "PROCEDURE_SCHEM")                           \
    X(kProcedureName, "PROCEDURE_NAME")                             \
    X(kNumInputParams, "NUM_INPUT_PARAMS")                          \
    X(kNumOutputParams, "NUM_OUTPUT_PARAMS")                        \
    X(kNumResultSets, "NUM_RESULT_SETS")                            \
    X(kProcedureType, "PROCEDURE_TYPE")                             \
    X(kColumnType, "COLUMN_TYPE")                                   \
    X(kProcedureQualifier, "PROCEDURE_QUALIFIER")                   \
    X(kProcedureOwner, "PROCEDURE_OWNER")                           \
    /* Privileges and special columns */                            \
    X(kGrantor, "GRANTOR")                                          \
    X(kGrantee, "GRANTEE")                                          \
    X(kPrivilege, "PRIVILEGE")                                      \
    X(kIsGrantable, "IS_GRANTABLE")                                 \
    X(kScope, "SCOPE")                                              \
    X(kPseudoColumn, "PSEUDO_COLUMN")                               \
    /* Table types */                                               \
    X(kTableTypeTable, "TABLE")                                     \
    X(kTableTypeView, "VIEW")                                       \
    X(kTableTypeSystemTable, "SYSTEM TABLE")                        \
    X(kTableTypeExternalTable, "EXTERNAL_TABLE")                    \
    X(kTableTypeManagedTable, "MANAGED_TABLE")                      \
    X(kTableTypeVirtualView, "VIRTUAL_VIEW")                        \
    /* Data-catalog types of the query service */                   \
    X(kCatalogTypeLedra, "LEDRA")                                   \
    X(kCatalogTypeRunel, "RUNEL")                                   \
    /* ODBC SQL type names */                                       \
    X(kSqlTypeBit, "BIT")                                           \
    X(kSqlTypeTinyint, "TINYINT")                                   \
    X(kSqlTypeSmallint, "SMALLINT")                                 \
    X(kSqlTypeInteger, "INTEGER")                                   \
    X(kSqlTypeBigint, "BIGINT")                                     \
    X(kSqlTypeReal, "REAL")                                         \
    X(kSqlTypeFloat, "FLOAT")                                       \
    X(kSqlTypeDouble, "DOUBLE")                                     \
    X(kSqlTypeDecimal, "DECIMAL")                                   \
    X(kSqlTypeNumeric, "NUMERIC")                                   \
    X(kSqlTypeChar, "CHAR")                                         \
    X(kSqlTypeVarchar, "VARCHAR")                                   \
    X(kSqlTypeLongvarchar, "LONGVARCHAR")                           \
    X(kSqlTypeWchar, "WCHAR")                                       \
    X(kSqlTypeWvarchar, "WVARCHAR")                                 \
    X(kSqlTypeWlongvarchar, "WLONGVARCHAR")                         \
    X(kSqlTypeBinary, "BINARY")                                     \
    X(kSqlTypeVarbinary, "VARBINARY")                               \
    X(kSqlTypeLongvarbinary, "LONGVARBINARY")                       \
    X(kSqlTypeDate, "DATE")                                         \
    X(kSqlTypeTime, "TIME")                                         \
    X(kSqlTypeTimestamp, "TIMESTAMP")                               \
    X(kSqlTypeGuid, "GUID")                                         \
    X(kSqlTypeUnknown, "UNKNOWN")                                   \
    /* Engine type names, as the query service reports them */      \
    X(kEngineTypeBoolean, "boolean")                                \
    X(kEngineTypeTinyint, "tinyint")                                \
    X(kEngineTypeSmallint, "smallint")                              \
    X(kEngineTypeInt, "int")                                        \
    X(kEngineTypeInteger, "integer")                                \
    X(kEngineTypeBigint, "bigint")                                  \
    X(kEngineTypeReal, "real")                                      \
    X(kEngineTypeFloat, "float")                                    \
    X(kEngineTypeDouble, "double")                                  \
    X(kEngineTypeDecimal, "decimal")                                \
    X(kEngineTypeChar, "char")                                      \
    X(kEngineTypeVarchar, "varchar")                                \
    X(kEngineTypeString, "string")                                  \
    X(kEngineTypeBinary, "binary")                                  \
    X(kEngineTypeVarbinary, "varbinary")                            \
    X(kEngineTypeDate, "date")                                      \
    X(kEngineTypeTime, "time")                                      \
    X(kEngineTypeTimeWithTimeZone, "time with time zone")           \
    X(kEngineTypeTimestamp, "timestamp")                            \
    X(kEngineTypeTimestampWithTimeZone, "timestamp with time zone") \
    X(kEngineTypeTimestamptz, "timestamptz")                        \
    X(kEngineTypeIntervalYear, "interval year")                     \
    X(kEngineTypeIntervalMonth, "interval month")                   \
    X(kEngineTypeIntervalDay, "interval day")                       \
    X(kEngineTypeIntervalHour, "interval hour")                     \
    X(kEngineTypeIntervalMinute, "interval minute")                 \
    X(kEngineTypeIntervalSecond, "interval second")                 \
    X(kEngineTypeIntervalYearToMonth, "interval year to month")     \
    X(kEngineTypeIntervalDayToSecond, "interval day to second")     \
    X(kEngineTypeArray, "array")                                    \
    X(kEngineTypeList, "list")                                      \
    X(kEngineTypeMap, "map")                                        \
    X(kEngineTypeRow, "row")                                        \
    X(kEngineTypeStruct, "struct")                                  \
    X(kEngineTypeTuple, "tuple")                                    \
    X(kEngineTypeUnion, "union")                                    \
    X(kEngineTypeUnknown, "unknown")                                \
    X(kCreateParamsLength, "length")                                \
    X(kCreateParamsPrecisionScale, "precision,scale")               \
    /* Identity and fixed SQLGetInfo texts */                       \
    X(kDriverName, "Velarin Lumara ODBC Driver")                    \
    X(kDbmsName, "Velarin Lumara")                                  \
    X(kOdbcVersionShort, "03.80")                                   \
    X(kOdbcVersionFull, "03.80.0000")                               \
    X(kIsoClassOrigin, "ISO 9075")                                  \
    X(kOdbcSubclassOrigin, "ODBC 3.0")                              \
    X(kCollationName, "UTF-8_BINARY")                               \
    X(kCatalogTerm, "catalog")                                      \
    X(kSchemaTerm, "schema")                                        \
    X(kTableTerm, "table")                                          \
    X(kYes, "Y")                                                    \
    X(kNo, "N")                                                     \
    X(kCatalogNameSeparator, ".")                                   \
    X(kSearchPatternEscape, "\\")                                   \
    X(kCharLiteralPrefix, "'")                                      \
    X(kCharLiteralSuffix, "'")                                      \
    X(kBinaryLiteralSuffix, "'")                                    \
    X(kBinaryLiteralPrefix, "X'")                                   \
    X(kEmptyText, "")                                               \
    X(kNoValueText, "")                                             \
    /* The cursor name of a new statement */                        \
    X(DefaultCursorName, "ACURSOR")

// The value is ignored here: X(kTableCat, "TABLE_CAT") becomes extern const std::string&
// kTableCat; and the text is bound to the name only where the definition stands. The references
// are bound by code that runs at load time, so these names are no constant expressions and can't
// serve as case labels, template arguments or static_assert operands. Code that needs one of the
// texts at compile time has to use a literal or a constexpr string_view of its own.
#define LUMARA_DECLARE_DRIVER_STRING(name, value) extern const std::string& name;
LUMARA_DRIVER_STRINGS(LUMARA_DECLARE_DRIVER_STRING)
#undef LUMARA_DECLARE_DRIVER_STRING

using IdentifierClass = std::unordered_set<int32_t>;

// SQLGetInfo information types by the form of their answer, tested in this order.
extern const IdentifierClass& InfoTypesUInt;
// A 16-bit unsigned answer holds 0 to 65535. An information type whose answer can be larger, such
// as a 32-bit mask, belongs in InfoTypesUInt: converted to 16 bits, 65537 would come out as 1. The
// members run from 0 to 10005, partly in ranges, so 33 is found here by way of {30, 35}.
extern const IdentifierClass& InfoTypesUSmallint;
// Answers given as text, which in ODBC includes the yes-or-no ones: they are the strings "Y" and
// "N" (kYes and kNo), not numbers. The class has 10000 and 10002 to 10004 but leaves out 10001,
// which is in InfoTypesUInt, so those two ranges can't be joined into one.
extern const IdentifierClass& InfoTypesString;
// Five single numbers: 8, 43, 78, 80 and 83. The gaps are meant: 79, 81 and 82 are in
// InfoTypesUInt, so 78 to 83 must not be turned into a range. Signed and unsigned 32-bit answers
// have the same width and differ only in how the top bit is read: the bits of -1 read as unsigned
// give 4294967295.
extern const IdentifierClass& InfoTypesInt;
// Only 9 and 15. A signed 16-bit answer ends at 32767, half the reach of InfoTypesUSmallint: the
// bits of 40000 read as signed give -25536.
extern const IdentifierClass& InfoTypesSmallint;
// Holds 3 to 5, 76, 135, 171 and 1750. It is a list of its own and not the remainder of the
// others: 2000, for one, is in none of the six classes, so a lookup that fails everywhere is a
// separate case to handle. As the classes stand, no number is in two of them, and the order of the
// tests doesn't affect the result. A number added to a second class would be answered in the form
// of whichever is tested first.
extern const IdentifierClass& InfoTypesNotImplemented;

// Descriptor fields that an operation refuses by the kind of descriptor it works on.
extern const IdentifierClass& ImplementationOnlyHeaderFields;
// Contains SQL_DESC_ALLOC_TYPE (1099) and SQL_DESC_ROWS_PROCESSED_PTR (34). The second is also the
// one member of ImplementationOnlyHeaderFields, so 34 is found in both classes and 1099 only in
// this one. Neither class is derived from the other: a header field that both are to cover has to
// be added to each.
extern const IdentifierClass& UnsettableHeaderFields;
// Covers record fields only, although header and record fields share one range of numbers: 33 and
// 35 are members, while 34, between them, is a header field and is found in the two classes above.
// Fields that application descriptors hold too, such as SQL_DESC_TYPE, are left out, so not being
// found here says nothing about whether a number is a descriptor field at all.
extern const IdentifierClass& ImplementationOnlyRecordFields;
