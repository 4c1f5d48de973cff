// Geometry input, loops and the fill: welding, shared edges, degenerate faces, soft flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <set>
#include <vector>

#include "platform/suapi/suapi.h"
#include "platform/suapi/test_hooks.h"

namespace {

using Point = std::array<double, 3>;

class FillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SUTestReset();
        SUInitialize();
        ASSERT_EQ(SUModelCreate(&model), SU_ERROR_NONE);
        ASSERT_EQ(SUModelGetEntities(model, &root), SU_ERROR_NONE);
        ASSERT_EQ(SUGeometryInputCreate(&input), SU_ERROR_NONE);
    }
    void TearDown() override
    {
        if (input.ptr)
            SUGeometryInputRelease(&input);
        SUModelRelease(&model);
        SUTerminate();
        SUTestReset();
    }
    void addVertices(const std::vector<Point>& points)
    {
        for (const Point& p : points)
            ASSERT_EQ(SUGeometryInputAddVertex(input, p.data()), SU_ERROR_NONE);
    }
    SUResult addFace(const std::vector<size_t>& indices)
    {
        SULoopInputRef loop{nullptr};
        EXPECT_EQ(SULoopInputCreate(&loop), SU_ERROR_NONE);
        for (size_t i : indices)
            EXPECT_EQ(SULoopInputAddVertexIndex(loop, i), SU_ERROR_NONE);
        const SUResult r = SUGeometryInputAddFace(input, &loop, nullptr);
        if (r == SU_ERROR_NONE)
            EXPECT_EQ(loop.ptr, nullptr); // taken over
        else
            EXPECT_EQ(SULoopInputRelease(&loop), SU_ERROR_NONE); // still the caller's
        return r;
    }
    size_t count(SUResult (*fn)(SUEntitiesRef, size_t*))
    {
        size_t n = 0;
        EXPECT_EQ(fn(root, &n), SU_ERROR_NONE);
        return n;
    }
    // A 3 x 3 grid of points, two triangles per cell as the terrain builder makes them,
    // each triangle with its own three vertices (so only welding joins them).
    void addLooseGrid()
    {
        for (size_t j = 1; j < 3; ++j)
            for (size_t k = 1; k < 3; ++k) {
                auto p = [](size_t row, size_t col) { return Point{double(col), -double(row), 0.5 * double(row * col)}; };
                const size_t base = SUTestCallCount("SUGeometryInputAddVertex");
                addVertices({p(j, k), p(j, k - 1), p(j - 1, k - 1), p(j, k), p(j - 1, k - 1), p(j - 1, k)});
                ASSERT_EQ(addFace({base, base + 1, base + 2}), SU_ERROR_NONE);
                ASSERT_EQ(addFace({base + 3, base + 4, base + 5}), SU_ERROR_NONE);
            }
    }
    SUModelRef model{nullptr};
    SUEntitiesRef root{nullptr};
    SUGeometryInputRef input{nullptr};
};

TEST_F(FillTest, WeldingJoinsCoincidentVerticesAndSharesEdges)
{
    addLooseGrid();
    ASSERT_EQ(SUEntitiesFill(root, input, true), SU_ERROR_NONE);
    EXPECT_EQ(count(SUEntitiesGetNumVertices), 9u);
    EXPECT_EQ(count(SUEntitiesGetNumFaces), 8u);
    EXPECT_EQ(count(SUEntitiesGetNumEdges), 16u);

    // Every edge joins two distinct vertices and no pair appears twice.
    std::vector<SUEdgeRef> edges(32);
    size_t found = 0;
    ASSERT_EQ(SUEntitiesGetEdges(root, false, edges.size(), edges.data(), &found), SU_ERROR_NONE);
    ASSERT_EQ(found, 16u);
    std::set<std::pair<uint32_t, uint32_t>> pairs;
    for (size_t i = 0; i < found; ++i) {
        uint32_t a = 0, b = 0;
        ASSERT_EQ(SUEdgeGetVertexIndices(edges[i], &a, &b), SU_ERROR_NONE);
        EXPECT_NE(a, b);
        EXPECT_LT(std::max(a, b), 9u);
        pairs.insert({std::min(a, b), std::max(a, b)});
    }
    EXPECT_EQ(pairs.size(), 16u);
}

TEST_F(FillTest, WithoutWeldEveryInputVertexStays)
{
    addLooseGrid();
    ASSERT_EQ(SUEntitiesFill(root, input, false), SU_ERROR_NONE);
    EXPECT_EQ(count(SUEntitiesGetNumVertices), 24u);
    EXPECT_EQ(count(SUEntitiesGetNumFaces), 8u);
    EXPECT_EQ(count(SUEntitiesGetNumEdges), 24u);
}

