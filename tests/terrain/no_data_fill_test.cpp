// The fill of no-data cells: the harmonic surface a direct solve (numpy, in
// harmonic_fill.py) finds on small grids, a plane kept exactly, the search limit, and the
// count and replacement around it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "terrain/no_data_fill.h"
#include "tests/support/temp_folder.h"

namespace {

// Checks the fill of missing heights on small row-major grids in which NaN marks a cell without
// data. One test writes each grid to a temporary file, has a Python script solve it and compares
// the two results cell by cell. The other needs no Python, because it cuts a hole in a plane it
// computed itself. The fill works in place, so the expected result is always taken from the grid
// before the fill runs.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

bool numpyAvailable() { return std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0; }

// The reference's filled grid, or an empty one when it could not be run.
std::vector<double> referenceFill(const std::vector<float>& grid, int width, int height, int limit)
{
    testsupport::TempFolder folder("no_data_fill");
    std::ostringstream text;
    text << width << " " << height << "\n";
    for (float v : grid)
        text << (std::isnan(v) ? std::string("nan") : std::to_string(v)) << "\n";
    folder.write("grid.txt", text.str());
    const std::string command = "/usr/bin/python3 " VENDRAL_SOURCE_DIR "/tests/terrain/harmonic_fill.py " +
                                folder.at("grid.txt") + " " + std::to_string(limit) + " > " + folder.at("out.txt");
    std::vector<double> out;
    // A nonzero status gives an empty vector, which the caller's size check turns into a failure
    // before any cell is indexed.
    if (std::system(command.c_str()) != 0)
        return out;
    std::ifstream in(folder.at("out.txt"));
    std::string word;
    while (in >> word)
        out.push_back(word == "nan" ? std::nan("") : std::stod(word));
    return out;
}

// Grids as rows of text: a number, or "." for no-data.
std::vector<float> grid(const std::vector<std::string>& rows)
{
    std::vector<float> out;
    for (const std::string& row : rows) {
        std::istringstream in(row);
        std::string word;
        while (in >> word)
            out.push_back(word == "." ? kNaN : std::stof(word));
    }
    return out;
}

TEST(NoDataFill, AgreesWithADirectSolve)
{
    if (!numpyAvailable())
        GTEST_SKIP() << "/usr/bin/python3 with numpy is needed for the reference";
    struct Case {
        const char* name;
        int width, height, limit;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"one cell", 3, 3, 100, {"1 2 3", "4 . 6", "7 8 20"}},
        {"a pit in a slope", 6, 5, 100,
         {"500 510 520 530 540 550", "505 . . . 545 555", "510 . . . 550 560", "515 525 . 545 555 565",
          "520 530 540 550 560 570"}},
        {"open to the edge", 5, 4, 100, {". . 3 4 5", ". . 4 5 6", "3 4 . . 7", "4 5 6 7 8"}},
        {"beyond the limit", 7, 3, 2, {"10 . . . . . 40", "10 . . . . . 40", "10 . . . . . 40"}},
        {"an island of values", 5, 5, 100, {". . . . .", ". . . . .", ". . 985 . .", ". . . . .", ". . . . ."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> heights = grid(c.rows);
        // The rows are simply joined and carry no width of their own, so this compares only the
        // total; a short row made up for by a long one would pass and shift the samples between
        // them.
        ASSERT_EQ(heights.size(), std::size_t(c.width * c.height));
        // The reference has to read the grid before fillNoData overwrites it.
        const std::vector<double> expected = referenceFill(heights, c.width, c.height, c.limit);
        ASSERT_EQ(expected.size(), heights.size());
        const std::int64_t missing = countNoData(heights.data(), heights.size());
        std::int64_t expectedFilled = 0;
        // Counts the cells missing in the input that the reference gave a value; those it left as
        // NaN are not expected to be filled.
        for (std::size_t i = 0; i < heights.size(); ++i)
            expectedFilled += std::isnan(heights[i]) && !std::isnan(expected[i]) ? 1 : 0;
        EXPECT_EQ(fillNoData(heights.data(), c.width, c.height, c.limit), expectedFilled);
        EXPECT_EQ(countNoData(heights.data(), heights.size()), missing - expectedFilled);
        for (std::size_t i = 0; i < heights.size(); ++i) {
            // NaN is near nothing, itself included, so cells the reference left empty need their
            // own check.
            if (std::isnan(expected[i]))
                EXPECT_TRUE(std::isnan(heights[i])) << "cell " << i << " lies beyond the limit";
            else
                EXPECT_NEAR(heights[i], expected[i], 1e-3) << "cell " << i;
        }
    }
}

// A plane is harmonic, so a hole in one is filled with the plane itself, whatever its shape.
TEST(NoDataFill, KeepsAPlaneAndLeavesGridsWithoutNoDataAlone)
{
    const int w = 40, h = 30;
    std::vector<float> heights(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            heights[std::size_t(y * w + x)] = 600.0f + 2.0f * x - 0.5f * y;
    const std::vector<float> plane = heights;
    // Row y loses the y columns from 5 to 4 + y: 3 cells in row 3, 24 cells (columns 5 to 28) in
    // row 24, 297 in all. The hole is a staircase that never touches the grid's edge, so there are
    // known heights all round it.
    for (int y = 3; y < 25; ++y)
        for (int x = 5; x < 5 + y; ++x)
            heights[std::size_t(y * w + x)] = kNaN;
    // The count is only a lower bound; the loop after it is stricter, since a single cell still
    // NaN fails ASSERT_NEAR.
    EXPECT_GT(fillNoData(heights.data(), w, h, kFillSearchCells), 200);
    for (std::size_t i = 0; i < heights.size(); ++i)
        ASSERT_NEAR(heights[i], plane[i], 2e-3) << i;

    std::vector<float> whole = plane;
    EXPECT_EQ(fillNoData(whole.data(), w, h, kFillSearchCells), 0);
    // The comparison is exact: a grid without gaps must come back with the same floats, not merely
    // close ones.
    EXPECT_EQ(whole, plane);
    std::vector<float> empty(12, kNaN);
    EXPECT_EQ(fillNoData(empty.data(), 4, 3, kFillSearchCells), 0) << "nothing to fill from";
    // Only NaN cells are replaced, so twelve times -5 also shows that the failed fill wrote no
    // numbers of its own.
    replaceNoData(empty.data(), empty.size(), -5.0f);
    EXPECT_EQ(empty, std::vector<float>(12, -5.0f));
}

} // namespace
