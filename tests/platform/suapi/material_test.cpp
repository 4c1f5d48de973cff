// Materials with textures: the API's rules, and textured faces saved to .glb (embedded
// pictures, TEXCOORD_0, the validator clean) and .obj (.mtl, picture files, "vt").
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pictures/picture_codec.h"
#include "platform/suapi/suapi.h"
#include "platform/suapi/suapi_materials.h"
#include "tests/support/model_check.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace testfiles;
using testsupport::readFile;

// A picture whose pixel (x, y) is easy to check: red grows with x, green with y.
std::vector<std::uint8_t> rampPixels(int w, int h, std::uint8_t alpha)
{
    // The caller must pass w and h of at least 2, because the ramps divide by w - 1 and h - 1. The
    // cast to size_t comes first so that the whole product is computed in that type.
    std::vector<std::uint8_t> p(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* q = &p[(std::size_t(y) * w + x) * 4];
            // Integer division truncates, yet both ends are exact: with w = 64, x = 0 gives 0, x =
            // 1 gives 255 / 63 = 4 and x = 63 gives 255. The tests look at these corners.
            q[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            q[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            q[2] = 64;
            // Only the first column takes the given alpha. Passing 255 therefore makes the whole
            // picture opaque, while 0 makes one transparent column, which is enough to have it
            // saved as PNG instead of JPEG.
            q[3] = x == 0 ? alpha : 255;
        }
    return p;
}

// Gives each test its own model in metres and its own output folder. A textured face takes three
// steps in this order: addCell makes the vertices, addMaterial puts a material into the model, and
// uvOfCell reads the vertices back to build the coordinates that the test then applies.
class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SUInitialize();
        ASSERT_EQ(SUModelCreate(&model), SU_ERROR_NONE);
        ASSERT_EQ(SUModelGetEntities(model, &root), SU_ERROR_NONE);
        ASSERT_EQ(SUModelSetUnits(model, SUModelUnits_Meters), SU_ERROR_NONE);
    }
    void TearDown() override
    {
        // The model goes first, while the API is still initialised. It takes the groups and
        // materials it owns with it, so the tests do not release those themselves.
        SUModelRelease(&model);
        SUTerminate();
    }
    // A group of one cell (four vertices, two triangles, faces up) at x0.
    SUEntitiesRef addCell(double x0)
    {
        SUGroupRef group{nullptr};
        SUGroupCreate(&group);
        SUEntitiesRef e{nullptr};
        SUGroupGetEntities(group, &e);
        SUGeometryInputRef input{nullptr};
        SUGeometryInputCreate(&input);
        // Vertices 0 and 1 lie on the y = 10 edge, 2 and 3 on the y = 0 edge. The four different
        // heights keep the two triangles out of one plane.
        const double pts[4][3] = {{x0, 10, 1}, {x0 + 10, 10, 2}, {x0, 0, 3}, {x0 + 10, 0, 4}};
        for (const auto& p : pts)
            SUGeometryInputAddVertex(input, p);
        // Both loops run counter-clockwise seen from above, which makes the faces point up: 2, 3,
        // 1 goes (x0, 0), (x0 + 10, 0), (x0 + 10, 10). The .obj test expects this same vertex
        // order in its "f" lines.
        for (const auto& t : {std::array<int, 3>{2, 3, 1}, std::array<int, 3>{2, 1, 0}}) {
            SULoopInputRef loop{nullptr};
            SULoopInputCreate(&loop);
            for (int v : t)
                SULoopInputAddVertexIndex(loop, size_t(v));
            SUGeometryInputAddFace(input, &loop, nullptr);
        }
        EXPECT_EQ(SUEntitiesFill(e, input, true), SU_ERROR_NONE);
        SUGeometryInputRelease(&input);
        // The model owns the group from here on. The entities handle returned below stays usable,
        // and callers use it to read vertices and set the material.
        SUEntitiesAddGroup(root, group);
        return e;
    }
    // A model material with a w x h ramp texture.
    SUMaterialRef addMaterial(const char* name, int w, int h, std::uint8_t alpha)
    {
        SUTextureRef texture{nullptr};
        // The pixels live only until this helper returns, while the texture is used later by the
        // saves, so the tests depend on the texture holding its own data.
        const auto pixels = rampPixels(w, h, alpha);
        EXPECT_EQ(SUTextureCreateFromImageData(&texture, size_t(w), size_t(h), pixels.data()), SU_ERROR_NONE);
        SUMaterialRef m{nullptr};
        EXPECT_EQ(SUMaterialCreate(&m), SU_ERROR_NONE);
        EXPECT_EQ(SUMaterialSetName(m, name), SU_ERROR_NONE);
        EXPECT_EQ(SUMaterialSetTexture(m, &texture), SU_ERROR_NONE);
        // A successful set moves the texture into the material and clears the caller's handle, so
        // there is nothing left here to release.
        EXPECT_EQ(texture.ptr, nullptr);
        // Adding to the model has to come before the material is put on any faces; a material
        // outside the model is refused there. The returned handle is borrowed, since the model now
        // owns the material.
        EXPECT_EQ(SUModelAddMaterials(model, 1, &m), SU_ERROR_NONE);
        return m;
    }
    // The entities' vertices' (x, y) scaled to 0..1 over [x0, x0 + 10] x [0, 10].
    static std::vector<double> uvOfCell(SUEntitiesRef e, double x0)
    {
        // Coordinates are matched to vertices by index, so they are built from the vertices as the
        // entities list them and not from the order in which addCell supplied them.
        size_t n = 0;
        SUEntitiesGetNumVertices(e, &n);
        std::vector<double> uv;
        for (size_t v = 0; v < n; ++v) {
            double p[3];
            SUEntitiesGetVertex(e, v, p);
            // For a cell at x0 = 20 the vertex (30, 10) gives (1, 1) and (20, 0) gives (0, 0).
            // Height plays no part. Passing another cell's x0 would push u outside 0..1.
            uv.push_back((p[0] - x0) / 10.0);
            uv.push_back(p[1] / 10.0);
        }
        return uv;
    }
    SUModelRef model{nullptr};
    // Borrowed from the model: it is not released separately and is of no use once the model is
    // gone.
    SUEntitiesRef root{nullptr};
    testsupport::TempFolder folder{"material_test"};
};