TEST_F(FillTest, DegenerateFacesAreLeftOutAndTheFillSucceeds)
{
    addVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {1, 0, 0}, {-0.0, 0, 0}, {5, 5, 5}});
    ASSERT_EQ(addFace({0, 1, 2}), SU_ERROR_NONE);    // kept
    ASSERT_EQ(addFace({0, 0, 1}), SU_ERROR_NONE);    // a repeated index: two distinct corners
    ASSERT_EQ(addFace({0, 4, 1}), SU_ERROR_NONE);    // 4 welds onto 1: two distinct corners
    ASSERT_EQ(addFace({5, 1, 2}), SU_ERROR_NONE);    // -0 welds onto 0: the same face again, kept
    ASSERT_EQ(addFace({0, 1, 3}), SU_ERROR_NONE);    // collinear: no area
    ASSERT_EQ(addFace({0, 1, 2, 1}), SU_ERROR_NONE); // a pinched loop
    EXPECT_EQ(addFace({0, 1}), SU_ERROR_INVALID_INPUT);    // too short to be a face
    EXPECT_EQ(addFace({0, 1, 9}), SU_ERROR_INVALID_INPUT); // no vertex 9
    ASSERT_EQ(SUEntitiesFill(root, input, true), SU_ERROR_NONE);
    EXPECT_EQ(count(SUEntitiesGetNumFaces), 2u);
    // Vertex 3 and 6 are used by no face that was kept.
    EXPECT_EQ(count(SUEntitiesGetNumVertices), 3u);
    EXPECT_EQ(count(SUEntitiesGetNumEdges), 3u);
}

// Triangles only: upright ones (no vertical normal) keep their area, slivers below the
// relative bound do not.
TEST_F(FillTest, TrianglesAreKeptByTheirWholeNormal)
{
    addVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {1, 1e-13, 0}, {1, 1e-11, 0}});
    const struct {
        std::vector<size_t> corners;
        bool kept;
    } triangles[] = {
        {{0, 1, 2}, true},  // flat
        {{0, 1, 3}, true},  // upright, along x
        {{0, 3, 2}, true},  // upright, along y
        {{0, 1, 4}, false}, // collinear
        {{0, 1, 5}, false}, // a sliver
        {{0, 1, 6}, true},  // thin, but above the bound
        {{5, 0, 1}, false}, // the sliver from another corner
    };
    std::vector<std::array<uint32_t, 3>> expected;
    for (const auto& t : triangles) {
        ASSERT_EQ(addFace(t.corners), SU_ERROR_NONE);
        if (t.kept)
            expected.push_back({uint32_t(t.corners[0]), uint32_t(t.corners[1]), uint32_t(t.corners[2])});
    }
    ASSERT_EQ(SUEntitiesFill(root, input, true), SU_ERROR_NONE);
    ASSERT_EQ(count(SUEntitiesGetNumFaces), expected.size());
    // Vertices 4 and 5 are used by no kept face: those after them move down.
    const uint32_t renumbered[] = {0, 1, 2, 3, 99, 99, 4};
    for (size_t f = 0; f < expected.size(); ++f) {
        uint32_t got[3] = {};
        size_t n = 0;
        ASSERT_EQ(SUEntitiesGetFace(root, f, 3, got, &n), SU_ERROR_NONE);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(got[k], renumbered[expected[f][k]]) << "face " << f;
    }
}

TEST_F(FillTest, APolygonKeepsItsCornersAndALaterFillWeldsOntoEarlierVertices)
{
    addVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    ASSERT_EQ(addFace({0, 1, 2, 3}), SU_ERROR_NONE);
    ASSERT_EQ(SUEntitiesFill(root, input, true), SU_ERROR_NONE);
    EXPECT_EQ(count(SUEntitiesGetNumEdges), 4u);
    uint32_t corners[8];
    size_t n = 0;
    ASSERT_EQ(SUEntitiesGetFace(root, 0, 8, corners, &n), SU_ERROR_NONE);
    EXPECT_EQ(n, 4u);

    SUGeometryInputRelease(&input);
    ASSERT_EQ(SUGeometryInputCreate(&input), SU_ERROR_NONE);
    addVertices({{1, 0, 0}, {2, 0, 0}, {1, 1, 0}});
    ASSERT_EQ(addFace({0, 1, 2}), SU_ERROR_NONE);
    ASSERT_EQ(SUEntitiesFill(root, input, true), SU_ERROR_NONE);
    EXPECT_EQ(count(SUEntitiesGetNumVertices), 5u);
    EXPECT_EQ(count(SUEntitiesGetNumFaces), 2u);
    EXPECT_EQ(count(SUEntitiesGetNumEdges), 6u); // the edge (1,0)-(1,1) is shared
    double xyz[3];
    ASSERT_EQ(SUEntitiesGetVertex(root, 4, xyz), SU_ERROR_NONE);
    EXPECT_EQ(xyz[0], 2.0);
    EXPECT_EQ(SUEntitiesGetVertex(root, 5, xyz), SU_ERROR_INVALID_INPUT);
}

