// Saving: format by extension, the temporary file, and the .glb and .obj read back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/suapi/suapi.h"
#include "platform/suapi/test_hooks.h"
#include "tests/support/model_check.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace testfiles;
using testsupport::fileExists;
using testsupport::listFolder;
using testsupport::readFile;
using testsupport::writeFile;

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SUTestReset();
        SUInitialize();
        ASSERT_EQ(SUModelCreate(&model), SU_ERROR_NONE);
        ASSERT_EQ(SUModelGetEntities(model, &root), SU_ERROR_NONE);
        dir = folder.path();
    }
    void TearDown() override
    {
        SUModelRelease(&model);
        SUTerminate();
        SUTestReset();
    }
    // A group holding a grid of cols x rows vertices (x east, y north falling with the row,
    // z = height), two triangles per cell, clockwise seen from above (counter-clockwise when
    // up), every edge soft or hard.
    SUEntitiesRef addGridGroup(SUEntitiesRef into, int cols, int rows, double x0, bool soft, bool up = false)
    {
        SUGroupRef group{nullptr};
        EXPECT_EQ(SUGroupCreate(&group), SU_ERROR_NONE);
        SUEntitiesRef entities{nullptr};
        EXPECT_EQ(SUGroupGetEntities(group, &entities), SU_ERROR_NONE);
        SUGeometryInputRef input{nullptr};
        EXPECT_EQ(SUGeometryInputCreate(&input), SU_ERROR_NONE);
        for (int j = 0; j < rows; ++j)
            for (int k = 0; k < cols; ++k) {
                const double p[3] = {x0 + k * 10.0, -j * 10.0, double(j + k)};
                EXPECT_EQ(SUGeometryInputAddVertex(input, p), SU_ERROR_NONE);
            }
        auto tri = [&](size_t a, size_t b, size_t c) {
            SULoopInputRef loop{nullptr};
            SULoopInputCreate(&loop);
            SULoopInputAddVertexIndex(loop, a);
            SULoopInputAddVertexIndex(loop, up ? c : b);
            SULoopInputAddVertexIndex(loop, up ? b : c);
            EXPECT_EQ(SUGeometryInputAddFace(input, &loop, nullptr), SU_ERROR_NONE);
        };
        const size_t c = size_t(cols);
        for (size_t j = 1; j < size_t(rows); ++j)
            for (size_t k = 1; k < c; ++k) {
                tri(j * c + k, j * c + k - 1, (j - 1) * c + k - 1);
                tri(j * c + k, (j - 1) * c + k - 1, (j - 1) * c + k);
            }
        EXPECT_EQ(SUEntitiesFill(entities, input, true), SU_ERROR_NONE);
        SUGeometryInputRelease(&input);
        if (soft) {
            std::vector<SUEdgeRef> edges(size_t(cols * rows * 3));
            size_t n = 0;
            SUEntitiesGetEdges(entities, false, edges.size(), edges.data(), &n);
            for (size_t i = 0; i < n; ++i)
                SUEdgeSetSoft(edges[i], true);
        }
        EXPECT_EQ(SUEntitiesAddGroup(into, group), SU_ERROR_NONE);
        return entities;
    }
    void expectValid(const std::string& path)
    {
        const ValidatorReport report = validateGltf(path);
        ASSERT_EQ(report.exitCode, 0) << report.output;
        EXPECT_EQ(report.numErrors, 0) << report.output;
        EXPECT_EQ(report.numWarnings, 0) << report.output;
    }
    SUModelRef model{nullptr};
    SUEntitiesRef root{nullptr};
    testsupport::TempFolder folder{"save_test"};
    std::string dir;
};

