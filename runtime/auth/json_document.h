#pragma once

#include <string>
#include <string_view>

struct zuro_allocator;
struct zuro_json_value;

// The runtime's JSON values as the credential sources build and read their documents: an owning handle
// and string members read, set and printed by name.
namespace Zuro::Crt::Auth::Json {

class Document {
public:
    // Takes over a value; null stays empty.
    explicit Document(zuro_json_value* root) : m_root(root) {}
    // Parses text; empty when it is no JSON.
    Document(zuro_allocator* allocator, std::string_view text);
    // A new empty object.
    static Document NewObject(zuro_allocator* allocator);
    ~Document();
    Document(Document&& other) noexcept : m_root(other.m_root) { other.m_root = nullptr; }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    Document& operator=(Document&&) = delete;

    zuro_json_value* get() const { return m_root; }
    bool IsObject() const;

private:
    zuro_json_value* m_root;
};

// The member's text when it is a string.
bool StringMember(const zuro_json_value* object, const char* name, std::string& output);
// Adds a string member, replacing one of that name.
bool SetStringMember(zuro_allocator* allocator, zuro_json_value* object, const char* name, std::string_view value);
// Adds a member the object takes over; on failure the value is destroyed.
bool AddMember(zuro_json_value* object, const char* name, zuro_json_value* value);
// The compact or indented text; empty on failure.
std::string Print(zuro_allocator* allocator, const zuro_json_value* value, bool formatted = false);

}  // namespace Zuro::Crt::Auth::Json
