/* Endpoint values, request contexts and resolved endpoints. */

#include "runtime/sdkutils/endpoints_types.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/logging.h"
#include "runtime/common/ref_count.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/private/endpoints_eval.h"
#include "runtime/sdkutils/sdkutils.h"

/* Values. */

void zuro_endpoints_value_clean_up(struct zuro_endpoints_value* value) {
    /* A borrowed value skips the freeing, because its storage belongs to another value, but it is
       still zeroed below. */
    if (value == NULL) return;
    if (!value->is_borrowed) {
        switch (value->type) {
            case ZURO_ENDPOINTS_VALUE_STRING:
            /* Objects keep their JSON text in the same string member, so both kinds are freed
               alike. */
            case ZURO_ENDPOINTS_VALUE_OBJECT: zuro_string_destroy(value->v.string.owned); break;
            case ZURO_ENDPOINTS_VALUE_ARRAY: {
                /* Elements go before the array's storage, which holds the pointers to their
                   strings. Each element is judged by its own is_borrowed flag. */
                size_t count = zuro_array_list_length(&value->v.array);
                for (size_t i = 0; i < count; ++i) {
                    struct zuro_endpoints_value* element = NULL;
                    zuro_array_list_get_at_ptr(&value->v.array, (void**)&element, i);
                    zuro_endpoints_value_clean_up(element);
                }
                zuro_array_list_clean_up(&value->v.array);
                break;
            }
            default: break;
        }
    }
    memset(value, 0, sizeof(*value));
}

/* Makes a shallow copy that shares the original's string or array storage. It must not be used
   after the original is cleaned up; cleaning up the copy frees nothing. */
struct zuro_endpoints_value zuro_endpoints_value_borrow(const struct zuro_endpoints_value* value) {
    struct zuro_endpoints_value borrowed = *value;
    borrowed.is_borrowed = true;
    return borrowed;
}

/* Takes over the string, which the value's clean-up later destroys. Old contents are overwritten
   without being freed, so the value must be fresh or already cleaned up. The cursor points into
   the string, not into the struct, so the struct can be copied into an array. */
void zuro_endpoints_value_set_owned_string(struct zuro_endpoints_value* value, struct zuro_string* string) {
    memset(value, 0, sizeof(*value));
    value->type = ZURO_ENDPOINTS_VALUE_STRING;
    value->v.string.owned = string;
    value->v.string.text = zuro_byte_cursor_from_string(string);
}

void zuro_endpoints_value_set_owned_object(struct zuro_endpoints_value* value, struct zuro_string* json) {
    zuro_endpoints_value_set_owned_string(value, json);
    /* Has to follow the call, which sets the type to string. */
    value->type = ZURO_ENDPOINTS_VALUE_OBJECT;
}

/* Builds a copy with its own strings, so it can outlive the source even if that is borrowed.
   Strings, booleans and arrays of these are handled; numbers and objects fail with
   ZURO_ERROR_INVALID_STATE. The two pointers must differ, because the target is zeroed before the
   source is read. On failure the target is left zeroed. */
int zuro_endpoints_value_deep_copy(struct zuro_allocator* allocator, const struct zuro_endpoints_value* from,
                                   struct zuro_endpoints_value* to) {
    memset(to, 0, sizeof(*to));
    switch (from->type) {
        case ZURO_ENDPOINTS_VALUE_STRING:
            zuro_endpoints_value_set_owned_string(to, zuro_string_new_from_cursor(allocator, &from->v.string.text));
            return ZURO_OP_SUCCESS;
        case ZURO_ENDPOINTS_VALUE_BOOLEAN:
            to->type = ZURO_ENDPOINTS_VALUE_BOOLEAN;
            to->v.boolean = from->v.boolean;
            return ZURO_OP_SUCCESS;
        case ZURO_ENDPOINTS_VALUE_ARRAY: {
            size_t count = zuro_array_list_length(&from->v.array);
            /* Set before the array is filled, so that clean-up after a failure recognises an
               array. If the third element cannot be copied, the first two copies are freed that
               way. */
            to->type = ZURO_ENDPOINTS_VALUE_ARRAY;
            zuro_array_list_init_dynamic(&to->v.array, allocator, count, sizeof(struct zuro_endpoints_value));
            for (size_t i = 0; i < count; ++i) {
                struct zuro_endpoints_value* element = NULL;
                zuro_array_list_get_at_ptr(&from->v.array, (void**)&element, i);
                struct zuro_endpoints_value copy;
                if (zuro_endpoints_value_deep_copy(allocator, element, &copy)) {
                    ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Unexpected array element type.");
                    zuro_endpoints_value_clean_up(to);
                    return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
                }
                zuro_array_list_push_back(&to->v.array, &copy);
            }
            return ZURO_OP_SUCCESS;
        }
        default:
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Unexpected value type.");
            return zuro_raise_error(ZURO_ERROR_INVALID_STATE);
    }
}