TEST_F(SaveTest, TheExtensionChoosesTheFormat)
{
    addGridGroup(root, 3, 3, 0, true);
    struct Row {
        const char* name;
        SUResult expected;
    } rows[] = {
        {"a.glb", SU_ERROR_NONE},     {"b.GLB", SU_ERROR_NONE},   {"c.Obj", SU_ERROR_NONE},
        {"d.skp", SU_ERROR_UNSUPPORTED}, {"e", SU_ERROR_UNSUPPORTED}, {"f.glb.txt", SU_ERROR_UNSUPPORTED},
        {"g.gl", SU_ERROR_UNSUPPORTED},  {".glbx", SU_ERROR_UNSUPPORTED},
    };
    for (const Row& row : rows) {
        const std::string path = dir + "/" + row.name;
        EXPECT_EQ(SUModelSaveToFile(model, path.c_str()), row.expected) << row.name;
        EXPECT_EQ(fileExists(path), row.expected == SU_ERROR_NONE) << row.name;
    }
    // A folder named like a model file does not make its contents one.
    const std::string folder = dir + "/h.glb";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(SUModelSaveToFile(model, (folder + "/plain").c_str()), SU_ERROR_UNSUPPORTED);
    EXPECT_EQ(SUModelSaveToFile(model, ""), SU_ERROR_INVALID_INPUT);
    EXPECT_EQ(SUModelSaveToFile(model, nullptr), SU_ERROR_INVALID_INPUT);
    EXPECT_EQ(SUModelSaveToFile(SUModelRef{nullptr}, (dir + "/x.glb").c_str()), SU_ERROR_INVALID_HANDLE);
    // Only the files written, no temporary ones.
    EXPECT_EQ(listFolder(dir).size(), 4u);
}

TEST_F(SaveTest, AFailedWriteLeavesNoFileAndKeepsTheOldOne)
{
    addGridGroup(root, 30, 30, 0, true);
    EXPECT_EQ(SUModelSaveToFile(model, (dir + "/missing/a.glb").c_str()), SU_ERROR_WRITE_FAILED);
    EXPECT_FALSE(fileExists(dir + "/missing"));

    for (const char* name : {"old.glb", "old.obj"}) {
        const std::string path = dir + "/" + name;
        writeFile(path, "previous contents");
        ASSERT_EQ(SUTestFailCall("fileWrite", 1), SU_ERROR_NONE);
        EXPECT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_WRITE_FAILED) << name;
        EXPECT_EQ(readFile(path), "previous contents");
    }
    EXPECT_EQ(listFolder(dir).size(), 2u);
    // And without the failure the same call replaces it.
    ASSERT_EQ(SUModelSaveToFile(model, (dir + "/old.glb").c_str()), SU_ERROR_NONE);
    EXPECT_NE(readFile(dir + "/old.glb"), "previous contents");
    EXPECT_EQ(listFolder(dir).size(), 2u);
}

TEST_F(SaveTest, GlbHoldsOneNodePerGroupInMetresWithYUp)
{
    SUModelSetUnits(model, SUModelUnits_Feet);
    addGridGroup(root, 3, 3, 0, true);
    SUEntitiesRef second = addGridGroup(root, 4, 2, 20, true);
    addGridGroup(second, 2, 2, 100, false); // a group inside a group
    ASSERT_EQ(SUModelSetGeoReference(model, 59.5, 18.25, 100.0, true, false), SU_ERROR_NONE);
    SUShadowInfoRef shadow{nullptr};
    SUModelGetShadowInfo(model, &shadow);
    SUTypedValueRef value{nullptr};
    SUTypedValueCreate(&value);
    SUTypedValueSetString(value, "Sm\xc3\xa5stad \"norr\"");
    SUShadowInfoSetValue(shadow, "City", value);
    SUTypedValueRelease(&value);

    const std::string path = dir + "/model.glb";
    ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
    expectValid(path);

    GlbFile glb;
    std::string error;
    ASSERT_TRUE(readGlb(path, &glb, &error)) << error;
    EXPECT_EQ(glb.version, 2u);
    EXPECT_EQ(glb.declaredLength, glb.fileLength);
    const Json& extras = glb.json["asset"]["extras"];
    EXPECT_EQ(extras["geoReference"]["latitude_deg"].number, 59.5);
    EXPECT_EQ(extras["geoReference"]["longitude_deg"].number, 18.25);
    EXPECT_NEAR(extras["geoReference"]["altitude_m"].number, 30.48, 1e-9);
    EXPECT_EQ(extras["city"].text, "Sm\xc3\xa5stad \"norr\"");
    EXPECT_EQ(extras["country"].text, "");

    // One root node; under it the groups in the order they were added.
    const Json& nodes = glb.json["nodes"];
    ASSERT_EQ(glb.json["scenes"][0]["nodes"].size(), 1u);
    const Json& rootNode = nodes[static_cast<size_t>(glb.json["scenes"][0]["nodes"][0].number)];
    EXPECT_FALSE(rootNode.has("mesh"));
    ASSERT_EQ(rootNode["children"].size(), 2u);
    const Json& first = nodes[static_cast<size_t>(rootNode["children"][0].number)];
    const Json& secondNode = nodes[static_cast<size_t>(rootNode["children"][1].number)];
    EXPECT_EQ(secondNode["children"].size(), 1u);

    const GlbMesh a = decodeMesh(glb, static_cast<size_t>(first["mesh"].number));
    ASSERT_EQ(a.positions.size(), 9u * 3); // soft edges: one vertex per model vertex
    EXPECT_EQ(a.indices.size(), 8u * 3);
    // Model (20, -20, 4) ft, the grid vertex of row 2 and column 2: x east, y up, z south.
    const float expected[3] = {float(20 * 0.3048), float(4 * 0.3048), float(20 * 0.3048)};
    bool seen = false;
    for (size_t v = 0; v < 9; ++v)
        if (a.positions[v * 3] == expected[0] && a.positions[v * 3 + 1] == expected[1] &&
            a.positions[v * 3 + 2] == expected[2])
            seen = true;
    EXPECT_TRUE(seen);
    // Smooth normals are unit vectors and, the faces running clockwise from above, point down.
    for (size_t v = 0; v < 9; ++v) {
        const float* n = &a.normals[v * 3];
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-6);
        EXPECT_LT(n[1], 0.0f);
    }

    // Hard edges split every corner into its own vertex.
    const Json& nested = nodes[static_cast<size_t>(secondNode["children"][0].number)];
    const GlbMesh hard = decodeMesh(glb, static_cast<size_t>(nested["mesh"].number));
    EXPECT_EQ(hard.positions.size(), 6u * 3);
}

