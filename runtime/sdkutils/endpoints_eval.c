/* Expression evaluation, template strings, JSON paths and header resolution, shared by both engines. */

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/json.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/private/endpoints_eval.h"
#include "runtime/sdkutils/sdkutils.h"

/* Turns indexed rule expressions into values, and rule header tables into tables of strings.
   Evaluation and templates work together: a template expression is expanded by a scanner that
   hands each placeholder to a resolver, which asks the context's lookup callback for the variable
   and may then follow a path into an array or JSON text. Values either borrow from the rules and
   the caller's scope or own their data, so each step has to keep track of who releases what. Most
   failures log a message and end in the error raised here. */
static int s_resolve_failed(void) {
    return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED);
}

/* Expressions. */

static int s_eval_array(struct zuro_allocator* allocator, const struct zuro_endpoints_expr* expr,
                        const struct zuro_endpoints_eval_context* context, struct zuro_endpoints_value* out) {
    /* The kind and the list are set up before any element is evaluated, so that the clean-up on
       failure also releases the elements added so far. */
    out->type = ZURO_ENDPOINTS_VALUE_ARRAY;
    zuro_array_list_init_dynamic(&out->v.array, allocator, expr->e.array.count, sizeof(struct zuro_endpoints_value));
    for (uint8_t i = 0; i < expr->e.array.count; ++i) {
        struct zuro_endpoints_value element;
        if (zuro_endpoints_eval_expr(allocator, expr->e.array.items[i], context, &element)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to resolve array element.");
            zuro_endpoints_value_clean_up(out);
            return s_resolve_failed();
        }
        /* The list stores the element struct itself, so anything the element owns now belongs to
           the array and must not be released here. */
        zuro_array_list_push_back(&out->v.array, &element);
    }
    return ZURO_OP_SUCCESS;
}

/* Evaluates the expression at an index, recursing for arrays. The output is zeroed before the
   index is checked, so a caller that cleans up after a failure, as the header code does, does not
   read uninitialised memory. On success the caller must clean up the value, which may still borrow
   from the expression table or from what the lookup returned. */
int zuro_endpoints_eval_expr(struct zuro_allocator* allocator, uint16_t index,
                             const struct zuro_endpoints_eval_context* context, struct zuro_endpoints_value* out) {
    memset(out, 0, sizeof(*out));
    if (index >= context->expr_count) {
        zuro_raise_error(ZURO_ERROR_INVALID_INDEX);
        return s_resolve_failed();
    }
    const struct zuro_endpoints_expr* expr = &context->exprs[index];
    switch (expr->type) {
        case ZURO_ENDPOINTS_EXPR_TEMPLATE: {
            struct zuro_byte_buf resolved;
            /* Plain mode: placeholders apply everywhere in the text. On failure the template code
               has already released the buffer, so nothing is left to free here. */
            if (zuro_endpoints_resolve_template(allocator, expr->e.string, &resolved,
                                                zuro_endpoints_resolve_template_name, (void*)context, false)) {
                ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to resolve templated string.");
                return s_resolve_failed();
            }
            /* The cursor points into the buffer, so the string has to be copied out before the
               buffer is released. */
            struct zuro_byte_cursor text = zuro_byte_cursor_from_buf(&resolved);
            zuro_endpoints_value_set_owned_string(out, zuro_string_new_from_cursor(allocator, &text));
            zuro_byte_buf_clean_up(&resolved);
            return ZURO_OP_SUCCESS;
        }
        case ZURO_ENDPOINTS_EXPR_STRING:
            out->type = ZURO_ENDPOINTS_VALUE_STRING;
            /* The text stays in the expression table, which must outlive this value. */
            out->is_borrowed = true;
            out->v.string.text = expr->e.string;
            return ZURO_OP_SUCCESS;
        case ZURO_ENDPOINTS_EXPR_NUMBER:
            out->type = ZURO_ENDPOINTS_VALUE_NUMBER;
            out->v.number = expr->e.number;
            return ZURO_OP_SUCCESS;
        case ZURO_ENDPOINTS_EXPR_BOOLEAN:
            out->type = ZURO_ENDPOINTS_VALUE_BOOLEAN;
            out->v.boolean = expr->e.boolean;
            return ZURO_OP_SUCCESS;
        case ZURO_ENDPOINTS_EXPR_ARRAY: return s_eval_array(allocator, expr, context, out);
        case ZURO_ENDPOINTS_EXPR_REFERENCE: {
            const struct zuro_endpoints_value* value =
                context->lookup(context->lookup_user_data, expr->e.reference.name, expr->e.reference.reg);
            /* A reference to an unset name is not an error here but gives a "none" value that
               conditions can test. A template placeholder naming the same variable fails instead. */
            if (value == NULL) {
                out->type = ZURO_ENDPOINTS_VALUE_NONE;
            } else {
                *out = zuro_endpoints_value_borrow(value);
            }
            return ZURO_OP_SUCCESS;
        }
        case ZURO_ENDPOINTS_EXPR_FUNCTION:
            return zuro_endpoints_call_function(allocator, expr->e.function.fn, expr->e.function.argv,
                                                expr->e.function.argc, context, out);
        case ZURO_ENDPOINTS_EXPR_OBJECT:
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Object expressions are not supported in v1.0 engine.");
            return s_resolve_failed();
        default: return ZURO_OP_SUCCESS;
    }
}

