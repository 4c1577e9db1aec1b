/* The fifteen standard functions that endpoint rules are written with. */

#include <math.h>
#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/host_utils.h"
#include "runtime/common/json.h"
#include "runtime/common/logging.h"
#include "runtime/common/string.h"
#include "runtime/common/uri.h"
#include "runtime/sdkutils/private/endpoints_eval.h"
#include "runtime/sdkutils/private/partitions_lookup.h"
#include "runtime/sdkutils/sdkutils.h"

/* Evaluates calls to rule functions. A name is first turned into an index by comparing hashes and
   bytes, and that index later selects a handler from a table kept in the same order as the names.
   A handler evaluates its argument expressions through shared helpers that check count and type,
   computes its result into the caller's value and releases the arguments it does not hand on. Two
   outcomes are kept apart: input that a function cannot use often yields a successful "none"
   value, while bad arguments or failed building steps raise the resolve error. The name hashes are
   shared static state and must be filled by the init function before names are looked up. */
enum { SPLIT_UNLIMITED = 999 };

/* One call as the handlers see it. The argv entries are not values but references that the
   expression evaluator resolves against the context, and argc is the bound for indexing them. */
struct fn_args {
    struct zuro_allocator* allocator;
    const uint16_t* argv;
    uint8_t argc;
    const struct zuro_endpoints_eval_context* context;
};

/* Failures raised here share one error code, so the log lines written beside them are what tells
   the causes apart. */
static int s_resolve_failed(void) {
    return zuro_raise_error(ZURO_ERROR_SDKUTILS_ENDPOINTS_RESOLVE_FAILED);
}

/* Evaluates a single argument. The output is zeroed before the index check, so even a missing
   argument leaves the caller with a defined value. */
static int s_resolve_arg(const struct fn_args* args, uint8_t index, enum zuro_endpoints_value_type expected,
                         struct zuro_endpoints_value* out) {
    memset(out, 0, sizeof(*out));
    if (index >= args->argc) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to parse argv");
        return s_resolve_failed();
    }
    if (zuro_endpoints_eval_expr(args->allocator, args->argv[index], args->context, out)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to resolve argv.");
        return s_resolve_failed();
    }
    /* ANY turns the type check off, and it is the only way a none value gets through to a handler
       that does not ask for none by type. A none passed where a string is expected is therefore an
       error, not a none result. */
    if (expected != ZURO_ENDPOINTS_VALUE_ANY && out->type != expected) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Unexpected arg type actual: %u expected %u.",
                        (unsigned)out->type, (unsigned)expected);
        zuro_endpoints_value_clean_up(out);
        return s_resolve_failed();
    }
    return ZURO_OP_SUCCESS;
}

/* Checks the count and resolves every argument in order; on failure releases what was resolved and logs
 * the function's own line. */
static int s_resolve_args(const struct fn_args* args, uint8_t count, const enum zuro_endpoints_value_type* expected,
                          struct zuro_endpoints_value* out, const char* failure_line) {
    /* All slots are zeroed before anything can fail, because the error path cleans up the whole
       array, including slots that were never reached. If the second of three arguments fails, the
       third is cleaned up in its zeroed state. */
    for (uint8_t i = 0; i < count; ++i) memset(&out[i], 0, sizeof(out[i]));
    /* The count must match exactly. Surplus arguments fail as well as missing ones, and this
       happens before any expression is evaluated. */
    if (args->argc != count) goto on_error;
    for (uint8_t i = 0; i < count; ++i) {
        if (s_resolve_arg(args, i, expected[i], &out[i])) goto on_error;
    }
    return ZURO_OP_SUCCESS;

on_error:
    for (uint8_t i = 0; i < count; ++i) zuro_endpoints_value_clean_up(&out[i]);
    ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "%s", failure_line);
    return s_resolve_failed();
}

static void s_clean_up_args(struct zuro_endpoints_value* values, size_t count) {
    for (size_t i = 0; i < count; ++i) zuro_endpoints_value_clean_up(&values[i]);
}

/* Overwrites the output without releasing it, so the output must not own anything at this point.
   The same holds for s_set_none. */
static void s_set_boolean(struct zuro_endpoints_value* out, bool value) {
    memset(out, 0, sizeof(*out));
    out->type = ZURO_ENDPOINTS_VALUE_BOOLEAN;
    out->v.boolean = value;
}

