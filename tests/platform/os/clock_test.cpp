/*
 * Checks the conversion between calendar fields and a count of 100-nanosecond ticks since the
 * start of 1601. One table is run in both directions, so each known pair also proves the round
 * trip. Further tests cover refused dates, leap years, the weekday, the upper limit and the
 * current time.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/os/clock.h"

namespace {

using vendral::os::SystemTime;

// Leaves dayOfWeek at 0 whatever the date is, so the tests also show that the conversion to ticks
// does not check that field.
SystemTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    SystemTime t{};
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint16_t>(month);
    t.day = static_cast<std::uint16_t>(day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    t.second = static_cast<std::uint16_t>(second);
    t.milliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

// One millisecond is 10000 ticks, and a day is 86400 seconds of 10000000 ticks each, which gives
// the 864000000000 of the third row.
TEST(SystemTimeToFileTime, KnownValues)
{
    struct Row {
        SystemTime time;
        std::uint64_t ticks;
    } rows[] = {
        {at(1601, 1, 1), 0},
        {at(1601, 1, 1, 0, 0, 0, 1), 10000},
        {at(1601, 1, 2), 864000000000ULL},
        {at(1970, 1, 1), 116444736000000000ULL},
        {at(2000, 3, 1), 125963424000000000ULL},
        {at(2026, 12, 30, 6, 15, 37, 250), 134430849372500000ULL},
    };
    for (const Row& row : rows) {
        // Starts at 1 because the first row expects 0, which would otherwise pass without being
        // written.
        std::uint64_t ticks = 1;
        EXPECT_TRUE(vendral::os::systemTimeToFileTime(row.time, &ticks));
        EXPECT_EQ(ticks, row.ticks);
        SystemTime back{};
        EXPECT_TRUE(vendral::os::fileTimeToSystemTime(row.ticks, &back));
        EXPECT_EQ(back.year, row.time.year);
        EXPECT_EQ(back.month, row.time.month);
        EXPECT_EQ(back.day, row.time.day);
        EXPECT_EQ(back.hour, row.time.hour);
        EXPECT_EQ(back.minute, row.time.minute);
        EXPECT_EQ(back.second, row.time.second);
        EXPECT_EQ(back.milliseconds, row.time.milliseconds);
    }
}

TEST(SystemTimeToFileTime, RefusesFieldsOutOfRange)
{
    const SystemTime bad[] = {at(1600, 12, 31), at(2023, 2, 29), at(2024, 13, 1), at(2024, 4, 31),
                              at(2024, 1, 0),   at(2024, 1, 1, 24), at(2024, 1, 1, 0, 60), at(2024, 1, 1, 0, 0, 60),
                              at(2024, 1, 1, 0, 0, 0, 1000), at(30828, 1, 1)};
    for (const SystemTime& t : bad) {
        // A refused date must leave the output as it was, and the 7 shows that.
        std::uint64_t ticks = 7;
        EXPECT_FALSE(vendral::os::systemTimeToFileTime(t, &ticks)) << t.year << "-" << t.month << "-" << t.day;
        EXPECT_EQ(ticks, 7U);
    }
    // 2024 is a leap year as a multiple of 4 and 2000 as a multiple of 400; 1900 is divisible by
    // 100 but not by 400, so it has no 29 February.
    std::uint64_t ticks = 0;
    EXPECT_TRUE(vendral::os::systemTimeToFileTime(at(2024, 2, 29), &ticks));
    EXPECT_TRUE(vendral::os::systemTimeToFileTime(at(2000, 2, 29), &ticks));
    EXPECT_FALSE(vendral::os::systemTimeToFileTime(at(1900, 2, 29), &ticks));
}

TEST(FileTimeToSystemTime, DayOfWeekAndLimit)
{
    SystemTime t{};
    ASSERT_TRUE(vendral::os::fileTimeToSystemTime(0, &t));
    EXPECT_EQ(t.dayOfWeek, 1); // 1601-01-01 was a Monday
    std::uint64_t ticks = 0;
    ASSERT_TRUE(vendral::os::systemTimeToFileTime(at(2026, 12, 30), &ticks));
    ASSERT_TRUE(vendral::os::fileTimeToSystemTime(ticks, &t));
    EXPECT_EQ(t.dayOfWeek, 3); // a Wednesday
    // This is the first count that no longer fits a signed 64-bit number.
    EXPECT_FALSE(vendral::os::fileTimeToSystemTime(0x8000000000000000ULL, &t));
}

TEST(SystemTimeNow, IsAValidCurrentDate)
{
    const SystemTime now = vendral::os::systemTimeNow();
    EXPECT_GE(now.year, 2024);
    std::uint64_t ticks = 0;
    EXPECT_TRUE(vendral::os::systemTimeToFileTime(now, &ticks));
    // The fields go no finer than milliseconds, so the ticks are a multiple of 10000.
    EXPECT_EQ(ticks % 10000, 0U);
}

} // namespace
