/*
 * Implements a hash table with open addressing, linear probing and Robin Hood ordering, along with
 * hash and equality functions for common key types. Header and slots share one allocation behind
 * p_impl, which is replaced by one of twice the size when the load limit is reached. Insertions
 * look the key up first and continue placing from where the search stopped; removals shift
 * followers back, so no tombstones are needed. Element pointers lead straight into the slots, so
 * an insertion or removal can invalidate them. Keys and values are stored as pointers and
 * destroyed only through the optional callbacks.
 */
#include "runtime/common/hash_table.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/error.h"
#include "runtime/common/string.h"

struct hash_table_entry {
    // Must stay the first field, because zuro_hash_table_remove_element casts an element pointer
    // back to its slot.
    struct zuro_hash_element element;
    // 0 exactly when the slot is empty.
    uint64_t hash_code;
};

// Also used on the stack as a template without slots: sizes are worked out and checked there
// before memory is requested.
struct hash_table_state {
    zuro_hash_fn* hash_fn;
    zuro_hash_callback_eq_fn* equals_fn;
    // Either destroy callback may be null; the table then leaves that half of the element alone.
    zuro_hash_callback_destroy_fn* destroy_key_fn;
    zuro_hash_callback_destroy_fn* destroy_value_fn;
    struct zuro_allocator* alloc;
    // Number of slots, a power of two and at least 2.
    size_t size;
    size_t entry_count;
    // Most entries held before the table grows. It stays below size, so at least one slot is empty
    // and every probe loop ends.
    size_t max_load;
    // size - 1; ANDing with it replaces the modulo and also handles wrapping at the end of the
    // array.
    size_t mask;
    double max_load_factor;
    struct hash_table_entry slots[];
};

#define MAX_LOAD_FACTOR 0.95

// Zero marks an empty slot, so a real hash of 0 is changed to 1. A null key gets a fixed hash,
// which keeps hash_fn from being called with null.
static uint64_t s_hash_for(const struct hash_table_state* state, const void* key) {
    if (key == NULL) {
        return 42;
    }
    uint64_t hash = state->hash_fn(key);
    return hash == 0 ? 1 : hash;
}

// Identical pointers match without a call, and null matches only null, so equals_fn never receives
// a null key.
static bool s_keys_match(const struct hash_table_state* state, const void* a, const void* b) {
    return a == b || (a != NULL && b != NULL && state->equals_fn(a, b));
}

// Rounds the request up to a power of two and derives the limits. A request for 100 gives 128
// slots, mask 127 and max_load 121, as 0.95 * 128 = 121.6 is cut down. The argument counts slots
// rather than guaranteed entries: a request for 128 also gives 128 slots and grows at the 122nd
// entry.
static int s_update_template_size(struct hash_table_state* tmpl, size_t expected_elements) {
    size_t size = expected_elements < 2 ? 2 : expected_elements;
    // 2^63 is the largest power of two in a 64-bit size_t. For a larger size the doubling below
    // would shift to 0 and never finish.
    if (size > ((size_t)1 << 63)) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    size_t rounded = 1;
    while (rounded < size) {
        rounded <<= 1;
    }
    tmpl->size = rounded;
    tmpl->max_load = (size_t)(tmpl->max_load_factor * (double)rounded);
    // Keeps one slot free even if the load factor were 1 or more.
    if (tmpl->max_load >= rounded) {
        tmpl->max_load = rounded - 1;
    }
    tmpl->mask = rounded - 1;
    size_t slots_bytes = 0;
    size_t total = 0;
    // The total is computed only to detect overflow; s_alloc_state repeats the same arithmetic
    // without checks and depends on this one.
    if (__builtin_mul_overflow(rounded, sizeof(struct hash_table_entry), &slots_bytes) ||
        __builtin_add_overflow(slots_bytes, sizeof(struct hash_table_state), &total)) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    return ZURO_OP_SUCCESS;
}

