/* The partitions configuration: regions grouped into partitions, each with its outputs (DNS suffixes and
 * capabilities), found by region name or by the partition's region pattern. */

#include "runtime/sdkutils/partitions.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/json.h"
#include "runtime/common/logging.h"
#include "runtime/common/ref_count.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/private/endpoints_eval.h"
#include "runtime/sdkutils/private/endpoints_regex.h"
#include "runtime/sdkutils/private/partitions_lookup.h"
#include "runtime/sdkutils/sdkutils.h"

/* One record type serves both regions and partitions. The hash tables use the address of the name
   field as their key, so a record must stay at its address for as long as a table refers to it. */
struct partition_info {
    struct zuro_allocator* allocator;
    /* The region name or partition id, a view into the parsed document. */
    struct zuro_byte_cursor name;
    /* Printed JSON of the outputs; a region without overrides shares its partition's text. */
    struct zuro_string* outputs;
    /* Set only on regions that borrow their partition's text. It tells the destructor to leave
       outputs alone, since the partition record frees it. */
    bool shares_outputs;
    /* NULL for every region, and for a partition that gives no regionRegex; such a partition is
       never chosen by pattern. */
    struct zuro_endpoints_regex* region_regex;
};

struct zuro_partitions_config {
    struct zuro_allocator* allocator;
    struct zuro_ref_count ref_count;
    /* Names in the records are views into this document, so it has to live as long as they do. */
    struct zuro_json_value* document;
    /* Owns its region records: the table's value destructor frees them, unlike the partition
       records, which the id table only points to. */
    struct zuro_hash_table region_to_info;
    /* Maps an id to the latest partition of that id; the records themselves live in `partitions`. */
    struct zuro_hash_table id_to_partition;
    /* Every partition record in document order, including ones a later partition of the same id replaced:
     * regions keep sharing the outputs text of the record they were read with. */
    struct zuro_array_list partitions;
};

/* Doubles as the value destructor of the region table, hence the void pointer. It never reads the
   name's bytes, which belong to the document. */
static void s_partition_info_destroy(void* data) {
    struct partition_info* info = (struct partition_info*)data;
    if (info == NULL) return;
    if (!info->shares_outputs) zuro_string_destroy(info->outputs);
    zuro_endpoints_regex_destroy(info->region_regex);
    zuro_mem_release(info->allocator, info);
}

static struct partition_info* s_partition_info_new(struct zuro_allocator* allocator, struct zuro_byte_cursor name) {
    struct partition_info* info = (struct partition_info*)zuro_mem_calloc(allocator, 1, sizeof(struct partition_info));
    info->allocator = allocator;
    info->name = name;
    return info;
}

/* The tables go first because their keys point into the records, then the partition records, and
   last the document that the names view. It is also called directly on a configuration whose
   construction failed, before the reference count is set up. */
static void s_partitions_destroy(void* data) {
    struct zuro_partitions_config* partitions = (struct zuro_partitions_config*)data;
    zuro_hash_table_clean_up(&partitions->region_to_info);
    zuro_hash_table_clean_up(&partitions->id_to_partition);
    size_t count = zuro_array_list_length(&partitions->partitions);
    for (size_t i = 0; i < count; ++i) {
        struct partition_info* info = NULL;
        /* The list stores pointers, so this copies out the address of the record and not the
           record itself. */
        zuro_array_list_get_at(&partitions->partitions, &info, i);
        s_partition_info_destroy(info);
    }
    zuro_array_list_clean_up(&partitions->partitions);
    zuro_json_value_destroy(partitions->document);
    zuro_mem_release(partitions->allocator, partitions);
}

/* Logs the line and raises the parse error, returning the result so that callers can fail in one
   statement. Nested callbacks each call it on the way out, so the log reads from the innermost
   cause outwards. */
static int s_parse_failed(const char* line) {
    ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_PARTITIONS_PARSING, "%s", line);
    return zuro_raise_error(ZURO_ERROR_SDKUTILS_PARTITIONS_PARSE_FAILED);
}

/* A deep copy through the printer, since the JSON layer has no copy of its own. */
static struct zuro_json_value* s_json_copy(struct zuro_allocator* allocator, const struct zuro_json_value* value) {
    struct zuro_string* printed = zuro_endpoints_json_to_string(allocator, value);
    if (printed == NULL) return NULL;
    struct zuro_json_value* copy = zuro_json_value_new_from_string(allocator, zuro_byte_cursor_from_string(printed));
    zuro_string_destroy(printed);
    return copy;
}

