/*
 * Wraps the packaged xxHash library as the baseline XXH3 and keeps the first choice of update
 * build made from the processor's features. zuro_xxh3_select publishes it in an atomic pointer,
 * and zuro_xxh3_selected_update reads it back, getting null until then.
 */
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "runtime/checksums/xxh3_paths.h"
#include "runtime/common/cpu_feature.h"

#include <stdatomic.h>

int zuro_xxh3_update_baseline(void* state, const void* input, size_t length) {
    return XXH3_64bits_update((XXH3_state_t*)state, input, length) == XXH_OK ? 0 : -1;
}

uint64_t zuro_xxh3_64_baseline(const void* input, size_t length, uint64_t seed) {
    return XXH3_64bits_withSeed(input, length, seed);
}

static _Atomic(zuro_xxh3_update_fn*) s_update;

zuro_xxh3_update_fn* zuro_xxh3_selected_update(void) {
    return atomic_load_explicit(&s_update, memory_order_acquire);
}

void zuro_xxh3_select(void) {
    if (zuro_xxh3_selected_update() != NULL) return;
    zuro_xxh3_update_fn* update = zuro_xxh3_update_baseline;
    if (zuro_cpu_has_feature(ZURO_CPU_FEATURE_AVX2)) update = zuro_xxh3_update_avx2;
    /* Tested last, so it wins when the processor has both features. */
    if (zuro_cpu_has_feature(ZURO_CPU_FEATURE_AVX512)) update = zuro_xxh3_update_avx512;
    atomic_store_explicit(&s_update, update, memory_order_release);
}
