// Terrain mesh builder: segments, placement, scaling, the result rules, createMesh.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "model/model_context.h"
#include "tests/model/model_test_support.h"

namespace {

using TerrainTest = ModelFixture;

// Builds terrain from small height buffers, then reads the groups back out of the model and
// compares their points, faces and edges with values worked out by hand. Most tests go through the
// fixture's build helper. Others call buildTerrain directly with an origin, or createMesh with the
// shared reference, which has been offered the sections' tie points beforehand. Units are set
// before a build because the expected coordinates depend on them. The failure tests arm a chosen
// SU call to fail, build, and check both the returned result and what remains in the model.
TEST_F(TerrainTest, AThreeByThreeBufferIsOneGroupOfEightSoftTriangles)
{
    setUnits(SUModelUnits_Meters);
    ASSERT_TRUE(build(map, 3, 3));
    const auto groups = readGroups(context->model);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].vertices(), 9u);
    EXPECT_EQ(groups[0].faces, 8u);
    EXPECT_EQ(groups[0].edges, 16u);
    EXPECT_EQ(groups[0].softEdges, 16u);
    // Row 0 is north: element (r, c) sits at x = c, y = -r, z = its height.
    EXPECT_EQ(groups[0].points[0], 0.0);
    EXPECT_EQ(groups[0].points[8 * 3 + 0], 2.0);
    EXPECT_EQ(groups[0].points[8 * 3 + 1], -2.0);
    EXPECT_EQ(groups[0].points[8 * 3 + 2], 202.0);
}

TEST_F(TerrainTest, HeightsAreScaledByTheUnitFactorOnly)
{
    // Inches; the section's z scale of 7 plays no part.
    const float heights[4] = {10.0f, 10.0f, 10.0f, 10.0f};
    const double origin[3] = {0, 0, 0};
    ASSERT_TRUE(context->buildTerrain(2, 2, map, heights, origin));
    const auto groups = readGroups(context->model);
    ASSERT_EQ(groups.size(), 1u);
    // Points lie flat as x, y, z triples, so index 2 is the first vertex's height and index 3 the
    // second vertex's x. 10 m times 39.37007874 inches gives 393.70; a z scale of 7 would have
    // given about 2755.9.
    EXPECT_EQ(groups[0].points[2], 393.7007874015748);
    EXPECT_EQ(groups[0].points[3], 39.37007874015748); // one column east, 1 m
}

TEST_F(TerrainTest, TwoSectionsArePlacedRelativeToTheReference)
{
    setUnits(SUModelUnits_Centimeters);
    MapParameters* first = newMap(500000.0, 6600000.0);
    MapParameters* second = newMap(500010.0, 6599980.0);
    first->scale = {2.0, 2.0, 1.0};
    // Both tie points are offered before either mesh is built, so the two sections are placed
    // against the same reference.
    for (MapParameters* m : {first, second})
        reference.offer(m->tiePoint, m->utmZone, 0, 0, 0, "Sweden", "Somewhere");
    const std::vector<float> h = ramp(3, 3);
    ASSERT_TRUE(createMesh(&debug, context, h.data(), 3, 3, first, nullptr, &reference));
    ASSERT_TRUE(createMesh(&debug, context, h.data(), 3, 3, second, nullptr, &reference));
    const auto groups = readGroups(context->model);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].points[0], 0.0);
    EXPECT_EQ(groups[0].points[1], 0.0);
    EXPECT_EQ(groups[0].points[3], 200.0); // 2 m per column in centimetres
    // The second tie point lies 10 m east and 20 m south of the first: 1000 and -2000 cm. The
    // first section's scale of 2 stretches its own columns but not this offset.
    EXPECT_EQ(groups[1].points[0], 1000.0);
    EXPECT_EQ(groups[1].points[1], -2000.0);
}