// Walks one texture and one material through their whole life, in an order that matters: each
// refusal is tried just before the step that would make the call succeed, or just after the step
// that makes it fail.
TEST_F(MaterialTest, HandlesOwnershipAndCoordinatesFollowTheRules)
{
    const std::uint8_t pixel[4] = {1, 2, 3, 255};
    SUTextureRef texture{nullptr};
    EXPECT_EQ(SUTextureCreateFromImageData(nullptr, 1, 1, pixel), SU_ERROR_NULL_OUTPUT);
    EXPECT_EQ(SUTextureCreateFromImageData(&texture, 0, 1, pixel), SU_ERROR_INVALID_INPUT);
    EXPECT_EQ(SUTextureCreateFromImageData(&texture, 16385, 1, pixel), SU_ERROR_INVALID_INPUT);
    EXPECT_EQ(SUTextureCreateFromImageData(&texture, 1, 1, nullptr), SU_ERROR_INVALID_INPUT);
    // The refused calls above must have left the handle null, because a create into a non-null
    // handle is itself refused, as the next line checks.
    ASSERT_EQ(SUTextureCreateFromImageData(&texture, 1, 1, pixel), SU_ERROR_NONE);
    EXPECT_EQ(SUTextureCreateFromImageData(&texture, 1, 1, pixel), SU_ERROR_OVERWRITE_VALID);
    size_t w = 0, h = 0;
    EXPECT_EQ(SUTextureGetDimensions(texture, &w, &h), SU_ERROR_NONE);
    // One number checks both sides: 1 * 10 + 1 = 11.
    EXPECT_EQ(w * 10 + h, 11u);

    SUMaterialRef m{nullptr}, other{nullptr};
    ASSERT_EQ(SUMaterialCreate(&m), SU_ERROR_NONE);
    ASSERT_EQ(SUMaterialCreate(&other), SU_ERROR_NONE);
    EXPECT_EQ(SUMaterialSetName(m, ""), SU_ERROR_INVALID_INPUT);
    SUTextureRef got{nullptr};
    EXPECT_EQ(SUMaterialGetTexture(m, &got), SU_ERROR_NO_DATA);
    // Setting the texture clears the original handle, so this copy is kept to try the calls that a
    // stale handle could make.
    SUTextureRef copy = texture;
    ASSERT_EQ(SUMaterialSetTexture(m, &texture), SU_ERROR_NONE);
    EXPECT_EQ(SUMaterialSetTexture(other, &copy), SU_ERROR_INVALID_INPUT) << "held by m";
    EXPECT_EQ(SUTextureRelease(&copy), SU_ERROR_INVALID_INPUT) << "held by m";
    EXPECT_EQ(SUMaterialGetTexture(m, &got), SU_ERROR_NONE);
    // The material hands back the very texture it was given, not a duplicate.
    EXPECT_EQ(got.ptr, copy.ptr);

    SUEntitiesRef cell = addCell(0);
    const std::vector<double> uv = uvOfCell(cell, 0);
    // Four pairs for four vertices are valid input, so the refusal can only come from the material
    // being outside the model.
    EXPECT_EQ(SUEntitiesSetFrontMaterialByVertexUV(cell, m, 4, uv.data()), SU_ERROR_INVALID_INPUT)
        << "not in a model yet";
    const SUMaterialRef twice[2] = {m, m};
    // A repeated material refuses the whole call: the count below is 0, so the first of the two
    // was not added either. Starting count at 9 proves that the 0 was really written.
    EXPECT_EQ(SUModelAddMaterials(model, 2, twice), SU_ERROR_INVALID_INPUT);
    size_t count = 9;
    EXPECT_EQ(SUModelGetNumMaterials(model, &count), SU_ERROR_NONE);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(SUModelAddMaterials(model, 1, &m), SU_ERROR_NONE);
    EXPECT_EQ(SUModelAddMaterials(model, 1, &m), SU_ERROR_INVALID_INPUT) << "owned already";
    EXPECT_EQ(SUMaterialRelease(&m), SU_ERROR_INVALID_INPUT) << "the model owns it";
    // This material never entered a model, so it still belongs to the caller and has to be
    // released here. Success also clears the handle.
    EXPECT_EQ(SUMaterialRelease(&other), SU_ERROR_NONE);
    EXPECT_EQ(other.ptr, nullptr);

    // The count must match the number of vertices: 3 pairs for 4 vertices are refused rather than
    // applied in part.
    EXPECT_EQ(SUEntitiesSetFrontMaterialByVertexUV(cell, m, 3, uv.data()), SU_ERROR_INVALID_INPUT);
    std::vector<double> bad = uv;
    // Element 5 is the v of vertex 2, so one NaN in the middle is enough to refuse the whole set.
    // The check after it shows that neither refusal left a material behind.
    bad[5] = std::nan("");
    EXPECT_EQ(SUEntitiesSetFrontMaterialByVertexUV(cell, m, 4, bad.data()), SU_ERROR_INVALID_INPUT);
    SUMaterialRef front{nullptr};
    EXPECT_EQ(SUEntitiesGetFrontMaterial(cell, &front), SU_ERROR_NO_DATA);
    ASSERT_EQ(SUEntitiesSetFrontMaterialByVertexUV(cell, m, 4, uv.data()), SU_ERROR_NONE);
    EXPECT_EQ(SUEntitiesGetFrontMaterial(cell, &front), SU_ERROR_NONE);
    EXPECT_EQ(front.ptr, m.ptr);
    double at[2];
    // Valid indices are 0 to 3 for the four vertices, so 4 is the first one out of range.
    EXPECT_EQ(SUEntitiesGetTextureCoordinate(cell, 4, at), SU_ERROR_INVALID_INPUT);
    ASSERT_EQ(SUEntitiesGetTextureCoordinate(cell, 3, at), SU_ERROR_NONE);
    // Vertex 3 owns elements 6 and 7. The tolerance is half of one 65535th, the largest error when
    // a fraction is rounded to a 16-bit step.
    EXPECT_NEAR(at[0], uv[6], 0.5 / 65535);
    EXPECT_NEAR(at[1], uv[7], 0.5 / 65535);

    // New vertices have no coordinates: a later fill takes the material off.
    SUGeometryInputRef input{nullptr};
    SUGeometryInputCreate(&input);
    const double p[3][3] = {{20, 0, 0}, {30, 0, 0}, {20, 10, 0}};
    for (const auto& q : p)
        SUGeometryInputAddVertex(input, q);
    SULoopInputRef loop{nullptr};
    SULoopInputCreate(&loop);
    // These indices count within the new input, not within the cell, which already holds four
    // vertices.
    for (size_t v : {0, 1, 2})
        SULoopInputAddVertexIndex(loop, v);
    SUGeometryInputAddFace(input, &loop, nullptr);
    ASSERT_EQ(SUEntitiesFill(cell, input, true), SU_ERROR_NONE);
    SUGeometryInputRelease(&input);
    EXPECT_EQ(SUEntitiesGetFrontMaterial(cell, &front), SU_ERROR_NO_DATA);
}

