// A picture draped on the terrain through the host, checked against GDAL's and PROJ's
// reading of it: every vertex's texture coordinates land within a tenth of a pixel of where
// PROJ puts the vertex in the picture; the marks show where they belong; the variants,
// MAXERROR, a picture that covers only part of the terrain, thread counts and the preview.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <proj.h>

#include "platform/pictures/picture_codec.h"
#include "tests/image/picture_fixtures.h"
#include "tests/support/model_check.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace testfiles;
using testsupport::readFile;
using testsupport::runHost;

// The DEM's first pixel centre: the model's origin.
constexpr double kE0 = 395005, kN0 = 5271405;

struct DrapedMesh {
    std::vector<float> positions; // glTF: x east, y up, z south
    std::vector<float> uv;        // v from the top
    pictures::Rgba texture;
};

std::vector<DrapedMesh> drapedMeshes(const std::string& path)
{
    GlbFile file;
    std::string error;
    EXPECT_TRUE(readGlb(path, &file, &error)) << error;
    std::vector<DrapedMesh> out;
    for (std::size_t k = 0; k < file.json["meshes"].size(); ++k) {
        const Json& prim = file.json["meshes"][k]["primitives"][std::size_t{0}];
        if (!prim["attributes"].has("TEXCOORD_0"))
            continue;
        DrapedMesh m;
        m.positions = decodeMesh(file, k).positions;
        const Json& acc = file.json["accessors"][static_cast<std::size_t>(prim["attributes"]["TEXCOORD_0"].number)];
        const Json& view = file.json["bufferViews"][static_cast<std::size_t>(acc["bufferView"].number)];
        const auto base = static_cast<std::size_t>(view["byteOffset"].number + acc["byteOffset"].number);
        const auto stride = static_cast<std::size_t>(view["byteStride"].number);
        m.uv.resize(2 * static_cast<std::size_t>(acc["count"].number));
        for (std::size_t v = 0; v < m.uv.size() / 2; ++v)
            for (int c = 0; c < 2; ++c) {
                std::uint16_t q; // normalized
                std::memcpy(&q, file.bin.data() + base + v * stride + 2 * c, 2);
                m.uv[2 * v + c] = static_cast<float>(q / 65535.0);
            }
        const Json& material = file.json["materials"][static_cast<std::size_t>(prim["material"].number)];
        const auto texture =
            static_cast<std::size_t>(material["pbrMetallicRoughness"]["baseColorTexture"]["index"].number);
        const auto image = static_cast<std::size_t>(file.json["textures"][texture]["source"].number);
        const Json& iv = file.json["bufferViews"][static_cast<std::size_t>(file.json["images"][image]["bufferView"].number)];
        EXPECT_TRUE(pictures::decodePicture(file.bin.data() + static_cast<std::size_t>(iv["byteOffset"].number),
                                            static_cast<std::size_t>(iv["byteLength"].number), &m.texture, &error))
            << error;
        out.push_back(std::move(m));
    }
    return out;
}

const std::uint8_t* texel(const DrapedMesh& m, std::size_t v)
{
    const int x = std::min(m.texture.width - 1, static_cast<int>(std::floor(double(m.uv[2 * v]) * m.texture.width)));
    const int y =
        std::min(m.texture.height - 1, static_cast<int>(std::floor(double(m.uv[2 * v + 1]) * m.texture.height)));
    return m.texture.at(x, y);
}

// The vertex at UTM (e, n) of the meshes: mesh and index, or (-1, 0).
std::pair<int, std::size_t> vertexAt(const std::vector<DrapedMesh>& meshes, double e, double n)
{
    for (std::size_t k = 0; k < meshes.size(); ++k)
        for (std::size_t v = 0; v < meshes[k].positions.size() / 3; ++v)
            if (std::fabs(meshes[k].positions[3 * v] - (e - kE0)) < 0.01 &&
                std::fabs(-meshes[k].positions[3 * v + 2] - (n - kN0)) < 0.01)
                return {static_cast<int>(k), v};
    return {-1, 0};
}

