/*
 * Drives the XML parser through small documents held in strings and checks what its callbacks saw.
 * Parse hands the root to a callback, by default TraverseRoot, which sends the root's children to
 * ReadChild; that function records names, attributes and selected bodies in the Walk passed along
 * as user data. The tests then compare the Walk, the return code or zuro_last_error. A Walk is not
 * cleared between parses, so tests that compare its contents parse only once with it.
 */
#include "runtime/common/xml_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/common/allocator.h"
#include "runtime/common/error.h"
#include "runtime/testing/byte_views.h"

namespace {

using runtime_testing::Text;

struct Walk {
    std::vector<std::string> names;
    std::vector<std::string> bodies;
    std::vector<std::string> attributes;
    // Children with this name are read as body; the others are recorded and left for the parser to
    // skip.
    std::string body_of;
};

int ReadChild(zuro_xml_node* node, void* user) {
    auto* walk = static_cast<Walk*>(user);
    std::string name = Text(zuro_xml_node_get_name(node));
    walk->names.push_back(name);
    for (size_t i = 0; i < zuro_xml_node_get_num_attributes(node); ++i) {
        zuro_xml_attribute attribute = zuro_xml_node_get_attribute(node, i);
        walk->attributes.push_back(Text(attribute.name) + "=" + Text(attribute.value));
    }
    if (name == walk->body_of) {
        zuro_byte_cursor body{};
        if (zuro_xml_node_as_body(node, &body)) return ZURO_OP_ERR;
        walk->bodies.push_back(Text(body));
    }
    return ZURO_OP_SUCCESS;
}

int TraverseRoot(zuro_xml_node* node, void* user) {
    return zuro_xml_node_traverse(node, ReadChild, user);
}

int Parse(const std::string& doc, Walk* walk, zuro_xml_parser_on_node_encountered_fn* root = TraverseRoot,
          size_t max_depth = 0) {
    zuro_xml_parser_options options{};
    options.doc = zuro_byte_cursor_from_array(doc.data(), doc.size());
    options.max_depth = max_depth;
    options.on_root_encountered = root;
    options.user_data = walk;
    return zuro_xml_parser_parse(zuro_default_allocator(), &options);
}

TEST(XmlParser, ChildrenBodiesAndSelfClosedNames) {
    Walk walk;
    walk.body_of = "b";
    // The declaration and the comment come before the root and reach no callback; the "/" of <c/>
    // must not end up in its name.
    ASSERT_EQ(Parse("<?xml version=\"1.0\"?><!-- c --><a><b>x</b><c/></a>", &walk), 0);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(walk.bodies, (std::vector<std::string>{"x"}));
}

TEST(XmlParser, DeclarationOnlyFails) {
    Walk walk;
    EXPECT_EQ(Parse("<?xml version=\"1.0\"?>", &walk), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_XML);
    EXPECT_EQ(Parse("", &walk), ZURO_OP_ERR);
    EXPECT_EQ(Parse("text > <a/>", &walk), ZURO_OP_ERR);
}

TEST(XmlParser, TextAfterTheRootIsNeverExamined) {
    Walk walk;
    EXPECT_EQ(Parse("<a><b/></a> trailing <<< garbage", &walk), 0);
}

TEST(XmlParser, SpecialSectionsDoNotEndABody) {
    Walk walk;
    walk.body_of = "b";
    // Both the comment and the CDATA section hold a </b>; only the one after y closes the body,
    // which keeps the sections' markup as written.
    ASSERT_EQ(Parse("<a><b><!-- </b> --><![CDATA[</b>]]>y</b></a>", &walk), 0);
    EXPECT_EQ(walk.bodies, (std::vector<std::string>{"<!-- </b> --><![CDATA[</b>]]>y"}));
}

// A body counts the elements of its name inside it: one that is empty, with attributes or without, opens
// nothing, and a closing tag may end in white space.
TEST(XmlParser, NestedSameNameBody) {
    auto read_root = [](zuro_xml_node* node, void* user) {
        zuro_byte_cursor out{};
        int rc = zuro_xml_node_as_body(node, &out);
        *static_cast<std::string*>(user) = Text(out);
        return rc;
    };
    // In the second body only the last <a> opens a level and </a > closes it again, so the final
    // </a> of doc is the one that ends the root.
    for (const std::string body_expected : {"<a>1</a>", "<a x=\"1\"/><a/><a\n>1</a >"}) {
        std::string body;
        zuro_xml_parser_options options{};
        const std::string doc = "<a>" + body_expected + "</a>";
        options.doc = zuro_byte_cursor_from_array(doc.data(), doc.size());
        options.on_root_encountered = read_root;
        options.user_data = &body;
        ASSERT_EQ(zuro_xml_parser_parse(zuro_default_allocator(), &options), 0) << doc;
        EXPECT_EQ(body, body_expected);
    }
}

TEST(XmlParser, MaximumDepth) {
    Walk walk;
    // The root's traverse is within a depth of 2; a traverse of a child is not.
    EXPECT_EQ(Parse("<a><b><c/></b></a>", &walk, TraverseRoot, 2), 0);
    // Traverses b as well as the root, so the same document under the same limit of 2 goes one
    // level too deep.
    auto deep = [](zuro_xml_node* node, void* user) {
        return zuro_xml_node_traverse(
            node, [](zuro_xml_node* child, void* u) { return zuro_xml_node_traverse(child, ReadChild, u); }, user);
    };
    EXPECT_EQ(Parse("<a><b><c/></b></a>", &walk, deep, 2), ZURO_OP_ERR);
    EXPECT_EQ(zuro_last_error(), ZURO_ERROR_INVALID_XML);
}

// Tags as XML writes them: any white space between their parts, values in either kind of quote (holding
// spaces, ">", "/>" or the other quote), "=" with spaces around it, the "/" of an empty element apart from
// the name.
TEST(XmlParser, TagsAsXmlWritesThem) {
    Walk walk;
    walk.body_of = "b";
    // The value of q holds "/>" and that of r a double quote; neither may end the tag or the value
    // early.
    ASSERT_EQ(Parse("<a><b x=\"1\" y='2' z>v</b><b\n\tq = \"a b/>c\"\r\nr='\"'>w</b\n><c\n/><c s=\"/>\"/></a>", &walk),
              0);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"b", "b", "c", "c"}));
    EXPECT_EQ(walk.bodies, (std::vector<std::string>{"v", "w"}));
    EXPECT_EQ(walk.attributes, (std::vector<std::string>{"x=1", "y=2", "z=", "q=a b/>c", "r=\"", "s=/>"}));
}

