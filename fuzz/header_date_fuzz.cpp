// Fuzz target for the date texts of HTTP headers and documents: the SDK's reader of RFC 822 (Date, Expires,
// Last-Modified) and ISO 8601 texts (extended and basic, and guessing between them), and the runtime's reader
// of the same formats. A date read must come back the same from its own rendering, and where both readers take
// a text in one format they must read the same second.
#include "fuzz/require.h"
#include "runtime/common/allocator.h"
#include "runtime/common/byte_buf.h"
#include "runtime/common/common.h"
#include "runtime/common/date_time.h"
#include "sdk/core/utils/date/date_time.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const bool kLibraryStarted = [] {
    zuro_common_library_init(zuro_default_allocator());
    return true;
}();

using Zuro::Utils::DateFormat;
using Zuro::Utils::DateTime;

// 1970-01-01 up to 9999-12-31: the years every format writes in four digits.
bool Renderable(int64_t millis) {
    return millis >= 0 && millis < int64_t{253402300800} * 1000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const zuro_byte_cursor cursor = zuro_byte_cursor_from_array(data, size);
    for (const DateFormat format :
         {DateFormat::RFC822, DateFormat::ISO_8601, DateFormat::ISO_8601_BASIC, DateFormat::AutoDetect}) {
        const DateTime date(text, format);
        if (date.WasParseSuccessful() && Renderable(date.Millis()) && format != DateFormat::AutoDetect) {
            const DateTime again(date.ToGmtString(format), format);
            Require(again.WasParseSuccessful() && again.Seconds() == date.Seconds());
        }
        zuro_date_time runtimeDate{};
        const bool runtimeRead =
            zuro_date_time_init_from_str_cursor(&runtimeDate, &cursor, static_cast<zuro_date_format>(format)) == 0;
        // Within the years both render: before 1970 the two readers count back in ways of their own, and no
        // header or document of the platform holds such a date.
        if (runtimeRead && date.WasParseSuccessful() && Renderable(date.Millis()) &&
            text.find('\0') == std::string::npos) {
            Require(runtimeDate.timestamp == date.Seconds());
        }
        if (runtimeRead && Renderable(runtimeDate.timestamp * 1000)) {
            zuro_byte_buf rendered;
            zuro_byte_buf_init(&rendered, zuro_default_allocator(), 100);
            if (zuro_date_time_to_utc_time_str(&runtimeDate, static_cast<zuro_date_format>(format), &rendered) == 0) {
                const zuro_byte_cursor again = zuro_byte_cursor_from_buf(&rendered);
                zuro_date_time reread{};
                Require(zuro_date_time_init_from_str_cursor(&reread, &again, static_cast<zuro_date_format>(format)) ==
                            0 &&
                        reread.timestamp == runtimeDate.timestamp);
            }
            zuro_byte_buf_clean_up(&rendered);
        }
    }
    return 0;
}