static void s_set_none(struct zuro_endpoints_value* out) {
    memset(out, 0, sizeof(*out));
    out->type = ZURO_ENDPOINTS_VALUE_NONE;
}

/* Substring and split work on byte offsets, which equal character positions only for ASCII text.
   Both give none when this returns false. Empty text passes. */
static bool s_is_ascii(struct zuro_byte_cursor text) {
    for (size_t i = 0; i < text.len; ++i) {
        if (text.ptr[i] > 127) return false;
    }
    return true;
}

static int s_fn_is_set(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_ANY};
    struct zuro_endpoints_value value;
    /* The helper has already logged and raised the error, so handlers only pass the failure on. */
    if (s_resolve_args(args, 1, kinds, &value, "Failed to resolve args for isSet.")) return ZURO_OP_ERR;
    /* Only the type decides: a boolean false or an empty string still counts as set. ANY is what
       lets a none value arrive here instead of failing the type check. */
    bool is_set = value.type != ZURO_ENDPOINTS_VALUE_NONE;
    zuro_endpoints_value_clean_up(&value);
    s_set_boolean(out, is_set);
    return ZURO_OP_SUCCESS;
}

/* The type check has already ruled out none, so a missing value makes the call fail and is not
   treated as false. */
static int s_fn_not(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_BOOLEAN};
    struct zuro_endpoints_value value;
    if (s_resolve_args(args, 1, kinds, &value, "Failed to resolve args for not.")) return ZURO_OP_ERR;
    s_set_boolean(out, !value.v.boolean);
    return ZURO_OP_SUCCESS;
}

static int s_fn_get_attr(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_ANY, ZURO_ENDPOINTS_VALUE_STRING};
    struct zuro_endpoints_value values[2];
    if (s_resolve_args(args, 2, kinds, values, "Failed to resolve args for get attr.")) return ZURO_OP_ERR;

    int result = ZURO_OP_SUCCESS;
    /* This cursor points into the second argument, so both arguments have to stay alive until the
       path walk below has finished. */
    struct zuro_byte_cursor path = values[1].v.string.text;
    if (values[0].type == ZURO_ENDPOINTS_VALUE_OBJECT) {
        if (zuro_endpoints_path_through_object(args->allocator, &values[0], path, out)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to path through object.");
            result = s_resolve_failed();
        }
    } else if (values[0].type == ZURO_ENDPOINTS_VALUE_ARRAY) {
        if (zuro_endpoints_path_through_array(args->allocator, &values[0], path, out)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to path through array.");
            result = s_resolve_failed();
        }
    } else {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Invalid value type for pathing through. type: %d",
                        (int)values[0].type);
        result = s_resolve_failed();
    }
    /* Every branch comes through here, so the arguments are released on failure too. */
    s_clean_up_args(values, 2);
    return result;
}

/* The part of the input a substring call selects; false when it selects nothing valid. Bounds are checked
 * as numbers before any conversion, so a negative, huge or NaN bound never turns into an offset. */
static bool s_substring_bounds(size_t length, double start, double stop, bool reverse, size_t* out_from,
                               size_t* out_to) {
    /* Fractions are dropped toward zero before the checks, so 1.9 counts as 1, and -0.5 becomes
       zero and is accepted as a start. */
    double first = trunc(start);
    double last = trunc(stop);
    /* The comparisons with zero are written negated because any comparison with NaN is false:
       "first < 0.0" would let NaN through, while this form rejects it. Equal bounds are rejected
       too, so an empty selection is reported as invalid. */
    if (!(first >= 0.0) || !(last >= 0.0) || first >= last || last > (double)length) return false;
    /* From here 0 <= first < last <= length holds, so the conversions are in range and the
       subtractions below cannot wrap. With length 6, start 1 and stop 4, the forward range is 1 to
       4, "bcd" of "abcdef". Reversed, it is 6 - 4 = 2 to 6 - 1 = 5, "cde", counted from the end
       but still read left to right. */
    size_t from = (size_t)first;
    size_t to = (size_t)last;
    *out_from = reverse ? length - to : from;
    *out_to = reverse ? length - from : to;
    return true;
}

