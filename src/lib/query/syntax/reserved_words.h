#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumara::query::syntax {

// One engine's reserved words, in case-insensitive order.
class ReservedWords {
public:
    constexpr ReservedWords() = default;

protected:
    // The engines' instances are constants, never owned through this interface: a trivial destructor leaves
    // them whole while the process exits under a call still using them.
    ~ReservedWords() = default;

public:
    // The same sequence object on every call; it lives until the process ends.
    virtual const std::vector<std::string>& Words() const = 0;
};

class TrinoReservedWords final : public ReservedWords {
public:
    constexpr TrinoReservedWords() = default;
    const std::vector<std::string>& Words() const override;
};

class DuckDbReservedWords final : public ReservedWords {
public:
    constexpr DuckDbReservedWords() = default;
    const std::vector<std::string>& Words() const override;
};

// True when the whole text is one of the ODBC reserved keywords, compared without regard to case.
bool IsReservedWord(std::string_view word);

}  // namespace lumara::query::syntax
