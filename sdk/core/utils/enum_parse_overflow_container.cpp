#include "sdk/core/utils/enum_parse_overflow_container.h"

#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Utils {
namespace {

constexpr const char* kTag = "EnumParseOverflowContainer";

}  // namespace

const std::string& EnumParseOverflowContainer::RetrieveOverflow(int hashCode) const {
    Threading::ReaderLockGuard guard(m_overflowLock);
    const auto found = m_overflowMap.find(hashCode);
    if (found != m_overflowMap.end()) {
        ZURO_LOGSTREAM_DEBUG(
            kTag, "Found value " << found->second << " for hash " << hashCode << " from enum overflow container.");
        return found->second;
    }
    ZURO_LOGSTREAM_ERROR(kTag, "Could not find a previously stored overflow value for hash "
                                   << hashCode << ". This will likely break some requests.");
    return m_emptyString;
}

void EnumParseOverflowContainer::StoreOverflow(int hashCode, const std::string& value) {
    Threading::WriterLockGuard guard(m_overflowLock);
    ZURO_LOGSTREAM_WARN(kTag, "Encountered enum member " << value
                                                         << " which is not modeled in your clients. You should update "
                                                            "your clients when you get a chance.");
    m_overflowMap[hashCode] = value;
}

}  // namespace Zuro::Utils
