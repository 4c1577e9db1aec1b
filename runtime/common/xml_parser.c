#include "runtime/common/xml_parser.h"

#include <stdbool.h>
#include <string.h>

#include "runtime/common/array_list.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"

#define DEFAULT_MAX_DEPTH 20
#define MAX_ATTRIBUTES 10

struct cb_stack_data {
    zuro_xml_parser_on_node_encountered_fn* cb;
    void* user_data;
};

struct xml_parser {
    struct zuro_allocator* allocator;
    struct zuro_byte_cursor doc;
    struct zuro_array_list callback_stack;
    struct zuro_xml_attribute attributes[MAX_ATTRIBUTES];
    size_t max_depth;
    int error;
};

struct zuro_xml_node {
    struct xml_parser* parser;
    struct zuro_byte_cursor name;
    struct zuro_array_list attributes;
    struct zuro_byte_cursor doc_at_body;
    bool processed;
    bool is_empty;
};

static int s_invalid(struct xml_parser* parser) {
    ZURO_LOGF_ERROR(ZURO_LS_COMMON_XML_PARSER, "XML document is invalid.");
    parser->error = ZURO_OP_ERR;
    return zuro_raise_error(ZURO_ERROR_INVALID_XML);
}

static const uint8_t* s_find_byte(struct zuro_byte_cursor text, uint8_t c) {
    return text.len ? memchr(text.ptr, c, text.len) : NULL;
}

static bool s_starts_with(struct zuro_byte_cursor text, const char* prefix) {
    struct zuro_byte_cursor p = zuro_byte_cursor_from_c_str(prefix);
    return zuro_byte_cursor_starts_with(&text, &p);
}

// Moves past the terminator of the section that starts the document; false when it is missing.
static bool s_skip_through(struct xml_parser* parser, const char* terminator) {
    struct zuro_byte_cursor needle = zuro_byte_cursor_from_c_str(terminator);
    struct zuro_byte_cursor found;
    int saved_error = zuro_last_error();
    if (zuro_byte_cursor_find_exact(&parser->doc, &needle, &found)) {
        zuro_raise_error(saved_error);
        return false;
    }
    zuro_byte_cursor_advance(&parser->doc, (size_t)(found.ptr - parser->doc.ptr) + needle.len);
    return true;
}

