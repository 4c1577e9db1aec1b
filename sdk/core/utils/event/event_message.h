#pragma once

#include "sdk/core/utils/array.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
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

    static EventHeaderValue FromBytes(ByteBuffer bytes) {
        EventHeaderValue value;
        value.m_type = EventHeaderType::BYTE_BUF;
        value.m_bytes = std::move(bytes);
        return value;
    }
    static EventHeaderValue FromTimestamp(int64_t millisSinceEpoch) {
        EventHeaderValue value;
        value.m_type = EventHeaderType::TIMESTAMP;
        value.m_number = millisSinceEpoch;
        return value;
    }

    EventHeaderType GetType() const { return m_type; }
    const ByteBuffer& GetBytes() const { return m_bytes; }
    int64_t GetNumber() const { return m_number; }

private:
    EventHeaderType m_type = EventHeaderType::BYTE_BUF;
    ByteBuffer m_bytes;
    int64_t m_number = 0;
};

// An event to send on an event stream: its headers by name and its payload.
class EventMessage {
public:
    using Headers = std::map<std::string, EventHeaderValue>;

    const Headers& GetEventHeaders() const { return m_headers; }
    // A header of an existing name keeps its value.
    void InsertEventHeader(const std::string& name, const EventHeaderValue& value) { m_headers.emplace(name, value); }

    const std::vector<unsigned char>& GetEventPayload() const { return m_payload; }
    void WriteEventPayload(const std::string& text) { m_payload.assign(text.begin(), text.end()); }
    void WriteEventPayload(const std::vector<unsigned char>& bytes) { m_payload = bytes; }

private:
    Headers m_headers;
    std::vector<unsigned char> m_payload;
};

}  // namespace Zuro::Utils::Event