static int s_fn_substring(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_STRING, ZURO_ENDPOINTS_VALUE_NUMBER,
                                                           ZURO_ENDPOINTS_VALUE_NUMBER, ZURO_ENDPOINTS_VALUE_BOOLEAN};
    struct zuro_endpoints_value values[4];
    if (s_resolve_args(args, 4, kinds, values, "Failed to resolve args for substring.")) return ZURO_OP_ERR;

    struct zuro_byte_cursor input = values[0].v.string.text;
    size_t from = 0;
    size_t to = 0;
    /* The ASCII check comes first, so offsets are computed only for text in which a byte is a
       character. */
    if (!s_is_ascii(input) ||
        !s_substring_bounds(input.len, values[1].v.number, values[2].v.number, values[3].v.boolean, &from, &to)) {
        s_set_none(out);
    } else {
        struct zuro_byte_cursor selected = zuro_byte_cursor_from_array(input.ptr + from, to - from);
        /* Borrowed text belongs to someone else and is not released with the argument, so the
           result can lend out a slice of it. Owned text disappears in the clean-up below, so there
           the slice has to be copied. */
        if (values[0].is_borrowed) {
            memset(out, 0, sizeof(*out));
            out->type = ZURO_ENDPOINTS_VALUE_STRING;
            out->is_borrowed = true;
            out->v.string.text = selected;
        } else {
            zuro_endpoints_value_set_owned_string(out, zuro_string_new_from_cursor(args->allocator, &selected));
        }
    }
    /* Has to come after the result is built, because the selected slice points into the first
       argument. */
    s_clean_up_args(values, 4);
    return ZURO_OP_SUCCESS;
}

static int s_fn_string_equals(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_STRING, ZURO_ENDPOINTS_VALUE_STRING};
    struct zuro_endpoints_value values[2];
    if (s_resolve_args(args, 2, kinds, values, "Failed to resolve stringEquals.")) return ZURO_OP_ERR;
    /* The outcome is kept in a local because the compared text may be gone once the arguments are
       cleaned up. */
    bool equal = zuro_byte_cursor_eq(&values[0].v.string.text, &values[1].v.string.text);
    s_clean_up_args(values, 2);
    s_set_boolean(out, equal);
    return ZURO_OP_SUCCESS;
}

static int s_fn_boolean_equals(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_BOOLEAN, ZURO_ENDPOINTS_VALUE_BOOLEAN};
    struct zuro_endpoints_value values[2];
    if (s_resolve_args(args, 2, kinds, values, "Failed to resolve booleanEquals.")) return ZURO_OP_ERR;
    s_set_boolean(out, values[0].v.boolean == values[1].v.boolean);
    return ZURO_OP_SUCCESS;
}

/* Returns the first argument that is not none. Evaluation stops there, so an error in a later
   argument never surfaces, while an error in an earlier one fails the call. With no arguments, or
   only none values, the result is none. */
static int s_fn_coalesce(const struct fn_args* args, struct zuro_endpoints_value* out) {
    for (uint8_t i = 0; i < args->argc; ++i) {
        struct zuro_endpoints_value value;
        if (s_resolve_arg(args, i, ZURO_ENDPOINTS_VALUE_ANY, &value)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to resolve coalesce.");
            return s_resolve_failed();
        }
        /* The struct copy hands over whatever the value owns, so a chosen value must not be
           cleaned up here. Only skipped ones are. */
        if (value.type != ZURO_ENDPOINTS_VALUE_NONE) {
            *out = value;
            return ZURO_OP_SUCCESS;
        }
        zuro_endpoints_value_clean_up(&value);
    }
    s_set_none(out);
    return ZURO_OP_SUCCESS;
}

/* Each piece is stored as its own copy, so the finished list does not depend on the input string,
   which split releases before returning. Ownership of the copy passes to the list. */
static void s_push_string(struct zuro_allocator* allocator, struct zuro_array_list* list,
                          struct zuro_byte_cursor text) {
    struct zuro_endpoints_value element;
    zuro_endpoints_value_set_owned_string(&element, zuro_string_new_from_cursor(allocator, &text));
    zuro_array_list_push_back(list, &element);
}