// At a "<": skips a comment, CDATA section or processing instruction. 1 when one was skipped, 0 when
// there is none here, -1 when its terminator is missing.
static int s_skip_special_section(struct xml_parser* parser) {
    static const struct {
        const char* start;
        const char* end;
    } sections[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
    for (size_t i = 0; i < sizeof(sections) / sizeof(sections[0]); ++i) {
        if (s_starts_with(parser->doc, sections[i].start)) {
            zuro_byte_cursor_advance(&parser->doc, strlen(sections[i].start));
            if (!s_skip_through(parser, sections[i].end)) {
                parser->error = ZURO_OP_ERR;
                zuro_raise_error(ZURO_ERROR_INVALID_XML);
                return -1;
            }
            return 1;
        }
    }
    return 0;
}

// XML's white space: a tag may be broken over lines, or indented with tabs, between its name and attributes.
static bool s_is_space(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The ">" ending the tag whose "<" starts the text: the first one outside a quoted attribute value, where
// ">" and "/>" are text. NULL when the tag has none.
static const uint8_t* s_find_tag_end(struct zuro_byte_cursor text) {
    uint8_t quote = 0;
    for (size_t i = 1; i < text.len; ++i) {
        const uint8_t c = text.ptr[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return text.ptr + i;
        }
    }
    return NULL;
}

static struct zuro_byte_cursor s_take_until(struct zuro_byte_cursor* text, bool (*stops)(uint8_t c)) {
    size_t length = 0;
    while (length < text->len && !stops(text->ptr[length])) {
        ++length;
    }
    struct zuro_byte_cursor taken = zuro_byte_cursor_from_array(text->ptr, length);
    zuro_byte_cursor_advance(text, length);
    return taken;
}

static bool s_ends_attribute_name(uint8_t c) {
    return s_is_space(c) || c == '=';
}

static void s_skip_spaces(struct zuro_byte_cursor* text) {
    while (text->len > 0 && s_is_space(text->ptr[0])) {
        zuro_byte_cursor_advance(text, 1);
    }
}

// One attribute at the text (past white space): its name, and after "=" its value, without the quotes around
// it when it has them (either kind; the other kind inside is text). An attribute without "=" has an empty value.
static struct zuro_xml_attribute s_take_attribute(struct zuro_byte_cursor* text) {
    struct zuro_xml_attribute attribute = {0};
    attribute.name = s_take_until(text, s_ends_attribute_name);
    s_skip_spaces(text);
    if (text->len == 0 || text->ptr[0] != '=') {
        return attribute;
    }
    zuro_byte_cursor_advance(text, 1);
    s_skip_spaces(text);
    if (text->len > 0 && (text->ptr[0] == '"' || text->ptr[0] == '\'')) {
        const uint8_t* close = memchr(text->ptr + 1, text->ptr[0], text->len - 1);
        const size_t length = close != NULL ? (size_t)(close - text->ptr - 1) : text->len - 1;
        attribute.value = zuro_byte_cursor_from_array(text->ptr + 1, length);
        zuro_byte_cursor_advance(text, close != NULL ? length + 2 : text->len);
        return attribute;
    }
    attribute.value = s_take_until(text, s_is_space);
    return attribute;
}

// The text between "<" and ">" of a start tag: the name (up to white space), the attributes, and a closing
// "/" for an empty element, which is no part of the name.
static int s_load_node_decl(struct xml_parser* parser, struct zuro_byte_cursor* decl, struct zuro_xml_node* node) {
    if (decl->len == 0) {
        return s_invalid(parser);
    }
    struct zuro_byte_cursor rest = *decl;
    node->is_empty = rest.ptr[rest.len - 1] == '/';
    if (node->is_empty) {
        --rest.len;
    }
    node->name = s_take_until(&rest, s_is_space);
    zuro_array_list_init_static(&node->attributes, parser->attributes, MAX_ATTRIBUTES,
                                sizeof(struct zuro_xml_attribute));
    for (s_skip_spaces(&rest); rest.len > 0; s_skip_spaces(&rest)) {
        struct zuro_xml_attribute attribute = s_take_attribute(&rest);
        if (zuro_array_list_push_back(&node->attributes, &attribute)) {
            return s_invalid(parser);
        }
    }
    return ZURO_OP_SUCCESS;
}

// Whether the text starts with "</" + name, white space and ">" (a closing tag of that name); its length then.
static bool s_is_closing_tag(struct zuro_byte_cursor text, struct zuro_byte_cursor name, size_t* length) {
    if (text.len < name.len + 3 || text.ptr[0] != '<' || text.ptr[1] != '/' ||
        memcmp(text.ptr + 2, name.ptr, name.len) != 0) {
        return false;
    }
    size_t at = name.len + 2;
    while (at < text.len && s_is_space(text.ptr[at])) {
        ++at;
    }
    if (at == text.len || text.ptr[at] != '>') {
        return false;
    }
    *length = at + 1;
    return true;
}

// Whether the text starts with "<" + name ending there (white space, "/" or ">" after it).
static bool s_is_start_tag(struct zuro_byte_cursor text, struct zuro_byte_cursor name) {
    if (text.len < name.len + 2 || text.ptr[0] != '<' || memcmp(text.ptr + 1, name.ptr, name.len) != 0) {
        return false;
    }
    const uint8_t next = text.ptr[name.len + 1];
    return s_is_space(next) || next == '/' || next == '>';
}

// Scans to the node's closing tag, counting nested elements of the same name; stores the body.
static int s_advance_to_closing_tag(struct xml_parser* parser, struct zuro_xml_node* node,
                                    struct zuro_byte_cursor* out_body) {
    if (node->is_empty) {
        if (out_body) {
            *out_body = (struct zuro_byte_cursor){0};
        }
        return ZURO_OP_SUCCESS;
    }
    size_t depth = 1;
    for (;;) {
        const uint8_t* lt = s_find_byte(parser->doc, '<');
        if (!lt) {
            return s_invalid(parser);
        }
        zuro_byte_cursor_advance(&parser->doc, (size_t)(lt - parser->doc.ptr));
        int skipped = s_skip_special_section(parser);
        if (skipped < 0) {
            return ZURO_OP_ERR;
        }
        if (skipped > 0) {
            continue;
        }
        size_t closing_length = 0;
        if (s_is_closing_tag(parser->doc, node->name, &closing_length)) {
            if (depth == 1) {
                if (out_body) {
                    *out_body = zuro_byte_cursor_from_array(node->doc_at_body.ptr,
                                                            (size_t)(parser->doc.ptr - node->doc_at_body.ptr));
                }
                zuro_byte_cursor_advance(&parser->doc, closing_length);
                return parser->error;
            }
            --depth;
            zuro_byte_cursor_advance(&parser->doc, closing_length);
            continue;
        }
        if (s_is_start_tag(parser->doc, node->name)) {
            // An element of the same name inside: its whole start tag, which is empty when it ends in "/>"
            // (with attributes or without).
            const uint8_t* end = s_find_tag_end(parser->doc);
            if (!end) {
                return s_invalid(parser);
            }
            if (end[-1] != '/') {
                ++depth;
            }
            zuro_byte_cursor_advance(&parser->doc, (size_t)(end - parser->doc.ptr) + 1);
            continue;
        }
        zuro_byte_cursor_advance(&parser->doc, 1);
    }
}

static void s_mark_processed(struct zuro_xml_node* node) {
    if (node->processed) {
        zuro_fatal_assert("XML node can be traversed, or read as body, but not both.", __FILE__, __LINE__);
    }
    node->processed = true;
}

int zuro_xml_node_as_body(struct zuro_xml_node* node, struct zuro_byte_cursor* out_body) {
    s_mark_processed(node);
    return s_advance_to_closing_tag(node->parser, node, out_body);
}

static int s_call_and_finish(struct xml_parser* parser, struct cb_stack_data callback, struct zuro_xml_node* node) {
    if (callback.cb(node, callback.user_data)) {
        parser->error = ZURO_OP_ERR;
        return ZURO_OP_ERR;
    }
    if (!node->processed && s_advance_to_closing_tag(parser, node, NULL)) {
        parser->error = ZURO_OP_ERR;
        return ZURO_OP_ERR;
    }
    return parser->error;
}

int zuro_xml_node_traverse(struct zuro_xml_node* node, zuro_xml_parser_on_node_encountered_fn* on_node_encountered,
                           void* user_data) {
    struct xml_parser* parser = node->parser;
    s_mark_processed(node);
    if (node->is_empty) {
        // A self-closed element has no children: reading on would take its siblings for children.
        return ZURO_OP_SUCCESS;
    }
    size_t depth = zuro_array_list_length(&parser->callback_stack);
    if (depth >= parser->max_depth) {
        ZURO_LOGF_ERROR(ZURO_LS_COMMON_XML_PARSER, "XML document exceeds max depth of %zu.", parser->max_depth);
        parser->error = ZURO_OP_ERR;
        return zuro_raise_error(ZURO_ERROR_INVALID_XML);
    }
    struct cb_stack_data callback = {.cb = on_node_encountered, .user_data = user_data};
    if (zuro_array_list_push_back(&parser->callback_stack, &callback)) {
        parser->error = ZURO_OP_ERR;
        return ZURO_OP_ERR;
    }
    for (;;) {
        if (parser->error) {
            zuro_array_list_pop_back(&parser->callback_stack);
            return parser->error;
        }
        const uint8_t* lt = s_find_byte(parser->doc, '<');
        if (!lt) {
            break;
        }
        zuro_byte_cursor_advance(&parser->doc, (size_t)(lt - parser->doc.ptr));
        int skipped = s_skip_special_section(parser);
        if (skipped < 0) {
            continue;
        }
        if (skipped > 0) {
            continue;
        }
        if (s_starts_with(parser->doc, "<!")) {
            if (!s_skip_through(parser, ">")) {
                s_invalid(parser);
            }
            continue;
        }
        const uint8_t* gt = s_find_tag_end(parser->doc);
        if (parser->doc.len < 2 || !gt) {
            s_invalid(parser);
            continue;
        }
        struct zuro_byte_cursor decl =
            zuro_byte_cursor_from_array(parser->doc.ptr + 1, (size_t)(gt - parser->doc.ptr - 1));
        zuro_byte_cursor_advance(&parser->doc, (size_t)(gt - parser->doc.ptr) + 1);
        if (decl.len > 0 && decl.ptr[0] == '/') {
            zuro_array_list_pop_back(&parser->callback_stack);
            return parser->error;
        }
        struct zuro_xml_node child = {.parser = parser, .doc_at_body = parser->doc};
        if (s_load_node_decl(parser, &decl, &child) || s_call_and_finish(parser, callback, &child)) {
            parser->error = ZURO_OP_ERR;
            zuro_array_list_pop_back(&parser->callback_stack);
            return ZURO_OP_ERR;
        }
    }
    zuro_array_list_pop_back(&parser->callback_stack);
    return s_invalid(parser);
}

static int s_node_next_sibling(struct xml_parser* parser) {
    const uint8_t* lt = s_find_byte(parser->doc, '<');
    if (!lt) {
        return s_invalid(parser);
    }
    zuro_byte_cursor_advance(&parser->doc, (size_t)(lt - parser->doc.ptr));
    const uint8_t* gt = s_find_tag_end(parser->doc);
    if (!gt) {
        return s_invalid(parser);
    }
    struct zuro_byte_cursor decl = zuro_byte_cursor_from_array(parser->doc.ptr + 1, (size_t)(gt - parser->doc.ptr - 1));
    zuro_byte_cursor_advance(&parser->doc, (size_t)(gt - parser->doc.ptr) + 1);
    struct zuro_xml_node node = {.parser = parser, .doc_at_body = parser->doc};
    if (s_load_node_decl(parser, &decl, &node)) {
        return ZURO_OP_ERR;
    }
    struct cb_stack_data callback;
    zuro_array_list_get_at(&parser->callback_stack, &callback, zuro_array_list_length(&parser->callback_stack) - 1);
    return s_call_and_finish(parser, callback, &node);
}

int zuro_xml_parser_parse(struct zuro_allocator* allocator, const struct zuro_xml_parser_options* options) {
    ZURO_PRECONDITION(options);
    ZURO_PRECONDITION(options->on_root_encountered);
    struct xml_parser parser;
    memset(&parser, 0, sizeof(parser));
    parser.allocator = allocator;
    parser.doc = options->doc;
    parser.max_depth = options->max_depth ? options->max_depth : DEFAULT_MAX_DEPTH;
    zuro_array_list_init_dynamic(&parser.callback_stack, allocator, 4, sizeof(struct cb_stack_data));

    // The prolog: declarations, comments and document-type declarations before the root element. A comment
    // or processing instruction ends at its own terminator, so a tag written inside one is no root.
    while (parser.doc.len > 0) {
        const uint8_t* lt = s_find_byte(parser.doc, '<');
        const uint8_t* gt = s_find_byte(parser.doc, '>');
        if (!lt || !gt || gt < lt) {
            s_invalid(&parser);
            zuro_array_list_clean_up(&parser.callback_stack);
            return ZURO_OP_ERR;
        }
        zuro_byte_cursor_advance(&parser.doc, (size_t)(lt - parser.doc.ptr));
        const int skipped = s_skip_special_section(&parser);
        if (skipped < 0) {
            zuro_array_list_clean_up(&parser.callback_stack);
            return ZURO_OP_ERR;
        }
        if (skipped > 0) {
            continue;
        }
        if (parser.doc.len > 1 && parser.doc.ptr[1] == '!') {
            // A document-type declaration, whose quoted identifiers may hold ">".
            const uint8_t* end = s_find_tag_end(parser.doc);
            if (!end) {
                s_invalid(&parser);
                zuro_array_list_clean_up(&parser.callback_stack);
                return ZURO_OP_ERR;
            }
            zuro_byte_cursor_advance(&parser.doc, (size_t)(end - parser.doc.ptr) + 1);
            continue;
        }
        break;
    }

    struct cb_stack_data root = {.cb = options->on_root_encountered, .user_data = options->user_data};
    zuro_array_list_push_back(&parser.callback_stack, &root);
    int result = s_node_next_sibling(&parser);
    zuro_array_list_clean_up(&parser.callback_stack);
    return result;
}

struct zuro_byte_cursor zuro_xml_node_get_name(const struct zuro_xml_node* node) {
    return node->name;
}

size_t zuro_xml_node_get_num_attributes(const struct zuro_xml_node* node) {
    return zuro_array_list_length(&node->attributes);
}

struct zuro_xml_attribute zuro_xml_node_get_attribute(const struct zuro_xml_node* node, size_t attribute_index) {
    struct zuro_xml_attribute attribute = {0};
    zuro_array_list_get_at(&node->attributes, &attribute, attribute_index);
    return attribute;
}