/* Templates. */

static const uint8_t* s_find_byte(struct zuro_byte_cursor text, uint8_t byte) {
    /* memchr must not be given a null pointer, even for a length of 0, so empty text is answered
       before the call. */
    return text.len == 0 ? NULL : (const uint8_t*)memchr(text.ptr, byte, text.len);
}

/* Counts the double quotes of a piece that open or close a JSON string: the first byte, or any quote not
 * preceded by a backslash. */
static size_t s_count_unescaped_quotes(struct zuro_byte_cursor piece) {
    size_t count = 0;
    for (size_t i = 0; i < piece.len; ++i) {
        if (piece.ptr[i] == '"' && (i == 0 || piece.ptr[i - 1] != '\\')) ++count;
    }
    return count;
}

/* Copies text that comes before a placeholder: inside a string, "}}" stands for "}" and a lone "}" is an
 * error; outside one (JSON structure), "}" is copied as it is. */
static int s_append_literal(struct zuro_byte_buf* out, struct zuro_byte_cursor piece, size_t* quote_count,
                            bool json_mode) {
    const uint8_t* close;
    while ((close = s_find_byte(piece, '}')) != NULL) {
        /* After this the piece starts at the closing brace. The chunk's quotes are counted before
           the parity test, since they decide whether that brace lies inside a string. */
        struct zuro_byte_cursor chunk = zuro_byte_cursor_advance(&piece, (size_t)(close - piece.ptr));
        if (json_mode) *quote_count += s_count_unescaped_quotes(chunk);
        if (zuro_byte_buf_append_dynamic(out, &chunk)) return ZURO_OP_ERR;
        /* An even count means outside a string, which happens only in JSON mode: plain mode starts
           at 1 and never changes it. Inside a string "a}}b" becomes "a}b": two bytes are skipped
           and one brace is appended below. */
        if (*quote_count % 2 == 0) {
            zuro_byte_cursor_advance(&piece, 1);
        } else if (piece.len >= 2 && piece.ptr[1] == '}') {
            zuro_byte_cursor_advance(&piece, 2);
        } else {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_GENERAL, "Unmatched or unescaped closing curly.");
            return ZURO_OP_ERR;
        }
        if (zuro_byte_buf_append_byte_dynamic(out, '}')) return ZURO_OP_ERR;
    }
    if (json_mode) *quote_count += s_count_unescaped_quotes(piece);
    return zuro_byte_buf_append_dynamic(out, &piece);
}

/* Expands placeholders into a new buffer that the caller must release on success; on failure it is
   already released. For the JSON text {"url":"{Name}"} the first brace is met at quote count 0 and
   copied. The text up to the next brace adds three quotes, and since 3 is odd, {Name} is treated
   as a placeholder. */