/* Strings, objects and arrays count as true without a look at their contents, so "" and an empty
   array are true. Among numbers, zero and negative zero are false. */
bool zuro_endpoints_value_is_truthy(const struct zuro_endpoints_value* value) {
    switch (value->type) {
        case ZURO_ENDPOINTS_VALUE_BOOLEAN: return value->v.boolean;
        /* NaN is unequal to zero, so it counts as true. */
        case ZURO_ENDPOINTS_VALUE_NUMBER: return value->v.number != 0.0;
        case ZURO_ENDPOINTS_VALUE_STRING:
        case ZURO_ENDPOINTS_VALUE_OBJECT:
        case ZURO_ENDPOINTS_VALUE_ARRAY: return true;
        default: return false;
    }
}

/* Request context. */

struct request_context_entry {
    /* Kept here because the table's destructor callback receives just the entry pointer. */
    struct zuro_allocator* allocator;
    /* Owns the bytes that name points to. */
    struct zuro_string* name_storage;
    /* The table's key. */
    struct zuro_byte_cursor name;
    struct zuro_endpoints_value value;
};

/* A reference-counted map from parameter names to values. Releasing the last reference frees the
   entries along with it. */
struct zuro_endpoints_request_context {
    struct zuro_allocator* allocator;
    struct zuro_ref_count ref_count;
    struct zuro_hash_table entries;
};

/* Keys are pointers to byte cursors, so names are matched by content and not by address. Cursors
   that s_cursor_eq calls equal must hash alike, or lookups would miss. */
static uint64_t s_hash_cursor(const void* key) {
    return zuro_hash_byte_cursor_ptr(key);
}

static bool s_cursor_eq(const void* a, const void* b) {
    return zuro_byte_cursor_eq((const struct zuro_byte_cursor*)a, (const struct zuro_byte_cursor*)b);
}

/* Serves as the table's value destructor and as the clean-up for an entry that could not be
   inserted. The entry's block goes last because it holds the pointers to the rest. */
static void s_entry_destroy(void* data) {
    struct request_context_entry* entry = (struct request_context_entry*)data;
    zuro_endpoints_value_clean_up(&entry->value);
    zuro_string_destroy(entry->name_storage);
    zuro_mem_release(entry->allocator, entry);
}

static void s_request_context_destroy(void* data) {
    struct zuro_endpoints_request_context* context = (struct zuro_endpoints_request_context*)data;
    zuro_hash_table_clean_up(&context->entries);
    zuro_mem_release(context->allocator, context);
}

struct zuro_endpoints_request_context* zuro_endpoints_request_context_new(struct zuro_allocator* allocator) {
    struct zuro_endpoints_request_context* context = (struct zuro_endpoints_request_context*)zuro_mem_calloc(
        allocator, 1, sizeof(struct zuro_endpoints_request_context));
    context->allocator = allocator;
    /* No key destructor is passed: the key is the name field inside the entry, so s_entry_destroy,
       given for the values, already frees both. */
    if (zuro_hash_table_init(&context->entries, allocator, 0, s_hash_cursor, s_cursor_eq, NULL, s_entry_destroy)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_GENERAL, "Failed to init request context values.");
        /* The reference count is not set up yet, and s_request_context_destroy would clean up a
           table that failed to initialise, so the block is released directly. */
        zuro_mem_release(allocator, context);
        return NULL;
    }
    zuro_ref_count_init(&context->ref_count, context, s_request_context_destroy);
    return context;
}

