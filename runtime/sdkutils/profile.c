/*
 * Reads configuration and credentials text into a reference-counted collection of named sections,
 * merges two such collections, and works out the file paths and the profile name to use. Parsing
 * goes line by line: a line is offered first to the section parser, then to the continuation
 * parser and last to the property parser, and the three share one context holding the current
 * section and property. A recoverable error drops the offending line and goes on, while a fatal
 * one discards the whole collection. Lookups return pointers that stay owned by the collection, so
 * a caller must hold its reference while using them.
 */
#include "runtime/sdkutils/profile.h"

#include <string.h>

#include "runtime/common/allocator.h"
#include "runtime/common/array_list.h"
#include "runtime/common/environment.h"
#include "runtime/common/error.h"
#include "runtime/common/hash_table.h"
#include "runtime/common/logging.h"
#include "runtime/common/ref_count.h"
#include "runtime/common/string.h"
#include "runtime/sdkutils/sdkutils.h"

#define PROFILE_TABLE_DEFAULT_SIZE 5
#define PROPERTIES_TABLE_DEFAULT_SIZE 4
#define PATH_SEGMENTS_DEFAULT 10

// A name with its value, owned by the table of one profile. The name string is also the key in
// that table, so it must not be replaced or freed while the property is stored there.
struct zuro_profile_property {
    struct zuro_allocator* allocator;
    struct zuro_string* name;
    struct zuro_string* value;
    // Owns its keys and values, unlike the tables of profiles and properties, whose keys belong to
    // the stored records.
    struct zuro_hash_table sub_properties;
    // Records that nothing followed the "=" in the definition. It stays true while continuation
    // lines extend the value, and that is what makes those lines count as sub-properties.
    bool is_empty_valued;
};

struct zuro_profile {
    struct zuro_allocator* allocator;
    struct zuro_string* name;
    struct zuro_hash_table properties;
    // True when the declaration began with one of the section keywords. Only the handling of the
    // configuration file's default profile bases a decision on it.
    bool has_profile_prefix;
};

struct zuro_profile_collection {
    struct zuro_allocator* allocator;
    // Decides which forms of declaration the parser accepts; a merged collection carries
    // ZURO_PST_NONE.
    enum zuro_profile_source_type profile_source;
    // One table per section type, so a profile and a services section may share a name without
    // clashing.
    struct zuro_hash_table sections[ZURO_PROFILE_SECTION_TYPE_COUNT];
    struct zuro_ref_count ref_count;
};

// Indexed by enum zuro_profile_section_type: the parser casts the position of the matching keyword
// to the enum, so the order here must follow it.
static const char* const s_section_keywords[ZURO_PROFILE_SECTION_TYPE_COUNT] = {"profile", "avenor-session",
                                                                                "services"};

/* Characters and trimming. */

