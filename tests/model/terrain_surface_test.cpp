// The built terrain as a surface: faces up, holes at no-data, the MAXERROR bound measured at
// every sample from the model's triangles, and the strips and corner patches that join
// sections touching on one grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/model_context.h"
#include "terrain/tin.h"
#include "tests/model/model_test_support.h"
#include "tests/model/surface_check.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kCell = 10.0;
constexpr double kWest = 1000.0, kNorth = 5000.0; // grid position (0, 0)

using HeightFn = std::function<float(int column, int row)>;

float rolling(int c, int r) { return float(100 + 3 * std::sin(c * 0.7) + 2 * std::cos(r * 0.45) + 0.1 * c * r); }

struct Options {
    double maxError = 0;
    std::int32_t segmentsX = 1, segmentsY = 1;
    double cell = kCell;
    double shiftX = 0; // metres beyond the grid position
};

// Sections cut from one 10 m grid, metres, the first one the reference.
class Sections : public ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        setUnits(SUModelUnits_Meters);
        // Grid position (0, 0) is the model's origin, whichever section comes first.
        reference.offer(TiePoint{0, 0, 0, kWest, kNorth, 0}, UtmZone{33, 0}, 0, 0, 0, "", "");
    }

    // Builds the window of columns col .. col + w - 1 and rows row .. row + h - 1; returns
    // what createMesh logged about joins.
    std::string add(int index, int col, int row, int w, int h, const HeightFn& fn = rolling, Options o = {})
    {
        MapParameters* m =
            newMap(kWest + col * kCell + o.shiftX, kNorth - row * kCell, o.segmentsX, o.segmentsY);
        m->scale = {o.cell, o.cell, 1.0};
        m->section->maxError = o.maxError;
        std::vector<float> heights(std::size_t(w) * h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                heights[std::size_t(r) * w + c] = fn(col + c, row + r);
        context->beginSection(index);
        testing::internal::CaptureStdout();
        createMesh(&debug, context, heights.data(), w, h, m, nullptr, &reference);
        std::string log = testing::internal::GetCapturedStdout();
        std::string joins;
        for (std::size_t at = log.find("INFO: Joined"); at != std::string::npos; at = log.find("INFO: Joined", at + 1))
            joins += log.substr(at, log.find('\n', at) - at + 1);
        return joins;
    }

    surface::Mesh mesh() const { return surface::readMesh(context->model); }
};

// Model x, y of grid position (column, row); the reference sits at grid (0, 0).
double gx(int column) { return column * kCell; }
double gy(int row) { return -row * kCell; }

struct Window {
    int col, row, w, h;
};

struct JoinCase {
    const char* name;
    std::vector<Window> windows; // in import order
    std::string joins;           // the debug lines
    std::size_t groups;
    std::size_t triangles;
    double cells; // plan area in cells
    Window outline; // when every cell of this window is covered exactly once; w 0: not checked
};

class Joins : public Sections, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(Joins, CloseTheGapBetweenTouchingSections)
{
    const JoinCase& c = GetParam();
    std::string joins;
    for (std::size_t k = 0; k < c.windows.size(); ++k) {
        const Window& w = c.windows[k];
        joins += add(int(k), w.col, w.row, w.w, w.h);
    }
    EXPECT_EQ(joins, c.joins);
    const surface::Mesh m = mesh();
    EXPECT_EQ(m.perGroup.size(), c.groups);
    EXPECT_EQ(m.triangles.size(), c.triangles);
    const Window& o = c.outline;
    const surface::Tiling t = surface::tiling(m, gx(o.col), gy(o.row + o.h - 1), gx(o.col + o.w - 1), gy(o.row));
    EXPECT_NEAR(t.area, c.cells * kCell * kCell, 1e-6);
    EXPECT_EQ(t.clockwise, 0u);
    EXPECT_EQ(t.overused, 0u);
    if (o.w > 0) {
        EXPECT_EQ(t.openInside, 0u);
    }
}

// Cells of a w x h window: (w - 1) (h - 1), two triangles each.
constexpr std::size_t tris(int w, int h) { return 2u * std::size_t(w - 1) * std::size_t(h - 1); }