struct zuro_endpoints_request_context* zuro_endpoints_request_context_acquire(
    struct zuro_endpoints_request_context* context) {
    if (context != NULL) zuro_ref_count_acquire(&context->ref_count);
    return context;
}

/* Returns NULL in every case, so a caller can assign the result to its own pointer and keep no
   stale one. */
struct zuro_endpoints_request_context* zuro_endpoints_request_context_release(
    struct zuro_endpoints_request_context* context) {
    if (context != NULL) zuro_ref_count_release(&context->ref_count);
    return NULL;
}

/* Copies the name, so the caller's bytes may go away after the call. The value starts zeroed,
   hence not borrowed, and the add functions fill it in before s_put_entry. */
static struct request_context_entry* s_entry_new(struct zuro_allocator* allocator, struct zuro_byte_cursor name) {
    struct request_context_entry* entry =
        (struct request_context_entry*)zuro_mem_calloc(allocator, 1, sizeof(struct request_context_entry));
    entry->allocator = allocator;
    entry->name_storage = zuro_string_new_from_cursor(allocator, &name);
    entry->name = zuro_byte_cursor_from_string(entry->name_storage);
    return entry;
}

/* Takes over the entry in either case: the table owns it on success, and it is destroyed here on
   failure. Callers must not touch it afterwards. */
static int s_put_entry(struct zuro_endpoints_request_context* context, struct request_context_entry* entry) {
    /* The key is the address of a field in the entry, which stays valid because the entry has a
       heap block of its own. */
    if (zuro_hash_table_put(&context->entries, &entry->name, entry, NULL)) {
        s_entry_destroy(entry);
        return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_INIT_FAILED);
    }
    return ZURO_OP_SUCCESS;
}

/* Name and value are both copied. The entry remembers the allocator passed here, which may
   therefore differ from the one the context and its table use. */
int zuro_endpoints_request_context_add_string(struct zuro_allocator* allocator,
                                              struct zuro_endpoints_request_context* context,
                                              struct zuro_byte_cursor name, struct zuro_byte_cursor value) {
    struct request_context_entry* entry = s_entry_new(allocator, name);
    zuro_endpoints_value_set_owned_string(&entry->value, zuro_string_new_from_cursor(allocator, &value));
    return s_put_entry(context, entry);
}

int zuro_endpoints_request_context_add_boolean(struct zuro_allocator* allocator,
                                               struct zuro_endpoints_request_context* context,
                                               struct zuro_byte_cursor name, bool value) {
    struct request_context_entry* entry = s_entry_new(allocator, name);
    entry->value.type = ZURO_ENDPOINTS_VALUE_BOOLEAN;
    entry->value.v.boolean = value;
    return s_put_entry(context, entry);
}

/* Stores copies of the strings in the given order. With a count of 0, values is not read, and the
   name is still set, to an empty array. */
int zuro_endpoints_request_context_add_string_array(struct zuro_allocator* allocator,
                                                    struct zuro_endpoints_request_context* context,
                                                    struct zuro_byte_cursor name, const struct zuro_byte_cursor* values,
                                                    size_t count) {
    struct request_context_entry* entry = s_entry_new(allocator, name);
    entry->value.type = ZURO_ENDPOINTS_VALUE_ARRAY;
    zuro_array_list_init_dynamic(&entry->value.v.array, allocator, count, sizeof(struct zuro_endpoints_value));
    for (size_t i = 0; i < count; ++i) {
        struct zuro_endpoints_value element;
        zuro_endpoints_value_set_owned_string(&element, zuro_string_new_from_cursor(allocator, &values[i]));
        /* The array now holds the struct and with it the string, so the local element must not be
           cleaned up; the entry's clean-up does that. */
        zuro_array_list_push_back(&entry->value.v.array, &element);
    }
    return s_put_entry(context, entry);
}

/* Visits entries in the table's order, which is not to be taken for insertion order. An empty
   context succeeds without a visit. */
