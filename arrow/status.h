#pragma once

#include <memory>
#include <string>
#include <utility>

namespace arrow {

enum class StatusCode : char {
    OK = 0,
    OutOfMemory = 1,
    KeyError = 2,
    TypeError = 3,
    Invalid = 4,
    IOError = 5,
    CapacityError = 6,
    IndexError = 7,
    NotImplemented = 10,
    UnknownError = 9,
};

// The outcome of an operation: OK, or a code with a message. Cheap to copy when OK.
class Status {
public:
    Status() noexcept = default;
    Status(StatusCode code, std::string message);

    static Status OK() { return Status(); }
    static Status OutOfMemory(std::string message) { return Status(StatusCode::OutOfMemory, std::move(message)); }
    static Status KeyError(std::string message) { return Status(StatusCode::KeyError, std::move(message)); }
    static Status TypeError(std::string message) { return Status(StatusCode::TypeError, std::move(message)); }
    static Status Invalid(std::string message) { return Status(StatusCode::Invalid, std::move(message)); }
    static Status IOError(std::string message) { return Status(StatusCode::IOError, std::move(message)); }
    static Status CapacityError(std::string message) { return Status(StatusCode::CapacityError, std::move(message)); }
    static Status IndexError(std::string message) { return Status(StatusCode::IndexError, std::move(message)); }
    static Status NotImplemented(std::string message) {
        return Status(StatusCode::NotImplemented, std::move(message));
    }

    bool ok() const noexcept { return state_ == nullptr; }
    StatusCode code() const noexcept { return state_ ? state_->code : StatusCode::OK; }
    bool IsOutOfMemory() const noexcept { return code() == StatusCode::OutOfMemory; }
    bool IsIOError() const noexcept { return code() == StatusCode::IOError; }
    bool IsInvalid() const noexcept { return code() == StatusCode::Invalid; }
    bool IsNotImplemented() const noexcept { return code() == StatusCode::NotImplemented; }
    const std::string& message() const noexcept;
    // The code's name, ": " and the message ("OK" for success).
    std::string ToString() const;
    std::string CodeAsString() const;

private:
    struct State {
        StatusCode code;
        std::string message;
    };
    std::shared_ptr<const State> state_;
};

}  // namespace arrow

#define ARROW_CONCAT_INNER(a, b) a##b
#define ARROW_CONCAT(a, b) ARROW_CONCAT_INNER(a, b)

#define ARROW_RETURN_NOT_OK(expr)                    \
    do {                                             \
        ::arrow::Status _arrow_status = (expr);      \
        if (!_arrow_status.ok()) return _arrow_status; \
    } while (false)

#define ARROW_ASSIGN_OR_RAISE_IMPL(result_name, lhs, rexpr) \
    auto result_name = (rexpr);                             \
    if (!result_name.ok()) return result_name.status();     \
    lhs = std::move(result_name).ValueUnsafe()

#define ARROW_ASSIGN_OR_RAISE(lhs, rexpr) \
    ARROW_ASSIGN_OR_RAISE_IMPL(ARROW_CONCAT(_arrow_result_, __LINE__), lhs, rexpr)