static bool s_is_whitespace(uint8_t c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Bytes allowed in the names of sections, properties and sub-properties. Whitespace, "=", "]", "#"
// and ";" are left out, so a name ends where one of them begins.
static bool s_is_identifier(uint8_t c) {
    return zuro_isalnum(c) || c == '\\' || c == '%' || c == '+' || c == '-' || c == '.' || c == '/' || c == ':' ||
           c == '@' || c == '_';
}

static bool s_is_comment_start(uint8_t c) {
    return c == '#' || c == ';';
}

static struct zuro_byte_cursor s_right_trim(struct zuro_byte_cursor text) {
    return zuro_byte_cursor_right_trim_pred(&text, s_is_whitespace);
}

static struct zuro_byte_cursor s_left_trim(struct zuro_byte_cursor text) {
    return zuro_byte_cursor_left_trim_pred(&text, s_is_whitespace);
}

/* Properties and sections. */

static void s_property_destroy(void* value) {
    struct zuro_profile_property* property = value;
    if (!property) {
        return;
    }
    // s_property_new also comes here when it could not finish; the zeroed allocation leaves the
    // members it did not reach as null.
    zuro_string_destroy(property->name);
    zuro_string_destroy(property->value);
    zuro_hash_table_clean_up(&property->sub_properties);
    zuro_mem_release(property->allocator, property);
}

// Copies name and value, so neither cursor needs to outlive the call. Returns null on failure,
// after freeing what was built.
static struct zuro_profile_property* s_property_new(struct zuro_allocator* allocator, struct zuro_byte_cursor name,
                                                    struct zuro_byte_cursor value) {
    struct zuro_profile_property* property = zuro_mem_calloc(allocator, 1, sizeof(*property));
    property->allocator = allocator;
    property->name = zuro_string_new_from_cursor(allocator, &name);
    property->value = zuro_string_new_from_cursor(allocator, &value);
    property->is_empty_valued = value.len == 0;
    // Both destroy callbacks are set because sub-property keys and values are separate strings
    // with no record to free them.
    if (!property->name || !property->value ||
        zuro_hash_table_init(&property->sub_properties, allocator, 0, zuro_hash_string, zuro_hash_callback_string_eq,
                             zuro_hash_callback_string_destroy, zuro_hash_callback_string_destroy)) {
        s_property_destroy(property);
        return NULL;
    }
    return property;
}

static void s_profile_destroy(void* value) {
    struct zuro_profile* profile = value;
    if (!profile) {
        return;
    }
    zuro_hash_table_clean_up(&profile->properties);
    zuro_string_destroy(profile->name);
    zuro_mem_release(profile->allocator, profile);
}

// Copies the name and starts with an empty property table. The caller owns the result until a
// section table takes it.
static struct zuro_profile* s_profile_new(struct zuro_allocator* allocator, struct zuro_byte_cursor name,
                                          bool has_profile_prefix) {
    struct zuro_profile* profile = zuro_mem_calloc(allocator, 1, sizeof(*profile));
    profile->allocator = allocator;
    profile->has_profile_prefix = has_profile_prefix;
    profile->name = zuro_string_new_from_cursor(allocator, &name);
    // The property table is keyed by each property's own name string, released with the property.
    if (!profile->name ||
        zuro_hash_table_init(&profile->properties, allocator, PROPERTIES_TABLE_DEFAULT_SIZE, zuro_hash_string,
                             zuro_hash_callback_string_eq, NULL, s_property_destroy)) {
        s_profile_destroy(profile);
        return NULL;
    }
    return profile;
}

// Runs when the last reference goes, and directly from s_collection_new when a table can't be
// created; the tables after the failed one are then still zeroed.
static void s_collection_destroy(void* object) {
    struct zuro_profile_collection* collection = object;
    for (int i = 0; i < ZURO_PROFILE_SECTION_TYPE_COUNT; ++i) {
        zuro_hash_table_clean_up(&collection->sections[i]);
    }
    zuro_mem_release(collection->allocator, collection);
}

// `sizes` must hold an entry for each section type. The new collection starts with one reference,
// which belongs to the caller.
static struct zuro_profile_collection* s_collection_new(struct zuro_allocator* allocator,
                                                        enum zuro_profile_source_type source, const size_t sizes[]) {
    struct zuro_profile_collection* collection = zuro_mem_calloc(allocator, 1, sizeof(*collection));
    collection->allocator = allocator;
    collection->profile_source = source;
    zuro_ref_count_init(&collection->ref_count, collection, s_collection_destroy);
    for (int i = 0; i < ZURO_PROFILE_SECTION_TYPE_COUNT; ++i) {
        // No key callback is given: the key is the profile's own name, which s_profile_destroy
        // frees together with the profile.
        if (zuro_hash_table_init(&collection->sections[i], allocator, sizes[i], zuro_hash_string,
                                 zuro_hash_callback_string_eq, NULL, s_profile_destroy)) {
            s_collection_destroy(collection);
            return NULL;
        }
    }
    return collection;
}

// Returns the stored record, still owned by the table, or null when the name is absent. The
// element starts as null, so a miss needs no check of the call's result.
static void* s_find_in(const struct zuro_hash_table* table, const struct zuro_string* name) {
    struct zuro_hash_element* element = NULL;
    zuro_hash_table_find(table, name, &element);
    return element ? element->value : NULL;
}

/* Parsing. */

struct profile_file_parse_context {
    // Used for log messages only, and null when the text came from a plain buffer.
    const struct zuro_string* source_file_path;
    struct zuro_profile_collection* profile_collection;
    // Null before the first section and after a declaration that was rejected or ignored; property
    // lines met in that state are not stored.
    struct zuro_profile* current_profile;
    // The property that an indented line extends. It belongs to the current profile's table, and
    // is null right after a section declaration or a rejected property.
    struct zuro_profile_property* current_property;
    struct zuro_byte_cursor current_line;
    // Holds the last error seen and is not reset by later good lines. The line loop reacts only to
    // the fatal value, so a recoverable one does not stop it.
    int parse_error;
    int current_line_number;
    // Set by any line that opens with "[", even a rejected one. It separates a property under a
    // bad declaration, which is recoverable, from one before any declaration, which is fatal.
    bool has_seen_profile;
};

// Gives the "%s" formats a real string when there is no name to print.
static const char* s_name_or_none(const struct zuro_string* name) {
    return name ? zuro_string_c_str(name) : "<None>";
}

static void s_log_context(enum zuro_log_level level, const struct profile_file_parse_context* context) {
    ZURO_LOGF(level, ZURO_LS_SDKUTILS_PROFILE,
              "Profile Parse context:\n Source File:%s\n Line: %d\n Current Profile: %s\n Current Property: %s",
              s_name_or_none(context->source_file_path), context->current_line_number,
              s_name_or_none(context->current_profile ? context->current_profile->name : NULL),
              s_name_or_none(context->current_property ? context->current_property->name : NULL));
}

// Callers log the specific reason first; this adds the position and records the error. Nothing is
// raised here, since s_parse looks at the recorded error once the line is done.
static void s_fail(struct profile_file_parse_context* context, enum zuro_log_level context_level, int error) {
    s_log_context(context_level, context);
    context->parse_error = error;
}

// Takes the keyword only when whitespace follows it, then moves the text past both: "profile
// dev]" becomes "dev]". For "profile]" it returns false and leaves the text alone, so "profile" is
// then read as a plain name.
static bool s_take_keyword(struct zuro_byte_cursor* text, const char* keyword) {
    struct zuro_byte_cursor word = zuro_byte_cursor_from_c_str(keyword);
    // The length test has to come before the read of the byte after the keyword.
    if (!zuro_byte_cursor_starts_with(text, &word) || text->len <= word.len || !s_is_whitespace(text->ptr[word.len])) {
        return false;
    }
    zuro_byte_cursor_advance(text, word.len);
    *text = s_left_trim(*text);
    return true;
}

// Cuts the longest run of identifier bytes off the front: "dev ]" yields "dev" and leaves " ]".
// The result is empty when the first byte is not an identifier byte.
static struct zuro_byte_cursor s_take_identifier(struct zuro_byte_cursor* text) {
    size_t len = 0;
    while (len < text->len && s_is_identifier(text->ptr[len])) {
        ++len;
    }
    return zuro_byte_cursor_advance(text, len);
}

// Finds or creates the section and makes it current; the keyword form of the configuration file's default
// profile wins over the plain form, whatever their order.
static int s_add_section(struct profile_file_parse_context* context, enum zuro_profile_section_type kind,
                         struct zuro_byte_cursor name, bool has_prefix) {
    struct zuro_profile_collection* collection = context->profile_collection;
    struct zuro_hash_table* table = &collection->sections[kind];
    // The tables are keyed by string objects, so the view into the line needs a temporary copy for
    // the lookup.
    struct zuro_string* key = zuro_string_new_from_cursor(collection->allocator, &name);
    struct zuro_profile* existing = s_find_in(table, key);
    zuro_string_destroy(key);
    bool is_config_default = collection->profile_source == ZURO_PST_CONFIG &&
                             kind == ZURO_PROFILE_SECTION_TYPE_PROFILE && zuro_byte_cursor_eq_c_str(&name, "default");
    if (existing) {
        // The plain declaration is ignored but still reported as success. The caller has already
        // cleared the current profile, so the properties beneath this declaration are rejected
        // instead of being mixed into the keyword form.
        if (is_config_default && existing->has_profile_prefix && !has_prefix) {
            ZURO_LOGF_DEBUG(ZURO_LS_SDKUTILS_PROFILE,
                            "Existing prefixed default config profile supersedes unprefixed default profile");
            s_log_context(ZURO_LL_WARN, context);
            return ZURO_OP_SUCCESS;
        }
        // In the other cases a repeated declaration reopens the section. Two "[profile dev]"
        // blocks thus fill one profile, where a property in the second replaces one of the same
        // name from the first.
        if (!(is_config_default && !existing->has_profile_prefix && has_prefix)) {
            context->current_profile = existing;
            return ZURO_OP_SUCCESS;
        }
        ZURO_LOGF_DEBUG(ZURO_LS_SDKUTILS_PROFILE,
                        "Prefixed default config profile replacing unprefixed default profile");
        s_log_context(ZURO_LL_WARN, context);
        // Drops the plain profile with the properties read so far; they are not carried over to
        // its replacement. No context pointer is left dangling, since the current profile and
        // property were cleared before this call.
        zuro_hash_table_remove(table, existing->name, NULL, NULL);
    }
    struct zuro_profile* profile = s_profile_new(collection->allocator, name, has_prefix);
    // The table owns the profile only once the put succeeds, so on failure it is destroyed here.
    if (!profile || zuro_hash_table_put(table, profile->name, profile, NULL)) {
        s_profile_destroy(profile);
        return ZURO_OP_ERR;
    }
    context->current_profile = profile;
    return ZURO_OP_SUCCESS;
}

// Returns true when the line is a section declaration, even a rejected one, so that no other
// parser tries it. On false the context is untouched.
static bool s_parse_section_declaration(struct profile_file_parse_context* context) {
    struct zuro_byte_cursor line = context->current_line;
    // A comment character ends a declaration wherever it stands, while a property line needs
    // whitespace before it. "[profile a#b]" is therefore cut to "[profile a" and fails for want of
    // its bracket.
    for (size_t i = 0; i < line.len; ++i) {
        if (s_is_comment_start(line.ptr[i])) {
            line.len = i;
            break;
        }
    }
    line = s_right_trim(line);
    // The bracket must be in the first column; an indented "[" is left to the continuation parser.
    if (line.len == 0 || line.ptr[0] != '[') {
        return false;
    }
    zuro_byte_cursor_advance(&line, 1);
    // Cleared before any validation, so the properties under a rejected declaration can't end up
    // in the section that came before it.
    context->current_profile = NULL;
    context->current_property = NULL;
    context->has_seen_profile = true;
    line = s_left_trim(line);

    enum zuro_profile_section_type kind = ZURO_PROFILE_SECTION_TYPE_PROFILE;
    bool has_prefix = false;
    // At most one keyword can match, because whitespace must follow it directly. Without a match
    // the section is a profile.
    for (int i = 0; i < ZURO_PROFILE_SECTION_TYPE_COUNT; ++i) {
        if (s_take_keyword(&line, s_section_keywords[i])) {
            kind = (enum zuro_profile_section_type)i;
            has_prefix = true;
            break;
        }
    }
    enum zuro_profile_source_type source = context->profile_collection->profile_source;
    // In a credentials file "[dev]" is the accepted form and "[profile dev]" is refused.
    if (source == ZURO_PST_CREDENTIALS && has_prefix) {
        ZURO_LOGF_WARN(ZURO_LS_SDKUTILS_PROFILE,
                       "Profile declarations in credentials files are not allowed to begin with the section-type "
                       "keyword");
        s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_RECOVERABLE);
        return true;
    }
    struct zuro_byte_cursor name = s_take_identifier(&line);
    // Reached by "[]", and also by "[profile ]", where the keyword is taken and nothing but the
    // bracket remains.
    if (name.len == 0) {
        ZURO_LOGF_WARN(ZURO_LS_SDKUTILS_PROFILE, "Profile declarations must contain a valid identifier for a name");
        s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_RECOVERABLE);
        return true;
    }
    // In a configuration file "[default]" may stand without a keyword, while "[dev]" has to be
    // written "[profile dev]".
    if (source == ZURO_PST_CONFIG && !has_prefix && !zuro_byte_cursor_eq_c_str(&name, "default")) {
        ZURO_LOGF_WARN(ZURO_LS_SDKUTILS_PROFILE,
                       "Non-default profile declarations in config files must use the \"profile\" keyword");
        s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_RECOVERABLE);
        return true;
    }
    line = s_left_trim(line);
    // The length is tested first so that memchr is not called on an empty rest. A missing bracket
    // is fatal, unlike the other malformed declarations.
    const uint8_t* bracket = line.len ? memchr(line.ptr, ']', line.len) : NULL;
    if (!bracket) {
        ZURO_LOGF_WARN(ZURO_LS_SDKUTILS_PROFILE, "Profile declaration missing required ending bracket");
        s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_FATAL);
        return true;
    }
    // The bracket must follow the name, apart from whitespace. "[profile my dev]" gives the name
    // "my" and leaves "dev]", so it is rejected. Text after the bracket is not examined.
    if (bracket != line.ptr) {
        ZURO_LOGF_WARN(ZURO_LS_SDKUTILS_PROFILE, "Profile declaration contains invalid characters: \"%.*s\"",
                       (int)(bracket - line.ptr), (const char*)line.ptr);
        s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_RECOVERABLE);
        return true;
    }
    if (s_add_section(context, kind, name, has_prefix)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_PROFILE, "Failed to add profile to profile collection");
        s_fail(context, ZURO_LL_ERROR, ZURO_ERROR_SDKUTILS_PARSE_FATAL);
    }
    return true;
}

