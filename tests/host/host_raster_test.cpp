// A raster straight on the command line: one section over the whole image, with the section
// keys as options, whatever characters its path holds.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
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

// Each test gets a folder of its own with a tmp folder inside, which TMPDIR in options points the
// host to. The private configuration the host writes for a raster lands there, so an empty tmp
// after a run shows that it was removed. That holds only for runs that are given options. writeAsc
// and writeTif make the rasters, and summaryOf cuts out the line by which models are compared.
class HostRaster : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::hostAvailable())
            GTEST_SKIP() << "vendral-import and its plug-in are not built in " VENDRAL_BIN_DIR;
        // The folder has to exist before a host is started with TMPDIR naming it.
        ASSERT_EQ(::mkdir(folder.at("tmp").c_str(), 0700), 0);
        options.env = {"TMPDIR=" + folder.at("tmp")};
    }

    // A plane, unless sample says otherwise; with noData, the header names that no-data value.
    void writeAsc(const std::string& name, int cols, int rows, const demwriter::Sampler& sample = nullptr,
                  const double* noData = nullptr)
    {
        demwriter::AsciiGridHeader header;
        header.ncols = cols;
        header.nrows = rows;
        header.xllcenter = 500005;
        header.yllcenter = 5200005;
        header.cellsize = 10;
        // A null noData leaves the grid without a no-data value in its header, and the header's
        // own default stays in the field unused. The pointer makes it possible to tell "none" from
        // any number, 0 included.
        header.hasNoData = noData != nullptr;
        header.noData = noData ? *noData : header.noData;
        std::string error;
        ASSERT_TRUE(demwriter::writeAsciiGrid(
            folder.at(name), header, sample ? sample : [](std::int32_t x, std::int32_t y) { return float(x + 2 * y); },
            1, &error))
            << error;
    }

    // Covers the same ground as writeAsc for the same size: the tie point is the upper left
    // corner, 5200000 + 10 x 30 = 5200300 for 30 rows, which puts the lower left corner at
    // (500000, 5200000) and the centre of its pixel at (500005, 5200005). Tiles of 16 do not
    // divide 40 x 30, so the last column and row of tiles are only partly filled.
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
        // The line is found by the model's path, so model must be spelled exactly as it was passed
        // to the host. Without a match the whole error output is returned, which then shows up in
        // the failed comparison.
        const std::size_t at = run.err.find(model + ": ");
        if (at == std::string::npos)
            return "no summary in: " + run.err;
        // The 2 skipped below is the colon and blank after the path. Should the newline be
        // missing, end is npos, the length becomes huge and substr stops at the end of the text.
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
    // "(0, 0) (1, 1).asc" looks like a CORNERS value and "semi;colon #hash = x.asc" like a key
    // with a comment, so a name copied unquoted into a configuration would be read as something
    // else. The leading blank and the tab would be lost to trimming.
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
        // The name is passed relative, without a folder in front, so that a leading blank or quote
        // really is the first character of the argument. The working folder is set in a copy,
        // which leaves the fixture's options as they are.
        const ProcessResult run = runHost({name, model}, [&] {
            ProcessOptions o = options;
            o.workingFolder = folder.path();
            return o;
        }());
        EXPECT_EQ(run.status, 0) << name << "\n" << run.out << run.err;
        // One section over all 40 x 30 samples: 39 x 29 cells, two triangles each.
        EXPECT_TRUE(contains(summaryOf(run, model), "2262 triangles, latitude")) << name << ": " << run.err;
        // Checked after every name, so a configuration left behind is blamed on the name that
        // caused it.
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
    // The keys on the right are the normal form of the options on the left: 33s equals 33S, +2e0
    // equals 2e0, .0 equals 0, and runs of blanks and line breaks in a CRS become single blanks.
    // Values are given both as a separate argument and after an equals sign, and the last case
    // gives its options in another order than the keys.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"--segments", "2,3"}, "SEGMENTS = 2, 3\n"},
        {{"--segments=4, 1"}, "SEGMENTS = 4, 1\n"},
        {{"--utmzone", "32N"}, "UTMZONE = 32N\n"},
        {{"--utmzone=33s"}, "UTMZONE = 33S\n"},
        {{"--nodata", "-9999", "--utmzone", "31"}, "NODATA = -9999\nUTMZONE = 31\n"},
        {{"--crs", "EPSG:32632"}, "CRS = EPSG:32632\n"},
        {{"--crs=+proj=utm  +zone=32\n\t+datum=WGS84 "}, "CRS = +proj=utm +zone=32 +datum=WGS84\n"},
        {{"--holes"}, "HOLES = YES\n"},
        {{"--maxerror", "0.5"}, "MAXERROR = 0.5\n"},
        {{"--maxerror=+2e0"}, "MAXERROR = 2e0\n"},
        {{"--maxerror", ".0"}, "MAXERROR = 0\n"},
        {{"--holes", "--maxerror", "1", "--crs", "EPSG:32633", "--segments", "2,2"},
         "SEGMENTS = 2, 2\nCRS = EPSG:32633\nHOLES = YES\nMAXERROR = 1\n"},
    };
    for (const Case& c : cases) {
        // The corners are the first and last sample of the 40 x 30 grid, which is the window a
        // raster on the command line gets by itself.
        folder.write("dem.cfg", "[NEW]\nDIR = " + folder.path() + "\nFILE = dem.asc\nCORNERS = (0, 0) (39, 29)\n" + c.cfgKeys);
        const std::string byRaster = folder.at("raster.glb"), byCfg = folder.at("cfg.glb");
        std::vector<std::string> args = c.options;
        args.push_back(folder.at("dem.asc"));
        args.push_back(byRaster);
        const ProcessResult raster = runHost(args, options);
        const ProcessResult cfg = runHost({folder.at("dem.cfg"), byCfg}, options);
        EXPECT_EQ(raster.status, 0) << c.cfgKeys << raster.err;
        EXPECT_EQ(cfg.status, 0) << c.cfgKeys << cfg.err;
        // The two runs write to different paths, which summaryOf has already taken out of the
        // line.
        EXPECT_EQ(summaryOf(raster, byRaster), summaryOf(cfg, byCfg)) << c.cfgKeys;
        // Byte equality is stricter than the summary: it also covers the heights and the split
        // into segments.
        EXPECT_EQ(testsupport::readFile(byRaster), testsupport::readFile(byCfg)) << c.cfgKeys;
    }
}

