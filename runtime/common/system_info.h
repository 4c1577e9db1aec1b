/*
 * Declares the processor queries and the shared environment record for C and C++ callers. A record
 * comes from load, is shared through acquire and is given back through release, once for the load
 * and once for each acquire.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"
#include "runtime/common/ref_count.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

// The hyper-thread mark is a guess from the entry's position, not something read from the
// processor.
struct zuro_cpu_info {
    int32_t cpu_id;
    bool suspected_hyper_thread;
};

enum zuro_platform_os { ZURO_PLATFORM_OS_UNKNOWN = 0 };

// Reference counted: release with zuro_system_environment_release.
struct zuro_system_environment {
    struct zuro_allocator* allocator;
    struct zuro_ref_count ref_count;
    struct zuro_byte_buf virtualization_vendor;
    struct zuro_byte_buf product_name;
    enum zuro_platform_os os;
    // Taken once at load, so it does not follow processors that go online or offline later.
    size_t cpu_count;
    uint16_t cpu_group_count;
    // Load leaves this null.
    void* impl;
};

size_t zuro_system_info_processor_count(void);
uint16_t zuro_get_cpu_group_count(void);
size_t zuro_get_cpu_count_for_group(uint16_t group_idx);
// Entry i is processor i, marked a suspected hyper-thread when i > count / 2 - 1.
void zuro_get_cpu_ids_for_group(uint16_t group_idx, struct zuro_cpu_info* cpu_ids_array, size_t cpu_ids_array_length);
// The name other layers use for zuro_get_cpu_ids_for_group.
#define zuro_system_info_cpu_ids_for_group zuro_get_cpu_ids_for_group

struct zuro_system_environment* zuro_system_environment_load(struct zuro_allocator* allocator);
struct zuro_system_environment* zuro_system_environment_acquire(struct zuro_system_environment* env);
void zuro_system_environment_release(struct zuro_system_environment* env);

#ifdef __cplusplus
}
#endif
