#include "runtime/auth/xml_fields.h"

#include "runtime/auth/profile_files.h"
#include "runtime/common/xml_parser.h"

#include <strings.h>

namespace Zuro::Crt::Auth {
namespace {

struct Walk {
    const std::vector<std::string>* wanted;
    std::map<std::string, std::string>* found;
    std::string path;  // of the parent, "" at the root
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int OnNode(zuro_xml_node* node, void* userData) {
    auto& walk = *static_cast<Walk*>(userData);
    const zuro_byte_cursor name = zuro_xml_node_get_name(node);
    const std::string path = (walk.path.empty() ? std::string() : walk.path + "/") +
                             std::string(reinterpret_cast<const char*>(name.ptr), name.len);
    for (const std::string& wanted : *walk.wanted) {
        if (SameIgnoringCase(wanted, path)) {
            zuro_byte_cursor body{};
            if (zuro_xml_node_as_body(node, &body) != 0) return -1;
            (*walk.found)[wanted] = std::string(reinterpret_cast<const char*>(body.ptr), body.len);
            return 0;
        }
    }
    for (const std::string& wanted : *walk.wanted) {
        if (wanted.size() > path.size() && wanted[path.size()] == '/' &&
            SameIgnoringCase(std::string_view(wanted).substr(0, path.size()), path)) {
            Walk inner{walk.wanted, walk.found, path};
            return zuro_xml_node_traverse(node, OnNode, &inner);
        }
    }
    return 0;
}

}  // namespace

std::optional<std::map<std::string, std::string>> ReadXmlFields(zuro_allocator* allocator, std::string_view document,
                                                                const std::vector<std::string>& wantedPaths) {
    std::map<std::string, std::string> found;
    Walk walk{&wantedPaths, &found, {}};
    zuro_xml_parser_options options{};
    options.doc = zuro_byte_cursor_from_array(document.data(), document.size());
    options.on_root_encountered = OnNode;
    options.user_data = &walk;
    if (zuro_xml_parser_parse(ProfileFiles::AllocatorOrDefault(allocator), &options) != 0) return std::nullopt;
    return found;
}

}  // namespace Zuro::Crt::Auth
