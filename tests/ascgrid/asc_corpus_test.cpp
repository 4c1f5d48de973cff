// Grids written by real producers (GDAL's test files, see data/README.md), read whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asc_test_support.h"

namespace {

// Reads small grids whose contents are known and checks the count, size, cell values, position and
// scale against a table of these cases. A second test cuts the same files at every length and
// checks only that the count stays in range. Each read gets its own AscImporter, so nothing
// carries over from one to the next.
struct CorpusCase {
    const char* file;
    std::int32_t ncols, nrows;
    double centreX, centreY, cellsize;
    std::vector<float> values;
};

// index must be below size, since the element access is not checked.
std::vector<float> allZeroBut(std::size_t size, std::size_t index, float value)
{
    std::vector<float> values(size, 0.0f);
    values[index] = value;
    return values;
}

TEST(AscCorpus, GdalTestGridsReadCorrectly)
{
    // Values run row by row: in the last case index 2 * 5 + 2 = 12 is row 2, column 2, the middle
    // of the 5 x 5 grid.
    const CorpusCase cases[] = {
        {"nodata_float.asc", 5, 5, 440750.0, 3750150.0, 60.0,
         {107, 123, 132, 115, 132, 115, 132, 107, 123, 148, 115, 132, 140, 132, 123, 148, 132, 123, 123, 115, 132, 156,
          132, 140, 132}},
        {"nodata_nan.asc", 3, 2, 0.5, 0.5, 1.0, {0, -1, 0, 1, 2, 3}},
        {"starting_with_nan.asc", 5, 5, 0.5, 0.5, 1.0, allZeroBut(25, 2 * 5 + 2, 1.0f)},
    };
    for (const CorpusCase& c : cases) {
        const std::string text = testsupport::readFile(std::string(VENDRAL_SOURCE_DIR) + "/tests/ascgrid/data/" + c.file);
        // Stops the test here, so a file that could not be read is reported by name rather than as
        // a row of wrong values.
        ASSERT_FALSE(text.empty()) << c.file;
        AscImporter reader(nullptr, nullptr);
        EXPECT_EQ(asctest::readText(reader, text), c.ncols * c.nrows) << c.file;
        EXPECT_EQ(reader.header.ncols, c.ncols) << c.file;
        EXPECT_EQ(reader.header.nrows, c.nrows) << c.file;
        EXPECT_EQ(asctest::gridValues(reader), c.values) << c.file;
        // Must follow the read, because the tie point is worked out from the header values.
        reader.initTiePoint();
        EXPECT_EQ(reader.mdlTiePnt.X, c.centreX) << c.file;
        EXPECT_EQ(reader.mdlTiePnt.Y, c.centreY) << c.file;
        EXPECT_EQ(reader.imgScale.x, c.cellsize) << c.file;
        EXPECT_EQ(reader.imgScale.y, c.cellsize) << c.file;
    }
}

// Every prefix of each corpus file reads safely.
TEST(AscCorpus, EveryTruncationIsSafe)
{
    for (const char* file : {"nodata_float.asc", "nodata_nan.asc", "starting_with_nan.asc"}) {
        const std::string text = testsupport::readFile(std::string(VENDRAL_SOURCE_DIR) + "/tests/ascgrid/data/" + file);
        // Starts at the empty text and stops one byte short of the whole file, which the test
        // above covers.
        for (std::size_t length = 0; length < text.size(); ++length) {
            AscImporter reader(nullptr, nullptr);
            const std::int32_t count = asctest::readText(reader, text.substr(0, length));
            EXPECT_GE(count, 0);
            // 25 is the cell count of the 5 x 5 grids, and a looser limit for the 3 x 2 one.
            EXPECT_LE(count, 25);
        }
    }
}

} // namespace