TEST_F(TerrainTest, SegmentsShareTheirBorderColumnsAndRows)
{
    // In metres one column is one unit, so the x values read back below are column numbers.
    setUnits(SUModelUnits_Meters);
    // Column ranges for width / segments asked; rows stay one segment.
    struct Row {
        // Ranges are half-open, and neighbours overlap by one column so that the meshes meet
        // without a gap. A segment spans width / segments + 1 columns, cut off at the width: 100 /
        // 3 + 1 = 34 gives [0, 34), [33, 67), [66, 100). Width 10 in 10 segments gives nine
        // groups, as a tenth would start on column 9 and hold no cell.
        std::int32_t width, segments;
        std::vector<std::pair<int, int>> ranges;
    } rows[] = {
        {100, 2, {{0, 51}, {50, 100}}},
        {100, 4, {{0, 26}, {25, 51}, {50, 76}, {75, 100}}},
        {100, 3, {{0, 34}, {33, 67}, {66, 100}}},
        {101, 2, {{0, 51}, {50, 101}}},
        {10, 20, {{0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 8}, {7, 9}, {8, 10}}},
        {10, 10, {{0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 8}, {7, 9}, {8, 10}}},
        {5, -2, {{0, 2}, {1, 3}, {2, 4}, {3, 5}}}, // width / -2 < 1: width - 1 segments
        {5, 0, {{0, 5}}},                          // called without createMesh: the default
    };
    for (const Row& row : rows) {
        // Each row gets an empty model; otherwise the groups of earlier rows would be counted
        // again.
        SUModelRef old = context->model;
        SUModelRelease(&old);
        context->model = SUModelRef{nullptr};
        ASSERT_EQ(SUModelCreate(&context->model), SU_ERROR_NONE);
        MapParameters* m = newMap(0, 0, row.segments, 1);
        ASSERT_TRUE(build(m, row.width, 3)) << row.width << "/" << row.segments;
        const auto groups = readGroups(context->model);
        ASSERT_EQ(groups.size(), row.ranges.size()) << row.width << "/" << row.segments;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const auto [x0, x1] = row.ranges[g];
            EXPECT_EQ(groups[g].minX(), x0) << row.width << "/" << row.segments << " #" << g;
            // The end of the range is exclusive, so the last column is x1 - 1: 50 for [0, 51).
            EXPECT_EQ(groups[g].maxX(), x1 - 1) << row.width << "/" << row.segments << " #" << g;
            EXPECT_EQ(groups[g].vertices(), std::size_t(x1 - x0) * 3);
            EXPECT_EQ(groups[g].softEdges, groups[g].edges);
        }
    }
}

TEST_F(TerrainTest, SegmentRowsShareRowsToo)
{
    setUnits(SUModelUnits_Meters);
    MapParameters* m = newMap(0, 0, 2, 2);
    ASSERT_TRUE(build(m, 5, 5));
    const auto groups = readGroups(context->model);
    ASSERT_EQ(groups.size(), 4u);
    // pr = 5 / 2 + 1 = 3: rows [0, 3) and [2, 5); the same for columns.
    for (const auto& g : groups)
        EXPECT_EQ(g.vertices(), 9u);
    // Groups come row by row, so with two segments across, index 2 is the first of the second row.
    EXPECT_EQ(groups[2].points[1], -2.0); // second segment row starts on row 2
}

TEST_F(TerrainTest, DefaultSegmentsForAWidthOf1225)
{
    setUnits(SUModelUnits_Meters);
    map->section->segmentsX = 0;
    map->section->segmentsY = 0;
    const std::vector<float> h(1225 * 2, 0.0f);
    reference.offer(map->tiePoint, map->utmZone, 0, 0, 0, "", "");
    ASSERT_TRUE(createMesh(&debug, context, h.data(), 1225, 2, map, nullptr, &reference));
    // The cut takes the defaults; the configuration keeps its 0.
    EXPECT_EQ(map->section->segmentsX, 0);
    EXPECT_EQ(map->section->segmentsY, 0);
    // Two rows of heights hold a single row of cells, so all 26 groups come from cutting the
    // width.
    EXPECT_EQ(readGroups(context->model).size(), 26u);
    EXPECT_EQ(tracker.segmentCount, 26);
}

TEST_F(TerrainTest, OnlyTheLastSegmentDecidesTheResult)
{
    // Width 4 in two segments gives columns [0, 3) and [2, 4). The first segment has 3 x 3 = 9
    // vertices, which makes the tenth SUGeometryInputAddVertex the first one of the second
    // segment.
    struct Row {
        const char* call;
        int nth;
        bool result;
        std::size_t groupsWithFaces;
    } rows[] = {
        {"SUGroupCreate", 1, true, 1},      // the first of two fails, the last succeeds
        {"SUGroupCreate", 2, false, 1},     // the last fails
        {"SUGroupGetEntities", 2, false, 1},
        {"SUGeometryInputCreate", 1, true, 1},
        {"SUEntitiesFill", 2, false, 1},
        {"SUGeometryInputAddVertex", 10, false, 1}, // one vertex of the second segment
        {"SUEntitiesGetEdges", 2, false, 2},        // built, but no edge found to soften
    };
    for (const Row& row : rows) {
        SUModelRef old = context->model;
        SUModelRelease(&old);
        context->model = SUModelRef{nullptr};
        ASSERT_EQ(SUModelCreate(&context->model), SU_ERROR_NONE);
        SUTestReset();
        ASSERT_EQ(SUTestFailCall(row.call, row.nth), SU_ERROR_NONE);
        MapParameters* m = newMap(0, 0, 2, 1);
        EXPECT_EQ(build(m, 4, 3), row.result) << row.call << " " << row.nth;
        const auto groups = readGroups(context->model);
        std::size_t withFaces = 0;
        // Counting only groups with faces keeps an empty group left by a failed segment out of the
        // comparison.
        for (const auto& g : groups)
            withFaces += g.faces > 0;
        EXPECT_EQ(withFaces, row.groupsWithFaces) << row.call;
        SUTestReset();
    }
}