// Each option changes the model as its key does, seen in the summary line.
TEST_F(HostRaster, EachOptionReachesTheModel)
{
    // A ridge (no plane, so that MAXERROR has something to keep) with a 5 x 5 block of no-data
    // samples: 6 x 6 cells touch it.
    const double noData = -9999;
    writeAsc("dem.asc", 40, 30, [](std::int32_t x, std::int32_t y) {
        if (x >= 10 && x < 15 && y >= 10 && y < 15)
            return -9999.0f;
        // The ridge runs along column 20 and falls by 3 per column, from 100 to 40 at column 0,
        // while 0.01 y² adds up to 8.41 in the last row. The heights therefore lie between 40 and
        // about 108, far from the -9999 of the block.
        return float(100 - 3 * std::abs(x - 20) + 0.01 * y * y);
    }, &noData);
    struct Summary {
        // Stays -1 when the summary line cannot be read, a count no model has.
        long long triangles = -1;
        std::string place; // "latitude ... longitude ..."
        std::string model;
    };
    // Each call overwrites the same model, so its bytes are read into the Summary, where they can
    // still be compared after later imports. args is a copy and the raster and output are appended
    // to it, so args[0] exists even when no option is given.
    const auto import = [&](std::vector<std::string> args) {
        const std::string model = folder.at("model.glb");
        args.push_back(folder.at("dem.asc"));
        args.push_back(model);
        const ProcessResult run = runHost(args, options);
        EXPECT_EQ(run.status, 0) << args[0] << run.err;
        const std::string line = summaryOf(run, model);
        Summary s;
        const std::size_t comma = line.find(", ");
        const std::size_t place = line.find("latitude ");
        if (comma != std::string::npos && place != std::string::npos) {
            // The count follows the first comma and blank of the line; stoll stops at the blank
            // after the digits, so ", 2262 triangles" gives 2262.
            s.triangles = std::stoll(line.substr(comma + 2));
            s.place = line.substr(place);
        }
        s.model = testsupport::readFile(model);
        return s;
    };
    // With --nodata 0 the block is built at height 0 instead of being left open, which makes this
    // the full surface the cases are measured against.
    const Summary plain = import({"--nodata", "0"});
    ASSERT_EQ(plain.triangles, 2262) << "39 x 29 cells, two triangles each";
    // The block covers samples 10 to 14 each way, and a cell is lost if any corner is in it, so
    // cells 9 to 14 go: 6 x 6 = 36 cells, 72 triangles, leaving 2190.
    EXPECT_EQ(import({}).triangles, 2262 - 2 * 36) << "without --nodata the no-data cells are holes";
    const Summary zone32 = import({"--utmzone", "32N"});
    // The same eastings and northings lie elsewhere in another zone. Were the two places equal,
    // the place comparisons below could not show whether a CRS had been used.
    ASSERT_NE(zone32.place, plain.place);

    // Multi-line WKT, as a tool pretty-prints it.
    const std::string wkt32 = "PROJCS[\"WGS 84 / UTM zone 32N\",\n    GEOGCS[\"WGS 84\",\n"
                              "        DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],\n"
                              "        PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],\n"
                              "    PROJECTION[\"Transverse_Mercator\"],\n    PARAMETER[\"latitude_of_origin\",0],\n"
                              "    PARAMETER[\"central_meridian\",9],\n    PARAMETER[\"scale_factor\",0.9996],\n"
                              "    PARAMETER[\"false_easting\",500000],\n    PARAMETER[\"false_northing\",0],\n"
                              "    UNIT[\"metre\",1]]\n";
    struct Case {
        std::vector<std::string> options;
        long long triangles; // -1: fewer than without the option
        const Summary* place;
    };
    // --nodata 50 and --fill close the block and keep all 2262 triangles; --holes leaves it open
    // even when --nodata is given too. In the last case the place must be zone 32's, so the 33N
    // beside the CRS has no effect.
    const std::vector<Case> cases = {
        {{"--maxerror", "0.5"}, -1, &plain},
        {{"--holes"}, 2262 - 2 * 36, &plain},
        {{"--nodata", "50"}, 2262, &plain},
        {{"--fill"}, 2262, &plain},
        {{"--nodata", "0", "--holes"}, 2262 - 2 * 36, &plain},
        {{"--crs", "EPSG:32632"}, 2262 - 2 * 36, &zone32},
        {{"--crs", "+proj=utm +zone=32 +datum=WGS84 +units=m"}, 2262 - 2 * 36, &zone32},
        {{"--crs", wkt32}, 2262 - 2 * 36, &zone32},
        // CRS comes before UTMZONE.
        {{"--crs", "EPSG:32632", "--utmzone", "33N"}, 2262 - 2 * 36, &zone32},
    };
    for (const Case& c : cases) {
        const Summary got = import(c.options);
        if (c.triangles < 0)
            EXPECT_LT(got.triangles, plain.triangles) << c.options[0] << " " << c.options[1];
        else
            EXPECT_EQ(got.triangles, c.triangles) << c.options[0] << " " << c.options.back();
        EXPECT_EQ(got.place, c.place->place) << c.options[0] << " " << c.options.back();
        // The bytes must differ even where count and place agree with plain, as for --nodata 50
        // and --fill, which change only the heights in the block.
        EXPECT_NE(got.model, plain.model) << c.options[0] << " " << c.options.back();
    }
}

