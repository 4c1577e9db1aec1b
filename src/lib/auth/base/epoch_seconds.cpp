#include "src/lib/auth/base/epoch_seconds.h"

#include <cctype>
#include <charconv>
#include <system_error>

namespace {

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

}  // namespace

EpochSeconds ReadWholeEpochSeconds(std::string_view text) {
    if (!AllDigits(text.substr(text.empty() || text.front() != '-' ? 0 : 1))) {
        return {0, EpochSecondsFault::kNotANumber};
    }
    EpochSeconds read;
    if (std::from_chars(text.data(), text.data() + text.size(), read.seconds).ec == std::errc::result_out_of_range) {
        return {0, EpochSecondsFault::kOutOfRange};
    }
    return read;
}

EpochSeconds ReadClaimEpochSeconds(std::string_view text) {
    const std::size_t point = text.find('.');
    if (point != std::string_view::npos && !AllDigits(text.substr(point + 1))) {
        return {0, EpochSecondsFault::kNotANumber};
    }
    return ReadWholeEpochSeconds(text.substr(0, point));
}
