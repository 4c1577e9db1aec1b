#include "sdk/core/utils/enum_parse_overflow_container.h"

#include "sdk/core/utils/logging/log_macros.h"

namespace Zuro::Utils {
namespace {

constexpr const char* kTag = "EnumParseOverflowContainer";

}  // namespace

int32_t EnumParseOverflowContainer::StoreOverflow(const std::string& enumeration, const std::string& text,
                                                  int32_t hashCode, int32_t knownCount) {
    {
        Threading::ReaderLockGuard guard(m_overflowLock);
        const auto known = m_valueOfText.find({enumeration, text});
        if (known != m_valueOfText.end()) return known->second;
    }
    Threading::WriterLockGuard guard(m_overflowLock);
    const auto known = m_valueOfText.find({enumeration, text});
    if (known != m_valueOfText.end()) return known->second;
    ZURO_LOGSTREAM_WARN(kTag, "Encountered enum member " << text
                                                         << " which is not modeled in your clients. You should update "
                                                            "your clients when you get a chance.");
    uint32_t value = static_cast<uint32_t>(hashCode);
    const auto taken = [&](uint32_t candidate) {
        const auto signedCandidate = static_cast<int32_t>(candidate);
        return (signedCandidate >= 0 && signedCandidate <= knownCount) ||
               m_textOfValue.count({enumeration, signedCandidate}) != 0;
    };
    while (taken(value)) ++value;
    m_valueOfText[{enumeration, text}] = static_cast<int32_t>(value);
    m_textOfValue[{enumeration, static_cast<int32_t>(value)}] = text;
    return static_cast<int32_t>(value);
}

std::string EnumParseOverflowContainer::RetrieveOverflow(const std::string& enumeration, int32_t value) const {
    Threading::ReaderLockGuard guard(m_overflowLock);
    const auto found = m_textOfValue.find({enumeration, value});
    if (found != m_textOfValue.end()) {
        ZURO_LOGSTREAM_DEBUG(
            kTag, "Found value " << found->second << " for hash " << value << " from enum overflow container.");
        return found->second;
    }
    ZURO_LOGSTREAM_ERROR(kTag, "Could not find a previously stored overflow value for hash "
                                   << value << ". This will likely break some requests.");
    return {};
}

}  // namespace Zuro::Utils
