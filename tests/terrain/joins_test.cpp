// The joins as values: the strip between two touching sections of one grid, and what is
// left alone.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "terrain/joins.h"

namespace {

// Records a section of w x h samples of 10 m cells at grid column col, row row (metres from
// the reference at the grid's origin), heights all z.
void record(TerrainJoins& joins, std::int32_t index, std::int32_t col, std::int32_t row, std::int32_t w,
            std::int32_t h, float z, const TerrainPlan& plan = {})
{
    const std::vector<float> heights(std::size_t(w) * h, z);
    const double origin[3] = {col * 10.0, -row * 10.0, 0.0};
    joins.recordSides(index, w, h, PixelScale{10, 10, 1}, heights.data(), origin, plan, 1.0, nullptr);
}

TEST(TerrainJoins, TouchingSectionsGetOneStripPerSide)
{
    TerrainJoins joins;
    record(joins, 0, 0, 0, 3, 3, 5.0f);
    EXPECT_TRUE(joins.joinLast().empty()) << "nothing to join the first section to";
    record(joins, 4, 3, 0, 2, 3, 7.0f); // its first column is the one after the first's last
    const std::vector<JoinPiece> pieces = joins.joinLast();
    ASSERT_EQ(pieces.size(), 1u);
    const JoinPiece& strip = pieces[0];
    EXPECT_TRUE(strip.strip);
    EXPECT_EQ(strip.earlier, 0);
    EXPECT_EQ(strip.later, 4);
    EXPECT_EQ(strip.cells, 2);
    ASSERT_EQ(strip.piece.triangles.size(), 4u * 3);
    for (std::size_t v = 0; v < strip.piece.points.size(); v += 3) {
        const double x = strip.piece.points[v], z = strip.piece.points[v + 2];
        EXPECT_TRUE((x == 20.0 && z == 5.0) || (x == 30.0 && z == 7.0)) << x << " " << z;
    }
    EXPECT_TRUE(joins.joinLast().empty()) << "each section is joined once";
    EXPECT_EQ(joins.sections().size(), 2u);
}

TEST(TerrainJoins, OverlappingOffGridAndFarSectionsAreLeftAlone)
{
    struct Row {
        const char* what;
        std::int32_t col, row;
        double shiftX; // metres off the grid
    } rows[] = {{"overlapping", 1, 1, 0.0}, {"far", 10, 0, 0.0}, {"off the grid", 3, 0, 4.0}};
    for (const Row& r : rows) {
        TerrainJoins joins;
        record(joins, 0, 0, 0, 3, 3, 1.0f);
        const std::vector<float> heights(9, 1.0f);
        const double origin[3] = {r.col * 10.0 + r.shiftX, -r.row * 10.0, 0.0};
        joins.recordSides(1, 3, 3, PixelScale{10, 10, 1}, heights.data(), origin, TerrainPlan{}, 1.0, nullptr);
        EXPECT_TRUE(joins.joinLast().empty()) << r.what;
    }
}

// Copies of one section on one place overlap each other, yet each copy still gets its own
// strip to every section beside it, in the order they were built.
TEST(TerrainJoins, StackedCopiesEachJoinTheirNeighbours)
{
    struct Step {
        std::int32_t col; // a 3 x 3 section at column 0 or a 2 x 3 one at column 3
        std::vector<std::pair<std::int32_t, std::int32_t>> strips; // earlier, later
    } steps[] = {{0, {}}, {0, {}}, {3, {{0, 2}, {1, 2}}}, {3, {{0, 3}, {1, 3}}}, {0, {{2, 4}, {3, 4}}}};
    TerrainJoins joins;
    std::int32_t index = 0;
    for (const Step& step : steps) {
        record(joins, index, step.col, 0, step.col == 0 ? 3 : 2, 3, float(index));
        std::vector<std::pair<std::int32_t, std::int32_t>> strips;
        for (const JoinPiece& p : joins.joinLast()) {
            EXPECT_TRUE(p.strip) << "section " << index << ": no corner has three sections";
            EXPECT_EQ(p.piece.triangles.size(), 4u * 3) << "section " << index;
            strips.emplace_back(p.earlier, p.later);
        }
        EXPECT_EQ(strips, step.strips) << "section " << index;
        ++index;
    }
}

} // namespace
