#pragma once

#include "compat/net/net.h"

// A name look-up that its waiter may leave before it ends. getaddrinfo cannot be interrupted, and a name server
// that never answers holds it for as long as the system's resolver keeps trying (seconds, its time-out times its
// attempts). The look-up runs on a thread of its own, which touches nothing but the look-up's own record and
// frees that record itself when it ends after its waiter has gone: a waiter that is told to stop leaves at once,
// and whatever it owned may be gone by the time getaddrinfo returns.

#ifdef __cplusplus
extern "C" {
#endif

// What compat_net_lookup_wait answers once the look-up was abandoned.
#define COMPAT_NET_LOOKUP_ABANDONED (-10001)

struct compat_net_lookup;

// Starts looking the host up; NULL when no thread could be started for it.
struct compat_net_lookup* compat_net_lookup_start(const char* host);
// Waits for the look-up's end and answers as compat_net_resolve, or COMPAT_NET_LOOKUP_ABANDONED at once once
// compat_net_lookup_abandon was called, whether the look-up ended meanwhile or not.
int compat_net_lookup_wait(struct compat_net_lookup* lookup, struct compat_net_address** addresses, size_t* count);
// Ends the wait: from any thread, until the waiter has released the look-up.
void compat_net_lookup_abandon(struct compat_net_lookup* lookup);
// The waiter's last use of the look-up.
void compat_net_lookup_release(struct compat_net_lookup* lookup);

#ifdef __cplusplus
}
#endif