// TEXCOORD_0 of mesh k (normalized unsigned shorts) as fractions, v from the top.
std::vector<float> texcoords(const GlbFile& file, std::size_t k)
{
    const Json& attr = file.json["meshes"][k]["primitives"][std::size_t{0}]["attributes"];
    // An empty result means the mesh has no coordinates; the test of plain groups relies on that.
    if (!attr.has("TEXCOORD_0"))
        return {};
    const Json& acc = file.json["accessors"][static_cast<std::size_t>(attr["TEXCOORD_0"].number)];
    const Json& view = file.json["bufferViews"][static_cast<std::size_t>(acc["bufferView"].number)];
    // The stride must be written in the file, since a missing number reads as 0 and every vertex
    // would then yield the first pair. A missing byteOffset also reads as 0, but that is the
    // default glTF gives it.
    const auto stride = static_cast<std::size_t>(view["byteStride"].number);
    const auto base = static_cast<std::size_t>(view["byteOffset"].number + acc["byteOffset"].number);
    std::vector<float> out(2 * static_cast<std::size_t>(acc["count"].number));
    for (std::size_t v = 0; v < out.size() / 2; ++v)
        for (int c = 0; c < 2; ++c) {
            std::uint16_t q;
            // Copying with memcpy avoids reading a 16-bit value through a byte pointer that may
            // not be aligned. With a stride of 20, the v of vertex 2 would sit at base + 2 * 20 +
            // 2 = base + 42.
            std::memcpy(&q, file.bin.data() + base + v * stride + 2 * c, 2);
            out[2 * v + c] = q / 65535.0f;
        }
    return out;
}

