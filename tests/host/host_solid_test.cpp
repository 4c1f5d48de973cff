// A site model to print or cut: the terrain closed into one body on a base, written as STL or
// 3MF at a print scale, read back by tools that share nothing with ours.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "examples/dem_writer.h"
#include "tests/support/print_check.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace {

using testsupport::fileExists;
using testsupport::ProcessResult;
using testsupport::readFile;
using testsupport::runHost;

// The path is built by joining adjacent literals, so VENDRAL_SOURCE_DIR has to expand to a string
// literal.
const char kEast[] = VENDRAL_SOURCE_DIR "/examples/dem_east.tif";
const char kExamples[] = VENDRAL_SOURCE_DIR "/examples";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Heights of the test grids: hills, not a plane, so that the diagonal of each cell counts; in
// tenths of a metre, as the grid file holds them.
float hills(std::int32_t x, std::int32_t y)
{
    // On the 30 by 20 grid the values stay between 273 and 356, which is why a base at 250 lies
    // below the terrain and one at 1000 above it. At x = 0, y = 0 the height is 307.
    return float(std::round(10 * (300 + 20 * std::sin(0.3 * x) + 7 * std::cos(0.45 * y) + x)) / 10);
}

// The volume of the terrain above base, cell by cell as the mesh splits it (the south-east to
// north-west diagonal), in cubic cell-size units times cellSize squared.
double terrainVolume(int cols, int rows, double cellSize, double base, const demwriter::Sampler& h,
                     const std::function<bool(int, int)>& kept = nullptr)
{
    // Each cell is two upright prisms on half a cell, each with the mean height of its three
    // corners. The choice of diagonal matters: with cellSize 10, se = 3 and the other corners 0,
    // this split gives 50 * (1 + 1) = 100, the other one 50. Rows run from north to south, and (k,
    // j) names a cell by its south-east sample, so both loops start at 1.
    double sum = 0;
    for (int j = 1; j < rows; ++j)
        for (int k = 1; k < cols; ++k) {
            // Without a kept function every cell counts.
            if (kept && !kept(k, j))
                continue;
            const double nw = h(k - 1, j - 1) - base, ne = h(k, j - 1) - base, sw = h(k - 1, j) - base,
                         se = h(k, j) - base;
            sum += cellSize * cellSize * 0.5 * ((se + nw + sw) / 3 + (se + ne + nw) / 3);
        }
    return sum;
}

// Reads the volume from the host's summary line and turns cm³ into mm³, the unit of the printed
// body: "volume 12.5 cm" gives 12500. A missing line gives -1, which cannot pass for a real volume
// in the comparisons.
double summaryVolume(const std::string& err)
{
    std::smatch m;
    return std::regex_search(err, m, std::regex("volume ([0-9.]+) cm")) ? std::stod(m[1].str()) * 1000 : -1;
}

// Fixture for the solid tests. They write grids into a temporary folder, run the host on them with
// shared options, and compare the files it writes with admesh, a Python reader or volumes worked
// out here.
class HostSolid : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::hostAvailable())
            GTEST_SKIP() << "vendral-import and its plug-in are not built in " VENDRAL_BIN_DIR;
        // TMPDIR points at this folder in the next line, so it has to exist before the first run.
        ASSERT_EQ(::mkdir(folder.at("tmp").c_str(), 0700), 0);
        // run() hands these options to each host it starts; a test that needs more in the
        // environment extends a copy, so that its other runs stay as they were.
        options.env = {"TMPDIR=" + folder.at("tmp"), "VENDRAL_PRINT_SCALE", "VENDRAL_PRINT_SIZE", "VENDRAL_PRINT_ZSCALE"};
    }

    void writeAsc(const std::string& name, int cols, int rows, double xll, const demwriter::Sampler& sample,
                  const double* noData = nullptr)
    {
        demwriter::AsciiGridHeader header;
        header.ncols = cols;
        header.nrows = rows;
        header.xllcenter = xll;
        header.yllcenter = 5200005;
        header.cellsize = 10;
        header.hasNoData = noData != nullptr;
        // Without a no-data value the header keeps its own default.
        header.noData = noData ? *noData : header.noData;
        std::string error;
        ASSERT_TRUE(demwriter::writeAsciiGrid(folder.at(name), header, sample, 1, &error)) << error;
    }

    ProcessResult run(std::vector<std::string> args) { return runHost(args, options); }

    // Checks that the file is one closed body with consistent facets and a positive volume, and
    // returns the report for further comparisons. It needs admesh, so tests skip themselves first
    // when that is not installed.
    testsupport::AdmeshReport expectClosedBody(const std::string& stl)
    {
        const testsupport::AdmeshReport r = testsupport::admeshReport(stl);
        EXPECT_TRUE(r.ran) << r.text;
        EXPECT_EQ(r.disconnectedFacets, 0) << r.text;
        EXPECT_EQ(r.parts, 1) << r.text;
        EXPECT_EQ(r.backwardsEdges, 0) << r.text;
        EXPECT_EQ(r.facetsReversed, 0) << r.text;
        EXPECT_EQ(r.degenerateFacets, 0) << r.text;
        EXPECT_GT(r.volume, 0) << r.text;
        return r;
    }

    testsupport::TempFolder folder;
    testsupport::ProcessOptions options;
};