/* Collects one region's changes to its partition's outputs. merged stays NULL until the first real
   override, and that NULL is how s_on_region knows the region can share the partition's text. */
struct region_overrides {
    struct zuro_allocator* allocator;
    const struct zuro_json_value* partition_outputs;
    struct zuro_json_value* merged;
};

/* Runs once for each member of a region's object. With partition outputs {"a": 1, "b": 2} and a
   region {"description": "x", "b": 3}, the description is skipped, "b" triggers the copy, and
   merged ends up holding "a" as 1 and "b" as 3. Replacement is by whole member: a nested object is
   swapped, not merged. */
static int s_on_region_member(const struct zuro_byte_cursor* key, const struct zuro_json_value* value,
                              bool* out_should_continue, void* user_data) {
    (void)out_should_continue;
    struct region_overrides* overrides = (struct region_overrides*)user_data;
    if (zuro_byte_cursor_eq_c_str(key, "description")) return ZURO_OP_SUCCESS;

    if (overrides->merged == NULL) {
        /* The copy keeps the partition's own outputs untouched, since the regions that follow
           start from them again. */
        overrides->merged = s_json_copy(overrides->allocator, overrides->partition_outputs);
        if (overrides->merged == NULL) return s_parse_failed("Failed to overwrite partition data.");
    }
    /* The inherited member is removed before the new one is added, so the key does not appear
       twice in the merged object. */
    if (zuro_json_value_has_key(overrides->merged, *key) &&
        zuro_json_value_remove_from_object(overrides->merged, *key)) {
        return s_parse_failed("Failed to remove previous partition value.");
    }
    struct zuro_json_value* copy = s_json_copy(overrides->allocator, value);
    /* The copy belongs to merged only once the add succeeds; until then it has to be destroyed
       here. */
    if (copy == NULL || zuro_json_value_add_to_object(overrides->merged, *key, copy)) {
        zuro_json_value_destroy(copy);
        return s_parse_failed("Failed to overwrite partition data.");
    }
    return ZURO_OP_SUCCESS;
}

/* Carries the outputs in two forms: the JSON value, which overrides are merged into, and the
   partition record, whose printed text is shared when there are none. */
struct partition_context {
    struct zuro_partitions_config* partitions;
    const struct zuro_json_value* outputs;
    struct partition_info* partition;
};

static int s_on_region(const struct zuro_byte_cursor* key, const struct zuro_json_value* value,
                       bool* out_should_continue, void* user_data) {
    (void)out_should_continue;
    struct partition_context* context = (struct partition_context*)user_data;
    struct zuro_allocator* allocator = context->partitions->allocator;

    struct region_overrides overrides = {allocator, context->outputs, NULL};
    /* A region whose value is not an object counts as having no overrides and is still registered,
       as is one holding only a description. */
    if (zuro_json_value_is_object(value) &&
        zuro_json_const_iterate_object(value, s_on_region_member, &overrides) != ZURO_OP_SUCCESS) {
        zuro_json_value_destroy(overrides.merged);
        return s_parse_failed("Failed to parse partitions.");
    }

    struct partition_info* region = s_partition_info_new(allocator, *key);
    if (overrides.merged != NULL) {
        /* The merged tree is needed only for printing; the region keeps the text and the tree is
           destroyed whether or not printing worked. */
        region->outputs = zuro_endpoints_json_to_string(allocator, overrides.merged);
        zuro_json_value_destroy(overrides.merged);
        if (region->outputs == NULL) {
            s_partition_info_destroy(region);
            return s_parse_failed("Failed to parse partition info.");
        }
    } else {
        /* Borrowing needs the partition's text to be in place already, which is why s_on_partition
           prints the outputs before it walks the regions. */
        region->outputs = context->partition->outputs;
        region->shares_outputs = true;
    }
    /* The key is the name inside the record, so entry and record share one lifetime. The table
       takes ownership only on success, so a failed put destroys the record here. */
    if (zuro_hash_table_put(&context->partitions->region_to_info, &region->name, region, NULL)) {
        s_partition_info_destroy(region);
        return s_parse_failed("Failed to add partition info.");
    }
    return ZURO_OP_SUCCESS;
}

