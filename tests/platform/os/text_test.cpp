/*
 * Checks the conversions between UTF-8 and wide strings in both directions. Invalid input never
 * fails: it turns into U+FFFD, and the text around it survives.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/os/text.h"

namespace {

using vendral::os::utf8ToWide;
using vendral::os::wideToUtf8;

TEST(Utf8ToWide, DecodesAndReplacesInvalidBytes)
{
    // Each byte that fits no valid sequence gives one U+FFFD and decoding resumes at the next
    // byte, so the three bytes of an encoded surrogate give three. An embedded NUL is ordinary
    // text.
    struct Row {
        std::string utf8;
        std::wstring wide;
    } rows[] = {
        {"plain", L"plain"},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", L"\u00E4\u20AC\U0001F600"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"\xFF" "a", L"\uFFFDa"},                     // never a lead byte
        {"\x80" "a", L"\uFFFDa"},                     // stray continuation byte
        {"\xC3", L"\uFFFD"},                          // cut at the end
        {"\xC3(", L"\uFFFD("},                        // the byte after a broken lead is read again
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                // overlong
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},      // surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {"", L""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(utf8ToWide(row.utf8), row.wide) << testing::PrintToString(row.utf8);
}

TEST(WideToUtf8, EncodesAndReplacesNonScalars)
{
    EXPECT_EQ(wideToUtf8(std::wstring(L"\u00E4\u20AC\U0001F600")), "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A surrogate and a value just above U+10FFFF both become EF BF BD, which is U+FFFD in UTF-8.
    EXPECT_EQ(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
    // The largest value that fits two bytes.
    EXPECT_EQ(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0x7FF))), "\xDF\xBF");
    const std::string mixed = "d\xC3\xA4tei \xE2\x82\xAC.cfg";
    EXPECT_EQ(wideToUtf8(utf8ToWide(mixed)), mixed);
}

} // namespace
