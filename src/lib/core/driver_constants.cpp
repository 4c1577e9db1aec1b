/*
 * Defines the strings and identifier sets that the header declares. The strings come from
 * expanding the header's list a second time, so names and values are written once; the sets are
 * built here from number ranges or from the ODBC headers' own names. Each definition allocates an
 * object with new, binds a const reference to it and never deletes it. The static_asserts stop the
 * build if the ODBC headers number the descriptor fields differently.
 */
#include "src/lib/core/driver_constants.h"

#include <sqlext.h>

#include <string>

// A fixed value of the driver's, bound to a name declared in the header, and never destroyed.
#define LUMARA_DEFINE_FIXED_VALUE(Type, name, ...) const Type& name = *new const Type(__VA_ARGS__);

// The list supplies a name and a value, and this adds the type: X(kYes, "Y") becomes const
// std::string& kYes = *new const std::string("Y"); with the semicolon included, so the expansion
// below needs none.
#define LUMARA_DEFINE_DRIVER_STRING(name, value) LUMARA_DEFINE_FIXED_VALUE(std::string, name, value)
LUMARA_DRIVER_STRINGS(LUMARA_DEFINE_DRIVER_STRING)
#undef LUMARA_DEFINE_DRIVER_STRING

namespace {

// The members of a class given as single identifiers and inclusive ranges.
IdentifierClass MakeClass(std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
    IdentifierClass members;
    for (const auto& [first, last] : ranges) {
        // Both ends belong to the range: {81, 82} adds 81 and 82, and {26, 26} adds 26 alone. A
        // range whose first number is above its last adds nothing, and a number given twice is
        // kept once.
        for (int32_t id = first; id <= last; ++id) members.insert(id);
    }
    return members;
}

}  // namespace

// Neighbouring numbers are joined into ranges: {117, 121} stands for five identifiers. Before
// widening a range, look for the new numbers in the other classes, whose members often lie in the
// gaps: 135, between {127, 134} and {136, 159}, is in InfoTypesNotImplemented.
LUMARA_DEFINE_FIXED_VALUE(IdentifierClass, InfoTypesUInt,
                          MakeClass({
                              {26, 26},   {44, 44},       {72, 72},       {74, 74},   {79, 79},   {81, 82},
                              {86, 86},   {91, 92},       {95, 96},       {102, 102}, {104, 105}, {108, 108},
                              {112, 112}, {115, 115},     {117, 121},     {127, 134}, {136, 159}, {161, 170},
                              {172, 172}, {10001, 10001}, {10021, 10025},
                          }))

LUMARA_DEFINE_FIXED_VALUE(IdentifierClass, InfoTypesUSmallint,
                          MakeClass({
                              {0, 1},
                              {12, 12},
                              {22, 24},
                              {28, 28},
                              {30, 35},
                              {46, 46},
                              {75, 75},
                              {84, 85},
                              {88, 88},
                              {93, 93},
                              {97, 101},
                              {106, 107},
                              {114, 114},
                              {116, 116},
                              {10005, 10005},
                          }))

LUMARA_DEFINE_FIXED_VALUE(IdentifierClass, InfoTypesString,
                          MakeClass({
                              {2, 2},   {6, 7},   {10, 11},   {13, 14},   {16, 17},   {19, 21},       {25, 25},
                              {27, 27}, {29, 29}, {36, 42},   {45, 45},   {47, 47},   {73, 73},       {77, 77},
                              {87, 87}, {90, 90}, {103, 103}, {111, 111}, {113, 113}, {10000, 10000}, {10002, 10004},
                          }))

LUMARA_DEFINE_FIXED_VALUE(IdentifierClass, InfoTypesInt, MakeClass({{8, 8}, {43, 43}, {78, 78}, {80, 80}, {83, 83}}))

LUMARA_DEFINE_FIXED_VALUE(IdentifierClass, InfoTypesSmallint, MakeClass({{9, 9}, {15, 15}}))