// Stores copies of name and value, replacing an earlier entry of the same name. `override_note`
// ends the log message, which lets the parser and the merge describe the replacement in their own
// words.
static int s_put_sub_property(struct zuro_profile_property* property, struct zuro_byte_cursor name,
                              struct zuro_byte_cursor value, const char* override_note) {
    struct zuro_allocator* allocator = property->allocator;
    struct zuro_string* key = zuro_string_new_from_cursor(allocator, &name);
    int was_present = 0;
    // Removing first tells whether an entry existed and frees its key and value, so the put that
    // follows always adds a new one.
    zuro_hash_table_remove(&property->sub_properties, key, NULL, &was_present);
    if (was_present) {
        ZURO_LOGF_DEBUG(ZURO_LS_SDKUTILS_PROFILE, "subproperty \"%s\" of property \"%s\" %s", zuro_string_c_str(key),
                        zuro_string_c_str(property->name), override_note);
    }
    struct zuro_string* stored_value = zuro_string_new_from_cursor(allocator, &value);
    // Ownership of both strings passes to the table only on success.
    if (zuro_hash_table_put(&property->sub_properties, key, stored_value, NULL)) {
        zuro_string_destroy(key);
        zuro_string_destroy(stored_value);
        return ZURO_OP_ERR;
    }
    return ZURO_OP_SUCCESS;
}

