/*
 * Counts the holders of an object atomically and runs its callback when the last one lets go. The
 * count starts at 1, so the creator's own reference needs a release as well.
 */
#include "runtime/common/ref_count.h"

/* Overlays the start of a counted object: one pointer, then the count. */
struct zuro_ref_counted_layout {
    void* allocator;
    struct zuro_ref_count ref_count;
};

void zuro_ref_count_init(struct zuro_ref_count* ref_count, void* object, zuro_simple_completion_callback* on_zero_fn) {
    __atomic_store_n(&ref_count->ref_count, 1, __ATOMIC_SEQ_CST);
    ref_count->object = object;
    ref_count->on_zero_fn = on_zero_fn;
}

void* zuro_ref_count_acquire(struct zuro_ref_count* ref_count) {
    __atomic_fetch_add(&ref_count->ref_count, 1, __ATOMIC_SEQ_CST);
    return ref_count->object;
}

size_t zuro_ref_count_release(struct zuro_ref_count* ref_count) {
    uint64_t before = __atomic_fetch_sub(&ref_count->ref_count, 1, __ATOMIC_SEQ_CST);
    /* The decrement returns the old value in the same atomic step, so of several threads releasing
       at once just one sees 1. */
    if (before == 1) {
        ref_count->on_zero_fn(ref_count->object);
    }
    /* Uses the local value, since the callback may have freed the object. */
    return (size_t)(before - 1);
}

void* zuro_ref_counted_acquire(void* object) {
    if (object) {
        zuro_ref_count_acquire(&((struct zuro_ref_counted_layout*)object)->ref_count);
    }
    return object;
}

size_t zuro_ref_counted_release(void* object) {
    if (!object) {
        return 0;
    }
    return zuro_ref_count_release(&((struct zuro_ref_counted_layout*)object)->ref_count);
}