class Drape : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::hostAvailable())
            GTEST_SKIP() << "vendral-import is not built";
        if (pictureFixtures().empty())
            GTEST_SKIP() << "GDAL (/usr/bin/python3 with osgeo) is needed to make the pictures";
        fx = pictureFixtures();
    }
    std::string fx;
    testsupport::TempFolder temp{"vendral_drape"};
};

TEST_F(Drape, EveryVertexLandsWithinATenthOfAPixelOfProj)
{
    double x0 = 0, y1 = 0, px = 0;
    {
        const std::string gt = readFile(fx + "/coded.gt");
        ASSERT_EQ(std::sscanf(gt.c_str(), "%lf %lf %lf", &x0, &y1, &px), 3);
    }
    PJ* op = proj_create_crs_to_crs(nullptr, "EPSG:32633", "EPSG:3857", nullptr);
    ASSERT_NE(op, nullptr);
    PJ* norm = proj_normalize_for_visualization(nullptr, op);
    proj_destroy(op);
    // Every cell, then as few triangles as MAXERROR allows, then a DEM with a hole left out:
    // the kept vertices drape alike.
    struct Run {
        const char* maxError;
        const char* dem;
        bool holes;
    } runs[] = {{"0", "dem.asc", false}, {"0.5", "dem.asc", false}, {"0", "dem_holes.asc", true}};
    for (const Run& run : runs) {
        const char* maxError = run.maxError;
        SCOPED_TRACE(std::string(maxError) + " " + run.dem);
        const std::string out = temp.at(std::string("coded") + maxError + run.dem + ".glb");
        std::vector<std::string> args = {"--quiet", "--utmzone", "33N", "--segments", "3,2", "--maxerror", maxError,
                                         "--image", fx + "/coded.tif", fx + "/" + run.dem, out};
        if (run.holes)
            args.insert(args.begin(), "--holes");
        const auto r = runHost(args);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        const auto meshes = drapedMeshes(out);
        ASSERT_GE(meshes.size(), 2u);
        double worst = 0;
        std::size_t vertices = 0;
        for (const DrapedMesh& m : meshes) {
            const double w = m.texture.width, h = m.texture.height;
            for (std::size_t v = 0; v < m.uv.size() / 2; ++v, ++vertices) {
                // The texel under the vertex names its own place in the picture, and so
                // where the group's window begins.
                const std::uint8_t* t = texel(m, v);
                const double column = t[0] + 256 * t[1], row = t[2] + 256 * (254 - t[3]);
                const double wx0 = column - std::min(w - 1, std::floor(double(m.uv[2 * v]) * w));
                const double wy0 = row - std::min(h - 1, std::floor(double(m.uv[2 * v + 1]) * h));
                const double gotColumn = wx0 + m.uv[2 * v] * w, gotRow = wy0 + m.uv[2 * v + 1] * h;
                PJ_COORD c = proj_coord(kE0 + m.positions[3 * v], kN0 - m.positions[3 * v + 2], 0, 0);
                c = proj_trans(norm, PJ_FWD, c);
                const double wantColumn = (c.xy.x - x0) / px, wantRow = (y1 - c.xy.y) / px;
                const double miss = std::max(std::fabs(gotColumn - wantColumn), std::fabs(gotRow - wantRow));
                if (miss > worst && miss > 0.1)
                    ADD_FAILURE() << "got " << gotColumn << "," << gotRow << " want " << wantColumn << "," << wantRow
                                  << " texel " << int(t[0]) << "," << int(t[1]) << "," << int(t[2]) << "," << int(t[3])
                                  << " uv*size " << m.uv[2 * v] * w << "," << m.uv[2 * v + 1] * h;
                worst = std::max(worst, miss);
            }
        }
        EXPECT_LE(worst, 0.1) << "pixels, over " << vertices << " vertices";
        if (std::string(maxError) == "0" && !run.holes) {
            // Every group's own vertices, those on the borders between groups in each.
            EXPECT_EQ(vertices, (21u + 21u + 21u) * 21u * 2u);
        }
        if (run.holes) {
            EXPECT_LT(vertices, (21u + 21u + 21u) * 21u * 2u - 50u) << "the hole's vertices are left out";
        }
    }
    proj_destroy(norm);
}

