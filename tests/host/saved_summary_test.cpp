// The summary line as the save tells it: the message that carries what the save wrote, and
// the line the host prints from it, checked against readers of the file that are neither the
// writer nor the host's: assimp for the groups and triangles, node for a .glb's geolocation,
// the tests' own .obj reader for an .obj's.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "core/saved_model.h"
#include "tests/support/obj_mesh.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace {

const char kExample[] = VENDRAL_SOURCE_DIR "/examples/example.cfg";
const char kExampleDem[] = VENDRAL_SOURCE_DIR "/examples/dem_east.tif";

TEST(SavedModelMessage, RoundTripsAndRefusesOtherMessages)
{
    const SavedModel cases[] = {
        {13, 75922, true, 47.59466012345678, 13.603368},
        {1, 2, true, -36.5, -179.99999999999997},
        {0, 0, false, 0.0, 0.0},
        {9000000000, 123456789012, true, 0.1, 1e-7},
    };
    for (const SavedModel& c : cases) {
        const std::string text = formatSavedModel(c);
        SavedModel back;
        ASSERT_TRUE(parseSavedModel(text, &back)) << text;
        EXPECT_EQ(back.groups, c.groups) << text;
        EXPECT_EQ(back.triangles, c.triangles) << text;
        EXPECT_EQ(back.hasGeolocation, c.hasGeolocation) << text;
        if (c.hasGeolocation) {
            EXPECT_EQ(back.latitude, c.latitude) << text << ": the very double";
            EXPECT_EQ(back.longitude, c.longitude) << text;
        }
    }
    EXPECT_EQ(formatSavedModel({13, 75922, true, 47.5, 13.25}), "Saved 13 groups, 75922 triangles, latitude 47.5 longitude 13.25");
    for (const char* other : {"Vendral Processing...", "2 of 2 file sections built terrain", "Saved", "Saved 1 groups, ",
                              "Saved 1 groups, 2 triangles, ", "Saved 1 groups, 2 triangles, no geolocation ",
                              "Saved -1 groups, 2 triangles, no geolocation", "Saved 1 groups, 2 triangles, latitude 1",
                              "Saved 1 groups, 2 triangles, latitude x longitude 2", " Saved 1 groups, 2 triangles, no geolocation"}) {
        SavedModel untouched{7, 7, true, 7.0, 7.0};
        EXPECT_FALSE(parseSavedModel(other, &untouched)) << other;
        EXPECT_EQ(untouched.groups, 7) << other;
    }
}

std::string shellQuote(const std::string& s) { return "'" + std::regex_replace(s, std::regex("'"), "'\\''") + "'"; }

std::string commandOutput(const std::string& command)
{
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// The number after "NAME:" in assimp's report, or -1.
long long assimpCount(const std::string& report, const std::string& name)
{
    std::smatch m;
    if (!std::regex_search(report, m, std::regex("\n" + name + ": *([0-9]+)")))
        return -1;
    return std::stoll(m[1]);
}

std::string fixed6(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

std::string countsText(long long groups, long long triangles)
{
    return std::to_string(groups) + (groups == 1 ? " group, " : " groups, ") + std::to_string(triangles) +
           (triangles == 1 ? " triangle" : " triangles");
}

// The summary of path as the file's readers see it, up to the sections' count.
std::string summaryFromReaders(const std::string& path, bool glb)
{
    const std::string report = commandOutput("assimp info " + shellQuote(path) + " 2>/dev/null");
    const long long meshes = assimpCount(report, "Meshes"), faces = assimpCount(report, "Faces");
    std::string place = ", no geolocation";
    if (glb) {
        // The scene's own text, through node's JSON parser.
        const std::string script =
            "const b=require('fs').readFileSync(process.argv[1]);const j=JSON.parse(b.subarray(20,20+b.readUInt32LE(12)));"
            "const g=j.asset.extras&&j.asset.extras.geoReference;"
            "console.log(g?'latitude '+g.latitude_deg.toFixed(6)+' longitude '+g.longitude_deg.toFixed(6):'none')";
        const std::string geo = commandOutput("node -e " + shellQuote(script) + " " + shellQuote(path));
        if (geo.rfind("latitude ", 0) == 0)
            place = ", " + geo.substr(0, geo.size() - 1);
    } else {
        const testsupport::ObjMesh mesh = testsupport::readObjMesh(path);
        if (mesh.hasGeolocation)
            place = ", latitude " + fixed6(mesh.latitude) + " longitude " + fixed6(mesh.longitude);
    }
    return path + ": " + countsText(meshes, faces) + place;
}

// The host's line for the example and for a raster cut into many groups, in both model
// formats, says what the file holds.
TEST(SavedSummary, IsWhatTheFileHolds)
{
    if (std::system("assimp version >/dev/null 2>&1") != 0 || std::system("node --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "assimp or node is not installed (scripts/setup.sh installs them)";
    testsupport::TempFolder folder("saved_summary");
    struct Case {
        std::vector<std::string> input;
        std::string output, sections;
    };
    const std::vector<Case> cases = {
        {{kExample}, "example.glb", "2 of 2"},
        {{kExample}, "example.obj", "2 of 2"},
        {{"--segments", "16,12", kExampleDem}, "many.glb", "1 of 1"},
        {{"--segments", "16,12", kExampleDem}, "many.obj", "1 of 1"},
    };
    for (const Case& c : cases) {
        const std::string out = folder.at(c.output);
        std::vector<std::string> args = c.input;
        args.push_back(out);
        const testsupport::ProcessResult r = testsupport::runHost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const bool glb = c.output.substr(c.output.size() - 4) == ".glb";
        EXPECT_EQ(r.err, summaryFromReaders(out, glb) + "; " + c.sections + " file sections built terrain\n");
    }
}

} // namespace
