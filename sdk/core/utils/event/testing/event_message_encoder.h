#pragma once

#include <cstdint>
#include <string>

namespace Zuro::Utils::Event {
class EventMessage;
}  // namespace Zuro::Utils::Event

namespace Zuro::Utils::Event::Testing {

// The wire form of a message: prelude with its CRC, the headers in the message's (name) order, the
// payload and the message CRC.
std::string EncodeEventMessage(const EventMessage& message);

// The wire form of one event-stream message with a string ":event-type" header and a 32-bit "n" header.
std::string EncodeMessage(const std::string& eventType, int32_t n, const std::string& payload);

}  // namespace Zuro::Utils::Event::Testing
