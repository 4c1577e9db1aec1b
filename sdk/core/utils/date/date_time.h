#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace Zuro::Time {

// Broken-down time in UTC and in local time from seconds since the epoch, and back from UTC.
bool GMTime(std::tm* result, std::time_t seconds);
bool LocalTime(std::tm* result, std::time_t seconds);
std::time_t TimeGM(std::tm* brokenDownUtc);

}  // namespace Zuro::Time

namespace Zuro::Utils {

enum class DateFormat { RFC822 = 0, ISO_8601 = 1, ISO_8601_BASIC = 2, AutoDetect = 3 };

// A point in time: 100-ns ticks since 1970-01-01 UTC and a validity flag that only a failed parse or an
// out-of-range result clears. Reads and writes RFC 822 (HTTP headers), ISO 8601 extended (JSON and XML
// bodies) and ISO 8601 basic (signing) texts.
class DateTime {
public:
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, Ticks>;

    DateTime() = default;
    explicit DateTime(const std::chrono::system_clock::time_point& timepointToAssign);
    explicit DateTime(int64_t millisSinceEpoch);
    explicit DateTime(double epochSeconds);
    static DateTime FromEpochSeconds(uint64_t seconds);
    DateTime(const std::string& timestamp, DateFormat format);
    DateTime(const char* timestamp, DateFormat format);

    DateTime& operator=(const std::string& timestamp);
    DateTime& operator=(double secondsSinceEpoch);

    bool operator==(const DateTime& other) const { return m_ticks == other.m_ticks; }
    bool operator!=(const DateTime& other) const { return m_ticks != other.m_ticks; }
    bool operator<(const DateTime& other) const { return m_ticks < other.m_ticks; }
    bool operator<=(const DateTime& other) const { return m_ticks <= other.m_ticks; }
    bool operator>(const DateTime& other) const { return m_ticks > other.m_ticks; }
    bool operator>=(const DateTime& other) const { return m_ticks >= other.m_ticks; }

    DateTime operator+(const std::chrono::milliseconds& a) const;
    DateTime operator-(const std::chrono::milliseconds& a) const;
    // Milliseconds between two points, truncating.
    std::chrono::milliseconds operator-(const DateTime& other) const { return Diff(*this, other); }
    static std::chrono::milliseconds Diff(const DateTime& a, const DateTime& b);

    bool WasParseSuccessful() const { return m_valid; }
    int64_t Millis() const { return m_ticks / 10000; }
    int64_t Seconds() const { return m_ticks / 10000000; }
    double SecondsWithMSPrecision() const { return static_cast<double>(m_ticks) / 1e7; }
    int GetHour(bool localTime) const;
    TimePoint UnderlyingTimestamp() const { return TimePoint(Ticks(m_ticks)); }

    static DateTime Now();
    static int64_t CurrentTimeMillis();

    // RFC 822 adds " GMT"; milliseconds are never printed; AutoDetect gives an empty text.
    std::string ToGmtString(DateFormat format) const;
    // A strftime pattern; a result longer than 99 characters gives an empty text.
    std::string ToGmtString(const char* formatStr) const;
    static std::string CalculateGmtTimestampAsString(const char* formatStr);

private:
    void ConvertTimestampStringToTimePoint(const char* timestamp, DateFormat format);

    int64_t m_ticks = 0;
    bool m_valid = true;
};

}  // namespace Zuro::Utils
