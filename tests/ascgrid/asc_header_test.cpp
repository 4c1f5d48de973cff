// Header lines: keys without regard to case, values with fractions, the corner keys, dx and dy.
#include <gtest/gtest.h>

#include <cmath>

#include "ascgrid/asc_importer.h"

namespace {

// Feeds single header lines to parseHeaderLine, without any file, and checks both its return value
// and the fields it leaves in the reader. A line can be taken and still set no count, so the two
// are checked separately. Lines given to the same reader build on each other, which the later
// tests use to check overwriting and, through initTiePoint, the position derived from several
// lines.
TEST(AscHeaderLine, KeysAndValues)
{
    // The fields after taken are the expected state of a fresh reader after the line, so 0 and
    // false mean left unset. Corner and centre keys share one coordinate field, and only the flag
    // tells them apart. A count may be spelled with a fraction if it is whole: 3.0 gives 3, while
    // 5.5 is taken but leaves 0.
    struct Case {
        const char* line;
        bool taken;
        std::int32_t ncols, nrows;
        double xll, yll, cellX, cellY;
        bool xCorner, yCorner;
    } cases[] = {
        {"ncols 5", true, 5, 0, 0, 0, 0, 0, false, false},
        {"NCOLS 5", true, 5, 0, 0, 0, 0, 0, false, false},
        {"  nCoLs\t\t7  ", true, 7, 0, 0, 0, 0, 0, false, false},
        {"nrows 3.0", true, 0, 3, 0, 0, 0, 0, false, false},
        {"cellsize 0.5", true, 0, 0, 0, 0, 0.5, 0.5, false, false},
        {"CELLSIZE 2.5", true, 0, 0, 0, 0, 2.5, 2.5, false, false},
        {"xllcenter 12.5", true, 0, 0, 12.5, 0, 0, 0, false, false},
        {"YLLCENTER -7.25", true, 0, 0, 0, -7.25, 0, 0, false, false},
        {"xllcorner    440720.000000000000", true, 0, 0, 440720.0, 0, 0, 0, true, false},
        {"YllCorner 3750120", true, 0, 0, 0, 3750120.0, 0, 0, false, true},
        {"dx 2", true, 0, 0, 0, 0, 2.0, 0, false, false},
        {"DY 3", true, 0, 0, 0, 0, 0, 3.0, false, false},
        // ncols and nrows count cells only as positive whole numbers
        {"ncols 5.5", true, 0, 0, 0, 0, 0, 0, false, false},
        {"ncols -3", true, 0, 0, 0, 0, 0, 0, false, false},
        {"nrows 0", true, 0, 0, 0, 0, 0, 0, false, false},
        // not taken
        {"ncols", false, 0, 0, 0, 0, 0, 0, false, false},
        {"cols 5", false, 0, 0, 0, 0, 0, 0, false, false},
        {"cellsize abc", false, 0, 0, 0, 0, 0, 0, false, false},
        {"cellsize nan", false, 0, 0, 0, 0, 0, 0, false, false},
        {"xllcenter inf", false, 0, 0, 0, 0, 0, 0, false, false},
        {"", false, 0, 0, 0, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        // A new reader per line, or values from an earlier line would show up in the fields
        // expected to be 0.
        AscImporter reader(nullptr, nullptr);
        EXPECT_EQ(reader.parseHeaderLine(c.line), c.taken) << c.line;
        EXPECT_EQ(reader.header.ncols, c.ncols) << c.line;
        EXPECT_EQ(reader.header.nrows, c.nrows) << c.line;
        EXPECT_EQ(reader.header.xllcenter, c.xll) << c.line;
        EXPECT_EQ(reader.header.yllcenter, c.yll) << c.line;
        EXPECT_EQ(reader.header.cellsizeX, c.cellX) << c.line;
        EXPECT_EQ(reader.header.cellsizeY, c.cellY) << c.line;
        EXPECT_EQ(reader.header.xllIsCorner, c.xCorner) << c.line;
        EXPECT_EQ(reader.header.yllIsCorner, c.yCorner) << c.line;
        // None of these keys may switch on the no-data value.
        EXPECT_FALSE(reader.hasNoData) << c.line;
    }
}

TEST(AscHeaderLine, NoDataValueInAnyCase)
{
    for (const char* line : {"nodata_value -99", "NODATA_value -99", "NODATA_VALUE -99.0"}) {
        AscImporter reader(nullptr, nullptr);
        EXPECT_TRUE(reader.parseHeaderLine(line)) << line;
        EXPECT_TRUE(reader.hasNoData) << line;
        EXPECT_EQ(reader.noData, -99.0) << line;
    }
    AscImporter reader(nullptr, nullptr);
    // NaN is a valid no-data value, although the same word is refused for cellsize.
    EXPECT_TRUE(reader.parseHeaderLine("NODATA_value nan"));
    EXPECT_TRUE(reader.hasNoData);
    // NaN compares unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(reader.noData));
}

TEST(AscHeaderLine, LaterLinesOverwriteAndCellsizeSetsBoth)
{
    AscImporter reader(nullptr, nullptr);
    reader.parseHeaderLine("dx 2");
    reader.parseHeaderLine("dy 3");
    EXPECT_EQ(reader.header.cellsizeX, 2.0);
    EXPECT_EQ(reader.header.cellsizeY, 3.0);
    // cellsize replaces both earlier values, 2 and 3, so the last line given wins.
    reader.parseHeaderLine("cellsize 4");
    EXPECT_EQ(reader.header.cellsizeX, 4.0);
    EXPECT_EQ(reader.header.cellsizeY, 4.0);
    reader.parseHeaderLine("xllcorner 10");
    reader.parseHeaderLine("xllcenter 20");
    EXPECT_EQ(reader.header.xllcenter, 20.0);
    // The centre key must also clear the flag set by xllcorner; otherwise the tie point would be
    // moved by half a cell from a coordinate that is already a centre.
    EXPECT_FALSE(reader.header.xllIsCorner);
}

TEST(AscHeaderLine, CountBeyondThirtyTwoBitsIsMarked)
{
    AscImporter reader(nullptr, nullptr);
    // 3000000000 is above 2147483647, the largest 32-bit signed value. The line is still taken,
    // the count stays 0, and the flag tells this apart from a count that was never given.
    EXPECT_TRUE(reader.parseHeaderLine("ncols 3000000000"));
    EXPECT_EQ(reader.header.ncols, 0);
    EXPECT_TRUE(reader.header.ncolsTooLarge);
    reader.parseHeaderLine("ncols 30");
    EXPECT_EQ(reader.header.ncols, 30);
    // A later count that fits clears the mark as well as setting the value.
    EXPECT_FALSE(reader.header.ncolsTooLarge);
}

// The lower-left cell centre sits half a cell inside xllcorner/yllcorner; the tie point is
// column 0 of the last row.
TEST(AscHeaderLine, TiePointFromCornerOrCentre)
{
    AscImporter reader(nullptr, nullptr);
    reader.parseHeaderLine("nrows 5");
    // The corner comes before dx here, so the half cell cannot be added while this line is parsed;
    // it has to wait for initTiePoint.
    reader.parseHeaderLine("xllcorner 440720");
    reader.parseHeaderLine("yllcenter 3750150");
    reader.parseHeaderLine("dx 60");
    reader.parseHeaderLine("dy 30");
    reader.initTiePoint();
    EXPECT_EQ(reader.mdlTiePnt.I, 0.0);
    // Rows count from 0, so the last of 5 rows is 4.
    EXPECT_EQ(reader.mdlTiePnt.J, 4.0);
    EXPECT_EQ(reader.mdlTiePnt.K, 0.0);
    // The corner moves by half of dx: 440720 + 60 / 2 = 440750. The y value was given as a centre
    // and stays at 3750150, without the 15 that half of dy would add.
    EXPECT_EQ(reader.mdlTiePnt.X, 440750.0);
    EXPECT_EQ(reader.mdlTiePnt.Y, 3750150.0);
    EXPECT_EQ(reader.mdlTiePnt.Z, 0.0);
    EXPECT_EQ(reader.imgScale.x, 60.0);
    EXPECT_EQ(reader.imgScale.y, 30.0);
    EXPECT_EQ(reader.imgScale.z, 1.0);
}

} // namespace
