// Log output and the timing helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "core/log.h"

namespace {

// Checks the bytes that logPrint, logFormat and logText send to stdout, the value debugEnabled
// gives for a flag, and time spans counted in 100 ns ticks. captured wraps one logPrint call in a
// stdout capture, returns the bytes written and passes the call's return value out through result.
// gtest allows a single stdout capture at a time, so each one is read, which ends it, before the
// next starts. The timing tests turn ticks into a SystemTime, through spanOf or elapsedSince, and
// then into seconds.
std::string captured(int* result, const std::wstring& text)
{
    testing::internal::CaptureStdout();
    *result = logPrint(L"%s", text.c_str());
    return testing::internal::GetCapturedStdout();
}

TEST(LogPrint, FormatsAsTheLogExpects)
{
    // One capture spans all the calls, so the expected text also shows that nothing, not even a
    // line break, is added between them.
    testing::internal::CaptureStdout();
    logPrint(L"ERROR: Key \"%s\" in Section \"%s\".\n", L"corners", L"new");
    logPrint(L"section %d of %d;", -3, 2147483647);
    logPrint(L"Mesh created after %f sec\n", 1.5);
    // 2.00 is padded to five characters, which puts a second space after the percent sign; 7 is
    // padded on the right to four.
    logPrint(L"100%% %5.2f|%-4d|", 2.0, 7);
    // Both %s and %ls take wide text here, whereas standard wide printf reads a %s argument as
    // narrow characters.
    logPrint(L"%-6s|%ls|%%s|", L"ab", L"cd");
    logPrint(L"no line break");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Key \"corners\" in Section \"new\".\n"
              "section -3 of 2147483647;"
              "Mesh created after 1.500000 sec\n"
              "100%  2.00|7   |"
              "ab    |cd|%s|"
              "no line break");
}

// A line formatted now and written later (a reader's placed lines) is the line logPrint
// writes, long and non-ASCII ones included.
TEST(LogPrint, FormattedLaterIsWrittenTheSame)
{
    const std::wstring longText(1500, L'x');
    struct Row {
        const wchar_t* format;
        const wchar_t* text;
        double number;
    };
    const Row rows[] = {
        {L"Relative tiepoint x=%s y=%f\n", L"", 5272195.0},
        {L"INFO: Coordinate system of file section %s: %f.\n", L"ETRS89 / UTM zone 33N \u00E4\u20AC", 1.25},
        {L"%s|%f", longText.c_str(), -0.5},
    };
    for (const Row& row : rows) {
        testing::internal::CaptureStdout();
        logPrint(row.format, row.text, row.number);
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::wstring later = logFormat(row.format, row.text, row.number);
        testing::internal::CaptureStdout();
        logText(later);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), printed);
        // Two empty outputs would compare equal above, so this rules out a match where nothing was
        // printed.
        EXPECT_FALSE(printed.empty());
    }
    testing::internal::CaptureStdout();
    logText(std::wstring());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(logWide("d\xC3\xA4"), L"d\u00E4");
}

TEST(LogPrint, WideTextLeavesAsUtf8)
{
    int n = 0;
    EXPECT_EQ(captured(&n, L"d\u00E4tei \u20AC \U0001F600"), "d\xC3\xA4tei \xE2\x82\xAC \xF0\x9F\x98\x80");
    // The count is in wide characters, not the 15 UTF-8 bytes written; 9 needs a wchar_t that
    // holds the emoji in one unit.
    EXPECT_EQ(n, 9);
}

TEST(LogPrint, LongLinesAreWrittenWhole)
{
    int n = 0;
    const std::wstring line(5000, L'x');
    EXPECT_EQ(captured(&n, line), std::string(5000, 'x'));
    EXPECT_EQ(n, 5000);
    EXPECT_EQ(logPrint(nullptr), -1);
    // Around the first buffer's size, with a wide character last.
    for (std::size_t size : {511u, 512u, 513u, 2049u}) {
        // Size 512 gives 511 letters and one two-byte character: 513 bytes out, but a return value
        // of 512.
        const std::wstring text = std::wstring(size - 1, L'y') + L"\u00E4";
        EXPECT_EQ(captured(&n, text), std::string(size - 1, 'y') + "\xC3\xA4") << size;
        EXPECT_EQ(n, static_cast<int>(size));
    }
}

