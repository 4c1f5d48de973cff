// A raster straight on the command line: one section over the whole image, with the section
// keys as options, whatever characters its path holds.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "examples/dem_writer.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace {

using testsupport::listFolder;
using testsupport::ProcessOptions;
using testsupport::ProcessResult;
using testsupport::runHost;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HostRaster : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::hostAvailable())
            GTEST_SKIP() << "vendral-import and its plug-in are not built in " VENDRAL_BIN_DIR;
        ASSERT_EQ(::mkdir(folder.at("tmp").c_str(), 0700), 0);
        options.env = {"TMPDIR=" + folder.at("tmp")};
    }

    void writeAsc(const std::string& name, int cols, int rows)
    {
        demwriter::AsciiGridHeader header;
        header.ncols = cols;
        header.nrows = rows;
        header.xllcenter = 500005;
        header.yllcenter = 5200005;
        header.cellsize = 10;
        std::string error;
        ASSERT_TRUE(demwriter::writeAsciiGrid(folder.at(name), header,
                                              [](std::int32_t x, std::int32_t y) { return float(x + 2 * y); }, 1, &error))
            << error;
    }

    void writeTif(const std::string& name, int width, int height)
    {
        demwriter::GeoTiffOptions o;
        o.width = width;
        o.height = height;
        o.tileWidth = 16;
        o.tileHeight = 16;
        o.tiePoint[3] = 500000;
        o.tiePoint[4] = 5200000 + 10.0 * height;
        o.pixelScale[0] = o.pixelScale[1] = 10;
        o.citations = demwriter::esriUtmCitation(33, false, demwriter::Datum::Wgs84);
        std::string error;
        ASSERT_TRUE(demwriter::writeGeoTiff(folder.at(name), o, [](std::int32_t x, std::int32_t) { return float(x); },
                                            &error))
            << error;
    }

    // The summary line without the model's path.
    static std::string summaryOf(const ProcessResult& run, const std::string& model)
    {
        const std::size_t at = run.err.find(model + ": ");
        if (at == std::string::npos)
            return "no summary in: " + run.err;
        const std::size_t end = run.err.find('\n', at);
        return run.err.substr(at + model.size() + 2, end - at - model.size() - 2);
    }

    testsupport::TempFolder folder{"host_raster"};
    ProcessOptions options;
};

// Any name the file system allows reaches the reader: blanks, UTF-8, quotes of both kinds,
// INI comment and escape characters.
TEST_F(HostRaster, WholeRasterWhateverItsName)
{
    const std::vector<std::string> names = {
        "plain.asc",          "two  blanks .asc", "gr\xc3\xbc" "n \xe2\x80\x93 h\xc3\xb6he.asc",
        "l'eau.asc",          "say \"hi\".asc",   "semi;colon #hash = x.asc",
        "back\\slash\\.asc",  " lead.asc",        "tab\there.asc",
        "(0, 0) (1, 1).asc",  "plain.tif",        "quote\".tif",
    };
    for (const std::string& name : names) {
        if (name.find(".tif") != std::string::npos)
            writeTif(name, 40, 30);
        else
            writeAsc(name, 40, 30);
        const std::string model = folder.at("model.glb");
        const ProcessResult run = runHost({name, model}, [&] {
            ProcessOptions o = options;
            o.workingFolder = folder.path();
            return o;
        }());
        EXPECT_EQ(run.status, 0) << name << "\n" << run.out << run.err;
        // One section over all 40 x 30 samples: 39 x 29 cells, two triangles each.
        EXPECT_TRUE(contains(summaryOf(run, model), "2262 triangles, latitude")) << name << ": " << run.err;
        EXPECT_TRUE(listFolder(folder.at("tmp")).empty()) << name << ": the private configuration is gone";
        ::unlink(folder.at(name).c_str());
    }
}

