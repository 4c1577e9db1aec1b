/*
 * Builds the wire form of event-stream messages, so that tests have input for the decoder.
 * EncodeMessage makes a message with two fixed headers, and EncodeEventMessage serializes it front
 * to back into one string. The order of appending matters, because each checksum covers exactly
 * what the string holds at that moment.
 */
#include "sdk/core/utils/event/testing/event_message_encoder.h"

#include "runtime/checksums/crc.h"
#include "sdk/core/utils/event/event_message.h"

namespace Zuro::Utils::Event::Testing {
namespace {

using Type = EventHeaderValue::EventHeaderType;

// Appends the low bytes of the value, highest first. A sign-extended -2 written in 4 bytes gives
// FF FF FF FE; the upper half is cut off without loss.
void PutBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

uint32_t Crc(const std::string& bytes) {
    return zuro_checksums_crc32_ex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0);
}

void PutValue(std::string& out, const EventHeaderValue& value) {
    const auto number = static_cast<uint64_t>(value.GetNumber());
    const ByteBuffer& bytes = value.GetBytes();
    const std::string text(reinterpret_cast<const char*>(bytes.GetUnderlyingData()), bytes.GetLength());
    switch (value.GetType()) {
        case Type::BOOL_TRUE:
        case Type::BOOL_FALSE: return;
        case Type::BYTE: return PutBigEndian(out, number, 1);
        case Type::INT16: return PutBigEndian(out, number, 2);
        case Type::INT32: return PutBigEndian(out, number, 4);
        case Type::INT64:
        case Type::TIMESTAMP: return PutBigEndian(out, number, 8);
        case Type::BYTE_BUF:
        case Type::STRING:
            // Byte buffers and strings carry a 2-byte length, so they must not exceed 65535 bytes.
            // A UUID goes out without one.
            PutBigEndian(out, text.size(), 2);
            out += text;
            return;
        case Type::UUID: out += text; return;
    }
}

}  // namespace

std::string EncodeEventMessage(const EventMessage& message) {
    std::string headers;
    for (const auto& [name, value] : message.GetEventHeaders()) {
        // The name's length has a single byte, which limits names to 255 bytes.
        headers.push_back(static_cast<char>(name.size()));
        headers += name;
        headers.push_back(static_cast<char>(value.GetType()));
        PutValue(headers, value);
    }
    const std::vector<unsigned char>& payload = message.GetEventPayload();
    std::string out;
    // 16 is the framing: two 4-byte lengths, the prelude checksum and the message checksum.
    PutBigEndian(out, 16 + headers.size() + payload.size(), 4);
    PutBigEndian(out, headers.size(), 4);
    // Computed before the call appends, so it covers just the 8 bytes of lengths.
    PutBigEndian(out, Crc(out), 4);
    out += headers;
    out.append(payload.begin(), payload.end());
    // Covers everything before it, the prelude checksum included.
    PutBigEndian(out, Crc(out), 4);
    return out;
}

std::string EncodeMessage(const std::string& eventType, int32_t n, const std::string& payload) {
    std::string n32;
    // FromWire expects the number as big-endian bytes, so n is encoded first and then decoded into
    // the header value.
    PutBigEndian(n32, static_cast<uint32_t>(n), 4);
    EventMessage message;
    message.InsertEventHeader(
        ":event-type", EventHeaderValue::FromWire(
                           Type::STRING, reinterpret_cast<const unsigned char*>(eventType.data()), eventType.size()));
    message.InsertEventHeader(
        "n", EventHeaderValue::FromWire(Type::INT32, reinterpret_cast<const unsigned char*>(n32.data()), n32.size()));
    message.WriteEventPayload(payload);
    return EncodeEventMessage(message);
}

}  // namespace Zuro::Utils::Event::Testing
