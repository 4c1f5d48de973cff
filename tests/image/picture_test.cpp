// Georeferenced pictures as GIS tools write them, read as GDAL reads them: size, placement,
// system, and the pixels of a window that reaches past the picture's corner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/geo_picture.h"
#include "picture_fixtures.h"
#include "tests/support/temp_folder.h"

namespace {

// Checks the picture reader against GDAL's own reading of the same files. Each fixture picture has
// a ".ref" file beside it, which is unpacked and compared with what GeoPicture reports after open
// and what readWindow returns. The later tests need no reference: they compare one window with
// another, or look at error texts and at the world file that is found. A picture must be opened
// before its size, placement, system or pixels are asked for. Tests that need GDAL's pictures are
// skipped where GDAL is missing, while those that write their own small files still run.
struct GdalReading {
    int width = 0, height = 0;
    double gt[6] = {};
    std::vector<unsigned char> window; // 40 x 30 RGBA from (-3, -2)
};

// Unpacks one ".ref" file: width and height as 4-byte integers, six doubles of geotransform, then
// the window's pixels. Returns false with out untouched when the length is not exactly the
// expected one, so a truncated reference fails the test instead of being compared in part.
bool readReference(const std::string& path, GdalReading* out)
{
    const std::string bytes = testsupport::readFile(path);
    // 8 bytes of size and 48 of geotransform make 56; with 40 * 30 * 4 = 4800 bytes of pixels the
    // file must hold 4856.
    const std::size_t head = 8 + 6 * 8;
    if (bytes.size() != head + 40 * 30 * 4)
        return false;
    // The numbers are copied in the machine's own byte order, so the script must write them in
    // that order too. memcpy also spares any need for alignment within the string.
    std::memcpy(&out->width, bytes.data(), 4);
    std::memcpy(&out->height, bytes.data() + 4, 4);
    std::memcpy(out->gt, bytes.data() + 8, 48);
    out->window.assign(bytes.begin() + head, bytes.end());
    return true;
}

// One fixture picture and what opening it must yield. The tolerance is inclusive and applies to
// the worst channel of the whole window, not to an average.
struct Variant {
    const char* file;
    const char* imageCrs;  // IMAGECRS, or empty
    const char* crsName;   // what PROJ calls the system found
    const char* crsSource;
    int tolerance;         // per channel: 0 for lossless pictures
};

// The cases cover each source a system is expected from: GeoKeys inside the TIFF, a .prj beside
// the PNG, and the IMAGECRS text handed to open for the JPEG.
const Variant kVariants[] = {
    {"rgb_strip.tif", "", "WGS 84 / Pseudo-Mercator", "GeoKeys", 0},
    {"rgba_tiled.tif", "", "WGS 84", "GeoKeys", 0},
    {"grey.tif", "", "WGS 84 / UTM zone 33N", "GeoKeys", 0},
    {"palette.tif", "", "WGS 84 / UTM zone 33N", "GeoKeys", 0},
    // libjpeg's YCbCr to RGB against GDAL's: a step or two apart.
    {"jpeg_ycbcr.tif", "", "WGS 84 / Pseudo-Mercator", "GeoKeys", 3},
    {"bigtiff.tif", "", "WGS 84 / Pseudo-Mercator", "GeoKeys", 0},
    {"photo.png", "", "WGS 84 / Pseudo-Mercator", ".prj", 0},
    {"photo.jpg", "EPSG:3857", "WGS 84 / Pseudo-Mercator", "IMAGECRS", 2},
};

TEST(GeoPicture, VariantsReadAsGdalReadsThem)
{
    // The macro skips by returning from the enclosing function, so it has to stand in the test
    // body itself. The first use in the program makes the pictures; later ones find the same
    // folder.
    REQUIRE_PICTURE_FIXTURES();
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.file);
        const std::string path = pictureFixtures() + "/" + v.file;
        GdalReading ref;
        ASSERT_TRUE(readReference(path + ".ref", &ref));
        GeoPicture picture;
        std::string error;
        ASSERT_TRUE(picture.open(path, v.imageCrs, &error)) << error;
        EXPECT_EQ(picture.width(), ref.width);
        EXPECT_EQ(picture.height(), ref.height);
        const PictureGeoreference& g = picture.georeference();
        // The allowance grows with the coordinate: an origin of 1,500,000 may differ by 0.0015,
        // while anything below 1 in size is held to 1e-9.
        const double tol = 1e-9 * std::max(1.0, std::fabs(ref.gt[0]));
        EXPECT_NEAR(g.originX, ref.gt[0], tol);
        EXPECT_NEAR(g.originY, ref.gt[3], 1e-9 * std::max(1.0, std::fabs(ref.gt[3])));
        EXPECT_DOUBLE_EQ(g.scaleX, ref.gt[1]);
        // GDAL's row step is negative for a north-up picture, whereas scaleY is kept positive,
        // hence the sign change.
        EXPECT_DOUBLE_EQ(g.scaleY, -ref.gt[5]);
        EXPECT_EQ(picture.crs().name(), v.crsName);
        EXPECT_STREQ(picture.crsSource(), v.crsSource);

