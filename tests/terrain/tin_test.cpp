// The error-bounded triangulation on its own: the sides' samples and the window's surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "terrain/tin.h"

namespace {

TEST(SimplifyLine, KeepsTheEndsAndBoundsTheError)
{
    const float flat[5] = {3, 3, 3, 3, 3};
    std::uint8_t keep[5] = {};
    simplifyLine(flat, 1, 5, 0.1, keep);
    EXPECT_EQ(std::vector<int>(keep, keep + 5), (std::vector<int>{1, 0, 0, 0, 1}));
    // Every second sample of a column (stride 2): a bump of 1 m in the middle.
    const float column[10] = {0, 9, 0, 9, 1, 9, 0, 9, 0, 9};
    std::uint8_t kept[5] = {};
    simplifyLine(column, 2, 5, 0.9, kept);
    EXPECT_EQ(std::vector<int>(kept, kept + 5), (std::vector<int>{1, 0, 1, 0, 1}));
    std::uint8_t loose[5] = {};
    simplifyLine(column, 2, 5, 1.01, loose);
    EXPECT_EQ(std::vector<int>(loose, loose + 5), (std::vector<int>{1, 0, 0, 0, 1}));
}

// Checked against the grid itself: the triangles tile the window exactly, face up, and every
// sample lies within maxError of the triangle over it.
TEST(SimplifyWindow, TilesTheWindowAndBoundsTheError)
{
    const std::int32_t w = 23, h = 17;
    std::vector<float> heights(std::size_t(w) * h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            heights[std::size_t(y) * w + x] = float(10 * std::sin(x * 0.4) + 6 * std::cos(y * 0.3) + 0.2 * x * y);
    for (const double maxError : {0.05, 0.5, 3.0}) {
        SCOPED_TRACE(maxError);
        const bool fullSide[4] = {false, true, false, false};
        TinMesh mesh;
        ASSERT_TRUE(simplifyWindow(GridWindow{heights.data(), w, 2, w, 1, h}, maxError, fullSide, &mesh));
        const std::int32_t cw = w - 2, ch = h - 1;
        double area = 0;
        std::vector<double> error(std::size_t(cw) * ch, -1.0);
        for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
            double px[3], py[3], pz[3];
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = mesh.triangles[t + k];
                ASSERT_LT(std::size_t(v) * 2 + 1, mesh.points.size());
                px[k] = mesh.points[v * 2];
                py[k] = mesh.points[v * 2 + 1];
                pz[k] = heights[std::size_t(py[k] + 1) * w + std::size_t(px[k] + 2)];
            }
            // Rows run south, so counter-clockwise seen from above is clockwise in (column, row).
            const double twice = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
            ASSERT_LT(twice, 0.0) << "triangle " << t / 3 << " faces down or is flat";
            area -= twice / 2;
            for (std::int32_t y = 0; y < ch; ++y)
                for (std::int32_t x = 0; x < cw; ++x) {
                    const double d1 = (px[1] - x) * (py[2] - y) - (px[2] - x) * (py[1] - y);
                    const double d2 = (px[2] - x) * (py[0] - y) - (px[0] - x) * (py[2] - y);
                    const double d3 = (px[0] - x) * (py[1] - y) - (px[1] - x) * (py[0] - y);
                    if (d1 > 0 || d2 > 0 || d3 > 0)
                        continue; // outside (inside has the triangle's sign throughout)
                    const double z = (d1 * pz[0] + d2 * pz[1] + d3 * pz[2]) / twice;
                    error[std::size_t(y) * cw + x] =
                        std::fabs(z - heights[std::size_t(y + 1) * w + std::size_t(x + 2)]);
                }
        }
        EXPECT_DOUBLE_EQ(area, double(cw - 1) * (ch - 1));
        for (std::size_t i = 0; i < error.size(); ++i) {
            ASSERT_GE(error[i], 0.0) << "sample " << i << " under no triangle";
            ASSERT_LE(error[i], maxError) << "sample " << i;
        }
        EXPECT_LT(mesh.triangles.size() / 3, std::size_t(2 * (cw - 1) * (ch - 1)));
    }
}

} // namespace