TEST_F(FillTest, APolygonAfterTrianglesKeepsEveryFaceItsCorners)
{
    addVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ASSERT_EQ(addFace({0, 1, 2}), SU_ERROR_NONE);
    ASSERT_EQ(SUEntitiesFill(root, input, true), SU_ERROR_NONE);
    SUGeometryInputRelease(&input);
    ASSERT_EQ(SUGeometryInputCreate(&input), SU_ERROR_NONE);
    addVertices({{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}});
    ASSERT_EQ(addFace({0, 1, 2, 3}), SU_ERROR_NONE);
    ASSERT_EQ(SUEntitiesFill(root, input, true), SU_ERROR_NONE);
    uint32_t corners[8];
    size_t n = 0;
    ASSERT_EQ(SUEntitiesGetFace(root, 0, 8, corners, &n), SU_ERROR_NONE);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(corners[2], 2u);
    ASSERT_EQ(SUEntitiesGetFace(root, 1, 8, corners, &n), SU_ERROR_NONE);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(corners[0], 3u);
    EXPECT_EQ(corners[3], 6u);
    EXPECT_EQ(SUEntitiesGetFace(root, 2, 8, corners, &n), SU_ERROR_INVALID_INPUT);
}

TEST_F(FillTest, InputRefusesValuesThatAreNotFinite)
{
    const double bad[][3] = {{NAN, 0, 0}, {0, INFINITY, 0}, {0, 0, -INFINITY}};
    for (const auto& p : bad)
        EXPECT_EQ(SUGeometryInputAddVertex(input, p), SU_ERROR_INVALID_INPUT);
    EXPECT_EQ(SUGeometryInputAddVertex(input, nullptr), SU_ERROR_INVALID_INPUT);
    EXPECT_EQ(SUGeometryInputAddVertex(SUGeometryInputRef{nullptr}, bad[0]), SU_ERROR_INVALID_HANDLE);
    EXPECT_EQ(SUEntitiesFill(root, SUGeometryInputRef{nullptr}, true), SU_ERROR_INVALID_HANDLE);
}

TEST_F(FillTest, EdgesAreHardUntilSoftenedAndListedUpToCapacity)
{
    addLooseGrid();
    ASSERT_EQ(SUEntitiesFill(root, input, true), SU_ERROR_NONE);
    SUEdgeRef edges[16];
    size_t found = 0;
    ASSERT_EQ(SUEntitiesGetEdges(root, false, 5, edges, &found), SU_ERROR_NONE);
    EXPECT_EQ(found, 5u);
    ASSERT_EQ(SUEntitiesGetEdges(root, true, 16, edges, &found), SU_ERROR_NONE);
    EXPECT_EQ(found, 0u); // every edge bounds a face
    ASSERT_EQ(SUEntitiesGetEdges(root, false, 16, edges, &found), SU_ERROR_NONE);
    bool soft = true;
    ASSERT_EQ(SUEdgeGetSoft(edges[3], &soft), SU_ERROR_NONE);
    EXPECT_FALSE(soft);
    ASSERT_EQ(SUEdgeSetSoft(edges[3], true), SU_ERROR_NONE);
    SUEdgeGetSoft(edges[3], &soft);
    EXPECT_TRUE(soft);
    SUEdgeGetSoft(edges[4], &soft);
    EXPECT_FALSE(soft);
    uint32_t a = 0, b = 0;
    SUEdgeGetVertexIndices(edges[3], &a, &b);
    EXPECT_LT(b, 9u); // the soft flag does not leak into the index
    ASSERT_EQ(SUEdgeSetSoft(edges[3], false), SU_ERROR_NONE);
    SUEdgeGetSoft(edges[3], &soft);
    EXPECT_FALSE(soft);
}

} // namespace

// A grid of rows x columns points added row by row, and two triangles per cell whose corners
// (0 north-west, 1 north-east, 2 south-west, 3 south-east) follow pattern. skipCell leaves
// one cell out (-1: none).
struct LatticeCase {
    const char* name;
    size_t rows, columns;
    std::array<int, 6> pattern;
    int skipCell;
    int offGrid = -1; // a vertex moved off its column's x (-1: none)
    bool negativeZero = false; // that vertex's x -0.0 instead of 0.0 (then in column 0)
    bool turned = false; // every row turned and bent, as a transformed raster's rows are
};

Point latticePoint(const LatticeCase& c, size_t r, size_t k)
{
    Point p{2.0 * double(k), -3.0 * double(r), std::sin(double(r * 7 + k))};
    if (c.turned) {
        // Straight between a few exact points, bent at column 45, with a rounding's noise; x
        // passes through 0 in the first row.
        const double bend = k > 45 ? 1e-6 * double(k - 45) : 0.0, along = 30.0 * double(k) - 60.0;
        p[0] = along * 0.96 + 28.1 * double(r) + bend + 1e-12 * std::sin(double(k * 13 + r));
        p[1] = 5.3e6 - along * 0.28 - 30.0 * double(r) * 0.96 + bend * bend;
    }
    if (int(r * c.columns + k) == c.offGrid)
        p[0] = c.negativeZero ? -0.0 : p[0] + 1e-9;
    return p;
}