static bool s_parse_property_continuation(struct profile_file_parse_context* context) {
    // An indented line extends the current property. Comments are not cut off here, so text such
    // as "  # note" under a property becomes part of its value.
    struct zuro_byte_cursor line = context->current_line;
    if (line.len == 0 || !s_is_whitespace(line.ptr[0])) {
        return false;
    }
    struct zuro_byte_cursor text = s_left_trim(s_right_trim(line));
    struct zuro_profile_property* property = context->current_property;
    // An indented line needs a property to attach to. Directly after a declaration or a rejected
    // property there is none, and the parse ends.
    if (!context->current_profile || !property) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_PROFILE, "Property continuation seen outside of a current property");
        s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_FATAL);
        return true;
    }
    // Sized exactly for the old value, one newline and the new text, so the appends need no
    // growth: "a" followed by "b" gives the three bytes "a\nb".
    struct zuro_byte_buf joined;
    zuro_byte_buf_init(&joined, property->allocator, property->value->len + 1 + text.len);
    struct zuro_byte_cursor old_value = zuro_byte_cursor_from_string(property->value);
    zuro_byte_buf_append(&joined, &old_value);
    zuro_byte_buf_write_u8(&joined, '\n');
    zuro_byte_buf_append(&joined, &text);
    struct zuro_byte_cursor joined_cursor = zuro_byte_cursor_from_buf(&joined);
    struct zuro_string* new_value = zuro_string_new_from_cursor(property->allocator, &joined_cursor);
    zuro_byte_buf_clean_up(&joined);
    if (!new_value) {
        ZURO_LOGF_DEBUG(ZURO_LS_SDKUTILS_PROFILE, "Property continuation could not be applied to the current property");
        s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_RECOVERABLE);
        return true;
    }
    // The old string goes only after its replacement exists, because the join reads from it and a
    // failed copy must leave the property with its value.
    zuro_string_destroy(property->value);
    property->value = new_value;
    // A property that had a value on its own line is finished here. One that began empty also has
    // the line read as a sub-property: "s3 =" followed by "  max = 5" has the value "\nmax = 5"
    // and a sub-property "max" of "5".
    if (!property->is_empty_valued) {
        return true;
    }
    // The first "=" divides the line, so the sub-property's value may contain more of them. A line
    // that starts with "=" has no name and is refused.
    const uint8_t* equals = text.len ? memchr(text.ptr, '=', text.len) : NULL;
    if (!equals || equals == text.ptr) {
        ZURO_LOGF_WARN(ZURO_LS_SDKUTILS_PROFILE,
                       "Empty-valued property continuation must contain the assignment operator");
        s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_FATAL);
        return true;
    }
    struct zuro_byte_cursor name = s_right_trim(zuro_byte_cursor_from_array(text.ptr, (size_t)(equals - text.ptr)));
    // Every byte of the name must qualify, so "a b = 1" fails on the inner space.
    if (!zuro_byte_cursor_satisfies_pred(&name, s_is_identifier)) {
        ZURO_LOGF_WARN(ZURO_LS_SDKUTILS_PROFILE,
                       "Empty-valued property continuation must have a valid identifier to the left of the assignment");
        s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_FATAL);
        return true;
    }
    struct zuro_byte_cursor value =
        s_left_trim(zuro_byte_cursor_from_array(equals + 1, (size_t)(text.ptr + text.len - equals - 1)));
    // A repeated name keeps the last value in the table, while the property's joined text still
    // contains both lines.
    if (s_put_sub_property(property, name, value, "had value overridden with new value")) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_PROFILE, "Internal error adding sub property to current property");
        s_fail(context, ZURO_LL_ERROR, ZURO_ERROR_SDKUTILS_PARSE_FATAL);
    }
    return true;
}

