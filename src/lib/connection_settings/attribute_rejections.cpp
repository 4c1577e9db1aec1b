#include "src/lib/connection_settings/attribute_rejections.h"

#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Statement and connection attributes and descriptor fields share one table; an identifier used by two
// families is named by its first entry.
constexpr std::array<std::pair<SQLINTEGER, const char*>, 81> kAttributeNameTable{{
    {6, "SQL_ATTR_CURSOR_TYPE"},
    {9, "SQL_ROWSET_SIZE"},
    {10014, "SQL_ATTR_METADATA_ID"},
    {12, "SQL_ATTR_USE_BOOKMARKS"},
    {14, "SQL_ATTR_ROW_NUMBER"},
    {11, "SQL_ATTR_RETRIEVE_DATA"},
    {0, "SQL_ATTR_QUERY_TIMEOUT"},
    {2, "SQL_ATTR_NOSCAN"},
    {1, "SQL_ATTR_MAX_ROWS"},
    {3, "SQL_ATTR_MAX_LENGTH"},
    {103, "SQL_ATTR_LOGIN_TIMEOUT"},
    {112, "SQL_ATTR_PACKET_SIZE"},
    {115, "SQL_ATTR_ANSI_APP"},
    {101, "SQL_ATTR_ACCESS_MODE"},
    {108, "SQL_ATTR_TXN_ISOLATION"},
    {102, "SQL_ATTR_AUTOCOMMIT"},
    {4, "SQL_ATTR_ASYNC_ENABLE"},
    {110, "SQL_ATTR_ODBC_CURSORS"},
    {10001, "SQL_ATTR_AUTO_IPD"},
    {111, "SQL_ATTR_QUIET_MODE"},
    {5, "SQL_ATTR_ROW_BIND_TYPE"},
    {8, "SQL_ATTR_KEYSET_SIZE"},
    {10, "SQL_ATTR_SIMULATE_CURSOR"},
    {16, "SQL_ATTR_FETCH_BOOKMARK_PTR"},
    {29, "SQL_ATTR_ASYNC_STMT_EVENT"},
    {104, "SQL_ATTR_TRACE"},
    {105, "SQL_ATTR_TRACEFILE"},
    {106, "SQL_ATTR_TRANSLATE_LIB"},
    {107, "SQL_ATTR_TRANSLATE_OPTION"},
    {114, "SQL_ATTR_DISCONNECT_BEHAVIOR"},
    {116, "SQL_ATTR_RESET_CONNECTION"},
    {117, "SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE"},
    {118, "SQL_ATTR_DBC_INFO_TOKEN"},
    {119, "SQL_ATTR_ASYNC_DBC_EVENT"},
    {1207, "SQL_ATTR_ENLIST_IN_DTC"},
    {1208, "SQL_ATTR_ENLIST_IN_XA"},
    {1209, "SQL_ATTR_CONNECTION_DEAD"},
    {13, "SQL_GET_BOOKMARK"},
    {17, "SQL_ATTR_PARAM_BIND_OFFSET_PTR"},
    {18, "SQL_ATTR_PARAM_BIND_TYPE"},
    {19, "SQL_ATTR_PARAM_OPERATION_PTR"},
    {20, "SQL_ATTR_PARAM_STATUS_PTR"},
    {21, "SQL_ATTR_PARAMS_PROCESSED_PTR"},
    {22, "SQL_ATTR_PARAMSET_SIZE"},
    {23, "SQL_ATTR_ROW_BIND_OFFSET_PTR"},
    {24, "SQL_ATTR_ROW_OPERATION_PTR"},
    {25, "SQL_ATTR_ROW_STATUS_PTR"},
    {26, "SQL_ATTR_ROWS_FETCHED_PTR"},
    {27, "SQL_ATTR_ROW_ARRAY_SIZE"},
    {30, "SQL_ATTR_ASYNC_STMT_PCALLBACK"},
    {31, "SQL_ATTR_ASYNC_STMT_PCONTEXT"},
    {120, "SQL_ATTR_ASYNC_DBC_PCALLBACK"},
    {121, "SQL_ATTR_ASYNC_DBC_PCONTEXT"},
    {10010, "SQL_ATTR_APP_ROW_DESC"},
    {10011, "SQL_ATTR_APP_PARAM_DESC"},
    {10012, "SQL_ATTR_IMP_ROW_DESC"},
    {10013, "SQL_ATTR_IMP_PARAM_DESC"},
    {1099, "SQL_DESC_ALLOC_TYPE"},
    {1001, "SQL_DESC_COUNT"},
    {7, "SQL_ATTR_CONCURRENCY"},
    {1010, "SQL_DESC_DATA_PTR"},
    {1011, "SQL_DESC_NAME"},
    {1009, "SQL_DESC_INDICATOR_PTR"},
    {28, "SQL_DESC_LITERAL_SUFFIX"},
    {1003, "SQL_DESC_LENGTH"},
    {1013, "SQL_DESC_OCTET_LENGTH"},
    {32, "SQL_DESC_NUM_PREC_RADIX"},
    {1002, "SQL_DESC_TYPE"},
    {1006, "SQL_DESC_SCALE"},
    {1005, "SQL_DESC_PRECISION"},
    {1012, "SQL_DESC_UNNAMED"},
    {1008, "SQL_DESC_NULLABLE"},
    {33, "SQL_DESC_PARAMETER_TYPE"},
    {1004, "SQL_DESC_OCTET_LENGTH_PTR"},
    {1007, "SQL_DESC_DATETIME_INTERVAL_CODE"},
    {15, "SQL_ATTR_ENABLE_AUTO_IPD"},
    {-2, "SQL_ATTR_CURSOR_SENSITIVITY"},
    {-1, "SQL_ATTR_CURSOR_SCROLLABLE"},
    {109, "SQL_ATTR_CURRENT_CATALOG"},
    {113, "SQL_ATTR_CONNECTION_TIMEOUT"},
    {34, "SQL_DESC_ROWS_PROCESSED_PTR"},
}};

