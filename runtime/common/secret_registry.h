#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// The process's live secrets: the values that requests carry or sign-ins hold (passwords, client secrets,
// tokens, assertions), registered by whoever holds one for as long as it is held, so that every log line and
// every message can be masked against them. The same value may be held by several holders; it stays live
// until the last one releases it. The runtime keeps the set so that its own code can register what it sends
// (a token read from a file, a key it signs with); the SDK masks its lines and the driver's against it.

#ifdef __cplusplus
extern "C" {
#endif

// The value counts as shown only where it stands as a word of its own (a one-time passcode, whose digits
// stand inside other numbers all the time).
#define ZURO_SECRET_AS_A_WORD 1

struct zuro_secret_view {
    const char* bytes;
    size_t length;
    int flags;  // ZURO_SECRET_AS_A_WORD or 0
};

// Adds a holder of the value (copied), counting wherever it is shown. An empty value is no secret and is
// ignored. 0, or -1 with ZURO_ERROR_OOM raised when the copy cannot be made.
int zuro_secret_register(const char* bytes, size_t length);
// The same with the flags given: a value held with other flags is another live secret.
int zuro_secret_register_as(const char* bytes, size_t length, int flags);

// Removes one holder of the value (held with the flags given); the copy is wiped and freed with its last
// holder. A value that is not live is ignored.
void zuro_secret_release(const char* bytes, size_t length);
void zuro_secret_release_as(const char* bytes, size_t length, int flags);

// Whether any secret is live: one atomic read, for the sinks to skip the set when nothing is held.
bool zuro_secrets_any_live(void);

// A number that changes whenever a value becomes live or stops being live (one atomic read): what was built
// from the set (a matcher of the values) holds while it is the same.
uint64_t zuro_secrets_generation(void);

// Calls `visit` with every live value while no value can be added or released; the
// views are valid only during the call, which must neither register nor release a secret nor take another lock
// that a fork takes (compat/thread/fork_guarded_lock.h): the fork may hold that one while it waits for the call's
// end. Returns what
// `visit` returned, or 0 when no secret is live (then `visit` is not called).
int zuro_secrets_visit(int (*visit)(const struct zuro_secret_view* values, size_t count, void* context), void* context);

#ifdef __cplusplus
}
#endif