/* Builds one partition record, then its regions. An id string and an outputs member are required;
   regionRegex and regions may be absent. A failure in one partition fails the whole configuration. */
static int s_on_partition(size_t index, const struct zuro_json_value* element, bool* out_should_continue,
                          void* user_data) {
    (void)index;
    (void)out_should_continue;
    struct zuro_partitions_config* partitions = (struct zuro_partitions_config*)user_data;
    struct zuro_allocator* allocator = partitions->allocator;

    struct zuro_byte_cursor id;
    if (zuro_json_value_get_string(zuro_json_value_get_from_object_c_str(element, "id"), &id)) {
        return s_parse_failed("Failed to extract id of partition.");
    }
    const struct zuro_json_value* outputs = zuro_json_value_get_from_object_c_str(element, "outputs");
    if (outputs == NULL) return s_parse_failed("Failed to extract outputs of partition.");

    struct partition_info* partition = s_partition_info_new(allocator, id);
    /* Owned by the list from here, so every failure below leaves it to the configuration's clean-up. */
    zuro_array_list_push_back(&partitions->partitions, &partition);
    partition->outputs = zuro_endpoints_json_to_string(allocator, outputs);
    if (partition->outputs == NULL) return s_parse_failed("Failed to parse partition info.");

    const struct zuro_json_value* regex = zuro_json_value_get_from_object_c_str(element, "regionRegex");
    if (regex != NULL) {
        struct zuro_byte_cursor pattern;
        if (zuro_json_value_get_string(regex, &pattern)) return s_parse_failed("Failed to parse region regex.");
        partition->region_regex = zuro_endpoints_regex_new_from_string(allocator, pattern);
        if (partition->region_regex == NULL) {
            return zuro_raise_error(ZURO_ERROR_SDKUTILS_PARTITIONS_PARSE_FAILED);
        }
    }

    /* Registered even if the partition lists no regions, so it can still be found by its pattern
       or as the fallback. */
    if (zuro_hash_table_put(&partitions->id_to_partition, &partition->name, partition, NULL)) {
        return s_parse_failed("Failed to add partition info.");
    }

    const struct zuro_json_value* regions = zuro_json_value_get_from_object_c_str(element, "regions");
    if (regions != NULL) {
        struct partition_context context = {partitions, outputs, partition};
        if (zuro_json_const_iterate_object(regions, s_on_region, &context) != ZURO_OP_SUCCESS) {
            return s_parse_failed("Failed to parse regions.");
        }
    }
    return ZURO_OP_SUCCESS;
}

/* Stores the document in the configuration before reading it, so the destructor releases it on
   every failure. A version that cannot be read as a string raises the unsupported error; the other
   failures raise the parse error. */
static int s_load(struct zuro_partitions_config* partitions, struct zuro_byte_cursor json) {
    partitions->document = zuro_json_value_new_from_string(partitions->allocator, json);
    if (partitions->document == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_PARSING, "Failed to parse provided string as json.");
        return zuro_raise_error(ZURO_ERROR_SDKUTILS_PARTITIONS_PARSE_FAILED);
    }

    struct zuro_byte_cursor version;
    if (zuro_json_value_get_string(zuro_json_value_get_from_object_c_str(partitions->document, "version"), &version)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_PARTITIONS_PARSING, "Failed to extract version.");
        return zuro_raise_error(ZURO_ERROR_SDKUTILS_PARTITIONS_UNSUPPORTED);
    }

    const struct zuro_json_value* list = zuro_json_value_get_from_object_c_str(partitions->document, "partitions");
    if (!zuro_json_value_is_array(list) ||
        zuro_json_const_iterate_array(list, s_on_partition, partitions) != ZURO_OP_SUCCESS) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_PARTITIONS_PARSING, "Failed to parse partitions.");
        return zuro_raise_error(ZURO_ERROR_SDKUTILS_PARTITIONS_PARSE_FAILED);
    }
    return ZURO_OP_SUCCESS;
}

/* Returns a configuration holding one reference, or NULL with the error raised. The structure is
   zeroed first, so fields not yet filled in are null if clean-up runs early. */