static int s_fn_split(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_STRING, ZURO_ENDPOINTS_VALUE_STRING,
                                                           ZURO_ENDPOINTS_VALUE_NUMBER};
    struct zuro_endpoints_value values[3];
    if (s_resolve_args(args, 3, kinds, values, "Failed to resolve args for split.")) return ZURO_OP_ERR;

    struct zuro_byte_cursor input = values[0].v.string.text;
    struct zuro_byte_cursor delimiter = values[1].v.string.text;
    double limit_number = trunc(values[2].v.number);
    /* An empty delimiter or a negative limit has no meaning; like other unsuitable inputs they give none. */
    if (!s_is_ascii(input) || delimiter.len == 0 || !(limit_number >= 0.0)) {
        s_set_none(out);
        s_clean_up_args(values, 3);
        return ZURO_OP_SUCCESS;
    }
    /* The limit counts cuts, not pieces. Zero and anything above 999 become 999, so even an
       unlimited split stops cutting there and leaves the remainder in one last piece. Comparing
       before the cast keeps huge numbers out of the conversion. */
    size_t limit = limit_number == 0.0 || limit_number > SPLIT_UNLIMITED ? SPLIT_UNLIMITED : (size_t)limit_number;

    memset(out, 0, sizeof(*out));
    out->type = ZURO_ENDPOINTS_VALUE_ARRAY;
    zuro_array_list_init_dynamic(&out->v.array, args->allocator, 4, sizeof(struct zuro_endpoints_value));
    struct zuro_byte_cursor rest = input;
    bool consumed = false;
    /* For "a,b,c" with limit 1, the first round stores "a", the loop ends, and the remainder "b,c"
       is added after it. With limit 0, a third round finds no comma, stores "c" and sets consumed. */
    for (size_t pieces = 0; pieces < limit && !consumed; ++pieces) {
        struct zuro_byte_cursor found = {0};
        if (rest.len >= delimiter.len && zuro_byte_cursor_find_exact(&rest, &delimiter, &found) == ZURO_OP_SUCCESS) {
            /* Advancing cuts the piece off the front of rest, which leaves rest starting at the
               delimiter. The second advance then skips the delimiter. */
            struct zuro_byte_cursor piece = zuro_byte_cursor_advance(&rest, (size_t)(found.ptr - rest.ptr));
            s_push_string(args->allocator, &out->v.array, piece);
            zuro_byte_cursor_advance(&rest, delimiter.len);
        } else {
            /* Also runs when rest is empty, so empty input gives a list with one empty string, and
               "a," gives "a" and an empty string. */
            s_push_string(args->allocator, &out->v.array, rest);
            consumed = true;
        }
    }
    /* Needed only when the limit ended the loop. The consumed flag keeps the last piece from being
       added twice. */
    if (!consumed) s_push_string(args->allocator, &out->v.array, rest);

    s_clean_up_args(values, 3);
    return ZURO_OP_SUCCESS;
}

/* Both branches are evaluated before the choice is made, so an error in the branch that is not
   chosen still fails the call. Coalesce, by contrast, stops early. */
static int s_fn_ite(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_BOOLEAN, ZURO_ENDPOINTS_VALUE_ANY,
                                                           ZURO_ENDPOINTS_VALUE_ANY};
    struct zuro_endpoints_value values[3];
    if (s_resolve_args(args, 3, kinds, values, "Failed to resolve ite.")) return ZURO_OP_ERR;
    /* The chosen value is moved into the output by struct copy, and only the other branch is
       released. Cleaning up the chosen one as well would destroy what the output now holds. */
    size_t chosen = values[0].v.boolean ? 1 : 2;
    *out = values[chosen];
    zuro_endpoints_value_clean_up(&values[chosen == 1 ? 2 : 1]);
    return ZURO_OP_SUCCESS;
}

static int s_fn_uri_encode(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_STRING};
    struct zuro_endpoints_value value;
    if (s_resolve_args(args, 1, kinds, &value, "Failed to resolve parameter to uri encode.")) return ZURO_OP_ERR;

    struct zuro_byte_buf encoded;
    zuro_byte_buf_init(&encoded, args->allocator, value.v.string.text.len);
    int result = zuro_byte_buf_append_encoding_uri_param(&encoded, &value.v.string.text);
    /* The encoded bytes live in their own buffer, so the argument can be released before the
       result is checked, which covers both paths at once. */
    zuro_endpoints_value_clean_up(&value);
    if (result) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to uri encode value.");
        zuro_byte_buf_clean_up(&encoded);
        return s_resolve_failed();
    }
    struct zuro_byte_cursor text = zuro_byte_cursor_from_buf(&encoded);
    /* The string is copied out of the buffer, so the buffer may be released only after this line. */
    zuro_endpoints_value_set_owned_string(out, zuro_string_new_from_cursor(args->allocator, &text));
    zuro_byte_buf_clean_up(&encoded);
    return ZURO_OP_SUCCESS;
}

