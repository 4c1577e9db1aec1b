#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// Open-addressing hash table with linear probing and Robin Hood displacement, keyed by opaque pointers
// with caller callbacks for hash, equality and destruction.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_byte_cursor;
struct zuro_string;

struct zuro_hash_table {
    void* p_impl;
};

struct zuro_hash_element {
    const void* key;
    void* value;
};

enum zuro_hash_iter_status {
    ZURO_HASH_ITER_STATUS_DONE = 0,
    ZURO_HASH_ITER_STATUS_DELETE_CALLED = 1,
    ZURO_HASH_ITER_STATUS_READY_FOR_USE = 2,
};

struct zuro_hash_iter {
    const struct zuro_hash_table* map;
    struct zuro_hash_element element;
    size_t slot;
    size_t limit;
    enum zuro_hash_iter_status status;
};

typedef uint64_t(zuro_hash_fn)(const void* key);
typedef bool(zuro_hash_callback_eq_fn)(const void* a, const void* b);
typedef void(zuro_hash_callback_destroy_fn)(void* key_or_value);

// Bits of a foreach callback's result.
enum {
    ZURO_COMMON_HASH_TABLE_ITER_CONTINUE = 1 << 0,
    ZURO_COMMON_HASH_TABLE_ITER_DELETE = 1 << 1,
    ZURO_COMMON_HASH_TABLE_ITER_ERROR = 1 << 2,
};

int zuro_hash_table_init(struct zuro_hash_table* map, struct zuro_allocator* alloc, size_t size, zuro_hash_fn* hash_fn,
                         zuro_hash_callback_eq_fn* equals_fn, zuro_hash_callback_destroy_fn* destroy_key_fn,
                         zuro_hash_callback_destroy_fn* destroy_value_fn);
void zuro_hash_table_clean_up(struct zuro_hash_table* map);
void zuro_hash_table_clear(struct zuro_hash_table* map);
size_t zuro_hash_table_get_entry_count(const struct zuro_hash_table* map);
int zuro_hash_table_find(const struct zuro_hash_table* map, const void* key, struct zuro_hash_element** p_elem);
int zuro_hash_table_create(struct zuro_hash_table* map, const void* key, struct zuro_hash_element** p_elem,
                           int* was_created);
int zuro_hash_table_put(struct zuro_hash_table* map, const void* key, void* value, int* was_created);
int zuro_hash_table_remove(struct zuro_hash_table* map, const void* key, struct zuro_hash_element* p_value,
                           int* was_present);
int zuro_hash_table_remove_element(struct zuro_hash_table* map, struct zuro_hash_element* p_value);
int zuro_hash_table_foreach(struct zuro_hash_table* map,
                            int (*callback)(void* context, struct zuro_hash_element* p_element), void* context);

struct zuro_hash_iter zuro_hash_iter_begin(const struct zuro_hash_table* map);
bool zuro_hash_iter_done(const struct zuro_hash_iter* iter);
void zuro_hash_iter_next(struct zuro_hash_iter* iter);
void zuro_hash_iter_delete(struct zuro_hash_iter* iter, bool destroy_contents);

// Standard callbacks.
uint64_t zuro_hash_c_string(const void* item);
uint64_t zuro_hash_string(const void* item);
uint64_t zuro_hash_byte_cursor_ptr(const void* item);
uint64_t zuro_hash_ptr(const void* item);
uint64_t zuro_hash_combine(uint64_t item1, uint64_t item2);
uint64_t zuro_hash_byte_cursor_ptr_ignore_case(const void* item);
bool zuro_hash_callback_c_str_eq(const void* a, const void* b);
bool zuro_hash_callback_string_eq(const void* a, const void* b);
void zuro_hash_callback_string_destroy(void* a);
bool zuro_ptr_eq(const void* a, const void* b);
// Equality of two struct zuro_byte_cursor pointers (the keys of zuro_hash_byte_cursor_ptr).
bool zuro_hash_callback_byte_cursor_eq(const void* a, const void* b);
bool zuro_hash_callback_byte_cursor_eq_ignore_case(const void* a, const void* b);

// The names other layers use for the cursor hashes.
#define zuro_hash_byte_cursor zuro_hash_byte_cursor_ptr
#define zuro_hash_byte_cursor_ignore_case zuro_hash_byte_cursor_ptr_ignore_case

// Bob Jenkins's lookup3 hashlittle2: *pc and *pb carry the seeds in and the two hashes out.
void zuro_hashlittle2(const void* key, size_t length, uint32_t* pc, uint32_t* pb);

#ifdef __cplusplus
}
#endif