// Status 2 means the command itself was wrong and goes with the usage text or a reason; status 1
// means that a well-formed command failed. In neither case may a model or a private configuration
// remain.
TEST_F(HostRaster, WrongUseIsAUsageErrorAndAMissingRasterAFailure)
{
    writeAsc("dem.asc", 10, 10);
    // Just enough to count as a configuration, for the rows that give a raster's option together
    // with a .cfg.
    folder.write("a.cfg", "[NEW]\n");
    const std::string dem = folder.at("dem.asc"), out = folder.at("out.glb");
    // Each row has one thing wrong. Zone 61 is past the 60 that exist, 1e999 overflows a double,
    // and -0 is refused for its sign although it equals zero. The NODATA text with a line break
    // would start a second key, DIR, in the configuration written for the raster. A lone option
    // has no value to take.
    const std::vector<std::vector<std::string>> usage = {
        {"--segments", "2", dem, out},       {"--segments", "a,b", dem, out}, {"--segments", "-1,2", dem, out},
        {"--utmzone", "61N", dem, out},      {"--utmzone", "33X", dem, out},  {"--utmzone", "", dem, out},
        {"--nodata", "none", dem, out},      {"--nodata", "1\nDIR = /", dem, out},
        {"--nodata", "1", folder.at("a.cfg"), out}, {"--segments"},
        {"--maxerror", "-1", dem, out},      {"--maxerror", "-0", dem, out},  {"--maxerror", "1m", dem, out},
        {"--maxerror", "inf", dem, out},     {"--maxerror", "nan", dem, out}, {"--maxerror", "1e999", dem, out},
        {"--maxerror=", dem, out},           {"--maxerror"},                   {"--maxerror", "1", folder.at("a.cfg"), out},
        {"--holes=yes", dem, out},           {"--holes", folder.at("a.cfg"), out},
        {"--damaged", "zero", dem, out},     {"--damaged", "nodata", folder.at("a.cfg"), out},
        {"--crs", "", dem, out},             {"--crs", " \n\t ", dem, out}, {"--crs"},
        {"--crs", "EPSG:2056", folder.at("a.cfg"), out},
        // Texts a configuration line cannot carry unchanged: a line break inside quotes, an
        // empty pair of quotes (dropped), a comment after a blank, a continuation backslash.
        {"--crs", "GEOGCS[\"WGS\n84\"]", dem, out}, {"--crs", "LOCAL_CS[\"\"]", dem, out},
        {"--crs", "EPSG:2056 ; Swiss", dem, out}, {"--crs", "EPSG:2056 #", dem, out},
        {"--crs", "EPSG:2056\\", dem, out},
    };
    for (const auto& args : usage) {
        const ProcessResult run = runHost(args, options);
        // Rows such as {"--crs"} have no second argument, hence the size check before args[1] is
        // printed.
        EXPECT_EQ(run.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_TRUE(contains(run.err, "usage: vendral-import")) << run.err;
    }
    const ProcessResult misplaced = runHost({"--holes", folder.at("a.cfg"), out}, options);
    EXPECT_TRUE(contains(misplaced.err, "vendral-import: --holes goes with a raster, not with " +
                                            folder.at("a.cfg") + "\n"))
        << misplaced.err;
    // The blank and semicolon start a comment in a configuration, so only EPSG:2056 would be read
    // back. The message shows that shortened text beside the one given.
    const ProcessResult carried = runHost({"--crs", "EPSG:2056 ; Swiss", dem, out}, options);
    EXPECT_TRUE(contains(carried.err, "vendral-import: --crs cannot be written in a configuration unchanged (it "
                                          "would read as EPSG:2056): EPSG:2056 ; Swiss\n"))
        << carried.err;
    // Help that was asked for goes to standard output, while the usage text after an error goes to
    // standard error.
    const ProcessResult help = runHost({"--help"}, options);
    EXPECT_TRUE(contains(help.out, "vendral-import [options] [--nodata V] [--segments X,Y] [--utmzone ZONE]\n"
                                   "                      [--crs TEXT] [--holes] [--fill] [--maxerror METRES] [--void V] "
                                   "RASTER OUTPUT\n"))
        << help.out;
    // A system PROJ cannot read is refused before the import, with PROJ's reason.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"EPSG:999999", "(crs not found): EPSG:999999\n"},
        {"GEOGCS[", "(missing ]): GEOGCS[\n"},
        {"EPSG:5773", "(not a horizontal coordinate reference system): EPSG:5773\n"},
    };
    for (const auto& [crs, reason] : refused) {
        const ProcessResult unknown = runHost({"--debug", "--crs", crs, dem, out}, options);
        EXPECT_EQ(unknown.status, 2) << crs;
        // Nothing on standard output, even with --debug, shows that the refusal comes before the
        // import has begun to report.
        EXPECT_EQ(unknown.out, "") << crs;
        EXPECT_TRUE(contains(unknown.err, "vendral-import: --crs names no coordinate system PROJ can use " + reason))
            << unknown.err;
    }
    // A valid system longer than the configuration's record holds is refused by the host, naming
    // the limit, not as a parse error of the configuration it would write.
    for (const std::size_t nameLength : {std::size_t{3985}, std::size_t{6000}}) {
        // The text around the name is 125 bytes, so a name of 3985 gives 4110 bytes, 15 more than
        // the 4095 allowed, and one of 6000 gives 6125. The first is just past the limit, the
        // second well beyond it.
        const std::string wkt = "GEOGCS[\"" + std::string(nameLength, 'w') +
                                "\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
                                "UNIT[\"degree\",0.0174532925199433]]";
        const ProcessResult longCrs = runHost({"--crs", wkt, dem, out}, options);
        EXPECT_EQ(longCrs.status, 2) << wkt.size();
        EXPECT_TRUE(contains(longCrs.err, "vendral-import: --crs is " + std::to_string(wkt.size()) +
                                              " bytes long; a configuration holds a coordinate system of at most 4095 "
                                              "bytes\n"))
            << longCrs.err;
    }
    // All the refused runs above share this output path, so one check here covers them together.
    EXPECT_FALSE(testsupport::fileExists(out));
    const ProcessResult missing = runHost({folder.at("missing.asc"), out}, options);
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "cannot open the raster " + folder.at("missing.asc") + ": No such file or directory"))
        << missing.err;
    EXPECT_FALSE(testsupport::fileExists(out));
    // Looks back over every run of this test, the refused ones and the missing raster alike.
    EXPECT_TRUE(listFolder(folder.at("tmp")).empty());
}

