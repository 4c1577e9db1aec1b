#pragma once

#include "src/lib/core/sql_exception.h"

#include <cstdint>
#include <string>

// One read of a result object in object storage. A ranged read covers the bytes `offset` through
// `offset + range_length` inclusive.
struct StrovaObjectLocation {
    std::string bucket;
    std::string key;
    // The key followed by ".metadata"; logged only.
    std::string metadata_key;
    uint64_t offset = 0;
    uint64_t range_length = 0;
    // The object's length; 0 until it has been asked for.
    uint64_t total_length = 0;
    bool end_reached = false;
};

// A failed read of a result object in object storage (its metadata or a range of it). The service error type
// tells a refused read from a missing object, which decides whether another transport may be tried. Its message
// is "Cannot read the result object strova://<bucket>/<key>" followed by the detail.
class StrovaObjectReadError : public SqlException {
public:
    // Service error types of the platform's error enumeration that the transport choice tells apart.
    static constexpr int32_t kAccessDenied = 15;
    static constexpr int32_t kResourceNotFound = 16;
    static constexpr int32_t kNoSuchBucket = 141;
    static constexpr int32_t kNoSuchKey = 142;
    // The SDK's catch-all error type, for failures found on the driver's side.
    static constexpr int32_t kUnknown = 100;
    // The SDK's type of a reply its client refused for what it brought (a body framed two ways, header or
    // trailer lines past their bounds, frames without a byte past the read time-out).
    static constexpr int32_t kValidation = 14;

    // A request the object storage refused ("HY000"), or one that got no reply at all (`http_status` -1: "08S01",
    // the link failed as it does for every other service's request without an answer).
    StrovaObjectReadError(const std::string& message, int32_t error_type, int32_t http_status, bool retryable = false,
                          std::string detail = {})
        : SqlException(message, http_status < 0 ? "08S01" : "HY000", SQL_ERROR, 0),
          detail_(std::move(detail)),
          error_type_(error_type),
          http_status_(http_status),
          retryable_(retryable) {}

    // A transfer that broke off or never delivered the object's bytes ("08S01", communication link failure).
    StrovaObjectReadError(const StrovaObjectLocation& location, const std::string& text)
        : SqlException(MessageFor(location, ": " + text), "08S01", SQL_ERROR, 0),
          detail_(": " + text),
          error_type_(kUnknown),
          http_status_(0),
          retryable_(false) {}

    static std::string MessageFor(const StrovaObjectLocation& location, const std::string& detail) {
        return "Cannot read the result object strova://" + location.bucket + "/" + location.key + detail;
    }

    const std::string& GetDetail() const noexcept { return detail_; }
    int32_t GetErrorType() const noexcept { return error_type_; }
    int32_t GetHttpStatus() const noexcept { return http_status_; }
    bool IsRetryable() const noexcept { return retryable_; }
    // The client refused the object storage's answer for what it brought (whatever its status line said),
    // which another request would bring again.
    bool IsRefusedReply() const noexcept { return error_type_ == kValidation && !retryable_; }

private:
    std::string detail_;
    int32_t error_type_;
    int32_t http_status_;
    bool retryable_;
};
