#pragma once

#include "src/lib/sql_exception.h"

#include <cstdint>
#include <string>

// A failed read of a result object in object storage (its metadata or a range of it). The service error type
// tells a refused read from a missing object, which decides whether another transport may be tried.
class StrovaObjectReadError : public SqlException {
public:
    // Service error types of the platform's error enumeration that the transport choice tells apart.
    static constexpr int32_t kAccessDenied = 15;
    static constexpr int32_t kResourceNotFound = 16;
    static constexpr int32_t kNoSuchBucket = 141;
    static constexpr int32_t kNoSuchKey = 142;

    StrovaObjectReadError(const std::string& message, int32_t error_type, int32_t http_status)
        : SqlException(message, "HY000", SQL_ERROR, 0), error_type_(error_type), http_status_(http_status) {}

    int32_t GetErrorType() const noexcept { return error_type_; }
    int32_t GetHttpStatus() const noexcept { return http_status_; }

private:
    int32_t error_type_;
    int32_t http_status_;
};
