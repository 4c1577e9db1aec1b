#pragma once

#include "src/lib/transports/arrow_ipc/arrow_accessors.h"

#include <memory>

namespace lumara::arrow_ipc::accessors {

// The text of any cell rendered whole (nested values, intervals, durations, unions, unsigned integers,
// fixed-size binaries and binaries with a logical kind), delivered piece by piece: a cut is the warning
// 01004 and the next piece goes on where it stopped. Each row is rendered once and kept while its pieces
// are read.
std::unique_ptr<Accessor> MakeTextArrayAccessor(const arrow::Array& array, SQLSMALLINT c_type,
                                                const CharacterTextOptions& options, const arrow::Field* field);

// Numbers, booleans, decimals, dates, times and timestamps written as text straight into the element, in the
// text form and with the truncation answers of the general conversion (whole in one call; a cut through the
// integral digits is 22003, any other cut 01004). A temporal value outside the ODBC ranges is delivered as
// its rendered text, as the general path delivers it. Null for any other type, and for a column whose field
// carries an extension kind.
std::unique_ptr<Accessor> MakeValueTextAccessor(const arrow::Array& array, SQLSMALLINT c_type,
                                                const CharacterTextOptions& options, const arrow::Field* field);

}  // namespace lumara::arrow_ipc::accessors
