#pragma once

#include "sdk/core/utils/threading/reader_writer_lock.h"

#include <map>
#include <string>

namespace Zuro::Utils {

// Enumeration texts a generated client does not model, keyed by their HashString, kept until shut-down so
// that a value can be turned back into its text.
class EnumParseOverflowContainer {
public:
    const std::string& RetrieveOverflow(int hashCode) const;
    void StoreOverflow(int hashCode, const std::string& value);

private:
    mutable Threading::ReaderWriterLock m_overflowLock;
    std::map<int, std::string> m_overflowMap;
    std::string m_emptyString;
};

}  // namespace Zuro::Utils