constexpr SQLINTEGER kDriverSpecificFirst = 0x4000;
constexpr SQLINTEGER kDriverSpecificLast = 0x7FFF;

}  // namespace

const char* GetAttributeName(SQLINTEGER attribute) {
    for (const auto& [id, name] : kAttributeNameTable) {
        if (id == attribute) return name;
    }
    return "UNKNOWN";
}

void ThrowAttributeRejection(const std::string& message, const char* sql_state, SQLINTEGER attribute,
                             SQLRETURN return_code) {
    const std::string text = message + ": " + GetAttributeName(attribute) + " (" + std::to_string(attribute) + ")";
    Logger& logger = Logger::Instance();
    if (logger.IsEnabled()) {
        logger.LogNoThrow(Logger::TRACE, __FILE__, __LINE__, "ThrowAttributeRejection",
                          "Exception thrown, message:", text, "code:", sql_state);
    }
    throw SqlException(text, sql_state, return_code, 0);
}

void RejectAsyncNotification(SQLINTEGER attribute) {
    ThrowAttributeRejection("Driver does not support asynchronous notification", "S1118", attribute, SQL_ERROR);
}

void RejectOptionValueChanged(SQLINTEGER attribute) {
    ThrowAttributeRejection("Option value changed", "01S02", attribute, SQL_SUCCESS_WITH_INFO);
}

void RejectNotImplemented(SQLINTEGER attribute) {
    ThrowAttributeRejection("Optional feature not implemented", "HYC00", attribute, SQL_ERROR);
}

void RejectAttributeId(SQLINTEGER attribute) {
    if (attribute < kDriverSpecificFirst || attribute > kDriverSpecificLast) {
        ThrowAttributeRejection("Invalid attribute/option identifier", "HY092", attribute, SQL_ERROR);
    }
    RejectNotImplemented(attribute);
}

bool IsValueAllowed(uint64_t value, std::span<const uint64_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

void RequireAllowedValue(SQLINTEGER attribute, uint64_t value, std::span<const uint64_t> allowed) {
    if (!IsValueAllowed(value, allowed)) {
        ThrowAttributeRejection("Invalid attribute value", "HY024", attribute, SQL_ERROR);
    }
}