int zuro_endpoints_resolve_template(struct zuro_allocator* allocator, struct zuro_byte_cursor template_text,
                                    struct zuro_byte_buf* out, zuro_endpoints_name_resolver_fn* resolver,
                                    void* user_data, bool json_mode) {
    /* The template length is only a starting capacity; the dynamic appends let the buffer grow
       when resolved values are longer than their placeholders. */
    zuro_byte_buf_init(out, allocator, template_text.len);
    /* Placeholders only apply while the count is odd: always in plain mode, inside JSON strings otherwise. */
    size_t quote_count = json_mode ? 0 : 1;
    struct zuro_byte_cursor remaining = template_text;

    const uint8_t* open;
    while ((open = s_find_byte(remaining, '{')) != NULL) {
        struct zuro_byte_cursor before = zuro_byte_cursor_advance(&remaining, (size_t)(open - remaining.ptr));
        if (s_append_literal(out, before, &quote_count, json_mode)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_GENERAL,
                            "Failed to append to buffer while evaluating templated string.");
            goto on_error;
        }
        /* Relies on the quote count that s_append_literal has just updated. Outside a string a
           single brace is structure and is copied; inside one, "{{" stands for a literal "{", so
           two bytes are consumed for the one written. */
        if (quote_count % 2 == 0 || (remaining.len >= 2 && remaining.ptr[1] == '{')) {
            if (zuro_byte_buf_append_byte_dynamic(out, '{')) goto on_error;
            zuro_byte_cursor_advance(&remaining, quote_count % 2 == 0 ? 1 : 2);
            continue;
        }
        zuro_byte_cursor_advance(&remaining, 1);
        /* The name runs to the first closing brace, so placeholders cannot be nested. */
        const uint8_t* close = s_find_byte(remaining, '}');
        if (close == NULL) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_GENERAL, "Unmatched closing curly.");
            goto on_error;
        }
        struct zuro_byte_cursor name = zuro_byte_cursor_advance(&remaining, (size_t)(close - remaining.ptr));
        zuro_byte_cursor_advance(&remaining, 1);

        struct zuro_byte_cursor text = {0};
        /* Stays NULL when the resolver's text borrows from an existing value; otherwise it holds
           the string that the text points into. */
        struct zuro_string* owned = NULL;
        if (resolver(allocator, name, user_data, &text, &owned)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_GENERAL, "Failed to resolve template.");
            goto on_error;
        }
        if (json_mode) quote_count += s_count_unescaped_quotes(text);
        /* The outcome is kept rather than tested at once, so that the owned string is released on
           both paths, and only after its text has been copied. */
        int appended = zuro_byte_buf_append_dynamic(out, &text);
        zuro_string_destroy(owned);
        if (appended) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_GENERAL, "Failed to append resolved value.");
            goto on_error;
        }
    }
    if (zuro_byte_buf_append_dynamic(out, &remaining)) goto on_error;
    return ZURO_OP_SUCCESS;

on_error:
    zuro_byte_buf_clean_up(out);
    return s_resolve_failed();
}

/* Parses "[n]" into n; false when the text has another form. */
static bool s_parse_bracket_index(struct zuro_byte_cursor text, int64_t* out_index) {
    /* Three bytes is the shortest valid form, such as "[0]"; "[]" is refused. Negative numbers are
       left to the callers, which count them from the end. */
    if (text.len < 3 || text.ptr[0] != '[' || text.ptr[text.len - 1] != ']') return false;
    struct zuro_byte_cursor digits = zuro_byte_cursor_from_array(text.ptr + 1, text.len - 2);
    return zuro_byte_cursor_utf8_parse_i64(digits, out_index) == ZURO_OP_SUCCESS;
}

/* Picks one element of an array value; the whole path must be a single bracketed index. With 3
   elements, "[-1]" becomes 2 and gives the last one, "[-4]" becomes -1 and fails, and "[3]"
   succeeds with a "none" value. The caller must have checked that the value is an array. */