TEST_F(SaveTest, OneHardEdgeSplitsOnlyTheVerticesAlongIt)
{
    SUEntitiesRef entities = addGridGroup(root, 3, 3, 0, true);
    // Harden the column edge between (row 0, col 1) and (row 1, col 1): vertices 1 and 4.
    SUEdgeRef edges[16];
    size_t n = 0;
    SUEntitiesGetEdges(entities, false, 16, edges, &n);
    ASSERT_EQ(n, 16u);
    int hardened = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = 0, b = 0;
        SUEdgeGetVertexIndices(edges[i], &a, &b);
        double pa[3], pb[3];
        SUEntitiesGetVertex(entities, a, pa);
        SUEntitiesGetVertex(entities, b, pb);
        if (pa[0] == 10 && pb[0] == 10 && std::fabs(pa[1] - pb[1]) == 10 && std::fmax(pa[1], pb[1]) == 0) {
            SUEdgeSetSoft(edges[i], false);
            ++hardened;
        }
    }
    ASSERT_EQ(hardened, 1);
    const std::string path = dir + "/split.glb";
    ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
    expectValid(path);
    GlbFile glb;
    std::string error;
    ASSERT_TRUE(readGlb(path, &glb, &error)) << error;
    // The edge ends on the grid's border at one end: that end splits in two, the other end
    // is still joined around it through soft edges.
    EXPECT_EQ(decodeMesh(glb, 0).positions.size(), 10u * 3);
}

TEST_F(SaveTest, PolygonsAreWrittenAsFans)
{
    SUGeometryInputRef input{nullptr};
    ASSERT_EQ(SUGeometryInputCreate(&input), SU_ERROR_NONE);
    const double points[5][3] = {{0, 0, 0}, {40, 0, 0}, {50, 30, 0}, {20, 50, 0}, {-10, 30, 0}};
    for (const auto& p : points)
        SUGeometryInputAddVertex(input, p);
    SULoopInputRef loop{nullptr};
    SULoopInputCreate(&loop);
    for (size_t i = 0; i < 5; ++i)
        SULoopInputAddVertexIndex(loop, i);
    ASSERT_EQ(SUGeometryInputAddFace(input, &loop, nullptr), SU_ERROR_NONE);
    ASSERT_EQ(SUEntitiesFill(root, input, true), SU_ERROR_NONE); // straight into the root
    SUGeometryInputRelease(&input);
    const std::string path = dir + "/pentagon.glb";
    ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
    expectValid(path);
    GlbFile glb;
    std::string error;
    ASSERT_TRUE(readGlb(path, &glb, &error)) << error;
    EXPECT_TRUE(glb.json["nodes"][0].has("mesh")); // the root's own faces
    const GlbMesh mesh = decodeMesh(glb, 0);
    EXPECT_EQ(mesh.indices.size(), 9u);
    EXPECT_EQ(mesh.positions.size(), 15u); // hard edges: one vertex per corner
}