std::vector<std::array<size_t, 3>> latticeTriangles(const LatticeCase& c)
{
    std::vector<std::array<size_t, 3>> faces;
    int cell = 0;
    for (size_t r = 0; r + 1 < c.rows; ++r)
        for (size_t k = 0; k + 1 < c.columns; ++k, ++cell) {
            if (cell == c.skipCell)
                continue;
            const size_t corner[4] = {r * c.columns + k, r * c.columns + k + 1, (r + 1) * c.columns + k,
                                      (r + 1) * c.columns + k + 1};
            for (int t = 0; t < 2; ++t)
                faces.push_back({corner[c.pattern[3 * t]], corner[c.pattern[3 * t + 1]], corner[c.pattern[3 * t + 2]]});
        }
    return faces;
}

// The same faces in the fill's numbers: vertices that no face uses are left out.
std::vector<std::array<uint32_t, 3>> filledTriangles(const LatticeCase& c, uint32_t* vertexCount)
{
    const auto faces = latticeTriangles(c);
    std::vector<uint32_t> id(c.rows * c.columns, 0);
    for (const auto& f : faces)
        for (size_t v : f)
            id[v] = 1;
    uint32_t next = 0;
    for (uint32_t& v : id)
        v = v ? next++ : 0;
    *vertexCount = next;
    std::vector<std::array<uint32_t, 3>> out;
    for (const auto& f : faces)
        out.push_back({id[f[0]], id[f[1]], id[f[2]]});
    return out;
}

template <class Triangle = std::array<size_t, 3>> void addTriangle(SUGeometryInputRef in, const Triangle& f)
{
    SULoopInputRef loop{nullptr};
    ASSERT_EQ(SULoopInputCreate(&loop), SU_ERROR_NONE);
    for (size_t v : f)
        ASSERT_EQ(SULoopInputAddVertexIndex(loop, v), SU_ERROR_NONE);
    ASSERT_EQ(SUGeometryInputAddFace(in, &loop, nullptr), SU_ERROR_NONE);
}

// One fill of the points and triangles (indices into points).
template <class Triangle> void fillMesh(SUEntitiesRef entities, const std::vector<Point>& points,
                                        const std::vector<Triangle>& triangles)
{
    SUGeometryInputRef in{nullptr};
    ASSERT_EQ(SUGeometryInputCreate(&in), SU_ERROR_NONE);
    for (const Point& p : points)
        ASSERT_EQ(SUGeometryInputAddVertex(in, p.data()), SU_ERROR_NONE);
    for (const auto& f : triangles)
        addTriangle(in, f);
    ASSERT_EQ(SUEntitiesFill(entities, in, true), SU_ERROR_NONE);
    ASSERT_EQ(SUGeometryInputRelease(&in), SU_ERROR_NONE);
}

// An empty fill into the entities, which turns what they keep packed into plain lists.
void fillNothing(SUEntitiesRef entities) { fillMesh(entities, {}, std::vector<std::array<size_t, 3>>{}); }

void fillLattice(SUEntitiesRef entities, const LatticeCase& c)
{
    std::vector<Point> points;
    for (size_t r = 0; r < c.rows; ++r)
        for (size_t k = 0; k < c.columns; ++k)
            points.push_back(latticePoint(c, r, k));
    fillMesh(entities, points, latticeTriangles(c));
}

std::vector<std::array<uint32_t, 3>> facesOf(SUEntitiesRef entities)
{
    size_t faces = 0;
    EXPECT_EQ(SUEntitiesGetNumFaces(entities, &faces), SU_ERROR_NONE);
    std::vector<std::array<uint32_t, 3>> out(faces);
    for (size_t f = 0; f < faces; ++f) {
        size_t n = 0;
        EXPECT_EQ(SUEntitiesGetFace(entities, f, 3, out[f].data(), &n), SU_ERROR_NONE);
        EXPECT_EQ(n, 3u);
    }
    return out;
}

