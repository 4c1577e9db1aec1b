#pragma once

#include <stddef.h>
#include <stdint.h>

// Intrusive reference count, embedded in the object that it counts. Changed only with sequentially
// consistent atomic read-modify-write operations.

#ifdef __cplusplus
extern "C" {
#endif

typedef void(zuro_simple_completion_callback)(void*);

struct zuro_ref_count {
    uint64_t ref_count;
    void* object;
    zuro_simple_completion_callback* on_zero_fn;
};

void zuro_ref_count_init(struct zuro_ref_count* ref_count, void* object, zuro_simple_completion_callback* on_zero_fn);
void* zuro_ref_count_acquire(struct zuro_ref_count* ref_count);
// Returns the count after the decrement; the on-zero callback runs when it reaches 0.
size_t zuro_ref_count_release(struct zuro_ref_count* ref_count);
// For objects that keep their count right after their allocator field; null is tolerated.
void* zuro_ref_counted_acquire(void* object);
size_t zuro_ref_counted_release(void* object);

#ifdef __cplusplus
}
#endif
