// A built terrain saved and read back: .glb through the glTF validator and by its
// positions, .obj by parsing it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/model_context.h"
#include "tests/model/model_test_support.h"
#include "tests/support/model_check.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace testfiles;

// 7 x 5 samples in three by two segments, placed 100 m east and 50 m north of the
// reference, in an inch model, geolocated.
bool buildAndSave(const std::string& path)
{
    ProgressTracker tracker;
    auto* context = new ModelContext(&tracker);
    bool ok = context->createModel(path.c_str());
    ModelReference placedAgainst;
    MapParameters* reference = allocMapParameters();
    MapParameters* section = allocMapParameters();
    reference->section = allocSectionRecord();
    section->section = allocSectionRecord();
    reference->tiePoint = {0, 0, 0, 500000.0, 6600000.0, 30.0};
    section->tiePoint = {0, 0, 0, 500100.0, 6600050.0, 30.0};
    for (MapParameters* m : {reference, section}) {
        m->scale = {10.0, 10.0, 1.0};
        m->section->segmentsX = 3;
        m->section->segmentsY = 2;
        placedAgainst.offer(m->tiePoint, UtmZone{33, 0}, 22, 0, 0, "Sweden", "Somewhere");
    }
    std::vector<float> heights(35);
    for (int i = 0; i < 35; ++i)
        heights[i] = float(i) * 0.5f;
    bool debug = false;
    ok = createMesh(&debug, context, heights.data(), 7, 5, reference, nullptr, &placedAgainst) && ok;
    ok = createMesh(&debug, context, heights.data(), 7, 5, section, nullptr, &placedAgainst) && ok;
    ok = context->setGeolocation(59.5, 15.25, 30.0, "Somewhere", "Sweden") && ok;
    ok = context->saveAndClose() && ok;
    delete context;
    releaseMapParameters(reference);
    releaseMapParameters(section);
    return ok;
}

TEST(ModelFileTest, GlbValidatesAndHoldsTheTerrainInMetres)
{
    testsupport::TempFolder folder("model_file");
    const std::string path = folder.at("terrain.glb");
    ASSERT_TRUE(buildAndSave(path));
    const ValidatorReport report = validateGltf(path);
    ASSERT_EQ(report.exitCode, 0) << report.output;
    EXPECT_EQ(report.numErrors, 0) << report.output;
    EXPECT_EQ(report.numWarnings, 0) << report.output;

    GlbFile glb;
    std::string error;
    ASSERT_TRUE(readGlb(path, &glb, &error)) << error;
    const Json& extras = glb.json["asset"]["extras"];
    EXPECT_EQ(extras["city"].text, "Somewhere");
    EXPECT_EQ(extras["country"].text, "Sweden");
    EXPECT_EQ(extras["geoReference"]["latitude_deg"].number, 59.5);
    EXPECT_NEAR(extras["geoReference"]["altitude_m"].number, 30.0, 1e-9);

    const Json& rootNode = glb.json["nodes"][0];
    ASSERT_EQ(rootNode["children"].size(), 12u); // 6 segments per section
    // The second section's first segment: element (0, 0) at 100 m east, 50 m north.
    const Json& node = glb.json["nodes"][static_cast<std::size_t>(rootNode["children"][6].number)];
    const GlbMesh mesh = decodeMesh(glb, static_cast<std::size_t>(node["mesh"].number));
    // pc = 7 / 3 + 1 = 3 columns, pr = 5 / 2 + 1 = 3 rows.
    ASSERT_EQ(mesh.positions.size(), 9u * 3);
    EXPECT_EQ(mesh.indices.size(), 8u * 3);
    float minX = INFINITY, maxY = -INFINITY, minZ = INFINITY;
    for (std::size_t v = 0; v < 9; ++v) {
        minX = std::fmin(minX, mesh.positions[v * 3]);
        maxY = std::fmax(maxY, mesh.positions[v * 3 + 1]);
        minZ = std::fmin(minZ, mesh.positions[v * 3 + 2]);
    }
    EXPECT_NEAR(minX, 100.0f, 1e-4);
    EXPECT_NEAR(minZ, -50.0f, 1e-4);  // north is -z
    EXPECT_NEAR(maxY, 8.0f, 1e-4);    // height of element (2, 2): 16 * 0.5 m
}

TEST(ModelFileTest, ObjHoldsEveryGroupInMetresWithZUp)
{
    testsupport::TempFolder folder("model_file");
    const std::string path = folder.at("terrain.obj");
    ASSERT_TRUE(buildAndSave(path));
    ObjFile obj;
    std::string error;
    ASSERT_TRUE(readObj(path, &obj, &error)) << error;
    ASSERT_EQ(obj.groups.size(), 12u);
    std::size_t vertices = 0;
    for (std::size_t g = 0; g < obj.groups.size(); ++g) {
        EXPECT_EQ(obj.facesPerGroup[g], 2 * (obj.verticesPerGroup[g] / 3 - 1) * 2) << g; // 3 rows each
        vertices += obj.verticesPerGroup[g];
    }
    // Column ranges [0,3) [2,5) [4,7) over rows [0,3) [2,5): 9 + 9 + 9 vertices per row.
    EXPECT_EQ(vertices, 2u * 6 * 9);
    for (const auto& face : obj.faces)
        for (auto index : face) {
            EXPECT_GE(index, 1);
            EXPECT_LE(index, static_cast<std::int64_t>(vertices));
        }
    // Element (4, 6) of the second section, the last vertex of the file: 160 m east, 50 - 40 m
    // north, 17 m up.
    const std::size_t last = (vertices - 1) * 3;
    EXPECT_NEAR(obj.vertices[last], 160.0, 1e-9);
    EXPECT_NEAR(obj.vertices[last + 1], 10.0, 1e-9);
    EXPECT_NEAR(obj.vertices[last + 2], 17.0, 1e-9);
    bool city = false;
    for (const std::string& c : obj.comments)
        city = city || c == "City: Somewhere";
    EXPECT_TRUE(city);
}