static bool s_is_ip(struct zuro_byte_cursor host) {
    return zuro_host_utils_is_ipv4(host) || zuro_host_utils_is_ipv6(host, true);
}

/* Once added, the new value belongs to the object. If adding fails it is still owned here and
   destroyed here, while the object remains the caller's to destroy. */
static int s_add_string_member(struct zuro_allocator* allocator, struct zuro_json_value* object, const char* key,
                               struct zuro_byte_cursor text) {
    struct zuro_json_value* value = zuro_json_value_new_string(allocator, text);
    if (value == NULL) return ZURO_OP_ERR;
    if (zuro_json_value_add_to_object(object, zuro_byte_cursor_from_c_str(key), value)) {
        zuro_json_value_destroy(value);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

/* Turns a finished JSON object into an object value; the object is destroyed either way. */
static int s_object_to_value(struct zuro_allocator* allocator, struct zuro_json_value* object,
                             struct zuro_endpoints_value* out, const char* failure_line) {
    struct zuro_string* json = zuro_endpoints_json_to_string(allocator, object);
    zuro_json_value_destroy(object);
    if (json == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "%s", failure_line);
        return s_resolve_failed();
    }
    zuro_endpoints_value_set_owned_object(out, json);
    return ZURO_OP_SUCCESS;
}

static int s_build_url_object(struct zuro_allocator* allocator, const struct zuro_uri* uri,
                              struct zuro_endpoints_value* out) {
    struct zuro_json_value* object = zuro_json_value_new_object(allocator);
    if (object == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to create JSON object.");
        return s_resolve_failed();
    }
    if (s_add_string_member(allocator, object, "scheme", uri->scheme)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to add scheme to object.");
        goto on_error;
    }
    if (s_add_string_member(allocator, object, "authority", uri->authority)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to add authority to object.");
        goto on_error;
    }
    if (s_add_string_member(allocator, object, "path", uri->path)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to add path to object.");
        goto on_error;
    }

    struct zuro_byte_buf normalized;
    /* Two extra bytes leave room for the slashes that may be added at either end. */
    if (zuro_byte_buf_init(&normalized, allocator, uri->path.len + 2)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed init buffer for parseUrl return.");
        goto on_error;
    }
    /* The normalized path starts and ends with a slash. An empty path becomes "/" through the
       leading slash alone, "/" stays as it is because its one byte serves as both ends, and "/a"
       becomes "/a/". */
    bool leading = uri->path.len > 0 && uri->path.ptr[0] == '/';
    bool trailing = uri->path.len > 0 && uri->path.ptr[uri->path.len - 1] == '/';
    if ((!leading && zuro_byte_buf_append_byte_dynamic(&normalized, '/')) ||
        zuro_byte_buf_append_dynamic(&normalized, &uri->path) ||
        (uri->path.len > 0 && !trailing && zuro_byte_buf_append_byte_dynamic(&normalized, '/')) ||
        s_add_string_member(allocator, object, "normalizedPath", zuro_byte_cursor_from_buf(&normalized))) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to normalize path.");
        zuro_byte_buf_clean_up(&normalized);
        goto on_error;
    }
    zuro_byte_buf_clean_up(&normalized);

    struct zuro_json_value* is_ip = zuro_json_value_new_boolean(allocator, s_is_ip(uri->host_name));
    if (is_ip == NULL || zuro_json_value_add_to_object(object, zuro_byte_cursor_from_c_str("isIp"), is_ip)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to add isIp to object.");
        zuro_json_value_destroy(is_ip);
        goto on_error;
    }
    /* Returns directly and does not use the error label: the helper has destroyed the object even
       when it fails, so jumping there would destroy it twice. */
    return s_object_to_value(allocator, object, out, "Failed to create JSON object.");

on_error:
    zuro_json_value_destroy(object);
    return s_resolve_failed();
}