TEST_F(HostSolid, TheExampleRasterPrintsAsOneClosedBody)
{
    if (!testsupport::admeshAvailable())
        GTEST_SKIP() << "admesh is not installed; scripts/setup.sh installs it";
    const std::string stl = folder.at("site.stl");
    const ProcessResult r = run({"--solid", "--print-size", "200", kEast, stl});
    ASSERT_EQ(r.status, 0) << r.err;
    // The size sets the longer side to 200 mm. The raster is 1590 m by 1190 m, so the other side
    // is 1190 * 200 / 1590 = 149.7 mm.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("site\\.stl: [0-9]+ triangles, printed 200\\.0 x 149\\.7 x "
                                                    "[0-9.]+ mm, volume [0-9.]+ cm\u00b3\n")))
        << r.err;
    const testsupport::AdmeshReport a = expectClosedBody(stl);
    // The host's own figure and the one admesh works out from the facets must agree to a
    // thousandth.
    EXPECT_NEAR(summaryVolume(r.err), a.volume, 1e-3 * a.volume);
}

TEST_F(HostSolid, TheVolumeIsTheTerrainAboveTheBase)
{
    if (!testsupport::admeshAvailable())
        GTEST_SKIP() << "admesh is not installed; scripts/setup.sh installs it";
    writeAsc("hills.asc", 30, 20, 500005, hills);
    // The lowest sample is searched on the same 30 by 20 grid that was written, because a plain
    // --base 5 is measured from it.
    double low = HUGE_VAL;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            low = std::min(low, double(hills(x, y)));
    // 1:1000 makes a metre a millimetre; with --zscale 2 the heights above the base double.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        double base;
        double zscale;
    } cases[] = {
        {"5 m under the lowest point", {"--base", "5"}, low - 5, 1},
        {"at 250 m", {"--base", "@250"}, 250, 1},
        {"heights twice", {"--base", "@250", "--zscale", "2"}, 250, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--solid", "--print-scale", "1:1000"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(folder.at("hills.asc"));
        args.push_back(folder.at("hills.stl"));
        const ProcessResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // At 1:1000 a cubic metre prints as a cubic millimetre, so the terrain volume needs no
        // conversion. The factor applies to heights above the base, not above zero, so it can
        // simply multiply the volume.
        const double expected = c.zscale * terrainVolume(30, 20, 10, c.base, hills);
        const testsupport::AdmeshReport a = expectClosedBody(folder.at("hills.stl"));
        EXPECT_NEAR(a.volume, expected, 1e-3 * expected);
        EXPECT_NEAR(summaryVolume(r.err), expected, 1e-3 * expected);
    }
}

TEST_F(HostSolid, JoinedSectionsMakeOneBody)
{
    if (!testsupport::admeshAvailable())
        GTEST_SKIP() << "admesh is not installed; scripts/setup.sh installs it";
    std::string cfg = readFile(VENDRAL_SOURCE_DIR "/examples/example.cfg");
    // The changed configuration is written to the temporary folder, where a DIR of "." would no
    // longer lead to the example rasters.
    cfg = std::regex_replace(cfg, std::regex("DIR = \\."), std::string("DIR = ") + kExamples);
    // The solid is asked for in the configuration here; the runs below pass no --solid.
    cfg += "SOLID = YES\n";
    const std::string path = folder.write("solid.cfg", cfg);
    for (const char* name : {"site.obj", "site.stl"}) {
        SCOPED_TRACE(name);
        const ProcessResult r = run({"--debug", path, folder.at(name)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "INFO: Joined file sections 0 and 1 along 119 cells.")) << r.out;
        EXPECT_TRUE(contains(r.out, "INFO: Closed the terrain into a solid:")) << r.out;
    }
    // One group in the summary shows that the two sections ended up as a single body, not as two
    // that touch.
    EXPECT_TRUE(contains(run({folder.at("solid.cfg"), folder.at("site.obj")}).err, "site.obj: 1 group, "));
    expectClosedBody(folder.at("site.stl"));
}

