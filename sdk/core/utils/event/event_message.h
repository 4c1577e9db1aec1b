#pragma once

#include "sdk/core/utils/array.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Zuro::Utils::Event {

// One header value of an event-stream message. The type numbers are those of the message encoding.
class EventHeaderValue {
public:
    enum class EventHeaderType : int32_t {
        BOOL_TRUE = 0,
        BOOL_FALSE = 1,
        BYTE = 2,
        INT16 = 3,
        INT32 = 4,
        INT64 = 5,
        BYTE_BUF = 6,
        STRING = 7,
        TIMESTAMP = 8,
        UUID = 9,
    };

    static EventHeaderValue FromBytes(ByteBuffer bytes);
    static EventHeaderValue FromTimestamp(int64_t millisSinceEpoch);
    // A value as it was decoded: numbers from their big-endian bytes (sign-extended), byte buffers, strings
    // and UUIDs as their bytes, booleans from the type alone.
    static EventHeaderValue FromWire(EventHeaderType type, const unsigned char* bytes, std::size_t length);

    EventHeaderType GetType() const { return m_type; }
    const ByteBuffer& GetBytes() const { return m_bytes; }
    // Byte, 16-, 32- and 64-bit integers and timestamps (milliseconds since the epoch).
    int64_t GetNumber() const { return m_number; }

    // A value read as a kind it does not hold logs the mismatch and answers the empty value of that kind.
    bool GetEventHeaderValueAsBoolean() const;
    std::string GetEventHeaderValueAsString() const;

private:
    EventHeaderType m_type = EventHeaderType::BYTE_BUF;
    ByteBuffer m_bytes;
    int64_t m_number = 0;
};

// One event-stream message: its headers by name and its payload, and, for a decoded message, the lengths its
// prelude announced.
class EventMessage {
public:
    using Headers = std::map<std::string, EventHeaderValue>;

    void Reset();

    const Headers& GetEventHeaders() const { return m_headers; }
    // A header of an existing name keeps its value.
    void InsertEventHeader(const std::string& name, const EventHeaderValue& value) { m_headers.emplace(name, value); }

    const std::vector<unsigned char>& GetEventPayload() const { return m_payload; }
    std::string GetEventPayloadAsString() const { return std::string(m_payload.begin(), m_payload.end()); }
    void WriteEventPayload(const std::string& text) { m_payload.assign(text.begin(), text.end()); }
    void WriteEventPayload(const std::vector<unsigned char>& bytes) { m_payload = bytes; }
    // Adds a segment of a payload that arrives in pieces.
    void AppendEventPayload(const unsigned char* data, std::size_t length);

    void SetLengths(std::size_t totalLength, std::size_t headersLength);
    std::size_t GetTotalLength() const { return m_totalLength; }
    std::size_t GetHeadersLength() const { return m_headersLength; }
    std::size_t GetPayloadLength() const { return m_payloadLength; }

private:
    Headers m_headers;
    std::vector<unsigned char> m_payload;
    std::size_t m_totalLength = 0;
    std::size_t m_headersLength = 0;
    std::size_t m_payloadLength = 0;
};

}  // namespace Zuro::Utils::Event
