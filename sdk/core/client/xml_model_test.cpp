#include "sdk/core/client/xml_model.h"

#include "sdk/core/utils/xml/xml_serializer.h"

#include <gtest/gtest.h>

#include <string>

namespace Zuro::Client {
namespace {

// An attribute value comes back from a reader exactly as it was given, quotes, markup, line feeds and tabs
// included (a reader turns raw line feeds and tabs into blanks).
TEST(XmlModelAttributeTest, ValuesReadBackAsTheyWereWritten) {
    struct Case {
        std::string value;
        const char* written;
    };
    const Case cases[] = {
        {"Group", R"( t="Group")"},
        {"a\"b'<c>&d", R"( t="a&quot;b&apos;&lt;c&gt;&amp;d")"},
        {"line\nfeed\ttab\rend", R"( t="line&#xA;feed&#x9;tab&#xD;end")"},
        {"", R"( t="")"},
    };
    for (const Case& c : cases) {
        const std::string attribute = XmlModel::Attribute("t", c.value);
        EXPECT_EQ(attribute, c.written);
        const std::string element = XmlModel::Element("Grantee", "<ID>1</ID>", attribute);
        EXPECT_EQ(element, std::string("<Grantee") + c.written + "><ID>1</ID></Grantee>");
        const Utils::Xml::XmlDocument document = Utils::Xml::XmlDocument::CreateFromXmlString(element);
        ASSERT_TRUE(document.WasParseSuccessful()) << element;
        EXPECT_EQ(document.GetRootElement().GetAttributeValue("t"), c.value) << element;
    }
}

}  // namespace
}  // namespace Zuro::Client