std::string fileBytes(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::string bytes;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// The model saved as .glb (out[0]) and .obj (out[1]).
void saveBoth(SUModelRef model, const std::string& name, std::string out[2])
{
    for (int format = 0; format < 2; ++format) {
        const std::string path = ::testing::TempDir() + "/" + name + (format ? ".obj" : ".glb");
        ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
        out[format] = fileBytes(path);
        std::remove(path.c_str());
        EXPECT_FALSE(out[format].empty());
    }
}

// Most hold 64 points or more, which the fill may pack; "one cell" is too small for that.
const LatticeCase kLattices[] = {
    {"builder's triangles", 8, 10, {3, 2, 0, 3, 0, 1}, -1},
    {"other winding", 22, 3, {3, 0, 2, 3, 1, 0}, -1},
    {"other diagonal", 8, 8, {0, 2, 1, 1, 2, 3}, -1},
    {"one cell", 2, 2, {3, 2, 0, 3, 0, 1}, -1},
    {"a cell left out", 8, 8, {3, 2, 0, 3, 0, 1}, 4},
    {"the first cell left out", 9, 8, {3, 2, 0, 3, 0, 1}, 0},
    {"a point off its column", 8, 8, {3, 2, 0, 3, 0, 1}, -1, 6},
    {"a negative zero in column 0", 8, 8, {3, 2, 0, 3, 0, 1}, -1, 8, true},
    {"turned rows", 4, 70, {3, 2, 0, 3, 0, 1}, -1, -1, false, true},
    {"turned rows of one span", 3, 33, {3, 2, 0, 3, 0, 1}, -1, -1, false, true},
    {"turned rows of a span and a point", 3, 34, {3, 2, 0, 3, 0, 1}, -1, -1, false, true},
    {"turned rows of two columns", 40, 2, {3, 2, 0, 3, 0, 1}, -1, -1, false, true},
};

// Faces that follow a lattice's rule may be kept as that rule: every reader must see the
// faces as given, in order, also after a later fill, and a save must not tell the two apart.
TEST_F(FillTest, LatticeFacesReadBackAsGivenAndSaveAsAList)
{
    for (const LatticeCase& c : kLattices) {
        SCOPED_TRACE(c.name);
        SUModelRef models[2] = {{nullptr}, {nullptr}};
        std::string saved[2][2];
        for (int listed = 0; listed < 2; ++listed) {
            ASSERT_EQ(SUModelCreate(&models[listed]), SU_ERROR_NONE);
            SUEntitiesRef top{nullptr};
            ASSERT_EQ(SUModelGetEntities(models[listed], &top), SU_ERROR_NONE);
            SUGroupRef group{nullptr};
            ASSERT_EQ(SUGroupCreate(&group), SU_ERROR_NONE);
            SUEntitiesRef entities{nullptr};
            ASSERT_EQ(SUGroupGetEntities(group, &entities), SU_ERROR_NONE);
            fillLattice(entities, c);
            if (listed)
                fillNothing(entities);
            uint32_t vertices = 0;
            const auto expected = filledTriangles(c, &vertices);
            const auto faces = facesOf(entities);
            ASSERT_EQ(faces.size(), expected.size());
            for (size_t f = 0; f < faces.size(); ++f)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(faces[f][k], expected[f][k]) << "face " << f;
            // Every point as given, bit for bit (when every vertex is used, so in input order).
            size_t vertexCount = 0;
            ASSERT_EQ(SUEntitiesGetNumVertices(entities, &vertexCount), SU_ERROR_NONE);
            EXPECT_EQ(vertexCount, vertices);
            if (c.skipCell != 0)
                for (size_t v = 0; v < vertexCount; ++v) {
                    const Point given = latticePoint(c, v / c.columns, v % c.columns);
                    Point got{};
                    ASSERT_EQ(SUEntitiesGetVertex(entities, v, got.data()), SU_ERROR_NONE);
                    EXPECT_EQ(std::memcmp(got.data(), given.data(), sizeof got), 0) << "vertex " << v;
                }
            // Every other edge soft: the save then splits normals along the hard ones.
            std::vector<SUEdgeRef> edges(64);
            size_t n = 0;
            ASSERT_EQ(SUEntitiesGetEdges(entities, false, edges.size(), edges.data(), &n), SU_ERROR_NONE);
            for (size_t i = 0; i < n; i += 2)
                ASSERT_EQ(SUEdgeSetSoft(edges[i], true), SU_ERROR_NONE);
            ASSERT_EQ(SUEntitiesAddGroup(top, group), SU_ERROR_NONE);
            saveBoth(models[listed], "lattice" + std::to_string(listed), saved[listed]);
        }
        EXPECT_EQ(saved[0][0], saved[1][0]) << ".glb";
        EXPECT_EQ(saved[0][1], saved[1][1]) << ".obj";
        // A triangle more, filled into lattice entities, joins the faces already there.
        SUEntitiesRef top{nullptr};
        ASSERT_EQ(SUModelGetEntities(models[0], &top), SU_ERROR_NONE);
        SUGroupRef group{nullptr};
        size_t count = 1;
        ASSERT_EQ(SUEntitiesGetGroups(top, 1, &group, &count), SU_ERROR_NONE);
        SUEntitiesRef entities{nullptr};
        ASSERT_EQ(SUGroupGetEntities(group, &entities), SU_ERROR_NONE);
        SUGeometryInputRef more{nullptr};
        ASSERT_EQ(SUGeometryInputCreate(&more), SU_ERROR_NONE);
        const double p[3][3] = {{0, 0, std::sin(0.0)}, {-5, 0, 0}, {0, 5, 0}};
        for (const auto& q : p)
            ASSERT_EQ(SUGeometryInputAddVertex(more, q), SU_ERROR_NONE);
        SULoopInputRef loop{nullptr};
        ASSERT_EQ(SULoopInputCreate(&loop), SU_ERROR_NONE);
        for (size_t v : {0, 1, 2})
            ASSERT_EQ(SULoopInputAddVertexIndex(loop, v), SU_ERROR_NONE);
        ASSERT_EQ(SUGeometryInputAddFace(more, &loop, nullptr), SU_ERROR_NONE);
        ASSERT_EQ(SUEntitiesFill(entities, more, true), SU_ERROR_NONE);
        ASSERT_EQ(SUGeometryInputRelease(&more), SU_ERROR_NONE);
        uint32_t grid = 0;
        auto expected = filledTriangles(c, &grid);
        // The new vertex at the grid's first point is welded onto it when that point is in
        // (turned rows have none there).
        const uint32_t first = c.skipCell == 0 || c.turned ? grid++ : 0;
        expected.push_back({first, grid, grid + 1});
        const auto faces = facesOf(entities);
        ASSERT_EQ(faces.size(), expected.size());
        for (size_t f = 0; f < faces.size(); ++f)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(faces[f][k], expected[f][k]) << "face " << f;
        for (SUModelRef& m : models)
            ASSERT_EQ(SUModelRelease(&m), SU_ERROR_NONE);
    }
}

namespace {

// Fills of one shape repeat their predecessor's triangles; each still reads back its own
// faces and points whatever came before it (a lattice or not, the same triangles or others).
TEST_F(FillTest, EachFillReadsBackItsOwnFacesWhateverTheFillsBefore)
{
    const std::size_t order[] = {0, 0, 4, 0, 6, 6, 0, 3, 4, 4, 7, 0};
    for (std::size_t step = 0; step < std::size(order); ++step) {
        const LatticeCase& c = kLattices[order[step]];
        SCOPED_TRACE(std::string(c.name) + " at step " + std::to_string(step));
        SUGroupRef group{nullptr};
        ASSERT_EQ(SUGroupCreate(&group), SU_ERROR_NONE);
        SUEntitiesRef entities{nullptr};
        ASSERT_EQ(SUGroupGetEntities(group, &entities), SU_ERROR_NONE);
        fillLattice(entities, c);
        uint32_t vertices = 0;
        const auto expected = filledTriangles(c, &vertices);
        EXPECT_EQ(facesOf(entities), expected);
        size_t vertexCount = 0, edgeCount = 0;
        ASSERT_EQ(SUEntitiesGetNumVertices(entities, &vertexCount), SU_ERROR_NONE);
        ASSERT_EQ(SUEntitiesGetNumEdges(entities, &edgeCount), SU_ERROR_NONE);
        EXPECT_EQ(vertexCount, vertices);
        // A disc of triangles: Euler's formula gives its edges.
        if (c.skipCell < 0) {
            EXPECT_EQ(edgeCount, vertices + expected.size() - 1);
        }
        ASSERT_EQ(SUEntitiesAddGroup(root, group), SU_ERROR_NONE);
    }
}

} // namespace

namespace {

// Edges once each, in order of first use, as their first face runs.
std::vector<std::array<uint32_t, 2>> edgesOfTriangles(const std::vector<std::array<uint32_t, 3>>& faces)
{
    std::vector<std::array<uint32_t, 2>> edges;
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const auto& f : faces)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = f[k], b = f[(k + 1) % 3];
            if (seen.insert({std::min(a, b), std::max(a, b)}).second)
                edges.push_back({a, b});
        }
    return edges;
}

