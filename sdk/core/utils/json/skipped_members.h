#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace Zuro::Utils::Json {

// While one lives on a thread, the JSON documents parsed on that thread leave out the values of object
// members with these names, at any depth: such a member reads as null. Their text is still scanned to find
// where it ends (texts must close, brackets must pair within the nesting limit), but nothing of it is built,
// so a caller that reads a few members of a large reply (the table names of a listing whose every table
// carries all its columns) pays for a scan instead of a document and a model of what it never reads. A
// skipped value is not checked further: a broken number or escape inside it goes unnoticed.
class SkippedMembersScope {
public:
    explicit SkippedMembersScope(std::initializer_list<std::string_view> names);
    ~SkippedMembersScope();
    SkippedMembersScope(const SkippedMembersScope&) = delete;
    SkippedMembersScope& operator=(const SkippedMembersScope&) = delete;

    // Whether the member named by the `length` bytes at `name` is skipped: its whole name, NUL bytes
    // included, as the document's look-ups compare it.
    bool Skips(const char* name, std::size_t length) const;

private:
    std::vector<std::string_view> m_names;
    const SkippedMembersScope* m_outer;
};

}  // namespace Zuro::Utils::Json