static struct hash_table_state* s_alloc_state(const struct hash_table_state* tmpl) {
    // Zeroed memory makes each slot empty from the start, because its hash_code is 0.
    struct hash_table_state* state =
        zuro_mem_calloc(tmpl->alloc, 1, sizeof(struct hash_table_state) + tmpl->size * sizeof(struct hash_table_entry));
    // sizeof does not include the flexible array, so this copies the header and leaves the slots
    // zeroed.
    memcpy(state, tmpl, sizeof(*tmpl));
    return state;
}

int zuro_hash_table_init(struct zuro_hash_table* map, struct zuro_allocator* alloc, size_t size, zuro_hash_fn* hash_fn,
                         zuro_hash_callback_eq_fn* equals_fn, zuro_hash_callback_destroy_fn* destroy_key_fn,
                         zuro_hash_callback_destroy_fn* destroy_value_fn) {
    ZURO_PRECONDITION(map != NULL);
    ZURO_PRECONDITION(alloc != NULL);
    ZURO_PRECONDITION(hash_fn != NULL);
    ZURO_PRECONDITION(equals_fn != NULL);
    // Set before anything can fail, so that zuro_hash_table_clean_up after a failed init finds
    // null and does nothing.
    map->p_impl = NULL;
    struct hash_table_state tmpl = {
        .hash_fn = hash_fn,
        .equals_fn = equals_fn,
        .destroy_key_fn = destroy_key_fn,
        .destroy_value_fn = destroy_value_fn,
        .alloc = alloc,
        .max_load_factor = MAX_LOAD_FACTOR,
    };
    if (s_update_template_size(&tmpl, size)) {
        return ZURO_OP_ERR;
    }
    map->p_impl = s_alloc_state(&tmpl);
    return ZURO_OP_SUCCESS;
}

// Runs the callbacks but leaves the slots filled. The caller has to wipe or release them
// afterwards, or they would hold dangling pointers.
static void s_destroy_entries(struct hash_table_state* state) {
    if (!state->destroy_key_fn && !state->destroy_value_fn) {
        return;
    }
    for (size_t i = 0; i < state->size; ++i) {
        struct hash_table_entry* entry = &state->slots[i];
        if (!entry->hash_code) {
            continue;
        }
        if (state->destroy_key_fn) {
            state->destroy_key_fn((void*)entry->element.key);
        }
        if (state->destroy_value_fn) {
            state->destroy_value_fn(entry->element.value);
        }
    }
}

// Resets p_impl, so a second call has no effect.
void zuro_hash_table_clean_up(struct zuro_hash_table* map) {
    struct hash_table_state* state = map->p_impl;
    if (!state) {
        return;
    }
    s_destroy_entries(state);
    memset(state->slots, 0, state->size * sizeof(struct hash_table_entry));
    zuro_mem_release(state->alloc, state);
    map->p_impl = NULL;
}

// Keeps the allocation at its present size for reuse. Unlike clean-up, it needs an initialised
// map.
void zuro_hash_table_clear(struct zuro_hash_table* map) {
    struct hash_table_state* state = map->p_impl;
    s_destroy_entries(state);
    memset(state->slots, 0, state->size * sizeof(struct hash_table_entry));
    state->entry_count = 0;
}

size_t zuro_hash_table_get_entry_count(const struct zuro_hash_table* map) {
    const struct hash_table_state* state = map->p_impl;
    return state->entry_count;
}

