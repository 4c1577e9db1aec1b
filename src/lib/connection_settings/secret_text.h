#pragma once

#include "src/lib/connection_settings/settings_map.h"

#include <map>
#include <string>

// A connection string, its pairs and the settings made of them may hold a password or another secret. Each
// such text is wiped before its memory goes back to the allocator, so that no freed block keeps the secret
// for a core dump or for the block's next owner to read.

// Zeroes the whole allocation (a shorter value may have overwritten a longer one), then empties the text.
void WipeText(std::string& text) noexcept;
void WipeText(std::u16string& text) noexcept;
// Wipes every value of the pairs (connection settings, a form's fields) and empties them.
template <typename Compare>
void WipeText(std::map<std::string, std::string, Compare>& pairs) noexcept {
    for (auto& [key, value] : pairs) WipeText(value);
    pairs.clear();
}

// Wipes a text (a string or pairs) when the scope that made it ends, on every way out.
template <typename Text>
class WipedAtExit {
public:
    explicit WipedAtExit(Text& text) : text_(text) {}
    ~WipedAtExit() { WipeText(text_); }
    WipedAtExit(const WipedAtExit&) = delete;
    WipedAtExit& operator=(const WipedAtExit&) = delete;

private:
    Text& text_;
};