// Takes whatever the other two parsers declined: a line that is neither indented nor a
// declaration. It must define a property.
static void s_parse_property(struct profile_file_parse_context* context) {
    struct zuro_byte_cursor line = context->current_line;
    // A comment starts only after whitespace: "a = b #c" is cut to "a = b", but "a = b#c" keeps
    // its whole value. Comparing i + 1 with the length keeps the look-ahead inside the line.
    for (size_t i = 0; i + 1 < line.len; ++i) {
        if (s_is_whitespace(line.ptr[i]) && s_is_comment_start(line.ptr[i + 1])) {
            line.len = i;
            break;
        }
    }
    line = s_right_trim(line);
    // Cleared before validation so that indented lines after a rejected property can't extend the
    // one before it.
    context->current_property = NULL;
    // Only the first "=" divides the line, so "url = x=y" gives the value "x=y". A missing or
    // leading "=" is fatal, whereas a name with invalid bytes costs just this line.
    const uint8_t* equals = line.len ? memchr(line.ptr, '=', line.len) : NULL;
    if (!equals || equals == line.ptr) {
        ZURO_LOGF_WARN(ZURO_LS_SDKUTILS_PROFILE, "Property definition does not contain the assignment operator");
        s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_FATAL);
        return;
    }
    struct zuro_byte_cursor name = s_right_trim(zuro_byte_cursor_from_array(line.ptr, (size_t)(equals - line.ptr)));
    if (!zuro_byte_cursor_satisfies_pred(&name, s_is_identifier)) {
        ZURO_LOGF_WARN(ZURO_LS_SDKUTILS_PROFILE, "Property definition does not begin with a valid identifier");
        s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_RECOVERABLE);
        return;
    }
    struct zuro_byte_cursor value =
        s_left_trim(zuro_byte_cursor_from_array(equals + 1, (size_t)(line.ptr + line.len - equals - 1)));
    // Under a rejected or ignored declaration the property is dropped and parsing continues.
    // Before any declaration the text is treated as unusable.
    if (!context->current_profile) {
        if (context->has_seen_profile) {
            ZURO_LOGF_WARN(ZURO_LS_SDKUTILS_PROFILE, "Property definition seen outside a profile");
            s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_RECOVERABLE);
        } else {
            ZURO_LOGF_WARN(ZURO_LS_SDKUTILS_PROFILE, "Property definition seen before any profiles");
            s_fail(context, ZURO_LL_WARN, ZURO_ERROR_SDKUTILS_PARSE_FATAL);
        }
        return;
    }
    struct zuro_profile* profile = context->current_profile;
    struct zuro_profile_property* property = s_property_new(profile->allocator, name, value);
    if (property) {
        // A repeated property replaces the earlier one; the table drops the old property with its name.
        zuro_hash_table_remove(&profile->properties, property->name, NULL, NULL);
    }
    // On failure the property is freed before the message is logged, which is why the log prints
    // the name from the line and not from the property.
    if (!property || zuro_hash_table_put(&profile->properties, property->name, property, NULL)) {
        s_property_destroy(property);
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_PROFILE, "Failed to add property \"%.*s\" to current profile \"%s\"",
                        (int)name.len, (const char*)name.ptr, zuro_string_c_str(profile->name));
        s_fail(context, ZURO_LL_ERROR, ZURO_ERROR_SDKUTILS_PARSE_FATAL);
        return;
    }
    // Set only after the table has accepted the property, so continuation lines work on a stored
    // one.
    context->current_property = property;
}

// Blank lines and lines with a comment character in the first column. They leave the context
// alone, so a property can still be continued after one. The empty test comes first because the
// next one reads the first byte.
static bool s_is_skipped_line(struct zuro_byte_cursor line) {
    return line.len == 0 || s_is_comment_start(line.ptr[0]) || zuro_byte_cursor_satisfies_pred(&line, s_is_whitespace);
}