LUMARA_DEFINE_FIXED_VALUE(IdentifierClass, InfoTypesNotImplemented,
                          MakeClass({{3, 5}, {76, 76}, {135, 135}, {171, 171}, {1750, 1750}}))

// The identifiers of these classes as this platform's headers number them.
static_assert(SQL_DESC_ROWS_PROCESSED_PTR == 34 && SQL_DESC_ALLOC_TYPE == 1099);
// The record class below is built from these names, so a different numbering would change its
// members without a word. The terms match its 22 fields one for one; a field added there needs a
// term here.
static_assert(SQL_DESC_DISPLAY_SIZE == 6 && SQL_DESC_UNSIGNED == 8 && SQL_DESC_FIXED_PREC_SCALE == 9 &&
              SQL_DESC_UPDATABLE == 10 && SQL_DESC_AUTO_UNIQUE_VALUE == 11 && SQL_DESC_CASE_SENSITIVE == 12 &&
              SQL_DESC_SEARCHABLE == 13 && SQL_DESC_TYPE_NAME == 14 && SQL_DESC_TABLE_NAME == 15 &&
              SQL_DESC_SCHEMA_NAME == 16 && SQL_DESC_CATALOG_NAME == 17 && SQL_DESC_LABEL == 18 &&
              SQL_DESC_BASE_COLUMN_NAME == 22 && SQL_DESC_BASE_TABLE_NAME == 23 && SQL_DESC_LITERAL_PREFIX == 27 &&
              SQL_DESC_LITERAL_SUFFIX == 28 && SQL_DESC_LOCAL_TYPE_NAME == 29 && SQL_DESC_PARAMETER_TYPE == 33 &&
              SQL_DESC_ROWVER == 35 && SQL_DESC_NULLABLE == 1008 && SQL_DESC_NAME == 1011 && SQL_DESC_UNNAMED == 1012);

// The braces matter: IdentifierClass{34} is a set holding 34, whereas IdentifierClass(34) would be
// an empty set with room for at least 34 buckets. The macro takes variable arguments because
// commas inside braces, as in the next class, split a macro's arguments.
LUMARA_DEFINE_FIXED_VALUE(IdentifierClass, ImplementationOnlyHeaderFields, IdentifierClass{SQL_DESC_ROWS_PROCESSED_PTR})

LUMARA_DEFINE_FIXED_VALUE(IdentifierClass, UnsettableHeaderFields,
                          IdentifierClass{SQL_DESC_ALLOC_TYPE, SQL_DESC_ROWS_PROCESSED_PTR})

LUMARA_DEFINE_FIXED_VALUE(IdentifierClass, ImplementationOnlyRecordFields,
                          IdentifierClass{
                              SQL_DESC_DISPLAY_SIZE,     SQL_DESC_UNSIGNED,          SQL_DESC_FIXED_PREC_SCALE,
                              SQL_DESC_UPDATABLE,        SQL_DESC_AUTO_UNIQUE_VALUE, SQL_DESC_CASE_SENSITIVE,
                              SQL_DESC_SEARCHABLE,       SQL_DESC_TYPE_NAME,         SQL_DESC_TABLE_NAME,
                              SQL_DESC_SCHEMA_NAME,      SQL_DESC_CATALOG_NAME,      SQL_DESC_LABEL,
                              SQL_DESC_BASE_COLUMN_NAME, SQL_DESC_BASE_TABLE_NAME,   SQL_DESC_LITERAL_PREFIX,
                              SQL_DESC_LITERAL_SUFFIX,   SQL_DESC_LOCAL_TYPE_NAME,   SQL_DESC_PARAMETER_TYPE,
                              SQL_DESC_ROWVER,           SQL_DESC_NULLABLE,          SQL_DESC_NAME,
                              SQL_DESC_UNNAMED,
                          })

#undef LUMARA_DEFINE_FIXED_VALUE
