#pragma once

#include <stdbool.h>
#include <stddef.h>

// The process's live secrets: the values that requests carry or sign-ins hold (passwords, client secrets,
// tokens, assertions), registered by whoever holds one for as long as it is held, so that every log line and
// every message can be masked against them. The same value may be held by several holders; it stays live
// until the last one releases it. The runtime keeps the set so that its own code can register what it sends
// (a token read from a file, a key it signs with); the SDK masks its lines and the driver's against it.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_secret_view {
    const char* bytes;
    size_t length;
};

// Adds a holder of the value (copied). An empty value is no secret and is ignored. 0, or -1 with
// ZURO_ERROR_OOM raised when the copy cannot be made.
int zuro_secret_register(const char* bytes, size_t length);

// Removes one holder of the value; the copy is wiped and freed with its last holder. A value that is not
// live is ignored.
void zuro_secret_release(const char* bytes, size_t length);

// Whether any secret is live: one atomic read, for the sinks to skip the set when nothing is held.
bool zuro_secrets_any_live(void);

// Calls `visit` with every live value while no value can be added or released; the
// views are valid only during the call, which must neither register nor release a secret. Returns what
// `visit` returned, or 0 when no secret is live (then `visit` is not called).
int zuro_secrets_visit(int (*visit)(const struct zuro_secret_view* values, size_t count, void* context), void* context);

#ifdef __cplusplus
}
#endif
