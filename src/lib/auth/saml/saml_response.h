#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Zuro::Utils::Xml {
class XmlNode;
}  // namespace Zuro::Utils::Xml

// Reading the roles an identity provider granted from a decoded SAML protocol response.

// The Name of the SAML Attribute element whose values carry the role and principal pairs.
inline constexpr const char* kSamlRoleAttributeName = "https://zuro.com/SAML/Attributes/Role";
// Element nesting below the node that the walk accepts; deeper documents are refused.
inline constexpr int kSamlMaxDepth = 100;

// Appends, in document order, the text of every child element of every element at or below `node` whose
// name (with any "prefix:" dropped when `strip_prefix`) is `element_name` and whose attribute
// `attribute_name` is `attribute_value`. Every matching element is read, wherever it stands. Throws
// SqlException (HY000) "SAML response XML structure exceeds maximum allowed depth" when elements nest more
// than kSamlMaxDepth levels below the starting depth 0.
void GetXmlAttributeValues(const Zuro::Utils::Xml::XmlNode& node, const std::string& element_name,
                           const std::string& attribute_name, const std::string& attribute_value,
                           std::vector<std::string>& values, bool strip_prefix, int depth);

// One granted role and the identity provider's principal it is assumed through.
struct SamlRole {
    std::string role;
    std::string principal;
};

// The roles of the attribute values, in the order the assertion first names them. A value counts when it
// splits on "," (empty pieces dropped, nothing trimmed) into exactly two pieces; the piece holding
// ":saml-provider/" is the principal, whichever comes first. A role named again takes the later principal.
std::vector<SamlRole> MapRolesToPrincipals(const std::vector<std::string>& values);
