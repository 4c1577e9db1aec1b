/*
 * Routes the public CRC calls to an implementation that suits the processor. The first call for a
 * checksum tests the features and caches a function pointer in an atomic; later calls load that
 * pointer and skip the tests, and library start-up can fill all three in advance. The entry points
 * then cut the input into lengths that fit an int and pass the running CRC from piece to piece.
 * Combining needs no data and goes straight to the table file's arithmetic.
 */
#include "runtime/checksums/crc.h"

#include "runtime/checksums/checksums_library.h"
#include "runtime/checksums/crc_paths.h"
#include "runtime/common/cpu_feature.h"

#include <limits.h>
#include <stdatomic.h>
#include <stdbool.h>

typedef uint32_t(crc32_fn)(const uint8_t* input, int length, uint32_t previous);
typedef uint64_t(crc64_fn)(const uint8_t* input, int length, uint64_t previous);

// Chosen once by the processor's features; concurrent first callers store the same pointers.
static _Atomic(crc32_fn*) s_crc32_impl;
static _Atomic(crc32_fn*) s_crc32c_impl;
static _Atomic(crc64_fn*) s_crc64nvme_impl;

static bool has_wide_clmul(void) {
    // Plain CLMUL is required as well because the 512-bit paths finish with 128-bit folds and hand
    // short input to the 128-bit path.
    return zuro_cpu_has_feature(ZURO_CPU_FEATURE_AVX512) && zuro_cpu_has_feature(ZURO_CPU_FEATURE_VPCLMULQDQ) &&
           zuro_cpu_has_feature(ZURO_CPU_FEATURE_CLMUL);
}

static uint32_t crc32c_sse42(const uint8_t* input, int length, uint32_t previous) {
    return zuro_crc32c_hw(input, length, previous, 0);
}

static uint32_t crc32c_sse42_avx512(const uint8_t* input, int length, uint32_t previous) {
    return zuro_crc32c_hw(input, length, previous, 1);
}

static crc32_fn* select_crc32(void) {
    crc32_fn* impl = atomic_load_explicit(&s_crc32_impl, memory_order_acquire);
    if (impl != NULL) return impl;
    // No instruction computes this polynomial; carry-less folding still beats the tables by far.
    if (has_wide_clmul()) {
        impl = zuro_crc32_avx512;
    } else if (zuro_cpu_has_feature(ZURO_CPU_FEATURE_CLMUL) && zuro_cpu_has_feature(ZURO_CPU_FEATURE_SSE_4_1)) {
        impl = zuro_crc32_clmul;
    } else {
        impl = zuro_crc32_sw;
    }
    atomic_store_explicit(&s_crc32_impl, impl, memory_order_release);
    return impl;
}

static crc32_fn* select_crc32c(void) {
    crc32_fn* impl = atomic_load_explicit(&s_crc32c_impl, memory_order_acquire);
    if (impl != NULL) return impl;
    if (zuro_cpu_has_feature(ZURO_CPU_FEATURE_SSE_4_2)) {
        // These wrappers fix the use_avx512 argument, which gives both variants the three-argument
        // shape the cached pointer needs.
        impl = has_wide_clmul() ? crc32c_sse42_avx512 : crc32c_sse42;
    } else {
        impl = zuro_crc32c_sw;
    }
    atomic_store_explicit(&s_crc32c_impl, impl, memory_order_release);
    return impl;
}

static crc64_fn* select_crc64nvme(void) {
    crc64_fn* impl = atomic_load_explicit(&s_crc64nvme_impl, memory_order_acquire);
    if (impl != NULL) return impl;
    if (has_wide_clmul()) {
        impl = zuro_crc64nvme_avx512;
    } else if (zuro_cpu_has_feature(ZURO_CPU_FEATURE_CLMUL) && zuro_cpu_has_feature(ZURO_CPU_FEATURE_AVX2)) {
        // Processors with AVX2 also have SSE4.1, which the folding code is compiled for.
        impl = zuro_crc64nvme_clmul;
    } else {
        impl = zuro_crc64nvme_sw;
    }
    atomic_store_explicit(&s_crc64nvme_impl, impl, memory_order_release);
    return impl;
}

void zuro_checksums_select_crc_implementations(void) {
    // The returned pointers are dropped; the calls matter for filling the caches, so later
    // checksum calls return early.
    select_crc32();
    select_crc32c();
    select_crc64nvme();
}

// The implementations take int lengths: longer input goes in pieces, each continuing from the last.
static uint32_t run_crc32(crc32_fn* impl, const uint8_t* input, size_t length, uint32_t crc) {
    // A length of exactly INT_MAX skips the loop and goes through the final call. For 2^32 + 77
    // bytes the loop runs twice and leaves 79 bytes, which the cast to int then holds without
    // loss.
    while (length > (size_t)INT_MAX) {
        crc = impl(input, INT_MAX, crc);
        input += INT_MAX;
        length -= INT_MAX;
    }
    return impl(input, (int)length, crc);
}

uint32_t zuro_checksums_crc32_ex(const uint8_t* input, size_t length, uint32_t previous_crc32) {
    return run_crc32(select_crc32(), input, length, previous_crc32);
}

uint32_t zuro_checksums_crc32c_ex(const uint8_t* input, size_t length, uint32_t previous_crc32c) {
    return run_crc32(select_crc32c(), input, length, previous_crc32c);
}

uint64_t zuro_checksums_crc64nvme_ex(const uint8_t* input, size_t length, uint64_t previous_crc64) {
    crc64_fn* impl = select_crc64nvme();
    // Cut up as in run_crc32, but with a 64-bit running value, which that helper's types could not
    // carry.
    while (length > (size_t)INT_MAX) {
        previous_crc64 = impl(input, INT_MAX, previous_crc64);
        input += INT_MAX;
        length -= INT_MAX;
    }
    return impl(input, (int)length, previous_crc64);
}

uint32_t zuro_checksums_crc32_combine(uint32_t crc1, uint32_t crc2, uint64_t len2) {
    // The length stays 64 bits wide here: the cost grows with its number of bits, so no cutting
    // into pieces is needed.
    return zuro_crc32_combine_sw(crc1, crc2, len2);
}

uint32_t zuro_checksums_crc32c_combine(uint32_t crc1, uint32_t crc2, uint64_t len2) {
    return zuro_crc32c_combine_sw(crc1, crc2, len2);
}

uint64_t zuro_checksums_crc64nvme_combine(uint64_t crc1, uint64_t crc2, uint64_t len2) {
    return zuro_crc64nvme_combine_sw(crc1, crc2, len2);
}
