// Geometry input, loops and the fill: welding, shared edges, degenerate faces, soft flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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