        pictures::Rgba window;
        // Starting at (-3, -2) puts three columns and two rows outside the picture, so the filling
        // beyond the edge is compared with GDAL's reference along with real pixels.
        ASSERT_TRUE(picture.readWindow(-3, -2, 40, 30, &window, &error)) << error;
        ASSERT_EQ(window.width * 100 + window.height, 4030);
        // Colours under an alpha below 255 too (libtiff would multiply them by it).
        int worst = 0;
        // The loop runs over the reference's 4800 bytes and indexes the window alike, which is why
        // the window's size is asserted first.
        for (std::size_t i = 0; i < ref.window.size(); ++i)
            worst = std::max(worst, std::abs(int(window.pixels[i]) - int(ref.window[i])));
        EXPECT_LE(worst, v.tolerance);
    }
}

TEST(GeoPicture, TheSameWindowOnOneThreadAndMany)
{
    REQUIRE_PICTURE_FIXTURES();
    GeoPicture picture;
    std::string error;
    ASSERT_TRUE(picture.open(pictureFixtures() + "/jpeg_ycbcr.tif", "", &error)) << error;
    pictures::Rgba one, many;
    // The last argument makes setenv replace a value already in the environment, so the first read
    // asks for one thread whatever the caller had set. Both reads use the same open picture, and
    // the window is the same, so any difference comes from how the work was divided.
    setenv("VENDRAL_THREADS", "1", 1);
    ASSERT_TRUE(picture.readWindow(50, 40, 300, 200, &one, &error));
    setenv("VENDRAL_THREADS", "6", 1);
    ASSERT_TRUE(picture.readWindow(50, 40, 300, 200, &many, &error));
    // Removed before the comparison, so that later tests in this program do not inherit the six
    // threads.
    unsetenv("VENDRAL_THREADS");
    EXPECT_TRUE(one.pixels == many.pixels);
}

TEST(GeoPicture, WindowsBeyondThePictureTakeItsEdgeColour)
{
    REQUIRE_PICTURE_FIXTURES();
    GeoPicture picture;
    std::string error;
    ASSERT_TRUE(picture.open(pictureFixtures() + "/grey.tif", "", &error)) << error;
    // Indices run from 0, so the corner pixel is (w - 1, h - 1) and the window at (w + 10, h + 5)
    // shares no pixel with the picture.
    const int w = picture.width(), h = picture.height();
    pictures::Rgba corner, beyond;
    ASSERT_TRUE(picture.readWindow(w - 1, h - 1, 1, 1, &corner, &error));
    // Wholly past the lower-right corner: every pixel is the corner pixel.
    ASSERT_TRUE(picture.readWindow(w + 10, h + 5, 4, 3, &beyond, &error));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(std::memcmp(beyond.at(x, y), corner.at(0, 0), 4), 0);
}

