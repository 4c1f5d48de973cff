// Smooth rows keep a lattice's x and y exactly, bit for bit, whatever the values, and in far
// less than a list where the rows are straight between a few points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/suapi/smooth_rows.h"

namespace {

using suapi::SmoothRows;

// Every vertex read back bit for bit.
void expectExact(const std::vector<double>& xyz, std::uint32_t columns, const SmoothRows& s)
{
    for (std::size_t v = 0; v < xyz.size() / 3; ++v) {
        double got[2];
        s.point(v, got);
        ASSERT_EQ(std::memcmp(got, &xyz[3 * v], sizeof got), 0)
            << "row " << v / columns << " column " << v % columns << ": " << got[0] << ", " << got[1];
    }
}

// Rows as a transform makes them: exact points at a row's ends, halved twice (the middle of
// a span is a + (b - a) / 2), the rest interpolated, then moved to the model's origin and
// scaled.
std::vector<double> transformedRows(std::uint32_t columns, std::uint32_t rows, double originX, double originY)
{
    std::vector<double> xyz;
    for (std::uint32_t r = 0; r < rows; ++r) {
        auto exact = [&](std::uint32_t k, double out[2]) {
            const double lon = 13.0 + 0.000066 * k, lat = 47.6 - 0.000045 * r;
            out[0] = 380000.0 + 75000.0 * (lon - 13.0) * std::cos(lat * 0.01745) + 3.0 * std::sin(lat * 0.1 + lon);
            out[1] = 5290000.0 - 111000.0 * (47.6 - lat) + 0.2 * (lon - 13.0) * (lon - 13.0) * 1e4;
        };
        std::vector<double> x(columns), y(columns);
        std::vector<std::uint32_t> nodes = {0, columns - 1};
        for (int level = 0; level < 2; ++level)
            for (std::size_t i = nodes.size() - 1; i-- > 0;)
                if (nodes[i + 1] - nodes[i] >= 2)
                    nodes.insert(nodes.begin() + std::ptrdiff_t(i) + 1, nodes[i] + (nodes[i + 1] - nodes[i]) / 2);
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
            const std::uint32_t a = nodes[i], b = nodes[i + 1];
            double pa[2], pb[2];
            exact(a, pa);
            exact(b, pb);
            for (std::uint32_t k = a; k <= b; ++k) {
                const double t = double(k - a) / double(b - a);
                x[k] = pa[0] + (pb[0] - pa[0]) * t;
                y[k] = pa[1] + (pb[1] - pa[1]) * t;
            }
        }
        for (std::uint32_t k = 0; k < columns; ++k) {
            xyz.push_back((x[k] - originX) * 39.37);
            xyz.push_back((y[k] - originY) * 39.37);
            xyz.push_back(double(k));
        }
    }
    return xyz;
}

TEST(SmoothRowsTest, TransformedRowsAreExactAndSmall)
{
    struct Case {
        std::uint32_t columns, rows;
        double originX, originY; // the model's origin, in the middle (signs change) or at a corner
    };
    for (const Case& c : {Case{257, 40, 380000.0, 5290000.0}, Case{1000, 5, 381000.0, 5289000.0},
                          Case{33, 3, 0.0, 0.0}, Case{34, 3, 380500.0, 5289900.0}, Case{2, 4, 380000.0, 0.0}}) {
        SCOPED_TRACE(c.columns);
        const std::vector<double> xyz = transformedRows(c.columns, c.rows, c.originX, c.originY);
        SmoothRows s;
        ASSERT_TRUE(makeSmoothRows(xyz.data(), c.columns, c.rows, s) || c.columns <= 2);
        if (s.columns == 0)
            continue;
        expectExact(xyz, c.columns, s);
        if (c.columns >= 257) {
            EXPECT_LT(s.byteCount(), 6 * xyz.size() / 3) << "bytes a vertex, where a list takes 16";
        }
    }
}

// Values no line predicts: random bits (NaN and infinities among them), signed zeros,
// subnormals and values either side of zero. Kept exactly when kept at all.
TEST(SmoothRowsTest, AnyValuesAreExact)
{
    std::mt19937_64 random(7);
    const double special[] = {0.0, -0.0, std::numeric_limits<double>::denorm_min(), -1e-310, 1e308, -1e308,
                              std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                              1.0, -1.0};
    const std::uint32_t columns = 67, rows = 3;
    std::vector<double> xyz(3 * columns * rows);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < xyz.size(); ++i) {
            if (round == 0) {
                const std::uint64_t bits = random();
                std::memcpy(&xyz[i], &bits, sizeof bits);
            } else if (round == 1) {
                xyz[i] = special[random() % std::size(special)];
            } else {
                // Smooth but for one wild value a row.
                xyz[i] = double(i % (3 * columns)) * 0.5 - 20.0 + (i % 101 == 0 ? 1e300 : 0.0);
            }
        }
        SCOPED_TRACE(round);
        SmoothRows s;
        if (makeSmoothRows(xyz.data(), columns, rows, s)) {
            expectExact(xyz, columns, s);
        } else {
            EXPECT_NE(round, 2) << "nearly straight rows are kept smaller than a list";
        }
    }
}

} // namespace