/* A URL that does not qualify is an ordinary outcome and gives none. An error is returned only
   when the argument cannot be resolved or the result object cannot be built. */
static int s_fn_parse_url(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_STRING};
    struct zuro_endpoints_value value;
    if (s_resolve_args(args, 1, kinds, &value, "Failed to resolve args for parse url.")) return ZURO_OP_ERR;

    struct zuro_byte_cursor text = value.v.string.text;
    /* A question mark anywhere rules the URL out, even as the last byte with nothing after it. The
       length test keeps memchr away from the pointer of an empty cursor. */
    bool has_query = text.len > 0 && memchr(text.ptr, '?', text.len) != NULL;
    struct zuro_uri uri;
    int result = ZURO_OP_SUCCESS;
    /* With a query present the parser is skipped and uri stays uninitialized, so uri is read and
       cleaned up only in the else branch. */
    if (has_query || zuro_uri_init_parse(&uri, args->allocator, &text)) {
        s_set_none(out);
    } else {
        bool web_scheme =
            zuro_byte_cursor_eq_c_str(&uri.scheme, "http") || zuro_byte_cursor_eq_c_str(&uri.scheme, "https");
        if (!web_scheme || uri.authority.len == 0) {
            s_set_none(out);
        } else {
            result = s_build_url_object(args->allocator, &uri, out);
        }
        zuro_uri_clean_up(&uri);
    }
    zuro_endpoints_value_clean_up(&value);
    return result;
}

static bool s_is_valid_single_label(struct zuro_byte_cursor label) {
    /* The length test must come first: for an empty label, len - 1 below would wrap around.
       Hyphens are allowed only between the first and last byte, so "a-b" passes and "-ab" does
       not. */
    if (label.len == 0 || label.len > 63) return false;
    if (!zuro_isalnum(label.ptr[0]) || !zuro_isalnum(label.ptr[label.len - 1])) return false;
    for (size_t i = 0; i < label.len; ++i) {
        if (!zuro_isalnum(label.ptr[i]) && label.ptr[i] != '-') return false;
    }
    return true;
}

/* Without subdomains a dot is just an invalid character, so "my.bucket" fails as one label but
   passes as two. The limit of 63 applies to each label, not to the whole text. */
static bool s_is_valid_host_label(struct zuro_byte_cursor text, bool allow_subdomains) {
    if (!allow_subdomains) return s_is_valid_single_label(text);
    if (text.len == 0) return false;
    struct zuro_byte_cursor label = {0};
    while (zuro_byte_cursor_next_split(&text, '.', &label)) {
        if (!s_is_valid_single_label(label)) return false;
    }
    return true;
}

static int s_fn_is_valid_host_label(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_STRING, ZURO_ENDPOINTS_VALUE_BOOLEAN};
    struct zuro_endpoints_value values[2];
    if (s_resolve_args(args, 2, kinds, values, "Failed to resolve args for is_valid_host_label.")) {
        return ZURO_OP_ERR;
    }
    /* Unsuitable text gives false here, not none. */
    bool valid = s_is_valid_host_label(values[0].v.string.text, values[1].v.boolean);
    s_clean_up_args(values, 2);
    s_set_boolean(out, valid);
    return ZURO_OP_SUCCESS;
}

static int s_fn_partition(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_STRING};
    struct zuro_endpoints_value region;
    if (s_resolve_args(args, 1, kinds, &region, "Failed to resolve arguments for partitions.")) return ZURO_OP_ERR;

    struct zuro_byte_cursor outputs = {0};
    /* An unresolved region is an error for the rule, not a none result. */
    int result = zuro_partitions_resolve_region(args->context->partitions, region.v.string.text, &outputs);
    /* The region text is released before the outputs are used, so the outputs must not point into
       it. */
    zuro_endpoints_value_clean_up(&region);
    if (result) return s_resolve_failed();

    /* The configuration outlives every resolution, so the outputs are lent rather than copied. */
    memset(out, 0, sizeof(*out));
    out->type = ZURO_ENDPOINTS_VALUE_OBJECT;
    out->is_borrowed = true;
    out->v.string.text = outputs;
    return ZURO_OP_SUCCESS;
}

