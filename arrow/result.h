#pragma once

#include "arrow/status.h"

#include <cassert>
#include <optional>
#include <utility>

namespace arrow {

// A value or the Status that explains why there is none.
template <typename T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit like the value it carries
    Result(Status status) : status_(std::move(status)) {  // NOLINT
        if (status_.ok()) status_ = Status::Invalid("a Result was built from an OK status without a value");
    }

    bool ok() const noexcept { return value_.has_value(); }
    const Status& status() const noexcept { return status_; }
    const T& ValueOrDie() const& { return *value_; }
    T& ValueOrDie() & { return *value_; }
    T ValueOrDie() && { return std::move(*value_); }
    T ValueUnsafe() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    T& operator*() & { return *value_; }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }

private:
    Status status_;
    std::optional<T> value_;
};

}  // namespace arrow