int zuro_endpoints_request_context_for_each(const struct zuro_endpoints_request_context* context,
                                            zuro_endpoints_context_visit_fn* visit, void* user_data) {
    for (struct zuro_hash_iter iter = zuro_hash_iter_begin(&context->entries); !zuro_hash_iter_done(&iter);
         zuro_hash_iter_next(&iter)) {
        const struct request_context_entry* entry = (const struct request_context_entry*)iter.element.value;
        /* A nonzero return ends the walk at once. No error is raised here, so giving the cause is
           up to the visitor. Name and value still belong to the entry; a visitor that keeps them
           needs copies or a reference to the context. */
        if (visit(entry->name, &entry->value, user_data)) return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

/* Resolved endpoint. */

struct zuro_endpoints_resolved_endpoint {
    struct zuro_allocator* allocator;
    struct zuro_ref_count ref_count;
    /* Set at creation; decides which getters answer. */
    enum zuro_endpoints_resolved_endpoint_type type;
    /* The URL of an endpoint, the text of an error. */
    struct zuro_byte_buf url_or_error;
    /* Properties and headers are filled for endpoints alone; for an error they stay zeroed. */
    struct zuro_byte_buf properties;
    struct zuro_hash_table headers;
};

/* Cleans up all three containers whatever the type or stage of construction, so it relies on the
   clean-up calls accepting fields still zeroed from calloc. */
static void s_resolved_endpoint_destroy(void* data) {
    struct zuro_endpoints_resolved_endpoint* endpoint = (struct zuro_endpoints_resolved_endpoint*)data;
    zuro_byte_buf_clean_up(&endpoint->url_or_error);
    zuro_byte_buf_clean_up(&endpoint->properties);
    zuro_hash_table_clean_up(&endpoint->headers);
    zuro_mem_release(endpoint->allocator, endpoint);
}

/* Creates an empty result holding one reference, which zuro_endpoints_build_resolved_endpoint then
   fills in place. */
struct zuro_endpoints_resolved_endpoint* zuro_endpoints_resolved_endpoint_new(
    struct zuro_allocator* allocator, enum zuro_endpoints_resolved_endpoint_type type) {
    struct zuro_endpoints_resolved_endpoint* endpoint = (struct zuro_endpoints_resolved_endpoint*)zuro_mem_calloc(
        allocator, 1, sizeof(struct zuro_endpoints_resolved_endpoint));
    endpoint->allocator = allocator;
    endpoint->type = type;
    zuro_ref_count_init(&endpoint->ref_count, endpoint, s_resolved_endpoint_destroy);
    return endpoint;
}

struct zuro_endpoints_resolved_endpoint* zuro_endpoints_resolved_endpoint_acquire(
    struct zuro_endpoints_resolved_endpoint* endpoint) {
    if (endpoint != NULL) zuro_ref_count_acquire(&endpoint->ref_count);
    return endpoint;
}

struct zuro_endpoints_resolved_endpoint* zuro_endpoints_resolved_endpoint_release(
    struct zuro_endpoints_resolved_endpoint* endpoint) {
    if (endpoint != NULL) zuro_ref_count_release(&endpoint->ref_count);
    return NULL;
}

enum zuro_endpoints_resolved_endpoint_type zuro_endpoints_resolved_endpoint_get_type(
    const struct zuro_endpoints_resolved_endpoint* endpoint) {
    return endpoint->type;
}

/* Refuses an error result, whose message sits in the same buffer and would pass for a URL. The
   output is then untouched. On success the cursor points into the endpoint, so it is valid only
   while a reference is held. */
int zuro_endpoints_resolved_endpoint_get_url(const struct zuro_endpoints_resolved_endpoint* endpoint,
                                             struct zuro_byte_cursor* out_url) {
    if (endpoint->type != ZURO_ENDPOINTS_RESOLVED_ENDPOINT) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    *out_url = zuro_byte_cursor_from_buf(&endpoint->url_or_error);
    return ZURO_OP_SUCCESS;
}

/* If the rule gave no properties the buffer was never filled, and the call succeeds with empty
   text. */
int zuro_endpoints_resolved_endpoint_get_properties(const struct zuro_endpoints_resolved_endpoint* endpoint,
                                                    struct zuro_byte_cursor* out_properties) {
    if (endpoint->type != ZURO_ENDPOINTS_RESOLVED_ENDPOINT) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    *out_properties = zuro_byte_cursor_from_buf(&endpoint->properties);
    return ZURO_OP_SUCCESS;
}

/* Lends the endpoint's own table, which the caller must not clean up or use after giving up its
   reference. */
int zuro_endpoints_resolved_endpoint_get_headers(const struct zuro_endpoints_resolved_endpoint* endpoint,
                                                 const struct zuro_hash_table** out_headers) {
    if (endpoint->type != ZURO_ENDPOINTS_RESOLVED_ENDPOINT) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    *out_headers = &endpoint->headers;
    return ZURO_OP_SUCCESS;
}

/* The reverse of the other getters: it answers for error results and refuses endpoints. */
int zuro_endpoints_resolved_endpoint_get_error(const struct zuro_endpoints_resolved_endpoint* endpoint,
                                               struct zuro_byte_cursor* out_error) {
    if (endpoint->type != ZURO_ENDPOINTS_RESOLVED_ERROR) return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    *out_error = zuro_byte_cursor_from_buf(&endpoint->url_or_error);
    return ZURO_OP_SUCCESS;
}

/* Evaluates an expression that must give a string, and copies its bytes into `out`. */
static int s_eval_to_text(struct zuro_allocator* allocator, const struct zuro_endpoints_eval_context* context,
                          uint16_t expr_index, struct zuro_byte_buf* out) {
    struct zuro_endpoints_value value;
    /* The local is not initialised beforehand, so after a failed evaluation its contents are not
       relied on and it is not cleaned up. */
    if (zuro_endpoints_eval_expr(allocator, expr_index, context, &value)) return ZURO_OP_ERR;
    /* Starting from an error lets a value that is not a string fall through to the clean-up and
       still be reported as failure. The caller raises the error code. */
    int result = ZURO_OP_ERR;
    if (value.type == ZURO_ENDPOINTS_VALUE_STRING) {
        /* Copied before the clean-up, since the text may lie in memory the value owns. */
        result = zuro_byte_buf_init_copy_from_cursor(out, allocator, value.v.string.text);
    }
    zuro_endpoints_value_clean_up(&value);
    return result;
}

/* Builds the result of a matched rule: expr_index gives the URL or the error message, depending on
   type. The output pointer is written only on success, when the caller receives the single
   reference. */
int zuro_endpoints_build_resolved_endpoint(struct zuro_allocator* allocator,
                                           const struct zuro_endpoints_eval_context* context,
                                           enum zuro_endpoints_resolved_endpoint_type type, uint16_t expr_index,
                                           struct zuro_byte_cursor properties,
                                           const struct zuro_hash_table* rule_headers,
                                           struct zuro_endpoints_resolved_endpoint** out) {
    struct zuro_endpoints_resolved_endpoint* endpoint = zuro_endpoints_resolved_endpoint_new(allocator, type);
    /* URLs and error messages share the log line, as the clients' logs have always shown it. */
    if (s_eval_to_text(allocator, context, expr_index, &endpoint->url_or_error)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to resolve templated url.");
        goto on_error;
    }
    /* An error result has just its text, so properties and rule_headers are ignored for it. */
    if (type == ZURO_ENDPOINTS_RESOLVED_ENDPOINT) {
        /* Empty properties skip the template step and leave the buffer zeroed. The evaluation
           context travels as user data to zuro_endpoints_resolve_template_name, hence the cast. */
        if (properties.len > 0 &&
            zuro_endpoints_resolve_template(allocator, properties, &endpoint->properties,
                                            zuro_endpoints_resolve_template_name, (void*)context, true)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to resolve templated properties.");
            goto on_error;
        }
        if (zuro_endpoints_resolve_headers(allocator, context, rule_headers, &endpoint->headers)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to resolve templated headers.");
            goto on_error;
        }
    }
    *out = endpoint;
    return ZURO_OP_SUCCESS;

/* Dropping the sole reference destroys the partly filled endpoint. The general error is raised
   last, so callers see the same code whichever step failed, and the log line tells the steps
   apart. */
on_error:
    zuro_endpoints_resolved_endpoint_release(endpoint);
    return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED);
}
