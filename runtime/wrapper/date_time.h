#pragma once

#include "runtime/common/date_time.h"

#include <chrono>
#include <cstdint>

namespace Zuro::Crt {

// A point in time with millisecond precision, as the signing time and credential expirations are kept.
class DateTime {
public:
    // Now.
    DateTime();
    // The time point cut to whole milliseconds since the epoch, whatever the clock's own tick; times
    // before the epoch are out of range.
    explicit DateTime(std::chrono::system_clock::time_point timepoint);

    uint64_t Millis() const;

private:
    zuro_date_time m_value;
};

}  // namespace Zuro::Crt
