#include "runtime/auth/xml_fields.h"

#include "runtime/auth/profile_files.h"
#include "runtime/auth/xml_references.h"
#include "runtime/common/error.h"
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

// Appends raw text with its line ends as XML reads them: a CR, or a CR and LF, is one LF.
void AppendWithLineEnds(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
}

// The text an XML reader gives for an element whose raw body this is: line ends as XML reads them, character
// and entity references replaced, CDATA sections' contents as written, comments, processing instructions and
// the tags of elements inside left out (their texts kept). None for a body no XML reader takes (a reference
// XML does not define, a section or tag that does not end).
std::optional<std::string> CharacterData(std::string_view body) {
    std::string text;
    text.reserve(body.size());
    const auto through = [&body](std::size_t from, std::string_view terminator) {
        const std::size_t at = body.find(terminator, from);
        return at == std::string_view::npos ? at : at + terminator.size();
    };
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t special = body.find_first_of("<&\r", at);
        text.append(body.substr(at, special == std::string_view::npos ? std::string_view::npos : special - at));
        if (special == std::string_view::npos) break;
        at = special;
        const std::string_view rest = body.substr(at);
        std::size_t next = std::string_view::npos;
        if (rest[0] == '\r') {
            text += '\n';
            next = at + (rest.size() > 1 && rest[1] == '\n' ? 2 : 1);
        } else if (rest[0] == '&') {
            const std::size_t semicolon = rest.find(';');
            if (semicolon == std::string_view::npos || !AppendXmlReference(text, rest.substr(1, semicolon - 1))) {
                return std::nullopt;
            }
            next = at + semicolon + 1;
        } else if (rest.starts_with("<![CDATA[")) {
            next = through(at + 9, "]]>");
            if (next != std::string_view::npos) AppendWithLineEnds(text, body.substr(at + 9, next - 3 - (at + 9)));
        } else if (rest.starts_with("<!--")) {
            next = through(at + 4, "-->");
        } else if (rest.starts_with("<?")) {
            next = through(at + 2, "?>");
        } else {
            // A tag: its end is the first ">" outside a quoted value.
            char quote = 0;
            for (std::size_t i = 1; i < rest.size() && next == std::string_view::npos; ++i) {
                if (quote != 0) {
                    if (rest[i] == quote) quote = 0;
                } else if (rest[i] == '"' || rest[i] == '\'') {
                    quote = rest[i];
                } else if (rest[i] == '>') {
                    next = at + i + 1;
                }
            }
        }
        if (next == std::string_view::npos) return std::nullopt;
        at = next;
    }
    return text;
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
            auto text = CharacterData(std::string_view(reinterpret_cast<const char*>(body.ptr), body.len));
            if (!text) {
                zuro_raise_error(ZURO_ERROR_INVALID_XML);
                return -1;
            }
            (*walk.found)[wanted] = std::move(*text);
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