int zuro_endpoints_path_through_array(struct zuro_allocator* allocator, const struct zuro_endpoints_value* array,
                                      struct zuro_byte_cursor path, struct zuro_endpoints_value* out) {
    memset(out, 0, sizeof(*out));
    int64_t index = 0;
    if (!s_parse_bracket_index(path, &index)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Could not parse index from template string.");
        return s_resolve_failed();
    }
    size_t length = zuro_array_list_length(&array->v.array);
    if (index < 0) index += (int64_t)length;
    if (index < 0) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Unexpected negative index.");
        return s_resolve_failed();
    }
    if ((uint64_t)index >= length) {
        out->type = ZURO_ENDPOINTS_VALUE_NONE;
        return ZURO_OP_SUCCESS;
    }
    struct zuro_endpoints_value* element = NULL;
    zuro_array_list_get_at_ptr(&array->v.array, (void**)&element, (size_t)index);
    /* The copy makes the result independent of the array, so the caller can release it on its own. */
    if (zuro_endpoints_value_deep_copy(allocator, element, out)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to copy resolved value");
        return s_resolve_failed();
    }
    return ZURO_OP_SUCCESS;
}

/* An object value holds its JSON as text, so each call parses it again and follows the path in the
   temporary tree. A path that ends in an index past the end still succeeds, with a NULL node that
   becomes a "none" value. */
int zuro_endpoints_path_through_object(struct zuro_allocator* allocator, const struct zuro_endpoints_value* object,
                                       struct zuro_byte_cursor path, struct zuro_endpoints_value* out) {
    memset(out, 0, sizeof(*out));
    struct zuro_json_value* root = zuro_json_value_new_from_string(allocator, object->v.string.text);
    const struct zuro_json_value* node = NULL;
    int result = ZURO_OP_ERR;
    if (root != NULL && zuro_endpoints_path_through_json(allocator, root, path, &node) == ZURO_OP_SUCCESS) {
        result = zuro_endpoints_value_from_json_node(allocator, node, out);
    } else {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to path through json.");
    }
    /* The node lies inside this tree, so the tree may go only after the value has been built from
       it. */
    zuro_json_value_destroy(root);
    return result == ZURO_OP_SUCCESS ? ZURO_OP_SUCCESS : s_resolve_failed();
}

/* Resolver for placeholders of the form "variable" or "variable#path", split at the first "#". For
   "url#parts[0]" the variable has 3 bytes and the path 12 - 3 - 1 = 8. The result must be a
   string; the caller destroys the owned string if one is returned, and otherwise the text borrows
   from the looked-up value. */
int zuro_endpoints_resolve_template_name(struct zuro_allocator* allocator, struct zuro_byte_cursor name,
                                         void* user_data, struct zuro_byte_cursor* out_text,
                                         struct zuro_string** out_owned) {
    const struct zuro_endpoints_eval_context* context = (const struct zuro_endpoints_eval_context*)user_data;
    *out_owned = NULL;

    struct zuro_byte_cursor variable = name;
    struct zuro_byte_cursor path = {0};
    bool has_path = false;
    const uint8_t* hash = s_find_byte(name, '#');
    if (hash != NULL) {
        variable = zuro_byte_cursor_from_array(name.ptr, (size_t)(hash - name.ptr));
        path = zuro_byte_cursor_from_array(hash + 1, name.len - variable.len - 1);
        has_path = true;
    }
    if (variable.len == 0) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Invalid value in template string.");
        goto on_error;
    }

    /* A placeholder carries only a name, so 0 is passed as the register and the lookup has to
       search by name. */
    const struct zuro_endpoints_value* value = context->lookup(context->lookup_user_data, variable, 0);
    if (value == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Templated value does not exist: %.*s", (int)variable.len,
                        (const char*)variable.ptr);
        goto on_error;
    }

    if (!has_path) {
        if (value->type != ZURO_ENDPOINTS_VALUE_STRING) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE,
                            "Unexpected type: must be string if pathing is not provided");
            goto on_error;
        }
        *out_text = value->v.string.text;
        return ZURO_OP_SUCCESS;
    }

    struct zuro_endpoints_value reached;
    /* Objects and arrays need different walkers: one parses JSON text and accepts dotted paths,
       the other indexes a list of values and accepts one bracketed index. */
    if (value->type == ZURO_ENDPOINTS_VALUE_OBJECT) {
        if (zuro_endpoints_path_through_object(allocator, value, path, &reached)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to path through object.");
            goto on_error;
        }
    } else if (value->type == ZURO_ENDPOINTS_VALUE_ARRAY) {
        if (zuro_endpoints_path_through_array(allocator, value, path, &reached)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to path through array.");
            goto on_error;
        }
    } else {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Invalid value type for pathing through. type %d",
                        (int)value->type);
        goto on_error;
    }
    /* This also catches an index past the end: the path succeeds with a "none" value, which cannot
       be put into text. */
    if (reached.type != ZURO_ENDPOINTS_VALUE_STRING) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Templated string didn't resolve to string");
        zuro_endpoints_value_clean_up(&reached);
        goto on_error;
    }
    /* Values reached by a path are always fresh copies, owned by the caller from here. */
    *out_text = reached.v.string.text;
    *out_owned = reached.v.string.owned;
    return ZURO_OP_SUCCESS;

