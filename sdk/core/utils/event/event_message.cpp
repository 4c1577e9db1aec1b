#include "sdk/core/utils/event/event_message.h"

#include "sdk/core/utils/logging/log_macros.h"

#include <utility>

namespace Zuro::Utils::Event {
namespace {

constexpr const char* kTag = "EventHeader";
// The prelude's 12 bytes and the trailing 4-byte checksum.
constexpr std::size_t kFramingLength = 16;

using Type = EventHeaderValue::EventHeaderType;

void ReportMismatch(const char* wanted, Type held) {
    ZURO_LOGSTREAM_ERROR(kTag, "Event header read as " << wanted << " holds value type " << static_cast<int>(held));
}

bool IsNumber(Type type) {
    return type == Type::BYTE || type == Type::INT16 || type == Type::INT32 || type == Type::INT64 ||
           type == Type::TIMESTAMP;
}

int64_t SignExtendedBigEndian(const unsigned char* bytes, std::size_t length) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) value = (value << 8) | bytes[i];
    const std::size_t bits = length * 8;
    if (bits > 0 && bits < 64 && (value >> (bits - 1)) != 0) value |= ~uint64_t{0} << bits;
    return static_cast<int64_t>(value);
}

}  // namespace

EventHeaderValue EventHeaderValue::FromBytes(ByteBuffer bytes) {
    EventHeaderValue value;
    value.m_type = Type::BYTE_BUF;
    value.m_bytes = std::move(bytes);
    return value;
}

EventHeaderValue EventHeaderValue::FromTimestamp(int64_t millisSinceEpoch) {
    EventHeaderValue value;
    value.m_type = Type::TIMESTAMP;
    value.m_number = millisSinceEpoch;
    return value;
}

EventHeaderValue EventHeaderValue::FromWire(EventHeaderType type, const unsigned char* bytes, std::size_t length) {
    EventHeaderValue value;
    value.m_type = type;
    if (IsNumber(type)) {
        value.m_number = SignExtendedBigEndian(bytes, length);
    } else if (length > 0) {
        value.m_bytes = ByteBuffer(bytes, length);
    }
    return value;
}

bool EventHeaderValue::GetEventHeaderValueAsBoolean() const {
    if (m_type == Type::BOOL_TRUE) return true;
    if (m_type != Type::BOOL_FALSE) ReportMismatch("a boolean", m_type);
    return false;
}

std::string EventHeaderValue::GetEventHeaderValueAsString() const {
    if (m_type != Type::STRING && m_type != Type::BYTE_BUF) {
        ReportMismatch("a string", m_type);
        return {};
    }
    const unsigned char* data = m_bytes.GetUnderlyingData();
    return data == nullptr ? std::string() : std::string(data, data + m_bytes.GetLength());
}

void EventMessage::Reset() {
    m_headers.clear();
    m_payload.clear();
    m_totalLength = 0;
    m_headersLength = 0;
    m_payloadLength = 0;
}

void EventMessage::SetLengths(std::size_t totalLength, std::size_t headersLength) {
    m_totalLength = totalLength;
    m_headersLength = headersLength;
    m_payloadLength = totalLength >= kFramingLength + headersLength ? totalLength - kFramingLength - headersLength : 0;
    m_payload.reserve(m_payloadLength);
}

void EventMessage::AppendEventPayload(const unsigned char* data, std::size_t length) {
    m_payload.insert(m_payload.end(), data, data + length);
}

}  // namespace Zuro::Utils::Event
