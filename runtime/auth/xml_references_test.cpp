/*
 * Runs DecodeXmlReferences over a table of written texts and their readings, where a reference
 * that stands for no allowed character must come back unchanged.
 */
#include "runtime/auth/xml_references.h"

#include <gtest/gtest.h>

namespace {

using Zuro::Crt::Auth::DecodeXmlReferences;

TEST(DecodeXmlReferences, ReadsTheTextAsItWasMeant) {
    // In "&amp;#233;" the first reference gives "&" and reading goes on after its semicolon, so
    // "#233;" is copied as plain text. The two references beyond U+10FFFF fail differently:
    // "&#x110000;" by its value, the eleven-digit one by its length.
    const struct {
        const char* name;
        std::string written;
        std::string reads;
    } cases[] = {
        {"predefined entities", "p*~&apos;!()&amp;=;w &lt;b&gt; &quot;q&quot;", "p*~'!()&=;w <b> \"q\""},
        {"decimal and hexadecimal references", "caf&#233; caf&#xE9; caf&#xe9; &#43;&#x3D;", "caf\xC3\xA9 caf\xC3\xA9 caf\xC3\xA9 +="},
        {"a character beyond the basic plane", "&#x1F600;", "\xF0\x9F\x98\x80"},
        {"one pass: what a reference stands for is not read again", "&amp;lt; &amp;#233;", "&lt; &#233;"},
        {"no reference", "a & b; c", "a & b; c"},
        {"unknown name", "&nbsp;x", "&nbsp;x"},
        {"no digits", "&#; &#x;", "&#; &#x;"},
        {"not a digit", "&#12a; &#xG;", "&#12a; &#xG;"},
        {"zero and a control character", "&#0; &#x1;", "&#0; &#x1;"},
        {"a surrogate", "&#xD800;", "&#xD800;"},
        {"beyond U+10FFFF", "&#x110000; &#99999999999;", "&#x110000; &#99999999999;"},
        {"no closing semicolon", "&amp", "&amp"},
        {"an upper-case X is no hexadecimal mark", "&#XE9;", "&#XE9;"},
        {"white space allowed", "&#9;&#10;&#13;", "\t\n\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeXmlReferences(c.written), c.reads) << c.name;
}

}  // namespace