TEST_F(SaveTest, AnEmptyModelIsStillValidGltf)
{
    SUGroupRef group{nullptr};
    SUGroupCreate(&group);
    SUEntitiesAddGroup(root, group); // a group without faces
    const std::string path = dir + "/empty.glb";
    ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
    const ValidatorReport report = validateGltf(path);
    ASSERT_EQ(report.exitCode, 0) << report.output;
    EXPECT_EQ(report.numErrors, 0) << report.output;
}

TEST_F(SaveTest, BigGroupsUseThirtyTwoBitIndices)
{
    addGridGroup(root, 300, 220, 0, true); // 66000 vertices
    const std::string path = dir + "/big.glb";
    ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
    expectValid(path);
    GlbFile glb;
    std::string error;
    ASSERT_TRUE(readGlb(path, &glb, &error)) << error;
    EXPECT_EQ(glb.json["accessors"][2]["componentType"].number, 5125);
    const GlbMesh mesh = decodeMesh(glb, 0);
    EXPECT_EQ(mesh.positions.size(), 66000u * 3);
    EXPECT_EQ(mesh.indices.size(), 299u * 219 * 2 * 3);
}

TEST_F(SaveTest, ObjHasOneGroupEachWithMetresAndFileWideIndices)
{
    SUModelSetUnits(model, SUModelUnits_Millimeters);
    addGridGroup(root, 3, 3, 0, true);
    addGridGroup(root, 2, 2, 50, true);
    ASSERT_EQ(SUModelSetGeoReference(model, -33.5, 151.25, 2500.0, true, false), SU_ERROR_NONE);
    SUShadowInfoRef shadow{nullptr};
    SUModelGetShadowInfo(model, &shadow);
    SUTypedValueRef value{nullptr};
    SUTypedValueCreate(&value);
    SUTypedValueSetString(value, "Two\nlines");
    SUShadowInfoSetValue(shadow, "Country", value);
    SUTypedValueRelease(&value);

    const std::string path = dir + "/model.obj";
    ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
    ObjFile obj;
    std::string error;
    ASSERT_TRUE(readObj(path, &obj, &error)) << error;
    ASSERT_EQ(obj.groups.size(), 2u);
    EXPECT_EQ(obj.verticesPerGroup[0], 9u);
    EXPECT_EQ(obj.verticesPerGroup[1], 4u);
    EXPECT_EQ(obj.facesPerGroup[0], 8u);
    EXPECT_EQ(obj.facesPerGroup[1], 2u);
    // The second group's faces count on from the first group's vertices.
    for (size_t f = 8; f < 10; ++f)
        for (auto index : obj.faces[f]) {
            EXPECT_GE(index, 10);
            EXPECT_LE(index, 13);
        }
    for (size_t f = 0; f < 8; ++f)
        for (auto index : obj.faces[f]) {
            EXPECT_GE(index, 1);
            EXPECT_LE(index, 9);
        }
    // Millimetres to metres, y up and z south: the grid vertex (row 2, col 2) of the first group.
    bool seen = false;
    for (size_t v = 0; v < 9; ++v)
        if (float(obj.vertices[v * 3]) == 0.02f && float(obj.vertices[v * 3 + 1]) == 0.004f &&
            float(obj.vertices[v * 3 + 2]) == 0.02f)
            seen = true;
    EXPECT_TRUE(seen);
    bool geo = false, country = false;
    for (const std::string& c : obj.comments) {
        geo = geo || c == "geo reference: latitude -33.5 longitude 151.25 altitude 2.5 m";
        country = country || c == "Country: Two lines";
    }
    EXPECT_TRUE(geo);
    EXPECT_TRUE(country);
}

