// The print exports and the solid test of the host API stand-in: which faces close up, and
// .stl and .3mf files at the host's print scale, read by tools that share nothing with ours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/suapi/suapi.h"
#include "tests/support/print_check.h"
#include "tests/support/temp_folder.h"

namespace {

using testsupport::fileExists;
using testsupport::readFile;

// A box from (0, 0, 0) to size, as six quads facing out; `flip` reverses one, `skip` leaves
// one out (-1: neither).
struct Box {
    double size[3] = {1, 1, 1};
    double at[3] = {0, 0, 0};
    // Both are indices into the corners table of addBox: 0 is the bottom, 1 the lid, 2 and 3 the
    // sides at low and high y, 4 and 5 those at low and high x.
    int flip = -1, skip = -1;
};

// The print settings of the environment for one scope.
class PrintEnvironment {
public:
    // A null argument unsets its variable, so a case starts from exactly the three values given
    // here, whatever the shell had set. The object has to be alive while SUModelSaveToFile runs.
    PrintEnvironment(const char* scale, const char* size, const char* zscale)
    {
        set("VENDRAL_PRINT_SCALE", scale);
        set("VENDRAL_PRINT_SIZE", size);
        set("VENDRAL_PRINT_ZSCALE", zscale);
    }
    // All three variables are unset, not put back to what they were before.
    ~PrintEnvironment()
    {
        for (const char* n : {"VENDRAL_PRINT_SCALE", "VENDRAL_PRINT_SIZE", "VENDRAL_PRINT_ZSCALE"})
            ::unsetenv(n);
    }

private:
    static void set(const char* name, const char* value)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
};

// A fresh model in metres for one test, its root entities and a folder for the output. Tests fill
// it through addBox and then ask about the entities returned or save the model and read the file
// back.
class PrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SUInitialize();
        ASSERT_EQ(SUModelCreate(&model), SU_ERROR_NONE);
        ASSERT_EQ(SUModelSetUnits(model, SUModelUnits_Meters), SU_ERROR_NONE);
        ASSERT_EQ(SUModelGetEntities(model, &root), SU_ERROR_NONE);
    }
    void TearDown() override
    {
        // The model goes before SUTerminate, the reverse of SetUp.
        SUModelRelease(&model);
        SUTerminate();
    }

    // The box as a new group's faces; its entities.
    SUEntitiesRef addBox(const Box& b)
    {
        // A corner's index holds its position in bits: 1 is far along x, 2 along y, 4 along z, so
        // 5 is (x, 0, z). The loops run anticlockwise seen from outside; 0, 2, 3, 1 gives the
        // bottom a normal pointing down.
        static const int corners[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                          {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        SUGroupRef group{nullptr};
        SUEntitiesRef entities{nullptr};
        SUGeometryInputRef input{nullptr};
        // EXPECT rather than ASSERT in here, because ASSERT returns without a value and the
        // function has to return the entities.
        EXPECT_EQ(SUGroupCreate(&group), SU_ERROR_NONE);
        EXPECT_EQ(SUGroupGetEntities(group, &entities), SU_ERROR_NONE);
        EXPECT_EQ(SUGeometryInputCreate(&input), SU_ERROR_NONE);
        for (int v = 0; v < 8; ++v) {
            const double p[3] = {b.at[0] + (v & 1 ? b.size[0] : 0), b.at[1] + (v & 2 ? b.size[1] : 0),
                                 b.at[2] + (v & 4 ? b.size[2] : 0)};
            SUGeometryInputAddVertex(input, p);
        }
        for (int f = 0; f < 6; ++f) {
            if (f == b.skip)
                continue;
            SULoopInputRef loop{nullptr};
            SULoopInputCreate(&loop);
            // Reading a loop backwards turns its normal round: side 2 becomes 4, 5, 1, 0 and faces
            // into the box, while its edges still meet the neighbouring faces.
            for (int k = 0; k < 4; ++k)
                SULoopInputAddVertexIndex(loop, std::size_t(corners[f][f == b.flip ? 3 - k : k]));
            EXPECT_EQ(SUGeometryInputAddFace(input, &loop, nullptr), SU_ERROR_NONE);
        }
        // The faces are copied out of the input before it is released, and the group joins the
        // root already filled.
        EXPECT_EQ(SUEntitiesFill(entities, input, true), SU_ERROR_NONE);
        SUGeometryInputRelease(&input);
        EXPECT_EQ(SUEntitiesAddGroup(root, group), SU_ERROR_NONE);
        return entities;
    }

    // addBox adds to root, while saving goes by model. A test that switches to another model has
    // to set both, and give model back before TearDown releases it.
    SUModelRef model{nullptr};
    SUEntitiesRef root{nullptr};
    testsupport::TempFolder folder;
};

struct StlFacets {
    std::uint32_t count = 0;
    // The bounds start inside out, so the first corner read sets both; with no facets they stay
    // infinite and a comparison with a real size fails.
    double lower[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, upper[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    bool normalsOutward = true; // each stored normal along its corners' winding
};

// Reads binary STL: an 80-byte header, a 4-byte count, then 50 bytes a facet, of which the first
// 48 are twelve floats (normal, then three corners) and the last 2 are skipped. The numbers are
// copied as they stand, which needs a little-endian machine.
StlFacets readStl(const std::string& bytes)
{
    StlFacets s;
    // Too short for header and count: the result keeps a count of 0.
    if (bytes.size() < 84)
        return s;
    std::memcpy(&s.count, bytes.data() + 80, 4);
    EXPECT_EQ(bytes.size(), 84 + 50 * std::size_t(s.count));
    // The second condition stops at the last whole facet, so a count larger than the file is
    // reported above without reading past the end.
    for (std::size_t t = 0; t < s.count && 84 + 50 * (t + 1) <= bytes.size(); ++t) {
        float f[12];
        std::memcpy(f, bytes.data() + 84 + 50 * t, sizeof f);
        for (int k = 1; k < 4; ++k)
            for (int d = 0; d < 3; ++d) {
                s.lower[d] = std::min(s.lower[d], double(f[3 * k + d]));
                s.upper[d] = std::max(s.upper[d], double(f[3 * k + d]));
            }
        const double u[3] = {f[6] - f[3], f[7] - f[4], f[8] - f[5]}, w[3] = {f[9] - f[3], f[10] - f[4], f[11] - f[5]};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        // The cross product of two edges gives the normal the winding implies. A dot product of
        // zero counts as wrong too, which catches a stored normal of zero length or a facet
        // without area.
        if (n[0] * f[0] + n[1] * f[1] + n[2] * f[2] <= 0)
            s.normalsOutward = false;
    }
    return s;
}

TEST_F(PrintTest, OnlyFacesThatCloseUpOneWayAreASolid)
{
    struct Case {
        const char* name;
        Box box;
        bool closed;
    } cases[] = {
        {"a box", {}, true},
        {"a box with one face turned inside out", {{1, 1, 1}, {0, 0, 0}, 2, -1}, false},
        {"a box without its lid", {{1, 1, 1}, {0, 0, 0}, -1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the opposite answer makes a call that leaves its output untouched fail.
        bool closed = !c.closed;
        EXPECT_EQ(SUEntitiesIsClosedManifold(addBox(c.box), &closed), SU_ERROR_NONE);
        EXPECT_EQ(closed, c.closed);
    }
    // Two boxes on one edge: that edge bounds four faces.
    SUGroupRef group{nullptr};
    SUEntitiesRef twoBoxes{nullptr};
    SUGroupCreate(&group);
    SUGroupGetEntities(group, &twoBoxes);
    SUGeometryInputRef input{nullptr};
    SUGeometryInputCreate(&input);
    const double pts[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    for (const auto& p : pts)
        SUGeometryInputAddVertex(input, p);
    // Two tetrahedra meeting at the origin only are each closed; sharing one point is fine.
    const int faces[][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}, {0, 4, 5}, {0, 6, 4}, {4, 6, 5}, {0, 5, 6}};
    // In each tetrahedron an edge is walked once each way: 0-1 runs from 1 to 0 in the first face
    // and from 0 to 1 in the second.
    for (const auto& f : faces) {
        SULoopInputRef loop{nullptr};
        SULoopInputCreate(&loop);
        for (int k = 0; k < 3; ++k)
            SULoopInputAddVertexIndex(loop, std::size_t(f[k]));
        SUGeometryInputAddFace(input, &loop, nullptr);
    }
    SUEntitiesFill(twoBoxes, input, true);
    SUGeometryInputRelease(&input);
    SUEntitiesAddGroup(root, group);
    bool closed = false;
    EXPECT_EQ(SUEntitiesIsClosedManifold(twoBoxes, &closed), SU_ERROR_NONE);
    EXPECT_TRUE(closed);
    // No faces: nothing closed. Wrong handles and outputs.
    EXPECT_EQ(SUEntitiesIsClosedManifold(root, &closed), SU_ERROR_NONE);
    // The root holds groups but no faces of its own, so closed groups below it do not make it
    // closed.
    EXPECT_FALSE(closed);
    EXPECT_EQ(SUEntitiesIsClosedManifold(SUEntitiesRef{nullptr}, &closed), SU_ERROR_INVALID_HANDLE);
    EXPECT_EQ(SUEntitiesIsClosedManifold(root, nullptr), SU_ERROR_NULL_OUTPUT);
}

TEST_F(PrintTest, StlIsInMillimetresAtTheHostsPrintScale)
{
    Box b;
    b.size[0] = 2000;
    b.size[1] = 1000;
    b.size[2] = 300;
    // Map-sized coordinates: 5272000 m is 5.272e9 mm, where neighbouring floats lie 512 mm apart.
    // The corners come out exact enough only if the offset is taken off before they are stored as
    // floats, hence the lower bound of 0 below.
    b.at[0] = 395000;
    b.at[1] = 5272000;
    b.at[2] = 650;
    addBox(b);
    struct Case {
        const char* name;
        const char *scale, *size, *zscale;
        // Expected extents. For a size of 150, the longer side of 2000 m gives 0.075 mm a metre,
        // so 1000 m become 75 and 300 m become 22.5; a height factor of 2 makes that 45.
        double mm[3];
    } cases[] = {
        {"true size", nullptr, nullptr, nullptr, {2e6, 1e6, 3e5}},
        {"1:10000", "1:10000", nullptr, nullptr, {200, 100, 30}},
        {"150 mm along the longer side", nullptr, "150", nullptr, {150, 75, 22.5}},
        {"heights twice on top", nullptr, "150", "2", {150, 75, 45}},
        {"the size over the scale", "1:10", "150", nullptr, {150, 75, 22.5}},
        {"1:2500.5", "1:2500.5", nullptr, "0.5", {2000e3 / 2500.5, 1000e3 / 2500.5, 150e3 / 2500.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintEnvironment env(c.scale, c.size, c.zscale);
        const std::string path = folder.at("box.stl");
        ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
        const StlFacets s = readStl(readFile(path));
        EXPECT_EQ(s.count, 12u); // six quads, two triangles each
        EXPECT_TRUE(s.normalsOutward);
        for (int d = 0; d < 3; ++d) {
            EXPECT_NEAR(s.lower[d], 0, 1e-6 * c.mm[d]);
            EXPECT_NEAR(s.upper[d], c.mm[d], 1e-6 * c.mm[d]);
        }
    }
    // Inches are converted: a 1-inch cube is 25.4 mm at true size.
    SUModelRef inches{nullptr};
    // No units are set on this model, unlike the fixture's, so its coordinates count as inches.
    SUModelCreate(&inches);
    SUModelRef metres = model;
    model = inches;
    SUModelGetEntities(model, &root);
    addBox({});
    PrintEnvironment env(nullptr, nullptr, nullptr);
    ASSERT_EQ(SUModelSaveToFile(model, folder.at("inch.stl").c_str()), SU_ERROR_NONE);
    EXPECT_NEAR(readStl(readFile(folder.at("inch.stl"))).upper[0], 25.4, 1e-5);
    SUModelRelease(&inches);
    model = metres;
}

TEST_F(PrintTest, ASettingThatIsNoPositiveNumberWritesNothing)
{
    addBox({});
    struct Case {
        const char *scale, *size, *zscale;
    } cases[] = {{"1:0", nullptr, nullptr},  {"2:100", nullptr, nullptr}, {"1:x", nullptr, nullptr},
                 {nullptr, "-5", nullptr},   {nullptr, "200mm", nullptr}, {nullptr, nullptr, "0"},
                 {nullptr, nullptr, "inf"}};
    // No case may create a file, so both names stay absent through the whole loop and a leftover
    // cannot hide a later failure.
    for (const Case& c : cases) {
        PrintEnvironment env(c.scale, c.size, c.zscale);
        for (const char* name : {"bad.stl", "bad.3mf"}) {
            SCOPED_TRACE(std::string(name) + " " + (c.scale ? c.scale : "") + (c.size ? c.size : "") +
                         (c.zscale ? c.zscale : ""));
            EXPECT_EQ(SUModelSaveToFile(model, folder.at(name).c_str()), SU_ERROR_INVALID_INPUT);
            EXPECT_FALSE(fileExists(folder.at(name)));
        }
    }
}

TEST_F(PrintTest, AdmeshFindsTheBoxesClosedAndItsVolume)
{
    if (!testsupport::admeshAvailable())
        GTEST_SKIP() << "admesh is not installed; scripts/setup.sh installs it";
    Box a, b;
    a.size[0] = 100;
    a.size[1] = 50;
    a.size[2] = 20;
    b.at[0] = 200;
    b.size[0] = b.size[1] = b.size[2] = 10;
    addBox(a);
    addBox(b);
    // At 1:1000 a metre becomes a millimetre, so the volume expected below is the boxes' own
    // figures: 100000 + 1000 = 101000.
    PrintEnvironment env("1:1000", nullptr, nullptr);
    ASSERT_EQ(SUModelSaveToFile(model, folder.at("boxes.stl").c_str()), SU_ERROR_NONE);
    const testsupport::AdmeshReport r = testsupport::admeshReport(folder.at("boxes.stl"));
    ASSERT_TRUE(r.ran) << r.text;
    EXPECT_EQ(r.facets, 24);
    EXPECT_EQ(r.disconnectedFacets, 0) << r.text;
    // The boxes lie 100 m apart along x and share no corner, so they count as two parts.
    EXPECT_EQ(r.parts, 2) << r.text;
    EXPECT_EQ(r.backwardsEdges, 0) << r.text;
    EXPECT_EQ(r.facetsReversed, 0) << r.text;
    EXPECT_NEAR(r.volume, (100 * 50 * 20 + 1000) * 1.0, 1.0) << r.text;

    // An open box: admesh sees the facets along the missing lid unconnected.
    SUModelRef open{nullptr};
    SUModelCreate(&open);
    SUModelSetUnits(open, SUModelUnits_Meters);
    // The fixture's model waits in `open` while addBox and the save use the new one; the second
    // swap brings it back, so that the new one is released here and the fixture's in TearDown.
    std::swap(open, model);
    SUModelGetEntities(model, &root);
    addBox({{1, 1, 1}, {0, 0, 0}, -1, 1});
    ASSERT_EQ(SUModelSaveToFile(model, folder.at("open.stl").c_str()), SU_ERROR_NONE);
    std::swap(open, model);
    SUModelRelease(&open);
    EXPECT_GT(testsupport::admeshReport(folder.at("open.stl")).disconnectedFacets, 0);
}

TEST_F(PrintTest, ThreeMfHoldsOneClosedObjectPerGroupInMillimetres)
{
    if (!testsupport::pythonAvailable())
        GTEST_SKIP() << "python3 is not installed";
    Box a, b;
    a.size[0] = 300;
    a.size[1] = 200;
    a.size[2] = 100;
    b.at[0] = 400;
    b.size[0] = b.size[1] = b.size[2] = 50;
    addBox(a);
    addBox(b);
    PrintEnvironment env(nullptr, "90", "2");
    const std::string path = folder.at("boxes.3mf");
    ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
    const testsupport::ThreeMfReport r = testsupport::threeMfReport(path);
    ASSERT_TRUE(r.ran) << r.text;
    EXPECT_EQ(r.unit, "millimeter");
    EXPECT_EQ(r.objects, 2);
    EXPECT_EQ(r.items, 2);
    // Eight corners a box: the triangles share vertices by index, where STL repeats them for each
    // facet.
    EXPECT_EQ(r.vertices, 16);
    EXPECT_EQ(r.triangles, 24);
    EXPECT_TRUE(r.indicesInRange);
    EXPECT_TRUE(r.closed);
    // 450 m along x become 90 mm: 1 mm for 5 m; heights twice that.
    const double mm = 1.0 / 5;
    EXPECT_NEAR(r.upper[0], 90, 1e-4);
    EXPECT_NEAR(r.upper[2], 100 * mm * 2, 1e-4);
    // 6000000 + 125000 cubic metres at 0.2 mm a metre give 49000, doubled to 98000 because the
    // height factor stretches one axis only.
    EXPECT_NEAR(r.volume, (300 * 200 * 100 + 50 * 50 * 50) * mm * mm * mm * 2, 1e-3);
}

} // namespace
