/*
 * Keeps one private copy of each distinct pair of value and flags, with a count of its holders,
 * under one process-wide lock. Registering a pair that is already there adds a holder; a new one
 * gets a copy and an entry, and the release of its last holder removes both. A parallel array of
 * views, rebuilt when the set changes, is what visitors are shown. Two atomics, the number of live
 * entries and a generation, can be read without the lock.
 */
#include "runtime/common/secret_registry.h"

#include "compat/thread/fork_guarded_lock.h"
#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/mutex.h"
#include "runtime/common/secure_zero.h"

#include <string.h>

// A handful of values is live at a time (a connection's keys, the tokens of the steps in flight): a
// sorted array beats a hash table here, and hands the sinks their views without a copy.
struct live_secret {
    char* bytes;
    size_t length;
    int flags;
    size_t holders;
};

static struct zuro_mutex s_lock = ZURO_MUTEX_INIT;
static pthread_once_t s_lock_guard_once = PTHREAD_ONCE_INIT;
static struct live_secret* s_secrets = NULL;
static struct zuro_secret_view* s_views = NULL;
static size_t s_count = 0;
static size_t s_capacity = 0;
static size_t s_live = 0;
static uint64_t s_generation = 0;

static void s_guard_lock_across_forks(void) {
    compat_thread_guard_leaf_lock_across_forks(&s_lock.mutex_handle);
}

// Every log line and diagnostic of any thread, a forked child's too, masks through the registry. A leaf lock:
// under it nothing but the registry's own memory is touched, and a visitor only copies what it is shown.
static void s_lock_registry(void) {
    // The fork guard must be in place before the lock is first taken, whichever thread comes
    // first.
    pthread_once(&s_lock_guard_once, s_guard_lock_across_forks);
    zuro_mutex_lock(&s_lock);
}

// Returns s_count when nothing matches, so callers test found < s_count. Flags are compared too:
// one value held with 0 and with ZURO_SECRET_AS_A_WORD has two entries.
static size_t s_find(const char* bytes, size_t length, int flags) {
    for (size_t i = 0; i < s_count; ++i) {
        if (s_secrets[i].length == length && s_secrets[i].flags == flags &&
            memcmp(s_secrets[i].bytes, bytes, length) == 0) {
            return i;
        }
    }
    return s_count;
}

// Makes room for one more entry by doubling: 8, then 16, then 32. Both new arrays are allocated
// before an old one is given up, so a failure leaves the registry as it was.
static int s_reserve_one_more(void) {
    if (s_count < s_capacity) {
        return 0;
    }
    const size_t capacity = s_capacity == 0 ? 8 : s_capacity * 2;
    struct live_secret* secrets = zuro_mem_calloc(zuro_default_allocator(), capacity, sizeof(*secrets));
    struct zuro_secret_view* views = zuro_mem_calloc(zuro_default_allocator(), capacity, sizeof(*views));
    if (secrets == NULL || views == NULL) {
        zuro_mem_release(zuro_default_allocator(), secrets);
        zuro_mem_release(zuro_default_allocator(), views);
        return -1;
    }
    if (s_count > 0) {
        // Entries hold pointers, so growing copies no secret bytes.
        memcpy(secrets, s_secrets, s_count * sizeof(*secrets));
        memcpy(views, s_views, s_count * sizeof(*views));
    }
    zuro_mem_release(zuro_default_allocator(), s_secrets);
    zuro_mem_release(zuro_default_allocator(), s_views);
    s_secrets = secrets;
    s_views = views;
    s_capacity = capacity;
    return 0;
}

// The views the sinks are handed mirror the entries; the set has changed.
static void s_rebuild_views(void) {
    for (size_t i = 0; i < s_count; ++i) {
        s_views[i].bytes = s_secrets[i].bytes;
        s_views[i].length = s_secrets[i].length;
        s_views[i].flags = s_secrets[i].flags;
    }
    __atomic_store_n(&s_live, s_count, __ATOMIC_RELEASE);
    // Changes only with the set: when one value is registered twice and released twice, starting
    // with no holder, it moves at the first registration and at the last release.
    __atomic_add_fetch(&s_generation, 1, __ATOMIC_RELEASE);
}

int zuro_secret_register(const char* bytes, size_t length) {
    return zuro_secret_register_as(bytes, length, 0);
}

int zuro_secret_register_as(const char* bytes, size_t length, int flags) {
    if (bytes == NULL || length == 0) {
        return 0;
    }
    int result = 0;
    s_lock_registry();
    const size_t found = s_find(bytes, length, flags);
    if (found < s_count) {
        ++s_secrets[found].holders;
    } else {
        // Room comes first, so a copy is made only when there is a slot for it. If the copy then
        // fails, s_count is unchanged and the larger arrays stay for the next try.
        char* copy = s_reserve_one_more() == 0 ? zuro_mem_acquire(zuro_default_allocator(), length) : NULL;
        if (copy == NULL) {
            result = zuro_raise_error(ZURO_ERROR_OOM);
        } else {
            memcpy(copy, bytes, length);
            s_secrets[s_count] = (struct live_secret){.bytes = copy, .length = length, .flags = flags, .holders = 1};
            ++s_count;
            s_rebuild_views();
        }
    }
    zuro_mutex_unlock(&s_lock);
    return result;
}

void zuro_secret_release(const char* bytes, size_t length) {
    zuro_secret_release_as(bytes, length, 0);
}

void zuro_secret_release_as(const char* bytes, size_t length, int flags) {
    if (bytes == NULL || length == 0) {
        return;
    }
    s_lock_registry();
    const size_t found = s_find(bytes, length, flags);
    if (found < s_count && --s_secrets[found].holders == 0) {
        // The wipe needs the entry's pointer and length, so it comes before the memory is freed
        // and the entry overwritten.
        zuro_secure_zero(s_secrets[found].bytes, s_secrets[found].length);
        zuro_mem_release(zuro_default_allocator(), s_secrets[found].bytes);
        // Closes the gap and keeps the order: with three entries and found at 0, two move down;
        // for the last entry, none.
        memmove(&s_secrets[found], &s_secrets[found + 1], (s_count - found - 1) * sizeof(*s_secrets));
        --s_count;
        s_rebuild_views();
    }
    zuro_mutex_unlock(&s_lock);
}

bool zuro_secrets_any_live(void) {
    return __atomic_load_n(&s_live, __ATOMIC_ACQUIRE) != 0;
}

uint64_t zuro_secrets_generation(void) {
    return __atomic_load_n(&s_generation, __ATOMIC_ACQUIRE);
}

int zuro_secrets_visit(int (*visit)(const struct zuro_secret_view* values, size_t count, void* context),
                       void* context) {
    s_lock_registry();
    // The lock is held across the call because the views point at the registry's own copies, which
    // a release would wipe and free.
    const int result = s_count == 0 ? 0 : visit(s_views, s_count, context);
    zuro_mutex_unlock(&s_lock);
    return result;
}
