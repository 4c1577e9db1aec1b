/*
 * Wraps the C JSON calls for the credential sources, so that one handle settles ownership and
 * failure shows as an empty Document, false or an empty string. A Document owns its root and with
 * it the whole tree. Values added through AddMember pass into that tree, and pointers read from it
 * hold only while the Document lives.
 */
#include "runtime/auth/json_document.h"

#include "runtime/common/byte_buf.h"
#include "runtime/common/json.h"

namespace Zuro::Crt::Auth::Json {
namespace {

zuro_byte_cursor Cursor(std::string_view text) {
    return zuro_byte_cursor_from_array(text.data(), text.size());
}

}  // namespace

Document::Document(zuro_allocator* allocator, std::string_view text)
    : m_root(zuro_json_value_new_from_string(allocator, Cursor(text))) {}

Document Document::NewObject(zuro_allocator* allocator) {
    return Document(zuro_json_value_new_object(allocator));
}

Document::~Document() {
    if (m_root != nullptr) zuro_json_value_destroy(m_root);
}

bool Document::IsObject() const {
    return m_root != nullptr && zuro_json_value_is_object(m_root);
}

// Leaves output as it was when the member is missing or is no string, so a caller's default
// survives. The object itself must not be null.
bool StringMember(const zuro_json_value* object, const char* name, std::string& output) {
    zuro_byte_cursor text{};
    const zuro_json_value* member = zuro_json_value_get_from_object_c_str(object, name);
    if (member == nullptr || zuro_json_value_get_string(member, &text) != 0) return false;
    output.assign(reinterpret_cast<const char*>(text.ptr), text.len);
    return true;
}

// Takes a null value as a failure, so the result of a creating call can be passed straight in. The
// caller gives up the value in every case and must not destroy it.
bool AddMember(zuro_json_value* object, const char* name, zuro_json_value* value) {
    if (value == nullptr) return false;
    if (zuro_json_value_add_to_object(object, zuro_byte_cursor_from_c_str(name), value) != 0) {
        zuro_json_value_destroy(value);
        return false;
    }
    return true;
}

bool SetStringMember(zuro_allocator* allocator, zuro_json_value* object, const char* name, std::string_view value) {
    const zuro_byte_cursor key = zuro_byte_cursor_from_c_str(name);
    // The old member goes first so that the name occurs once. If the add then fails, the object
    // has neither the old value nor the new one.
    if (zuro_json_value_has_key(object, key)) zuro_json_value_remove_from_object(object, key);
    return AddMember(object, name, zuro_json_value_new_string(allocator, Cursor(value)));
}

std::string Print(zuro_allocator* allocator, const zuro_json_value* value, bool formatted) {
    zuro_byte_buf buffer{};
    if (zuro_byte_buf_init(&buffer, allocator, 2500) != 0) return {};
    const int printed = formatted ? zuro_byte_buf_append_json_string_formatted(value, &buffer)
                                  : zuro_byte_buf_append_json_string(value, &buffer);
    // The text must be copied out before the buffer is cleaned up below.
    std::string text =
        printed == 0 ? std::string(reinterpret_cast<const char*>(buffer.buffer), buffer.len) : std::string();
    // The text may be a token file: its copy in the buffer is wiped.
    zuro_byte_buf_clean_up_secure(&buffer);
    return text;
}

}  // namespace Zuro::Crt::Auth::Json