std::vector<std::array<uint32_t, 2>> edgesOf(SUEntitiesRef entities)
{
    size_t count = 0;
    EXPECT_EQ(SUEntitiesGetNumEdges(entities, &count), SU_ERROR_NONE);
    std::vector<SUEdgeRef> refs(count);
    size_t n = 0;
    EXPECT_EQ(SUEntitiesGetEdges(entities, false, refs.size(), refs.data(), &n), SU_ERROR_NONE);
    std::vector<std::array<uint32_t, 2>> edges(n);
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(SUEdgeGetVertexIndices(refs[i], &edges[i][0], &edges[i][1]), SU_ERROR_NONE);
    return edges;
}

// A lattice's faces need an area like any others: with column 0's points a hair's breadth from
// column 1's (far below the fill's tolerance), every cell between them is left out, so are column 0's
// vertices, and the rest is the lattice of the other columns. Fills of the same shape in turn,
// with and without the thin column, each read back their own faces and edges.
TEST_F(FillTest, ALatticeLosesItsFacesWithoutAreaAndLaterFillsTheirOwn)
{
    const size_t rows = 3, columns = 4;
    auto fill = [&](bool thin, SUEntitiesRef entities) {
        SUGeometryInputRef in{nullptr};
        ASSERT_EQ(SUGeometryInputCreate(&in), SU_ERROR_NONE);
        for (size_t r = 0; r < rows; ++r)
            for (size_t k = 0; k < columns; ++k) {
                const double x = k == 0 ? (thin ? 1.0 - 1e-13 : 0.0) : double(k);
                // Column 0 at column 1's height: its points a hair from theirs.
                const double p[3] = {x, -double(r), std::sin(double(r * 5 + std::max<size_t>(k, 1)))};
                ASSERT_EQ(SUGeometryInputAddVertex(in, p), SU_ERROR_NONE);
            }
        for (size_t r = 1; r < rows; ++r)
            for (size_t k = 1; k < columns; ++k) {
                addTriangle(in, {r * columns + k, (r - 1) * columns + k - 1, r * columns + k - 1});
                addTriangle(in, {r * columns + k, (r - 1) * columns + k, (r - 1) * columns + k - 1});
            }
        ASSERT_EQ(SUEntitiesFill(entities, in, true), SU_ERROR_NONE);
        ASSERT_EQ(SUGeometryInputRelease(&in), SU_ERROR_NONE);
    };
    // The builder's triangles over a grid of `cols` columns, vertex r * cols + k.
    auto expectedFaces = [&](size_t cols) {
        std::vector<std::array<uint32_t, 3>> faces;
        for (uint32_t r = 1; r < rows; ++r)
            for (uint32_t k = 1; k < cols; ++k) {
                const uint32_t c = uint32_t(cols);
                faces.push_back({r * c + k, (r - 1) * c + k - 1, r * c + k - 1});
                faces.push_back({r * c + k, (r - 1) * c + k, (r - 1) * c + k - 1});
            }
        return faces;
    };
    for (const bool thin : {true, false, false, true, true, false}) {
        SCOPED_TRACE(thin ? "thin column" : "plain");
        SUGroupRef group{nullptr};
        ASSERT_EQ(SUGroupCreate(&group), SU_ERROR_NONE);
        SUEntitiesRef entities{nullptr};
        ASSERT_EQ(SUGroupGetEntities(group, &entities), SU_ERROR_NONE);
        fill(thin, entities);
        const auto faces = expectedFaces(thin ? columns - 1 : columns);
        EXPECT_EQ(facesOf(entities), faces);
        EXPECT_EQ(edgesOf(entities), edgesOfTriangles(faces));
        size_t vertices = 0;
        ASSERT_EQ(SUEntitiesGetNumVertices(entities, &vertices), SU_ERROR_NONE);
        EXPECT_EQ(vertices, rows * (thin ? columns - 1 : columns));
        if (thin) {
            double p[3];
            ASSERT_EQ(SUEntitiesGetVertex(entities, 0, p), SU_ERROR_NONE);
            EXPECT_EQ(p[0], 1.0); // column 1's
        }
        ASSERT_EQ(SUEntitiesAddGroup(root, group), SU_ERROR_NONE);
    }
}

