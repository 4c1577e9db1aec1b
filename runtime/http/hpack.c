/*
 * Encodes and decodes HTTP header fields in the HPACK format, using a fixed static table and a
 * dynamic table of earlier fields held in a context. The encoder first writes pending table size
 * updates, then turns each header into an index or a literal and stores the cacheable literals in
 * its context. The decoder reads one entry per call, keeps its progress between calls so that
 * input may be cut at any byte, and makes the matching insertions in its own context. Both ends
 * must see the same entries in the same order, or their indices stop agreeing. The static lookups
 * have to be built before anything is encoded.
 */
#include "runtime/http/hpack.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/logging.h"
#include "runtime/http/hpack_huffman.h"
#include "runtime/http/http.h"

// Counted for each entry on top of its text. Both ends must count alike, or they would evict at
// different moments and their indices would drift apart.
#define ENTRY_OVERHEAD 32
#define DEFAULT_MAX_STRING_LENGTH 32768
#define INITIAL_RING_CAPACITY 512
#define INITIAL_LOOKUP_SIZE 512

// Works on string literals alone: sizeof counts the terminating zero, which the - 1 drops, and
// would give a pointer's size for anything else. The initializers are positional, so they depend
// on the field order of the header struct.
#define STATIC_ENTRY(name, value) {{sizeof(name) - 1, (uint8_t*)(name)}, {sizeof(value) - 1, (uint8_t*)(value)}, 0}

// The position in this array is the index sent on the wire, so the order must not change. Position
// 0 holds an empty placeholder, which lets an index be used without an offset and leaves 0 free to
// mean "no index".
static const struct zuro_http_header s_static_table[ZURO_HPACK_STATIC_TABLE_SIZE + 1] = {
    STATIC_ENTRY("", ""),
    STATIC_ENTRY(":authority", ""),
    STATIC_ENTRY(":method", "GET"),
    STATIC_ENTRY(":method", "POST"),
    STATIC_ENTRY(":path", "/"),
    STATIC_ENTRY(":path", "/index.html"),
    STATIC_ENTRY(":scheme", "http"),
    STATIC_ENTRY(":scheme", "https"),
    STATIC_ENTRY(":status", "200"),
    STATIC_ENTRY(":status", "204"),
    STATIC_ENTRY(":status", "206"),
    STATIC_ENTRY(":status", "304"),
    STATIC_ENTRY(":status", "400"),
    STATIC_ENTRY(":status", "404"),
    STATIC_ENTRY(":status", "500"),
    STATIC_ENTRY("accept-charset", ""),
    STATIC_ENTRY("accept-encoding", "gzip, deflate"),
    STATIC_ENTRY("accept-language", ""),
    STATIC_ENTRY("accept-ranges", ""),
    STATIC_ENTRY("accept", ""),
    STATIC_ENTRY("access-control-allow-origin", ""),
    STATIC_ENTRY("age", ""),
    STATIC_ENTRY("allow", ""),
    STATIC_ENTRY("authorization", ""),
    STATIC_ENTRY("cache-control", ""),
    STATIC_ENTRY("content-disposition", ""),
    STATIC_ENTRY("content-encoding", ""),
    STATIC_ENTRY("content-language", ""),
    STATIC_ENTRY("content-length", ""),
    STATIC_ENTRY("content-location", ""),
    STATIC_ENTRY("content-range", ""),
    STATIC_ENTRY("content-type", ""),
    STATIC_ENTRY("cookie", ""),
    STATIC_ENTRY("date", ""),
    STATIC_ENTRY("etag", ""),
    STATIC_ENTRY("expect", ""),
    STATIC_ENTRY("expires", ""),
    STATIC_ENTRY("from", ""),
    STATIC_ENTRY("host", ""),
    STATIC_ENTRY("if-match", ""),
    STATIC_ENTRY("if-modified-since", ""),
    STATIC_ENTRY("if-none-match", ""),
    STATIC_ENTRY("if-range", ""),
    STATIC_ENTRY("if-unmodified-since", ""),
    STATIC_ENTRY("last-modified", ""),
    STATIC_ENTRY("link", ""),
    STATIC_ENTRY("location", ""),
    STATIC_ENTRY("max-forwards", ""),
    STATIC_ENTRY("proxy-authenticate", ""),
    STATIC_ENTRY("proxy-authorization", ""),
    STATIC_ENTRY("range", ""),
    STATIC_ENTRY("referer", ""),
    STATIC_ENTRY("refresh", ""),
    STATIC_ENTRY("retry-after", ""),
    STATIC_ENTRY("server", ""),
    STATIC_ENTRY("set-cookie", ""),
    STATIC_ENTRY("strict-transport-security", ""),
    STATIC_ENTRY("transfer-encoding", ""),
    STATIC_ENTRY("user-agent", ""),
    STATIC_ENTRY("vary", ""),
    STATIC_ENTRY("via", ""),
    STATIC_ENTRY("www-authenticate", ""),
};

// The size charged against the table limit, not the memory used. For ":method" with "PUT" it is 7
// + 3 + 32 = 42.
static size_t s_entry_size(const struct zuro_http_header* header) {
    return header->name.len + header->value.len + ENTRY_OVERHEAD;
}

/* Reverse lookups: a header (by name and value, or by name alone) to where it stands. The keys point at the
 * entries themselves, so a lookup holds no copy of a name or value. */

static uint64_t s_header_hash(const void* key) {
    // Takes in exactly the two fields that s_header_eq compares, so equal headers hash alike. The
    // compression setting is left out of both: it does not affect whether a header is found.
    const struct zuro_http_header* header = key;
    return zuro_hash_combine(zuro_hash_byte_cursor_ptr(&header->name), zuro_hash_byte_cursor_ptr(&header->value));
}

static bool s_header_eq(const void* a, const void* b) {
    const struct zuro_http_header* left = a;
    const struct zuro_http_header* right = b;
    return zuro_byte_cursor_eq(&left->name, &right->name) && zuro_byte_cursor_eq(&left->value, &right->value);
}

