/*
 * Keeps a point in time in a zuro_date_time, set from now or from a time point and read back as
 * milliseconds.
 */
#include "runtime/wrapper/date_time.h"

namespace Zuro::Crt {

DateTime::DateTime() {
    zuro_date_time_init_now(&m_value);
}

DateTime::DateTime(std::chrono::system_clock::time_point timepoint) {
    // The cast drops the fraction: 1,999,999 ns becomes 1 ms.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(timepoint.time_since_epoch());
    zuro_date_time_init_epoch_millis(&m_value, static_cast<uint64_t>(millis.count()));
}

uint64_t DateTime::Millis() const {
    return zuro_date_time_as_millis(&m_value);
}

}  // namespace Zuro::Crt