static int s_build_qrid_object(struct zuro_allocator* allocator, const struct zuro_byte_cursor* pieces,
                               struct zuro_endpoints_value* out) {
    struct zuro_json_value* object = zuro_json_value_new_object(allocator);
    struct zuro_json_value* resource_id = zuro_json_value_new_array(allocator);
    /* Both allocations are made before the check, so either pointer may be NULL when the error
       label is reached. */
    if (object == NULL || resource_id == NULL) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to init object for parseQrid.");
        goto on_error;
    }

    struct zuro_byte_cursor resource = pieces[5];
    size_t start = 0;
    /* Runs one step past the last byte so that the end of the text acts as a separator and the
       final element is stored. "a/b:c" cuts at 1, 3 and 5 and gives "a", "b", "c". "a//b" keeps an
       empty element in the middle. */
    for (size_t i = 0; i <= resource.len; ++i) {
        if (i < resource.len && resource.ptr[i] != '/' && resource.ptr[i] != ':') continue;
        struct zuro_json_value* element =
            zuro_json_value_new_string(allocator, zuro_byte_cursor_from_array(resource.ptr + start, i - start));
        if (element == NULL || zuro_json_value_add_array_element(resource_id, element)) {
            ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to add resource id element");
            zuro_json_value_destroy(element);
            goto on_error;
        }
        start = i + 1;
    }

    /* The array is added last on purpose. Until then it is owned here and the error label destroys
       it separately from the object. Added earlier, a later failure would destroy it twice, once
       as part of the object. */
    if (s_add_string_member(allocator, object, "partition", pieces[1]) ||
        s_add_string_member(allocator, object, "service", pieces[2]) ||
        s_add_string_member(allocator, object, "region", pieces[3]) ||
        s_add_string_member(allocator, object, "accountId", pieces[4]) ||
        zuro_json_value_add_to_object(object, zuro_byte_cursor_from_c_str("resourceId"), resource_id)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_ENDPOINTS_RESOLVE, "Failed to add elements to object for parseQrid.");
        goto on_error;
    }
    return s_object_to_value(allocator, object, out, "Failed to create string from json.");

on_error:
    zuro_json_value_destroy(resource_id);
    zuro_json_value_destroy(object);
    return s_resolve_failed();
}

static int s_fn_parse_qrid(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_STRING};
    struct zuro_endpoints_value value;
    if (s_resolve_args(args, 1, kinds, &value, "Failed to resolve parseQrid.")) return ZURO_OP_ERR;

    /* Five separators give six pieces; the last keeps any further ":". */
    struct zuro_byte_cursor pieces[6];
    struct zuro_byte_cursor rest = value.v.string.text;
    size_t count = 0;
    /* "qrid:p:svc:r:acc:type/id" yields the five pieces "qrid", "p", "svc", "r" and "acc", and
       leaves "type/id" in rest as the resource. */
    while (count < 5) {
        const uint8_t* colon = rest.len > 0 ? (const uint8_t*)memchr(rest.ptr, ':', rest.len) : NULL;
        if (colon == NULL) break;
        pieces[count++] = zuro_byte_cursor_advance(&rest, (size_t)(colon - rest.ptr));
        zuro_byte_cursor_advance(&rest, 1);
    }
    int result = ZURO_OP_SUCCESS;
    if (count < 5) {
        s_set_none(out);
    } else {
        pieces[5] = rest;
        /* Pieces 3 and 4, the region and account, are not tested, so they may be empty and then
           appear as empty strings in the object. */
        if (!zuro_byte_cursor_eq_c_str(&pieces[0], "qrid") || pieces[1].len == 0 || pieces[2].len == 0 ||
            pieces[5].len == 0) {
            s_set_none(out);
        } else {
            result = s_build_qrid_object(args->allocator, pieces, out);
        }
    }
    /* The pieces point into the argument, so it is released only now. */
    zuro_endpoints_value_clean_up(&value);
    return result;
}