// Sets up both lookups or neither. No destroy callbacks are given, because the keys belong to the
// table entries and the values are plain numbers stored in the pointer.
static int s_lookups_init(struct zuro_hash_table* by_name_value, struct zuro_hash_table* by_name,
                          struct zuro_allocator* allocator, size_t size) {
    if (zuro_hash_table_init(by_name_value, allocator, size, s_header_hash, s_header_eq, NULL, NULL)) {
        return ZURO_OP_ERR;
    }
    if (zuro_hash_table_init(by_name, allocator, size, zuro_hash_byte_cursor_ptr, zuro_hash_callback_byte_cursor_eq,
                             NULL, NULL)) {
        // The first table is already built here and the caller gets just an error, so it has to be
        // released now.
        zuro_hash_table_clean_up(by_name_value);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

// Built once when the library starts, then only read: a repeated name keeps its lowest index.
static struct zuro_hash_table s_static_by_name_value;
static struct zuro_hash_table s_static_by_name;

// Fills both static lookups with the array index as value. A failure stops the program, as
// encoding cannot work without them.
void zuro_hpack_static_table_init(struct zuro_allocator* allocator) {
    int error = s_lookups_init(&s_static_by_name_value, &s_static_by_name, allocator, ZURO_HPACK_STATIC_TABLE_SIZE);
    ZURO_FATAL_ASSERT(!error);
    // Runs downward so that the lowest index is put last and replaces the others of the same name:
    // ":method" is put with 3, then with 2, and ends as 2. Index 0 is left out because a lookup
    // result of 0 means "not found".
    for (size_t i = ZURO_HPACK_STATIC_TABLE_SIZE; i > 0; --i) {
        error = zuro_hash_table_put(&s_static_by_name_value, &s_static_table[i], (void*)i, NULL);
        ZURO_FATAL_ASSERT(!error);
        error = zuro_hash_table_put(&s_static_by_name, &s_static_table[i].name, (void*)i, NULL);
        ZURO_FATAL_ASSERT(!error);
    }
}

// No header may be looked up after this, so encoders must be finished with first.
void zuro_hpack_static_table_clean_up(void) {
    zuro_hash_table_clean_up(&s_static_by_name_value);
    zuro_hash_table_clean_up(&s_static_by_name);
}

// Returns the static index, or 0 when the key is absent. The two cannot be confused, since no
// element is stored with the value 0.
static size_t s_static_lookup(const struct zuro_hash_table* lookup, const void* key) {
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(lookup, key, &element);
    return element != NULL ? (size_t)element->value : 0;
}

/* The dynamic table: a ring whose newest entry sits at index_0 and has index 62. */

int zuro_hpack_context_init(struct zuro_hpack_context* context, struct zuro_allocator* allocator,
                            zuro_log_subject_t log_subject, const void* log_id) {
    memset(context, 0, sizeof(*context));
    context->allocator = allocator;
    context->log_subject = log_subject;
    context->log_id = log_id;
    // Both ends of a connection start from this size without announcing it; later changes travel
    // as size update entries.
    context->max_size = ZURO_HPACK_DEFAULT_TABLE_SIZE;
    context->entries = zuro_mem_calloc(allocator, INITIAL_RING_CAPACITY, sizeof(struct zuro_http_header));
    context->capacity = INITIAL_RING_CAPACITY;
    if (s_lookups_init(&context->by_name_value, &context->by_name, allocator, INITIAL_LOOKUP_SIZE)) {
        zuro_mem_release(allocator, context->entries);
        // Zeroing clears the allocator pointer, which is what zuro_hpack_context_clean_up checks,
        // so cleaning up after a failed init does nothing.
        memset(context, 0, sizeof(*context));
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

// Maps an age (0 for the newest entry) to a slot, wrapping at the end of the ring. With index_0 =
// 510 and capacity 512, position 3 is slot 1. The capacity must not be 0, which holds whenever the
// table has an entry.
static size_t s_slot_at(const struct zuro_hpack_context* context, size_t position) {
    return (context->index_0 + position) % context->capacity;
}

// Name and value share one block that begins at the name, so releasing the name pointer frees
// both. An entry with no text has no block. The slot is zeroed so that it keeps no dangling
// pointers.
static void s_free_entry(struct zuro_hpack_context* context, struct zuro_http_header* entry) {
    if (entry->name.len + entry->value.len > 0) zuro_mem_release(context->allocator, (void*)entry->name.ptr);
    memset(entry, 0, sizeof(*entry));
}

void zuro_hpack_context_clean_up(struct zuro_hpack_context* context) {
    // A context whose init failed holds nothing.
    if (context->allocator == NULL) return;
    // Frees the text of the occupied slots before the ring that holds the pointers to it.
    for (size_t i = 0; i < context->count; ++i) s_free_entry(context, &context->entries[s_slot_at(context, i)]);
    zuro_mem_release(context->allocator, context->entries);
    zuro_hash_table_clean_up(&context->by_name_value);
    zuro_hash_table_clean_up(&context->by_name);
    memset(context, 0, sizeof(*context));
}

// The lookups store slots rather than indices, because an insertion raises the index of each older
// entry but leaves its slot alone. The index is worked out from the distance to index_0: with
// capacity 512 and index_0 = 510, slot 511 gives 62 + (511 + 512 - 510) % 512 = 63. Adding the
// capacity first keeps the unsigned subtraction from wrapping. Returns 0 when nothing matches.
static size_t s_dynamic_lookup(const struct zuro_hpack_context* context, const struct zuro_hash_table* lookup,
                               const void* key) {
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(lookup, key, &element);
    if (element == NULL) return 0;
    const size_t slot = (size_t)element->value;
    return ZURO_HPACK_STATIC_TABLE_SIZE + 1 + (slot + context->capacity - context->index_0) % context->capacity;
}

// Finds the best index for a header, or 0 if not even the name is known. A full match in either
// table is preferred to a name match, and the static table is asked before the dynamic one. With
// an empty dynamic table, ":method" with "PUT" gives 2 and no value found; once that header has
// been inserted, it gives 62 with the value found.
size_t zuro_hpack_find_index(const struct zuro_hpack_context* context, const struct zuro_http_header* header,
                             bool search_value, bool* value_found) {
    *value_found = false;
    if (search_value) {
        size_t index = s_static_lookup(&s_static_by_name_value, header);
        if (index == 0) index = s_dynamic_lookup(context, &context->by_name_value, header);
        if (index != 0) {
            *value_found = zuro_hpack_get_header(context, index)->value.len > 0;
            // A match whose value is empty is returned with value_found false, so the caller
            // treats the index as standing for the name alone.
            return index;
        }
    }
    size_t index = s_static_lookup(&s_static_by_name, &header->name);
    if (index == 0) index = s_dynamic_lookup(context, &context->by_name, &header->name);
    return index;
}

// Turns a wire index into its entry: 1 to the static size is the static array, the numbers after
// that run through the dynamic table from newest to oldest. For any other index it raises an error
// and returns NULL. A dynamic result points into the ring, so it must not be used after the next
// insertion or resize.
const struct zuro_http_header* zuro_hpack_get_header(const struct zuro_hpack_context* context, size_t index) {
    if (index == 0 || index > ZURO_HPACK_STATIC_TABLE_SIZE + context->count) {
        zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
        return NULL;
    }
    if (index <= ZURO_HPACK_STATIC_TABLE_SIZE) return &s_static_table[index];
    // With 61 static entries, index 62 becomes position 0, the newest entry.
    return &context->entries[s_slot_at(context, index - ZURO_HPACK_STATIC_TABLE_SIZE - 1)];
}

// Points both lookups at a slot. The keys are addresses inside the ring, so the entry must already
// be in its final slot, and moving it means registering it again.
static int s_lookups_put(struct zuro_hpack_context* context, size_t slot) {
    struct zuro_http_header* entry = &context->entries[slot];
    if (zuro_hash_table_put(&context->by_name_value, entry, (void*)slot, NULL) ||
        zuro_hash_table_put(&context->by_name, &entry->name, (void*)slot, NULL)) {
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

// Drops the entry with the highest index. The table must not be empty, since count - 1 would wrap;
// s_evict_to checks this.
static int s_evict_oldest(struct zuro_hpack_context* context) {
    const size_t slot = s_slot_at(context, context->count - 1);
    struct zuro_http_header* oldest = &context->entries[slot];
    // Both lookups compare keys by reading the entry's text, so the removals come before the text
    // is freed.
    if (zuro_hash_table_remove(&context->by_name_value, oldest, NULL, NULL)) {
        ZURO_LOGF_ERROR(context->log_subject, "id=%p [HPACK]: %s", context->log_id,
                        "Failed to remove header from the reverse lookup table");
        return ZURO_OP_ERR;
    }
    // A newer entry of the same name may have taken the name over: it keeps it.
    struct zuro_hash_element* by_name = NULL;
    zuro_hash_table_find(&context->by_name, &oldest->name, &by_name);
    if (by_name != NULL && (size_t)by_name->value == slot && zuro_hash_table_remove_element(&context->by_name, by_name)) {
        ZURO_LOGF_ERROR(context->log_subject, "id=%p [HPACK]: %s", context->log_id,
                        "Failed to remove header from the reverse lookup (name-only) table");
        return ZURO_OP_ERR;
    }
    // Must come before s_free_entry, which zeroes the lengths this size is computed from.
    context->size -= s_entry_size(oldest);
    s_free_entry(context, oldest);
    context->count -= 1;
    return ZURO_OP_SUCCESS;
}

// Evicts from the old end until the size is within the limit. A limit of 0 empties the table,
// since each entry counts for at least 32.
static int s_evict_to(struct zuro_hpack_context* context, size_t limit) {
    while (context->count > 0 && context->size > limit) {
        if (s_evict_oldest(context)) return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

// Newest first into slots 0 upward; the lookups are rebuilt from slot 0 up, so a key with several entries then
// names its oldest.
static int s_reallocate_ring(struct zuro_hpack_context* context, size_t capacity) {
    // A ring smaller than the number of entries would lose some of them; callers evict first or
    // ask for more room.
    ZURO_FATAL_ASSERT(capacity >= context->count);
    struct zuro_http_header* entries = NULL;
    if (capacity > 0) {
        entries = zuro_mem_calloc(context->allocator, capacity, sizeof(struct zuro_http_header));
        // Moves the structs alone: the text blocks stay where they are and now belong to the new
        // ring.
        for (size_t i = 0; i < context->count; ++i) entries[i] = context->entries[s_slot_at(context, i)];
    }
    zuro_mem_release(context->allocator, context->entries);
    context->entries = entries;
    context->capacity = capacity;
    context->index_0 = 0;
    // The old keys point into the ring just released, so both lookups are emptied and filled again
    // from the new slots.
    zuro_hash_table_clear(&context->by_name_value);
    zuro_hash_table_clear(&context->by_name);
    for (size_t slot = 0; slot < context->count; ++slot) {
        if (s_lookups_put(context, slot)) return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

// Adds a copy of the header as the newest entry, evicting old ones to make room. The caller keeps
// ownership of the text it passed in.
int zuro_hpack_insert_header(struct zuro_hpack_context* context, const struct zuro_http_header* header) {
    // With a limit of 0 the table is already empty, as the resize to 0 evicted everything, so
    // there is nothing to do.
    if (context->max_size == 0) return ZURO_OP_SUCCESS;
    const size_t size = s_entry_size(header);
    // A header larger than the whole table empties it and is not stored. HPACK defines this as a
    // normal outcome, so it counts as success. The check also keeps the subtraction in the next
    // step from wrapping.
    if (size > context->max_size) return s_evict_to(context, 0);
    if (s_evict_to(context, context->max_size - size)) return ZURO_OP_ERR;
    if (context->count == context->capacity) {
        // Grows by half, rounded up: 512 becomes 768, and 1 becomes 2, where rounding down would
        // leave it at 1. Capacity 0 occurs after a resize that left no entries.
        const size_t capacity =
            context->capacity == 0 ? INITIAL_RING_CAPACITY : context->capacity + (context->capacity + 1) / 2;
        if (s_reallocate_ring(context, capacity)) return ZURO_OP_ERR;
    }
    // Copy first: the header may be an entry of this table.
    struct zuro_http_header entry = {.compression = header->compression};
    // One block holds the name followed directly by the value; s_free_entry relies on this layout.
    // A header with no text gets no block and keeps the zeroed cursors.
    if (header->name.len + header->value.len > 0) {
        uint8_t* block = zuro_mem_acquire(context->allocator, header->name.len + header->value.len);
        if (header->name.len > 0) memcpy(block, header->name.ptr, header->name.len);
        if (header->value.len > 0) memcpy(block + header->name.len, header->value.ptr, header->value.len);
        entry.name = zuro_byte_cursor_from_array(block, header->name.len);
        entry.value = zuro_byte_cursor_from_array(block + header->name.len, header->value.len);
    }
    // The ring fills backwards, so the newest entry takes the slot before the previous newest, and
    // slot 0 is followed by the last slot. The capacity check above guarantees that this slot is
    // free.
    context->index_0 = context->index_0 == 0 ? context->capacity - 1 : context->index_0 - 1;
    context->entries[context->index_0] = entry;
    context->count += 1;
    context->size += size;
    // Registered from the slot and not from the local copy, whose address is gone when this method
    // returns.
    return s_lookups_put(context, context->index_0);
}

// Changes the limit at once and evicts whatever no longer fits. A size above the supported maximum
// is refused and leaves the table unchanged.
int zuro_hpack_resize_dynamic_table(struct zuro_hpack_context* context, size_t new_max_size) {
    if (new_max_size == context->max_size) return ZURO_OP_SUCCESS;
    if (new_max_size > ZURO_HPACK_MAX_TABLE_SIZE) {
        ZURO_LOGF_ERROR(context->log_subject,
                        "id=%p [HPACK]: New dynamic table max size %zu is greater than the supported max size (%zu)",
                        context->log_id, new_max_size, (size_t)ZURO_HPACK_MAX_TABLE_SIZE);
        return zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
    }
    // Eviction comes first because the ring is then cut to exactly the entries left. The ring is
    // full afterwards, or has no slots at all, so the next insertion that stores an entry
    // allocates a larger one.
    if (s_evict_to(context, new_max_size) || s_reallocate_ring(context, context->count)) return ZURO_OP_ERR;
    context->max_size = new_max_size;
    return ZURO_OP_SUCCESS;
}

// Writes an integer whose first part shares a byte with flag bits. The flags must leave the low
// prefix_size bits clear, since the two are combined with OR. On failure the output gets its old
// length back.
int zuro_hpack_encode_integer(uint64_t integer, uint8_t starting_bits, uint8_t prefix_size,
                              struct zuro_byte_buf* output) {
    size_t original_length = output->len;
    uint64_t prefix_mask = (1ULL << prefix_size) - 1;
    if (integer < prefix_mask) {
        if (zuro_byte_buf_append_byte_dynamic(output, (uint8_t)(starting_bits | integer))) goto error;
        return ZURO_OP_SUCCESS;
    }
    // A prefix of all ones means that more bytes follow, so a value equal to the mask also takes
    // this path and ends with a zero byte.
    if (zuro_byte_buf_append_byte_dynamic(output, (uint8_t)(starting_bits | prefix_mask))) goto error;
    integer -= prefix_mask;
    // Seven bits per byte, lowest group first, with the top bit set on all but the last. For 300
    // with a 7-bit prefix and flag 0x80: 300 - 127 = 173, giving 0xFF, then 0xAD (45 with the top
    // bit), then 0x01.
    while (integer >= 128) {
        if (zuro_byte_buf_append_byte_dynamic(output, (uint8_t)((integer & 0x7F) | 0x80))) goto error;
        integer >>= 7;
    }
    if (zuro_byte_buf_append_byte_dynamic(output, (uint8_t)integer)) goto error;
    return ZURO_OP_SUCCESS;
error:
    output->len = original_length;
    return ZURO_OP_ERR;
}

// Writes a length with the Huffman flag in its top bit, then the text in the chosen form. On
// failure the output returns to its old length and the Huffman encoder is reset, so no
// half-written symbol reaches the next string.
static int s_encode_string(struct zuro_hpack_encoder* encoder, struct zuro_byte_cursor text,
                           struct zuro_byte_buf* output) {
    size_t original_length = output->len;
    size_t huffman_length = zuro_huffman_get_encoded_length(&encoder->huffman_encoder, text);
    bool use_huffman;
    switch (encoder->huffman_mode) {
        case ZURO_HPACK_HUFFMAN_SMALLEST:
            // On a tie the plain form is used.
            use_huffman = huffman_length < text.len;
            break;
        case ZURO_HPACK_HUFFMAN_NEVER:
            use_huffman = false;
            break;
        case ZURO_HPACK_HUFFMAN_ALWAYS:
            use_huffman = true;
            break;
        default:
            return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    // The length counts the bytes that follow on the wire, so for Huffman it is the coded length
    // and not the length of the text.
    if (zuro_hpack_encode_integer(use_huffman ? huffman_length : text.len, use_huffman ? 0x80 : 0x00, 7, output)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_ENCODER, "id=%p [HPACK]: Error encoding HPACK integer: %s", encoder->log_id,
                        zuro_error_name(zuro_last_error()));
        goto error;
    }
    if (text.len == 0) return ZURO_OP_SUCCESS;
    if (!use_huffman) {
        if (zuro_byte_buf_append_dynamic(output, &text)) goto error;
        return ZURO_OP_SUCCESS;
    }
    if (output->capacity - output->len < huffman_length) {
        // Makes room for the whole coded string before encoding starts, at least doubling to keep
        // repeated growth rare. If the doubling wraps, the result is below the old capacity and
        // therefore below needed, which is then used.
        size_t doubled = output->capacity * 2;
        size_t needed = output->len + huffman_length;
        if (needed < output->len) {
            zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
            goto error;
        }
        if (zuro_byte_buf_reserve(output, doubled > needed ? doubled : needed)) goto error;
    }
    if (zuro_huffman_encode(&encoder->huffman_encoder, &text, output)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_ENCODER, "id=%p [HPACK]: Error from Huffman encoder: %s", encoder->log_id,
                        zuro_error_name(zuro_last_error()));
        goto error;
    }
    return ZURO_OP_SUCCESS;
error:
    output->len = original_length;
    zuro_huffman_encoder_reset(&encoder->huffman_encoder);
    return ZURO_OP_ERR;
}

int zuro_hpack_encoder_init(struct zuro_hpack_encoder* encoder, struct zuro_allocator* allocator, const void* log_id) {
    memset(encoder, 0, sizeof(*encoder));
    encoder->log_id = log_id;
    zuro_huffman_encoder_init(&encoder->huffman_encoder, zuro_hpack_get_huffman_symbol_coder());
    encoder->huffman_mode = ZURO_HPACK_HUFFMAN_SMALLEST;
    // SIZE_MAX stands for "no update yet"; as the starting minimum, it lets the first requested
    // size replace it.
    encoder->last_size_update = SIZE_MAX;
    encoder->smallest_size_update = SIZE_MAX;
    return zuro_hpack_context_init(&encoder->context, allocator, ZURO_LS_HTTP_ENCODER, log_id);
}

void zuro_hpack_encoder_clean_up(struct zuro_hpack_encoder* encoder) {
    zuro_hpack_context_clean_up(&encoder->context);
}

// Just records the new limit. The table itself changes when the next header block is written, at
// the same point in the stream where the peer learns of it. Larger requests are lowered to the
// supported maximum.
void zuro_hpack_encoder_update_max_table_size(struct zuro_hpack_encoder* encoder, size_t new_max_size) {
    if (new_max_size > ZURO_HPACK_MAX_TABLE_SIZE) new_max_size = ZURO_HPACK_MAX_TABLE_SIZE;
    encoder->table_size_update_pending = true;
    encoder->last_size_update = new_max_size;
    // The smallest size since the last block is kept because the peer must evict down to it, even
    // if the limit has risen again since.
    if (new_max_size < encoder->smallest_size_update) encoder->smallest_size_update = new_max_size;
}

// Resizes the encoder's own table and writes the matching entry, flag 0x20 with a 5-bit prefix.
// Size 100 becomes 0x3F, 0x45 (31 + 69). The entry is written even when the size equals the
// current limit.
static int s_encode_size_update(struct zuro_hpack_encoder* encoder, size_t size, struct zuro_byte_buf* output) {
    if (zuro_hpack_resize_dynamic_table(&encoder->context, size)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_ENCODER, "id=%p [HPACK]: Dynamic table resize failed, size: %zu", encoder->log_id,
                        size);
        return ZURO_OP_ERR;
    }
    if (zuro_hpack_encode_integer(size, 0x20, 5, output)) {
        ZURO_LOGF_ERROR(ZURO_LS_HTTP_ENCODER,
                        "id=%p [HPACK]: Integer encoding failed for table size update entry, integer: %zu",
                        encoder->log_id, size);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

// Appends the encoded headers to the output, in order. If a header fails, its own bytes are taken
// back, while those written before it stay in the output.
int zuro_hpack_encode_header_block(struct zuro_hpack_encoder* encoder, const struct zuro_http_headers* headers,
                                   struct zuro_byte_buf* output) {
    if (encoder->table_size_update_pending) {
        // After limits of 0 and then 100, both are sent: the first empties the table on both ends,
        // the second opens it again. Sending just the last would leave the peer with entries that
        // this side has evicted.
        if (encoder->smallest_size_update != encoder->last_size_update) {
            ZURO_LOGF_TRACE(ZURO_LS_HTTP_ENCODER,
                            "id=%p [HPACK]: Encoding smallest dynamic table size update entry size: %zu",
                            encoder->log_id, encoder->smallest_size_update);
            if (s_encode_size_update(encoder, encoder->smallest_size_update, output)) return ZURO_OP_ERR;
        }
        ZURO_LOGF_TRACE(ZURO_LS_HTTP_ENCODER, "id=%p [HPACK]: Encoding last dynamic table size update entry size: %zu",
                        encoder->log_id, encoder->last_size_update);
        if (s_encode_size_update(encoder, encoder->last_size_update, output)) return ZURO_OP_ERR;
        // Cleared once the updates are written, so after a failure the next call tries them again.
        encoder->table_size_update_pending = false;
        encoder->last_size_update = SIZE_MAX;
        encoder->smallest_size_update = SIZE_MAX;
    }
    size_t count = zuro_http_headers_count(headers);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_http_header header;
        zuro_http_headers_get_index(headers, i, &header);
        size_t before = output->len;
        bool value_found = false;
        size_t index = zuro_hpack_find_index(&encoder->context, &header, true, &value_found);
        // A header not marked for caching is written as a literal even on a full match, so that
        // its marking reaches the peer. The index still serves for the name.
        if (header.compression != ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE) value_found = false;
        int result = ZURO_OP_SUCCESS;
        if (index != 0 && value_found) {
            // A full match takes the index alone: index 62 is the single byte 0x80 | 62 = 0xBE.
            result = zuro_hpack_encode_integer(index, 0x80, 7, output);
        } else {
            uint8_t pattern;
            uint8_t prefix;
            // The pattern tells the peer what to do with the literal: store it, not store it, or
            // not store it and keep it a literal when passing it on. The prefix is the number of
            // bits left for the name index.
            switch (header.compression) {
                case ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE:
                    pattern = 0x40;
                    prefix = 6;
                    break;
                case ZURO_HTTP_HEADER_COMPRESSION_NO_CACHE:
                    pattern = 0x00;
                    prefix = 4;
                    break;
                case ZURO_HTTP_HEADER_COMPRESSION_NO_FORWARD_CACHE:
                    pattern = 0x10;
                    prefix = 4;
                    break;
                default:
                    return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
            }
            // Index 0 says that the name follows as a string. For ":method" with "PUT" and name
            // index 2, a cacheable literal starts with 0x42 and only the value follows.
            result = zuro_hpack_encode_integer(index, pattern, prefix, output);
            if (result == ZURO_OP_SUCCESS && index == 0) result = s_encode_string(encoder, header.name, output);
            if (result == ZURO_OP_SUCCESS) result = s_encode_string(encoder, header.value, output);
            if (result == ZURO_OP_SUCCESS && header.compression == ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE) {
                // Inserted after the entry is written, because the index just sent refers to the
                // table before this insertion. The peer also stores the field after reading the
                // whole entry.
                result = zuro_hpack_insert_header(&encoder->context, &header);
            }
        }
        if (result) {
            output->len = before;
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

int zuro_hpack_decoder_init(struct zuro_hpack_decoder* decoder, struct zuro_allocator* allocator, const void* log_id) {
    memset(decoder, 0, sizeof(*decoder));
    decoder->log_id = log_id;
    if (zuro_hpack_context_init(&decoder->context, allocator, ZURO_LS_HTTP_DECODER, log_id)) return ZURO_OP_ERR;
    zuro_huffman_decoder_init(&decoder->huffman_decoder, zuro_hpack_get_huffman_symbol_coder());
    // Lets the decoder enlarge the output buffer, since the decoded length of a Huffman string is
    // not known in advance.
    zuro_huffman_decoder_allow_growth(&decoder->huffman_decoder, true);
    // The largest size the peer may choose in a size update. It is separate from the limit now in
    // force, which is context.max_size.
    decoder->max_table_size_protocol = ZURO_HPACK_DEFAULT_TABLE_SIZE;
    decoder->max_string_length = DEFAULT_MAX_STRING_LENGTH;
    zuro_byte_buf_init(&decoder->scratch, allocator, 512);
    return ZURO_OP_SUCCESS;
}

void zuro_hpack_decoder_clean_up(struct zuro_hpack_decoder* decoder) {
    zuro_hpack_context_clean_up(&decoder->context);
    zuro_byte_buf_clean_up(&decoder->scratch);
}

// Raises or lowers what later size updates may ask for. The dynamic table itself is not resized
// until such an update is read.
void zuro_hpack_decoder_update_max_table_size(struct zuro_hpack_decoder* decoder, size_t size) {
    decoder->max_table_size_protocol = size;
}

// The limit is compared with the length announced on the wire, which for Huffman strings is the
// coded length.
void zuro_hpack_decoder_set_max_string_length(struct zuro_hpack_decoder* decoder, size_t length) {
    decoder->max_string_length = length;
}

// Ongoing means that the input ran out in the middle of an item: progress is kept in the decoder,
// and the same call goes on with the next input.
enum decode_outcome { DECODE_ERROR = -1, DECODE_ONGOING = 0, DECODE_COMPLETE = 1 };

// Logs, raises the error and hands back DECODE_ERROR, so a caller can fail in one return
// statement.
static enum decode_outcome s_decode_failed(struct zuro_hpack_decoder* decoder, const char* message, int error) {
    ZURO_LOGF_ERROR(ZURO_LS_HTTP_DECODER, "id=%p [HPACK]: %s", decoder->log_id, message);
    zuro_raise_error(error);
    return DECODE_ERROR;
}

// An integer of the given prefix, from the byte where the last call stopped.
static enum decode_outcome s_decode_integer(struct zuro_hpack_decoder* decoder, struct zuro_byte_cursor* input,
                                            uint8_t prefix_size, uint64_t* integer) {
    while (input->len > 0) {
        uint8_t byte = 0;
        zuro_byte_cursor_read_u8(input, &byte);
        if (decoder->progress_integer.state == ZURO_HPACK_INTEGER_START) {
            // The bits above the prefix are flags already examined by the caller; the mask removes
            // them. A prefix of all ones says that the value goes on in the next bytes.
            const uint64_t prefix_mask = (1ULL << prefix_size) - 1;
            decoder->progress_integer.value = byte & prefix_mask;
            decoder->progress_integer.bit_count = 0;
            if (decoder->progress_integer.value < prefix_mask) {
                *integer = decoder->progress_integer.value;
                return DECODE_COMPLETE;
            }
            decoder->progress_integer.state = ZURO_HPACK_INTEGER_CONTINUATION;
            continue;
        }
        // The bit count never passes 56 here, so the shifted group always fits.
        const uint64_t addend = (uint64_t)(byte & 0x7F) << decoder->progress_integer.bit_count;
        // An unsigned sum smaller than one of its parts has wrapped.
        if (decoder->progress_integer.value + addend < decoder->progress_integer.value) {
            zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
            return DECODE_ERROR;
        }
        decoder->progress_integer.value += addend;
        // A clear top bit marks the last byte. After 0xFF, 0xAD, 0x01 with a 7-bit prefix the
        // value is 127 + 45 + (1 << 7) = 300. The state returns to the start so that the next
        // integer begins afresh.
        if (byte < 0x80) {
            decoder->progress_integer.state = ZURO_HPACK_INTEGER_START;
            *integer = decoder->progress_integer.value;
            return DECODE_COMPLETE;
        }
        decoder->progress_integer.bit_count += 7;
        // Shifts of 0 to 56 are accepted, so at most nine bytes may follow the prefix. This also
        // stops an endless run of continuation bytes.
        if (decoder->progress_integer.bit_count > 57) {
            zuro_raise_error(ZURO_ERROR_OVERFLOW_DETECTED);
            return DECODE_ERROR;
        }
    }
    return DECODE_ONGOING;
}

// Ends a Huffman-coded string: what the decoder holds back must be padding, at most 7 one-bits.
static enum decode_outcome s_finish_huffman_string(struct zuro_hpack_decoder* decoder) {
    // Read before the decoder is finished and used just to choose the message; the finish call
    // decides whether the string is valid.
    const bool padding_too_long = decoder->huffman_decoder.num_bits > 7;
    if (zuro_huffman_decoder_finish(&decoder->huffman_decoder) == ZURO_OP_SUCCESS) return DECODE_COMPLETE;
    return s_decode_failed(decoder,
                           padding_too_long ? "Huffman encoded string has more than 7 bits of padding"
                                            : "Huffman encoded string padding does not match EOS bits",
                           ZURO_ERROR_INVALID_ARGUMENT);
}

// A string appended to the output as its bytes arrive (raw, or decoded from its Huffman code).
static enum decode_outcome s_decode_string(struct zuro_hpack_decoder* decoder, struct zuro_byte_cursor* input,
                                           struct zuro_byte_buf* output) {
    if (decoder->progress_string.state == ZURO_HPACK_STRING_START) {
        if (input->len == 0) return DECODE_ONGOING;
        // Looks at the flag without taking the byte, because the low seven bits are the start of
        // the length that s_decode_integer reads next.
        decoder->progress_string.use_huffman = (input->ptr[0] & 0x80) != 0;
        // Bits left over from an earlier string, perhaps one that failed, must not run into this
        // one.
        zuro_huffman_decoder_reset(&decoder->huffman_decoder);
        decoder->progress_string.state = ZURO_HPACK_STRING_LENGTH;
    }
    if (decoder->progress_string.state == ZURO_HPACK_STRING_LENGTH) {
        uint64_t length = 0;
        enum decode_outcome outcome = s_decode_integer(decoder, input, 7, &length);
        if (outcome != DECODE_COMPLETE) return outcome;
        // Checked before any text is read, so an oversized string is refused without being
        // buffered.
        if (length > decoder->max_string_length) {
            return s_decode_failed(decoder, "HPACK string length exceeds SETTINGS_MAX_HEADER_LIST_SIZE",
                                   ZURO_ERROR_HTTP_PROTOCOL_ERROR);
        }
        decoder->progress_string.remaining = length;
        decoder->progress_string.state = ZURO_HPACK_STRING_VALUE;
    }
    // Takes no more than what belongs to this string: the bytes after it are the next string or
    // entry. With 10 bytes remaining and 4 at hand it takes 4 and waits for 6.
    const size_t take =
        input->len < decoder->progress_string.remaining ? input->len : (size_t)decoder->progress_string.remaining;
    struct zuro_byte_cursor piece = zuro_byte_cursor_advance(input, take);
    decoder->progress_string.remaining -= take;
    if (!decoder->progress_string.use_huffman) {
        if (zuro_byte_buf_append_dynamic(output, &piece)) return DECODE_ERROR;
    } else if (piece.len > 0) {
        if (zuro_huffman_decode(&decoder->huffman_decoder, &piece, output)) {
            ZURO_LOGF_ERROR(ZURO_LS_HTTP_DECODER, "id=%p [HPACK]: Error from Huffman decoder: %s", decoder->log_id,
                            zuro_error_name(zuro_last_error()));
            return DECODE_ERROR;
        }
        // The decoder stops early when it meets the end-of-string symbol, which leaves input over.
        // HPACK allows that symbol only as the source of the padding bits.
        if (piece.len != 0) {
            return s_decode_failed(decoder, "Huffman encoded end-of-string symbol is illegal",
                                   ZURO_ERROR_INVALID_ARGUMENT);
        }
    }
    // An empty string has nothing remaining as soon as its length is read, so it completes here
    // without needing another byte.
    if (decoder->progress_string.remaining > 0) return DECODE_ONGOING;
    decoder->progress_string.state = ZURO_HPACK_STRING_START;
    return decoder->progress_string.use_huffman ? s_finish_huffman_string(decoder) : DECODE_COMPLETE;
}

// Picks the entry kind from the first byte and clears what the last entry left, including one that
// failed halfway. The byte is not consumed, since its low bits begin the integer that follows.
static void s_start_entry(struct zuro_hpack_decoder* decoder, uint8_t first) {
    decoder->scratch.len = 0;
    decoder->progress_integer.state = ZURO_HPACK_INTEGER_START;
    decoder->progress_string.state = ZURO_HPACK_STRING_START;
    decoder->progress_entry.name_length = 0;
    // Tested from the highest bit down, because the bits below the first one set belong to the
    // number: 0xBE is index 62, although its 0x20 bit is set too.
    if (first & 0x80) {
        decoder->progress_entry.state = ZURO_HPACK_ENTRY_INDEXED;
        return;
    }
    if (first & 0x40) {
        decoder->progress_entry.state = ZURO_HPACK_ENTRY_LITERAL_NAME_INDEX;
        decoder->progress_entry.prefix_size = 6;
        decoder->progress_entry.compression = ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE;
        return;
    }
    if (first & 0x20) {
        decoder->progress_entry.state = ZURO_HPACK_ENTRY_SIZE_UPDATE;
        return;
    }
    decoder->progress_entry.state = ZURO_HPACK_ENTRY_LITERAL_NAME_INDEX;
    decoder->progress_entry.prefix_size = 4;
    decoder->progress_entry.compression =
        (first & 0x10) ? ZURO_HTTP_HEADER_COMPRESSION_NO_FORWARD_CACHE : ZURO_HTTP_HEADER_COMPRESSION_NO_CACHE;
}

// Goes on with the entry in progress; a complete entry fills the result.
static enum decode_outcome s_decode_entry(struct zuro_hpack_decoder* decoder, struct zuro_byte_cursor* input,
                                          struct zuro_hpack_decode_result* result) {
    uint64_t integer = 0;
    enum decode_outcome outcome = DECODE_ONGOING;
    // Each turn advances the state or returns. No state is left waiting to complete without
    // further input, so stopping on empty input loses nothing.
    while (input->len > 0) {
        switch (decoder->progress_entry.state) {
            case ZURO_HPACK_ENTRY_START:
                s_start_entry(decoder, input->ptr[0]);
                break;
            case ZURO_HPACK_ENTRY_INDEXED: {
                outcome = s_decode_integer(decoder, input, 7, &integer);
                if (outcome != DECODE_COMPLETE) return outcome;
                const struct zuro_http_header* entry = zuro_hpack_get_header(&decoder->context, (size_t)integer);
                if (entry == NULL) return DECODE_ERROR;
                result->type = ZURO_HPACK_DECODE_T_HEADER_FIELD;
                // Copies the cursors and not the text: the field points into the table and must be
                // used or copied before the table changes.
                result->header_field = *entry;
                return DECODE_COMPLETE;
            }
            case ZURO_HPACK_ENTRY_SIZE_UPDATE:
                outcome = s_decode_integer(decoder, input, 5, &integer);
                if (outcome != DECODE_COMPLETE) return outcome;
                // The peer may choose any size up to the announced one. This is checked before the
                // resize, so a refused update evicts nothing.
                if (integer > decoder->max_table_size_protocol) {
                    return s_decode_failed(decoder, "Dynamic table update size is larger than the protocol setting",
                                           ZURO_ERROR_INVALID_ARGUMENT);
                }
                ZURO_LOGF_TRACE(ZURO_LS_HTTP_DECODER, "id=%p [HPACK]: Dynamic table size update %zu", decoder->log_id,
                                (size_t)integer);
                if (zuro_hpack_resize_dynamic_table(&decoder->context, (size_t)integer)) return DECODE_ERROR;
                result->type = ZURO_HPACK_DECODE_T_DYNAMIC_TABLE_RESIZE;
                result->dynamic_table_resize = (size_t)integer;
                return DECODE_COMPLETE;
            case ZURO_HPACK_ENTRY_LITERAL_NAME_INDEX: {
                outcome = s_decode_integer(decoder, input, decoder->progress_entry.prefix_size, &integer);
                if (outcome != DECODE_COMPLETE) return outcome;
                // Name index 0 means that the name comes as a string of its own.
                if (integer == 0) {
                    decoder->progress_entry.state = ZURO_HPACK_ENTRY_LITERAL_NAME_STRING;
                    break;
                }
                const struct zuro_http_header* entry = zuro_hpack_get_header(&decoder->context, (size_t)integer);
                if (entry == NULL) return DECODE_ERROR;
                // The name is copied to the scratch buffer because storing this field may later
                // evict the very entry it comes from.
                if (zuro_byte_buf_append_dynamic(&decoder->scratch, &entry->name)) return DECODE_ERROR;
                decoder->progress_entry.name_length = entry->name.len;
                decoder->progress_entry.state = ZURO_HPACK_ENTRY_LITERAL_VALUE;
                break;
            }
            case ZURO_HPACK_ENTRY_LITERAL_NAME_STRING:
                outcome = s_decode_string(decoder, input, &decoder->scratch);
                if (outcome != DECODE_COMPLETE) return outcome;
                // A length is kept rather than a pointer: the value is appended to the same
                // buffer, which may move as it grows.
                decoder->progress_entry.name_length = decoder->scratch.len;
                decoder->progress_entry.state = ZURO_HPACK_ENTRY_LITERAL_VALUE;
                break;
            case ZURO_HPACK_ENTRY_LITERAL_VALUE: {
                outcome = s_decode_string(decoder, input, &decoder->scratch);
                if (outcome != DECODE_COMPLETE) return outcome;
                const size_t name_length = decoder->progress_entry.name_length;
                // The cursors are made once the value is complete and the buffer no longer grows.
                // With a name length of 7 and 10 bytes in scratch, the value is the last 3.
                struct zuro_http_header field = {
                    .name = zuro_byte_cursor_from_array(decoder->scratch.buffer, name_length),
                    .value = zuro_byte_cursor_from_array(decoder->scratch.buffer + name_length,
                                                         decoder->scratch.len - name_length),
                    .compression = decoder->progress_entry.compression,
                };
                // The table takes its own copy, and a field too large to be stored is still
                // returned to the caller.
                if (field.compression == ZURO_HTTP_HEADER_COMPRESSION_USE_CACHE &&
                    zuro_hpack_insert_header(&decoder->context, &field)) {
                    return DECODE_ERROR;
                }
                result->type = ZURO_HPACK_DECODE_T_HEADER_FIELD;
                // The field points into scratch, which the next entry overwrites, so the caller
                // must use or copy it before decoding further.
                result->header_field = field;
                return DECODE_COMPLETE;
            }
        }
    }
    return DECODE_ONGOING;
}

// Decodes at most one entry and advances the input past the bytes it used; the caller repeats
// until the input is empty. Success also covers an entry that is still incomplete.
int zuro_hpack_decode(struct zuro_hpack_decoder* decoder, struct zuro_byte_cursor* to_decode,
                      struct zuro_hpack_decode_result* result) {
    // With the input used up in the middle of an entry the result stays zeroed, which is how the
    // caller tells that nothing is finished yet.
    memset(result, 0, sizeof(*result));
    const enum decode_outcome outcome = s_decode_entry(decoder, to_decode, result);
    if (outcome == DECODE_ONGOING) return ZURO_OP_SUCCESS;
    // A complete entry, or one that failed: the next byte begins a new entry.
    decoder->progress_entry.state = ZURO_HPACK_ENTRY_START;
    return outcome == DECODE_COMPLETE ? ZURO_OP_SUCCESS : ZURO_OP_ERR;
}
