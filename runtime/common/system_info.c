/*
 * Answers processor questions from the number of online processors and builds a reference-counted
 * environment record around that number. The machine is presented as a single processor group, so
 * the group index passed in is ignored. Loading hands out the first reference, acquire adds one,
 * and the release that drops the last one runs s_destroy_env, which frees the record with the
 * allocator stored in it.
 */
#include "runtime/common/system_info.h"

#include <unistd.h>

#include "runtime/common/allocator.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"

size_t zuro_system_info_processor_count(void) {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf reports failure as -1; that and zero become 1, so callers can divide by the result.
    return count > 0 ? (size_t)count : 1;
}

uint16_t zuro_get_cpu_group_count(void) {
    return 1;
}

size_t zuro_get_cpu_count_for_group(uint16_t group_idx) {
    (void)group_idx;
    return zuro_system_info_processor_count();
}

// Fills exactly the given number of entries, whatever the real processor count is. With 8 entries,
// indexes 4 to 7 are marked; with 3, 3 / 2 rounds down to 1, so indexes 1 and 2 are. A single
// entry needs the length check, because 1 > 0 would mark it.
void zuro_get_cpu_ids_for_group(uint16_t group_idx, struct zuro_cpu_info* cpu_ids_array, size_t cpu_ids_array_length) {
    (void)group_idx;
    for (size_t i = 0; i < cpu_ids_array_length; ++i) {
        cpu_ids_array[i].cpu_id = (int32_t)i;
        // Logical processors of the upper half are taken for hyper-threads of the lower half.
        cpu_ids_array[i].suspected_hyper_thread = cpu_ids_array_length > 1 && i + 1 > cpu_ids_array_length / 2;
    }
}

static void s_destroy_env(void* arg) {
    struct zuro_system_environment* env = arg;
    zuro_byte_buf_clean_up(&env->virtualization_vendor);
    zuro_byte_buf_clean_up(&env->product_name);
    zuro_mem_release(env->allocator, env);
}

struct zuro_system_environment* zuro_system_environment_load(struct zuro_allocator* allocator) {
    struct zuro_system_environment* env = zuro_mem_calloc(allocator, 1, sizeof(*env));
    env->allocator = allocator;
    zuro_ref_count_init(&env->ref_count, env, s_destroy_env);
    ZURO_LOGF_DEBUG(ZURO_LS_COMMON_GENERAL,
                    "id=%p: platform specific environment loading is not implemented for this platform.", (void*)env);
    // The zeroed allocation leaves both buffers empty, so the log calls below replace a null
    // pointer with an empty string.
    struct zuro_byte_cursor vendor = zuro_byte_cursor_from_buf(&env->virtualization_vendor);
    struct zuro_byte_cursor trimmed_vendor = zuro_byte_cursor_trim_pred(&vendor, zuro_char_is_space);
    ZURO_LOGF_TRACE(ZURO_LS_COMMON_GENERAL, "id=%p: virtualization vendor detected as \"%.*s\"", (void*)env,
                    (int)trimmed_vendor.len, trimmed_vendor.ptr ? (const char*)trimmed_vendor.ptr : "");
    struct zuro_byte_cursor product = zuro_byte_cursor_from_buf(&env->product_name);
    struct zuro_byte_cursor trimmed_product = zuro_byte_cursor_trim_pred(&product, zuro_char_is_space);
    ZURO_LOGF_TRACE(ZURO_LS_COMMON_GENERAL, "id=%p: virtualization product name detected as \"%.*s \"", (void*)env,
                    (int)trimmed_product.len, trimmed_product.ptr ? (const char*)trimmed_product.ptr : "");
    env->os = ZURO_PLATFORM_OS_UNKNOWN;
    env->cpu_count = zuro_system_info_processor_count();
    env->cpu_group_count = 1;
    return env;
}

struct zuro_system_environment* zuro_system_environment_acquire(struct zuro_system_environment* env) {
    zuro_ref_count_acquire(&env->ref_count);
    return env;
}

void zuro_system_environment_release(struct zuro_system_environment* env) {
    if (env) {
        zuro_ref_count_release(&env->ref_count);
    }
}
