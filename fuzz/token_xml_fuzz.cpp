// Fuzz target for the runtime's XML parser as the token service's answers are read: every element of the
// document walked (names, attributes, bodies), then the fields the role and web-identity sign-ins take from an
// answer and from an error document.
#include "runtime/auth/auth.h"
#include "runtime/auth/xml_fields.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/xml_parser.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

const bool kLibraryStarted = [] {
    zuro_auth_library_init(zuro_default_allocator());
    return true;
}();

const std::vector<std::string> kWantedFields = {
    "AssumeRoleResponse/AssumeRoleResult/Credentials/AccessKeyId",
    "AssumeRoleResponse/AssumeRoleResult/Credentials/SecretAccessKey",
    "AssumeRoleResponse/AssumeRoleResult/Credentials/SessionToken",
    "AssumeRoleResponse/AssumeRoleResult/AssumedRoleUser/Qrid",
    "AssumeRoleWithWebIdentityResponse/AssumeRoleWithWebIdentityResult/Credentials/Expiration",
    "Error/Code",
    "ErrorResponse/Error/Code",
};

// Every element's name and attributes; a node is read once, as its body or by its children, and which one the
// name's length chooses, so that both readings meet every kind of element.
int Walk(zuro_xml_node* node, void* user_data) {
    auto* bodies = static_cast<std::set<std::string>*>(user_data);
    const zuro_byte_cursor name = zuro_xml_node_get_name(node);
    for (size_t i = 0; i < zuro_xml_node_get_num_attributes(node); ++i) (void)zuro_xml_node_get_attribute(node, i);
    if (name.len % 2 == 1) {
        zuro_byte_cursor body{};
        if (zuro_xml_node_as_body(node, &body) == 0) bodies->emplace(reinterpret_cast<const char*>(body.ptr), body.len);
        return 0;
    }
    return zuro_xml_node_traverse(node, Walk, user_data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::set<std::string> bodies;
    zuro_xml_parser_options options{zuro_byte_cursor_from_array(data, size), 0, Walk, &bodies};
    (void)zuro_xml_parser_parse(zuro_default_allocator(), &options);

    const std::string_view document(reinterpret_cast<const char*>(data), size);
    (void)Zuro::Crt::Auth::ReadXmlFields(zuro_default_allocator(), document, kWantedFields);
    return 0;
}
