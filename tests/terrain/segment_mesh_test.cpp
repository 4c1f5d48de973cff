// A segment's meshes as values: the cells without no-data, and the simplified mesh placed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "terrain/segment_mesh.h"

namespace {

const float kNaN = std::nanf("");

// Every triangle counter-clockwise seen from above (x east, y north).
void expectFacesUp(const TerrainPiece& piece)
{
    for (std::size_t t = 0; t + 2 < piece.triangles.size(); t += 3) {
        const double* a = &piece.points[piece.triangles[t] * 3];
        const double* b = &piece.points[piece.triangles[t + 1] * 3];
        const double* c = &piece.points[piece.triangles[t + 2] * 3];
        EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]), 0.0) << "triangle " << t / 3;
    }
}

TEST(SegmentMesh, WindowHasHole)
{
    const std::vector<float> h = {1, 2, 3, 4, 5, kNaN, 7, 8, 9, 10, 11, 12}; // 4 x 3
    struct Row {
        std::int32_t x0, x1, y0, y1;
        bool hole;
    } rows[] = {{0, 4, 0, 3, true}, {2, 4, 0, 3, false}, {0, 4, 2, 3, false}, {1, 2, 1, 2, true}, {0, 1, 0, 3, false}};
    for (const Row& r : rows)
        EXPECT_EQ(windowHasHole(h.data(), 4, r.x0, r.x1, r.y0, r.y1), r.hole) << r.x0 << "," << r.y0;
}

// Cells with a no-data corner are left out, and so are the samples only they used.
TEST(SegmentMesh, HoledPieceKeepsTheCellsWithFourHeights)
{
    const std::vector<float> h = {1, 2, 3, 4, 5, kNaN, 7, 8, 9, 10, 11, 12}; // 4 x 3, (1, 1) no-data
    const SegmentFrame frame{PixelScale{10, 20, 2}, 100, 50, PixelScale{10, 20, 1}, 1, nullptr};
    const TerrainPiece piece = holedPiece(GridWindow{h.data(), 4, 0, 4, 0, 3}, frame);
    ASSERT_EQ(piece.points.size(), 6u * 3);
    ASSERT_EQ(piece.triangles.size(), 4u * 3);
    expectFacesUp(piece);
    // The first vertex is the first kept cell's south-east corner, sample (3, 1).
    EXPECT_EQ(piece.points[0], 3 * 10 + 100.0);
    EXPECT_EQ(piece.points[1], -(1 * 20) + 50.0);
    EXPECT_EQ(piece.points[2], 8 * 2.0);
    for (std::size_t v = 0; v < piece.points.size(); v += 3)
        EXPECT_GE(piece.points[v], 2 * 10 + 100.0) << "only columns 2 and 3 are used";
    EXPECT_EQ(piece.edges, 0u);
}

TEST(SegmentMesh, SimplifiedPieceIsPlacedAndCountsItsEdges)
{
    std::vector<float> h(7 * 5);
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = float(i % 7) * 0.5f; // a plane: two triangles do
    const GridWindow window{h.data(), 7, 0, 7, 0, 5};
    const bool fullSide[4] = {false, false, false, false};
    TinMesh mesh;
    ASSERT_TRUE(simplifyWindow(window, 0.01, fullSide, &mesh));
    const std::size_t vertices = mesh.points.size() / 2, triangles = mesh.triangles.size() / 3;
    const SegmentFrame frame{PixelScale{2, 2, 1}, -6, 4, PixelScale{2, 2, 1}, 1, nullptr};
    const TerrainPiece piece = simplifiedPiece(window, frame, mesh);
    EXPECT_EQ(piece.points.size(), vertices * 3);
    EXPECT_EQ(piece.triangles.size(), triangles * 3);
    EXPECT_EQ(piece.edges, vertices + triangles - 1);
    expectFacesUp(piece);
    for (std::size_t v = 0; v < vertices; ++v) {
        EXPECT_EQ(piece.points[v * 3], mesh.points[v * 2] * 2 - 6.0);
        EXPECT_EQ(piece.points[v * 3 + 1], -(mesh.points[v * 2 + 1] * 2) + 4.0);
    }
}

} // namespace