TEST_F(HostSolid, HolesBecomeShaftsAndMaxErrorKeepsTheWallsOnTheOutline)
{
    if (!testsupport::admeshAvailable())
        GTEST_SKIP() << "admesh is not installed; scripts/setup.sh installs it";
    const double noData = -9999;
    // A no-data sample inside, one on the edge, and two touching at a corner only.
    auto holed = [](std::int32_t x, std::int32_t y) {
        // The inner sample (8, 6) takes four cells with it and the edge sample (0, 10) two. The
        // samples (20, 5) and (21, 6) take four each but share cell (21, 6), so 13 of the 551
        // cells go.
        const bool hole = (x == 8 && y == 6) || (x == 0 && y == 10) || (x == 20 && y == 5) || (x == 21 && y == 6);
        return hole ? -9999.0f : hills(x, y);
    };
    writeAsc("holed.asc", 30, 20, 500005, holed, &noData);
    writeAsc("hills.asc", 30, 20, 500005, hills);
    // Both runs use the same fixed base, so their volumes can be compared directly.
    const std::string base = "@250";
    ASSERT_EQ(run({"--solid", "--base", base, "--print-scale", "1:1000", folder.at("hills.asc"), folder.at("full.stl")})
                  .status,
              0);
    const double full = expectClosedBody(folder.at("full.stl")).volume;

    const ProcessResult r =
        run({"--solid", "--holes", "--base", base, "--print-scale", "1:1000", folder.at("holed.asc"), folder.at("holed.stl")});
    ASSERT_EQ(r.status, 0) << r.err;
    const double holedVolume = expectClosedBody(folder.at("holed.stl")).volume;
    // The cells at each no-data sample are gone; where two shafts meet at a corner, one cell
    // more may go.
    auto kept = [&](int k, int j) {
        // Looks at the cell's four corner samples, k - 1 to k and j - 1 to j, as terrainVolume
        // does. Cell (9, 7) still touches the hole at (8, 6) and is dropped; cell (7, 6) ends at
        // column 7 and stays.
        for (int dy = -1; dy <= 0; ++dy)
            for (int dx = -1; dx <= 0; ++dx)
                if (holed(k + dx, j + dy) == -9999.0f)
                    return false;
        return true;
    };
    const double expected = terrainVolume(30, 20, 10, 250, hills, kept);
    EXPECT_LT(holedVolume, expected * (1 + 1e-3));
    // A cell is 10 by 10 mm, and 80 mm is a ceiling for the height near the two touching holes:
    // sample (22, 4) is about 326.6, which is 76.6 above the base.
    EXPECT_GT(holedVolume, expected - 10 * 10 * 80); // less one cell at most
    EXPECT_LT(holedVolume, full);

    for (const char* maxError : {"0.5", "3"}) {
        SCOPED_TRACE(maxError);
        const std::string out = folder.at(std::string("simple") + maxError + ".stl");
        const ProcessResult s =
            run({"--solid", "--maxerror", maxError, "--print-scale", "1:1000", folder.at("hills.asc"), out});
        ASSERT_EQ(s.status, 0) << s.err;
        const testsupport::AdmeshReport a = expectClosedBody(out);
        // Without simplifying, 29 by 19 cells with two triangles above and two below make 2204
        // before a single wall is counted.
        EXPECT_LT(a.facets, 2 * 2 * 29 * 19); // fewer than every cell's, terrain and bottom
        // This run writes over the same file, so the body without holes has to be checked before
        // it.
        const ProcessResult both = run({"--solid", "--holes", "--maxerror", maxError, "--print-scale", "1:1000",
                                        folder.at("holed.asc"), out});
        ASSERT_EQ(both.status, 0) << both.err;
        expectClosedBody(out);
    }
}

TEST_F(HostSolid, ThreeMfOpensInAnIndependentReader)
{
    if (!testsupport::pythonAvailable())
        GTEST_SKIP() << "python3 is not installed";
    const std::string path = folder.at("site.3mf");
    const ProcessResult r = run({"--solid", "--print-scale", "1:20000", "--zscale", "1.5", kEast, path});
    ASSERT_EQ(r.status, 0) << r.err;
    const testsupport::ThreeMfReport t = testsupport::threeMfReport(path);
    ASSERT_TRUE(t.ran) << t.text;
    EXPECT_EQ(t.unit, "millimeter");
    EXPECT_EQ(t.objects, 1);
    EXPECT_EQ(t.items, 1);
    EXPECT_TRUE(t.indicesInRange);
    EXPECT_TRUE(t.closed);
    // At 1:20000 a millimetre stands for 20 m, so 1590 m become 79.5 mm. The --zscale of 1.5 must
    // leave this width alone.
    EXPECT_NEAR(t.upper[0] - t.lower[0], 1590.0 / 20, 1e-3); // 159 cells of 10 m
    EXPECT_NEAR(summaryVolume(r.err), t.volume, 1e-3 * t.volume);
}

