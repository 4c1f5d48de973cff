// The terrain an ASCII grid section becomes, read back from the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/section_run.h"
#include "asc_test_support.h"
#include "job/import_job.h"
#include "model/model_context.h"
#include "platform/suapi/suapi.h"

namespace {

using asctest::makeSection;
using Vertex = std::array<double, 3>;

// 4 x 3 heights 1 ... 12; lower-left cell centre (1005, 2005), cells of 10 m.
const char* const kSmallGrid = "ncols 4\nnrows 3\nxllcorner 1000\nyllcorner 2000\ncellsize 10\n"
                               "1 2 3 4\n5 6 7 8\n9 10 11 12\n";

class AscTerrain : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = new ModelContext(&job.progress);
        ASSERT_TRUE(context->createModel(""));
        unit = context->unitFactor;
    }

    void TearDown() override
    {
        while (ListLinks* links = job.mapParameters.popFront())
            releaseMapParameters(reinterpret_cast<MapParameters*>(links));
        context->saveAndClose();
        delete context;
    }

    void process(const std::string& path, PixelCorners corners, std::int32_t index, bool holes = false)
    {
        SectionRecord* section = makeSection(path, corners);
        section->holes = holes ? 1 : 0;
        AscImporter reader(&job.debugFlag, &job.systems);
        ASSERT_EQ(testsupport::runSection(reader, job, context, section, index).status, ASC_OK);
    }

    std::vector<SUGroupRef> groups()
    {
        SUEntitiesRef root{nullptr};
        EXPECT_EQ(SUModelGetEntities(context->model, &root), SU_ERROR_NONE);
        size_t count = 0;
        SUEntitiesGetNumGroups(root, &count);
        std::vector<SUGroupRef> result(count, SUGroupRef{nullptr});
        SUEntitiesGetGroups(root, count, result.data(), &count);
        result.resize(count);
        return result;
    }

    // The group's vertices, sorted, and its face count.
    static std::vector<Vertex> vertices(SUGroupRef group, size_t* faces)
    {
        SUEntitiesRef entities{nullptr};
        SUGroupGetEntities(group, &entities);
        size_t count = 0;
        SUEntitiesGetNumVertices(entities, &count);
        std::vector<Vertex> result(count);
        for (size_t i = 0; i < count; ++i)
            SUEntitiesGetVertex(entities, i, result[i].data());
        std::sort(result.begin(), result.end());
        SUEntitiesGetNumFaces(entities, faces);
        return result;
    }

    // Grid positions (column k, row j from the window's top) with heights, in model units,
    // relative to origin (metres).
    std::vector<Vertex> expected(std::int32_t columns, std::int32_t rows, const std::vector<float>& heights,
                                 double originX, double originY, double cell) const
    {
        std::vector<Vertex> result;
        for (std::int32_t j = 0; j < rows; ++j) {
            for (std::int32_t k = 0; k < columns; ++k)
                result.push_back(Vertex{(originX + k * cell) * unit, (originY - j * cell) * unit,
                                        heights[static_cast<std::size_t>(j * columns + k)] * unit});
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    static void expectNear(const std::vector<Vertex>& actual, const std::vector<Vertex>& wanted)
    {
        ASSERT_EQ(actual.size(), wanted.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(actual[i][a], wanted[i][a], 1e-9) << "vertex " << i << " axis " << a;
        }
    }

    ImportJob job;
    ModelContext* context = nullptr;
    double unit = 1.0;
    asctest::TempFolder folder;
};

// The window (columns 1 to 3, all rows) of the reference section lies at the model origin.
TEST_F(AscTerrain, WindowBecomesOneGroupAtTheOrigin)
{
    process(folder.write("small.asc", kSmallGrid), PixelCorners{1, 0, 3, 2}, 0);
    const std::vector<SUGroupRef> built = groups();
    ASSERT_EQ(built.size(), 1u);
    size_t faces = 0;
    expectNear(vertices(built[0], &faces), expected(3, 3, {2, 3, 4, 6, 7, 8, 10, 11, 12}, 0.0, 0.0, 10.0));
    EXPECT_EQ(faces, 8u);
}

// A second window of the file is placed relative to the first one's tie point.
TEST_F(AscTerrain, SecondSectionPlacedRelativeToTheReference)
{
    const std::string path = folder.write("small.asc", kSmallGrid);
    process(path, PixelCorners{1, 0, 3, 2}, 0); // tie point (1015, 2025)
    process(path, PixelCorners{0, 1, 1, 2}, 1); // tie point (1005, 2015)
    const std::vector<SUGroupRef> built = groups();
    ASSERT_EQ(built.size(), 2u);
    size_t faces = 0;
    expectNear(vertices(built[1], &faces), expected(2, 2, {5, 6, 9, 10}, -10.0, -10.0, 10.0));
    EXPECT_EQ(faces, 2u);
}

// No-data and nan cells are 0.0, so every cell of GDAL's nan grid becomes a vertex.
TEST_F(AscTerrain, NanGridBuildsEveryVertex)
{
    const std::string text = testsupport::readFile(std::string(VENDRAL_SOURCE_DIR) + "/tests/ascgrid/data/nodata_nan.asc");
    process(folder.write("nodata_nan.asc", text), PixelCorners{0, 0, 2, 1}, 0);
    const std::vector<SUGroupRef> built = groups();
    ASSERT_EQ(built.size(), 1u);
    size_t faces = 0;
    expectNear(vertices(built[0], &faces), expected(3, 2, {0, -1, 0, 1, 2, 3}, 0.0, 0.0, 1.0));
    EXPECT_EQ(faces, 4u);
}

// With HOLES the no-data and nan cells of the same grid build nothing: only the cell
// between columns 1 and 2 has four values.
TEST_F(AscTerrain, NanGridWithHolesLeavesItsNoDataOut)
{
    const std::string text = testsupport::readFile(std::string(VENDRAL_SOURCE_DIR) + "/tests/ascgrid/data/nodata_nan.asc");
    process(folder.write("nodata_nan.asc", text), PixelCorners{0, 0, 2, 1}, 0, true);
    const std::vector<SUGroupRef> built = groups();
    ASSERT_EQ(built.size(), 1u);
    size_t faces = 0;
    expectNear(vertices(built[0], &faces), expected(2, 2, {-1, 0, 2, 3}, 1.0, 0.0, 1.0));
    EXPECT_EQ(faces, 2u);
    // The section's height at its origin, a no-data value here, is no height for the reference.
    ASSERT_TRUE(job.reference.isSet);
    EXPECT_TRUE(std::isfinite(job.reference.tiePoint.Z));
}

// Two grid files whose cell centres continue one grid (the second's first column 10 m east of
// the first's last): a strip of two triangles per cell joins them, logged with the sections'
// indices. A third file half a cell off that grid is left alone.
TEST_F(AscTerrain, TouchingGridFilesAreJoined)
{
    const std::string west = folder.write("west.asc", kSmallGrid); // centres x 1005 .. 1035
    const std::string east = folder.write(
        "east.asc", "ncols 3\nnrows 3\nxllcenter 1045\nyllcenter 2005\ncellsize 10\n4 5 6\n8 9 10\n12 13 14\n");
    const std::string off = folder.write(
        "off.asc", "ncols 3\nnrows 3\nxllcenter 1050\nyllcenter 1975\ncellsize 10\n1 1 1\n1 1 1\n1 1 1\n");
    job.debugFlag = true;
    testing::internal::CaptureStdout();
    context->beginSection(0);
    process(west, PixelCorners{0, 0, 3, 2}, 0);
    context->beginSection(1);
    process(east, PixelCorners{0, 0, 2, 2}, 1);
    context->beginSection(2);
    process(off, PixelCorners{0, 0, 2, 2}, 2);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("INFO: Joined file sections 0 and 1 along 2 cells.\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("INFO: Joined file sections 0 and 2"), std::string::npos) << log;
    EXPECT_EQ(log.find("INFO: Joined file sections 1 and 2"), std::string::npos) << log;
    const std::vector<SUGroupRef> built = groups();
    ASSERT_EQ(built.size(), 4u); // west, east, the strip, off
    size_t faces = 0;
    // The strip spans the 10 m from the west file's last column to the east file's first.
    expectNear(vertices(built[2], &faces), expected(2, 3, {4, 4, 8, 8, 12, 12}, 30.0, 0.0, 10.0));
    EXPECT_EQ(faces, 4u);
}

// GDAL's float grid, whole, at its real cell size.
TEST_F(AscTerrain, GisGridWhole)
{
    const std::string text =
        testsupport::readFile(std::string(VENDRAL_SOURCE_DIR) + "/tests/ascgrid/data/nodata_float.asc");
    process(folder.write("nodata_float.asc", text), PixelCorners{0, 0, 4, 4}, 0);
    const std::vector<SUGroupRef> built = groups();
    ASSERT_EQ(built.size(), 1u);
    size_t faces = 0;
    expectNear(vertices(built[0], &faces),
               expected(5, 5, {107, 123, 132, 115, 132, 115, 132, 107, 123, 148, 115, 132, 140,
                               132, 123, 148, 132, 123, 123, 115, 132, 156, 132, 140, 132},
                        0.0, 0.0, 60.0));
    EXPECT_EQ(faces, 32u);
}

} // namespace