// The picture variants through the whole import: the mark's vertex shows the mark, one 30 m
// east does not, and the model is valid glTF.
TEST_F(Drape, EveryVariantShowsItsMarkWhereGdalPutsIt)
{
    struct Row {
        const char* picture;
        const char* imageCrs;
    } rows[] = {
        {"rgb_strip.tif", nullptr}, {"rgba_tiled.tif", nullptr}, {"grey.tif", nullptr},
        {"palette.tif", nullptr},   {"jpeg_ycbcr.tif", nullptr}, {"bigtiff.tif", nullptr},
        {"photo.png", nullptr},     {"photo.jpg", "EPSG:3857"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picture);
        const std::string out = temp.at(std::string(row.picture) + ".glb");
        std::vector<std::string> args = {"--quiet", "--utmzone", "33N", "--image", fx + "/" + row.picture};
        if (row.imageCrs)
            args.insert(args.end(), {"--imagecrs", row.imageCrs});
        args.insert(args.end(), {fx + "/dem.asc", out});
        const auto r = runHost(args);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
        const auto meshes = drapedMeshes(out);
        const auto mark = vertexAt(meshes, 395305, 5271205), off = vertexAt(meshes, 395335, 5271205);
        ASSERT_GE(mark.first, 0);
        ASSERT_GE(off.first, 0);
        const std::uint8_t* a = texel(meshes[std::size_t(mark.first)], mark.second);
        const std::uint8_t* b = texel(meshes[std::size_t(off.first)], off.second);
        int difference = 0;
        for (int c = 0; c < 3; ++c)
            difference = std::max(difference, std::abs(int(a[c]) - int(b[c])));
        EXPECT_GT(difference, 50) << int(a[0]) << "," << int(a[1]) << "," << int(a[2]) << " against " << int(b[0])
                                  << "," << int(b[1]) << "," << int(b[2]);
        const ValidatorReport report = validateGltf(out);
        ASSERT_EQ(report.exitCode, 0) << report.output;
        EXPECT_EQ(report.numErrors, 0) << report.output;
        EXPECT_EQ(report.numWarnings, 0) << report.output;
    }
}