// Returns a collection with one reference for the caller, even when recoverable errors dropped
// some lines; empty input gives an empty collection. Returns null when the collection can't be
// created or after a fatal error.
static struct zuro_profile_collection* s_parse(struct zuro_allocator* allocator, struct zuro_byte_cursor input,
                                               enum zuro_profile_source_type source, const struct zuro_string* path) {
    const size_t sizes[ZURO_PROFILE_SECTION_TYPE_COUNT] = {PROFILE_TABLE_DEFAULT_SIZE, PROFILE_TABLE_DEFAULT_SIZE,
                                                           PROFILE_TABLE_DEFAULT_SIZE};
    struct zuro_profile_collection* collection = s_collection_new(allocator, source, sizes);
    if (!collection) {
        return NULL;
    }
    // The members not named here start as zero: no section or property, no error, and a line count
    // that the first line raises to 1.
    struct profile_file_parse_context context = {
        .source_file_path = path,
        .profile_collection = collection,
    };
    struct zuro_byte_cursor line = {0};
    while (input.len > 0 && zuro_byte_cursor_next_split(&input, '\n', &line)) {
        ++context.current_line_number;
        // Trimming works on a copy, since `line` is passed back to the splitter for the next
        // round.
        struct zuro_byte_cursor trimmed = line;
        while (trimmed.len > 0 && trimmed.ptr[trimmed.len - 1] == '\r') {
            --trimmed.len;
        }
        if (s_is_skipped_line(trimmed)) {
            continue;
        }
        ZURO_LOGF_TRACE(ZURO_LS_SDKUTILS_PROFILE,
                        "Parsing zuro profile line in profile \"%s\", current property: \"%s\"",
                        s_name_or_none(context.current_profile ? context.current_profile->name : NULL),
                        s_name_or_none(context.current_property ? context.current_property->name : NULL));
        context.current_line = trimmed;
        // The property parser must come last, as it accepts no other reading of a line: it would
        // report a declaration or an indented line without "=" as a fatal error.
        if (!s_parse_section_declaration(&context) && !s_parse_property_continuation(&context)) {
            s_parse_property(&context);
        }
        if (context.parse_error == ZURO_ERROR_SDKUTILS_PARSE_FATAL) {
            ZURO_LOGF_WARN(ZURO_LS_SDKUTILS_PROFILE, "Fatal error while parsing zuro profile collection");
            // This is the only reference, so the release destroys the sections read so far. The
            // error is raised after that cleanup, just before returning.
            zuro_profile_collection_release(collection);
            zuro_raise_error(ZURO_ERROR_SDKUTILS_PARSE_FATAL);
            return NULL;
        }
    }
    return collection;
}

// The buffer stays with the caller. With no path to name, the log messages show "<None>" as the
// source.
struct zuro_profile_collection* zuro_profile_collection_new_from_buffer(struct zuro_allocator* allocator,
                                                                        const struct zuro_byte_buf* buffer,
                                                                        enum zuro_profile_source_type source) {
    return s_parse(allocator, zuro_byte_cursor_from_buf(buffer), source, NULL);
}

// The path only labels log messages; the text comes from `contents` and no file is opened.
struct zuro_profile_collection* zuro_profile_collection_new_from_contents(struct zuro_allocator* allocator,
                                                                          struct zuro_byte_cursor contents,
                                                                          enum zuro_profile_source_type source,
                                                                          const struct zuro_string* file_path) {
    return s_parse(allocator, contents, source, file_path);
}

// Returns null both when the file can't be read and when its text has a fatal error. A null path
// is treated like an unreadable file.
struct zuro_profile_collection* zuro_profile_collection_new_from_file(struct zuro_allocator* allocator,
                                                                      const struct zuro_string* file_path,
                                                                      enum zuro_profile_source_type source) {
    ZURO_LOGF_DEBUG(ZURO_LS_SDKUTILS_PROFILE, "Creating profile collection from file at \"%s\"",
                    s_name_or_none(file_path));
    struct zuro_byte_buf contents;
    if (!file_path || zuro_byte_buf_init_from_file(&contents, allocator, zuro_string_c_str(file_path))) {
        ZURO_LOGF_DEBUG(ZURO_LS_SDKUTILS_PROFILE, "Failed to read file at \"%s\"", s_name_or_none(file_path));
        return NULL;
    }
    // The collection keeps its own copies of names and values, so the contents can be wiped at
    // once, whether or not parsing succeeded.
    struct zuro_profile_collection* collection =
        s_parse(allocator, zuro_byte_cursor_from_buf(&contents), source, file_path);
    // The file may hold secrets.
    zuro_byte_buf_clean_up_secure(&contents);
    return collection;
}

/* Merging. */

static int s_merge_property(struct zuro_profile* dest_profile, const struct zuro_profile_property* source) {
    // The source wins. Its value replaces the whole text of the destination's, but sub-properties
    // are merged by name: {a:1, b:2} merged with {b:3} gives {a:1, b:3}.
    struct zuro_profile_property* dest = s_find_in(&dest_profile->properties, source->name);
    if (!dest) {
        struct zuro_byte_cursor name = zuro_byte_cursor_from_string(source->name);
        struct zuro_byte_cursor empty = {0};
        // The empty value is a placeholder until the source's value is copied below.
        dest = s_property_new(dest_profile->allocator, name, empty);
        if (!dest || zuro_hash_table_put(&dest_profile->properties, dest->name, dest, NULL)) {
            s_property_destroy(dest);
            return ZURO_OP_ERR;
        }
    }
    if (source->value) {
        // Copied before the old value is freed, so a failed copy leaves the destination unchanged.
        struct zuro_string* copy = zuro_string_new_from_string(dest->allocator, source->value);
        if (!copy) {
            return ZURO_OP_ERR;
        }
        ZURO_LOGF_DEBUG(ZURO_LS_SDKUTILS_PROFILE, "property \"%s\" has value replaced during merge",
                        zuro_string_c_str(dest->name));
        zuro_string_destroy(dest->value);
        dest->value = copy;
    }
    // The flag goes with the value just copied, not with the one it replaced.
    dest->is_empty_valued = source->is_empty_valued;
    for (struct zuro_hash_iter iter = zuro_hash_iter_begin(&source->sub_properties); !zuro_hash_iter_done(&iter);
         zuro_hash_iter_next(&iter)) {
        struct zuro_byte_cursor name = zuro_byte_cursor_from_string(iter.element.key);
        struct zuro_byte_cursor value = zuro_byte_cursor_from_string(iter.element.value);
        if (s_put_sub_property(dest, name, value, "had value overridden during property merge")) {
            return ZURO_OP_ERR;
        }
    }
    return ZURO_OP_SUCCESS;
}

