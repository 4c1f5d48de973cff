// Hostile ASCII grids through a whole import: each ends with a clear message or a model
// whose every vertex is finite. Truncations, CR-only line ends, tokens that do not scan
// and grids past the int32 count are held by the reader's own tests (AscReadGrid.*,
// AscSection.EveryTruncationIsSafe); these add what reaches the model file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/section_run.h"
#include "ascgrid/asc_importer.h"
#include "job/import_job.h"
#include "tests/robustness/robust_support.h"

namespace {

using robust::Folder;

const std::string kPlace = "xllcorner 500000\nyllcorner 5200000\ncellsize 10\n";

struct AscCase {
    const char* name;
    std::string grid;
    const char* corners;
    int groups;          // groups with faces in the model file; -1: not checked
    const char* message; // a line the log must hold, or null
};

// The model dropped part of the section's terrain (degenerate or unplaceable triangles).
const char* const kIncomplete = "ERROR: The terrain of file section 0 could not be built completely.\n";

class RobustAsc : public ::testing::TestWithParam<AscCase> {};

TEST_P(RobustAsc, ModelHoldsOnlyFiniteVertices)
{
    const AscCase& c = GetParam();
    Folder folder;
    folder.write("grid.asc", c.grid);
    const std::string cfg = folder.write("import.cfg", robust::cfgSection(folder.path(), "grid.asc", c.corners));
    const std::string out = folder.at("out.obj");
    const robust::Import r = robust::importInProcess(cfg, out);
    ASSERT_EQ(r.sections, 1) << r.log;
    // No terrain, no model file: the import fails and says why.
    EXPECT_EQ(r.result, robust::fileExists(out)) << r.log;
    if (c.groups >= 0) {
        EXPECT_EQ(r.result, c.groups > 0) << r.log;
    }
    if (!r.result) {
        EXPECT_TRUE(r.log.find("WARNING: File section 0 built no terrain: ") != std::string::npos ||
                    r.log.find(kIncomplete) != std::string::npos)
            << r.log;
    }
    if (c.message) {
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    }
    if (c.groups >= 0) {
        EXPECT_EQ(robust::objGroups(out), c.groups) << r.log;
    }
    for (const double v : robust::objVertices(out))
        ASSERT_TRUE(std::isfinite(v)) << robust::readFile(out).substr(0, 2000);
    EXPECT_EQ(robust::readFile(out).find("nan"), std::string::npos);
    EXPECT_EQ(robust::readFile(out).find("inf"), std::string::npos);
}

const char* const kTooLarge = "ERROR: The grid size in the header is too large. Ignoring file section 0.\n";

INSTANTIATE_TEST_SUITE_P(
    Hostile, RobustAsc,
    ::testing::Values(
        AscCase{"NcolsOfTwoToThe31", "ncols 2147483648\nnrows 2\n" + kPlace + "1 2 3 4\n", "(0, 0) (9, 9)", 0,
                kTooLarge},
        AscCase{"NegativeColumns", "ncols -3\nnrows 2\n" + kPlace + "1 2 3 4 5 6\n", "(0, 0) (9, 9)", 0, "Width=0 Height=2\n"},
        AscCase{"ZeroRows", "ncols 3\nnrows 0\n" + kPlace + "1 2 3\n", "(0, 0) (9, 9)", 0, nullptr},
        // Every vertex in one place: the model keeps no triangle of it, so nothing is saved.
        AscCase{"ZeroCellSize", "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 0\n1 2 3 4 5 6 7 8 9\n",
                "(0, 0) (2, 2)", 0, kIncomplete},
        AscCase{"NegativeCellSize", "ncols 3\nnrows 3\nxllcorner 500000\nyllcorner 5200000\ncellsize -10\n"
                "1 2 3 4 5 6 7 8 9\n", "(0, 0) (2, 2)", 1, nullptr},
        // Heights that are not finite, or become so as floats, are no data; so are +-3.4e38
        // in a grid without a no-data value (the voids GIS tools write), with a warning.
        AscCase{"NanAndInfHeights", "ncols 4\nnrows 3\n" + kPlace + "nan inf -inf 1e39\nNaN -1e39 INF infinity\n"
                "3.4e38 -3.4e38 1 2\n", "(0, 0) (3, 2)", 1,
                "WARNING: File section 0 has 2 heights beyond 1e30 in magnitude and no no-data value; they are taken "
                "as no-data.\n"},
        AscCase{"NanNoDataValue", "ncols 2\nnrows 2\n" + kPlace + "nodata_value nan\nnan 1\n2 nan\n", "(0, 0) (1, 1)", 1,
                nullptr},
        // A position no map has: the vertices would not be finite in the model's units.
        AscCase{"PositionBeyondAnyMap", "ncols 2\nnrows 2\nxllcorner 1e308\nyllcorner -1e308\ncellsize 1e308\n1 2 3 4\n",
                "(0, 0) (1, 1)", 0,
                "WARNING: File section 0 built no terrain: its georeference gives positions that are not finite.\n"},
        AscCase{"OnePixelRectangle", "ncols 3\nnrows 3\n" + kPlace + "1 2 3 4 5 6 7 8 9\n", "(1, 1) (1, 1)", 0,
                "ERROR: Map section is too small to build a mesh.\n"},
        AscCase{"RectangleOutsideTheGrid", "ncols 3\nnrows 3\n" + kPlace + "1 2 3 4 5 6 7 8 9\n",
                "(100, 100) (200, 200)", 0, nullptr}),
    [](const ::testing::TestParamInfo<AscCase>& info) { return std::string(info.param.name); });

// Corners at the ends of the int32 range in two sections of one grid: clamped to the grid
// for the window, compared as given for the overlap warning, without overflow.
TEST(RobustAscCorners, Int32ExtremesInTwoSections)
{
    Folder folder;
    folder.write("grid.asc", robust::ascGrid(5, 4));
    const char* extreme = "(-2147483648, -2147483648) (2147483647, 2147483647)";
    const std::string cfg = folder.write(
        "import.cfg", robust::cfgSection(folder.path(), "grid.asc", extreme, "UTMZONE = 33N\n") +
                          robust::cfgSection(folder.path(), "grid.asc", "(2147483647, 2147483647) (-2147483648, 0)"));
    const std::string out = folder.at("out.obj");
    const robust::Import r = robust::importInProcess(cfg, out);
    ASSERT_EQ(r.sections, 2) << r.log;
    EXPECT_TRUE(r.result) << r.log;
    EXPECT_NE(r.log.find("WARNING: "), std::string::npos) << r.log; // the overlap
    EXPECT_EQ(robust::objGroups(out), 2) << r.log;
    for (const double v : robust::objVertices(out))
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace

namespace {

// A grid cannot hold more values than its file has bytes: such a header is refused before
// the grid is allocated (here 40000 x 40000 floats, 6.4 GB, from a file of 80 bytes).
TEST(RobustAscHeader, MoreCellsThanTheFileHasBytesAreRefusedBeforeAllocating)
{
    Folder folder;
    struct Row {
        std::string grid;
        int result;
    };
    const Row rows[] = {
        {"ncols 40000\nnrows 40000\n" + kPlace + "1 2 3 4\n", ASC_FILE_UNUSABLE},
        {"ncols 100\nnrows 100\n" + kPlace + "1 2 3 4\n", ASC_FILE_UNUSABLE},
        // Found by fuzz_ascgrid: a window over such a grid was built as a mesh of millions of
        // cells from a file of 100 bytes, running out of time and memory.
        {"ncols 3\nnrows 300952000\nNODATA_value 9\n1 2 3 4\n5 -9995 99 3 8\n9\n", ASC_FILE_UNUSABLE},
        // As many cells as bytes still reads, with the missing values 0.
        {"ncols 4\nnrows 4\n1 2 3 4\n", ASC_OK},
    };
    for (const Row& row : rows) {
        const std::string path = folder.write("claims.asc", row.grid);
        ImportJob job;
        SectionRecord* section = allocSectionRecord();
        std::snprintf(section->path, sizeof(section->path), "%s", path.c_str());
        section->corners = PixelCorners{0, 0, 9, 9};
        section->cornersCount = 4;
        AscImporter reader(&job.debugFlag, &job.systems);
        ::testing::internal::CaptureStdout();
        const int result = testsupport::runSection(reader, job, nullptr, section, 0).status;
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, row.result) << row.grid;
        if (row.result == ASC_FILE_UNUSABLE) {
            EXPECT_EQ(log, kTooLarge) << row.grid;
            EXPECT_EQ(reader.grid, nullptr);
            EXPECT_EQ(job.mapParameters.count, 0);
        }
        job.releaseMapParameters();
    }
}

} // namespace
