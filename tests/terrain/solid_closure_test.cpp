// The terrain closed into a solid: closed and oriented, the Euler characteristic of its shape,
// and the volume of the height above the base, for outlines a user's sections make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "terrain/solid_closure.h"

namespace {

using Height = std::function<double(int x, int y)>;

// Cells of a grid (x0, y0 at its south-west), each kept unless `cut` says so; two triangles per
// cell, counter-clockwise from above; points welded with what mesh holds already.
struct Grid {
    int x0 = 0, y0 = 0, cellsX = 1, cellsY = 1;
    Height height;
    std::function<bool(int cx, int cy)> cut;
};

void addGrid(const Grid& g, PointWelder* welder, SurfaceMesh* mesh)
{
    auto vertex = [&](int x, int y) {
        const double p[3] = {double(x), double(y), g.height(x, y)};
        return welder->add(p, mesh);
    };
    for (int cy = 0; cy < g.cellsY; ++cy)
        for (int cx = 0; cx < g.cellsX; ++cx) {
            if (g.cut && g.cut(cx, cy))
                continue;
            const int x = g.x0 + cx, y = g.y0 + cy;
            const std::uint32_t sw = vertex(x, y), se = vertex(x + 1, y), ne = vertex(x + 1, y + 1),
                                nw = vertex(x, y + 1);
            mesh->triangles.insert(mesh->triangles.end(), {sw, se, ne, sw, ne, nw});
        }
}

// The integral of the surface's height above base over its cells, worked out from the grid
// (each triangle: its area times the mean of its corners' heights).
double gridVolume(const Grid& g, double base)
{
    double sum = 0;
    for (int cy = 0; cy < g.cellsY; ++cy)
        for (int cx = 0; cx < g.cellsX; ++cx) {
            if (g.cut && g.cut(cx, cy))
                continue;
            const int x = g.x0 + cx, y = g.y0 + cy;
            const double sw = g.height(x, y) - base, se = g.height(x + 1, y) - base,
                         ne = g.height(x + 1, y + 1) - base, nw = g.height(x, y + 1) - base;
            sum += 0.5 * (sw + se + ne) / 3 + 0.5 * (sw + ne + nw) / 3;
        }
    return sum;
}

struct Shape {
    bool closed = false;    // every edge used once each way
    long euler = 0;         // V - E + F
    std::size_t pieces = 0; // connected by shared edges
};

Shape shapeOf(const SurfaceMesh& m)
{
    Shape s;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> directed;
    for (std::size_t t = 0; t < m.triangles.size(); t += 3)
        for (int k = 0; k < 3; ++k)
            directed.emplace_back(m.triangles[t + k], m.triangles[t + (k + 1) % 3]);
    std::sort(directed.begin(), directed.end());
    s.closed = std::adjacent_find(directed.begin(), directed.end()) == directed.end();
    for (const auto& [a, b] : directed)
        s.closed = s.closed && std::binary_search(directed.begin(), directed.end(), std::make_pair(b, a));
    std::set<std::uint32_t> used(m.triangles.begin(), m.triangles.end());
    s.euler = long(used.size()) - long(directed.size() / 2) + long(m.triangles.size() / 3);
    // Pieces: faces joined through shared vertices, by union-find over the vertices.
    std::vector<std::uint32_t> parent(m.points.size() / 3);
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = std::uint32_t(i);
    std::function<std::uint32_t(std::uint32_t)> root = [&](std::uint32_t v) {
        return parent[v] == v ? v : parent[v] = root(parent[v]);
    };
    for (std::size_t t = 0; t < m.triangles.size(); t += 3)
        for (int k = 1; k < 3; ++k)
            parent[root(m.triangles[t + k])] = root(m.triangles[t]);
    std::set<std::uint32_t> roots;
    for (std::uint32_t v : used)
        roots.insert(root(v));
    s.pieces = roots.size();
    return s;
}

const Height kSlope = [](int x, int y) { return 100.0 + 3.0 * x + 0.5 * y; };
const Height kHills = [](int x, int y) { return 500.0 + 40.0 * std::sin(0.7 * x) * std::cos(0.4 * y); };

struct Case {
    const char* name;
    std::vector<Grid> grids;
    long euler;         // 2 per body, less 2 per shaft
    std::size_t pieces; // bodies
};

TEST(SolidClosure, ClosedOutwardBodiesWithTheVolumeAboveTheBase)
{
    const Case cases[] = {
        {"one flat cell", {{0, 0, 1, 1, [](int, int) { return 5.0; }, nullptr}}, 2, 1},
        {"a slope", {{0, 0, 6, 4, kSlope, nullptr}}, 2, 1},
        {"hills", {{0, 0, 12, 9, kHills, nullptr}}, 2, 1},
        {"an L-shaped outline", {{0, 0, 5, 5, kHills, [](int x, int y) { return x >= 3 && y >= 3; }}}, 2, 1},
        {"a shaft through a hole", {{0, 0, 6, 6, kSlope, [](int x, int y) { return x / 2 == 1 && y / 2 == 1; }}}, 0, 1},
        {"two holes, two shafts",
         {{0, 0, 8, 4, kHills, [](int x, int y) { return y == 1 && (x == 1 || x == 5); }}},
         -2,
         1},
        {"two sections side by side, one body", {{0, 0, 4, 3, kSlope, nullptr}, {4, 0, 3, 3, kSlope, nullptr}}, 2, 1},
        {"four sections meeting at a corner",
         {{0, 0, 2, 2, kHills, nullptr}, {2, 0, 3, 2, kHills, nullptr}, {0, 2, 2, 3, kHills, nullptr},
          {2, 2, 3, 3, kHills, nullptr}},
         2,
         1},
        {"two sections apart, two bodies", {{0, 0, 3, 3, kSlope, nullptr}, {10, 0, 2, 2, kSlope, nullptr}}, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceMesh mesh;
        PointWelder welder;
        for (const Grid& g : c.grids)
            addGrid(g, &welder, &mesh);
        const std::size_t terrainTriangles = mesh.triangles.size() / 3;
        double base = 0;
        std::string why;
        ASSERT_TRUE(solidBaseHeight(mesh, -1, false, 0, 1.0, &base, &why)) << why;
        ClosureCounts counts;
        ASSERT_TRUE(closeSurface(&mesh, base, &counts, &why)) << why;
        // The flat bottom needs no point inside its outline: a polygon of k points takes
        // k - 2 triangles, each hole in it two more.
        const long shafts = (2 * long(c.pieces) - c.euler) / 2;
        EXPECT_EQ(long(counts.bottomTriangles), long(counts.openEdges) + 2 * shafts - 2 * long(c.pieces));
        EXPECT_EQ(counts.wallTriangles, 2 * counts.openEdges);
        EXPECT_EQ(mesh.triangles.size() / 3, terrainTriangles + counts.bottomTriangles + counts.wallTriangles);

        const Shape shape = shapeOf(mesh);
        EXPECT_TRUE(shape.closed);
        EXPECT_EQ(shape.euler, c.euler);
        EXPECT_EQ(shape.pieces, c.pieces);
        double expected = 0;
        for (const Grid& g : c.grids)
            expected += gridVolume(g, base);
        const double volume = enclosedVolume(mesh);
        EXPECT_GT(volume, 0);
        EXPECT_NEAR(volume, expected, 1e-3 * expected);
        for (std::size_t v = 2; v < mesh.points.size(); v += 3)
            EXPECT_GE(mesh.points[v], base);
    }
}

TEST(SolidClosure, WhereHolesTouchAtAPointOneFanGoes)
{
    // Cut cells meeting only at a point (two holes; a hole and the outline): the walls there
    // would share one vertical edge four times, so the faces of one side go.
    const Grid grids[] = {
        {0, 0, 5, 5, kSlope, [](int x, int y) { return (x == 1 && y == 1) || (x == 2 && y == 2); }},
        {0, 0, 4, 4, kSlope, [](int x, int y) { return (x == 0 && y == 0) || (x == 1 && y == 1); }},
        {0, 0, 4, 4, kSlope, [](int x, int y) { return x == 1 && y == 1; }},
    };
    const std::size_t pinches[] = {1, 1, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        SurfaceMesh mesh;
        PointWelder welder;
        addGrid(grids[i], &welder, &mesh);
        ClosureCounts counts;
        std::string why;
        ASSERT_TRUE(closeSurface(&mesh, 50, &counts, &why)) << why;
        const Shape shape = shapeOf(mesh);
        EXPECT_TRUE(shape.closed);
        EXPECT_EQ(shape.pieces, 1u);
        EXPECT_EQ(counts.cornerTriangles > 0, pinches[i] > 0);
        const double full = gridVolume(grids[i], 50), volume = enclosedVolume(mesh);
        EXPECT_LE(volume, full * (1 + 1e-9));
        EXPECT_GT(volume, full - 2 * (100 + 3 * 5 + 0.5 * 5 - 50)); // at most a cell's worth went
    }
}

TEST(SolidClosure, SurfacesOverOneAnotherAreRefused)
{
    // The same cells twice (overlapping sections welded onto one another), and a fold: a face
    // whose edge runs the same way as its neighbour's.
    SurfaceMesh twice;
    PointWelder welder;
    addGrid({0, 0, 2, 2, kSlope, nullptr}, &welder, &twice);
    addGrid({0, 0, 2, 2, kSlope, nullptr}, &welder, &twice);
    SurfaceMesh folded;
    folded.points = {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 2};
    folded.triangles = {0, 1, 2, 1, 2, 3};
    for (SurfaceMesh* m : {&twice, &folded}) {
        const SurfaceMesh before = *m;
        ClosureCounts counts;
        std::string why;
        EXPECT_FALSE(closeSurface(m, -10, &counts, &why));
        EXPECT_EQ(why, "the terrain's surfaces lie over one another");
        EXPECT_EQ(m->points, before.points);
        EXPECT_EQ(m->triangles, before.triangles);
    }
    SurfaceMesh empty;
    ClosureCounts counts;
    std::string why;
    EXPECT_FALSE(closeSurface(&empty, 0, &counts, &why));
}

TEST(SolidClosure, BaseHeights)
{
    SurfaceMesh hills;
    PointWelder welder;
    addGrid({0, 0, 3, 3, [](int x, int) { return 200.0 + 50.0 * x; }, nullptr}, &welder, &hills); // 200 .. 350
    SurfaceMesh flat;
    addGrid({0, 0, 2, 2, [](int, int) { return 7.0; }, nullptr}, &welder, &flat);
    struct BaseCase {
        const char* name;
        const SurfaceMesh* surface;
        double depth;
        bool absolute;
        double height;
        double unitsPerMetre;
        bool ok;
        double base;
    } cases[] = {
        {"a tenth of the range by default", &hills, -1, false, 0, 1, true, 185},
        {"a depth in metres", &hills, 30, false, 0, 1, true, 170},
        {"a depth in metres, model in inches", &hills, 1, false, 0, 39.37, true, 200 - 39.37},
        {"an absolute height", &hills, 0, true, 20, 1, true, 20},
        {"an absolute height at the lowest point", &hills, 0, true, 200, 1, false, 0},
        {"an absolute height above it", &hills, 0, true, 260, 1, false, 0},
        {"flat ground: a metre", &flat, -1, false, 0, 1, true, 6},
        {"no points", nullptr, -1, false, 0, 1, false, 0},
    };
    for (const BaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SurfaceMesh none;
        double base = 0;
        std::string why;
        EXPECT_EQ(solidBaseHeight(c.surface ? *c.surface : none, c.depth, c.absolute, c.height, c.unitsPerMetre,
                                  &base, &why),
                  c.ok);
        if (c.ok)
            EXPECT_NEAR(base, c.base, 1e-9);
        else
            EXPECT_FALSE(why.empty());
    }
}

TEST(SolidClosure, TheWelderJoinsEqualPointsOnly)
{
    SurfaceMesh mesh;
    PointWelder welder;
    const double a[3] = {1, 2, 3}, negativeZero[3] = {1, 2, -0.0}, zero[3] = {1, 2, 0.0}, near[3] = {1, 2, 3.0000001};
    EXPECT_EQ(welder.add(a, &mesh), 0u);
    EXPECT_EQ(welder.add(zero, &mesh), 1u);
    EXPECT_EQ(welder.add(negativeZero, &mesh), 1u);
    EXPECT_EQ(welder.add(near, &mesh), 2u);
    EXPECT_EQ(welder.add(a, &mesh), 0u);
    // Past the first growth of its table, every point still finds itself.
    for (int i = 0; i < 5000; ++i) {
        const double p[3] = {double(i), 0.5 * i, -double(i)};
        ASSERT_EQ(welder.add(p, &mesh), std::uint32_t(3 + i));
    }
    for (int i = 0; i < 5000; i += 7) {
        const double p[3] = {double(i), 0.5 * i, -double(i)};
        ASSERT_EQ(welder.add(p, &mesh), std::uint32_t(3 + i));
    }
    EXPECT_EQ(mesh.points.size(), 3u * 5003);
}

} // namespace
