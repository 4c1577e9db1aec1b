#include "runtime/common/json.h"

#include <cjson/cJSON.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"

static struct zuro_allocator* s_json_module_allocator = NULL;
static bool s_json_module_initialized = false;

// Values made outside the module's lifetime still get memory that the hooks can return.
static struct zuro_allocator* s_allocator(void) {
    return s_json_module_allocator ? s_json_module_allocator : zuro_default_allocator();
}

static void* s_json_malloc(size_t size) {
    return zuro_mem_acquire(s_allocator(), size);
}

static void s_json_free(void* ptr) {
    zuro_mem_release(s_allocator(), ptr);
}

void zuro_json_module_init(struct zuro_allocator* allocator) {
    if (!s_json_module_initialized) {
        s_json_module_allocator = allocator;
        struct cJSON_Hooks hooks = {.malloc_fn = s_json_malloc, .free_fn = s_json_free};
        cJSON_InitHooks(&hooks);
        s_json_module_initialized = true;
    }
}

void zuro_json_module_clean_up(void) {
    if (s_json_module_initialized) {
        s_json_module_allocator = NULL;
        s_json_module_initialized = false;
    }
}

#define AS_CJSON(value) ((cJSON*)(value))
#define AS_VALUE(item) ((struct zuro_json_value*)(item))

struct zuro_json_value* zuro_json_value_new_string(struct zuro_allocator* allocator, struct zuro_byte_cursor string) {
    struct zuro_string* tmp = zuro_string_new_from_cursor(allocator, &string);
    cJSON* item = cJSON_CreateString(zuro_string_c_str(tmp));
    zuro_string_destroy_secure(tmp);
    return AS_VALUE(item);
}

struct zuro_json_value* zuro_json_value_new_number(struct zuro_allocator* allocator, double number) {
    (void)allocator;
    return AS_VALUE(cJSON_CreateNumber(number));
}

struct zuro_json_value* zuro_json_value_new_boolean(struct zuro_allocator* allocator, bool boolean) {
    (void)allocator;
    return AS_VALUE(cJSON_CreateBool(boolean));
}

struct zuro_json_value* zuro_json_value_new_null(struct zuro_allocator* allocator) {
    (void)allocator;
    return AS_VALUE(cJSON_CreateNull());
}

struct zuro_json_value* zuro_json_value_new_array(struct zuro_allocator* allocator) {
    (void)allocator;
    return AS_VALUE(cJSON_CreateArray());
}

struct zuro_json_value* zuro_json_value_new_object(struct zuro_allocator* allocator) {
    (void)allocator;
    return AS_VALUE(cJSON_CreateObject());
}

// Whether the text holds U+0000, raw or as the escape \u0000 (a backslash that is not itself escaped). cJSON
// keeps texts and names up to their first NUL, so such a document would read as another one: a secret cut
// short, or a member "AccessKeyId\u0000" found as "AccessKeyId".
static bool s_holds_nul(struct zuro_byte_cursor text) {
    size_t backslashes = 0;
    for (size_t i = 0; i < text.len; ++i) {
        const uint8_t c = text.ptr[i];
        if (c == '\0') {
            return true;
        }
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == 'u' && backslashes % 2 == 1 && text.len - i > 4 && memcmp(text.ptr + i + 1, "0000", 4) == 0) {
            return true;
        }
        backslashes = 0;
    }
    return false;
}

struct zuro_json_value* zuro_json_value_new_from_string(struct zuro_allocator* allocator,
                                                        struct zuro_byte_cursor string) {
    // Texts handed over with their C terminator (a compiled-in document) end at it.
    while (string.len > 0 && string.ptr[string.len - 1] == '\0') {
        --string.len;
    }
    if (s_holds_nul(string)) {
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_JSON_PARSER,
                        "JSON document refused: it holds a NUL character (U+0000), which would cut a text or name "
                        "short");
        zuro_raise_error(ZURO_ERROR_MALFORMED_INPUT_STRING);
        return NULL;
    }
    struct zuro_string* tmp = zuro_string_new_from_cursor(allocator, &string);
    if (tmp == NULL) {
        return NULL;
    }
    // With its terminator and required to end there: a second value after the first is no part of a
    // document every other reader would refuse.
    cJSON* item = cJSON_ParseWithLengthOpts(zuro_string_c_str(tmp), tmp->len + 1, NULL, true);
    zuro_string_destroy_secure(tmp);
    return AS_VALUE(item);
}

