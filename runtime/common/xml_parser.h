#pragma once

#include <stddef.h>

#include "runtime/common/byte_buf.h"

// A small callback-driven XML reader: callbacks walk the elements they expect and read the raw text bodies
// they need; the rest is skipped. Not a conforming parser: no entity decoding, no namespaces, no check that
// a closing tag matches its opening tag. Tags are read as XML writes them (white space of any kind between
// their parts, ">" and "/>" inside quoted values are text, an element name never holds the "/" of an empty
// element). Rejections raise ZURO_ERROR_INVALID_XML.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_allocator;
struct zuro_xml_node;

struct zuro_xml_attribute {
    struct zuro_byte_cursor name;
    struct zuro_byte_cursor value;
};

typedef int(zuro_xml_parser_on_node_encountered_fn)(struct zuro_xml_node* node, void* user_data);

struct zuro_xml_parser_options {
    struct zuro_byte_cursor doc;
    // 0 means 20.
    size_t max_depth;
    zuro_xml_parser_on_node_encountered_fn* on_root_encountered;
    void* user_data;
};

int zuro_xml_parser_parse(struct zuro_allocator* allocator, const struct zuro_xml_parser_options* options);

// A node is either traversed or read as body, at most once.
int zuro_xml_node_traverse(struct zuro_xml_node* node, zuro_xml_parser_on_node_encountered_fn* on_node_encountered,
                           void* user_data);
int zuro_xml_node_as_body(struct zuro_xml_node* node, struct zuro_byte_cursor* out_body);
struct zuro_byte_cursor zuro_xml_node_get_name(const struct zuro_xml_node* node);
// Attributes are overwritten by the next element's start tag: read them before traversing children.
size_t zuro_xml_node_get_num_attributes(const struct zuro_xml_node* node);
struct zuro_xml_attribute zuro_xml_node_get_attribute(const struct zuro_xml_node* node, size_t attribute_index);

#ifdef __cplusplus
}
#endif
