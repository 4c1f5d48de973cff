// The value scanner must give, for every token, exactly what sscanf "%f" gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "ascgrid/asc_importer.h"

namespace {

// Runs tokens through both the C library's sscanf and scanFloat and demands the same outcome. A
// token goes through viaSscanf and viaScanFloat, each result is reduced to a Scan, and
// expectSameAsSscanf compares the two, so the expected values come from the library at run time. A
// fixed table covers the edge cases, and three seeded generators feed the same comparison with
// mixed characters, formatted doubles and short decimals. Direct checks cover what that comparison
// leaves out: the output variable after a failed scan, the length limit, and scanDouble.
struct Scan {
    bool scanned;
    // The float's bit pattern, because == would take -0 for +0 and would never match a NaN with
    // itself.
    std::uint32_t bits;
};

Scan viaSscanf(const std::string& token)
{
    float value = 0.0f;
    // Comparing with 1 rejects both 0 (no match) and EOF (input ended first).
    const bool scanned = std::sscanf(token.c_str(), "%f", &value) == 1;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return Scan{scanned, scanned ? bits : 0u};
}

Scan viaScanFloat(const std::string& token)
{
    float value = 0.0f;
    const bool scanned = scanFloat(token.c_str(), token.size(), &value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // A failed scan counts as 0 bits, so only the flag is compared then.
    return Scan{scanned, scanned ? bits : 0u};
}

void expectSameAsSscanf(const std::string& token)
{
    const Scan expected = viaSscanf(token);
    const Scan actual = viaScanFloat(token);
    EXPECT_EQ(actual.scanned, expected.scanned) << "token \"" << token << "\"";
    EXPECT_EQ(actual.bits, expected.bits) << "token \"" << token << "\"";
}

TEST(AscScanFloat, MatchesSscanfOnTable)
{
    // Several entries sit at rounding limits: 16777217 is 2^24 + 1, a tie that goes to 16777216;
    // 3.4028236e38 is just past the point where rounding gives infinity; 7e-46 is just under half
    // the smallest denormal and gives 0.
    const char* tokens[] = {
        // plain decimals and signs
        "0", "-0", "+0", "1234.567", "-1234.567", "+1234.567", "007", ".5", "-.5", "+.5", "5.", "-5.", "1.", ".",
        "-", "+", "+-5", "-+5", "--5", "++5", "0.1", "3.4028235e38", "3.4028236e38", "1.17549435e-38",
        "1.4e-45", "7e-46", "1e-50", "-1e-50", "1e39", "-1e39", "16777217", "0.30000001192092896",
        "0.1000000000000000055511151231257827021181583404541015625", "123456789012345678901234567890",
        "0000000000000000000000000000001.5",
        // exponents
        "1e5", "1E5", "1e+5", "1e-5", "-1.5e-3", "1e", "1e+", "1e-", "1ee5", "1e5.5", "e5", ".e5", "1.e5",
        "1e5000", "1e-5000", "2.5E+0010",
        // inf and nan
        "inf", "INF", "-inf", "+inf", "infinity", "-Infinity", "infinit", "infx", "in", "nan", "NaN", "-nan",
        "+nan", "nan(123)", "nan(", "nan(abc)x", "nanx", "na",
        // hexadecimal
        "0x1p3", "0X1P-2", "-0x1.8p1", "+0x10", "0x", "0x.", "0xg", "0x1p", "0x1p+", "0x1.fffffep127",
        "0x1p200", "0x1p-200", "1p3", "0x1.8",
        // partial tokens and other text
        "12abc", "abc", "1..2", "1-2", "1,5", "12.5.6", "0.5f", "1_000", "\xc3\xa9", "#", "5%",
    };
    for (const char* token : tokens)
        expectSameAsSscanf(token);
}

TEST(AscScanFloat, PartialAndFailedTokens)
{
    float value = -7.0f;
    ASSERT_TRUE(scanFloat("12abc", 5, &value));
    EXPECT_EQ(value, 12.0f);
    // Set again so that the 12 from the scan before cannot hide a write by the failing one.
    value = -7.0f;
    EXPECT_FALSE(scanFloat("abc", 3, &value));
    EXPECT_EQ(value, -7.0f); // untouched
    // The token ends at its length when white space follows.
    ASSERT_TRUE(scanFloat("2.5 9", 3, &value));
    EXPECT_EQ(value, 2.5f);
}

// Random tokens from the characters numbers are made of, of every length below the token limit.
TEST(AscScanFloat, MatchesSscanfOnRandomTokens)
{
    std::mt19937 random(20261230u);
    // The ten digits are repeated so that many tokens get past their first characters and scan at
    // least in part.
    const std::string alphabet = "0123456789012345678901234567890123456789+-..eEexXpPinfaINFAn";
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    std::uniform_int_distribution<int> length(1, 24);
    for (int i = 0; i < 200000; ++i) {
        std::string token;
        const int n = length(random);
        for (int k = 0; k < n; ++k)
            token.push_back(alphabet[static_cast<std::size_t>(pick(random))]);
        expectSameAsSscanf(token);
        // Stops at the first mismatch; otherwise one fault could print thousands of tokens.
        if (::testing::Test::HasFailure())
            break;
    }
}

// Decimals the way grid producers write them, including long mantissas and tiny values.
TEST(AscScanFloat, MatchesSscanfOnRandomDecimals)
{
    std::mt19937_64 random(7u);
    // The power of ten is drawn, not the value, so all magnitudes get an equal share; the ends
    // reach the smallest denormals and go past the float maximum.
    std::uniform_real_distribution<double> magnitude(-45.0, 39.0);
    const char* formats[] = {"%.3f", "%.9g", "%.17g", "%.25e", "%g", "%.0f"};
    for (int i = 0; i < 100000; ++i) {
        const double value = (random() & 1 ? -1.0 : 1.0) * std::pow(10.0, magnitude(random));
        char token[128];
        // The 6 is the number of formats and must change with the array.
        std::snprintf(token, sizeof token, formats[i % 6], value);
        // The grid reader skips values of 64 or more characters, so only shorter ones matter here.
        if (std::strlen(token) < 64)
            expectSameAsSscanf(token);
        if (::testing::Test::HasFailure())
            break;
    }
}

// Up to eight digits with the point anywhere and either sign: the short decimals that make
// up most grids, and the first lengths beyond them.
TEST(AscScanFloat, MatchesSscanfOnShortDecimals)
{
    std::mt19937 random(11u);
    std::uniform_int_distribution<int> digitCount(1, 8);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < 300000; ++i) {
        const int n = digitCount(random);
        std::string digits;
        for (int k = 0; k < n; ++k)
            digits.push_back(static_cast<char>('0' + digit(random)));
        // With n = 3 the remainder is 0 to 4 and point is -1 to 3: 0 gives ".123", 3 gives "123.".
        // The cast comes before the subtraction because an unsigned 0 would wrap.
        const int point = static_cast<int>(random() % static_cast<unsigned>(n + 2)) - 1; // -1: none
        std::string token = point < 0 ? digits : digits.substr(0, static_cast<std::size_t>(point)) + "." +
                                                     digits.substr(static_cast<std::size_t>(point));
        const unsigned sign = random() % 3;
        if (sign == 1)
            token.insert(0, "-");
        else if (sign == 2)
            token.insert(0, "+");
        expectSameAsSscanf(token);
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST(AscScanDouble, ReadsHeaderNumbers)
{
    struct Case {
        const char* text;
        bool scanned;
        double value;
    } cases[] = {
        {"440720.000000000000", true, 440720.0},
        {"-99999.", true, -99999.0},
        {"0.000833333333333", true, 0.000833333333333},
        {"+12.5", true, 12.5},
        {"1e3", true, 1000.0},
        {"12abc", true, 12.0},
        {"abc", false, 0.0},
    };
    for (const Case& c : cases) {
        double value = 0.0;
        EXPECT_EQ(scanDouble(c.text, std::strlen(c.text), &value), c.scanned) << c.text;
        // After a failed scan the value is not checked, so the 0.0 in such a row is only a filler.
        if (c.scanned) {
            double expected = 0.0;
            std::sscanf(c.text, "%lf", &expected);
            // Exact equality is intended: the result must be the same double as the library's and
            // as the compiler's literal.
            EXPECT_EQ(value, expected) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    double value = 0.0;
    // Kept out of the table because NaN compares unequal to itself, so EXPECT_EQ could not pass.
    ASSERT_TRUE(scanDouble("nan", 3, &value));
    EXPECT_TRUE(std::isnan(value));
}

} // namespace
