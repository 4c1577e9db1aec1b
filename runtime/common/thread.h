#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/common/byte_buf.h"

// Every thread the runtime starts goes through zuro_thread_launch. A thread is joinable (its owner joins
// it) or managed (the runtime joins it lazily; library shut-downs wait for all of them).

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;

enum zuro_thread_detach_state {
    ZURO_THREAD_NOT_CREATED = 1,
    ZURO_THREAD_JOINABLE = 2,
    ZURO_THREAD_JOIN_COMPLETED = 3,
    ZURO_THREAD_MANAGED = 4,
};

enum zuro_thread_join_strategy {
    ZURO_THREAD_JOIN_MANUAL = 0,
    ZURO_THREAD_JOIN_MANAGED = 1,
};

struct zuro_thread_options {
    size_t stack_size;
    // Negative: no affinity.
    int32_t cpu_id;
    enum zuro_thread_join_strategy join_strategy;
    // UTF-8; empty: no name.
    struct zuro_byte_cursor name;
};

typedef uint64_t zuro_thread_id_t;

struct zuro_thread {
    struct zuro_allocator* allocator;
    enum zuro_thread_detach_state detach_state;
    pthread_t thread_id;
    // Whether thread_id holds a thread this record may still join.
    bool has_handle;
};

struct zuro_thread_start_record;

const struct zuro_thread_options* zuro_default_thread_options(void);
int zuro_thread_init(struct zuro_thread* thread, struct zuro_allocator* allocator);
int zuro_thread_launch(struct zuro_thread* thread, void (*func)(void* arg), void* arg,
                       const struct zuro_thread_options* options);
int zuro_thread_join(struct zuro_thread* thread);
void zuro_thread_clean_up(struct zuro_thread* thread);
enum zuro_thread_detach_state zuro_thread_get_detach_state(struct zuro_thread* thread);
zuro_thread_id_t zuro_thread_get_id(struct zuro_thread* thread);
zuro_thread_id_t zuro_thread_current_thread_id(void);
bool zuro_thread_thread_id_equal(zuro_thread_id_t t1, zuro_thread_id_t t2);
void zuro_thread_current_sleep(uint64_t nanos);
int zuro_thread_current_at_exit(void (*callback)(void* user_data), void* user_data);

void zuro_thread_increment_unjoined_count(void);
void zuro_thread_decrement_unjoined_count(void);
size_t zuro_thread_get_managed_thread_count(void);
void zuro_thread_pending_join_add(struct zuro_thread_start_record* start_record);
int zuro_thread_join_all_managed(void);
void zuro_thread_initialize_thread_management(void);

// The processors are numbered in groups of 64, each with a 64-bit mask: an affinity request for cpu_id on a
// machine with `processor_count` active processors names group cpu_id / 64 and processor cpu_id % 64 in it;
// an id beyond them names processor 0 of group 0.
#define ZURO_THREAD_PROCESSORS_PER_GROUP 64
struct zuro_thread_affinity {
    uint64_t mask;
    uint16_t group;
};
struct zuro_thread_affinity zuro_thread_affinity_for(int32_t cpu_id, size_t processor_count);
// The processor a launch asking for cpu_id pins its thread to: the affinity's group times 64 plus the
// processor within the group. A launch pins no thread to a processor outside the launching thread's own
// affinity (the process's CPU set, unless the launcher was pinned itself): it logs a warning and leaves the
// new thread on its creator's processors.
size_t zuro_thread_processor_for(int32_t cpu_id, size_t processor_count);

#ifdef __cplusplus
}
#endif