// The .obj as Y-up readers take it: x east, y up, z south, stated in the header; a normal
// for every corner (per vertex where all edges are soft, per face where not), pointing up
// on this upward terrain and along the plane's own normal; faces counter-clockwise seen
// from above; numbers in the shortest text of their float, so a length that went to inches
// and back reads as it was given. A big group is written in pieces, its normals made once.
TEST_F(SaveTest, ObjIsYUpWithNormalsAndShortestFloats)
{
    struct Case {
        const char* name;
        int cols, rows;
        bool soft;
    };
    const Case cases[] = {{"smooth", 4, 3, true}, {"hard", 4, 3, false}, {"split smooth", 120, 90, true},
                          {"split hard", 120, 90, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SUModelRef m{nullptr};
        ASSERT_EQ(SUModelCreate(&m), SU_ERROR_NONE);
        SUEntitiesRef r{nullptr};
        SUModelGetEntities(m, &r);
        SUModelSetUnits(m, SUModelUnits_Inches);
        // 14 m east in inches: 551.1811023622047, which times 0.0254 is 13.999999999999998.
        addGridGroup(r, c.cols, c.rows, 14.0 / 0.0254, c.soft, true);
        const std::string path = dir + "/axes.obj";
        ASSERT_EQ(SUModelSaveToFile(m, path.c_str()), SU_ERROR_NONE);
        SUModelRelease(&m);

        const std::string text = readFile(path);
        EXPECT_EQ(text.rfind("# Vendral model; lengths in metres, x east, y up, z south\n", 0), 0u);
        EXPECT_EQ(text.find("13.99999"), std::string::npos);
        ObjFile obj;
        std::string error;
        ASSERT_TRUE(readObj(path, &obj, &error)) << error;
        const size_t vertices = size_t(c.cols) * size_t(c.rows);
        ASSERT_EQ(obj.vertices.size(), 3 * vertices);
        // Vertex (row j, column k) was put at east 14 m + k * 10 in, north -j * 10 in, height (j + k) in.
        for (size_t v = 0; v < vertices; ++v) {
            const double k = double(v % size_t(c.cols)), j = double(v / size_t(c.cols));
            ASSERT_EQ(float(obj.vertices[3 * v]), float((14.0 / 0.0254 + k * 10.0) * 0.0254)) << v;
            ASSERT_EQ(float(obj.vertices[3 * v + 1]), float((j + k) * 0.0254)) << v;
            ASSERT_EQ(float(obj.vertices[3 * v + 2]), float(j * 10.0 * 0.0254)) << v;
        }
        EXPECT_EQ(obj.vertices[0], 14.0);
        // The plane height = (east - x0) / 10 + south / 10 has the upward normal (-0.1, 1, -0.1).
        const double len = std::sqrt(1.02);
        const double plane[3] = {-0.1 / len, 1.0 / len, -0.1 / len};
        EXPECT_EQ(obj.normals.size() / 3, c.soft ? vertices : obj.faces.size());
        ASSERT_EQ(obj.faceNormals.size(), obj.faces.size());
        for (size_t f = 0; f < obj.faces.size(); ++f) {
            ASSERT_EQ(obj.faces[f].size(), 3u);
            const double* a = &obj.vertices[size_t(obj.faces[f][0] - 1) * 3];
            const double* b = &obj.vertices[size_t(obj.faces[f][1] - 1) * 3];
            const double* d = &obj.vertices[size_t(obj.faces[f][2] - 1) * 3];
            // y of (b - a) x (d - a): up when counter-clockwise seen from above.
            ASSERT_GT((b[2] - a[2]) * (d[0] - a[0]) - (b[0] - a[0]) * (d[2] - a[2]), 0.0) << f;
            for (size_t k = 0; k < 3; ++k) {
                const std::int64_t n = obj.faceNormals[f][k];
                ASSERT_GE(n, 1);
                ASSERT_LE(size_t(n), obj.normals.size() / 3);
                if (c.soft) {
                    EXPECT_EQ(n, obj.faces[f][k]);
                }
                for (int i = 0; i < 3; ++i)
                    ASSERT_NEAR(obj.normals[size_t(n - 1) * 3 + i], plane[i], 0.6e-4) << f;
            }
        }
        // Every number is the shortest text of its float.
        size_t numbers = 0;
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
            if (text.compare(at + 1, 2, "v ") != 0 && text.compare(at + 1, 3, "vn ") != 0)
                continue;
            const size_t end = text.find('\n', at + 1);
            std::string line = text.substr(at + 1, end - at - 1);
            for (size_t p = line.find(' '); p != std::string::npos; p = line.find(' ', p + 1)) {
                const size_t q = std::min(line.find(' ', p + 1), line.size());
                const std::string word = line.substr(p + 1, q - p - 1);
                const float value = std::strtof(word.c_str(), nullptr);
                char shortest[32];
                const auto r = std::to_chars(shortest, shortest + sizeof shortest, value == 0.0f ? 0.0f : value);
                ASSERT_EQ(word, std::string(shortest, r.ptr)) << line;
                ++numbers;
            }
        }
        EXPECT_EQ(numbers, 3 * (vertices + obj.normals.size() / 3));
    }
}

} // namespace