// Follows image to buffer view to bytes and decodes them. A failed decode is recorded with EXPECT,
// as ASSERT cannot be used in a function that returns a value, so the caller goes on with whatever
// picture came back.
pictures::Rgba imageOf(const GlbFile& file, std::size_t image)
{
    const Json& view = file.json["bufferViews"][static_cast<std::size_t>(file.json["images"][image]["bufferView"].number)];
    pictures::Rgba out;
    std::string error;
    EXPECT_TRUE(pictures::decodePicture(file.bin.data() + static_cast<std::size_t>(view["byteOffset"].number),
                                        static_cast<std::size_t>(view["byteLength"].number), &out, &error))
        << error;
    return out;
}

TEST_F(MaterialTest, GlbEmbedsOnePicturePerMaterialWithTexcoords)
{
    // A photo (opaque: JPEG), a plain group, a picture with alpha (PNG), and a second group of
    // the first material (no second copy of its picture).
    SUMaterialRef photo = addMaterial("photo", 64, 32, 255);
    SUMaterialRef clear = addMaterial("clear", 16, 16, 0);
    SUEntitiesRef a = addCell(0), plain = addCell(20), b = addCell(40), c = addCell(60);
    (void)plain;
    // Each call needs the x0 of its own cell, so that all three textured groups span the full
    // picture.
    const auto uvA = uvOfCell(a, 0), uvB = uvOfCell(b, 40), uvC = uvOfCell(c, 60);
    ASSERT_EQ(SUEntitiesSetFrontMaterialByVertexUV(a, photo, 4, uvA.data()), SU_ERROR_NONE);
    ASSERT_EQ(SUEntitiesSetFrontMaterialByVertexUV(b, clear, 4, uvB.data()), SU_ERROR_NONE);
    ASSERT_EQ(SUEntitiesSetFrontMaterialByVertexUV(c, photo, 4, uvC.data()), SU_ERROR_NONE);
    const std::string path = folder.at("textured.glb");
    ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);

    const ValidatorReport report = validateGltf(path);
    // Without node or the validator the exit code is -1, so the test stops here instead of passing
    // unchecked.
    ASSERT_EQ(report.exitCode, 0) << report.output;
    EXPECT_EQ(report.numErrors, 0) << report.output;
    EXPECT_EQ(report.numWarnings, 0) << report.output;

    GlbFile file;
    std::string error;
    ASSERT_TRUE(readGlb(path, &file, &error)) << error;
    // Three materials: number 0 for faces without one, then the two added above in order. Only two
    // images, because groups a and c share the photo.
    ASSERT_EQ(file.json["materials"].size(), 3u);
    ASSERT_EQ(file.json["images"].size(), 2u);
    EXPECT_EQ(file.json["images"][std::size_t{0}]["mimeType"].text, "image/jpeg");
    EXPECT_EQ(file.json["images"][std::size_t{1}]["mimeType"].text, "image/png");
    EXPECT_EQ(file.json["materials"][std::size_t{1}]["name"].text, "photo");
    // Each output vertex (smooth or split at hard edges) carries its position's coordinates.
    const int expectedMaterial[4] = {1, 0, 2, 1};
    const double x0[4] = {0, 20, 40, 60};
    for (std::size_t k = 0; k < 4; ++k) {
        const Json& prim = file.json["meshes"][k]["primitives"][std::size_t{0}];
        EXPECT_EQ(prim["material"].number, expectedMaterial[k]) << k;
        const std::vector<float> t = texcoords(file, k);
        if (expectedMaterial[k] == 0) {
            EXPECT_TRUE(t.empty());
            continue;
        }
        const GlbMesh mesh = decodeMesh(file, k);
        // Three floats per position and two per coordinate: 12 position floats call for 8
        // coordinate floats.
        ASSERT_EQ(t.size(), mesh.positions.size() / 3 * 2);
        for (std::size_t v = 0; v < t.size() / 2; ++v) {
            // Kept to a 65535th of the texture.
            EXPECT_NEAR(t[2 * v], (mesh.positions[3 * v] - x0[k]) / 10.0, 0.6 / 65535) << k;
            // In the file y is up, so the model's y is stored as -z, and v runs from the top, so
            // it is turned back with 1 - v. A model vertex (50, 10) of cell b has z = -10 and a
            // stored v of 0, and both sides come to 1. The extra tenth of a step leaves room for
            // float arithmetic.
            EXPECT_NEAR(1.0f - t[2 * v + 1], -mesh.positions[3 * v + 2] / 10.0, 0.6 / 65535) << k;
        }
    }
    // The pictures come back: the ramp's corners, and the alpha of the PNG's first column.
    const pictures::Rgba jpeg = imageOf(file, 0), png = imageOf(file, 1);
    ASSERT_EQ(jpeg.width * 1000 + jpeg.height, 64032);
    // JPEG is lossy, so its corners may be off by up to 8 levels; the PNG below has to match
    // exactly.
    EXPECT_NEAR(jpeg.at(63, 0)[0], 255, 8);
    EXPECT_NEAR(jpeg.at(0, 31)[1], 255, 8);
    EXPECT_NEAR(jpeg.at(0, 0)[0], 0, 8);
    ASSERT_EQ(png.width, 16);
    EXPECT_EQ(png.at(0, 5)[3], 0);
    EXPECT_EQ(png.at(1, 5)[3], 255);
    EXPECT_EQ(png.at(15, 15)[0], 255);
}

