// readGrid: header end, value tokens, the grid filled from them, and the warnings on the way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "asc_test_support.h"

namespace {

using asctest::gridValues;
using asctest::readText;

const bool kDebug = true;

TEST(AscReadGrid, GisLayout)
{
    // Lower- and upper-case keys, xllcorner, NODATA_value, rows starting with a space, CR LF.
    const std::string text = "NCOLS 4\r\n"
                             "nrows 3\r\n"
                             "xllcorner 1000.5\r\n"
                             "YLLCORNER 2000\r\n"
                             "cellsize 0.5\r\n"
                             "NODATA_value -9999\r\n"
                             " 1 2 3 4\r\n"
                             " 5 -9999 7 8\r\n"
                             " 9 10 11 -9999\r\n";
    AscImporter reader(nullptr, nullptr);
    EXPECT_EQ(readText(reader, text), 12);
    EXPECT_EQ(reader.header.ncols, 4);
    EXPECT_EQ(reader.header.nrows, 3);
    EXPECT_EQ(reader.header.cellsizeX, 0.5);
    EXPECT_TRUE(reader.hasNoData);
    EXPECT_EQ(reader.noData, -9999.0);
    EXPECT_EQ(gridValues(reader), (std::vector<float>{1, 2, 3, 4, 5, 0, 7, 8, 9, 10, 11, 0}));
    reader.initTiePoint();
    EXPECT_EQ(reader.mdlTiePnt.X, 1000.75);
    EXPECT_EQ(reader.mdlTiePnt.Y, 2000.25);
    EXPECT_EQ(reader.mdlTiePnt.J, 2.0);
}

// Data rows shorter than 64 characters are values, not header lines; a header line of 64
// or more characters is still a header line.
TEST(AscReadGrid, HeaderEndsAtFirstNonKeyWord)
{
    const std::string longLine = "xllcenter    12.500000000000000000000000000000000000000000000000000000000000000000";
    ASSERT_GE(longLine.size(), 64u);
    const std::string text = "ncols 3\nnrows 2\n" + longLine + "\n\n  cellsize 2\n1 2 3\n4 5 6\n";
    AscImporter reader(nullptr, nullptr);
    EXPECT_EQ(readText(reader, text), 6);
    EXPECT_EQ(reader.header.xllcenter, 12.5);
    EXPECT_EQ(reader.header.cellsizeX, 2.0);
    EXPECT_EQ(gridValues(reader), (std::vector<float>{1, 2, 3, 4, 5, 6}));

    // Keys after the first value row are values (0.0 where they do not scan).
    AscImporter later(nullptr, nullptr);
    EXPECT_EQ(readText(later, "ncols 2\nnrows 2\n7 8\ncellsize 4\n"), 4);
    EXPECT_EQ(later.header.cellsizeX, 0.0);
    EXPECT_EQ(gridValues(later), (std::vector<float>{7, 8, 0, 4}));
}

TEST(AscReadGrid, HeaderLineEnds)
{
    // A lone CR ends a line as LF does.
    AscImporter mac(nullptr, nullptr);
    EXPECT_EQ(readText(mac, "ncols 2\rnrows 1\rcellsize 3\r5 6\r"), 2);
    EXPECT_EQ(mac.header.cellsizeX, 3.0);
    EXPECT_EQ(gridValues(mac), (std::vector<float>{5, 6}));

    // A header line longer than the line buffer is read from its start; the rest is dropped.
    AscImporter longLine(nullptr, nullptr);
    const std::string text = "ncols 2\nxllcenter 12.5 " + std::string(600, 'x') + "\nnrows 1\n5 6\n";
    EXPECT_EQ(readText(longLine, text), 2);
    EXPECT_EQ(longLine.header.xllcenter, 12.5);
    EXPECT_EQ(gridValues(longLine), (std::vector<float>{5, 6}));
}

TEST(AscReadGrid, AnyWhiteSpaceSeparatesValues)
{
    const std::string text = std::string("ncols 8\nnrows 1\n") + "1.5\t2.5  3\r4\v5\f6\n" + std::string(1, '\0') +
                             "7" + std::string(3, '\0') + "8";
    AscImporter reader(nullptr, nullptr);
    EXPECT_EQ(readText(reader, text), 8); // the last value has no line end and is kept
    EXPECT_EQ(gridValues(reader), (std::vector<float>{1.5f, 2.5f, 3, 4, 5, 6, 7, 8}));
}

TEST(AscReadGrid, TokensThatDoNotScanOrAreNotFinite)
{
    const std::string text = "ncols 8\nnrows 1\n12abc abc nan inf -inf 1e39 +4.5 0x1p3\n";
    AscImporter reader(nullptr, nullptr);
    EXPECT_EQ(readText(reader, text), 8);
    EXPECT_EQ(gridValues(reader), (std::vector<float>{12, 0, 0, 0, 0, 0, 4.5f, 8}));
}

// Other tools write keys of their own; their lines are skipped and the header goes on to
// the first line that begins with a number.
TEST(AscReadGrid, UnknownHeaderKeysAreSkipped)
{
    const std::string text = "ncols 3\nnbits 32\nnrows 2\nbyteorder LSBFIRST\ncellsize 5\n"
                             "pixeltype float\n1 2 3\n4 5 6\n";
    AscImporter quiet(nullptr, nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(readText(quiet, text), 6);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(quiet.header.cellsizeX, 5.0);
    EXPECT_EQ(gridValues(quiet), (std::vector<float>{1, 2, 3, 4, 5, 6}));

    AscImporter reader(&kDebug, nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(readText(reader, text), 6);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "WARNING: Unknown header key nbits skipped.\n"
              "WARNING: Unknown header key byteorder skipped.\n"
              "WARNING: Unknown header key pixeltype skipped.\n");
    EXPECT_EQ(gridValues(reader), (std::vector<float>{1, 2, 3, 4, 5, 6}));

    // Rows that begin with nan, a sign or a point are values.
    AscImporter signs(nullptr, nullptr);
    EXPECT_EQ(readText(signs, "ncols 2\nnrows 3\nnan 1\n-2 3\n.5 4\n"), 6);
    EXPECT_EQ(gridValues(signs), (std::vector<float>{0, 1, -2, 3, 0.5f, 4}));
}

// No-data cells take the section's NODATA value; the value is matched as GDAL matches it
// for floats, so ArcGIS's text of the float minimum marks -FLT_MAX.
TEST(AscReadGrid, NoDataCellsTakeTheReplacement)
{
    AscImporter reader(nullptr, nullptr);
    reader.replacement = -7.0f;
    EXPECT_EQ(readText(reader, "ncols 4\nnrows 1\nnodata_value -3.402823e+38\n"
                               "-3.402823e+38 -3.4028234663852886e+38 -3.40282346639e+38 12\n"),
              4);
    EXPECT_EQ(gridValues(reader), (std::vector<float>{-7, -7, -7, 12}));

    AscImporter tenth(nullptr, nullptr);
    tenth.replacement = -1.0f;
    EXPECT_EQ(readText(tenth, "ncols 3\nnrows 1\nnodata_value 0.1\n0.1 0.10000001 0.2\n"), 3);
    EXPECT_EQ(gridValues(tenth), (std::vector<float>{-1, -1, 0.2f}));

    // A NaN no-data value marks the NaN cells.
    AscImporter nan(nullptr, nullptr);
    nan.replacement = 3.0f;
    EXPECT_EQ(readText(nan, "ncols 3\nnrows 1\nnodata_value nan\nnan 1 inf\n"), 3);
    EXPECT_EQ(gridValues(nan), (std::vector<float>{3, 1, 0}));
}

TEST(AscReadGrid, NoDataValuesBecomeZero)
{
    AscImporter reader(nullptr, nullptr);
    EXPECT_EQ(readText(reader, "ncols 4\nnrows 1\nnodata_value -99\n-99 -99.0 -98 -99.5\n"), 4);
    EXPECT_EQ(gridValues(reader), (std::vector<float>{0, 0, -98, -99.5f}));

    // A no-data value with no exact float still matches the cells written with it.
    AscImporter inexact(nullptr, nullptr);
    EXPECT_EQ(readText(inexact, "ncols 3\nnrows 1\nNODATA_value -9999.9\n-9999.9 5 -9999.90\n"), 3);
    EXPECT_EQ(gridValues(inexact), (std::vector<float>{0, 5, 0}));
}

TEST(AscReadGrid, MissingValuesAreZeroWithWarning)
{
    AscImporter quiet(nullptr, nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(readText(quiet, "ncols 3\nnrows 2\n1 2 3 4\n"), 4);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gridValues(quiet), (std::vector<float>{1, 2, 3, 4, 0, 0}));

    AscImporter reader(&kDebug, nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(readText(reader, "ncols 3\nnrows 2\n1 2 3 4\n"), 4);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "WARNING: The file holds 4 of the grid's 6 values; the missing values are 0.\n");
}

TEST(AscReadGrid, ValuesBeyondTheGridAreIgnored)
{
    AscImporter reader(&kDebug, nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(readText(reader, "ncols 2\nnrows 2\n1 2\n3 4\n5 6 7 8 9\n"), 4);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gridValues(reader), (std::vector<float>{1, 2, 3, 4}));
}

TEST(AscReadGrid, LongTokenIsSkippedWithWarning)
{
    const std::string longToken(64, '7');
    const std::string text = "ncols 3\nnrows 1\n1 " + longToken + " 2\t" + std::string(63, '0') + "\n";
    AscImporter reader(&kDebug, nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(readText(reader, text), 3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "WARNING: Skipping a value of 64 or more characters.\n");
    EXPECT_EQ(gridValues(reader), (std::vector<float>{1, 2, 0})); // 63 zeros still read as 0

    // A long token that runs to the end of the file ends reading.
    AscImporter tail(nullptr, nullptr);
    EXPECT_EQ(readText(tail, "ncols 2\nnrows 1\n5 " + std::string(200, '1')), 1);
}

TEST(AscReadGrid, WithoutColumnsOrRowsNoGrid)
{
    for (const char* text : {"nrows 2\n1 2 3 4\n", "ncols 2\nnrows -2\n1 2 3 4\n", "ncols 2.5\nnrows 2\n1 2\n"}) {
        AscImporter reader(nullptr, nullptr);
        EXPECT_EQ(readText(reader, text), 0) << text;
        EXPECT_EQ(reader.grid, nullptr) << text;
        EXPECT_EQ(reader.readFailure, 0) << text;
    }
}

TEST(AscReadGrid, HeaderOnlyOrEmptyFile)
{
    AscImporter header(nullptr, nullptr);
    EXPECT_EQ(readText(header, "ncols 2\nnrows 2"), 0);
    EXPECT_EQ(gridValues(header), (std::vector<float>{0, 0, 0, 0}));
    AscImporter empty(nullptr, nullptr);
    EXPECT_EQ(readText(empty, ""), 0);
    EXPECT_EQ(empty.grid, nullptr);
}

TEST(AscReadGrid, GridTooLargeStopsReading)
{
    for (const char* text : {"ncols 100000\nnrows 100000\n1 2 3\n", "ncols 3000000000\nnrows 1\n1\n",
                             "ncols 1\nnrows 1e10\n1\n"}) {
        AscImporter reader(nullptr, nullptr);
        EXPECT_EQ(readText(reader, text), 0) << text;
        EXPECT_EQ(reader.grid, nullptr) << text;
        EXPECT_EQ(reader.readFailure, ASC_FILE_UNUSABLE) << text;
    }
}

// A grid large enough to pass through the ring many times, with tokens of every length
// from 1 to 63 so that chunk ends fall at every place within a token.
TEST(AscReadGrid, ManyRingFillsKeepEveryValue)
{
    std::mt19937 random(5u);
    const int ncols = 301;
    const int nrows = 157;
    std::string text = "ncols " + std::to_string(ncols) + "\nnrows " + std::to_string(nrows) + "\n";
    std::vector<float> expected;
    for (int r = 0; r < nrows; ++r) {
        for (int c = 0; c < ncols; ++c) {
            const int k = r * ncols + c;
            std::string token = std::to_string(k % 1000) + "." + std::to_string(random() % 1000);
            const std::size_t width = static_cast<std::size_t>(1 + k % 63);
            if (token.size() < width)
                token.insert(0, width - token.size(), '0'); // leading zeros keep the value
            else
                token.resize(width);
            float value = 0.0f;
            std::sscanf(token.c_str(), "%f", &value);
            expected.push_back(value);
            text += token;
            text += (k % 7 == 0) ? "\r\n" : (k % 5 == 0 ? "\t" : " ");
        }
    }
    ASSERT_GT(text.size(), 4u * static_cast<std::size_t>(kAscRingCapacity));
    AscImporter reader(nullptr, nullptr);
    EXPECT_EQ(readText(reader, text), ncols * nrows);
    EXPECT_EQ(gridValues(reader), expected);
}

// Every prefix of a valid file reads safely and never stores more than the grid holds.
TEST(AscReadGrid, EveryTruncationIsSafe)
{
    const std::string text = "ncols 5\nNROWS 3\nxllcorner 10\nyllcorner 20\ncellsize 2.5\nNODATA_value -1\n"
                             " 1.25 2 3 -1 5\r\n 6 7e1 8 9 nan\r\n 11 12 13 14 15.5";
    const std::size_t firstValueEnd = text.find(" 1.25") + 5;
    for (std::size_t length = 0; length <= text.size(); ++length) {
        AscImporter reader(nullptr, nullptr);
        const std::int32_t count = readText(reader, text.substr(0, length));
        EXPECT_GE(count, 0);
        EXPECT_LE(count, 15);
        if (length >= firstValueEnd) {
            EXPECT_EQ(reader.header.ncols, 5) << length;
            EXPECT_EQ(reader.grid[0], 1.25f) << length;
        }
    }
    AscImporter whole(nullptr, nullptr);
    EXPECT_EQ(readText(whole, text), 15);
}

} // namespace
