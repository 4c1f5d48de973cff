// The host's read-back of a written model for its summary line.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "host/model_summary.h"

namespace {

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "summary_" + name; }

void put32(std::string* s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A .glb with the given JSON chunk (padded with spaces) and an empty binary chunk.
std::string glb(std::string json)
{
    while (json.size() % 4)
        json.push_back(' ');
    std::string out = "glTF";
    put32(&out, 2);
    put32(&out, static_cast<std::uint32_t>(12 + 8 + json.size()));
    put32(&out, static_cast<std::uint32_t>(json.size()));
    put32(&out, 0x4E4F534Au);
    return out + json;
}

std::string write(const std::string& name, const std::string& bytes)
{
    std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

TEST(ModelSummary, CountsMeshNodesAndIndexedTriangles)
{
    const std::string json = R"({"asset":{"version":"2.0","extras":{"geoReference":{"latitude_deg":-36.5,
        "longitude_deg":15.25,"altitude_m":3},"city":"A \"quoted\" \u00e9 name"}},
        "nodes":[{"children":[1,2,3]},{"mesh":0},{"mesh":1},{"mesh":0}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"mode":4}]},
                  {"primitives":[{"attributes":{"POSITION":0}},{"attributes":{"POSITION":0},"mode":1}]}],
        "accessors":[{"count":9},{"count":24}]})";
    ModelSummary s;
    std::string error;
    ASSERT_TRUE(readModelSummary(write("a.glb", glb(json)), &s, &error)) << error;
    EXPECT_EQ(s.groups, 3);
    EXPECT_EQ(s.triangles, 8 + 3 + 8); // indexed, unindexed (9 positions), lines not counted
    ASSERT_TRUE(s.hasGeolocation);
    EXPECT_EQ(s.latitude, -36.5);
    EXPECT_EQ(s.longitude, 15.25);
    EXPECT_EQ(formatSummary("m.glb", s), "m.glb: 3 groups, 19 triangles, latitude -36.500000 longitude 15.250000");

    ASSERT_TRUE(readModelSummary(write("b.GLB", glb(R"({"asset":{"version":"2.0"}})")), &s, &error));
    EXPECT_EQ(formatSummary("b.GLB", s), "b.GLB: 0 groups, 0 triangles, no geolocation");
}

// The summary reads the JSON as it streams by: the order of the top-level members does not
// matter, and members of the same names elsewhere (in extras, in a scene) do not count.
TEST(ModelSummary, MemberOrderAndLookalikesElsewhere)
{
    const std::string json = R"({"accessors":[{"count":6},{"count":12,"extras":{"count":99}}],
        "extras":{"nodes":[{"mesh":0}],"accessors":[{"count":3000}]},
        "meshes":[{"primitives":[{"indices":1,"attributes":{"POSITION":0}}],"extras":{"primitives":[{"indices":0}]}},
                  {"name":"unused","primitives":[]}],
        "scenes":[{"nodes":[0],"mesh":1}],
        "nodes":[{"mesh":0,"extras":{"mesh":1}},{"name":"no mesh"},{"mesh":0},{"mesh":7},{"mesh":"0"}],
        "asset":{"version":"2.0","extras":{"city":{"latitude_deg":1,"longitude_deg":2},
                 "geoReference":{"longitude_deg":15.5,"latitude_deg":-8.25}}}})";
    ModelSummary s;
    std::string error;
    ASSERT_TRUE(readModelSummary(write("order.glb", glb(json)), &s, &error)) << error;
    EXPECT_EQ(s.groups, 3);        // nodes 0, 2 and 3 name a mesh; a text is no mesh index
    EXPECT_EQ(s.triangles, 4 + 4); // mesh 7 does not exist
    ASSERT_TRUE(s.hasGeolocation);
    EXPECT_EQ(s.latitude, -8.25);
    EXPECT_EQ(s.longitude, 15.5);
}

TEST(ModelSummary, RefusesBrokenBinaryGltf)
{
    const std::string good = glb(R"({"nodes":[]})");
    const std::string cases[] = {
        "",
        "glTF",
        "GLTF" + good.substr(4),
        good.substr(0, good.size() - 3),        // JSON chunk cut short
        glb(R"({"nodes":[)"),                    // JSON that does not end
        glb(std::string(200, '[')),              // nested too deep
    };
    for (const std::string& bytes : cases) {
        ModelSummary s;
        std::string error;
        EXPECT_FALSE(readModelSummary(write("bad.glb", bytes), &s, &error)) << bytes.size();
        EXPECT_FALSE(error.empty());
    }
    ModelSummary s;
    std::string error;
    EXPECT_FALSE(readModelSummary(tempPath("none.glb"), &s, &error));
}

TEST(ModelSummary, ObjGroupsFacesAndCommentHeader)
{
    const std::string obj = "# geo reference: latitude 47.5 longitude 13.25 altitude 10 m\n"
                            "g group_1\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 2 3 4\n"
                            "g group_2\nf 1/1 2/2 3/3\r\n";
    ModelSummary s;
    std::string error;
    ASSERT_TRUE(readModelSummary(write("a.obj", obj), &s, &error));
    EXPECT_EQ(s.groups, 2);
    EXPECT_EQ(s.triangles, 1 + 2 + 1);
    ASSERT_TRUE(s.hasGeolocation);
    EXPECT_EQ(s.latitude, 47.5);
    EXPECT_EQ(s.longitude, 13.25);
}

TEST(ModelSummary, OnlyGlbAndObjAreModelFiles)
{
    for (const char* name : {"a.glb", "A.GLB", "dir.x/a.Obj", "a.b.obj"})
        EXPECT_TRUE(hasModelExtension(name)) << name;
    for (const char* name : {"a.gltf", "a", "a.glb/", "glb", "dir.glb/model", "a.obj.bak", ".glbx"})
        EXPECT_FALSE(hasModelExtension(name)) << name;
}