// Models of many groups are laid out by helper threads: the groups must still arrive in
// order, whole, and a write failing at any point must leave the old file alone. The model
// is a few buffers long so that the save takes several writes.
TEST_F(SaveTest, ManyGroupsKeepTheirOrderAndAFailedWriteAnywhereKeepsTheOldFile)
{
    constexpr int kGroups = 24;
    for (int i = 0; i < kGroups; ++i)
        addGridGroup(root, 40 + i % 5, 40 + i % 3, i * 1000.0, i % 2 == 0);

    const std::string path = dir + "/many.glb";
    ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
    expectValid(path);
    GlbFile glb;
    std::string error;
    ASSERT_TRUE(readGlb(path, &glb, &error)) << error;
    const Json& nodes = glb.json["nodes"];
    const Json& rootNode = nodes[static_cast<size_t>(glb.json["scenes"][0]["nodes"][0].number)];
    ASSERT_EQ(rootNode["children"].size(), size_t(kGroups));
    for (int i = 0; i < kGroups; ++i) {
        const Json& node = nodes[static_cast<size_t>(rootNode["children"][size_t(i)].number)];
        const GlbMesh mesh = decodeMesh(glb, static_cast<size_t>(node["mesh"].number));
        const size_t cols = size_t(40 + i % 5), rows = size_t(40 + i % 3);
        EXPECT_EQ(mesh.indices.size(), (cols - 1) * (rows - 1) * 6) << "group " << i;
        // Every position of group i lies in its own strip east of i * 1000 inches.
        ASSERT_FALSE(mesh.positions.empty());
        for (size_t v = 0; v < mesh.positions.size(); v += 3) {
            EXPECT_GE(mesh.positions[v], float(i * 1000.0 * 0.0254) - 1e-3f) << "group " << i;
            EXPECT_LE(mesh.positions[v], float((i * 1000.0 + 450.0) * 0.0254) + 1e-3f) << "group " << i;
        }
    }
    const std::string whole = readFile(path);

    // Fail the n-th write for every n until a save gets through untouched.
    bool succeeded = false;
    int failures = 0;
    for (int n = 1; n <= 200 && !succeeded; ++n) {
        writeFile(path, "previous contents");
        ASSERT_EQ(SUTestFailCall("fileWrite", n), SU_ERROR_NONE);
        const SUResult result = SUModelSaveToFile(model, path.c_str());
        SUTestReset();
        if (result == SU_ERROR_NONE) {
            succeeded = true;
            EXPECT_EQ(readFile(path), whole) << "n = " << n;
        } else {
            ++failures;
            EXPECT_EQ(result, SU_ERROR_WRITE_FAILED) << "n = " << n;
            EXPECT_EQ(readFile(path), "previous contents") << "n = " << n;
        }
        EXPECT_EQ(listFolder(dir).size(), 1u) << "n = " << n;
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 1);
}

