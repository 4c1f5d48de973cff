// The one cut of a section into groups, as the builder builds it and the output limit counts it.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "terrain/segment_plan.h"

namespace {

// Checks how a row of samples is cut into segments, first the default number of segments and then
// the ranges themselves. A range is half open and shares its border sample with the next, so n
// samples hold n - 1 cells to divide. The plan is made for both axes at once, and each case is run
// along either one.
TEST(DefaultSegmentsTest, RoundsToFiftySampleSegmentsAndSkipsTwentyFive)
{
    // 74 / 50 rounds to 1 and 75 / 50 to 2. 1225 / 50 = 24.5 rounds to 25, which becomes 26; the
    // extra one also shows at 2000 (40 to 41) and 2474 (49 to 50), but not at 2500, which stays
    // 50.
    const std::pair<std::int32_t, std::int32_t> rows[] = {
        {0, 1},    {10, 1},   {74, 1},   {75, 2},   {1000, 20}, {1224, 24},
        {1225, 26}, {2474, 50}, {2500, 50}, {3725, 76}, {2000, 41}, {1274, 26},
    };
    for (const auto& [samples, segments] : rows)
        EXPECT_EQ(defaultSegments(samples), segments) << samples;
}

std::vector<std::pair<std::int32_t, std::int32_t>> ranges(const std::vector<SegmentRange>& cut)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const SegmentRange& r : cut)
        out.emplace_back(r.begin, r.end);
    return out;
}

TEST(SegmentPlan, NeighboursShareTheirBorderAndTheLastRunsToTheEdge)
{
    struct Case {
        std::int32_t samples, segments, effective;
        std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
    };
    // 6 samples are 5 cells: four segments take 1, 1, 1 and 2, the last absorbing the rest. 100
    // samples are 99 cells, cut into 50 and 49, with sample 50 in both ranges.
    const Case cases[] = {
        {5, 2, 2, {{0, 3}, {2, 5}}},
        {7, 3, 3, {{0, 3}, {2, 5}, {4, 7}}},
        {10, 3, 3, {{0, 4}, {3, 7}, {6, 10}}},
        {6, 4, 4, {{0, 2}, {1, 3}, {2, 4}, {3, 6}}},
        {10, 0, 1, {{0, 10}}},                              // 0: the default, one segment up to 74 samples
        {100, 0, 2, {{0, 51}, {50, 100}}},                  // the default for 100 samples
        {4, 20, 3, {{0, 2}, {1, 3}, {2, 4}}},               // more segments than cells: one cell each
        {4, -2, 3, {{0, 2}, {1, 3}, {2, 4}}},               // a negative count too
        {2, 1, 1, {{0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples, " + std::to_string(c.segments) + " segments");
        // The other axis has 2 samples, a single cell, so its only range is 0 to 2.
        const SegmentPlan across = planSegments(c.samples, 2, c.segments, 1);
        EXPECT_EQ(across.segmentsX, c.effective);
        EXPECT_EQ(ranges(across.columns), c.ranges);
        EXPECT_EQ(ranges(across.rows), (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 2}}));
        const SegmentPlan down = planSegments(2, c.samples, 1, c.segments);
        EXPECT_EQ(down.segmentsY, c.effective);
        EXPECT_EQ(ranges(down.rows), c.ranges);
    }
}

TEST(SegmentPlan, NoCellNoRanges)
{
    // One sample spans no cell, and one such side empties both lists, even though the 5 samples of
    // the other side could be cut.
    for (const auto& [w, h] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{0, 0}, std::pair{-3, 4}}) {
        const SegmentPlan plan = planSegments(w, h, 1, 1);
        EXPECT_TRUE(plan.columns.empty() && plan.rows.empty()) << w << " x " << h;
    }
}

} // namespace
