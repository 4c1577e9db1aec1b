// Differential fuzz target for the fields the sign-ins take from the token service's XML answers: where
// libxml2 reads a document as well-formed XML, the runtime's reading of the wanted fields must give the texts
// libxml2 gives for the same elements (names compared without case, as the runtime does; the last of repeated
// elements), and must not refuse the document. Documents with a document-type declaration that declares
// anything are left out (the runtime reads no DTD, and no answer holds one), and so are documents with an
// element of more than 10 attributes, which the runtime refuses by its limit.
#include "fuzz/require.h"
#include "runtime/auth/auth.h"
#include "runtime/auth/xml_fields.h"
#include "runtime/common/allocator.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

const bool kLibrariesStarted = [] {
    zuro_auth_library_init(zuro_default_allocator());
    xmlInitParser();
    return true;
}();

// The real fields, and short ones the fuzzer finds its way into sooner.
const std::vector<std::string> kWantedFields = {
    "AssumeRoleResponse/AssumeRoleResult/Credentials/AccessKeyId",
    "AssumeRoleResponse/AssumeRoleResult/Credentials/SessionToken",
    "ErrorResponse/Error/Code",
    "a/b/c",
    "a/b/d",
    "a/e",
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string QualifiedName(const xmlNode* element) {
    std::string name = reinterpret_cast<const char*>(element->name);
    if (element->ns != nullptr && element->ns->prefix != nullptr) {
        name = reinterpret_cast<const char*>(element->ns->prefix) + (":" + name);
    }
    return name;
}

// The fields as the runtime's walk takes them, over libxml2's tree.
void ExpectedFields(const xmlNode* element, const std::string& parent, std::map<std::string, std::string>& found) {
    const std::string path = (parent.empty() ? std::string() : parent + "/") + QualifiedName(element);
    for (const std::string& wanted : kWantedFields) {
        if (SameIgnoringCase(wanted, path)) {
            xmlChar* content = xmlNodeGetContent(element);
            found[wanted] = content != nullptr ? reinterpret_cast<const char*>(content) : "";
            xmlFree(content);
            return;
        }
    }
    for (const std::string& wanted : kWantedFields) {
        if (wanted.size() > path.size() && wanted[path.size()] == '/' &&
            SameIgnoringCase(std::string_view(wanted).substr(0, path.size()), path)) {
            for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
                if (child->type == XML_ELEMENT_NODE) ExpectedFields(child, path, found);
            }
            return;
        }
    }
}

bool HasManyAttributes(const xmlNode* node) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        std::size_t count = 0;
        for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) ++count;
        for (const xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next) ++count;
        if (count > 10 || HasManyAttributes(node->children)) return true;
    }
    return false;
}

bool DeclaresAnything(const xmlDoc* doc) {
    const xmlDtd* dtd = doc->intSubset;
    return doc->extSubset != nullptr ||
           (dtd != nullptr && (dtd->children != nullptr || dtd->ExternalID != nullptr || dtd->SystemID != nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const auto fields = Zuro::Crt::Auth::ReadXmlFields(zuro_default_allocator(), document, kWantedFields);
    xmlDoc* doc = xmlReadMemory(document.data(), static_cast<int>(size), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) return 0;
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (root != nullptr && !DeclaresAnything(doc) && !HasManyAttributes(root)) {
        std::map<std::string, std::string> expected;
        ExpectedFields(root, {}, expected);
        Require(fields.has_value());
        Require(*fields == expected);
    }
    xmlFreeDoc(doc);
    return 0;
}