// Copies the sections and properties of `source` into `dest` and leaves `source` as it was. It
// stops at the first failure with `dest` partly filled; the caller then releases it.
static int s_merge_collection(struct zuro_profile_collection* dest, const struct zuro_profile_collection* source) {
    for (int kind = 0; kind < ZURO_PROFILE_SECTION_TYPE_COUNT; ++kind) {
        for (struct zuro_hash_iter iter = zuro_hash_iter_begin(&source->sections[kind]); !zuro_hash_iter_done(&iter);
             zuro_hash_iter_next(&iter)) {
            const struct zuro_profile* source_profile = iter.element.value;
            struct zuro_profile* dest_profile = s_find_in(&dest->sections[kind], source_profile->name);
            if (!dest_profile) {
                dest_profile =
                    s_profile_new(dest->allocator, zuro_byte_cursor_from_string(source_profile->name), false);
                if (!dest_profile ||
                    zuro_hash_table_put(&dest->sections[kind], dest_profile->name, dest_profile, NULL)) {
                    s_profile_destroy(dest_profile);
                    return ZURO_OP_ERR;
                }
            }
            dest_profile->has_profile_prefix = source_profile->has_profile_prefix;
            for (struct zuro_hash_iter property_iter = zuro_hash_iter_begin(&source_profile->properties);
                 !zuro_hash_iter_done(&property_iter); zuro_hash_iter_next(&property_iter)) {
                if (s_merge_property(dest_profile, property_iter.element.value)) {
                    return ZURO_OP_ERR;
                }
            }
        }
    }
    return ZURO_OP_SUCCESS;
}

// Builds an independent collection, so both inputs may be released afterwards. Either may be null,
// and with both null the result is empty.
struct zuro_profile_collection* zuro_profile_collection_new_from_merge(
    struct zuro_allocator* allocator, const struct zuro_profile_collection* config_profiles,
    const struct zuro_profile_collection* credentials_profiles) {
    size_t sizes[ZURO_PROFILE_SECTION_TYPE_COUNT];
    for (int i = 0; i < ZURO_PROFILE_SECTION_TYPE_COUNT; ++i) {
        // An upper bound, as a name found in both inputs counts twice: 2 and 3 profiles ask for
        // room for 5, even if they share a name.
        sizes[i] = (config_profiles ? zuro_hash_table_get_entry_count(&config_profiles->sections[i]) : 0) +
                   (credentials_profiles ? zuro_hash_table_get_entry_count(&credentials_profiles->sections[i]) : 0);
    }
    struct zuro_profile_collection* merged = s_collection_new(allocator, ZURO_PST_NONE, sizes);
    if (!merged) {
        return NULL;
    }
    // The configuration goes in first and the credentials second. Swapping the two would change
    // which value wins for a property set in both.
    if (config_profiles && s_merge_collection(merged, config_profiles)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_PROFILE, "Failed to merge config profile set");
        zuro_profile_collection_release(merged);
        return NULL;
    }
    if (credentials_profiles && s_merge_collection(merged, credentials_profiles)) {
        ZURO_LOGF_ERROR(ZURO_LS_SDKUTILS_PROFILE, "Failed to merge credentials profile set");
        zuro_profile_collection_release(merged);
        return NULL;
    }
    return merged;
}

// Returns its argument, so a new reference can be taken within an assignment. Null passes through.
struct zuro_profile_collection* zuro_profile_collection_acquire(struct zuro_profile_collection* collection) {
    if (collection) {
        zuro_ref_count_acquire(&collection->ref_count);
    }
    return collection;
}

// Returns null so that a caller can clear its pointer in the same statement as it gives up the
// reference.
struct zuro_profile_collection* zuro_profile_collection_release(struct zuro_profile_collection* collection) {
    if (collection) {
        zuro_ref_count_release(&collection->ref_count);
    }
    return NULL;
}

const struct zuro_profile* zuro_profile_collection_get_profile(const struct zuro_profile_collection* collection,
                                                               const struct zuro_string* profile_name) {
    return zuro_profile_collection_get_section(collection, ZURO_PROFILE_SECTION_TYPE_PROFILE, profile_name);
}

const struct zuro_profile* zuro_profile_collection_get_section(const struct zuro_profile_collection* collection,
                                                               enum zuro_profile_section_type section_type,
                                                               const struct zuro_string* section_name) {
    // The cast matters because the enum's underlying type may be unsigned, and a plain comparison
    // with 0 would then never be true.
    if ((int)section_type < 0 || section_type >= ZURO_PROFILE_SECTION_TYPE_COUNT) {
        return NULL;
    }
    return s_find_in(&collection->sections[section_type], section_name);
}

size_t zuro_profile_collection_get_profile_count(const struct zuro_profile_collection* collection) {
    return zuro_hash_table_get_entry_count(&collection->sections[ZURO_PROFILE_SECTION_TYPE_PROFILE]);
}

size_t zuro_profile_collection_get_section_count(const struct zuro_profile_collection* collection,
                                                 enum zuro_profile_section_type section_type) {
    return zuro_hash_table_get_entry_count(&collection->sections[section_type]);
}

const struct zuro_string* zuro_profile_get_name(const struct zuro_profile* profile) {
    return profile->name;
}

// The result belongs to the profile and is null when the profile has no such property.
const struct zuro_profile_property* zuro_profile_get_property(const struct zuro_profile* profile,
                                                              const struct zuro_string* property_name) {
    return s_find_in(&profile->properties, property_name);
}

size_t zuro_profile_get_property_count(const struct zuro_profile* profile) {
    return zuro_hash_table_get_entry_count(&profile->properties);
}