int zuro_json_value_get_string(const struct zuro_json_value* value, struct zuro_byte_cursor* output) {
    const cJSON* item = AS_CJSON(value);
    if (!cJSON_IsString(item)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    *output = zuro_byte_cursor_from_c_str(cJSON_GetStringValue(item));
    return ZURO_OP_SUCCESS;
}

int zuro_json_value_get_number(const struct zuro_json_value* value, double* output) {
    const cJSON* item = AS_CJSON(value);
    if (!cJSON_IsNumber(item)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    *output = item->valuedouble;
    return ZURO_OP_SUCCESS;
}

int zuro_json_value_get_boolean(const struct zuro_json_value* value, bool* output) {
    const cJSON* item = AS_CJSON(value);
    if (!cJSON_IsBool(item)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    *output = cJSON_IsTrue(item);
    return ZURO_OP_SUCCESS;
}

static bool s_valid(const cJSON* item) {
    return item != NULL && !cJSON_IsInvalid(item);
}

bool zuro_json_value_is_string(const struct zuro_json_value* value) {
    return s_valid(AS_CJSON(value)) && cJSON_IsString(AS_CJSON(value));
}
bool zuro_json_value_is_number(const struct zuro_json_value* value) {
    return s_valid(AS_CJSON(value)) && cJSON_IsNumber(AS_CJSON(value));
}
bool zuro_json_value_is_boolean(const struct zuro_json_value* value) {
    return s_valid(AS_CJSON(value)) && cJSON_IsBool(AS_CJSON(value));
}
bool zuro_json_value_is_null(const struct zuro_json_value* value) {
    return s_valid(AS_CJSON(value)) && cJSON_IsNull(AS_CJSON(value));
}
bool zuro_json_value_is_array(const struct zuro_json_value* value) {
    return s_valid(AS_CJSON(value)) && cJSON_IsArray(AS_CJSON(value));
}
bool zuro_json_value_is_object(const struct zuro_json_value* value) {
    return s_valid(AS_CJSON(value)) && cJSON_IsObject(AS_CJSON(value));
}

// Keys travel as NUL-terminated copies made with the module allocator and wiped afterwards.
static struct zuro_string* s_key_copy(struct zuro_byte_cursor key) {
    return zuro_string_new_from_cursor(s_allocator(), &key);
}

int zuro_json_value_add_to_object(struct zuro_json_value* object, struct zuro_byte_cursor key,
                                  struct zuro_json_value* value) {
    cJSON* obj = AS_CJSON(object);
    cJSON* item = AS_CJSON(value);
    if (!cJSON_IsObject(obj) || !s_valid(item)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    struct zuro_string* tmp = s_key_copy(key);
    int result = ZURO_OP_ERR;
    if (!cJSON_HasObjectItem(obj, zuro_string_c_str(tmp)) && cJSON_AddItemToObject(obj, zuro_string_c_str(tmp), item)) {
        result = ZURO_OP_SUCCESS;
    }
    zuro_string_destroy_secure(tmp);
    return result;
}

struct zuro_json_value* zuro_json_value_get_from_object(const struct zuro_json_value* object,
                                                        struct zuro_byte_cursor key) {
    const cJSON* obj = AS_CJSON(object);
    if (!cJSON_IsObject(obj)) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    struct zuro_string* tmp = s_key_copy(key);
    cJSON* item = cJSON_GetObjectItem(obj, zuro_string_c_str(tmp));
    zuro_string_destroy_secure(tmp);
    return AS_VALUE(item);
}

struct zuro_json_value* zuro_json_value_get_from_object_c_str(const struct zuro_json_value* object, const char* key) {
    const cJSON* obj = AS_CJSON(object);
    if (!cJSON_IsObject(obj)) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    return AS_VALUE(cJSON_GetObjectItem(obj, key));
}

bool zuro_json_value_has_key(const struct zuro_json_value* object, struct zuro_byte_cursor key) {
    const cJSON* obj = AS_CJSON(object);
    if (!cJSON_IsObject(obj)) {
        return false;
    }
    struct zuro_string* tmp = s_key_copy(key);
    bool found = cJSON_HasObjectItem(obj, zuro_string_c_str(tmp));
    zuro_string_destroy_secure(tmp);
    return found;
}

int zuro_json_value_remove_from_object(struct zuro_json_value* object, struct zuro_byte_cursor key) {
    cJSON* obj = AS_CJSON(object);
    if (!cJSON_IsObject(obj)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    struct zuro_string* tmp = s_key_copy(key);
    int result = ZURO_OP_ERR;
    if (cJSON_HasObjectItem(obj, zuro_string_c_str(tmp))) {
        cJSON_DeleteItemFromObject(obj, zuro_string_c_str(tmp));
        result = ZURO_OP_SUCCESS;
    }
    zuro_string_destroy_secure(tmp);
    return result;
}

int zuro_json_const_iterate_object(const struct zuro_json_value* object,
                                   zuro_json_on_member_encountered_const_fn* on_member, void* user_data) {
    const cJSON* obj = AS_CJSON(object);
    if (!cJSON_IsObject(obj)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    const cJSON* member = NULL;
    cJSON_ArrayForEach(member, obj) {
        bool should_continue = true;
        struct zuro_byte_cursor key = zuro_byte_cursor_from_c_str(member->string);
        if (on_member(&key, AS_VALUE(member), &should_continue, user_data)) {
            return ZURO_OP_ERR;
        }
        if (!should_continue) {
            break;
        }
    }
    return ZURO_OP_SUCCESS;
}

int zuro_json_value_add_array_element(struct zuro_json_value* array, const struct zuro_json_value* value) {
    cJSON* arr = AS_CJSON(array);
    cJSON* item = AS_CJSON(value);
    if (!cJSON_IsArray(arr) || !s_valid(item)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    if (!cJSON_AddItemToArray(arr, item)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    return ZURO_OP_SUCCESS;
}

struct zuro_json_value* zuro_json_get_array_element(const struct zuro_json_value* array, size_t index) {
    const cJSON* arr = AS_CJSON(array);
    if (!cJSON_IsArray(arr)) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return NULL;
    }
    if (index >= (size_t)cJSON_GetArraySize(arr)) {
        zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
        return NULL;
    }
    return AS_VALUE(cJSON_GetArrayItem(arr, (int)index));
}

size_t zuro_json_get_array_size(const struct zuro_json_value* array) {
    const cJSON* arr = AS_CJSON(array);
    if (!cJSON_IsArray(arr)) {
        zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
        return 0;
    }
    return (size_t)cJSON_GetArraySize(arr);
}

int zuro_json_const_iterate_array(const struct zuro_json_value* array,
                                  zuro_json_on_value_encountered_const_fn* on_value, void* user_data) {
    const cJSON* arr = AS_CJSON(array);
    if (!cJSON_IsArray(arr)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    size_t index = 0;
    const cJSON* element = NULL;
    cJSON_ArrayForEach(element, arr) {
        bool should_continue = true;
        if (on_value(index, AS_VALUE(element), &should_continue, user_data)) {
            return ZURO_OP_ERR;
        }
        if (!should_continue) {
            break;
        }
        ++index;
    }
    return ZURO_OP_SUCCESS;
}

void zuro_json_value_destroy(struct zuro_json_value* value) {
    cJSON* item = AS_CJSON(value);
    if (s_valid(item)) {
        cJSON_Delete(item);
    }
}

static int s_append_printed(const struct zuro_json_value* value, struct zuro_byte_buf* output, bool formatted) {
    const cJSON* item = AS_CJSON(value);
    if (!s_valid(item)) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    char* text = formatted ? cJSON_Print(item) : cJSON_PrintUnformatted(item);
    if (!text) {
        return zuro_raise_error(ZURO_ERROR_INVALID_ARGUMENT);
    }
    struct zuro_byte_cursor printed = zuro_byte_cursor_from_c_str(text);
    int result = zuro_byte_buf_append_dynamic_secure(output, &printed);
    cJSON_free(text);
    return result;
}

int zuro_byte_buf_append_json_string(const struct zuro_json_value* value, struct zuro_byte_buf* output) {
    return s_append_printed(value, output, false);
}

int zuro_byte_buf_append_json_string_formatted(const struct zuro_json_value* value, struct zuro_byte_buf* output) {
    return s_append_printed(value, output, true);
}