on_error:
    ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to resolve template value.");
    return s_resolve_failed();
}

/* JSON. */

int zuro_endpoints_path_through_json(struct zuro_allocator* allocator, const struct zuro_json_value* root,
                                     struct zuro_byte_cursor path, const struct zuro_json_value** out) {
    (void)allocator;
    *out = NULL;
    /* Follows a dotted path such as "a.b[1]": member a, then member b, then element 1. The node
       returned points into the tree and is valid only while the root lives. Callers must expect
       success with a NULL node, which means that an index was past the end. */
    const struct zuro_json_value* current = root;
    struct zuro_byte_cursor element = {0};
    while (zuro_byte_cursor_next_split(&path, '.', &element)) {
        struct zuro_byte_cursor member = element;
        struct zuro_byte_cursor index_text = {0};
        const uint8_t* open = s_find_byte(element, '[');
        if (open != NULL) {
            member = zuro_byte_cursor_from_array(element.ptr, (size_t)(open - element.ptr));
            index_text = zuro_byte_cursor_from_array(open, element.len - member.len);
        }
        /* An element such as "[0]" has no member part, so its index applies to the current node
           itself. */
        if (member.len > 0) {
            current = zuro_json_value_get_from_object(current, member);
            if (current == NULL) {
                ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Invalid path. %.*s.", (int)element.len,
                                (const char*)element.ptr);
                return s_resolve_failed();
            }
        }
        if (open != NULL) {
            int64_t index = 0;
            if (!s_parse_bracket_index(index_text, &index)) {
                ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to parse index: %.*s", (int)index_text.len,
                                (const char*)index_text.ptr);
                return s_resolve_failed();
            }
            /* Anything but an array counts as having size 0. An index of 0 or more then finds no
               value, while -1 stays negative after adding 0 and is an error. */
            size_t size = zuro_json_value_is_array(current) ? zuro_json_get_array_size(current) : 0;
            if (index < 0) index += (int64_t)size;
            if (index < 0) {
                ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Unexpected negative index");
                return s_resolve_failed();
            }
            /* Ends the whole walk with the output still NULL; path elements after the index are
               not looked at. */
            if ((uint64_t)index >= size) return ZURO_OP_SUCCESS;
            current = zuro_json_get_array_element(current, (size_t)index);
        }
    }
    *out = current;
    return ZURO_OP_SUCCESS;
}

/* Returns a new string that the caller must destroy, or NULL with the error already raised. */
struct zuro_string* zuro_endpoints_json_to_string(struct zuro_allocator* allocator,
                                                  const struct zuro_json_value* value) {
    struct zuro_byte_buf printed;
    if (zuro_byte_buf_init(&printed, allocator, 0)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to init buffer for json conversion.");
        zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED);
        return NULL;
    }
    if (zuro_byte_buf_append_json_string(value, &printed)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to convert json to string.");
        zuro_byte_buf_clean_up(&printed);
        zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED);
        return NULL;
    }
    struct zuro_byte_cursor text = zuro_byte_cursor_from_buf(&printed);
    /* Copies the printed text, as the buffer behind the cursor is released next. */
    struct zuro_string* string = zuro_string_new_from_cursor(allocator, &text);
    zuro_byte_buf_clean_up(&printed);
    return string;
}

/* Converts a JSON node into a value that holds no pointer into the tree, so the tree can be
   destroyed afterwards. A NULL node becomes a "none" value. */
