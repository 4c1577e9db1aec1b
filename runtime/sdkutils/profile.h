#pragma once

#include <stddef.h>

#include "runtime/common/byte_buf.h"

// The runtime's reader of the shared configuration and credentials files: path and profile-name
// resolution, parsing into a collection of sections (profiles, portal sessions, services) with properties
// and sub-properties, and the merge of a configuration collection with a credentials collection.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_string;
struct zuro_profile;
struct zuro_profile_property;
struct zuro_profile_collection;

enum zuro_profile_source_type {
    ZURO_PST_NONE = 0,
    ZURO_PST_CONFIG = 1,
    ZURO_PST_CREDENTIALS = 2,
};

enum zuro_profile_section_type {
    ZURO_PROFILE_SECTION_TYPE_PROFILE = 0,
    ZURO_PROFILE_SECTION_TYPE_AVENOR_SESSION = 1,
    ZURO_PROFILE_SECTION_TYPE_SERVICES = 2,
    ZURO_PROFILE_SECTION_TYPE_COUNT,
};

// The override when its pointer is set (even if empty), else ZURO_PROFILE when it exists, else "default".
struct zuro_string* zuro_get_profile_name(struct zuro_allocator* allocator,
                                          const struct zuro_byte_cursor* override_name);
// The override, else ZURO_CONFIG_FILE when it exists, else "~/.zuro/config"; "~" expanded. Null on failure.
struct zuro_string* zuro_get_config_file_path(struct zuro_allocator* allocator,
                                              const struct zuro_byte_cursor* override_path);
// The same with ZURO_SHARED_CREDENTIALS_FILE and "~/.zuro/credentials".
struct zuro_string* zuro_get_credentials_file_path(struct zuro_allocator* allocator,
                                                   const struct zuro_byte_cursor* override_path);
// A first segment "~" becomes the home directory; null for an empty path or an unknown home directory.
struct zuro_string* zuro_profile_expand_path(struct zuro_allocator* allocator, const struct zuro_string* path);

struct zuro_profile_collection* zuro_profile_collection_new_from_file(struct zuro_allocator* allocator,
                                                                      const struct zuro_string* file_path,
                                                                      enum zuro_profile_source_type source);
// The profiles of a file's contents read by the caller; `file_path` (which may be null) names the file in
// the parse's log lines.
struct zuro_profile_collection* zuro_profile_collection_new_from_contents(struct zuro_allocator* allocator,
                                                                          struct zuro_byte_cursor contents,
                                                                          enum zuro_profile_source_type source,
                                                                          const struct zuro_string* file_path);
struct zuro_profile_collection* zuro_profile_collection_new_from_buffer(struct zuro_allocator* allocator,
                                                                        const struct zuro_byte_buf* buffer,
                                                                        enum zuro_profile_source_type source);
// The credentials win over the configuration. Either may be null.
struct zuro_profile_collection* zuro_profile_collection_new_from_merge(
    struct zuro_allocator* allocator, const struct zuro_profile_collection* config_profiles,
    const struct zuro_profile_collection* credentials_profiles);
// The name other layers use for zuro_profile_collection_new_from_merge.
#define zuro_profile_collection_merge zuro_profile_collection_new_from_merge

struct zuro_profile_collection* zuro_profile_collection_acquire(struct zuro_profile_collection* collection);
struct zuro_profile_collection* zuro_profile_collection_release(struct zuro_profile_collection* collection);

const struct zuro_profile* zuro_profile_collection_get_profile(const struct zuro_profile_collection* collection,
                                                               const struct zuro_string* profile_name);
const struct zuro_profile* zuro_profile_collection_get_section(const struct zuro_profile_collection* collection,
                                                               enum zuro_profile_section_type section_type,
                                                               const struct zuro_string* section_name);
size_t zuro_profile_collection_get_profile_count(const struct zuro_profile_collection* collection);
size_t zuro_profile_collection_get_section_count(const struct zuro_profile_collection* collection,
                                                 enum zuro_profile_section_type section_type);

const struct zuro_string* zuro_profile_get_name(const struct zuro_profile* profile);
const struct zuro_profile_property* zuro_profile_get_property(const struct zuro_profile* profile,
                                                              const struct zuro_string* property_name);
size_t zuro_profile_get_property_count(const struct zuro_profile* profile);
const struct zuro_string* zuro_profile_property_get_value(const struct zuro_profile_property* property);
const struct zuro_string* zuro_profile_property_get_sub_property(const struct zuro_profile_property* property,
                                                                 const struct zuro_string* sub_property_name);
size_t zuro_profile_property_get_sub_property_count(const struct zuro_profile_property* property);

#ifdef __cplusplus
}
#endif
