#pragma once

#include <stddef.h>
#include <stdint.h>

// The XXH3 builds of the xxHash library: the packaged library is the baseline (SSE2); the same source is
// compiled here a second and third time for AVX2 and AVX-512. All share the library's state layout and
// give identical results. `state` is an XXH3_state_t.

#ifdef __cplusplus
extern "C" {
#endif

typedef int(zuro_xxh3_update_fn)(void* state, const void* input, size_t length);
typedef uint64_t(zuro_xxh3_64_fn)(const void* input, size_t length, uint64_t seed);

int zuro_xxh3_update_baseline(void* state, const void* input, size_t length);
int zuro_xxh3_update_avx2(void* state, const void* input, size_t length);
int zuro_xxh3_update_avx512(void* state, const void* input, size_t length);

uint64_t zuro_xxh3_64_baseline(const void* input, size_t length, uint64_t seed);
uint64_t zuro_xxh3_64_avx2(const void* input, size_t length, uint64_t seed);
uint64_t zuro_xxh3_64_avx512(const void* input, size_t length, uint64_t seed);

// The update chosen by zuro_checksums_library_init, or null before it ran.
zuro_xxh3_update_fn* zuro_xxh3_selected_update(void);
void zuro_xxh3_select(void);

#ifdef __cplusplus
}
#endif