TEST(DebugEnabled, GivesTheFlagsByte)
{
    const bool on = true;
    const bool off = false;
    EXPECT_EQ(debugEnabled(&on), 1);
    EXPECT_EQ(debugEnabled(&off), 0);
    EXPECT_EQ(debugEnabled(nullptr), 0);
    bool odd = false;
    const unsigned char two = 2;
    std::memcpy(&odd, &two, 1);
    EXPECT_EQ(debugEnabled(&odd), 2);
}

constexpr std::uint64_t kTicksPerSecond = 10000000;
// Ticks from 1601-01-01 to 1970-01-01: 11644473600 seconds times 10000000.
constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ULL;

TEST(CurrentFileTime, WholeMillisecondsSince1601)
{
    const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
    const std::uint64_t value = currentFileTime();
    const std::uint64_t after = static_cast<std::uint64_t>(std::time(nullptr));
    EXPECT_EQ(value % 10000, 0U);
    EXPECT_GE(value, kUnixEpochTicks + before * kTicksPerSecond);
    // std::time drops the fraction of a second, so the upper bound is the start of the second
    // following after.
    EXPECT_LT(value, kUnixEpochTicks + (after + 1) * kTicksPerSecond);
}

// Reads a span as a date counted from 1601-01-01. A failed conversion is reported without stopping
// the test, and the zero-initialised span makes the returned value defined unless the call wrote
// to it.
vendral::os::SystemTime spanOf(std::uint64_t ticks)
{
    vendral::os::SystemTime span{};
    EXPECT_TRUE(vendral::os::fileTimeToSystemTime(ticks, &span));
    return span;
}

TEST(ElapsedSeconds, SecondsRuleOfTheTimingLine)
{
    struct Row {
        std::uint64_t ticks;
        double seconds;
    } rows[] = {
        {15000000, 1.5},                                     // 1.5 s
        {4000, 0.0},                                         // 0.4 ms: below one millisecond
        {10000, 0.001},                                      // 1 ms
        {(3600ULL * 2 + 60 * 3 + 4) * kTicksPerSecond + 5 * 10000, 7384.005},
        {25ULL * 3600 * kTicksPerSecond, 3600.0},            // 25 h: the whole day is dropped
        {24ULL * 3600 * kTicksPerSecond, 0.0},
    };
    // The fourth row is 2 h, 3 min, 4 s and 5 ms: 7200 + 180 + 4 + 0.005 = 7384.005.
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(elapsedSeconds(spanOf(row.ticks)), row.seconds) << row.ticks;
    testing::internal::CaptureStdout();
    logPrint(L"Mesh created after %f sec\n", elapsedSeconds(spanOf(15000000)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Mesh created after 1.500000 sec\n");
}

TEST(ElapsedSince, SpanSinceAnEarlierReading)
{
    const std::uint64_t start = currentFileTime() - 15000000;
    const vendral::os::SystemTime span = elapsedSince(start);
    // The date part is 1601-01-01 plus the span.
    EXPECT_EQ(span.year, 1601);
    EXPECT_EQ(span.month, 1);
    EXPECT_EQ(span.day, 1);
    const double seconds = elapsedSeconds(span);
    // The start lies 15000000 ticks, or 1.5 s, back, so a later reading can only add to that; the
    // loose upper limit leaves room for a slow machine.
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, 60.0);
}

TEST(ElapsedSince, ClockSetBackGivesZero)
{
    const vendral::os::SystemTime span = elapsedSince(currentFileTime() + 3600 * kTicksPerSecond);
    // Year 0 tells this all-zero result from a true span of zero ticks, which would read as 1601.
    EXPECT_EQ(span.year, 0);
    EXPECT_EQ(elapsedSeconds(span), 0.0);
}

} // namespace
