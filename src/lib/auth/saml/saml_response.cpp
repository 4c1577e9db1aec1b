#include "src/lib/auth/saml/saml_response.h"

#include "sdk/core/utils/string/string_utils.h"
#include "sdk/core/utils/xml/xml_serializer.h"
#include "src/lib/core/logger.h"
#include "src/lib/core/sql_exception.h"

namespace {

std::string LocalName(std::string name, bool strip_prefix) {
    if (!strip_prefix) return name;
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

}  // namespace

void GetXmlAttributeValues(const Zuro::Utils::Xml::XmlNode& node, const std::string& element_name,
                           const std::string& attribute_name, const std::string& attribute_value,
                           std::vector<std::string>& values, bool strip_prefix, int depth) {
    if (depth > kSamlMaxDepth) {
        LOG_ERROR("getXmlAttributeValues",
                  lumara::log_part::Concat("[AUTH] XML recursion depth limit exceeded (", kSamlMaxDepth, ")"));
        ThrowSqlException("SAML response XML structure exceeds maximum allowed depth", "HY000");
    }
    // Siblings are walked in a loop: only element nesting deepens the stack.
    for (Zuro::Utils::Xml::XmlNode current = node; !current.IsNull(); current = current.NextNode()) {
        const bool matches = LocalName(current.GetName(), strip_prefix) == element_name &&
                             current.GetAttributeValue(attribute_name) == attribute_value;
        if (matches) {
            // An element without children holds no values, and the elements after it are still read.
            for (Zuro::Utils::Xml::XmlNode child = current.FirstChild(); !child.IsNull(); child = child.NextNode()) {
                values.push_back(child.GetText());
            }
        }
        const Zuro::Utils::Xml::XmlNode first_child = current.FirstChild();
        if (!first_child.IsNull()) {
            GetXmlAttributeValues(first_child, element_name, attribute_name, attribute_value, values, strip_prefix,
                                  depth + 1);
        }
    }
}

std::vector<SamlRole> MapRolesToPrincipals(const std::vector<std::string>& values) {
    std::vector<SamlRole> roles;
    for (const std::string& value : values) {
        const std::vector<std::string> pieces = Zuro::Utils::StringUtils::Split(value, ',');
        if (pieces.size() != 2) continue;
        const bool principal_first = pieces[0].find(":saml-provider/") != std::string::npos;
        SamlRole pair{principal_first ? pieces[1] : pieces[0], principal_first ? pieces[0] : pieces[1]};
        bool known = false;
        for (SamlRole& existing : roles) {
            if (existing.role != pair.role) continue;
            existing.principal = std::move(pair.principal);
            known = true;
            break;
        }
        if (!known) roles.push_back(std::move(pair));
    }
    return roles;
}
