/*
 * Covers parse errors, navigation, attribute reading, copying and entity decoding on small inline
 * documents. Text is checked in two stages: GetText returns it still escaped, and
 * DecodeEscapedXmlText then removes one level.
 */
#include "sdk/core/utils/xml/xml_serializer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Zuro::Utils::Xml::DecodeEscapedXmlText;
using Zuro::Utils::Xml::XmlDocument;

TEST(XmlDocument, ParseFailuresAreReportedByName) {
    const XmlDocument empty = XmlDocument::CreateFromXmlString("");
    EXPECT_FALSE(empty.WasParseSuccessful());
    EXPECT_EQ(empty.GetErrorMessage(), "XML_ERROR_EMPTY_DOCUMENT");
    // A failed parse still yields a usable object, whose root is a null node.
    EXPECT_TRUE(empty.GetRootElement().IsNull());
    const XmlDocument mismatched = XmlDocument::CreateFromXmlString("<a><b></a>");
    EXPECT_FALSE(mismatched.WasParseSuccessful());
    EXPECT_EQ(mismatched.GetErrorMessage(), "XML_ERROR_MISMATCHED_ELEMENT");
    // Never given any text, this object differs from the empty string above: it reports success
    // and prints nothing.
    const XmlDocument none;
    EXPECT_TRUE(none.WasParseSuccessful());
    EXPECT_EQ(none.GetErrorMessage(), "");
    EXPECT_EQ(none.ConvertToString(), "");
}

TEST(XmlDocument, NavigatesAndReadsEscapedText) {
    std::istringstream body(
        "<Response><Credentials id=\"7\">a&amp;b</Credentials><Item>1</Item><!-- c --><Item>2</Item></Response>");
    const XmlDocument document = XmlDocument::CreateFromXmlStream(body);
    ASSERT_TRUE(document.WasParseSuccessful());
    const auto root = document.GetRootElement();
    EXPECT_EQ(root.GetName(), "Response");
    // The element is named "Credentials", so a lookup that differs only in case must find nothing.
    EXPECT_TRUE(root.FirstChild("credentials").IsNull());
    const auto credentials = root.FirstChild("Credentials");
    EXPECT_EQ(credentials.GetText(), "a&amp;b");
    EXPECT_EQ(DecodeEscapedXmlText(credentials.GetText()), "a&b");
    EXPECT_TRUE(credentials.HasChildren());
    // The only child is text, which HasChildren counts but FirstChild skips because it looks for
    // elements.
    EXPECT_TRUE(credentials.FirstChild().IsNull());
    EXPECT_EQ(credentials.GetAttributeValue("id"), "7");
    EXPECT_EQ(credentials.GetAttributeValue("missing"), "");
    // A comment stands between the two items, and NextNode has to pass over it.
    const auto second = root.FirstChild("Item").NextNode("Item");
    EXPECT_EQ(second.GetText(), "2");
    EXPECT_FALSE(second.HasNextNode());
    XmlDocument copy(document);
    EXPECT_EQ(copy.GetRootElement().FirstChild("Item").GetText(), "1");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(copy.ConvertToString().rfind("<?xml version=\"1.0\"?>", 0), 0u);
}

// Well-formed answers written as XML allows read as the plain one: white space of any kind inside tags, ">" and
// "/>" inside a quoted attribute value, and CR or CRLF in a text read as LF.
TEST(XmlDocument, ReadsTagsAndLineEndsAsXmlWritesThem) {
    // In the text, CRLF after "a" and the lone CR after "b" must each become one line feed, giving
    // "a\nb\nc".
    const XmlDocument document = XmlDocument::CreateFromXmlString(
        "<Response\n><Credentials\tid=\"7/>\"\r\nnote='>'\n>a\r\nb\rc</Credentials\n><Item\r/></Response\t>");
    ASSERT_TRUE(document.WasParseSuccessful()) << document.GetErrorMessage();
    const auto credentials = document.GetRootElement().FirstChild("Credentials");
    EXPECT_EQ(credentials.GetText(), "a\nb\nc");
    EXPECT_EQ(credentials.GetAttributeValue("id"), "7/>");
    EXPECT_EQ(credentials.GetAttributeValue("note"), ">");
    EXPECT_FALSE(credentials.NextNode("Item").IsNull());
}

TEST(XmlDocument, DecodesExactlyOneLevel) {
    // After "&amp;" yields "&", scanning resumes at "lt;", which is copied unchanged, so "&lt;"
    // remains.
    EXPECT_EQ(DecodeEscapedXmlText("&amp;lt;&quot;&apos;&#xA;&#xD;"), "&lt;\"'\n\r");
    // A key that holds the text of an entity keeps it: what an entity stands for is not decoded again.
    EXPECT_EQ(DecodeEscapedXmlText("line&amp;#xA;break&amp;#xD;&amp;amp;"), "line&#xA;break&#xD;&amp;");
    // Nothing matches here: the first "&amp" lacks its semicolon and "&#xB;" is not in the entity
    // table.
    EXPECT_EQ(DecodeEscapedXmlText("&amp&;&#xB;"), "&amp&;&#xB;");
}

}  // namespace
