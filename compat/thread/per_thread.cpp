#include "compat/thread/per_thread.h"

#include <type_traits>

namespace compat::thread {

static_assert(std::is_unsigned_v<pthread_key_t> && sizeof(pthread_key_t) <= sizeof(unsigned),
              "a key plus one fits the stored value");

bool ThreadEndKey::Get(pthread_key_t& key) noexcept {
    unsigned known = key_plus_one_.load(std::memory_order_acquire);
    if (known == 0) {
        pthread_key_t made;
        if (pthread_key_create(&made, free_) != 0) return false;
        // Two threads asking first both make one: the first stored is the key, the other is given back.
        if (key_plus_one_.compare_exchange_strong(known, made + 1, std::memory_order_acq_rel)) {
            known = made + 1;
        } else {
            pthread_key_delete(made);
        }
    }
    key = known - 1;
    return true;
}

}  // namespace compat::thread