TEST(XmlParser, AnyClosingTagClosesTheTraversedElement) {
    Walk walk;
    // </x> ends a, so the traverse finishes with success and c is never reported.
    ASSERT_EQ(Parse("<a><b/></x><c/></a>", &walk), 0);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"b"}));
}

TEST(XmlParser, FailuresOfCallbacksAndTruncatedDocuments) {
    Walk walk;
    EXPECT_EQ(Parse("<a><b>", &walk), ZURO_OP_ERR);
    EXPECT_EQ(Parse("<a><b></b>", &walk), ZURO_OP_ERR);
    EXPECT_EQ(Parse("<a><!-- never closed", &walk), ZURO_OP_ERR);
    auto failing = [](zuro_xml_node*, void*) { return ZURO_OP_ERR; };
    // The document is complete here, so the error can only come from the callback.
    EXPECT_EQ(Parse("<a/>", &walk, failing), ZURO_OP_ERR);
    EXPECT_EQ(Parse("<a b c d e f g h i j k l/>", &walk), ZURO_OP_ERR);
    // The quote is never closed, so the rest of the document, tags included, belongs to the value
    // and the start tag has no end.
    EXPECT_EQ(Parse("<a><b x=\"unclosed></b></a>", &walk), ZURO_OP_ERR);
}

TEST(XmlParserDeathTest, TraverseThenBodyIsFatal) {
    auto both = [](zuro_xml_node* node, void* user) {
        zuro_xml_node_traverse(node, ReadChild, user);
        zuro_byte_cursor body{};
        return zuro_xml_node_as_body(node, &body);
    };
    Walk walk;
    // The body call after the traverse ends the process, so the parse runs in a child process
    // whose message is matched.
    EXPECT_DEATH(Parse("<a><b/></a>", &walk, both), "XML node can be traversed, or read as body, but not both.");
}

}  // namespace
