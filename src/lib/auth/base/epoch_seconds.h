#pragma once

#include <cstdint>
#include <string_view>

// Times written as seconds since the epoch, read strictly: the whole text is the number or it is none.
// std::stoll would take "17000000000x", " 17000000000" or "+17000000000" for a time, so a damaged or hostile
// text could pass for a valid expiry.

enum class EpochSecondsFault { kNone, kNotANumber, kOutOfRange };

struct EpochSeconds {
    int64_t seconds = 0;
    EpochSecondsFault fault = EpochSecondsFault::kNone;
};

// As the driver writes a time: an optional "-" and decimal digits, nothing else.
EpochSeconds ReadWholeEpochSeconds(std::string_view text);

// As a token's time claim reads as text: the same, or followed by "." and digits (a number that was not an
// integer, printed "%f"), whose fraction is dropped.
EpochSeconds ReadClaimEpochSeconds(std::string_view text);
