// System clock in the Win32 forms: a calendar breakdown and a count of 100-nanosecond
// intervals since 1601-01-01 00:00 UTC (the equivalents of GetSystemTime,
// SystemTimeToFileTime and FileTimeToSystemTime).
#pragma once

#include <cstdint>

namespace vendral::os {

// Eight unsigned 16-bit fields in this order.
struct SystemTime {
    std::uint16_t year;
    std::uint16_t month;     // 1..12
    std::uint16_t dayOfWeek; // 0 = Sunday
    std::uint16_t day;       // 1..31
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t milliseconds;
};

// The current UTC time, cut to whole milliseconds.
SystemTime systemTimeNow();

// false when a field is out of range or the date lies before 1601.
bool systemTimeToFileTime(const SystemTime& time, std::uint64_t* fileTime);

// false for values of 2^63 and above (the Win32 limit, late in the year 30828).
bool fileTimeToSystemTime(std::uint64_t fileTime, SystemTime* time);

} // namespace vendral::os
