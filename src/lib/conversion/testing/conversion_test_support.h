#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "src/lib/conversion/column.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/sql_exception.h"

namespace conversion_testing {

// The SQLSTATE a call throws, "" when it returns normally, "runtime:<text>" for another exception.
inline std::string StateOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const SqlException& error) {
        return error.GetSqlState();
    } catch (const std::exception& error) {
        return std::string("runtime:") + error.what();
    }
    return "";
}

// A column holding one value from a cell text, set up as a result fetcher does.
inline Column ColumnFromText(SQLSMALLINT sql_type, const std::string& text, bool keep_cell_text = false,
                             int32_t binary_format = kSpacedHexPairs) {
    Column column;
    column.SetKeepCellText(keep_cell_text);
    column.SetBinaryTextFormat(binary_format);
    column.ResetForType(sql_type, false);
    column.SetValueFromText(text, true);
    return column;
}

// A target for a buffer of the given C type.
inline ConversionTarget TargetFor(SQLSMALLINT c_type, void* buffer, SQLLEN buffer_length, SQLLEN* indicator) {
    ConversionTarget target;
    target.c_type = c_type;
    target.data = buffer;
    target.buffer_length = buffer_length;
    target.length_indicator = indicator;
    return target;
}

inline std::string WarningState(const ConversionTarget& target) {
    return target.has_warning && target.warning_sql_state != nullptr ? target.warning_sql_state : "";
}

}  // namespace conversion_testing
