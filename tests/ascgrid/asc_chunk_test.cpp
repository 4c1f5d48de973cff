// The values scanned in chunks on several threads against the ring scan on one: the same
// grid, count, failure and debug lines for every thread count and every way of cutting.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "asc_test_support.h"

namespace {

// Compares what the reader produces from one text when it is cut up in different ways. scan turns
// a text and a cut into a Scan, and expectSameAsRingScan takes one reference Scan and holds every
// cut and source against it. The tests supply the texts: corpus files, built grids, random pieces,
// and one grid whose thread count comes from the environment. Each scan runs with debug output on
// and stdout captured, and GoogleTest allows one such capture at a time, so scans must follow one
// another.
const bool kDebug = true;

struct Scan {
    std::int32_t count;
    int readFailure;
    std::vector<std::uint32_t> bits; // the grid, bit for bit (NaN or -0 must match too)
    std::string log;
};

// A regular file is read at offsets on the workers, any other stream (here one in memory,
// without a descriptor) through the stream.
enum class Source { file, stream };

Scan scan(const std::string& text, AscChunking chunking, Source source = Source::file)
{
    AscImporter reader(&kDebug, nullptr);
    reader.chunking = chunking;
    ::testing::internal::CaptureStdout();
    // The count stays at -1 when fmemopen gives no stream, which keeps that case apart from a read
    // that found 0 values.
    Scan result{-1, 0, {}, {}};
    // fmemopen wants a non-const buffer, but mode "rb" only reads from it, so the cast leaves text
    // unchanged.
    if (source == Source::file) {
        result.count = asctest::readText(reader, text);
    } else if (std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "rb")) {
        result.count = reader.readGrid(stream);
        std::fclose(stream);
    }
    // Ends the capture started before the read. Until this call everything printed to stdout is
    // held back, so it has to come before the next scan starts its own capture.
    result.log = ::testing::internal::GetCapturedStdout();
    result.readFailure = reader.readFailure;
    const std::vector<float> values = asctest::gridValues(reader);
    result.bits.resize(values.size());
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty())
        std::memcpy(result.bits.data(), values.data(), values.size() * sizeof(float));
    return result;
}

// Thread counts, and blocks and chunks from a few bytes (a border in nearly every token, a
// block tail carried on every round) to the defaults.
const AscChunking kCuts[] = {
    {2, 64, 1},    {2, 65, 7},          {3, 100, 16},       {8, 257, 5},  {8, 1000, 33},
    {4, 4096, 64}, {15, 1 << 16, 1000}, {3, 1 << 20, 4096}, kAscChunking,
};

