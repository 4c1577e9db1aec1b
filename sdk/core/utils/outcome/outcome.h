#pragma once

#include "sdk/core/utils/logging/log_macros.h"

#include <cstdint>
#include <utility>

namespace Zuro::Utils {

// Either the result of a call or its error, so that no operation needs to throw. Reading the side that is
// not set is a programming error: it is logged at Fatal and the caller gets the default value.
template <typename R, typename E>
class Outcome {
public:
    Outcome() : m_success(false) {}
    Outcome(const R& result) : m_result(result), m_success(true) {}
    Outcome(R&& result) : m_result(std::move(result)), m_success(true) {}
    Outcome(const E& error) : m_error(error), m_success(false) {}
    Outcome(E&& error) : m_error(std::move(error)), m_success(false) {}

    // Carries a failure across result types.
    template <typename OTHER_R>
    Outcome(const Outcome<OTHER_R, E>& other) : m_error(other.GetErrorUnchecked()), m_success(other.IsSuccess()) {}

    Outcome(const Outcome&) = default;
    Outcome(Outcome&&) = default;
    Outcome& operator=(const Outcome&) = default;
    Outcome& operator=(Outcome&&) = default;

    bool IsSuccess() const { return m_success; }
    int32_t GetRetryCount() const { return m_retryCount; }
    void SetRetryCount(int32_t retryCount) { m_retryCount = retryCount; }

    const R& GetResult() const {
        if (!m_success) ReportMisuse("GetResult called on a failed outcome! Result is not initialized!");
        return m_result;
    }
    R& GetResult() {
        if (!m_success) ReportMisuse("GetResult called on a failed outcome! Result is not initialized!");
        return m_result;
    }
    R&& GetResultWithOwnership() {
        if (!m_success) ReportMisuse("GetResult called on a failed outcome! Result is not initialized!");
        return std::move(m_result);
    }

    const E& GetError() const {
        if (m_success) ReportMisuse("GetError called on a success outcome! Error is not initialized!");
        return m_error;
    }

    const E& GetErrorUnchecked() const { return m_error; }

private:
    static void ReportMisuse(const char* text) {
        ZURO_LOGSTREAM_FATAL("Outcome", text);
        ZURO_LOGSTREAM_FLUSH();
    }

    R m_result{};
    E m_error{};
    bool m_success;
    int32_t m_retryCount = 0;
};

}  // namespace Zuro::Utils