int zuro_endpoints_value_from_json_node(struct zuro_allocator* allocator, const struct zuro_json_value* node,
                                        struct zuro_endpoints_value* out) {
    memset(out, 0, sizeof(*out));
    if (node == NULL) {
        out->type = ZURO_ENDPOINTS_VALUE_NONE;
    } else if (zuro_json_value_is_string(node)) {
        struct zuro_byte_cursor text;
        if (zuro_json_value_get_string(node, &text)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Could not parse string from node.");
            return s_resolve_failed();
        }
        zuro_endpoints_value_set_owned_string(out, zuro_string_new_from_cursor(allocator, &text));
    } else if (zuro_json_value_is_array(node) || zuro_json_value_is_object(node)) {
        struct zuro_string* json = zuro_endpoints_json_to_string(allocator, node);
        if (json == NULL) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to extract properties.");
            return s_resolve_failed();
        }
        zuro_endpoints_value_set_owned_object(out, json);
    } else if (zuro_json_value_is_boolean(node)) {
        out->type = ZURO_ENDPOINTS_VALUE_BOOLEAN;
        if (zuro_json_value_get_boolean(node, &out->v.boolean)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Could not parse boolean from node.");
            return s_resolve_failed();
        }
    } else if (zuro_json_value_is_number(node)) {
        out->type = ZURO_ENDPOINTS_VALUE_NUMBER;
        if (zuro_json_value_get_number(node, &out->v.number)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Could not parse number from node.");
            return s_resolve_failed();
        }
    }
    return ZURO_OP_SUCCESS;
}

/* Headers. */

/* A heap list whose allocator must survive the list's own clean-up. */
struct owned_list {
    /* Must stay the first member: the destroy functions receive a pointer to the list and cast it
       back to the enclosing struct. */
    struct zuro_array_list list;
    struct zuro_allocator* allocator;
};

/* Returns the list embedded in a heap struct. It must be released with one of the destroy
   functions below, since cleaning up the list alone would leave the struct allocated. */
static struct zuro_array_list* s_owned_list_new(struct zuro_allocator* allocator, size_t count, size_t item_size) {
    struct owned_list* owned = (struct owned_list*)zuro_mem_calloc(allocator, 1, sizeof(struct owned_list));
    owned->allocator = allocator;
    zuro_array_list_init_dynamic(&owned->list, allocator, count, item_size);
    return &owned->list;
}

/* Frees the list storage and the enclosing struct but no elements, so despite its name it suits
   any list whose elements need no release of their own. */
static void s_u16_list_destroy(void* data) {
    struct owned_list* owned = (struct owned_list*)data;
    struct zuro_allocator* allocator = owned->allocator;
    zuro_array_list_clean_up(&owned->list);
    zuro_mem_release(allocator, owned);
}

/* The strings must go first, while the list storage that holds their pointers still exists. */
static void s_string_list_destroy(void* data) {
    struct owned_list* owned = (struct owned_list*)data;
    size_t count = zuro_array_list_length(&owned->list);
    for (size_t i = 0; i < count; ++i) {
        struct zuro_string* string = NULL;
        zuro_array_list_get_at(&owned->list, &string, i);
        zuro_string_destroy(string);
    }
    s_u16_list_destroy(data);
}

static uint64_t s_hash_string(const void* key) {
    return zuro_hash_string(key);
}

static bool s_string_eq(const void* a, const void* b) {
    return zuro_hash_callback_string_eq(a, b);
}

static void s_string_destroy(void* key) {
    zuro_string_destroy((struct zuro_string*)key);
}

/* Prepares a table that owns its names and its lists of expression indexes; both are released by
   the destructors given here. */
int zuro_endpoints_rule_headers_init(struct zuro_hash_table* headers, struct zuro_allocator* allocator, size_t count) {
    return zuro_hash_table_init(headers, allocator, count, s_hash_string, s_string_eq, s_string_destroy,
                                s_u16_list_destroy);
}

/* Takes over the name and the list whatever the outcome: a failed put destroys both, so the caller
   must not touch them again. The list must come from zuro_endpoints_u16_list_new, because it is
   released as an owned_list. */