static int s_fn_is_virtual_hostable_strova_bucket(const struct fn_args* args, struct zuro_endpoints_value* out) {
    static const enum zuro_endpoints_value_type kinds[] = {ZURO_ENDPOINTS_VALUE_STRING, ZURO_ENDPOINTS_VALUE_BOOLEAN};
    struct zuro_endpoints_value values[2];
    if (s_resolve_args(args, 2, kinds, values, "Failed to resolve args for isVirtualHostableStrovaBucket.")) {
        return ZURO_OP_ERR;
    }
    struct zuro_byte_cursor bucket = values[0].v.string.text;
    /* The range of 3 to 63 applies to the whole name, even when dots are allowed and the name has
       several labels. */
    bool hostable = bucket.len >= 3 && bucket.len <= 63;
    for (size_t i = 0; hostable && i < bucket.len; ++i) {
        if (bucket.ptr[i] >= 'A' && bucket.ptr[i] <= 'Z') hostable = false;
    }
    hostable = hostable && s_is_valid_host_label(bucket, values[1].v.boolean) && !zuro_host_utils_is_ipv4(bucket);
    s_clean_up_args(values, 2);
    s_set_boolean(out, hostable);
    return ZURO_OP_SUCCESS;
}

typedef int(fn_impl)(const struct fn_args* args, struct zuro_endpoints_value* out);

/* Indexed by the function id, which is also the position in the name table below. A new function
   needs the same position in both tables and a matching count; a list shorter than the count would
   leave null entries to be called. */
static fn_impl* const s_functions[ZURO_ENDPOINTS_FN_COUNT] = {
    s_fn_is_set,     s_fn_not,           s_fn_get_attr,
    s_fn_substring,  s_fn_string_equals, s_fn_boolean_equals,
    s_fn_coalesce,   s_fn_split,         s_fn_ite,
    s_fn_uri_encode, s_fn_parse_url,     s_fn_is_valid_host_label,
    s_fn_partition,  s_fn_parse_qrid,    s_fn_is_virtual_hostable_strova_bucket,
};

static const char* const s_function_names[ZURO_ENDPOINTS_FN_COUNT] = {
    "isSet",
    "not",
    "getAttr",
    "substring",
    "stringEquals",
    "booleanEquals",
    "coalesce",
    "split",
    "ite",
    "uriEncode",
    "parseURL",
    "isValidHostLabel",
    "zuro.partition",
    "zuro.parseQrid",
    "zuro.isVirtualHostableStrovaBucket",
};

/* Holds zeros until the init function has run, so earlier lookups do not find the functions.
   Nothing here locks it, so init has to finish before other threads look up names. */
static uint64_t s_function_name_hashes[ZURO_ENDPOINTS_FN_COUNT];

void zuro_endpoints_function_names_init(void) {
    for (size_t i = 0; i < ZURO_ENDPOINTS_FN_COUNT; ++i) {
        s_function_name_hashes[i] = zuro_hash_c_string(s_function_names[i]);
    }
}

/* Returns the table position, or -1 for an unknown name. Callers must test for -1 before narrowing
   the result to the uint8_t id, where it would turn into 255. The match relies on both hash
   functions giving the same value for the same bytes. */
int zuro_endpoints_function_id_from_name(struct zuro_byte_cursor name) {
    uint64_t hash = zuro_hash_byte_cursor_ptr(&name);
    for (size_t i = 0; i < ZURO_ENDPOINTS_FN_COUNT; ++i) {
        /* The bytes are compared too, so a name that merely collides is never taken for a function. */
        if (s_function_name_hashes[i] == hash && zuro_byte_cursor_eq_c_str(&name, s_function_names[i])) {
            return (int)i;
        }
    }
    return -1;
}

int zuro_endpoints_call_function(struct zuro_allocator* allocator, uint8_t fn, const uint16_t* argv, uint8_t argc,
                                 const struct zuro_endpoints_eval_context* context, struct zuro_endpoints_value* out) {
    /* Cleared before the id is checked, so a rejected id still leaves a defined output. Anything
       the output owned before would be lost, so callers must pass one that owns nothing. */
    memset(out, 0, sizeof(*out));
    /* The id is unsigned, so this single comparison keeps the table index in range. */
    if (fn >= ZURO_ENDPOINTS_FN_COUNT) return s_resolve_failed();
    /* Lives on the stack for this one call, so handlers must not keep a pointer to it. */
    struct fn_args args = {allocator, argv, argc, context};
    return s_functions[fn](&args, out);
}