// The output must be equal byte for byte, so nothing that depends on the order in which threads
// finish, on the time or on the output's name may get into the file.
TEST_F(HostSolid, PrintFilesAreTheSameForEveryThreadCount)
{
    for (const char* name : {"site.stl", "site.3mf"}) {
        SCOPED_TRACE(name);
        std::string first;
        for (const char* threads : {"1", "3"}) {
            testsupport::ProcessOptions o = options;
            o.env.push_back(std::string("VENDRAL_THREADS=") + threads);
            // The thread count leads the file name, so the second run does not overwrite the
            // first.
            const std::string path = folder.at(std::string(threads) + name);
            const ProcessResult r = runHost({"--solid", "--maxerror", "1", "--print-size", "120", kEast, path}, o);
            ASSERT_EQ(r.status, 0) << r.err;
            // The run with one thread supplies the reference for the run with three.
            if (first.empty())
                first = readFile(path);
            else
                EXPECT_TRUE(readFile(path) == first);
        }
    }
}

// The path of an SVG layer: its loops as x, y lists.
std::vector<std::vector<double>> svgLoops(const std::string& svg)
{
    std::vector<std::vector<double>> loops;
    // The leading space keeps an id attribute from matching. Only the first path in the file is
    // read.
    const auto d = svg.find(" d=\"");
    if (d == std::string::npos)
        return loops;
    std::istringstream in(svg.substr(d + 4, svg.find('"', d + 4) - d - 4));
    std::string word;
    // Words come as a letter joined to x, then y on its own: "M0 0 L4 0 L4 3 Z" gives one loop 0,
    // 0, 4, 0, 4, 3. The path must begin with M, since that is what creates the loop the numbers
    // go into.
    while (in >> word) {
        if (word[0] == 'M') {
            loops.emplace_back();
            word.erase(0, 1);
        } else if (word[0] == 'L') {
            word.erase(0, 1);
        } else if (word == "Z") {
            // Z carries no numbers, so reading a y after it would swallow the start of the next
            // loop.
            continue;
        }
        double y = 0;
        in >> y;
        loops.back().push_back(std::stod(word));
        loops.back().push_back(y);
    }
    return loops;
}

// Shoelace formula over x, y pairs, positive for a counter-clockwise loop when y runs up. The
// corners (0, 0), (4, 0), (4, 3) sum to 12 and give 6. An empty loop gives 0.
double loopArea(const std::vector<double>& loop)
{
    double twice = 0;
    for (std::size_t i = 0; i + 1 < loop.size(); i += 2) {
        // The last point wraps round to the first, so the loop need not repeat its start.
        const std::size_t n = (i + 2) % loop.size();
        twice += loop[i] * loop[n + 1] - loop[n] * loop[i + 1];
    }
    return 0.5 * twice;
}