// A lattice's points that coincide are welded like any others, whether its rows lie on one
// grid line (two rows at one y) or were turned so that they overlap; turned rows that lie apart
// keep every point as given.
TEST_F(FillTest, CoincidentPointsOfALatticeAreWeldedStill)
{
    struct Case {
        const char* name;
        double turn;  // radians, about the origin
        bool twoRowsMeet; // rows 1 and 2 at one y, column 1 at one height there
        size_t vertices;
    };
    const Case cases[] = {{"rows apart", 0.01, false, 12}, {"rows on one line", 0.0, true, 11},
                          {"turned rows on one line", 0.3, true, 11}, {"turned rows overlapping", 0.7, false, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t rows = 3, columns = 4;
        SUGeometryInputRef in{nullptr};
        ASSERT_EQ(SUGeometryInputCreate(&in), SU_ERROR_NONE);
        std::vector<Point> given;
        for (size_t r = 0; r < rows; ++r)
            for (size_t k = 0; k < columns; ++k) {
                const double y = c.twoRowsMeet && r == 2 ? -1.0 : -double(r);
                const double z = c.twoRowsMeet && r >= 1 && k == 1 ? 7.0 : std::sin(double(r * 5 + k));
                given.push_back({double(k) * std::cos(c.turn) - y * std::sin(c.turn),
                                 double(k) * std::sin(c.turn) + y * std::cos(c.turn), z});
                ASSERT_EQ(SUGeometryInputAddVertex(in, given.back().data()), SU_ERROR_NONE);
            }
        for (size_t r = 1; r < rows; ++r)
            for (size_t k = 1; k < columns; ++k) {
                addTriangle(in, {r * columns + k, (r - 1) * columns + k - 1, r * columns + k - 1});
                addTriangle(in, {r * columns + k, (r - 1) * columns + k, (r - 1) * columns + k - 1});
            }
        SUGroupRef group{nullptr};
        ASSERT_EQ(SUGroupCreate(&group), SU_ERROR_NONE);
        SUEntitiesRef entities{nullptr};
        ASSERT_EQ(SUGroupGetEntities(group, &entities), SU_ERROR_NONE);
        ASSERT_EQ(SUEntitiesFill(entities, in, true), SU_ERROR_NONE);
        ASSERT_EQ(SUGeometryInputRelease(&in), SU_ERROR_NONE);
        size_t vertices = 0;
        ASSERT_EQ(SUEntitiesGetNumVertices(entities, &vertices), SU_ERROR_NONE);
        EXPECT_EQ(vertices, c.vertices);
        if (vertices == given.size())
            for (size_t v = 0; v < vertices; ++v) {
                Point got{};
                ASSERT_EQ(SUEntitiesGetVertex(entities, v, got.data()), SU_ERROR_NONE);
                EXPECT_EQ(std::memcmp(got.data(), given[v].data(), sizeof got), 0) << "vertex " << v;
            }
        ASSERT_EQ(SUEntitiesAddGroup(root, group), SU_ERROR_NONE);
    }
}

} // namespace

