/*
 * Starts and stops the checksum code: start-up sets up the common library, has the CRC and XXH3
 * implementations chosen and records the caller's allocator, which the state accessor then hands
 * out in place of the default.
 */
#include "runtime/checksums/checksums_library.h"

#include "runtime/checksums/crc.h"
#include "runtime/checksums/xxh3_paths.h"
#include "runtime/common/allocator.h"
#include "runtime/common/common.h"

#include <stdbool.h>

// Written by start-up and shut-down only, which the embedding layer never runs concurrently with use.
static bool s_initialized;
static struct zuro_allocator* s_state_allocator;

struct zuro_allocator* zuro_checksums_state_allocator(void) {
    return s_state_allocator != NULL ? s_state_allocator : zuro_default_allocator();
}

void zuro_checksums_library_init(struct zuro_allocator* allocator) {
    // A second start-up with no clean-up between returns here, so its allocator is ignored.
    if (s_initialized) return;
    s_initialized = true;
    zuro_common_library_init(allocator);
    zuro_checksums_select_crc_implementations();
    zuro_xxh3_select();
    s_state_allocator = allocator;
}

void zuro_checksums_library_clean_up(void) {
    if (!s_initialized) return;
    s_initialized = false;
    zuro_common_library_clean_up();
}
