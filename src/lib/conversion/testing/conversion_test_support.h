#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "src/lib/conversion/column.h"
#include "src/lib/conversion/conversion_target.h"
#include "src/lib/core/sql_exception.h"

namespace testing_support {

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

}  // namespace testing_support

namespace testing_support {

// The outcome of converting one value into a fixed-size target.
struct Outcome {
    std::string state;  // thrown SQLSTATE, "" on success
    SQLSMALLINT result = -1;
    std::string warning;  // recorded warning SQLSTATE
    SQLLEN indicator = -99;
    unsigned char bytes[64] = {};

    template <typename T>
    T As() const {
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
};

// Converts `value` into a buffer of C type `c_type`; `configure` may adjust the target first.
inline Outcome ConvertTo(const ColumnValue& value, SQLSMALLINT c_type,
                         const std::function<void(ConversionTarget&)>& configure = {}) {
    Column column;
    column.MutableValue() = value;
    Outcome outcome;
    ConversionTarget target = TargetFor(c_type, outcome.bytes, sizeof(outcome.bytes), &outcome.indicator);
    if (configure) configure(target);
    outcome.state = StateOf([&] { outcome.result = column.TransformDataToUserBuffer(target); });
    outcome.warning = WarningState(target);
    return outcome;
}

}  // namespace testing_support