TEST_F(MaterialTest, EncodedTexturesAreEmbeddedAsGiven)
{
    pictures::Rgba ramp;
    ramp.width = 24;
    ramp.height = 16;
    ramp.pixels = rampPixels(24, 16, 255);
    std::string jpeg;
    ASSERT_TRUE(pictures::encodeJpeg(ramp, 75, &jpeg));
    // Points into the string's own storage, so jpeg must stay unchanged while bytes is in use.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(jpeg.data());
    SUTextureRef texture{nullptr};
    const std::uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(SUTextureCreateFromEncodedData(&texture, junk, sizeof junk), SU_ERROR_INVALID_INPUT);
    EXPECT_EQ(SUTextureCreateFromEncodedData(&texture, bytes, 3), SU_ERROR_INVALID_INPUT) << "no size in 3 bytes";
    ASSERT_EQ(SUTextureCreateFromEncodedData(&texture, bytes, jpeg.size()), SU_ERROR_NONE);
    size_t w = 0, h = 0;
    ASSERT_EQ(SUTextureGetDimensions(texture, &w, &h), SU_ERROR_NONE);
    // 24 * 100 + 16 = 2416: the size was read from the encoded bytes, since no width or height was
    // passed.
    EXPECT_EQ(w * 100 + h, 2416u);
    SUMaterialRef m{nullptr};
    SUMaterialCreate(&m);
    SUMaterialSetTexture(m, &texture);
    SUModelAddMaterials(model, 1, &m);
    SUEntitiesRef cell = addCell(0);
    const auto uv = uvOfCell(cell, 0);
    ASSERT_EQ(SUEntitiesSetFrontMaterialByVertexUV(cell, m, 4, uv.data()), SU_ERROR_NONE);
    const std::string path = folder.at("given.glb");
    ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
    GlbFile file;
    std::string error;
    ASSERT_TRUE(readGlb(path, &file, &error)) << error;
    const Json& view = file.json["bufferViews"][static_cast<std::size_t>(file.json["images"][std::size_t{0}]["bufferView"].number)];
    const std::string embedded(reinterpret_cast<const char*>(file.bin.data()) + static_cast<std::size_t>(view["byteOffset"].number),
                               static_cast<std::size_t>(view["byteLength"].number));
    // Equal bytes are a stronger check than equal pictures, since a second encoding could still
    // decode to much the same image. EXPECT_TRUE on the comparison keeps binary data out of a
    // failure message.
    EXPECT_TRUE(embedded == jpeg) << "the bytes given, not encoded again";
    EXPECT_EQ(file.json["images"][std::size_t{0}]["mimeType"].text, "image/jpeg");
}