// A grid cut short fails the import with its reason, whatever the debug flag, and writes
// nothing; --damaged nodata lets it through with the missing values as no-data and a warning.
TEST_F(HostRaster, DamagedRasterFailsUnlessDamagedNoData)
{
    // The header promises 3 x 10 = 30 values and 10 follow: rows 0 to 2 are complete and row 3 has
    // only its first. That gives the "10 of 30" and the "rows 3 to 9" in the messages below.
    folder.write("cut.asc", "ncols 3\nnrows 10\nxllcorner 500000\nyllcorner 5200000\ncellsize 10\n"
                            "1 2 3 4 5 6 7 8 9 10\n");
    const std::string cut = folder.at("cut.asc"), out = folder.at("cut.glb");
    const ProcessResult failed = runHost({"--utmzone", "33N", cut, out}, options);
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_TRUE(contains(failed.out, "ERROR: File section 0 is damaged: the file ends after 10 of 30 values.\n"))
        << failed.out;
    // Has to come before the second run, which writes to the same path.
    EXPECT_FALSE(testsupport::fileExists(out));
    // The value is written in mixed case here, and is accepted as nodata would be.
    const ProcessResult through = runHost({"--utmzone", "33N", "--damaged", "NoData", cut, out}, options);
    EXPECT_EQ(through.status, 0) << through.err;
    EXPECT_TRUE(contains(through.out, "WARNING: File section 0 ends after 10 of 30 values; rows 3 to 9 take the "
                                      "NODATA value.\n"))
        << through.out;
    EXPECT_TRUE(testsupport::fileExists(out));
}