// The reporting save: in every format the shares it tells rise from 0 to exactly 1, in many
// steps for a model of many groups, with 1 only once the file is in place; its counts and
// geolocation are the file's, read back; a failed save never tells 1 and leaves the counts 0.
TEST_F(SaveTest, TheReportingSaveTellsHowFarItIsAndWhatItWrote)
{
    constexpr int kGroups = 64;
    std::size_t triangles = 0;
    for (int i = 0; i < kGroups; ++i) {
        addGridGroup(root, 30 + i % 7, 20 + i % 4, i * 1000.0, i % 3 != 0);
        triangles += std::size_t(29 + i % 7) * std::size_t(19 + i % 4) * 2;
    }
    ASSERT_EQ(SUModelSetGeoReference(model, 47.123456789012345, -13.5, 100.0, true, false), SU_ERROR_NONE);
    struct Recorded {
        std::vector<double> shares;
        std::vector<bool> fileThere; // whether the model file was in place at each share
        std::string path;
    };
    auto record = [](void* context, double share) {
        auto* r = static_cast<Recorded*>(context);
        r->shares.push_back(share);
        r->fileThere.push_back(fileExists(r->path));
    };
    for (const char* name : {"many.glb", "many.obj", "many.stl", "many.3mf"}) {
        Recorded r;
        r.path = dir + "/" + name;
        SUSaveReport report{};
        report.progress = record;
        report.context = &r;
        ASSERT_EQ(SUModelSaveToFileWithReport(model, r.path.c_str(), &report), SU_ERROR_NONE) << name;
        ASSERT_FALSE(r.shares.empty()) << name;
        EXPECT_EQ(r.shares.back(), 1.0) << name;
        EXPECT_TRUE(std::is_sorted(r.shares.begin(), r.shares.end())) << name;
        EXPECT_GE(r.shares.front(), 0.0) << name;
        EXPECT_EQ(std::count(r.shares.begin(), r.shares.end(), 1.0), 1) << name << ": 1 once, at the end";
        EXPECT_EQ(std::count(r.fileThere.begin(), r.fileThere.end(), true), 1) << name;
        EXPECT_TRUE(r.fileThere.back()) << name << ": 1 once the file is in place";
        const bool print = std::string(name).find(".stl") != std::string::npos || std::string(name).find(".3mf") != std::string::npos;
        // A model's groups, or a print file's buffers of half a megabyte, each a step at least.
        EXPECT_GE(r.shares.size(), print ? 5u : 20u) << name << ": the save moves on in steps";
        EXPECT_EQ(report.groups, std::size_t(kGroups)) << name;
        EXPECT_EQ(report.triangles, triangles) << name;
        EXPECT_EQ(report.geoReferenced, !print) << name << ": a print file holds no geolocation";
        if (!print) {
            EXPECT_EQ(report.latitude, 47.123456789012345) << name;
            EXPECT_EQ(report.longitude, -13.5) << name;
        }
    }
    // The .glb's own counts, read back.
    GlbFile glb;
    std::string error;
    ASSERT_TRUE(readGlb(dir + "/many.glb", &glb, &error)) << error;
    std::size_t indexed = 0;
    for (std::size_t m = 0; m < std::size_t(kGroups); ++m)
        indexed += decodeMesh(glb, m).indices.size();
    EXPECT_EQ(indexed / 3, triangles);
    EXPECT_EQ(glb.json["asset"]["extras"]["geoReference"]["latitude_deg"].number, 47.123456789012345);

    // A failed write: no 1, no counts.
    for (const char* name : {"failed.glb", "failed.obj"}) {
        Recorded r;
        r.path = dir + "/" + name;
        SUSaveReport report{};
        report.progress = record;
        report.context = &r;
        report.groups = 99;
        ASSERT_EQ(SUTestFailCall("fileWrite", 2), SU_ERROR_NONE);
        EXPECT_EQ(SUModelSaveToFileWithReport(model, r.path.c_str(), &report), SU_ERROR_WRITE_FAILED) << name;
        SUTestReset();
        EXPECT_TRUE(std::none_of(r.shares.begin(), r.shares.end(), [](double s) { return s >= 1.0; })) << name;
        EXPECT_EQ(report.groups, 0u) << name;
        EXPECT_FALSE(report.geoReferenced) << name;
    }
    // Without a hook, or without a report, the same file.
    const std::string whole = readFile(dir + "/many.glb");
    SUSaveReport quiet{};
    ASSERT_EQ(SUModelSaveToFileWithReport(model, (dir + "/quiet.glb").c_str(), &quiet), SU_ERROR_NONE);
    ASSERT_EQ(SUModelSaveToFileWithReport(model, (dir + "/none.glb").c_str(), nullptr), SU_ERROR_NONE);
    EXPECT_EQ(readFile(dir + "/quiet.glb"), whole);
    EXPECT_EQ(readFile(dir + "/none.glb"), whole);
    EXPECT_EQ(quiet.groups, std::size_t(kGroups));
}

