#include "sdk/core/utils/event/testing/event_message_encoder.h"

#include "runtime/checksums/crc.h"

namespace Zuro::Utils::Event::Testing {
namespace {

void PutBe32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

uint32_t Crc(const std::string& bytes) {
    return zuro_checksums_crc32_ex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0);
}

}  // namespace

std::string EncodeMessage(const std::string& eventType, int32_t n, const std::string& payload) {
    std::string headers;
    headers += static_cast<char>(11);
    headers += ":event-type";
    headers += static_cast<char>(7);
    headers += static_cast<char>(eventType.size() >> 8);
    headers += static_cast<char>(eventType.size());
    headers += eventType;
    headers += static_cast<char>(1);
    headers += "n";
    headers += static_cast<char>(4);
    PutBe32(headers, static_cast<uint32_t>(n));
    std::string out;
    PutBe32(out, static_cast<uint32_t>(16 + headers.size() + payload.size()));
    PutBe32(out, static_cast<uint32_t>(headers.size()));
    PutBe32(out, Crc(out));
    out += headers + payload;
    PutBe32(out, Crc(out));
    return out;
}

}  // namespace Zuro::Utils::Event::Testing