const JoinCase kJoinCases[] = {
    {"EastOfTheFirst", {{0, 0, 5, 4}, {5, 0, 5, 4}}, "INFO: Joined file sections 0 and 1 along 3 cells.\n", 3,
     2 * tris(5, 4) + 6, 27, {0, 0, 10, 4}},
    {"WestOfTheFirst", {{5, 0, 5, 4}, {0, 0, 5, 4}}, "INFO: Joined file sections 0 and 1 along 3 cells.\n", 3,
     2 * tris(5, 4) + 6, 27, {0, 0, 10, 4}},
    {"SouthOfTheFirst", {{0, 0, 4, 3}, {0, 3, 4, 5}}, "INFO: Joined file sections 0 and 1 along 3 cells.\n", 3,
     tris(4, 3) + tris(4, 5) + 6, 21, {0, 0, 4, 8}},
    {"NorthOfTheFirst", {{0, 3, 4, 5}, {0, 0, 4, 3}}, "INFO: Joined file sections 0 and 1 along 3 cells.\n", 3,
     tris(4, 3) + tris(4, 5) + 6, 21, {0, 0, 4, 8}},
    // Only the rows both span: 2 .. 5.
    {"OffsetAlongTheJoin", {{0, 0, 5, 6}, {5, 2, 4, 6}}, "INFO: Joined file sections 0 and 1 along 3 cells.\n", 3,
     tris(5, 6) + tris(4, 6) + 6, 20 + 15 + 3, {0, 0, 0, 0}},
    // A and B side by side over C: three strips and the corner cell between all three.
    {"ThreeAsAT",
     {{0, 0, 4, 3}, {4, 0, 3, 3}, {0, 3, 7, 2}},
     "INFO: Joined file sections 0 and 1 along 2 cells.\n"
     "INFO: Joined file sections 0 and 2 along 3 cells.\n"
     "INFO: Joined file sections 1 and 2 along 2 cells.\n",
     3 + 3 + 1, tris(4, 3) + tris(3, 3) + tris(7, 2) + 4 + 6 + 4 + 2, 24, {0, 0, 7, 5}},
    // An L: the corner cell has three corners, closed by one triangle.
    {"ThreeAsAnL",
     {{0, 0, 4, 3}, {4, 0, 3, 3}, {0, 3, 4, 2}},
     "INFO: Joined file sections 0 and 1 along 2 cells.\n"
     "INFO: Joined file sections 0 and 2 along 3 cells.\n",
     3 + 2 + 1, tris(4, 3) + tris(3, 3) + tris(4, 2) + 4 + 6 + 1, 6 + 4 + 3 + 2 + 3 + 0.5, {0, 0, 0, 0}},
    // Four around one corner: its cell gets a triangle with the third section and the other
    // one with the fourth.
    {"FourAroundACorner",
     {{0, 0, 4, 3}, {4, 0, 3, 3}, {0, 3, 4, 2}, {4, 3, 3, 2}},
     "INFO: Joined file sections 0 and 1 along 2 cells.\n"
     "INFO: Joined file sections 0 and 2 along 3 cells.\n"
     "INFO: Joined file sections 1 and 3 along 2 cells.\n"
     "INFO: Joined file sections 2 and 3 along 1 cells.\n",
     4 + 4 + 2, tris(4, 3) + tris(3, 3) + tris(4, 2) + tris(3, 2) + 4 + 6 + 4 + 2 + 2, 24, {0, 0, 7, 5}},
    {"FourDiagonalsFirst",
     {{0, 0, 4, 3}, {4, 3, 3, 2}, {4, 0, 3, 3}, {0, 3, 4, 2}},
     "INFO: Joined file sections 0 and 2 along 2 cells.\n"
     "INFO: Joined file sections 1 and 2 along 2 cells.\n"
     "INFO: Joined file sections 0 and 3 along 3 cells.\n"
     "INFO: Joined file sections 1 and 3 along 1 cells.\n",
     4 + 4 + 2, tris(4, 3) + tris(3, 3) + tris(4, 2) + tris(3, 2) + 4 + 6 + 4 + 2 + 2, 24, {0, 0, 7, 5}},
    {"FourDiagonalsFirstOtherOrder",
     {{0, 0, 4, 3}, {4, 3, 3, 2}, {0, 3, 4, 2}, {4, 0, 3, 3}},
     "INFO: Joined file sections 0 and 2 along 3 cells.\n"
     "INFO: Joined file sections 1 and 2 along 1 cells.\n"
     "INFO: Joined file sections 0 and 3 along 2 cells.\n"
     "INFO: Joined file sections 1 and 3 along 2 cells.\n",
     4 + 4 + 2, tris(4, 3) + tris(3, 3) + tris(4, 2) + tris(3, 2) + 4 + 6 + 4 + 2 + 2, 24, {0, 0, 7, 5}},
    // Sections that do not qualify are left as they are.
    {"Overlapping", {{0, 0, 5, 4}, {4, 0, 5, 4}}, "", 2, 2 * tris(5, 4), 24, {0, 0, 0, 0}},
    {"TwoCellsApart", {{0, 0, 5, 4}, {6, 0, 5, 4}}, "", 2, 2 * tris(5, 4), 24, {0, 0, 0, 0}},
    {"CornerToCornerOnly", {{0, 0, 5, 4}, {5, 4, 5, 4}}, "", 2, 2 * tris(5, 4), 24, {0, 0, 0, 0}},
    {"OneRowInCommon", {{0, 0, 5, 4}, {5, 3, 5, 4}}, "", 2, 2 * tris(5, 4), 24, {0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Sections, Joins, ::testing::ValuesIn(kJoinCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sections, StripVerticesAreTheSectionsOwn)
{
    add(0, 0, 0, 5, 4);
    add(1, 5, 0, 5, 4);
    const surface::Mesh m = mesh();
    ASSERT_EQ(m.perGroup.size(), 3u);
    // Every strip corner is a vertex of the section beside it, to the bit.
    std::vector<surface::Point> sections;
    for (std::size_t t = 0; t < m.perGroup[0] + m.perGroup[1]; ++t)
        for (const auto& p : m.triangles[t])
            sections.push_back(p);
    for (std::size_t t = m.perGroup[0] + m.perGroup[1]; t < m.triangles.size(); ++t)
        for (const auto& p : m.triangles[t]) {
            EXPECT_NE(std::find(sections.begin(), sections.end(), p), sections.end());
            EXPECT_TRUE(p[0] == gx(4) || p[0] == gx(5)) << p[0];
        }
}

TEST_F(Sections, GridsThatDifferAreLeftAlone)
{
    Options finer;
    finer.cell = 5.0;
    EXPECT_EQ(add(0, 0, 0, 5, 4), "");
    EXPECT_EQ(add(1, 5, 0, 5, 4, rolling, finer), "");
    Options halfCell;
    halfCell.shiftX = 5.0;
    EXPECT_EQ(add(2, 0, 4, 5, 4, rolling, halfCell), "");
    EXPECT_EQ(mesh().perGroup.size(), 3u);
}

TEST_F(Sections, ASectionThatBuiltNothingJoinsNothing)
{
    add(0, 0, 0, 5, 4);
    EXPECT_EQ(add(1, 5, 0, 5, 4), "INFO: Joined file sections 0 and 1 along 3 cells.\n");
    // The third would touch the second, but its build finds no root entities.
    ASSERT_EQ(SUTestFailCall("SUModelGetEntities", 1), SU_ERROR_NONE);
    EXPECT_EQ(add(2, 10, 0, 5, 4), "");
    EXPECT_EQ(mesh().perGroup.size(), 3u);
}

TEST_F(Sections, NoDataOnAJoinLeavesItsCellsOpen)
{
    add(0, 0, 0, 5, 4);
    // Row 1 of the eastern section's first column is no-data: the strip loses the two cells
    // beside it, and the section its own two.
    add(1, 5, 0, 5, 4, [](int c, int r) { return c == 5 && r == 1 ? kNaN : rolling(c, r); });
    const surface::Mesh m = mesh();
    ASSERT_EQ(m.perGroup.size(), 3u);
    EXPECT_EQ(m.perGroup[1], tris(5, 4) - 4);
    EXPECT_EQ(m.perGroup[2], 2u);
}

TEST_F(Sections, SimplifiedSectionsMeetWithoutCracks)
{
    // Four tiles of a regular layout, each simplified in segments of its own.
    Options o;
    o.maxError = 0.5;
    o.segmentsX = 2;
    o.segmentsY = 3;
    EXPECT_EQ(add(0, 0, 0, 31, 40, rolling, o), "");
    EXPECT_EQ(add(1, 31, 0, 25, 40, rolling, o), "INFO: Joined file sections 0 and 1 along 39 cells.\n");
    EXPECT_EQ(add(2, 0, 40, 31, 9, rolling, o), "INFO: Joined file sections 0 and 2 along 30 cells.\n");
    EXPECT_EQ(add(3, 31, 40, 25, 9, rolling, o),
              "INFO: Joined file sections 1 and 3 along 24 cells.\n"
              "INFO: Joined file sections 2 and 3 along 8 cells.\n");
    const surface::Mesh m = mesh();
    EXPECT_LT(m.triangles.size(), 2u * 55 * 48 / 2);
    const surface::Tiling t = surface::tiling(m, gx(0), gy(48), gx(55), gy(0));
    EXPECT_NEAR(t.area, 55.0 * 48 * kCell * kCell, 1e-6);
    EXPECT_EQ(t.clockwise, 0u);
    EXPECT_EQ(t.overused, 0u);
    EXPECT_EQ(t.openInside, 0u);
    std::vector<float> heights(56 * 49);
    for (int r = 0; r < 49; ++r)
        for (int c = 0; c < 56; ++c)
            heights[std::size_t(r) * 56 + c] = rolling(c, r);
    const surface::ErrorResult e = surface::measureError(m, surface::Grid{heights.data(), 56, 49, 0, 0, kCell});
    EXPECT_EQ(e.uncovered, 0u);
    EXPECT_LE(e.largest, 0.5);
}

TEST_F(Sections, SimplifiedStripsEndOnVerticesOfTheLaterSection)
{
    // A and B side by side over a wider C that comes last: C keeps the samples of its top
    // side where the two strips above it end, so the strips and the corner cell meet it there.
    Options o;
    o.maxError = 0.5;
    o.segmentsX = 2;
    add(0, 0, 0, 31, 20, rolling, o);
    add(1, 31, 0, 25, 20, rolling, o);
    EXPECT_EQ(add(2, 0, 20, 56, 12, rolling, o),
              "INFO: Joined file sections 0 and 2 along 30 cells.\n"
              "INFO: Joined file sections 1 and 2 along 24 cells.\n");
    const surface::Mesh m = mesh();
    const surface::Tiling t = surface::tiling(m, gx(0), gy(31), gx(55), gy(0));
    EXPECT_NEAR(t.area, 55.0 * 31 * kCell * kCell, 1e-6);
    EXPECT_EQ(t.clockwise, 0u);
    EXPECT_EQ(t.overused, 0u);
    EXPECT_EQ(t.openInside, 0u);
}

// ---- Holes -------------------------------------------------------------------------------

struct HoleCase {
    const char* name;
    int w, h;
    std::vector<int> noData; // sample indices
    std::size_t faces, vertices;
};

class Holes : public Sections, public ::testing::WithParamInterface<HoleCase> {};

TEST_P(Holes, CellsWithANoDataCornerBuildNothing)
{
    const HoleCase& c = GetParam();
    std::vector<float> heights(std::size_t(c.w) * c.h);
    for (std::size_t i = 0; i < heights.size(); ++i)
        heights[i] = float(i % 7);
    for (int i : c.noData)
        heights[std::size_t(i)] = kNaN;
    const double origin[3] = {0, 0, 0};
    EXPECT_TRUE(context->buildTerrain(c.w, c.h, map, heights.data(), origin));
    const auto groups = readGroups(context->model);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].faces, c.faces);
    EXPECT_EQ(groups[0].vertices(), c.vertices); // a vertex no triangle uses is not there
    EXPECT_EQ(groups[0].softEdges, groups[0].edges);
    for (std::size_t v = 0; v < groups[0].vertices(); ++v)
        EXPECT_TRUE(std::isfinite(groups[0].points[v * 3 + 2]));
}

const HoleCase kHoleCases[] = {
    // Sample (1, 1) of 4 x 4: its four cells go, and with them (0, 0), (0, 1) and (1, 0).
    {"OneSample", 4, 4, {5}, 2 * (9 - 4), 12},
    // The outer ring of 5 x 5: the inner 3 x 3 samples remain.
    {"Border", 5, 5, {0, 1, 2, 3, 4, 5, 9, 10, 14, 15, 19, 20, 21, 22, 23, 24}, 8, 9},
    {"Everything", 3, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
    {"None", 3, 3, {}, 8, 9},
};

INSTANTIATE_TEST_SUITE_P(Sections, Holes, ::testing::ValuesIn(kHoleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- MAXERROR ----------------------------------------------------------------------------

struct Terrain {
    const char* name;
    HeightFn fn;
    bool planar; // two triangles a group
};

float spike(int c, int r) { return c == 23 && r == 17 ? 480.0f : 200.0f; }
float cliff(int c, int r) { return (c + r / 3) < 30 ? 50.0f + 0.01f * r : 140.0f - 0.02f * c; }
float noise(int c, int r)
{
    std::uint32_t x = std::uint32_t(c) * 73856093u ^ std::uint32_t(r) * 19349663u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return float(300 + (x % 1000) / 100.0);
}
float ridges(int c, int r) { return float(400 + 60 * std::fabs(std::sin(c * 0.11 + r * 0.05)) + rolling(c, r)); }

const Terrain kTerrains[] = {
    {"Plane", [](int, int) { return 250.0f; }, true},
    {"TiltedPlane", [](int c, int r) { return float(100 + 2 * c - 3 * r); }, true},
    {"Spike", spike, false},
    {"Cliff", cliff, false},
    {"Noise", noise, false},
    {"Ridges", ridges, false},
};

class ErrorBound : public Sections,
                   public ::testing::WithParamInterface<std::tuple<Terrain, double, std::pair<int, int>>> {};

TEST_P(ErrorBound, NoSampleFartherThanMaxErrorAndGroupsMeetExactly)
{
    const auto& [terrain, maxError, segments] = GetParam();
    constexpr int kW = 61, kH = 47;
    Options o;
    o.maxError = maxError;
    o.segmentsX = segments.first;
    o.segmentsY = segments.second;
    add(0, 0, 0, kW, kH, terrain.fn, o);
    const surface::Mesh m = mesh();
    ASSERT_EQ(m.perGroup.size(), std::size_t(segments.first * segments.second));

    std::vector<float> heights(std::size_t(kW) * kH);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            heights[std::size_t(r) * kW + c] = terrain.fn(c, r);
    const surface::ErrorResult e = surface::measureError(m, surface::Grid{heights.data(), kW, kH, 0, 0, kCell});
    EXPECT_EQ(e.uncovered, 0u);
    EXPECT_LE(e.largest, maxError);

    const surface::Tiling t = surface::tiling(m, gx(0), gy(kH - 1), gx(kW - 1), gy(0));
    EXPECT_NEAR(t.area, (kW - 1.0) * (kH - 1) * kCell * kCell, 1e-6);
    EXPECT_EQ(t.clockwise, 0u);
    EXPECT_EQ(t.overused, 0u);
    EXPECT_EQ(t.openInside, 0u); // no crack, no T-junction between groups
    EXPECT_LT(m.triangles.size(), tris(kW, kH));
    if (terrain.planar) {
        for (std::size_t n : m.perGroup)
            EXPECT_EQ(n, 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Terrains, ErrorBound,
                         ::testing::Combine(::testing::ValuesIn(kTerrains), ::testing::Values(0.05, 1.0, 5.0),
                                            ::testing::Values(std::pair{1, 1}, std::pair{3, 2})),
                         [](const auto& info) {
                             const double e = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(int(e * 100)) + "cm_" +
                                    std::to_string(std::get<2>(info.param).first) + "x" +
                                    std::to_string(std::get<2>(info.param).second);
                         });

TEST_F(Sections, HolesAndMaxErrorTogether)
{
    constexpr int kW = 40, kH = 30;
    // A lake of no-data in one segment of four.
    auto lake = [](int c, int r) { return (c - 8) * (c - 8) + (r - 7) * (r - 7) < 16 ? kNaN : ridges(c, r); };
    Options o;
    o.maxError = 1.0;
    o.segmentsX = 2;
    o.segmentsY = 2;
    add(0, 0, 0, kW, kH, lake, o);
    const surface::Mesh m = mesh();
    ASSERT_EQ(m.perGroup.size(), 4u);
    std::vector<float> heights(std::size_t(kW) * kH);
    std::size_t holeCells = 0;
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            heights[std::size_t(r) * kW + c] = lake(c, r);
    for (int r = 1; r < kH; ++r)
        for (int c = 1; c < kW; ++c)
            holeCells += !std::isfinite(heights[std::size_t(r) * kW + c]) ||
                         !std::isfinite(heights[std::size_t(r) * kW + c - 1]) ||
                         !std::isfinite(heights[std::size_t(r - 1) * kW + c]) ||
                         !std::isfinite(heights[std::size_t(r - 1) * kW + c - 1]);
    const surface::ErrorResult e = surface::measureError(m, surface::Grid{heights.data(), kW, kH, 0, 0, kCell});
    EXPECT_EQ(e.uncovered, 0u);
    EXPECT_LE(e.largest, 1.0);
    const surface::Tiling t = surface::tiling(m, gx(0), gy(kH - 1), gx(kW - 1), gy(0));
    EXPECT_NEAR(t.area, ((kW - 1.0) * (kH - 1) - double(holeCells)) * kCell * kCell, 1e-6);
    EXPECT_EQ(t.clockwise, 0u);
    EXPECT_EQ(t.overused, 0u);
    EXPECT_LT(m.triangles.size(), tris(kW, kH) / 2);
}

// A section in another UTM zone is placed vertex by vertex through PROJ; simplified, with a
// hole, its vertices lie exactly where the full-resolution mesh puts them.
TEST_F(Sections, SimplifiedThroughATransformKeepsThePlainPositions)
{
    const CoordinateSystem zone33 = CoordinateSystem::fromText("EPSG:32633");
    const CoordinateSystem zone32 = CoordinateSystem::fromText("EPSG:32632");
    ASSERT_TRUE(zone33 && zone32);
    const ModelFrame frame = ModelFrame::choose(zone33, 300000.0, 5300000.0);
    ASSERT_TRUE(frame);
    const FrameTransform transform = FrameTransform::between(zone32, frame);
    ASSERT_TRUE(transform && !transform.isIdentity());
    constexpr int kW = 41, kH = 30;
    std::vector<float> heights(std::size_t(kW) * kH);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            heights[std::size_t(r) * kW + c] = c == 30 && r == 4 ? NAN : ridges(c, r);
    auto build = [&](double maxError) {
        ProgressTracker t;
        auto* ctx = new ModelContext(&t);
        EXPECT_TRUE(ctx->createModel(""));
        SUModelSetUnits(ctx->model, SUModelUnits_Meters);
        ctx->updateUnitFactor();
        MapParameters* m = allocMapParameters();
        m->section = allocSectionRecord();
        m->section->segmentsX = 2;
        m->section->segmentsY = 2;
        m->section->maxError = maxError;
        m->scale = {10.0, 10.0, 1.0};
        FramePlacement placement;
        placement.transform = &transform;
        placement.tieX = 800000.0; // zone 32, east of its centre: inside zone 33's frame
        placement.tieY = 5300000.0;
        placement.originX = 300000.0;
        placement.originY = 5300000.0;
        const double origin[3] = {0, 0, 0};
        EXPECT_TRUE(ctx->buildTerrain(kW, kH, m, heights.data(), origin, &placement));
        const surface::Mesh mesh = surface::readMesh(ctx->model);
        ctx->saveAndClose();
        delete ctx;
        releaseMapParameters(m);
        return mesh;
    };
    const surface::Mesh full = build(0.0);
    const surface::Mesh simplified = build(1.0);
    EXPECT_LT(simplified.triangles.size(), full.triangles.size());
    std::vector<surface::Point> positions;
    for (const auto& t : full.triangles)
        positions.insert(positions.end(), t.begin(), t.end());
    std::sort(positions.begin(), positions.end());
    for (const auto& t : simplified.triangles)
        for (const auto& p : t)
            EXPECT_TRUE(std::binary_search(positions.begin(), positions.end(), p));
}

} // namespace