TEST(GeoPicture, PicturesThatCannotBeDrapedSayWhy)
{
    const testsupport::TempFolder temp("vendral_picture");
    // A PNG without a world file, a world file that rotates, a file that is no picture.
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    temp.write("bare.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
    struct Row {
        const char* file;
        const char* contents;
        const char* world; // written beside as .pgw when not null
        const char* why;
    } rows[] = {
        {"missing.tif", nullptr, nullptr, "it is not found"},
        {"text.png", "not a picture", nullptr, "it cannot be decoded"},
    };
    // A row with null contents is never written, which is how the "not found" case comes about.
    for (const Row& r : rows) {
        if (r.contents)
            temp.write(r.file, r.contents);
        GeoPicture picture;
        std::string error;
        EXPECT_FALSE(picture.open(temp.at(r.file), "", &error)) << r.file;
        // Only the beginning of the message is compared, as more detail may follow the reason.
        EXPECT_EQ(error.rfind(r.why, 0), 0u) << r.file << ": " << error;
    }
    // The remaining cases need a PNG that decodes. Testing for it here rather than skipping keeps
    // the rows above running without GDAL.
    if (!pictureFixtures().empty()) {
        const std::string png2 = testsupport::readFile(pictureFixtures() + "/photo.png");
        // The copy gets a new name in an otherwise separate folder, so the fixture's own .prj and
        // world file do not apply and each step below decides what lies beside it.
        temp.write("a.png", png2);
        GeoPicture picture;
        std::string error;
        EXPECT_FALSE(picture.open(temp.at("a.png"), "", &error));
        EXPECT_EQ(error, "it has no world file");
        // A world file lists the x step, two rotation terms, the y step, then x and y of the first
        // pixel's centre. The 0.5 on the second line is a rotation term.
        temp.write("a.pgw", "1\n0.5\n0\n-1\n100\n200\n");
        EXPECT_FALSE(picture.open(temp.at("a.png"), "", &error));
        EXPECT_EQ(error, "its world file rotates it, which is not handled");
        temp.write("a.pgw", "1\n0\n0\n-1\n100\n200\n");
        EXPECT_FALSE(picture.open(temp.at("a.png"), "EPSG:999999", &error));
        EXPECT_EQ(error, "its IMAGECRS names no coordinate system PROJ knows");
        // The same object is opened again after three refusals, so a failed open must not spoil a
        // later one.
        ASSERT_TRUE(picture.open(temp.at("a.png"), "", &error)) << error;
        EXPECT_FALSE(picture.crs()) << "no .prj, no IMAGECRS: the caller decides";
        // The world file places the centre of the upper-left pixel at (100, 200), while the origin
        // is that pixel's outer corner: 100 - 0.5 * 1 = 99.5 and 200 + 0.5 * 1 = 200.5.
        EXPECT_DOUBLE_EQ(picture.georeference().originX, 99.5);
        EXPECT_DOUBLE_EQ(picture.georeference().originY, 200.5);
    }
}

TEST(GeoPicture, WorldFilesAreFoundByTheUsualSpellings)
{
    // The rows cover the shortened extension (jgw), upper case, the full extension with a w added
    // (pngw) and the general wld. A .jgw beside a .png must not be taken.
    const testsupport::TempFolder temp("vendral_world");
    struct Row {
        const char* picture;
        const char* world; // null: none written
        bool found;
    } rows[] = {
        {"a.jpg", "a.jgw", true},   {"b.jpg", "b.JGW", true},   {"c.jpeg", "c.jgw", true},
        {"d.png", "d.pngw", true},  {"e.png", "e.wld", true},   {"f.tif", "f.tfw", true},
        {"g.png", "g.jgw", false},  {"h.png", nullptr, false},  {"noext", nullptr, false},
    };
    for (const Row& r : rows) {
        // The contents are no picture at all: the search goes by file names, without decoding
        // anything.
        temp.write(r.picture, "x");
        if (r.world)
            temp.write(r.world, "1\n0\n0\n-1\n0\n0\n");
        const std::string found = findPictureWorldFile(temp.at(r.picture));
        if (r.found)
            EXPECT_EQ(found, temp.at(r.world)) << r.picture;
        else
            EXPECT_EQ(found, "") << r.picture;
    }
}

} // namespace