// A stop during a raster's import takes the private configuration and the model's temporary
// file with it, whichever signal stops it: by hand, by a shell, or by a limit (ulimit -t
// sends SIGXCPU, ulimit -f SIGXFSZ).
TEST_F(HostRaster, StopRemovesThePrivateConfiguration)
{
    // The signal must arrive while the model is being saved. 900 x 900 samples make the save long
    // enough to be noticed, and the test fails if it never was.
    writeAsc("big.asc", 900, 900);
    for (const int sig : {SIGTERM, SIGQUIT, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM}) {
        bool stopped = false;
        const ProcessResult run = testsupport::runHostStoppedDuringSave(
            {"--quiet", folder.at("big.asc"), folder.at("big.glb")}, folder.path(), sig,
            [&] { ::unlink(folder.at("big.glb").c_str()); }, &stopped, options);
        ASSERT_TRUE(stopped) << strsignal(sig) << ": the save was never seen; " << run.err;
        // The shell's convention for a stopped program: SIGTERM is 15, so the status is 143. The
        // host has to catch the signal, clean up and exit by itself, because a process killed by
        // the signal would have no exit status and could remove nothing.
        EXPECT_EQ(run.status, 128 + sig) << strsignal(sig);
        EXPECT_FALSE(run.signaled) << strsignal(sig) << ": the host exits with the status itself";
        EXPECT_TRUE(listFolder(folder.at("tmp")).empty()) << strsignal(sig);
        // Neither big.glb nor a temporary file beside it may be left; tmp is the fixture's own
        // folder.
        EXPECT_EQ(listFolder(folder.path()), (std::vector<std::string>{"big.asc", "tmp"})) << strsignal(sig);
    }
}

} // namespace

