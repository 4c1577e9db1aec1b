/*
 * Wraps tinyxml2 so that callers parse, navigate and print XML without touching the library's
 * types. XmlDocument owns the heap-allocated library document, while XmlNode holds bare pointers
 * into it. Parsing does not throw on malformed text: the error stays in the library document,
 * where WasParseSuccessful and GetErrorMessage read it. A null node or document gives empty
 * strings, null nodes or false from the navigation calls, so lookups can be chained and tested
 * once at the end.
 */
#include "sdk/core/utils/xml/xml_serializer.h"


#include <tinyxml2.h>

#include <istream>
#include <iterator>
#include <string_view>
#include <utility>

namespace Zuro::Utils::Xml {

// One pass from left to right: the text an entity stands for is never read again, so "&amp;#xA;" becomes the
// six characters "&#xA;", not a line feed.
std::string DecodeEscapedXmlText(const std::string& textToDecode) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&#xA;", '\n'}, {"&#xD;", '\r'}};
    std::string decoded;
    decoded.reserve(textToDecode.size());
    const std::string_view text(textToDecode);
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        if (text[at] == '&') {
            for (const auto& [entity, character] : kEntities) {
                // The compared piece is cut off at the end of the text, so a trailing "&amp"
                // without its semicolon does not match and is copied as it stands.
                if (text.compare(at, entity.size(), entity) == 0) {
                    decoded += character;
                    at += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        // Ordinary characters and an ampersand that starts no listed entity are copied one at a
        // time.
        if (!replaced) decoded += text[at++];
    }
    return decoded;
}

std::string XmlNode::GetName() const { return m_node != nullptr ? m_node->Value() : ""; }

std::string XmlNode::GetText() const {
    if (m_node == nullptr) return {};
    tinyxml2::XMLPrinter printer;
    for (const tinyxml2::XMLNode* child = m_node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        // Printing the children one by one leaves out this node's own tags; the printer escapes
        // text again, so a parsed "a&b" comes back as "a&amp;b".
        child->Accept(&printer);
    }
    return printer.CStr();
}

XmlNode XmlNode::FirstChild() const {
    return XmlNode(m_node != nullptr ? m_node->FirstChildElement() : nullptr, *m_doc);
}

XmlNode XmlNode::FirstChild(const char* name) const {
    return XmlNode(m_node != nullptr ? m_node->FirstChildElement(name) : nullptr, *m_doc);
}

// Steps over text and comments to the next element, whereas HasNextNode counts a sibling of any
// kind; a true result there can still be followed by a null node here.
XmlNode XmlNode::NextNode() const {
    return XmlNode(m_node != nullptr ? m_node->NextSiblingElement() : nullptr, *m_doc);
}

XmlNode XmlNode::NextNode(const char* name) const {
    return XmlNode(m_node != nullptr ? m_node->NextSiblingElement(name) : nullptr, *m_doc);
}

bool XmlNode::HasChildren() const { return m_node != nullptr && m_node->FirstChild() != nullptr; }

bool XmlNode::HasNextNode() const { return m_node != nullptr && m_node->NextSibling() != nullptr; }

std::string XmlNode::GetAttributeValue(const std::string& name) const {
    const tinyxml2::XMLElement* element = m_node != nullptr ? m_node->ToElement() : nullptr;
    const char* value = element != nullptr ? element->Attribute(name.c_str()) : nullptr;
    // A missing attribute and one with an empty value both read as an empty string.
    return value != nullptr ? std::string(value) : std::string();
}

XmlDocument::XmlDocument() : m_doc(nullptr) {}

// Ownership moves with the pointer; clearing the source keeps its destructor from deleting the
// same document twice.
XmlDocument::XmlDocument(XmlDocument&& doc) noexcept : m_doc(doc.m_doc) { doc.m_doc = nullptr; }

// Cloning the tree gives each object its own document to delete, and nodes of the copy do not
// depend on the original's lifetime.
XmlDocument::XmlDocument(const XmlDocument& other) : m_doc(nullptr) {
    if (other.m_doc == nullptr) return;
    InitDoc();
    other.m_doc->DeepCopy(m_doc);
}

XmlDocument::~XmlDocument() { delete m_doc; }

// Overwrites m_doc without freeing it, so it may be called only while the pointer is null, as in
// both callers. The first argument turns entity processing on.
void XmlDocument::InitDoc() { m_doc = new tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE); }

XmlDocument XmlDocument::CreateFromXmlStream(std::istream& stream) {
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    return CreateFromXmlString(text);
}

XmlDocument XmlDocument::CreateFromXmlString(const std::string& xmlText) {
    XmlDocument document;
    document.InitDoc();
    document.m_doc->Parse(xmlText.c_str(), xmlText.size());
    return document;
}

XmlNode XmlDocument::GetRootElement() const {
    return XmlNode(m_doc != nullptr ? m_doc->FirstChildElement() : nullptr, *this);
}

std::string XmlDocument::ConvertToString() const {
    if (m_doc == nullptr) return {};
    tinyxml2::XMLPrinter printer;
    // The first flag leaves out the byte order mark, the second writes the XML declaration.
    printer.PushHeader(false, true);
    m_doc->Accept(&printer);
    return printer.CStr();
}

// With no document nothing has failed, so a default-constructed object counts as successful.
bool XmlDocument::WasParseSuccessful() const { return m_doc == nullptr || m_doc->ErrorID() == tinyxml2::XML_SUCCESS; }

std::string XmlDocument::GetErrorMessage() const {
    if (m_doc == nullptr || m_doc->ErrorID() == tinyxml2::XML_SUCCESS) return {};
    return tinyxml2::XMLDocument::ErrorIDToName(m_doc->ErrorID());
}

}  // namespace Zuro::Utils::Xml
