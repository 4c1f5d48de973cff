// The .glb's 4 GiB said before the build: the size estimate against saved files, and the
// refusal of sections that would take the file past it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model/model_context.h"
#include "model/output_limit.h"
#include "platform/pictures/picture_codec.h"
#include "platform/suapi/suapi_materials.h"
#include "tests/model/model_test_support.h"

namespace {

std::uint64_t fileSize(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

struct SizeCase {
    std::int32_t width, height, segmentsX, segmentsY;
};

// The estimate, before the build and of the model as built, never falls short of the
// saved file (else a model passes and the save fails), and errs high only by some of the
// scene description. Many small groups weigh the scene description most.
TEST(GlbTerrainBytes, NeverShortOfTheSavedFileAndCloseToIt)
{
    const SizeCase cases[] = {
        {3, 3, 1, 1}, {7, 5, 3, 2}, {120, 80, 0, 0}, {301, 260, 1, 1}, {260, 2, 0, 0}, {9, 9, 20, 20},
        {400, 400, 200, 200},
    };
    const std::string path = ::testing::TempDir() + "/estimate.glb";
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ProgressTracker tracker;
        ModelContext context(&tracker);
        ASSERT_TRUE(context.createModel(path.c_str()));
        MapParameters* m = allocMapParameters();
        m->section = allocSectionRecord();
        m->section->segmentsX = c.segmentsX;
        m->section->segmentsY = c.segmentsY;
        m->scale = {1.0, 1.0, 1.0};
        std::vector<float> heights(static_cast<std::size_t>(c.width) * c.height);
        for (std::size_t i = 0; i < heights.size(); ++i)
            heights[i] = float(i % 17) + 1000.123f * float(i % 5);
        bool debug = false;
        EXPECT_TRUE(createMesh(&debug, &context, heights.data(), c.width, c.height, m));
        const std::uint64_t estimate =
            glbTerrainBytes(c.width, c.height, m->section->segmentsX, m->section->segmentsY);
        const std::uint64_t built = glbModelBytes(context.model);
        std::size_t groups = 0;
        SUEntitiesRef root{nullptr};
        SUModelGetEntities(context.model, &root);
        SUEntitiesGetNumGroups(root, &groups);
        ASSERT_TRUE(context.saveAndClose());
        const std::uint64_t size = fileSize(path);
        EXPECT_LE(size, estimate + 1024);
        EXPECT_LE(size, built);
        EXPECT_LE(built, size + 1024 + 1000 * groups);
        EXPECT_LE(estimate, size + 1000 * groups);
        releaseMapParameters(m);
        ::unlink(path.c_str());
    }
}

TEST(GlbTerrainBytes, KnowsTheExtensionInAnyCase)
{
    EXPECT_TRUE(isGlbPath("a.glb"));
    EXPECT_TRUE(isGlbPath("/x/B.GLB"));
    EXPECT_FALSE(isGlbPath("a.obj"));
    EXPECT_FALSE(isGlbPath("glb"));
    EXPECT_FALSE(isGlbPath("a.glb.part"));
}

// 11000 x 11000 samples in default segments take some 4.22 GiB as .glb: refused before a
// single group is made, with the message whatever the debug flag, and nothing saved.
TEST(OutputLimit, AGlbPastFourGiBIsRefusedBeforeTheBuild)
{
    const std::string path = ::testing::TempDir() + "/too-large.glb";
    ProgressTracker tracker;
    ModelContext context(&tracker);
    ASSERT_TRUE(context.createModel(path.c_str()));
    MapParameters* m = allocMapParameters();
    m->section = allocSectionRecord();
    m->scale = {1.0, 1.0, 1.0};
    const float never[1] = {0.0f}; // not read: the refusal comes first
    bool debug = false;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(createMesh(&debug, &context, never, 11000, 11000, m));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.rfind("ERROR: The model would take about 4.22 GiB", 0), 0u) << log;
    EXPECT_NE(log.find("more than the 4 GiB a .glb file can hold"), std::string::npos) << log;
    EXPECT_NE(log.find("Save as .obj, set MAXERROR to simplify the terrain, or import smaller sections.\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(readGroups(context.model).empty());
    // A later section, however small, is refused too, without saying it again.
    const std::vector<float> small(9, 1.0f);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(createMesh(&debug, &context, small.data(), 3, 3, m));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(context.saveAndClose());
    EXPECT_EQ(fileSize(path), 0u);
    releaseMapParameters(m);
}

TEST(OutputLimit, SectionsCountTogetherAndAnObjHasNoSuchLimit)
{
    struct Row {
        const char* path;
        bool secondFits;
    } rows[] = {{"/model.glb", false}, {"/model.obj", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        ProgressTracker tracker;
        ModelContext context(&tracker);
        ASSERT_TRUE(context.createModel((::testing::TempDir() + row.path).c_str()));
        // About 2.9 GiB each as .glb.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(context.reserveOutput(8000, 8000, 160, 160));
        EXPECT_EQ(context.reserveOutput(8000, 8000, 160, 160), row.secondFits);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.empty(), row.secondFits) << log;
        context.saveAndClose();
        ::unlink((::testing::TempDir() + row.path).c_str());
    }
}

// Under MAXERROR the counts are known only once simplified: the section is built, and the
// model as built is held to the limit (here lowered) before the save, with advice that fits.
TEST(OutputLimit, ASimplifiedModelIsHeldToTheLimitAtTheSave)
{
    const std::int32_t side = 200;
    std::vector<float> heights(static_cast<std::size_t>(side) * side);
    for (std::int32_t y = 0; y < side; ++y)
        for (std::int32_t x = 0; x < side; ++x)
            heights[static_cast<std::size_t>(y) * side + x] = 0.05f * float(x) + 0.02f * float(y);
    const std::string path = ::testing::TempDir() + "/simplified.glb";
    std::uint64_t builtBytes = 0;
    for (const bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "fits" : "too large");
        ProgressTracker tracker;
        ModelContext context(&tracker);
        ASSERT_TRUE(context.createModel(path.c_str()));
        MapParameters* m = allocMapParameters();
        m->section = allocSectionRecord();
        m->section->maxError = 0.5;
        m->scale = {1.0, 1.0, 1.0};
        // Far below the full-resolution figure: refused before the build if counted so.
        context.outputMostBytes = fits ? glbTerrainBytes(side, side, 1, 1) / 20 : builtBytes - 1;
        bool debug = false;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(createMesh(&debug, &context, heights.data(), side, side, m));
        EXPECT_FALSE(readGroups(context.model).empty());
        if (fits) {
            builtBytes = glbModelBytes(context.model);
            ASSERT_LT(builtBytes, context.outputMostBytes);
        }
        EXPECT_EQ(context.saveAndClose(), fits);
        const std::string log = testing::internal::GetCapturedStdout();
        if (fits) {
            EXPECT_EQ(log, "");
            EXPECT_GT(fileSize(path), 0u);
            EXPECT_LE(fileSize(path), builtBytes);
        } else {
            EXPECT_EQ(log.rfind("ERROR: The model takes about ", 0), 0u) << log;
            EXPECT_NE(log.find("nothing was saved. Save as .obj, raise MAXERROR to simplify the terrain further, or "
                               "import smaller sections.\n"),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("set MAXERROR"), std::string::npos) << log;
            EXPECT_EQ(fileSize(path), 0u);
        }
        releaseMapParameters(m);
        ::unlink(path.c_str());
    }
}

// Every group of the model textured with a picture of its own, as the drape leaves them, the
// pictures told to the context.
void textureEveryGroup(ModelContext& context)
{
    SUEntitiesRef root{nullptr};
    ASSERT_EQ(SUModelGetEntities(context.model, &root), SU_ERROR_NONE);
    std::size_t count = 0;
    SUEntitiesGetNumGroups(root, &count);
    std::vector<SUGroupRef> groups(count);
    SUEntitiesGetGroups(root, count, groups.data(), &count);
    for (std::size_t g = 0; g < count; ++g) {
        SUEntitiesRef entities{nullptr};
        std::size_t vertices = 0;
        ASSERT_EQ(SUGroupGetEntities(groups[g], &entities), SU_ERROR_NONE);
        SUEntitiesGetNumVertices(entities, &vertices);
        // Noise, so that the JPEG is a sizable part of the file.
        pictures::Rgba picture;
        picture.width = picture.height = 128;
        picture.pixels.resize(std::size_t{128} * 128 * 4);
        std::uint32_t state = 12345u + static_cast<std::uint32_t>(g);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            picture.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(state >> 24);
        }
        std::string jpeg;
        ASSERT_TRUE(pictures::encodeJpeg(picture, 90, &jpeg));
        SUTextureRef texture{nullptr};
        SUMaterialRef material{nullptr};
        const std::string name = "section 0 group " + std::to_string(g + 1);
        ASSERT_EQ(SUTextureCreateFromEncodedData(&texture, reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                                 jpeg.size()),
                  SU_ERROR_NONE);
        ASSERT_EQ(SUMaterialCreate(&material), SU_ERROR_NONE);
        ASSERT_EQ(SUMaterialSetName(material, name.c_str()), SU_ERROR_NONE);
        ASSERT_EQ(SUMaterialSetTexture(material, &texture), SU_ERROR_NONE);
        ASSERT_EQ(SUModelAddMaterials(context.model, 1, &material), SU_ERROR_NONE);
        context.notePicture(jpeg.size(), name.size());
        std::vector<double> uv(2 * vertices);
        for (std::size_t v = 0; v < vertices; ++v) {
            uv[2 * v] = double(v % 7) / 7.0;
            uv[2 * v + 1] = double(v % 5) / 5.0;
        }
        ASSERT_EQ(SUEntitiesSetFrontMaterialByVertexUV(entities, material, vertices, uv.data()), SU_ERROR_NONE);
    }
}