namespace {

// No silent damage: --void declares the value that marks no-data where the raster says
// nothing; heights beyond 1e30 are voids anyway, with a warning whatever the debug flag; a
// raster that leaves HOLES no cell to build writes no model and fails.
TEST_F(HostRaster, VoidsAreNoDataAndAnAllVoidRasterFails)
{
    // A 5 x 5 block of 7777 in a grid that names no no-data value: 6 x 6 cells touch it.
    writeAsc("block.asc", 40, 30, [](std::int32_t x, std::int32_t y) {
        // The other heights reach 39 + 29 = 68 at most, so 7777 occurs only in the block.
        return x >= 10 && x < 15 && y >= 10 && y < 15 ? 7777.0f : float(x + y);
    });
    const std::string model = folder.at("model.glb");
    struct Case {
        std::vector<std::string> args;
        std::string summary;
    };
    // Without --void the block is ordinary terrain and all 2262 triangles are built. Declared as
    // void, it is left out with --holes (2262 - 72 = 2190), or built at height 5 with --nodata 5,
    // which brings the full count back.
    const Case cases[] = {
        {{folder.at("block.asc"), model}, "2262 triangles"},
        {{"--holes", "--void", "7777", folder.at("block.asc"), model}, std::to_string(2262 - 2 * 36) + " triangles"},
        {{"--void=7777", "--nodata", "5", folder.at("block.asc"), model}, "2262 triangles"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = runHost(c.args, options);
        EXPECT_EQ(run.status, 0) << c.args[0] << "\n" << run.err;
        EXPECT_TRUE(contains(summaryOf(run, model), c.summary)) << c.args[0] << ": " << run.err;
    }

    // Float voids in a GeoTIFF without GDAL_NODATA.
    demwriter::GeoTiffOptions o;
    o.width = 40;
    o.height = 30;
    o.tileWidth = o.tileHeight = 16;
    o.tiePoint[3] = 500000;
    o.tiePoint[4] = 5200300;
    o.pixelScale[0] = o.pixelScale[1] = 10;
    o.epsg = 32633;
    std::string error;
    // One value is the lowest a float can hold and the other is 1e31, so both signs are tried
    // against the limit of 1e30. The two samples lie inside the grid and far apart, so no cell
    // touches both.
    ASSERT_TRUE(demwriter::writeGeoTiff(folder.at("voids.tif"), o, [](std::int32_t x, std::int32_t y) {
        return x == 20 && y == 20 ? -3.4028234663852886e38f : x == 3 && y == 4 ? 1e31f : float(x);
    }, &error)) << error;
    const ProcessResult voids = runHost({"--holes", folder.at("voids.tif"), model}, options);
    EXPECT_EQ(voids.status, 0) << voids.err;
    // The whole output is compared, so any further warning would fail the test. The warnings count
    // samples, 2 here, not the cells of the mesh that are lost through them.
    EXPECT_EQ(voids.out, "File is TIFF (0x4949 42)\nWARNING: File section 0 has 2 heights beyond 1e30 in magnitude "
                         "and no no-data value; they are taken as no-data.\n"
                         "WARNING: File section 0 has 2 no-data cells; they are left out (HOLES = YES).\n");
    // Each of the two samples is a corner of 4 cells, so 8 cells and 16 triangles are missing:
    // 2246 remain.
    EXPECT_TRUE(contains(summaryOf(voids, model), std::to_string(2262 - 2 * 8) + " triangles")) << voids.err;

    const double noData = -9999;
    // All 10 x 10 samples are no-data, hence the 100 in the warning. The model of the run before
    // is deleted next, as it would otherwise be taken for one written by the failing run.
    writeAsc("empty.asc", 10, 10, [](std::int32_t, std::int32_t) { return -9999.0f; }, &noData);
    ::unlink(model.c_str());
    const ProcessResult empty = runHost({"--holes", folder.at("empty.asc"), model}, options);
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "WARNING: File section 0 has 100 no-data cells; they are left out (HOLES = YES).\n"
                         "WARNING: File section 0 built no terrain: every cell of its window has a no-data corner.\n");
    EXPECT_FALSE(testsupport::fileExists(model));

    // The grid itself is good and was imported above, so the status 2 can only come from the value
    // given to --void.
    const ProcessResult usage = runHost({"--void", "deep", folder.at("block.asc"), model}, options);
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(contains(usage.err, "vendral-import: --void needs a number: deep\n")) << usage.err;
}

} // namespace
