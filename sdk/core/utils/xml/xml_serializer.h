#pragma once

#include <iosfwd>
#include <string>

namespace tinyxml2 {
class XMLDocument;
class XMLNode;
}  // namespace tinyxml2

namespace Zuro::Utils::Xml {

// One level of XML unescaping for texts read with XmlNode::GetText: "&amp;lt;" becomes "&lt;".
std::string DecodeEscapedXmlText(const std::string& textToDecode);

class XmlDocument;

// A read-only cursor into an XmlDocument; valid while the document lives. Name matching is exact.
class XmlNode {
public:
    XmlNode(const XmlNode& other) = default;
    XmlNode& operator=(const XmlNode& other) = default;

    bool IsNull() const { return m_node == nullptr; }
    std::string GetName() const;
    // The children printed as XML: text comes back escaped and is passed through DecodeEscapedXmlText.
    std::string GetText() const;
    XmlNode FirstChild() const;
    XmlNode FirstChild(const char* name) const;
    XmlNode FirstChild(const std::string& name) const { return FirstChild(name.c_str()); }
    XmlNode NextNode() const;
    XmlNode NextNode(const char* name) const;
    XmlNode NextNode(const std::string& name) const { return NextNode(name.c_str()); }
    // Any child: text, comment or element.
    bool HasChildren() const;
    bool HasNextNode() const;
    std::string GetAttributeValue(const std::string& name) const;

private:
    friend class XmlDocument;
    XmlNode(tinyxml2::XMLNode* node, const XmlDocument& document) : m_node(node), m_doc(&document) {}

    tinyxml2::XMLNode* m_node;
    const XmlDocument* m_doc;
};

// A parsed XML response body. A document exists even when parsing failed; the failure shows through
// WasParseSuccessful and the library's error name.
class XmlDocument {
public:
    XmlDocument();
    XmlDocument(XmlDocument&& doc) noexcept;
    XmlDocument(const XmlDocument& other);
    XmlDocument& operator=(const XmlDocument& other) = delete;
    XmlDocument& operator=(XmlDocument&& other) = delete;
    ~XmlDocument();

    static XmlDocument CreateFromXmlStream(std::istream& stream);
    static XmlDocument CreateFromXmlString(const std::string& xmlText);

    XmlNode GetRootElement() const;
    std::string ConvertToString() const;
    bool WasParseSuccessful() const;
    std::string GetErrorMessage() const;

private:
    void InitDoc();
    tinyxml2::XMLDocument* m_doc;
};

}  // namespace Zuro::Utils::Xml
