#include "platform/os/clock.h"

#include <ctime>

namespace vendral::os {

namespace {

constexpr std::uint64_t kTicksPerMillisecond = 10000;
constexpr std::uint64_t kTicksPerDay = 864000000000ULL;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kEpochDays1970 = 134774;

bool isLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(unsigned y, unsigned m)
{
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// 1601 starts a 400-year Gregorian cycle, so whole cycles can be skipped before walking years.
constexpr std::uint64_t kDaysPer400Years = 146097;

std::uint64_t daysSince1601(unsigned year, unsigned month, unsigned day)
{
    const unsigned cycles = (year - 1601) / 400;
    std::uint64_t days = cycles * kDaysPer400Years;
    for (unsigned y = 1601 + cycles * 400; y < year; ++y)
        days += isLeap(y) ? 366 : 365;
    for (unsigned m = 1; m < month; ++m)
        days += daysInMonth(year, m);
    return days + day - 1;
}

void dateFromDays(std::uint64_t days, unsigned* year, unsigned* month, unsigned* day)
{
    unsigned y = 1601 + static_cast<unsigned>(days / kDaysPer400Years) * 400;
    days %= kDaysPer400Years;
    while (days >= (isLeap(y) ? 366U : 365U)) {
        days -= isLeap(y) ? 366 : 365;
        ++y;
    }
    unsigned m = 1;
    while (days >= daysInMonth(y, m)) {
        days -= daysInMonth(y, m);
        ++m;
    }
    *year = y;
    *month = m;
    *day = static_cast<unsigned>(days) + 1;
}

} // namespace

SystemTime systemTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
    const std::uint64_t ticks = (ms + kEpochDays1970 * 86400000ULL) * kTicksPerMillisecond;
    SystemTime t{};
    fileTimeToSystemTime(ticks, &t);
    return t;
}

bool systemTimeToFileTime(const SystemTime& t, std::uint64_t* fileTime)
{
    if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > daysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59 ||
        t.milliseconds > 999)
        return false;
    const std::uint64_t days = daysSince1601(t.year, t.month, t.day);
    const std::uint64_t ms = days * 86400000ULL + t.hour * 3600000ULL +
                             t.minute * 60000ULL + t.second * 1000ULL + t.milliseconds;
    *fileTime = ms * kTicksPerMillisecond;
    return true;
}

bool fileTimeToSystemTime(std::uint64_t fileTime, SystemTime* t)
{
    if (fileTime >= 0x8000000000000000ULL)
        return false;
    const std::uint64_t days = fileTime / kTicksPerDay;
    const std::uint64_t msOfDay = (fileTime % kTicksPerDay) / kTicksPerMillisecond;
    unsigned y = 0;
    unsigned m = 0;
    unsigned d = 0;
    dateFromDays(days, &y, &m, &d);
    t->year = static_cast<std::uint16_t>(y);
    t->month = static_cast<std::uint16_t>(m);
    t->day = static_cast<std::uint16_t>(d);
    // 1601-01-01 was a Monday.
    t->dayOfWeek = static_cast<std::uint16_t>((days + 1) % 7);
    t->hour = static_cast<std::uint16_t>(msOfDay / 3600000);
    t->minute = static_cast<std::uint16_t>(msOfDay / 60000 % 60);
    t->second = static_cast<std::uint16_t>(msOfDay / 1000 % 60);
    t->milliseconds = static_cast<std::uint16_t>(msOfDay % 1000);
    return true;
}

} // namespace vendral::os
