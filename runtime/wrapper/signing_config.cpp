/*
 * Gives a new signing configuration the current time as its signing date, until
 * SetSigningTimepoint puts another in place.
 */
#include "runtime/wrapper/signing_config.h"

#include "runtime/common/date_time.h"

namespace Zuro::Crt::Auth {

ZuroSigningConfig::ZuroSigningConfig(zuro_allocator* allocator) : m_allocator(allocator) {
    zuro_date_time now;
    zuro_date_time_init_now(&now);
    m_config.dateMillis = static_cast<int64_t>(zuro_date_time_as_millis(&now));
}

}  // namespace Zuro::Crt::Auth