TEST_F(Drape, GroupsBeyondThePictureTakeItsEdgeColour)
{
    // The picture ends at easting 395300; the DEM goes on to 395605 in 2 x 1 groups.
    const std::string out = temp.at("half.glb");
    const auto r = runHost({"--quiet", "--utmzone", "33N", "--segments", "2,1", "--image", fx + "/west_half.tif",
                            fx + "/dem.asc", out});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const auto meshes = drapedMeshes(out);
    ASSERT_EQ(meshes.size(), 2u);
    const pictures::Rgba& east = meshes[1].texture;
    // Every row of the eastern group's texture is one colour, the picture's last column's (as
    // near as a JPEG keeps it beside the red mark that reaches the edge).
    for (int y = 0; y < east.height; ++y)
        for (int x = 1; x < east.width; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(east.at(x, y)[c], east.at(0, y)[c], 12) << x << "," << y;
    // The western group's texture holds the picture itself: its rows are not one colour.
    const pictures::Rgba& west = meshes[0].texture;
    EXPECT_NE(std::memcmp(west.at(0, west.height / 2), west.at(west.width / 3, west.height / 2), 3), 0);
}

TEST_F(Drape, OneThreadAndManyWriteTheSameFiles)
{
    for (const char* ext : {".glb", ".obj"}) {
        SCOPED_TRACE(ext);
        std::string bytes[2], texture[2];
        for (int run = 0; run < 2; ++run) {
            const std::string folder = temp.at(std::string(ext + 1) + std::to_string(run));
            testsupport::ProcessOptions options;
            options.env = {run == 0 ? "VENDRAL_THREADS=1" : "VENDRAL_THREADS=8"};
            ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
            const auto r = runHost({"--quiet", "--utmzone", "33N", "--segments", "5,4", "--image",
                                    fx + "/jpeg_ycbcr.tif", fx + "/dem.asc", folder + "/site" + ext},
                                   options);
            ASSERT_EQ(r.status, 0) << r.err << r.out;
            bytes[run] = readFile(folder + "/site" + ext);
            if (std::string(ext) == ".obj") {
                bytes[run] += readFile(folder + "/site.mtl");
                texture[run] = readFile(folder + "/site_textures/section_0_group_7.jpg");
                EXPECT_FALSE(texture[run].empty());
            }
        }
        EXPECT_TRUE(bytes[0] == bytes[1]);
        EXPECT_TRUE(texture[0] == texture[1]);
    }
}

TEST_F(Drape, PreviewShowsTheDrapeOrAHillshade)
{
    const std::string png = temp.at("site.png"), hill = temp.at("hill.png");
    auto r = runHost({"--quiet", "--utmzone", "33N", "--preview", png, "--image", fx + "/jpeg_ycbcr.tif",
                      fx + "/dem.asc", temp.at("site.glb")});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    r = runHost({"--quiet", "--utmzone", "33N", "--preview", hill, fx + "/dem.asc", temp.at("plain.obj")});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    pictures::Rgba drape, shade;
    std::string error;
    const std::string a = readFile(png), b = readFile(hill);
    ASSERT_TRUE(pictures::decodePng(reinterpret_cast<const unsigned char*>(a.data()), a.size(), &drape, &error));
    ASSERT_TRUE(pictures::decodePng(reinterpret_cast<const unsigned char*>(b.data()), b.size(), &shade, &error));
    // 600 m x 400 m of vertices on 2048 pixels across.
    EXPECT_EQ(drape.width, 2048);
    EXPECT_EQ(drape.height, 1366);
    // The mark, 300 m east and 200 m south of the first vertex, is red there.
    const std::uint8_t* m = drape.at(1024, 683);
    EXPECT_GT(m[0], 180);
    EXPECT_LT(m[1], 90);
    const std::uint8_t* away = drape.at(1024 + 100, 683);
    EXPECT_LT(away[0], 180);
    // The hillshade: grey, opaque, lit from the north-west. The DEM rises to the east and south
    // (0.3 and 0.2 per 10 m) with a sine across: about the shade of a nearly flat surface.
    const std::uint8_t* s = shade.at(shade.width / 2, shade.height / 2);
    EXPECT_EQ(s[0], s[1]);
    EXPECT_EQ(s[1], s[2]);
    EXPECT_EQ(s[3], 255);
    EXPECT_NEAR(s[0], 180, 25);

    r = runHost({"--quiet", "--preview", temp.at("x.jpg"), fx + "/dem.asc", temp.at("y.glb")});
    EXPECT_EQ(r.status, 2) << "the preview is a PNG";
}

TEST_F(Drape, TheExampleDrapesEveryGroupAndTheJoinBetweenItsSections)
{
    const std::string out = temp.at("example.glb");
    const auto r = runHost({"--quiet", std::string(VENDRAL_SOURCE_DIR) + "/examples/example.cfg", out});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    GlbFile file;
    std::string error;
    ASSERT_TRUE(readGlb(out, &file, &error)) << error;
    // 6 groups a section and the strip that joins them, which the later section's picture covers.
    ASSERT_EQ(file.json["meshes"].size(), 13u);
    EXPECT_EQ(drapedMeshes(out).size(), 13u);
}

TEST_F(Drape, APictureThatCannotBeUsedLeavesTheTerrainPlain)
{
    const std::string out = temp.at("plain.glb");
    const auto r = runHost({"--utmzone", "33N", "--image", temp.at("none.tif"), fx + "/dem.asc", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("WARNING: The image of file section 0 is not draped: the image "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("none.tif cannot be used: it is not found."), std::string::npos) << r.out;
    EXPECT_TRUE(drapedMeshes(out).empty());
}

} // namespace