// The options are the section's keys; the result is that of the same .cfg section.
TEST_F(HostRaster, OptionsAreTheSectionKeys)
{
    writeAsc("dem.asc", 40, 30);
    struct Case {
        std::vector<std::string> options;
        std::string cfgKeys;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"--segments", "2,3"}, "SEGMENTS = 2, 3\n"},
        {{"--segments=4, 1"}, "SEGMENTS = 4, 1\n"},
        {{"--utmzone", "32N"}, "UTMZONE = 32N\n"},
        {{"--utmzone=33s"}, "UTMZONE = 33S\n"},
        {{"--nodata", "-9999", "--utmzone", "31"}, "NODATA = -9999\nUTMZONE = 31\n"},
    };
    for (const Case& c : cases) {
        folder.write("dem.cfg", "[NEW]\nDIR = " + folder.path() + "\nFILE = dem.asc\nCORNERS = (0, 0) (39, 29)\n" + c.cfgKeys);
        const std::string byRaster = folder.at("raster.glb"), byCfg = folder.at("cfg.glb");
        std::vector<std::string> args = c.options;
        args.push_back(folder.at("dem.asc"));
        args.push_back(byRaster);
        const ProcessResult raster = runHost(args, options);
        const ProcessResult cfg = runHost({folder.at("dem.cfg"), byCfg}, options);
        EXPECT_EQ(raster.status, 0) << c.cfgKeys << raster.err;
        EXPECT_EQ(cfg.status, 0) << c.cfgKeys << cfg.err;
        EXPECT_EQ(summaryOf(raster, byRaster), summaryOf(cfg, byCfg)) << c.cfgKeys;
        EXPECT_EQ(testsupport::readFile(byRaster), testsupport::readFile(byCfg)) << c.cfgKeys;
    }
}

TEST_F(HostRaster, WrongUseIsAUsageErrorAndAMissingRasterAFailure)
{
    writeAsc("dem.asc", 10, 10);
    folder.write("a.cfg", "[NEW]\n");
    const std::string dem = folder.at("dem.asc"), out = folder.at("out.glb");
    const std::vector<std::vector<std::string>> usage = {
        {"--segments", "2", dem, out},       {"--segments", "a,b", dem, out}, {"--segments", "-1,2", dem, out},
        {"--utmzone", "61N", dem, out},      {"--utmzone", "33X", dem, out},  {"--utmzone", "", dem, out},
        {"--nodata", "none", dem, out},      {"--nodata", "1\nDIR = /", dem, out},
        {"--nodata", "1", folder.at("a.cfg"), out}, {"--segments"},
    };
    for (const auto& args : usage) {
        const ProcessResult run = runHost(args, options);
        EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
        EXPECT_TRUE(contains(run.err, "usage: vendral-import")) << run.err;
    }
    const ProcessResult help = runHost({"--help"}, options);
    EXPECT_TRUE(contains(help.out, "vendral-import [options] [--nodata V] [--segments X,Y] [--utmzone ZONE] "
                                   "RASTER.tif|RASTER.asc OUTPUT\n"))
        << help.out;
    const ProcessResult missing = runHost({folder.at("missing.asc"), out}, options);
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "cannot read " + folder.at("missing.asc") + ": No such file or directory"))
        << missing.err;
    EXPECT_FALSE(testsupport::fileExists(out));
    EXPECT_TRUE(listFolder(folder.at("tmp")).empty());
}

// A stop during a raster's import takes the private configuration with it.
TEST_F(HostRaster, StopRemovesThePrivateConfiguration)
{
    writeAsc("big.asc", 900, 900);
    bool stopped = false;
    const ProcessResult run = testsupport::runHostStoppedDuringSave(
        {"--quiet", folder.at("big.asc"), folder.at("big.glb")}, folder.path(), SIGTERM,
        [&] { ::unlink(folder.at("big.glb").c_str()); }, &stopped, options);
    ASSERT_TRUE(stopped) << "the save was never seen; " << run.err;
    EXPECT_EQ(run.status, 143);
    EXPECT_TRUE(listFolder(folder.at("tmp")).empty());
    EXPECT_EQ(listFolder(folder.path()), (std::vector<std::string>{"big.asc", "tmp"}));
}

} // namespace
