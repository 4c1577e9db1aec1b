#include "src/lib/odbc_api/supported_functions.h"

#include <initializer_list>
#include <utility>

namespace lumara::supported_functions {
namespace {

using IdRanges = std::initializer_list<std::pair<int, int>>;

// SQLDescribeParam is left out everywhere: the service describes no parameters, so the entry point always
// answers HYC00, and applications that see it listed call it for every parameter they bind.
// The single-id answer leaves out the ODBC 2 ids that the driver manager maps onto ODBC 3 functions.
constexpr IdRanges kSingleIds = {
    {SQL_API_SQLBINDCOL, SQL_API_SQLDISCONNECT},
    {SQL_API_SQLEXECDIRECT, SQL_API_SQLFETCH},
    {SQL_API_SQLFREESTMT, SQL_API_SQLSETCURSORNAME},
    {SQL_API_SQLCOLUMNS, SQL_API_SQLDRIVERCONNECT},
    {SQL_API_SQLGETDATA, SQL_API_SQLGETINFO},
    {SQL_API_SQLGETTYPEINFO, SQL_API_SQLPUTDATA},
    {SQL_API_SQLSPECIALCOLUMNS, SQL_API_SQLDATASOURCES},
    {SQL_API_SQLFOREIGNKEYS, SQL_API_SQLNUMPARAMS},
    {SQL_API_SQLPRIMARYKEYS, SQL_API_SQLPROCEDURES},
    {SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLBINDPARAMETER},
    {SQL_API_SQLALLOCHANDLE, SQL_API_SQLALLOCHANDLE},
    {SQL_API_SQLCLOSECURSOR, SQL_API_SQLGETENVATTR},
    {SQL_API_SQLGETSTMTATTR, SQL_API_SQLGETSTMTATTR},
    {SQL_API_SQLSETCONNECTATTR, SQL_API_SQLFETCHSCROLL},
};

constexpr IdRanges kOdbc2Ids = {
    {SQL_API_SQLALLOCCONNECT, SQL_API_SQLTRANSACT},
    {SQL_API_SQLCOLUMNS, SQL_API_SQLDATASOURCES},
    {SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLPROCEDURES},
    {SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLBINDPARAMETER},
};

// SQLCancelHandle is 1022 in this platform's headers (1550 elsewhere): the driver manager asks with its
// own number, so the bitmap must use it.
constexpr IdRanges kOdbc3Ids = {
    {SQL_API_SQLALLOCCONNECT, SQL_API_SQLTRANSACT},          {SQL_API_SQLCOLUMNS, SQL_API_SQLDATASOURCES},
    {SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLPROCEDURES},
    {SQL_API_SQLTABLEPRIVILEGES, SQL_API_SQLALLOCHANDLESTD}, {SQL_API_SQLALLOCHANDLE, SQL_API_SQLGETENVATTR},
    {SQL_API_SQLGETSTMTATTR, SQL_API_SQLGETSTMTATTR},        {SQL_API_SQLSETCONNECTATTR, SQL_API_SQLFETCHSCROLL},
    {SQL_API_SQLCANCELHANDLE, SQL_API_SQLCANCELHANDLE},
};

static_assert(SQL_API_SQLTRANSACT == 23 && SQL_API_SQLCOLUMNS == 40 && SQL_API_SQLPROCEDURES == 67 &&
              SQL_API_SQLTABLEPRIVILEGES == 70 && SQL_API_SQLBINDPARAMETER == 72 && SQL_API_SQLALLOCHANDLESTD == 73);
static_assert(SQL_API_SQLALLOCHANDLE == 1001 && SQL_API_SQLGETENVATTR == 1012 && SQL_API_SQLGETSTMTATTR == 1014 &&
              SQL_API_SQLSETCONNECTATTR == 1016 && SQL_API_SQLFETCHSCROLL == 1021);
static_assert(SQL_API_SQLDRIVERCONNECT == 41 && SQL_API_SQLGETDATA == 43 && SQL_API_SQLGETINFO == 45 &&
              SQL_API_SQLDESCRIBEPARAM == 58 && SQL_API_SQLDATASOURCES == 57 &&
              SQL_API_SQLEXTENDEDFETCH == 59 && SQL_API_SQLCLOSECURSOR == 1003);

bool InRanges(IdRanges ranges, int id) {
    for (const auto& [first, last] : ranges) {
        if (id >= first && id <= last) return true;
    }
    return false;
}

std::array<SQLUSMALLINT, 100> BuildOdbc2Array() {
    std::array<SQLUSMALLINT, 100> answer{};
    for (int id = 0; id < 100; ++id) answer[id] = InRanges(kOdbc2Ids, id) ? SQL_TRUE : SQL_FALSE;
    return answer;
}

std::array<SQLUSMALLINT, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE> BuildOdbc3Bitmap() {
    std::array<SQLUSMALLINT, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE> bitmap{};
    for (const auto& [first, last] : kOdbc3Ids) {
        for (int id = first; id <= last; ++id) bitmap[id >> 4] |= static_cast<SQLUSMALLINT>(1u << (id & 0xF));
    }
    return bitmap;
}

}  // namespace

bool IsSupported(SQLUSMALLINT function_id) noexcept {
    return InRanges(kSingleIds, function_id);
}

const std::array<SQLUSMALLINT, 100>& Odbc2Array() noexcept {
    static const std::array<SQLUSMALLINT, 100> answer = BuildOdbc2Array();
    return answer;
}

const std::array<SQLUSMALLINT, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE>& Odbc3Bitmap() noexcept {
    static const std::array<SQLUSMALLINT, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE> bitmap = BuildOdbc3Bitmap();
    return bitmap;
}

}  // namespace lumara::supported_functions
