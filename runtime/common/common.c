/*
 * Brings the shared modules up once and takes them down again, with one flag that makes a repeated
 * call of either function do nothing and allows a fresh start after a shut-down.
 */
#include "runtime/common/common.h"

#include <stdbool.h>

#include "runtime/common/cpu_feature.h"
#include "runtime/common/error.h"
#include "runtime/common/json.h"
#include "runtime/common/logging.h"
#include "runtime/common/thread.h"

// Start-up and shut-down run on one thread, before and after any other use of the runtime.
static bool s_common_library_initialized = false;

void zuro_common_library_init(struct zuro_allocator* allocator) {
    if (s_common_library_initialized) {
        return;
    }
    s_common_library_initialized = true;
    zuro_register_error_info(zuro_common_error_info_list());
    zuro_register_log_subject_info_list(zuro_common_log_subject_list());
    zuro_thread_initialize_thread_management();
    zuro_json_module_init(allocator);
    // Asking for each feature now means that detection and the AVX2 decision are cached before
    // other threads can ask.
    for (int feature = 0; feature < ZURO_CPU_FEATURE_COUNT; ++feature) {
        (void)zuro_cpu_has_feature((enum zuro_cpu_feature_name)feature);
    }
    (void)zuro_common_avx2_enabled();
}

void zuro_common_library_clean_up(void) {
    if (!s_common_library_initialized) {
        return;
    }
    s_common_library_initialized = false;
    // Managed threads are joined first, while the error and log tables they may use are still
    // registered.
    zuro_thread_join_all_managed();
    zuro_unregister_error_info(zuro_common_error_info_list());
    zuro_unregister_log_subject_info_list(zuro_common_log_subject_list());
    zuro_json_module_clean_up();
}
