#pragma once

#include "sdk/core/utils/threading/reader_writer_lock.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace Zuro::Utils {

// Enumeration texts a generated client does not model, kept until shut-down so that a value can be turned
// back into its text. Entries are kept per enumeration and text: a text's value is its HashString unless that
// value already stands for a known name (0 to knownCount) or for another text of the same enumeration, in
// which case it is the next free value, so two texts never share a value.
class EnumParseOverflowContainer {
public:
    // The value of the text in the enumeration, stored on first sight.
    int32_t StoreOverflow(const std::string& enumeration, const std::string& text, int32_t hashCode,
                          int32_t knownCount);
    // The text stored under the value in the enumeration; empty when there is none.
    std::string RetrieveOverflow(const std::string& enumeration, int32_t value) const;

private:
    mutable Threading::ReaderWriterLock m_overflowLock;
    std::map<std::pair<std::string, std::string>, int32_t> m_valueOfText;
    std::map<std::pair<std::string, int32_t>, std::string> m_textOfValue;
};

}  // namespace Zuro::Utils
