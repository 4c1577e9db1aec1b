/*
 * Runs a blocking name resolution on a detached thread and hands its result to one waiter through
 * a heap record the two share. The start call creates the record, the thread fills it in under the
 * mutex and signals, and the wait call moves the addresses out. Abandoning only sets a flag that
 * wakes the waiter; the thread still runs to its end. The waiter and the thread each let go
 * exactly once, in either order.
 */
#include "compat/net/name_lookup.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

struct compat_net_lookup {
    explicit compat_net_lookup(const char* name) : host(name) {}

    std::mutex mutex;
    std::condition_variable changed;
    const std::string host;
    // Guarded by the mutex.
    bool ended = false;
    bool abandoned = false;
    int code = 0;
    compat_net_address* addresses = nullptr;
    size_t count = 0;
    // The waiter and the look-up's thread; the last to let go frees the record.
    int holders = 2;
};

namespace {

// Called with the mutex not held: the last holder frees the record, with the addresses nobody took.
void LetGo(compat_net_lookup* lookup) {
    bool last = false;
    {
        // The scope ends before the delete below, because a mutex must not be destroyed while it
        // is locked.
        std::lock_guard<std::mutex> lock(lookup->mutex);
        last = --lookup->holders == 0;
    }
    if (!last) return;
    compat_net_free_addresses(lookup->addresses);
    delete lookup;
}

void LookUp(compat_net_lookup* lookup) {
    compat_net_address* addresses = nullptr;
    size_t count = 0;
    const int code = compat_net_resolve(lookup->host.c_str(), &addresses, &count);
    {
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->code = code;
        lookup->addresses = addresses;
        lookup->count = count;
        lookup->ended = true;
        lookup->changed.notify_all();
    }
    LetGo(lookup);
}

}  // namespace

extern "C" struct compat_net_lookup* compat_net_lookup_start(const char* host) {
    compat_net_lookup* lookup = nullptr;
    try {
        lookup = new compat_net_lookup(host);
        // If the thread cannot start, the constructor throws and no second holder exists, so the
        // handlers delete the record directly instead of letting go.
        std::thread(LookUp, lookup).detach();
        return lookup;
    } catch (const std::system_error&) {
        delete lookup;
        return nullptr;
    } catch (const std::bad_alloc&) {
        delete lookup;
        return nullptr;
    }
}

extern "C" int compat_net_lookup_wait(struct compat_net_lookup* lookup, struct compat_net_address** addresses,
                                      size_t* count) {
    std::unique_lock<std::mutex> lock(lookup->mutex);
    lookup->changed.wait(lock, [lookup] { return lookup->ended || lookup->abandoned; });
    *addresses = nullptr;
    *count = 0;
    // Abandonment wins even over a finished look-up; its addresses then stay in the record for the
    // last holder to free.
    if (lookup->abandoned) return COMPAT_NET_LOOKUP_ABANDONED;
    *addresses = lookup->addresses;
    *count = lookup->count;
    // The caller owns the addresses now; clearing the pointer keeps LetGo from freeing them too.
    lookup->addresses = nullptr;
    lookup->count = 0;
    return lookup->code;
}

extern "C" void compat_net_lookup_abandon(struct compat_net_lookup* lookup) {
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->abandoned = true;
    lookup->changed.notify_all();
}

extern "C" void compat_net_lookup_release(struct compat_net_lookup* lookup) {
    LetGo(lookup);
}
