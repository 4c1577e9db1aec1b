/*
 * Registers the package's error messages on start-up and removes them on shut-down, with one flag
 * that makes repeated calls do nothing.
 */
#include "runtime/compression/compression.h"

#include "runtime/common/common.h"

#include <stdbool.h>

static const struct zuro_error_info s_errors[] = {
    ZURO_DEFINE_ERROR_INFO(ZURO_ERROR_COMPRESSION_UNKNOWN_SYMBOL, "Compression encountered an unknown symbol.",
                           "zuro-c-compression"),
};

static const struct zuro_error_info_list s_error_list = {
    .error_list = s_errors,
    .count = sizeof(s_errors) / sizeof(s_errors[0]),
};

// Written only by the process's start-up and shut-down paths.
static bool s_initialized;

void zuro_compression_library_init(struct zuro_allocator* allocator) {
    if (s_initialized) return;
    s_initialized = true;
    // Repeated init calls are not counted: the first clean-up undoes them all.
    zuro_common_library_init(allocator);
    zuro_register_error_info(&s_error_list);
}

void zuro_compression_library_clean_up(void) {
    if (!s_initialized) return;
    s_initialized = false;
    // Reverse order of init: the list is unregistered before the common library is cleaned up.
    zuro_unregister_error_info(&s_error_list);
    zuro_common_library_clean_up();
}