// Three sections of one 10 m grid in a metre model: a full one, a simplified one east of it
// (joined by a strip) and one south of both with a hole of no-data.
bool buildMixedAndSave(const std::string& path)
{
    ProgressTracker tracker;
    auto* context = new ModelContext(&tracker);
    bool ok = context->createModel(path.c_str());
    ok = SUModelSetUnits(context->model, SUModelUnits_Meters) == SU_ERROR_NONE && ok;
    context->updateUnitFactor();
    ModelReference reference;
    reference.offer(TiePoint{0, 0, 0, 500000.0, 6600000.0, 0}, UtmZone{33, 0}, 22, 0, 0, "", "");
    struct Piece {
        int col, row, w, h;
        double maxError;
    } pieces[] = {{0, 0, 12, 9, 0.0}, {12, 0, 10, 9, 0.2}, {0, 9, 22, 6, 0.0}};
    std::vector<MapParameters*> maps;
    bool debug = false;
    for (const Piece& p : pieces) {
        MapParameters* m = allocMapParameters();
        m->section = allocSectionRecord();
        m->section->segmentsX = 2;
        m->section->segmentsY = 2;
        m->section->maxError = p.maxError;
        m->scale = {10.0, 10.0, 1.0};
        m->tiePoint = {0, 0, 0, 500000.0 + p.col * 10.0, 6600000.0 - p.row * 10.0, 0};
        std::vector<float> heights(std::size_t(p.w) * p.h);
        for (int r = 0; r < p.h; ++r)
            for (int c = 0; c < p.w; ++c) {
                const int gc = p.col + c, gr = p.row + r;
                heights[std::size_t(r) * p.w + c] =
                    gc == 5 && gr == 11 ? NAN : float(50 + 4 * std::sin(gc * 0.6) + 3 * std::cos(gr * 0.5) - 0.5 * gr);
            }
        ok = createMesh(&debug, context, heights.data(), p.w, p.h, m, nullptr, &reference) && ok;
        maps.push_back(m);
    }
    ok = context->saveAndClose() && ok;
    delete context;
    for (MapParameters* m : maps)
        releaseMapParameters(m);
    return ok;
}

TEST(ModelFileTest, EveryNormalOfTheGlbPointsUp)
{
    testsupport::TempFolder folder("model_file");
    const std::string path = folder.at("mixed.glb");
    ASSERT_TRUE(buildMixedAndSave(path));
    const ValidatorReport report = validateGltf(path);
    ASSERT_EQ(report.exitCode, 0) << report.output;
    EXPECT_EQ(report.numErrors, 0) << report.output;
    EXPECT_EQ(report.numWarnings, 0) << report.output;
    GlbFile glb;
    std::string error;
    ASSERT_TRUE(readGlb(path, &glb, &error)) << error;
    EXPECT_EQ(glb.json["materials"][0]["doubleSided"].boolean, false);
    const std::size_t meshes = glb.json["meshes"].size();
    EXPECT_GE(meshes, 12u + 2); // the sections' groups, strips and corner patches
    std::size_t normals = 0;
    for (std::size_t k = 0; k < meshes; ++k) {
        const GlbMesh mesh = decodeMesh(glb, k);
        for (std::size_t v = 0; v < mesh.normals.size() / 3; ++v, ++normals)
            EXPECT_GT(mesh.normals[v * 3 + 1], 0.0f) << "mesh " << k << " vertex " << v; // y is up
    }
    EXPECT_GT(normals, 100u);
}

TEST(ModelFileTest, EveryFaceOfTheObjRunsCounterClockwiseFromAbove)
{
    testsupport::TempFolder folder("model_file");
    const std::string path = folder.at("mixed.obj");
    ASSERT_TRUE(buildMixedAndSave(path));
    ObjFile obj;
    std::string error;
    ASSERT_TRUE(readObj(path, &obj, &error)) << error;
    ASSERT_FALSE(obj.faces.empty());
    for (const auto& face : obj.faces) {
        ASSERT_EQ(face.size(), 3u);
        const double* a = &obj.vertices[std::size_t(face[0] - 1) * 3];
        const double* b = &obj.vertices[std::size_t(face[1] - 1) * 3];
        const double* c = &obj.vertices[std::size_t(face[2] - 1) * 3];
        // z of (b - a) x (c - a): the face normal's up component (x east, y north, z up).
        EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0.0);
    }
}

} // namespace