int zuro_endpoints_rule_headers_put(struct zuro_hash_table* headers, struct zuro_string* name,
                                    struct zuro_array_list* values) {
    if (zuro_hash_table_put(headers, name, values, NULL)) {
        zuro_string_destroy(name);
        s_u16_list_destroy(values);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

struct zuro_array_list* zuro_endpoints_u16_list_new(struct zuro_allocator* allocator, size_t count) {
    return s_owned_list_new(allocator, count, sizeof(uint16_t));
}

void zuro_endpoints_u16_list_destroy(struct zuro_array_list* list) {
    if (list != NULL) s_u16_list_destroy(list);
}

/* Evaluates each expression of one header and appends a string per expression. A value of another
   kind counts as a failure. The strings appended before a failure stay in the output list, for the
   caller to destroy. */
static int s_resolve_header_values(struct zuro_allocator* allocator, const struct zuro_endpoints_eval_context* context,
                                   const struct zuro_array_list* exprs, struct zuro_array_list* out_values) {
    size_t count = zuro_array_list_length(exprs);
    for (size_t i = 0; i < count; ++i) {
        uint16_t expr_index = 0;
        zuro_array_list_get_at(exprs, &expr_index, i);
        struct zuro_endpoints_value value;
        if (zuro_endpoints_eval_expr(allocator, expr_index, context, &value) ||
            value.type != ZURO_ENDPOINTS_VALUE_STRING) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to resolve header expr.");
            zuro_endpoints_value_clean_up(&value);
            return ZURO_OP_ERR;
        }
        /* The value may borrow from the rules or from a register, so the header gets its own copy,
           made before the value is released. */
        struct zuro_string* copy = zuro_string_new_from_cursor(allocator, &value.v.string.text);
        zuro_endpoints_value_clean_up(&value);
        zuro_array_list_push_back(out_values, &copy);
    }
    return ZURO_OP_SUCCESS;
}

/* Builds a table of header names and string lists that shares no memory with the rules. Without
   rule headers the caller still gets an initialised, empty table that it has to clean up; on
   failure the table is already cleaned up. */
int zuro_endpoints_resolve_headers(struct zuro_allocator* allocator, const struct zuro_endpoints_eval_context* context,
                                   const struct zuro_hash_table* rule_headers, struct zuro_hash_table* out_headers) {
    size_t count = rule_headers != NULL ? zuro_hash_table_get_entry_count(rule_headers) : 0;
    /* Resolved lists hold string pointers, so this table needs the destructor that also frees the
       strings, unlike the rule tables, whose lists hold plain indexes. */
    if (zuro_hash_table_init(out_headers, allocator, count, s_hash_string, s_string_eq, s_string_destroy,
                             s_string_list_destroy)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to init table for resolved headers");
        return s_resolve_failed();
    }
    if (rule_headers == NULL) return ZURO_OP_SUCCESS;

    for (struct zuro_hash_iter iter = zuro_hash_iter_begin(rule_headers); !zuro_hash_iter_done(&iter);
         zuro_hash_iter_next(&iter)) {
        const struct zuro_string* name = (const struct zuro_string*)iter.element.key;
        const struct zuro_array_list* exprs = (const struct zuro_array_list*)iter.element.value;
        struct zuro_array_list* values =
            s_owned_list_new(allocator, zuro_array_list_length(exprs), sizeof(struct zuro_string*));
        /* The list is not in the table yet, so cleaning up the table would miss it and it has to
           be destroyed here. */
        if (s_resolve_header_values(allocator, context, exprs, values)) {
            s_string_list_destroy(values);
            goto on_error;
        }
        struct zuro_byte_cursor name_cursor = zuro_byte_cursor_from_string(name);
        struct zuro_string* name_copy = zuro_string_new_from_cursor(allocator, &name_cursor);
        /* From a successful put on, the table owns both the name copy and the list; after a failed
           one both are still held here and are released by hand. */
        if (zuro_hash_table_put(out_headers, name_copy, values, NULL)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to add resolved header to result.");
            zuro_string_destroy(name_copy);
            s_string_list_destroy(values);
            goto on_error;
        }
    }
    return ZURO_OP_SUCCESS;

on_error:
    /* Releases the headers stored so far, names and string lists included, through the table's
       destructors. */
    zuro_hash_table_clean_up(out_headers);
    return s_resolve_failed();
}