TEST_F(MaterialTest, ObjWritesMtlPicturesAndVt)
{
    SUMaterialRef photo = addMaterial("my photo", 8, 8, 255);
    // The order of these calls fixes the numbering: the plain cell is group_1 with vertices 1 to
    // 4, the textured one is group_2 with vertices 5 to 8.
    SUEntitiesRef plain = addCell(0), a = addCell(20);
    (void)plain;
    const auto uv = uvOfCell(a, 20);
    ASSERT_EQ(SUEntitiesSetFrontMaterialByVertexUV(a, photo, 4, uv.data()), SU_ERROR_NONE);
    const std::string path = folder.at("site.obj");
    ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
    const std::string obj = readFile(path);
    EXPECT_NE(obj.find("\nmtllib site.mtl\n"), std::string::npos) << obj;
    // Unlike .glb, the .obj keeps the model's axes and counts v from the bottom, so the corner
    // (20, 10) gets "vt 0 1" unflipped.
    EXPECT_NE(obj.find("g group_2\nv 20 10 1\nvt 0 1\n"), std::string::npos) << obj;
    // Vertices are numbered through the whole file, but only textured groups write "vt". Triangle
    // 2, 3, 1 of the second cell therefore becomes 7/3 8/4 6/2: the vertex numbers start at 5 and
    // the coordinates at 1. The space in the material's name becomes an underscore.
    EXPECT_NE(obj.find("usemtl my_photo\ns off\nf 7/3 8/4 6/2\n"), std::string::npos) << obj;
    EXPECT_NE(obj.find("s off\nf 3 4 2\n"), std::string::npos) << "plain faces stay v only\n" << obj;
    const std::string mtl = readFile(folder.at("site.mtl"));
    EXPECT_NE(mtl.find("newmtl my_photo\n"), std::string::npos) << mtl;
    EXPECT_NE(mtl.find("map_Kd site_textures/my_photo.jpg\n"), std::string::npos) << mtl;
    // The path in the .mtl is relative to the folder that holds it, and the picture must really be
    // there.
    const std::string jpg = readFile(folder.at("site_textures/my_photo.jpg"));
    pictures::Rgba back;
    std::string error;
    ASSERT_TRUE(pictures::decodePicture(reinterpret_cast<const unsigned char*>(jpg.data()), jpg.size(), &back, &error))
        << error;
    EXPECT_EQ(back.width, 8);
}

