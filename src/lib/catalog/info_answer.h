#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace lumara::catalog {

// One SQLGetInfo answer before it is written to the application's buffer.
struct InfoAnswer {
    uint16_t info_type = 0;
    std::variant<uint16_t, int16_t, uint32_t, int32_t, std::string> value{uint16_t{0}};
};

}  // namespace lumara::catalog
