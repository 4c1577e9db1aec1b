// The xxHash library's XXH3 compiled for AVX-512; only called on processors that have it.
// g++ compiles the rest of the file for AVX-512 and defines the feature's macro, from which the library picks
// its AVX-512 loop and includes the intrinsics; clang has no such pragma, so it is given the target of every
// function, the intrinsics and the loop by name.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#include <immintrin.h>
#define XXH_VECTOR XXH_AVX512
#else
#pragma GCC target("avx512f")
#endif

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "runtime/checksums/xxh3_paths.h"

int zuro_xxh3_update_avx512(void* state, const void* input, size_t length) {
    return XXH3_64bits_update((XXH3_state_t*)state, input, length) == XXH_OK ? 0 : -1;
}

uint64_t zuro_xxh3_64_avx512(const void* input, size_t length, uint64_t seed) {
    return XXH3_64bits_withSeed(input, length, seed);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
