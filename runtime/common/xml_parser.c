#include "runtime/common/xml_parser.h"

#include <stdbool.h>
#include <string.h>

#include "runtime/common/array_list.h"
#include "runtime/common/assert.h"
#include "runtime/common/error.h"
#include "runtime/common/logging.h"

#define DEFAULT_MAX_DEPTH 20
#define MAX_ATTRIBUTES 10
#define MAX_SPLITS (MAX_ATTRIBUTES + 1)
#define MAX_NAME_LEN 256
#define NODE_CLOSE_OVERHEAD 3

struct cb_stack_data {
    zuro_xml_parser_on_node_encountered_fn* cb;
    void* user_data;
};

struct xml_parser {
    struct zuro_allocator* allocator;
    struct zuro_byte_cursor doc;
    struct zuro_array_list callback_stack;
    struct zuro_xml_attribute attributes[MAX_ATTRIBUTES];
    struct zuro_byte_cursor split_scratch[MAX_SPLITS];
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

static bool s_is_quote(uint8_t c) {
    return c == '"';
}

static int s_load_node_decl(struct xml_parser* parser, struct zuro_byte_cursor* decl, struct zuro_xml_node* node) {
    if (decl->len == 0) {
        return s_invalid(parser);
    }
    node->is_empty = decl->ptr[decl->len - 1] == '/';
    struct zuro_array_list splits;
    zuro_array_list_init_static(&splits, parser->split_scratch, MAX_SPLITS, sizeof(struct zuro_byte_cursor));
    if (zuro_byte_cursor_split_on_char(decl, ' ', &splits)) {
        return s_invalid(parser);
    }
    zuro_array_list_get_at(&splits, &node->name, 0);
    zuro_array_list_init_static(&node->attributes, parser->attributes, MAX_ATTRIBUTES,
                                sizeof(struct zuro_xml_attribute));
    for (size_t i = 1; i < zuro_array_list_length(&splits); ++i) {
        struct zuro_byte_cursor piece;
        zuro_array_list_get_at(&splits, &piece, i);
        struct zuro_byte_cursor parts_storage[2];
        struct zuro_array_list parts;
        zuro_array_list_init_static(&parts, parts_storage, 2, sizeof(struct zuro_byte_cursor));
        if (zuro_byte_cursor_split_on_char(&piece, '=', &parts)) {
            continue;
        }
        struct zuro_xml_attribute attribute = {0};
        zuro_array_list_get_at(&parts, &attribute.name, 0);
        if (zuro_array_list_length(&parts) == 2) {
            struct zuro_byte_cursor raw_value;
            zuro_array_list_get_at(&parts, &raw_value, 1);
            attribute.value = zuro_byte_cursor_trim_pred(&raw_value, s_is_quote);
        }
        zuro_array_list_push_back(&node->attributes, &attribute);
    }
    return ZURO_OP_SUCCESS;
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
    if (node->name.len > MAX_NAME_LEN) {
        return s_invalid(parser);
    }
    uint8_t open_storage[MAX_NAME_LEN + NODE_CLOSE_OVERHEAD] = {0};
    uint8_t close_storage[MAX_NAME_LEN + NODE_CLOSE_OVERHEAD] = {0};
    struct zuro_byte_buf open_tag = zuro_byte_buf_from_empty_array(open_storage, sizeof(open_storage));
    struct zuro_byte_buf close_tag = zuro_byte_buf_from_empty_array(close_storage, sizeof(close_storage));
    zuro_byte_buf_write_u8(&open_tag, '<');
    zuro_byte_buf_write_from_whole_cursor(&open_tag, node->name);
    zuro_byte_buf_write(&close_tag, (const uint8_t*)"</", 2);
    zuro_byte_buf_write_from_whole_cursor(&close_tag, node->name);
    zuro_byte_buf_write_u8(&close_tag, '>');
    struct zuro_byte_cursor open_cursor = zuro_byte_cursor_from_buf(&open_tag);
    struct zuro_byte_cursor close_cursor = zuro_byte_cursor_from_buf(&close_tag);
    if (close_cursor.len > parser->doc.len) {
        return s_invalid(parser);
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
        if (zuro_byte_cursor_starts_with(&parser->doc, &close_cursor)) {
            if (depth == 1) {
                if (out_body) {
                    *out_body = zuro_byte_cursor_from_array(node->doc_at_body.ptr,
                                                            (size_t)(parser->doc.ptr - node->doc_at_body.ptr));
                }
                zuro_byte_cursor_advance(&parser->doc, close_cursor.len);
                return parser->error;
            }
            --depth;
            zuro_byte_cursor_advance(&parser->doc, close_cursor.len);
            continue;
        }
        if (zuro_byte_cursor_starts_with(&parser->doc, &open_cursor) && parser->doc.len > open_cursor.len) {
            uint8_t next = parser->doc.ptr[open_cursor.len];
            bool self_closing =
                next == '/' && parser->doc.len > open_cursor.len + 1 && parser->doc.ptr[open_cursor.len + 1] == '>';
            if ((next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '/' || next == '>') &&
                !self_closing) {
                ++depth;
            }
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
        const uint8_t* gt = s_find_byte(parser->doc, '>');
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
    const uint8_t* gt = s_find_byte(parser->doc, '>');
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

    // The prolog: declarations, comments and document-type declarations before the root element.
    while (parser.doc.len > 0) {
        const uint8_t* lt = s_find_byte(parser.doc, '<');
        const uint8_t* gt = s_find_byte(parser.doc, '>');
        if (!lt || !gt || gt < lt) {
            s_invalid(&parser);
            zuro_array_list_clean_up(&parser.callback_stack);
            return ZURO_OP_ERR;
        }
        zuro_byte_cursor_advance(&parser.doc, (size_t)(lt - parser.doc.ptr));
        if (parser.doc.len > 1 && (parser.doc.ptr[1] == '?' || parser.doc.ptr[1] == '!')) {
            zuro_byte_cursor_advance(&parser.doc, (size_t)(gt - parser.doc.ptr) + 1);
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