// Finds the key; on a miss *probe_idx is the distance at which an insertion would start.
static struct hash_table_entry* s_find_entry(struct hash_table_state* state, uint64_t hash_code, const void* key,
                                             size_t* probe_idx) {
    // The home slot. With mask 7, hash 14 belongs at 14 & 7 = 6.
    size_t index = hash_code & state->mask;
    struct hash_table_entry* entry = &state->slots[index];
    if (entry->hash_code == hash_code && s_keys_match(state, entry->element.key, key)) {
        if (probe_idx) *probe_idx = 0;
        return entry;
    }
    if (entry->hash_code == 0) {
        if (probe_idx) *probe_idx = 0;
        return NULL;
    }
    size_t i = 1;
    // Probes the following slots; i is the distance from home.
    for (;; ++i) {
        index = (hash_code + i) & state->mask;
        entry = &state->slots[index];
        if (entry->hash_code == 0) {
            break;
        }
        if (entry->hash_code == hash_code && s_keys_match(state, entry->element.key, key)) {
            if (probe_idx) *probe_idx = i;
            return entry;
        }
        // How far the resident sits from its own home, wrap included. With mask 7, an entry of
        // hash 6 found at index 1 is (1 - 6) & 7 = 3 steps away.
        size_t resident_distance = (index - entry->hash_code) & state->mask;
        // Insertion lets an entry displace a resident that is nearer to its home. If the key were
        // present it would have taken this slot or an earlier one, so the search can stop without
        // reaching an empty slot.
        if (resident_distance < i) {
            break;
        }
    }
    if (probe_idx) *probe_idx = i;
    return NULL;
}

// Robin Hood placement starting at distance d; returns the slot where the entry first landed.
static struct hash_table_entry* s_emplace(struct hash_table_state* state, struct hash_table_entry entry, size_t d) {
    // Set at the first swap. Later swaps move other entries further along, so this slot still
    // holds the new one on return.
    struct hash_table_entry* landed = NULL;
    for (;; ++d) {
        size_t index = (entry.hash_code + d) & state->mask;
        struct hash_table_entry* slot = &state->slots[index];
        if (slot->hash_code == 0) {
            *slot = entry;
            return landed ? landed : slot;
        }
        size_t resident_distance = (index - slot->hash_code) & state->mask;
        // The entry further from home takes the slot and the resident moves on. With mask 7 and
        // hashes 1 and 2 in slots 1 and 2, inserting hash 9 passes slot 1 at distance 0, takes
        // slot 2 at distance 1, and pushes hash 2 into slot 3.
        if (resident_distance < d) {
            struct hash_table_entry evicted = *slot;
            *slot = entry;
            if (!landed) {
                landed = slot;
            }
            entry = evicted;
            // The evicted entry continues from its own distance; the loop's increment then takes
            // it to the next slot.
            d = resident_distance;
        }
    }
}

// Moves the entries into a table of twice the size using their stored hash codes, so hash_fn is
// not called again. On failure the old table stays in place.
static int s_expand(struct zuro_hash_table* map) {
    struct hash_table_state* old = map->p_impl;
    // Copies the header with its callbacks and entry_count, which s_emplace does not update.
    struct hash_table_state tmpl = *old;
    // With the top bit set, doubling the size would wrap to 0.
    if (old->size & ((size_t)1 << (sizeof(size_t) * 8 - 1))) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    if (s_update_template_size(&tmpl, old->size * 2)) {
        return ZURO_OP_ERR;
    }
    struct hash_table_state* fresh = s_alloc_state(&tmpl);
    for (size_t i = 0; i < old->size; ++i) {
        if (old->slots[i].hash_code) {
            s_emplace(fresh, old->slots[i], 0);
        }
    }
    // Releases memory only; keys and values now belong to the new slots, so no destroy callback
    // runs.
    zuro_mem_release(old->alloc, old);
    map->p_impl = fresh;
    return ZURO_OP_SUCCESS;
}

// A missing key is not an error: the call succeeds and *p_elem is null. A found element may be
// changed through its value, but its key must keep the same hash and equality.
int zuro_hash_table_find(const struct zuro_hash_table* map, const void* key, struct zuro_hash_element** p_elem) {
    struct hash_table_state* state = map->p_impl;
    struct hash_table_entry* entry = s_find_entry(state, s_hash_for(state, key), key, NULL);
    *p_elem = entry ? &entry->element : NULL;
    return ZURO_OP_SUCCESS;
}