namespace {

// A strip of two rows of points under triangles that are no lattice (the first cell's second
// triangle is left out): x the same in both rows, or each point's own.
struct StripCase {
    const char* name;
    size_t columns;
    bool ownX;
};

Point stripPoint(const StripCase& c, size_t r, size_t k)
{
    double x = k == 1 ? -0.0 : k == 2 ? 0.0 : 3.0 * double(k); // both zeros, told apart by their sign
    if (c.ownX)
        x += 0.25 * double(r) + 1e-7 * double(k % 7);
    return {x, -2.5 * double(r), std::cos(double(k))};
}

std::vector<std::array<uint32_t, 3>> stripTriangles(const StripCase& c)
{
    std::vector<std::array<uint32_t, 3>> faces;
    for (uint32_t k = 1; k < c.columns; ++k) {
        const uint32_t nw = k - 1, ne = k, sw = uint32_t(c.columns) + k - 1, se = uint32_t(c.columns) + k;
        faces.push_back({se, nw, sw});
        if (k != 1)
            faces.push_back({se, ne, nw});
    }
    return faces;
}

} // namespace

// Points and triangles may be packed (16-bit corners up to 65536 vertices, x and y as the few
// values they take): readers see them as given on both sides of those limits, and the saves
// are those of the plain lists.
TEST_F(FillTest, PackedPointsAndTrianglesReadBackAsGiven)
{
    const StripCase cases[] = {
        {"few x", 100, false},
        {"each point its own x", 100, true},
        {"corners past 16 bits", 32769, false},
        {"values and corners past 16 bits", 32769, true},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string saved[2][2];
        for (int listed = 0; listed < 2; ++listed) {
            SUModelRef m{nullptr};
            ASSERT_EQ(SUModelCreate(&m), SU_ERROR_NONE);
            SUEntitiesRef top{nullptr};
            ASSERT_EQ(SUModelGetEntities(m, &top), SU_ERROR_NONE);
            SUGroupRef group{nullptr};
            ASSERT_EQ(SUGroupCreate(&group), SU_ERROR_NONE);
            SUEntitiesRef entities{nullptr};
            ASSERT_EQ(SUGroupGetEntities(group, &entities), SU_ERROR_NONE);
            std::vector<Point> points;
            for (size_t r = 0; r < 2; ++r)
                for (size_t k = 0; k < c.columns; ++k)
                    points.push_back(stripPoint(c, r, k));
            const auto triangles = stripTriangles(c);
            fillMesh(entities, points, triangles);
            if (listed)
                fillNothing(entities);
            size_t vertexCount = 0;
            ASSERT_EQ(SUEntitiesGetNumVertices(entities, &vertexCount), SU_ERROR_NONE);
            ASSERT_EQ(vertexCount, 2 * c.columns);
            for (size_t v = 0; v < vertexCount; ++v) {
                const Point given = stripPoint(c, v / c.columns, v % c.columns);
                Point got{};
                ASSERT_EQ(SUEntitiesGetVertex(entities, v, got.data()), SU_ERROR_NONE);
                ASSERT_EQ(std::memcmp(got.data(), given.data(), sizeof got), 0) << "vertex " << v;
            }
            const auto faces = facesOf(entities);
            ASSERT_EQ(faces.size(), triangles.size());
            for (size_t f = 0; f < faces.size(); ++f)
                ASSERT_EQ(faces[f], triangles[f]) << "face " << f;
            ASSERT_EQ(SUEntitiesAddGroup(top, group), SU_ERROR_NONE);
            saveBoth(m, "strip" + std::to_string(listed), saved[listed]);
            ASSERT_EQ(SUModelRelease(&m), SU_ERROR_NONE);
        }
        EXPECT_EQ(saved[0][0], saved[1][0]) << ".glb";
        EXPECT_EQ(saved[0][1], saved[1][1]) << ".obj";
    }
}
