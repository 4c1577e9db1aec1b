#pragma once

#include <cstdint>
#include <string>

namespace Zuro::Utils::Event::Testing {

// The wire form of one event-stream message with a string ":event-type" header and a 32-bit "n" header.
std::string EncodeMessage(const std::string& eventType, int32_t n, const std::string& payload);

}  // namespace Zuro::Utils::Event::Testing