// Returns the existing element or adds one with a null value for the caller to fill in. An
// existing element keeps its old key pointer, so the caller still has to deal with the key it
// passed.
int zuro_hash_table_create(struct zuro_hash_table* map, const void* key, struct zuro_hash_element** p_elem,
                           int* was_created) {
    struct hash_table_state* state = map->p_impl;
    uint64_t hash_code = s_hash_for(state, key);
    size_t probe_idx = 0;
    struct hash_table_entry* entry = s_find_entry(state, hash_code, key, &probe_idx);
    if (entry) {
        *p_elem = &entry->element;
        if (was_created) *was_created = 0;
        return ZURO_OP_SUCCESS;
    }
    if (state->entry_count == SIZE_MAX) {
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    // With 8 slots max_load is 7, so the eighth entry makes the table grow to 16 before it is
    // placed.
    if (state->entry_count + 1 > state->max_load) {
        if (s_expand(map)) {
            return ZURO_OP_ERR;
        }
        state = map->p_impl;
        // The distance found earlier applied to the old slots; in the new table the search has to
        // start from home.
        probe_idx = 0;
    }
    // Counted only after a possible expansion has succeeded, so a failure leaves the count
    // correct.
    state->entry_count++;
    struct hash_table_entry fresh = {.element = {.key = key, .value = NULL}, .hash_code = hash_code};
    entry = s_emplace(state, fresh, probe_idx);
    *p_elem = &entry->element;
    if (was_created) *was_created = 1;
    return ZURO_OP_SUCCESS;
}

// Inserts or replaces. On replacement the new key pointer is stored too, and the old key and value
// go to the destroy callbacks.
int zuro_hash_table_put(struct zuro_hash_table* map, const void* key, void* value, int* was_created) {
    struct zuro_hash_element* elem = NULL;
    int created = 0;
    if (zuro_hash_table_create(map, key, &elem, &created)) {
        return ZURO_OP_ERR;
    }
    // Read after zuro_hash_table_create, which may have replaced the state.
    struct hash_table_state* state = map->p_impl;
    if (!created) {
        // If the caller passes the stored pointer again, destroying it would leave the table
        // holding a dead key. The value below is guarded in the same way.
        if (elem->key != key && state->destroy_key_fn) {
            state->destroy_key_fn((void*)elem->key);
        }
        if (state->destroy_value_fn && elem->value != value) {
            state->destroy_value_fn(elem->value);
        }
    }
    elem->key = key;
    elem->value = value;
    if (was_created) *was_created = created;
    return ZURO_OP_SUCCESS;
}

// Backward-shift removal; returns the index of the slot that was emptied.
static size_t s_remove_entry(struct hash_table_state* state, struct hash_table_entry* entry) {
    state->entry_count--;
    size_t index = (size_t)(entry - state->slots);
    for (;;) {
        size_t next = (index + 1) & state->mask;
        struct hash_table_entry* next_entry = &state->slots[next];
        // Shifting stops at an empty slot or at an entry already in its home slot, which must not
        // move in front of it. With homes 2, 2, 3 and 5 in slots 2 to 5, removing slot 2 moves
        // slots 3 and 4 back by one, leaves slot 5 alone, and empties slot 4.
        if (next_entry->hash_code == 0 || (next_entry->hash_code & state->mask) == next) {
            break;
        }
        state->slots[index] = *next_entry;
        index = next;
    }
    // The last slot moved from still holds a duplicate, so it is wiped. The lookup depends on
    // there being no gap within a run.
    memset(&state->slots[index], 0, sizeof(struct hash_table_entry));
    return index;
}

// Succeeds whether or not the key is present; was_present tells which. With p_value the element is
// handed to the caller and no callback runs; without it the contents are destroyed here.
int zuro_hash_table_remove(struct zuro_hash_table* map, const void* key, struct zuro_hash_element* p_value,
                           int* was_present) {
    struct hash_table_state* state = map->p_impl;
    struct hash_table_entry* entry = s_find_entry(state, s_hash_for(state, key), key, NULL);
    if (!entry) {
        if (was_present) *was_present = 0;
        return ZURO_OP_SUCCESS;
    }
    if (was_present) *was_present = 1;
    if (p_value) {
        *p_value = entry->element;
    } else {
        if (state->destroy_key_fn) state->destroy_key_fn((void*)entry->element.key);
        if (state->destroy_value_fn) state->destroy_value_fn(entry->element.value);
    }
    // Comes last because the shift overwrites this slot with its follower.
    s_remove_entry(state, entry);
    return ZURO_OP_SUCCESS;
}

// Runs no destroy callbacks. The pointer must come from zuro_hash_table_find or
// zuro_hash_table_create; the element inside an iterator is a copy and lies in no slot.
int zuro_hash_table_remove_element(struct zuro_hash_table* map, struct zuro_hash_element* p_value) {
    struct hash_table_state* state = map->p_impl;
    // The element is the first field of its slot.
    s_remove_entry(state, (struct hash_table_entry*)p_value);
    return ZURO_OP_SUCCESS;
}

// Visits elements until the callback returns a value without the continue bit, so 0 stops the walk
// and still counts as success. The error bit is tested first and overrides the others.
int zuro_hash_table_foreach(struct zuro_hash_table* map,
                            int (*callback)(void* context, struct zuro_hash_element* p_element), void* context) {
    for (struct zuro_hash_iter iter = zuro_hash_iter_begin(map); !zuro_hash_iter_done(&iter);
         zuro_hash_iter_next(&iter)) {
        // The callback receives the iterator's copy, so assigning to its fields does not change
        // the table.
        int rv = callback(context, &iter.element);
        if (rv & ZURO_COMMON_HASH_TABLE_ITER_ERROR) {
            int error = zuro_last_error();
            // Makes sure a failure always has a code, even if the callback raised none.
            if (error == ZURO_ERROR_SUCCESS) {
                zuro_raise_error(ZURO_ERROR_UNKNOWN);
            }
            return ZURO_OP_ERR;
        }
        if (rv & ZURO_COMMON_HASH_TABLE_ITER_DELETE) {
            // Removes the entry without running the destroy callbacks, so the callback has to take
            // care of the key and value.
            zuro_hash_iter_delete(&iter, false);
        }
        if (!(rv & ZURO_COMMON_HASH_TABLE_ITER_CONTINUE)) {
            break;
        }
    }
    return ZURO_OP_SUCCESS;
}

// Moves to the first occupied slot at or after start_slot. When none is left, slot becomes equal
// to limit, which is what zuro_hash_iter_done tests.
static void s_get_next_element(struct zuro_hash_iter* iter, size_t start_slot) {
    const struct hash_table_state* state = iter->map->p_impl;
    size_t limit = iter->limit;
    for (size_t i = start_slot; i < limit; ++i) {
        if (state->slots[i].hash_code) {
            iter->slot = i;
            iter->element = state->slots[i].element;
            iter->status = ZURO_HASH_ITER_STATUS_READY_FOR_USE;
            return;
        }
    }
    iter->slot = limit;
    iter->element = (struct zuro_hash_element){0};
    iter->status = ZURO_HASH_ITER_STATUS_DONE;
}

// The iterator refers to slots by index, so the table must not be changed during the walk except
// through zuro_hash_iter_delete.
struct zuro_hash_iter zuro_hash_iter_begin(const struct zuro_hash_table* map) {
    const struct hash_table_state* state = map->p_impl;
    struct zuro_hash_iter iter = {.map = map, .limit = state->size};
    s_get_next_element(&iter, 0);
    return iter;
}

bool zuro_hash_iter_done(const struct zuro_hash_iter* iter) {
    return iter->slot == iter->limit;
}

void zuro_hash_iter_next(struct zuro_hash_iter* iter) {
    // After a delete at slot 0 the slot wrapped below 0; the next slot to visit is then 0 again.
    s_get_next_element(iter, iter->slot + 1);
}

// Needs an iterator standing on an element. Call zuro_hash_iter_next before using the iterator
// again.
void zuro_hash_iter_delete(struct zuro_hash_iter* iter, bool destroy_contents) {
    struct hash_table_state* state = iter->map->p_impl;
    struct hash_table_entry* entry = &state->slots[iter->slot];
    if (destroy_contents) {
        if (state->destroy_key_fn) state->destroy_key_fn((void*)entry->element.key);
        if (state->destroy_value_fn) state->destroy_value_fn(entry->element.value);
    }
    size_t cleared = s_remove_entry(state, entry);
    // An entry that wrapped around from the start of the array moved into our slot range from one we
    // already visited or from beyond the limit: the range shrinks by one so that nothing is seen twice.
    if (cleared < iter->slot || cleared >= iter->limit) {
        // With 8 slots and homes 6, 6 and 7 in slots 6, 7 and 0, deleting at slot 6 moves slot 0,
        // already visited, into slot 7. Slot 0 is cleared, 0 < 6 holds, and the limit drops from 8
        // to 7.
        iter->limit--;
    }
    // The shift may have put an unvisited entry into this slot, so stepping back makes the next
    // advance look at it again.
    iter->slot--;
    iter->status = ZURO_HASH_ITER_STATUS_DELETE_CALLED;
}

/* lookup3 by Bob Jenkins, public domain: hashlittle2, read byte by byte (same result for any alignment on a
 * little-endian machine). */
#define rot(x, k) (((x) << (k)) | ((x) >> (32 - (k))))
// Changes its arguments in place and uses each several times, so they must be plain uint32_t
// variables. The order of the steps is part of the hash.
#define mix(a, b, c)     \
    {                    \
        a -= c;          \
        a ^= rot(c, 4);  \
        c += b;          \
        b -= a;          \
        b ^= rot(a, 6);  \
        a += c;          \
        c -= b;          \
        c ^= rot(b, 8);  \
        b += a;          \
        a -= c;          \
        a ^= rot(c, 16); \
        c += b;          \
        b -= a;          \
        b ^= rot(a, 19); \
        a += c;          \
        c -= b;          \
        c ^= rot(b, 4);  \
        b += a;          \
    }
// Applied once, after the last bytes are added, so that they affect the whole result.
#define final(a, b, c)   \
    {                    \
        c ^= b;          \
        c -= rot(b, 14); \
        a ^= c;          \
        a -= rot(c, 11); \
        b ^= a;          \
        b -= rot(a, 25); \
        c ^= b;          \
        c -= rot(b, 16); \
        a ^= c;          \
        a -= rot(c, 4);  \
        b ^= a;          \
        b -= rot(a, 14); \
        c ^= b;          \
        c -= rot(b, 24); \
    }

// The two pointers carry seeds in and the two halves of the hash out, so they must be set before
// the call.
void zuro_hashlittle2(const void* key, size_t length, uint32_t* pc, uint32_t* pb) {
    uint32_t a, b, c;
    a = b = c = 0xdeadbeef + ((uint32_t)length) + *pc;
    c += *pb;
    const uint8_t* k = key;
    // Greater than 12, not equal, so that the last 1 to 12 bytes are left for the switch: 24 bytes
    // give one round here with 12 left, 25 give two rounds with 1 left.
    while (length > 12) {
        a += k[0] + ((uint32_t)k[1] << 8) + ((uint32_t)k[2] << 16) + ((uint32_t)k[3] << 24);
        b += k[4] + ((uint32_t)k[5] << 8) + ((uint32_t)k[6] << 16) + ((uint32_t)k[7] << 24);
        c += k[8] + ((uint32_t)k[9] << 8) + ((uint32_t)k[10] << 16) + ((uint32_t)k[11] << 24);
        mix(a, b, c);
        length -= 12;
        k += 12;
    }
    switch (length) {
        case 12: c += ((uint32_t)k[11]) << 24; /* fall through */
        case 11: c += ((uint32_t)k[10]) << 16; /* fall through */
        case 10: c += ((uint32_t)k[9]) << 8;   /* fall through */
        case 9: c += k[8];                     /* fall through */
        case 8: b += ((uint32_t)k[7]) << 24;   /* fall through */
        case 7: b += ((uint32_t)k[6]) << 16;   /* fall through */
        case 6: b += ((uint32_t)k[5]) << 8;    /* fall through */
        case 5: b += k[4];                     /* fall through */
        case 4: a += ((uint32_t)k[3]) << 24;   /* fall through */
        case 3: a += ((uint32_t)k[2]) << 16;   /* fall through */
        case 2: a += ((uint32_t)k[1]) << 8;    /* fall through */
        case 1: a += k[0]; break;
        // Reached only if the input was empty from the start. No byte is read, and the seeded
        // state is returned without the final mixing.
        case 0:
            *pc = c;
            *pb = b;
            return;
    }
    final(a, b, c);
    *pc = c;
    *pb = b;
}

// Shared by the text hashes, so a C string, a zuro_string and a cursor with the same bytes get the
// same value. The second half forms the upper 32 bits.
static uint64_t s_hash_bytes(const void* bytes, size_t len) {
    uint32_t c = 0x885A308D;
    uint32_t b = 0x3243F6A8;
    zuro_hashlittle2(bytes, len, &c, &b);
    return ((uint64_t)b << 32) | c;
}

uint64_t zuro_hash_c_string(const void* item) {
    const char* str = item;
    return s_hash_bytes(str, strlen(str));
}

uint64_t zuro_hash_string(const void* item) {
    const struct zuro_string* str = item;
    return s_hash_bytes(str->bytes, str->len);
}

uint64_t zuro_hash_byte_cursor_ptr(const void* item) {
    const struct zuro_byte_cursor* cursor = item;
    return s_hash_bytes(cursor->ptr, cursor->len);
}

// Hashes the address itself, through the local copy of the pointer, and never reads what it points
// to. It belongs with zuro_ptr_eq.
uint64_t zuro_hash_ptr(const void* item) {
    uint32_t c = 0x28AED2A6;
    uint32_t b = 0x2B7E1516;
    zuro_hashlittle2(&item, sizeof(item), &c, &b);
    return ((uint64_t)b << 32) | c;
}

// Uses item2 as the seeds and item1 as the data, so the order of the arguments matters.
uint64_t zuro_hash_combine(uint64_t item1, uint64_t item2) {
    uint32_t c = (uint32_t)(item2 >> 32);
    uint32_t b = (uint32_t)item2;
    zuro_hashlittle2(&item1, sizeof(item1), &c, &b);
    return ((uint64_t)b << 32) | c;
}

// 64-bit FNV-1a over lower-cased bytes: XOR first, then multiply. "Host" and "host" get the same
// hash, as zuro_hash_callback_byte_cursor_eq_ignore_case requires. A null or empty cursor gives
// the starting value.
uint64_t zuro_hash_byte_cursor_ptr_ignore_case(const void* item) {
    const struct zuro_byte_cursor* cursor = item;
    const uint8_t* lower = zuro_lookup_table_to_lower_get();
    uint64_t hash = 0xCBF29CE484222325ULL;
    if (cursor->ptr) {
        for (size_t i = 0; i < cursor->len; ++i) {
            hash ^= lower[cursor->ptr[i]];
            hash *= 0x100000001B3ULL;
        }
    }
    return hash;
}

// For use with zuro_hash_c_string. strcmp cannot take null, and s_keys_match keeps null keys away
// from it.
bool zuro_hash_callback_c_str_eq(const void* a, const void* b) {
    return strcmp(a, b) == 0;
}

bool zuro_hash_callback_string_eq(const void* a, const void* b) {
    return zuro_string_eq(a, b);
}

// Fits either destroy callback when the table owns its zuro_string keys or values.
void zuro_hash_callback_string_destroy(void* a) {
    zuro_string_destroy(a);
}

bool zuro_ptr_eq(const void* a, const void* b) {
    return a == b;
}

// Compares contents, so two cursors into different buffers can be the same key. The table keeps
// the cursor's address, so both cursor and bytes must outlive the entry.
bool zuro_hash_callback_byte_cursor_eq(const void* a, const void* b) {
    return zuro_byte_cursor_eq(a, b);
}

bool zuro_hash_callback_byte_cursor_eq_ignore_case(const void* a, const void* b) {
    return zuro_byte_cursor_eq_ignore_case(a, b);
}
