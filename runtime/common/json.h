#pragma once

#include <stdbool.h>
#include <stddef.h>

#include "runtime/common/byte_buf.h"

// JSON values over cJSON. A value added to an array or object is owned by that container; any other value
// is owned by the caller and freed with zuro_json_value_destroy. Object keys compare without ASCII case.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_json_value;

void zuro_json_module_init(struct zuro_allocator* allocator);
void zuro_json_module_clean_up(void);

struct zuro_json_value* zuro_json_value_new_string(struct zuro_allocator* allocator, struct zuro_byte_cursor string);
struct zuro_json_value* zuro_json_value_new_number(struct zuro_allocator* allocator, double number);
struct zuro_json_value* zuro_json_value_new_boolean(struct zuro_allocator* allocator, bool boolean);
struct zuro_json_value* zuro_json_value_new_null(struct zuro_allocator* allocator);
struct zuro_json_value* zuro_json_value_new_array(struct zuro_allocator* allocator);
struct zuro_json_value* zuro_json_value_new_object(struct zuro_allocator* allocator);
// Null when the text is not JSON (a value followed by more than white space is none); no error code is
// raised. NUL bytes that end the text are its terminator; a text holding U+0000 elsewhere (raw or escaped) is
// refused with ZURO_ERROR_MALFORMED_INPUT_STRING and an error line saying so: its texts and names would
// otherwise be read only up to that character.
struct zuro_json_value* zuro_json_value_new_from_string(struct zuro_allocator* allocator,
                                                        struct zuro_byte_cursor string);

int zuro_json_value_get_string(const struct zuro_json_value* value, struct zuro_byte_cursor* output);
int zuro_json_value_get_number(const struct zuro_json_value* value, double* output);
int zuro_json_value_get_boolean(const struct zuro_json_value* value, bool* output);
bool zuro_json_value_is_string(const struct zuro_json_value* value);
bool zuro_json_value_is_number(const struct zuro_json_value* value);
bool zuro_json_value_is_boolean(const struct zuro_json_value* value);
bool zuro_json_value_is_null(const struct zuro_json_value* value);
bool zuro_json_value_is_array(const struct zuro_json_value* value);
bool zuro_json_value_is_object(const struct zuro_json_value* value);

int zuro_json_value_add_to_object(struct zuro_json_value* object, struct zuro_byte_cursor key,
                                  struct zuro_json_value* value);
struct zuro_json_value* zuro_json_value_get_from_object(const struct zuro_json_value* object,
                                                        struct zuro_byte_cursor key);
struct zuro_json_value* zuro_json_value_get_from_object_c_str(const struct zuro_json_value* object, const char* key);
bool zuro_json_value_has_key(const struct zuro_json_value* object, struct zuro_byte_cursor key);
int zuro_json_value_remove_from_object(struct zuro_json_value* object, struct zuro_byte_cursor key);

// A non-zero callback result fails the walk; clearing *out_should_continue ends it with success.
typedef int(zuro_json_on_member_encountered_const_fn)(const struct zuro_byte_cursor* key,
                                                      const struct zuro_json_value* value, bool* out_should_continue,
                                                      void* user_data);
int zuro_json_const_iterate_object(const struct zuro_json_value* object,
                                   zuro_json_on_member_encountered_const_fn* on_member, void* user_data);

int zuro_json_value_add_array_element(struct zuro_json_value* array, const struct zuro_json_value* value);
struct zuro_json_value* zuro_json_get_array_element(const struct zuro_json_value* array, size_t index);
size_t zuro_json_get_array_size(const struct zuro_json_value* array);
typedef int(zuro_json_on_value_encountered_const_fn)(size_t index, const struct zuro_json_value* value,
                                                     bool* out_should_continue, void* user_data);
int zuro_json_const_iterate_array(const struct zuro_json_value* array,
                                  zuro_json_on_value_encountered_const_fn* on_value, void* user_data);

void zuro_json_value_destroy(struct zuro_json_value* value);
int zuro_byte_buf_append_json_string(const struct zuro_json_value* value, struct zuro_byte_buf* output);
int zuro_byte_buf_append_json_string_formatted(const struct zuro_json_value* value, struct zuro_byte_buf* output);

#ifdef __cplusplus
}
#endif