struct zuro_partitions_config* zuro_partitions_config_new_from_string(struct zuro_allocator* allocator,
                                                                      struct zuro_byte_cursor json) {
    struct zuro_partitions_config* partitions =
        (struct zuro_partitions_config*)zuro_mem_calloc(allocator, 1, sizeof(struct zuro_partitions_config));
    partitions->allocator = allocator;
    zuro_array_list_init_dynamic(&partitions->partitions, allocator, 10, sizeof(struct partition_info*));
    /* The id table gets no value destructor because the list frees the partition records; giving
       it one would free them twice. */
    if (zuro_hash_table_init(&partitions->id_to_partition, allocator, 10, zuro_hash_byte_cursor_ptr,
                             zuro_hash_callback_byte_cursor_eq, NULL, NULL) ||
        zuro_hash_table_init(&partitions->region_to_info, allocator, 20, zuro_hash_byte_cursor_ptr,
                             zuro_hash_callback_byte_cursor_eq, NULL, s_partition_info_destroy)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_PARTITIONS_PARSING, "Failed to init partition info map.");
        s_partitions_destroy(partitions);
        zuro_raise_error(ZURO_ERROR_SDKUTILS_PARTITIONS_PARSE_FAILED);
        return NULL;
    }

    if (s_load(partitions, json)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_PARTITIONS_PARSING, "Failed to init partition info from json.");
        /* Saved before the clean-up, which could overwrite it, so the caller can still tell an
           unsupported configuration from one that failed to parse. */
        int error = zuro_last_error();
        s_partitions_destroy(partitions);
        zuro_raise_error(error);
        return NULL;
    }
    /* Counting starts only once loading has succeeded; from here on the last release runs the
       destructor. */
    zuro_ref_count_init(&partitions->ref_count, partitions, s_partitions_destroy);
    return partitions;
}

struct zuro_partitions_config* zuro_partitions_config_acquire(struct zuro_partitions_config* partitions) {
    if (partitions != NULL) zuro_ref_count_acquire(&partitions->ref_count);
    return partitions;
}

/* Returns NULL whatever happens, so a caller can assign the result to its own pointer and not keep
   a stale one. NULL is accepted. */
struct zuro_partitions_config* zuro_partitions_config_release(struct zuro_partitions_config* partitions) {
    if (partitions != NULL) zuro_ref_count_release(&partitions->ref_count);
    return NULL;
}

/* The element stays NULL when the name is absent, and that alone signals a miss. */
static const struct partition_info* s_find(const struct zuro_hash_table* table, struct zuro_byte_cursor name) {
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(table, &name, &element);
    return element != NULL ? (const struct partition_info*)element->value : NULL;
}

/* Tries an exact region name, then the partition patterns, then the partition with the fallback
   id. The result is a view of text owned by the configuration, so the caller must keep its
   reference while using it. On failure out_outputs is left unwritten. */
int zuro_partitions_resolve_region(const struct zuro_partitions_config* partitions, struct zuro_byte_cursor region,
                                   struct zuro_byte_cursor* out_outputs) {
    const struct partition_info* info = s_find(&partitions->region_to_info, region);
    if (info == NULL) {
        /* Patterns are tried in document order, so the choice never depends on hashing. */
        size_t count = zuro_array_list_length(&partitions->partitions);
        for (size_t i = 0; i < count && info == NULL; ++i) {
            const struct partition_info* partition = NULL;
            zuro_array_list_get_at(&partitions->partitions, &partition, i);
            /* Skips records replaced by a later partition of the same id. If two partitions are
               both called "p", the id table holds the second, so the first fails this comparison
               and its pattern is not tried. */
            if (partition->region_regex == NULL || s_find(&partitions->id_to_partition, partition->name) != partition) {
                continue;
            }
            /* Any result other than success counts as no match and the search moves on. The loop
               condition ends it at the first match. */
            if (zuro_endpoints_regex_match(partition->region_regex, region) == ZURO_OP_SUCCESS) info = partition;
        }
    }
    /* Reached when neither name nor pattern matched, so an unknown region fails only if the
       configuration has no partition with this id. */
    if (info == NULL) info = s_find(&partitions->id_to_partition, zuro_byte_cursor_from_c_str("zuro"));
    if (info == NULL) {
        /* The region is not null-terminated, so its length is passed as the precision, which must
           be an int. */
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to find partition info. %.*s", (int)region.len,
                        (const char*)region.ptr);
        return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED);
    }
    *out_outputs = zuro_byte_cursor_from_string(info->outputs);
    return ZURO_OP_SUCCESS;
}