namespace {

// Output names up to the longest a folder allows are saved: the temporary name never grows
// past that limit. Names in the pattern of fixed temporary names do not stand in the way.
TEST_F(SaveTest, LongestNamesAreSavedAndOnlyTheModelIsLeft)
{
    addGridGroup(root, 3, 3, 0, true);
    for (std::size_t length : {5u, 16u, 243u, 250u, 254u, 255u}) {
        for (const char* ext : {".glb", ".obj"}) {
            const std::string name = std::string(length - 4, 'n') + ext;
            const std::string path = dir + "/" + name;
            std::size_t squatters = 0;
            for (int i = 0; i < 3; ++i) {
                const std::string squatter = path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(i);
                if (squatter.size() - dir.size() - 1 <= 255) {
                    writeFile(squatter, "squatter");
                    ++squatters;
                }
            }
            errno = 0;
            EXPECT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE) << length << ext << ": " << std::strerror(errno);
            EXPECT_TRUE(fileExists(path)) << length << ext;
            const std::vector<std::string> names = listFolder(dir);
            EXPECT_EQ(names.size(), 1 + squatters) << length << ext;
            for (const std::string& n : names)
                EXPECT_TRUE(n == name || n.find(".part-") != std::string::npos) << n;
            for (const std::string& n : names)
                if (n != name)
                    ::unlink((dir + "/" + n).c_str());
            ::unlink(path.c_str());
        }
    }
    // One byte more is the system's refusal, with its reason.
    const std::string tooLong = dir + "/" + std::string(252, 'n') + ".glb";
    errno = 0;
    EXPECT_EQ(SUModelSaveToFile(model, tooLong.c_str()), SU_ERROR_WRITE_FAILED);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(listFolder(dir).empty());
}

// A failed save tells why in errno, as the system said it.
TEST_F(SaveTest, AFailedSaveLeavesTheSystemsReasonInErrno)
{
    addGridGroup(root, 3, 3, 0, true);
    ASSERT_EQ(::mkdir((dir + "/folder.glb").c_str(), 0755), 0);
    writeFile(dir + "/plain", "a file, not a folder");
    struct Case {
        std::string path;
        int error;
    };
    std::vector<Case> cases = {
        {dir + "/missing/a.glb", ENOENT},
        {dir + "/plain/a.glb", ENOTDIR},
        {dir + "/folder.glb", EISDIR}, // the final rename cannot replace a folder
    };
    if (::geteuid() != 0) {
        ASSERT_EQ(::mkdir((dir + "/locked").c_str(), 0555), 0);
        cases.push_back({dir + "/locked/a.obj", EACCES});
    }
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(SUModelSaveToFile(model, c.path.c_str()), SU_ERROR_WRITE_FAILED) << c.path;
        EXPECT_EQ(errno, c.error) << c.path << ": " << std::strerror(errno);
    }
    // A write refused on the way (the injected failure stands for a failing disk).
    ASSERT_EQ(SUTestFailCall("fileWrite", 1), SU_ERROR_NONE);
    errno = 0;
    EXPECT_EQ(SUModelSaveToFile(model, (dir + "/full.glb").c_str()), SU_ERROR_WRITE_FAILED);
    EXPECT_EQ(errno, EIO);
    std::vector<std::string> left = listFolder(dir);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {"folder.glb", "plain"};
    if (::geteuid() != 0)
        expected.push_back("locked");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    ::chmod((dir + "/locked").c_str(), 0755);
}

// A replaced model keeps who may read it; a new one gets the usual mode (0666 less the umask).
TEST_F(SaveTest, AReplacedFileKeepsItsPermissions)
{
    addGridGroup(root, 3, 3, 0, true);
    const mode_t mask = ::umask(022);
    for (mode_t mode : {0600, 0640, 0444, 0660, 0755}) {
        for (const char* name : {"kept.glb", "kept.obj"}) {
            const std::string path = dir + "/" + name;
            writeFile(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE) << name << " " << std::oct << mode;
            struct stat info;
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, mode) << name << " " << std::oct << mode;
            EXPECT_NE(readFile(path), "old");
            ::unlink(path.c_str());
        }
    }
    const std::string fresh = dir + "/fresh.glb";
    ASSERT_EQ(SUModelSaveToFile(model, fresh.c_str()), SU_ERROR_NONE);
    struct stat info;
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    ::umask(mask);
}

} // namespace
