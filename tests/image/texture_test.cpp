// A group's texture: the window under its vertices with a one-pixel border, the texture
// coordinates on it, and the area filter above the most side.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image/group_texture.h"
#include "picture_fixtures.h"

namespace {

// A source whose pixel (x, y) is (x, y, x + y, 255), rows made on demand.
struct Ramp {
    std::int32_t w, h;
    int reads = 0;
};

bool rampRows(void* context, std::int32_t y0, std::int32_t rows, pictures::Rgba* band)
{
    auto* r = static_cast<Ramp*>(context);
    ++r->reads;
    band->width = r->w;
    band->height = rows;
    band->pixels.resize(std::size_t(r->w) * rows * 4);
    for (std::int32_t y = 0; y < rows; ++y)
        for (std::int32_t x = 0; x < r->w; ++x) {
            std::uint8_t* p = band->at(x, y);
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y0 + y);
            p[2] = static_cast<std::uint8_t>(x + y0 + y);
            p[3] = 255;
        }
    return true;
}

TEST(GroupTexture, AreaFilterAveragesWhatEachTargetPixelCovers)
{
    struct Row {
        std::int32_t sw, sh, tw, th;
    } rows[] = {{4, 4, 2, 2}, {3, 3, 2, 2}, {200, 130, 64, 33}, {5, 1, 1, 1}, {7, 9, 7, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.sw << "x" << r.sh << " to " << r.tw << "x" << r.th);
        Ramp ramp{r.sw, r.sh};
        pictures::Rgba out;
        ASSERT_TRUE(reduceByArea(r.sw, r.sh, r.tw, r.th, rampRows, &ramp, &out));
        ASSERT_EQ(out.width, r.tw);
        ASSERT_EQ(out.height, r.th);
        // A linear ramp averages to its value at the target pixel's centre.
        for (std::int32_t y = 0; y < r.th; ++y)
            for (std::int32_t x = 0; x < r.tw; ++x) {
                const double cx = (x + 0.5) * r.sw / r.tw - 0.5, cy = (y + 0.5) * r.sh / r.th - 0.5;
                EXPECT_NEAR(out.at(x, y)[0], cx, 0.5 + 1e-9) << x << "," << y;
                EXPECT_NEAR(out.at(x, y)[1], cy, 0.5 + 1e-9) << x << "," << y;
                EXPECT_EQ(out.at(x, y)[3], 255);
            }
        EXPECT_LE(ramp.reads, (r.sh + 63) / 64) << "a band at a time";
    }
}

TEST(GroupTexture, TheWindowHasABorderAndTheCoordinatesPointIntoIt)
{
    REQUIRE_PICTURE_FIXTURES();
    GeoPicture picture;
    std::string error;
    ASSERT_TRUE(picture.open(pictureFixtures() + "/grey.tif", "", &error)) << error;
    // Three vertices spanning columns 10.5 .. 30.25 and rows 5.5 .. 20.
    const double column[3] = {10.5, 30.25, 12.0}, row[3] = {5.5, 6.0, 20.0};
    GroupTexture t;
    ASSERT_TRUE(makeGroupTexture(picture, column, row, 3, kMostTextureSide, &t, &error)) << error;
    // Columns 9 .. 31 and rows 4 .. 20: one pixel past the pixels the vertices stand in.
    EXPECT_EQ(t.pixels.width, 32 - 9);
    EXPECT_EQ(t.pixels.height, 21 - 4);
    pictures::Rgba direct;
    ASSERT_TRUE(picture.readWindow(9, 4, 23, 17, &direct, &error));
    EXPECT_TRUE(direct.pixels == t.pixels.pixels);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(t.uv[2 * i] * 23 + 9, column[i]);
        EXPECT_DOUBLE_EQ((1 - t.uv[2 * i + 1]) * 17 + 4, row[i]);
    }
    // Above the most side the window is reduced, the coordinates staying on the same places.
    GroupTexture small;
    ASSERT_TRUE(makeGroupTexture(picture, column, row, 3, 8, &small, &error)) << error;
    EXPECT_EQ(small.pixels.width, 8);
    EXPECT_EQ(small.pixels.height, 8);
    EXPECT_EQ(small.uv, t.uv);

    const double bad[1] = {std::nan("")};
    EXPECT_FALSE(makeGroupTexture(picture, bad, row, 1, 8, &small, &error));
}

} // namespace
