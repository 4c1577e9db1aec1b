#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// Readiness polling over epoll with an eventfd for wake-ups: the stand-in for the completion port the
// event loop of other platforms waits on. One poller per loop thread; only wake may be called from other
// threads.

#ifdef __cplusplus
extern "C" {
#endif

enum compat_poller_event {
    COMPAT_POLLER_READABLE = 1,
    COMPAT_POLLER_WRITABLE = 2,
    COMPAT_POLLER_HANG_UP = 4,
    COMPAT_POLLER_ERROR = 8,
};

struct compat_poller;

struct compat_poller_ready {
    // The pointer given when the descriptor was added; null for the wake-up descriptor.
    void* user_data;
    int events;
};

// Null with errno set when the kernel objects cannot be made.
struct compat_poller* compat_poller_new(void);
void compat_poller_destroy(struct compat_poller* poller);

// Edge-triggered interest in the event kinds; 0 or -1 with errno.
int compat_poller_add(struct compat_poller* poller, int fd, int events, void* user_data);
int compat_poller_remove(struct compat_poller* poller, int fd);

// Waits at most timeout_ms (negative: without limit) and fills up to capacity entries; returns their count
// (0 on time-out or interruption). A pending wake-up appears as one entry with a null user_data and is
// consumed.
int compat_poller_wait(struct compat_poller* poller, struct compat_poller_ready* ready, int capacity, int timeout_ms);
// Any thread: makes the next (or current) wait return.
void compat_poller_wake(struct compat_poller* poller);

#ifdef __cplusplus
}
#endif