void expectSameAsRingScan(const std::string& name, const std::string& text)
{
    // One thread selects the ring scan. The reference is read once, from a file, and also serves
    // the stream scans, so file and stream are held to each other too.
    const Scan expected = scan(text, AscChunking{1, 0, 0});
    for (const AscChunking& cut : kCuts) {
        for (const Source source : {Source::file, Source::stream}) {
            const Scan actual = scan(text, cut, source);
            const std::string where = name + (source == Source::file ? " file" : " stream") +
                                      " threads=" + std::to_string(cut.threads) + " block=" +
                                      std::to_string(cut.blockBytes) + " chunk=" + std::to_string(cut.chunkBytes);
            EXPECT_EQ(actual.count, expected.count) << where;
            EXPECT_EQ(actual.readFailure, expected.readFailure) << where;
            EXPECT_EQ(actual.bits, expected.bits) << where;
            EXPECT_EQ(actual.log, expected.log) << where;
            // HasFailure covers the whole running test, so the first mismatch ends the loops
            // instead of repeating itself for the remaining cuts, and a later call in the same
            // test stops after one comparison.
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(AscChunkScan, CorpusAsTheRingScan)
{
    const std::string folder = std::string(VENDRAL_SOURCE_DIR) + "/tests/ascgrid/data/";
    int files = 0;
    for (const std::string& name : testsupport::listFolder(folder)) {
        // The length test comes first because size() - 4 would wrap around for a shorter name.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".asc") == 0) {
            expectSameAsRingScan(name, testsupport::readFile(folder + name));
            ++files;
        }
    }
    // Without this, a folder with no .asc files would let the test pass having compared nothing.
    EXPECT_GT(files, 0);
}

std::string header(int ncols, int nrows, const char* lineEnd = "\n")
{
    return "ncols " + std::to_string(ncols) + lineEnd + "nrows " + std::to_string(nrows) + lineEnd +
           "xllcorner 0" + lineEnd + "yllcorner 0" + lineEnd + "cellsize 1" + lineEnd + "NODATA_value -9999" +
           lineEnd;
}

// Rows of values in the forms producers write, cut by lineEnd.
std::string rows(int ncols, int nrows, const std::string& lineEnd, unsigned seed)
{
    // The standard fixes the output of mt19937, so a seed gives the same sequence of draws on
    // every run.
    std::mt19937 random(seed);
    std::string text;
    for (int r = 0; r < nrows; ++r) {
        for (int c = 0; c < ncols; ++c) {
            char value[48];
            // The forms cover whole numbers from -500 to 3499, fixed decimals, up to nine
            // significant digits, the no-data value and exponents. In the last form a draw of 0
            // times -0.731 is negative zero, printed as -0.000000e+00, which only the bitwise
            // comparison tells from 0.
            switch (random() % 5) {
            case 0: std::snprintf(value, sizeof value, "%d", static_cast<int>(random() % 4000) - 500); break;
            case 1: std::snprintf(value, sizeof value, "%.3f", (random() % 1000000) / 997.0); break;
            case 2: std::snprintf(value, sizeof value, "%.9g", (random() % 1000000) * 1.37e-3); break;
            case 3: std::snprintf(value, sizeof value, "-9999"); break;
            default: std::snprintf(value, sizeof value, "%.6e", (random() % 1000) * -0.731); break;
            }
            text += value;
            text += c + 1 < ncols ? " " : lineEnd;
        }
    }
    return text;
}

TEST(AscChunkScan, GeneratedGridsAsTheRingScan)
{
    const std::string longToken(64, '7');
    const std::string ringLong(70000, '3'); // longer than the ring and than most blocks
    static const char kSeparators[] = "1\0\0002\t\t3\v4\f5\n \n\r\n6  7\0 8 9 10\n11 12 13 14 15\0";
    // The explicit length keeps the NULs inside the text, where a plain C string would end at the
    // first one. It drops only the terminator the compiler adds; the NUL written after 15 stays.
    // In \0002 the octal escape ends after three digits, leaving a NUL followed by the value 2.
    const std::string separators(kSeparators, sizeof kSeparators - 1);
    // Some texts disagree with their header on purpose: the short file has 40 x 17 = 680 values
    // for 1600 cells, and the 12 x 12 = 144 values of another exceed its 100 cells. The one long
    // line spreads 6000 values for 300 x 20 cells without any line end.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"LF rows", header(37, 29) + rows(37, 29, "\n", 1)},
        {"CR rows", header(37, 29, "\r") + rows(37, 29, "\r", 2)},
        {"CR LF rows", header(37, 29, "\r\n") + rows(37, 29, "\r\n", 3)},
        {"one long line", header(300, 20) + rows(6000, 1, " ", 4)},
        {"long lines, last without a line end", header(2500, 4) + rows(2500, 4, "\n", 5).substr(0, 2500 * 4 * 6)},
        {"NUL, tab, VT, FF and runs of blanks", header(5, 3) + separators},
        {"short file", header(40, 40) + rows(40, 17, "\n", 6)},
        {"more values than cells, long tokens after the last cell",
         header(10, 10) + rows(12, 12, "\n", 7) + longToken + "\n" + ringLong + "\n"},
        {"long tokens among the values",
         header(8, 8) + "1 " + longToken + " 2 " + std::string(63, '9') + " " + std::string(65, '1') + "\n" + ringLong +
             "\n" + rows(8, 8, "\n", 8)},
        {"a long token ending the file", header(3, 3) + "1 2 3 4\n" + ringLong},
        {"a long token of 64 ending the file", header(3, 3) + "1 2 3 4\n" + longToken},
        {"a token of 63 ending the file", header(3, 3) + "1 2 3 4\n" + std::string(63, '5')},
        {"data beginning with a long word", header(3, 1) + std::string(80, 'x') + " 1 2 3\n"},
        {"values cut by no line end in the file", header(4, 4) + "1e1 2.5e-1 -3.25 +4 5 6 7 8 9 10 11 12 13 14 15 16"},
        {"no-data, nan and inf", header(4, 2) + "-9999 nan -inf inf\n-9999.0 1e39 -0 0x1p3\n"},
        {"a grid of one cell", header(1, 1) + "42"},
        {"no values", header(3, 3)},
    };
    for (const Case& c : cases)
        expectSameAsRingScan(c.name, c.text);
}

// Random bytes from what grids are made of, long tokens and odd separators included.
TEST(AscChunkScan, RandomTextAsTheRingScan)
{
    std::mt19937 random(20261230u);
    const std::string pieces[] = {"1", "-2.5", "0", "7e3", ".5", "nan", "x", " ", "  ", "\n", "\r", "\r\n", "\t",
                                  std::string(1, '\0'), std::string(64, '8'), std::string(63, '4'), "-9999"};
    for (int file = 0; file < 150; ++file) {
        const int ncols = 1 + static_cast<int>(random() % 30);
        const int nrows = 1 + static_cast<int>(random() % 30);
        std::string text = header(ncols, nrows);
        // From 0 to 3 * ncols * nrows + 1 pieces, so the data may be missing, too short or more
        // than the grid holds.
        const int count = static_cast<int>(random() % (3 * ncols * nrows + 2));
        // Nothing is put between pieces, so neighbours can fuse into new tokens: 7e3 followed by 0
        // reads 7e30, and 1 followed by -2.5 becomes 1-2.5.
        for (int i = 0; i < count; ++i)
            text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        expectSameAsRingScan("random file " + std::to_string(file), text);
        if (::testing::Test::HasFailure())
            return;
    }
}

// The thread count comes from the platform when the reader is not told one.
TEST(AscChunkScan, ThreadCountFromTheEnvironment)
{
    const std::string text = header(200, 50) + rows(200, 50, "\n", 9);
    const Scan expected = scan(text, AscChunking{1, 0, 0});
    // The reference above names its one thread itself and so does not depend on this variable. The
    // checks in the loop do not abort the test, so the variable is removed again even after a
    // mismatch.
    for (const char* threads : {"1", "2", "7"}) {
        ::setenv("VENDRAL_THREADS", threads, 1);
        // A thread count of 0 leaves the choice to the environment, while block and chunk sizes
        // stay fixed.
        const Scan actual = scan(text, AscChunking{0, 512, 64});
        EXPECT_EQ(actual.bits, expected.bits) << threads;
        EXPECT_EQ(actual.log, expected.log) << threads;
    }
    ::unsetenv("VENDRAL_THREADS");
}

} // namespace
