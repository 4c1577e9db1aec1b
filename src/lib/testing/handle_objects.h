#pragma once

// The driver's own object behind a handle that the exported functions gave out, for tests that set up or read
// what no ODBC call reaches.

#include "src/lib/odbc_handles/odbc_handle.h"

#include <sql.h>

namespace testing_support {

template <typename T>
T& ObjectOf(SQLHANDLE handle) {
    return *static_cast<T*>(static_cast<OdbcHandle*>(handle));
}

}  // namespace testing_support