TEST_F(TerrainTest, NoRootEntitiesBuildsNothingAndLeavesTheTrackerAlone)
{
    ASSERT_EQ(SUTestFailCall("SUModelGetEntities", 1), SU_ERROR_NONE);
    // An arbitrary mark: finding it again shows that the failed build did not write the count.
    tracker.segmentCount = 77;
    EXPECT_FALSE(build(map, 3, 3));
    EXPECT_EQ(tracker.segmentCount, 77);
    EXPECT_TRUE(readGroups(context->model).empty());
}

TEST_F(TerrainTest, ARefusedTriangleIsReleasedAndTheEdgeCountDecides)
{
    setUnits(SUModelUnits_Meters);
    // 4 x 4: the centre cell is the fifth, its first triangle the ninth face; it has no edge
    // of its own, so every edge is still found.
    ASSERT_EQ(SUTestFailCall("SUGeometryInputAddFace", 9), SU_ERROR_NONE);
    EXPECT_TRUE(build(map, 4, 4));
    // Only the refused loop is released by the builder; an accepted one passes to the geometry
    // input.
    EXPECT_EQ(SUTestCallCount("SULoopInputRelease"), 1);
    auto groups = readGroups(context->model);
    ASSERT_EQ(groups.size(), 1u);
    // Nine cells make 18 triangles, less the refused one. The 33 edges are 12 along rows, 12 along
    // columns and 9 diagonals, all still held by neighbouring triangles.
    EXPECT_EQ(groups[0].faces, 17u);
    EXPECT_EQ(groups[0].edges, 33u);

    // A corner triangle takes a border edge with it: the count falls short.
    ASSERT_EQ(SUTestFailCall("SUGeometryInputAddFace", 1), SU_ERROR_NONE);
    EXPECT_FALSE(build(map, 3, 3));
}

TEST_F(TerrainTest, HandOverLogsAndChecksItsBuffer)
{
    const std::vector<float> h = ramp(3, 3);
    struct Row {
        const float* heights;
        std::int32_t width, height;
        bool debugOn;
        const char* log;
    } rows[] = {
        {nullptr, 3, 3, true, "ERROR: No buffer with pixel data."},
        {nullptr, 3, 3, false, ""},
        {h.data(), 1, 3, true, "ERROR: Map section is too small to build a mesh.\n"},
        {h.data(), 3, 1, true, "ERROR: Map section is too small to build a mesh.\n"},
        {h.data(), 0, 0, true, "ERROR: Map section is too small to build a mesh.\n"},
        {h.data(), 1, 1, false, ""},
    };
    for (const Row& row : rows) {
        // createMesh takes the flag by pointer, and the rows are const, hence the local copy. With
        // the flag off the result is still false, but nothing is printed.
        bool flag = row.debugOn;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(createMesh(&flag, context, row.heights, row.width, row.height, map, nullptr, &reference));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.log);
    }
    EXPECT_TRUE(readGroups(context->model).empty());
    EXPECT_EQ(map->section->segmentsX, 1); // untouched
    // The one-sample buffers never reach the driver either.
    EXPECT_FALSE(context->buildTerrain(1, 5, map, h.data(), std::array<double, 3>{}.data()));
    EXPECT_TRUE(readGroups(context->model).empty());
}

TEST_F(TerrainTest, HandOverReportsItsTime)
{
    const std::vector<float> h = ramp(3, 3);
    reference.offer(map->tiePoint, map->utmZone, 0, 0, 0, "", "");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(createMesh(&debug, context, h.data(), 3, 3, map, nullptr, &reference));
    const std::string log = testing::internal::GetCapturedStdout();
    // The time differs from run to run, so only the fixed start and end are compared. rfind with
    // position 0 matches at the very beginning or not at all.
    EXPECT_EQ(log.rfind("Mesh created after ", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 5), " sec\n") << log;
    bool quiet = false;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(createMesh(&quiet, context, h.data(), 3, 3, map, nullptr, &reference));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