TEST_F(MaterialTest, ManyTexturedGroupsSaveTheSameBytesOnOneThreadAndMany)
{
    std::vector<SUMaterialRef> materials;
    for (int i = 0; i < 24; ++i) {
        const std::string name = "m" + std::to_string(i);
        // Widths run from 32 to 55, so each picture has a different size. Every third one has a
        // transparent column, which gives 8 PNG and 16 JPEG pictures. That mix gives the threads
        // unequal work.
        SUMaterialRef m = addMaterial(name.c_str(), 32 + i, 32, i % 3 == 0 ? 0 : 255);
        SUEntitiesRef e = addCell(20.0 * i);
        const auto uv = uvOfCell(e, 20.0 * i);
        ASSERT_EQ(SUEntitiesSetFrontMaterialByVertexUV(e, m, 4, uv.data()), SU_ERROR_NONE);
    }
    // First index: the run. Second index: 0 for .glb, 1 for .obj.
    std::string bytes[2][2];
    for (int run = 0; run < 2; ++run) {
        // Set before the saves of each run; the last argument lets the second run replace the
        // value of the first.
        setenv("VENDRAL_THREADS", run == 0 ? "1" : "8", 1);
        // The same names in two folders: a .obj names its .mtl.
        const std::string sub = folder.at(std::to_string(run));
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        for (int f = 0; f < 2; ++f) {
            const std::string path = sub + (f ? "/many.obj" : "/many.glb");
            // The same model is saved four times, so a save that altered it would also show up as
            // a difference below.
            ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
            bytes[run][f] = readFile(path);
        }
    }
    // The environment belongs to the whole process, so the setting is removed before other tests
    // run.
    unsetenv("VENDRAL_THREADS");
    EXPECT_TRUE(bytes[0][0] == bytes[1][0]);
    EXPECT_TRUE(bytes[0][1] == bytes[1][1]);
    EXPECT_EQ(readFile(folder.at("0/many.mtl")), readFile(folder.at("1/many.mtl")));
    // 5 % 3 is 2, so m5 is opaque and has a .jpg file.
    EXPECT_EQ(readFile(folder.at("0/many_textures/m5.jpg")), readFile(folder.at("1/many_textures/m5.jpg")));
}

} // namespace