// A textured model counts 28 bytes a vertex and its pictures: as built it never falls short
// of the saved file, so that a limit just below the file's size refuses it at the check
// instead of letting the save fail on its size.
TEST(OutputLimit, ATexturedModelCountsItsCoordinatesAndPictures)
{
    const std::int32_t side = 90;
    std::vector<float> heights(static_cast<std::size_t>(side) * side);
    for (std::size_t i = 0; i < heights.size(); ++i)
        heights[i] = float(i % 13) * 0.7f;
    const std::string path = ::testing::TempDir() + "/textured.glb";
    std::uint64_t savedBytes = 0;
    for (const bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "fits" : "a byte short");
        ProgressTracker tracker;
        ModelContext context(&tracker);
        ASSERT_TRUE(context.createModel(path.c_str()));
        MapParameters* m = allocMapParameters();
        m->section = allocSectionRecord();
        m->section->segmentsX = 3;
        m->section->segmentsY = 2;
        m->scale = {1.0, 1.0, 1.0};
        bool debug = false;
        ASSERT_TRUE(createMesh(&debug, &context, heights.data(), side, side, m));
        const std::uint64_t plain = glbModelBytes(context.model);
        textureEveryGroup(context);
        const std::uint64_t built = glbModelBytes(context.model) + context.pictureBytes;
        // The coordinates take 4 bytes a vertex more, the pictures some kilobytes each.
        EXPECT_GE(glbModelBytes(context.model), plain + 4 * std::uint64_t{side} * side);
        EXPECT_GT(context.pictureBytes, 6 * 10000u);
        if (!fits)
            context.outputMostBytes = savedBytes - 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(context.saveAndClose(), fits);
        const std::string log = testing::internal::GetCapturedStdout();
        if (fits) {
            EXPECT_EQ(log, "");
            savedBytes = fileSize(path);
            EXPECT_GT(savedBytes, plain + context.pictureBytes / 2);
            EXPECT_LE(savedBytes, built);
            EXPECT_LE(built, savedBytes + 1024 + 6 * 1700);
        } else {
            EXPECT_EQ(log.rfind("ERROR: The model takes about ", 0), 0u) << log;
            EXPECT_EQ(fileSize(path), 0u);
        }
        releaseMapParameters(m);
        ::unlink(path.c_str());
    }
}

} // namespace