TEST_F(HostSolid, ContoursGiveOneSvgPerSheet)
{
    // A cone-like hill: every sheet is one loop, each smaller than the one below.
    auto cone = [](std::int32_t x, std::int32_t y) {
        // The top is 400 at sample (20, 15); the corners are 25 samples away and lie lowest, at
        // 250.
        return float(400 - 6 * std::hypot(x - 20.0, y - 15.0));
    };
    writeAsc("cone.asc", 41, 31, 500005, cone);
    const ProcessResult r = run({"--solid", "--base", "10", "--print-scale", "1:2000", "--contours", "5",
                                 folder.at("cone.asc"), folder.at("cone.stl")});
    ASSERT_EQ(r.status, 0) << r.err;
    // 400 m over a base some 160 m below the rim: (400 - (400 - 6 * 25) + 10) / 2 mm high.
    const double height = (6 * std::hypot(20.0, 15.0) + 10) / 2;
    const int sheets = int(std::ceil(height / 5));
    EXPECT_TRUE(contains(r.err, std::to_string(sheets) + " layers: " + folder.at("cone-layer-01.svg") + " .. ")) << r.err;
    double below = HUGE_VAL;
    for (int k = 1; k <= sheets; ++k) {
        SCOPED_TRACE(k);
        char name[32];
        // Two digits with a leading zero, as in the host's names: the files run from 01 to 16.
        std::snprintf(name, sizeof name, "cone-layer-%02d.svg", k);
        ASSERT_TRUE(fileExists(folder.at(name)));
        const std::string svg = readFile(folder.at(name));
        // Every sheet has the full 400 by 300 m drawing area at 1:2000, however small its outline,
        // so the sheets line up.
        EXPECT_TRUE(contains(svg, "width=\"200.000mm\" height=\"150.000mm\"")) << svg.substr(0, 300);
        const auto loops = svgLoops(svg);
        ASSERT_EQ(loops.size(), 1u);
        // SVG's y runs down: the body's counter-clockwise outline is clockwise there.
        const double area = -loopArea(loops[0]);
        EXPECT_GT(area, 0);
        // The comparison is strict, so two equal sheets in a row would fail. The first is compared
        // with infinity.
        EXPECT_LT(area, below);
        below = area;
        if (k == 1) {
            EXPECT_NEAR(area, 200.0 * 150.0, 1e-6 * 200 * 150); // the base's footprint
        }
    }
    // A seventeenth file would mean an extra sheet above the summit.
    EXPECT_FALSE(fileExists(folder.at("cone-layer-" + std::to_string(sheets + 1) + ".svg")));
}

TEST_F(HostSolid, WhatCannotBeMadeIsSaid)
{
    writeAsc("hills.asc", 30, 20, 500005, hills);
    // The highest sample is below 357, so a base at 1000 lies above the whole terrain.
    const ProcessResult high = run({"--solid", "--base", "@1000", folder.at("hills.asc"), folder.at("x.stl")});
    // Status 1 stands for an import that was understood but failed; the wrong command lines
    // further down give 2.
    EXPECT_EQ(high.status, 1);
    EXPECT_TRUE(contains(high.out, "ERROR: The terrain could not be closed into a solid: the base must lie below the "
                                   "terrain's lowest point.\n"))
        << high.out;
    EXPECT_FALSE(fileExists(folder.at("x.stl")));

    // The host's solid test refusing the body: nothing is written, and the log says why.
    testsupport::ProcessOptions refused = options;
    // Set on a copy, so the usage runs below do not inherit the forced refusal.
    refused.env.push_back("VENDRAL_SUAPI_FAIL=SUEntitiesIsClosedManifold:1");
    const ProcessResult notClosed = runHost({"--solid", folder.at("hills.asc"), folder.at("x.stl")}, refused);
    EXPECT_EQ(notClosed.status, 1);
    EXPECT_TRUE(contains(notClosed.out, "ERROR: The terrain could not be closed into a solid: the model refused the "
                                        "closed body.\n"))
        << notClosed.out;
    EXPECT_FALSE(fileExists(folder.at("x.stl")));

    const std::string asc = folder.at("hills.asc");
    // Each line is wrong in one way: a print option for a format that is not printed, a number
    // that is zero, negative or not a number, a scale without "1:", scale and size together, a
    // base level with the lowest point or "@" without a height, a value given to --solid, or
    // --solid with a configuration file, which has its own SOLID entry.
    const std::vector<std::vector<std::string>> usage = {
        {"--print-size", "200", asc, folder.at("x.glb")},
        {"--contours", "3", asc, folder.at("x.obj")},
        {"--print-scale", "1:0", asc, folder.at("x.stl")},
        {"--print-scale", "5000", asc, folder.at("x.stl")},
        {"--print-scale", "1:5000", "--print-size", "200", asc, folder.at("x.stl")},
        {"--print-size", "-3", asc, folder.at("x.stl")},
        {"--zscale", "0", asc, folder.at("x.stl")},
        {"--contours", "nan", asc, folder.at("x.stl")},
        {"--base", "0", asc, folder.at("x.stl")},
        {"--base", "@", asc, folder.at("x.stl")},
        {"--solid=yes", asc, folder.at("x.stl")},
        {"--solid", VENDRAL_SOURCE_DIR "/examples/example.cfg", folder.at("x.stl")},
    };
    for (const auto& args : usage) {
        // The arguments are joined for the failure message, since the loop itself does not tell
        // which line failed.
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        const ProcessResult u = run(args);
        EXPECT_EQ(u.status, 2) << shown << u.err;
        EXPECT_TRUE(contains(u.err, "usage: vendral-import")) << shown;
        EXPECT_FALSE(fileExists(folder.at("x.stl")));
    }
}

} // namespace