// For a continued property this is the joined text, with a newline between the parts.
const struct zuro_string* zuro_profile_property_get_value(const struct zuro_profile_property* property) {
    return property->value;
}

const struct zuro_string* zuro_profile_property_get_sub_property(const struct zuro_profile_property* property,
                                                                 const struct zuro_string* sub_property_name) {
    return s_find_in(&property->sub_properties, sub_property_name);
}

// Zero for a property that had a value on its defining line, since only empty-valued ones collect
// sub-properties.
size_t zuro_profile_property_get_sub_property_count(const struct zuro_profile_property* property) {
    return zuro_hash_table_get_entry_count(&property->sub_properties);
}

/* Paths and names. */

struct zuro_string* zuro_profile_expand_path(struct zuro_allocator* allocator, const struct zuro_string* path) {
    // Expands a "~" that forms the whole first segment, as in "~/.zuro/config"; "~name/x" and
    // "/a/~" keep theirs. The caller owns the result, which is null for a null or empty path.
    if (!path || path->len == 0) {
        return NULL;
    }
    struct zuro_byte_buf normalized;
    struct zuro_byte_cursor path_cursor = zuro_byte_cursor_from_string(path);
    // Separators are normalized in place, so this works on a copy and leaves the caller's string
    // alone.
    zuro_byte_buf_init_copy_from_cursor(&normalized, allocator, path_cursor);
    zuro_normalize_directory_separator(&normalized);
    char separator = zuro_get_platform_directory_separator();

    struct zuro_array_list segments;
    // The segments are views into the normalized copy, which therefore has to live until the
    // joining is done.
    zuro_array_list_init_dynamic(&segments, allocator, PATH_SEGMENTS_DEFAULT, sizeof(struct zuro_byte_cursor));
    struct zuro_byte_cursor whole = zuro_byte_cursor_from_buf(&normalized);
    zuro_byte_cursor_split_on_char(&whole, separator, &segments);

    // Set to null before the loop because the shared exit destroys it whether or not the path
    // began with "~".
    struct zuro_string* home = NULL;
    struct zuro_byte_buf joined;
    // The path's length is only a starting size. The home directory may be longer than the "~" it
    // replaces, so the appends below use the growing variants.
    zuro_byte_buf_init(&joined, allocator, path->len);
    struct zuro_string* result = NULL;
    for (size_t i = 0; i < zuro_array_list_length(&segments); ++i) {
        struct zuro_byte_cursor segment;
        zuro_array_list_get_at(&segments, &segment, i);
        if (i > 0) {
            zuro_byte_buf_append_byte_dynamic(&joined, (uint8_t)separator);
        }
        if (i == 0 && zuro_byte_cursor_eq_c_str(&segment, "~")) {
            home = zuro_get_home_directory(allocator);
            // Without a home directory the path can't be expanded, and the result stays null.
            if (!home) {
                goto done;
            }
            segment = zuro_byte_cursor_from_string(home);
        }
        zuro_byte_buf_append_dynamic(&joined, &segment);
    }
    if (joined.len > 0) {
        struct zuro_byte_cursor joined_cursor = zuro_byte_cursor_from_buf(&joined);
        result = zuro_string_new_from_cursor(allocator, &joined_cursor);
    }
done:
    zuro_string_destroy(home);
    zuro_byte_buf_clean_up(&joined);
    zuro_array_list_clean_up(&segments);
    zuro_byte_buf_clean_up(&normalized);
    return result;
}

// Chooses the override, then the environment variable, then the default. The choice goes through
// the same expansion in each case, so "~" works in all three.
static struct zuro_string* s_resolve_path(struct zuro_allocator* allocator,
                                          const struct zuro_byte_cursor* override_path, const char* variable,
                                          const char* default_path) {
    struct zuro_string* chosen = NULL;
    // The pointer decides, not the length: an empty override with a non-null pointer is still
    // chosen and expands to null, with no fallback to the environment.
    if (override_path && override_path->ptr) {
        chosen = zuro_string_new_from_cursor(allocator, override_path);
    } else {
        chosen = zuro_get_env(allocator, variable);
        if (!chosen) {
            chosen = zuro_string_new_from_c_str(allocator, default_path);
        }
    }
    struct zuro_string* expanded = zuro_profile_expand_path(allocator, chosen);
    zuro_string_destroy(chosen);
    return expanded;
}

// The caller owns the returned string, and must expect null when the "~" of the default can't be
// expanded.
struct zuro_string* zuro_get_config_file_path(struct zuro_allocator* allocator,
                                              const struct zuro_byte_cursor* override_path) {
    return s_resolve_path(allocator, override_path, "ZURO_CONFIG_FILE", "~/.zuro/config");
}

struct zuro_string* zuro_get_credentials_file_path(struct zuro_allocator* allocator,
                                                   const struct zuro_byte_cursor* override_path) {
    return s_resolve_path(allocator, override_path, "ZURO_SHARED_CREDENTIALS_FILE", "~/.zuro/credentials");
}

// Follows the same order of preference as the paths, but the name is returned as it stands,
// without expansion. The caller owns the string.
struct zuro_string* zuro_get_profile_name(struct zuro_allocator* allocator,
                                          const struct zuro_byte_cursor* override_name) {
    if (override_name && override_name->ptr) {
        return zuro_string_new_from_cursor(allocator, override_name);
    }
    struct zuro_string* from_environment = zuro_get_env(allocator, "ZURO_PROFILE");
    // The string from the environment is handed to the caller without another copy.
    return from_environment ? from_environment : zuro_string_new_from_c_str(allocator, "default");
}
