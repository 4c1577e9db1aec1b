#pragma once

#include "src/lib/odbc_api/driver.h"

// Entry lines of the exported functions, named after the export itself. The TRACE forms skip the logger
// call altogether while the log is off; all forms are guarded, so a failing logger never fails the call.
#define ODBC_ENTRY(...)                                                        \
    do {                                                                       \
        if (::Driver::Instance().GetLogger().IsEnabled()) {                    \
            LOG_NOTHROW(::Logger::TRACE, __func__ __VA_OPT__(, ) __VA_ARGS__); \
        }                                                                      \
    } while (0)
#define ODBC_ENTRY_HANDLE(handle) ODBC_ENTRY("odbc handle", handle)
#define ODBC_ENTRY_DEBUG_HANDLE(handle) LOG_NOTHROW(::Logger::DEBUG, __func__, "odbc handle", handle)
