// The whole run of an import job: sections to their readers by extension, the reference's
// geolocation and the save, with the log lines that show it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <tiffio.h>

#include "config/configuration.h"
#include "examples/dem_writer.h"
#include "job/import_job.h"
#include "tests/support/example_log.h"
#include "job/import_run.h"
#include "platform/host/progress_callback.h"
#include "core/saved_model.h"
#include "platform/suapi/suapi.h"
#include "platform/suapi/test_hooks.h"
#include "tests/support/temp_folder.h"
#include "tests/support/other_raster.h"

namespace {

bool fileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string readFile(const std::string& path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The timing line's number changes from run to run.
std::string maskTimes(const std::string& log)
{
    return std::regex_replace(log, std::regex("Mesh created after [0-9.]+ sec"), "Mesh created after # sec");
}

class RecordingProgress : public HostProgressCallback {
public:
    bool CancelRequested() override { return false; }
    void ReportPercent(double p) override { percents.push_back(p); }
    void SetStepCount(int) override { ++otherCalls; }
    void StepDone() override { ++otherCalls; }
    void ReportMessage(const std::string& m) override { messages.push_back(m); }

    std::vector<double> percents;
    std::vector<std::string> messages;
    int otherCalls = 0;
};

struct RunResult {
    int sections = 0;
    bool ran = false;
    bool result = false;
    std::string log;
    std::int32_t sectionIndex = -1;
    std::int32_t sectionCount = -1;
};

class Run : public ::testing::Test {
protected:
    void SetUp() override { SUTestReset(); }

    void TearDown() override { SUTestReset(); }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    void writeText(const std::string& name, const std::string& text) { tempFolder_.write(name, text); }

    // A 20 x 10 grid at 10 m whose window's upper-left cell centre sits at (x, topY).
    void writeAsc(const std::string& name, double x = 395005, double topY = 5272195)
    {
        demwriter::AsciiGridHeader h;
        h.ncols = 20;
        h.nrows = 10;
        h.xllcenter = x;
        h.yllcenter = topY - 90;
        h.cellsize = 10;
        std::string error;
        ASSERT_TRUE(demwriter::writeAsciiGrid(
            path(name), h, [](std::int32_t c, std::int32_t r) { return 500.0f + 1.5f * c + 2.25f * r; }, 2, &error))
            << error;
    }

    // A 40 x 24 tiled image at 10 m whose pixel (0, 0) sits at (x, topY); citations empty for
    // an image without GeoASCIIParams.
    void writeTif(const std::string& name, const std::string& citations, double x = 397005, double topY = 5272195)
    {
        demwriter::GeoTiffOptions o;
        o.width = 40;
        o.height = 24;
        o.tileWidth = 16;
        o.tileHeight = 16;
        o.pixelScale[0] = 10;
        o.pixelScale[1] = 10;
        // (x, topY) is the first pixel's centre; the tie point is its upper-left corner.
        o.tiePoint[3] = x - 5;
        o.tiePoint[4] = topY + 5;
        o.citations = citations;
        o.hasNoData = true;
        std::string error;
        ASSERT_TRUE(demwriter::writeGeoTiff(
            path(name), o, [](std::int32_t c, std::int32_t r) { return c == 3 && r == 3 ? -9999.0f : 600.0f + c - r; },
            &error))
            << error;
    }

    static std::string etrs33n() { return demwriter::esriUtmCitation(33, false, demwriter::Datum::Etrs89); }

    std::string section(const std::string& file, const std::string& extra = "", const std::string& dir = "")
    {
        return "[NEW]\nDIR = " + (dir.empty() ? folder_ : dir) + "\nFILE = " + file +
               "\nCORNERS = (0, 0) (999, 999)\nUNIT = METER\n" + extra + "\n";
    }

    // Loads cfgText and, as the plug-in does, runs only when sections were loaded.
    RunResult import(const std::string& cfgText, bool debug, const std::string& output = "model.glb",
                     HostProgressCallback* callback = nullptr)
    {
        writeText("import.cfg", cfgText);
        RunResult r;
        ImportJob job;
        job.setDebugFlag(debug);
        testing::internal::CaptureStdout();
        r.sections = job.loadConfiguration(path("import.cfg").c_str());
        if (r.sections > 0) {
            r.ran = true;
            r.result = job.run(path(output).c_str(), callback);
        }
        r.log = testing::internal::GetCapturedStdout();
        r.sectionIndex = job.progress.sectionIndex;
        r.sectionCount = job.progress.sectionCount;
        EXPECT_EQ(SectionList.count, 0) << "every section is taken out of the list";
        EXPECT_EQ(job.mapParameters.count, 0) << "every record is released";
        EXPECT_EQ(job.modelContext, nullptr);
        return r;
    }

    testsupport::TempFolder tempFolder_{"run_test"};
    const std::string folder_ = tempFolder_.path();
};

TEST_F(Run, AscTifAndTxtSectionsGoToTheirReadersByIndex)
{
    writeAsc("a.asc");
    writeTif("b.tif", etrs33n());
    writeText("c.txt", "not a raster\n");
    RecordingProgress progress;
    RunResult r = import(section("a.asc", "SEGMENTS = 4, 2\n") + section("b.tif") + section("c.txt"), true, "model.glb",
                         &progress);
    ASSERT_EQ(r.sections, 3);
    EXPECT_TRUE(r.result);
    EXPECT_TRUE(fileExists(path("model.glb")));
    EXPECT_TRUE(contains(r.log, "Processing ASC file section ---> 0.\n")) << r.log;
    EXPECT_TRUE(contains(r.log, "Processing TIFF file section ---> 1.\n")) << r.log;
#ifdef VENDRAL_WITH_GDAL
    // Every other file goes to GDAL, which reads no raster in it.
    EXPECT_TRUE(contains(r.log, "\nERROR: Input file not found or unknown file type. Ignoring file section 2.\n"
                                "WARNING: File section 2 built no terrain: unknown file type.\n\n"))
        << r.log;
#else
    EXPECT_TRUE(contains(r.log, "\nERROR: " + path("c.txt") +
                                    " is not a raster format this build reads (GeoTIFF .tif/.tiff, ESRI ASCII grid "
                                    ".asc).\nWARNING: File section 2 built no terrain: not a raster format this build "
                                    "reads.\n\n"))
        << r.log;
#endif
    EXPECT_EQ(r.sectionIndex, 2);
    EXPECT_EQ(r.sectionCount, 3);

    ASSERT_FALSE(progress.percents.empty());
    for (std::size_t i = 1; i < progress.percents.size(); ++i)
        EXPECT_GT(progress.percents[i], progress.percents[i - 1]);
    EXPECT_EQ(progress.percents.back(), 100.0) << "the share of the work: 100 once the model is saved";
    ASSERT_EQ(progress.messages.size(), progress.percents.size() + 2);
    EXPECT_EQ(progress.messages.front(), "Vendral Processing...");
    SavedModel saved;
    EXPECT_TRUE(parseSavedModel(progress.messages[progress.messages.size() - 2], &saved))
        << "what the save wrote, before the last message: " << progress.messages[progress.messages.size() - 2];
    EXPECT_EQ(progress.messages.back(), "2 of 3 file sections built terrain") << "the last message, for the host";
    EXPECT_EQ(progress.otherCalls, 0) << "only the second and fifth operations are called";
}

// The reports of an import of many groups: whole numbers rising to 100, the building's up to
// its share, then the save's own steps, before what the save wrote and the sections' count.
TEST_F(Run, TheSaveReportsItsStepsBetweenTheBuildingAndOneHundred)
{
    writeTif("many.tif", etrs33n());
    const double built = 100.0 * (1.0 - ProgressTracker::kSaveShare);
    for (const char* output : {"many.glb", "many.obj"}) {
        RecordingProgress progress;
        RunResult r = import(section("many.tif", "SEGMENTS = 16, 12\n"), false, output, &progress);
        ASSERT_TRUE(r.result) << output << r.log;
        const std::vector<double>& p = progress.percents;
        ASSERT_FALSE(p.empty()) << output;
        for (std::size_t i = 1; i < p.size(); ++i)
            EXPECT_GT(p[i], p[i - 1]) << output;
        for (double v : p)
            EXPECT_EQ(v, std::floor(v)) << output;
        EXPECT_EQ(p.back(), 100.0) << output;
        ASSERT_TRUE(std::find(p.begin(), p.end(), built) != p.end()) << output << ": the building ends at its share";
        const auto saveSteps = std::count_if(p.begin(), p.end(), [&](double v) { return v > built && v < 100.0; });
        EXPECT_GE(saveSteps, std::string(output) == "many.glb" ? 10 : 2) << output;
        ASSERT_EQ(progress.messages.size(), p.size() + 2) << output;
        SavedModel saved;
        ASSERT_TRUE(parseSavedModel(progress.messages[progress.messages.size() - 2], &saved)) << output;
        EXPECT_EQ(saved.groups, 16 * 12) << output;
        EXPECT_EQ(saved.triangles, 39 * 23 * 2) << output;
        EXPECT_EQ(progress.messages.back(), "1 of 1 file sections built terrain") << output;
    }
}

// Windows tools write DEM.TIF: the extension's case does not matter.
TEST_F(Run, ExtensionIsMatchedByItsFirstFourCharactersInAnyCase)
{
    struct Case {
        const char* file;
        const char* folder; // below the test folder; "" for the folder itself
        bool tiff;          // written as a TIFF, else as an ASCII grid
        const char* reader; // "TIFF", "ASC" or "" (skipped)
    };
    const Case cases[] = {
        {"b.tiff", "", true, "TIFF"},
        {"b.TIF", "", true, "TIFF"},
        {"DEM.TIFF", "", true, "TIFF"},
        {"b.Tif", "", true, "TIFF"},
        {"b.ASC", "", false, "ASC"},
        {"b.aSc", "", false, "ASC"},
        {"b.tifx", "", true, "TIFF"},
        {"b.ascii", "", false, "ASC"},
        {"b.tif.bak", "", true, ""},
        {"grid", "maps.asc", false, ""}, // the dot of a folder is no extension
        {"b.ti", "", true, ""},
    };
    std::string cfg;
    std::int32_t counted = 0;
    ASSERT_EQ(::mkdir(path("maps.asc").c_str(), 0755), 0);
    for (const Case& c : cases) {
        std::string name = *c.folder ? std::string(c.folder) + "/" + c.file : c.file;
        if (c.tiff)
            writeTif(name, etrs33n(), 397005 + 1000.0 * counted);
        else
            writeAsc(name, 395005 - 1000.0 * counted);
        cfg += section(c.file, "", *c.folder ? path(c.folder) : "");
        counted += *c.reader ? 1 : 0;
    }
    RunResult r = import(cfg, true);
    ASSERT_EQ(r.sections, static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string index = std::to_string(i);
        const bool tiff = contains(r.log, "Processing TIFF file section ---> " + index + ".\n");
        const bool asc = contains(r.log, "Processing ASC file section ---> " + index + ".\n");
        const std::string file =
            *cases[i].folder ? path(cases[i].folder) + "/" + cases[i].file : path(cases[i].file);
        const bool other = contains(r.log, "Processing GDAL file section ---> " + index + ".\n") ||
                           contains(r.log, "ERROR: " + file + " is not a raster format this build");
        const std::string reader = cases[i].reader;
        EXPECT_EQ(tiff, reader == "TIFF") << cases[i].file;
        EXPECT_EQ(asc, reader == "ASC") << cases[i].file;
        // The rest is GDAL's, or, in a build without it, refused by name.
        EXPECT_EQ(other, reader.empty()) << cases[i].file;
    }
#ifdef VENDRAL_WITH_GDAL
    counted = static_cast<std::int32_t>(std::size(cases));
#endif
    EXPECT_EQ(r.sectionIndex, counted);
    EXPECT_TRUE(r.result);
}

// Mend: a model is saved only with terrain, all of the terrain it was given. An output file
// already there is kept when nothing is saved. The warning and error lines are written
// whatever the debug flag.
TEST_F(Run, OutcomeFollowsTheTerrainBuilt)
{
    writeAsc("a.asc");
    writeAsc("b.asc", 396005);
    writeText("c.txt", "text\n");
    const std::string a = section("a.asc", "SEGMENTS = 2, 2\n");
    const std::string b = section("b.asc", "SEGMENTS = 2, 2\n");
    const std::string incomplete0 = "ERROR: The terrain of file section 0 could not be built completely.\n";
    const std::string incomplete1 = "ERROR: The terrain of file section 1 could not be built completely.\n";
    struct Case {
        const char* what;
        std::string cfg;
        const char* failCall; // armed to fail once at failAt, or null
        std::int32_t failAt;
        bool saved;
        std::string line;    // a line the log must hold whatever the flag
        bool secondRead;     // the second section reached its reader
    };
    const Case cases[] = {
        {"all skipped", section("c.txt") + section("missing.asc"), nullptr, 0, false,
         "WARNING: File section 1 built no terrain: file not found.\n", true},
        {"one skipped", section("c.txt") + a, nullptr, 0, true,
         testsupport::otherFileLines(path("c.txt"), 0, "unknown file type"), true},
        {"window too small", "[NEW]\nDIR = " + folder_ + "\nFILE = a.asc\nCORNERS = (3, 3) (3, 3)\n" + a, nullptr, 0,
         true, "WARNING: File section 0 built no terrain: its window is too small to build a mesh.\n", true},
        {"group refused at the second segment", a + b, "SUGroupCreate", 2, false, incomplete0, false},
        {"group refused in the second section", a + b, "SUGroupCreate", 6, false, incomplete1, true},
        {"group entities refused", a + b, "SUGroupGetEntities", 4, false, incomplete0, false},
        {"geometry input refused", a + b, "SUGeometryInputCreate", 1, false, incomplete0, false},
        {"vertex refused", a + b, "SUGeometryInputAddVertex", 7, false, incomplete0, false},
        {"fill refused", a + b, "SUEntitiesFill", 3, false, incomplete0, false},
        {"root entities refused", a + b, "SUModelGetEntities", 1, false, incomplete0, false},
        {"edges short", a + b, "SUEntitiesGetEdges", 2, false, incomplete0, false},
    };
    for (const bool debug : {false, true}) {
        for (const Case& c : cases) {
            SUTestReset();
            writeText("model.glb", "an older model\n");
            if (c.failCall) {
                ASSERT_EQ(SUTestFailCall(c.failCall, c.failAt), SU_ERROR_NONE);
            }
            RunResult r = import(c.cfg, debug);
            ASSERT_EQ(r.sections, 2) << c.what;
            EXPECT_EQ(r.result, c.saved) << c.what << " debug " << debug << "\n" << r.log;
            const bool kept = readFile(path("model.glb")) == "an older model\n";
            EXPECT_EQ(kept, !c.saved) << c.what << " debug " << debug;
            EXPECT_TRUE(contains(r.log, c.line)) << c.what << " debug " << debug << "\n" << r.log;
            EXPECT_EQ(contains(r.log, "Saved geolocation"), debug && c.saved) << c.what;
            if (debug) {
                EXPECT_EQ(contains(r.log, "Processing ASC file section ---> 1."), c.secondRead) << c.what << "\n" << r.log;
            }
        }
    }
}

// A tiled 8-bit RGB image: a sample layout the reader does not handle.
void writeRgbTiff(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    std::vector<unsigned char> tile(16 * 16 * 3, 7);
    EXPECT_GT(TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0), 0);
    TIFFClose(tif);
}

// Mend: without the debug flag, each section that builds no terrain says why in one line;
// the sections that did build are saved.
TEST_F(Run, EverySectionWithoutTerrainSaysWhy)
{
    writeAsc("a.asc");
    writeText("huge.asc", "ncols 2147483648\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n");
    writeText("fake.tif", "II but not a TIFF at all\n");
    writeTif("b.tif", etrs33n());
    writeRgbTiff(path("rgb.tif"));
    ASSERT_EQ(::mkdir(path("folder.asc").c_str(), 0700), 0);
    auto outside = [&](const std::string& file) {
        return "[NEW]\nDIR = " + folder_ + "\nFILE = " + file + "\nCORNERS = (500, 500) (600, 600)\n";
    };
    struct Case {
        std::string cfg;
        const char* reason;
    };
    const Case cases[] = {
        {section("missing.asc"), "file not found"},
        {section("missing.tif"), "file not found"},
        {section("folder.asc"), "a folder"},
#ifdef VENDRAL_WITH_GDAL
        {section("a.txt"), "file not found"},
#else
        {section("a.txt"), "not a raster format this build reads"},
#endif
        {section("fake.tif"), "unknown file type"},
        {section("huge.asc"), "the grid size in the header is too large"},
        {outside("a.asc"), "its window lies outside the grid"},
        {outside("b.tif"), "its window lies outside the image or its pixel scale is zero"},
#ifndef VENDRAL_WITH_GDAL
        // With GDAL a layout of its own reader's goes to GDAL's, which takes band 1.
        {section("rgb.tif"), "sample layout not handled"},
#endif
    };
    for (const Case& c : cases) {
        RunResult r = import(c.cfg + section("a.asc"), false);
        ASSERT_EQ(r.sections, 2) << c.cfg;
        EXPECT_TRUE(r.result) << "the other section is saved\n" << r.log;
        EXPECT_TRUE(contains(r.log, std::string("WARNING: File section 0 built no terrain: ") + c.reason + ".\n"))
            << c.reason << "\n" << r.log;
        EXPECT_FALSE(contains(r.log, "section 1 built no terrain")) << r.log;
    }
}

// Mend: a model without terrain is not saved, and every section says why it built none.
TEST_F(Run, EverySectionSkippedSavesNoModel)
{
    writeText("fake.tif", "II but not a TIFF at all\n");
    writeText("c.txt", "text\n");
    RunResult r = import(section("missing.tif") + section("fake.tif") + section("c.txt"), true);
    ASSERT_EQ(r.sections, 3);
    EXPECT_EQ(r.log,
              "INFO: Found a total of 3 sections in the configuration file.\n\n"
              "ERROR: Input file not found or unknown file type. Ignoring file section 0.\n"
              "WARNING: File section 0 built no terrain: file not found.\n\n"
              "ERROR: Input file not found or unknown file type. Ignoring file section 1.\n"
              "WARNING: File section 1 built no terrain: unknown file type.\n\n"
#ifdef VENDRAL_WITH_GDAL
              "ERROR: Input file not found or unknown file type. Ignoring file section 2.\n"
              "WARNING: File section 2 built no terrain: unknown file type.\n\n");
#else
              "ERROR: " + path("c.txt") + " is not a raster format this build reads (GeoTIFF .tif/.tiff, ESRI ASCII "
              "grid .asc).\nWARNING: File section 2 built no terrain: not a raster format this build reads.\n\n");
#endif
    EXPECT_EQ(r.sectionIndex, 0) << "skipped sections are not counted";
    EXPECT_FALSE(r.result);
    EXPECT_FALSE(fileExists(path("model.glb")));
}

TEST_F(Run, AsciiGridReferenceIsConvertedOnWgs84)
{
    writeAsc("a.asc");
    RunResult r = import(section("a.asc", "UTMZONE = 33N\n"), true);
    EXPECT_TRUE(r.result);
    // Expected position from PROJ: cs2cs +proj=utm +zone=33 +ellps=WGS84 +to +proj=longlat.
    EXPECT_TRUE(contains(r.log, "Reference tie point (UTM) E: 395005.000000 N: 5272195.000000\n"
                                "Ellipse Id: 22\n"
                                "Reference tie point (deg) latitude: 47.594660 longitude: 13.603368\n"
                                "Saved geolocation to model.\n"))
        << r.log;
}

TEST_F(Run, DebugOffLeavesOnlyTheLinesWrittenWhateverTheFlag)
{
    writeAsc("a.asc");
    writeTif("b.tif", etrs33n());
    RunResult ok = import(section("a.asc") + section("b.tif"), false);
    EXPECT_TRUE(ok.result);
    EXPECT_EQ(ok.log, "File is TIFF (0x4949 42)\nWARNING: File section 1 has 1 no-data cells; they take the height "
                      "0.000000. Set HOLES = YES to leave them out or FILL = YES to fill them from their neighbours.\n");

    RunResult bad = import(section("a.asc") + section("b.tif", "UTMZONE = 99\n"), false);
    EXPECT_EQ(bad.sections, 0);
    EXPECT_EQ(bad.log, "WARNING: UTM Zone outsize legal values!\n");
}

TEST_F(Run, FaultySecondSectionOfFiveLoadsNothingAndDoesNotRun)
{
    writeAsc("a.asc");
    std::string second = "[NEW]\nDIR = " + folder_ + "\nFILE = a.asc\n"; // no CORNERS
    RunResult r = import(section("a.asc") + second + section("a.asc") + section("a.asc") + section("a.asc"), true);
    EXPECT_EQ(r.sections, 0);
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(r.log, "ERROR: Parameter [INPUT] CORNERS is missing.\n"
                     "ERROR: Parsing of configuration file \"" + path("import.cfg") + "\" failed :-(\n");
    EXPECT_FALSE(fileExists(path("model.glb")));
}

// The example shipped in the repository, with its whole log.
TEST_F(Run, ExampleImportLogsEveryStep)
{
    ImportJob job;
    job.setDebugFlag(true);
    testing::internal::CaptureStdout();
    ASSERT_EQ(job.loadConfiguration(VENDRAL_SOURCE_DIR "/examples/example.cfg"), 2);
    bool result = job.run(path("example.glb").c_str(), nullptr);
    std::string log = maskTimes(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(result);
    EXPECT_EQ(log, kExampleDebugLog);
    EXPECT_TRUE(fileExists(path("example.glb")));
}

// Mend: a southern zone's northing carries the 10000000 m false northing. Expected values
// from PROJ: cs2cs +proj=utm +zone=33 +south +ellps=WGS84 +to +proj=longlat, 500000 6000000.
TEST_F(Run, SouthernReferenceTakesOffTheFalseNorthing)
{
    writeAsc("south.asc", 500000, 6000000);
    writeTif("south.tif", demwriter::esriUtmCitation(33, true, demwriter::Datum::Wgs84), 500000, 6000000);
    const char* const files[] = {"south.asc", "south.tif"};
    for (const char* file : files) {
        RunResult r = import(section(file, "UTMZONE = 33 S\n"), true);
        EXPECT_TRUE(r.result) << file;
        EXPECT_TRUE(contains(r.log, "UTM Zone: 33 South\n")) << r.log;
        EXPECT_TRUE(contains(r.log, "Ellipse Id: 22\n"
                                    "Reference tie point (deg) latitude: -36.144718 longitude: 15.000000\n"
                                    "Saved geolocation to model.\n"))
            << file << "\n" << r.log;
    }
}

// Mend: zone 0 (an image without a usable citation) has no central meridian.
TEST_F(Run, ReferenceZoneOutsideTheRangeSetsNoGeolocationButSaves)
{
    writeTif("nocite.tif", "");
    RunResult r = import(section("nocite.tif"), true);
    EXPECT_TRUE(r.result);
    EXPECT_TRUE(fileExists(path("model.glb")));
    EXPECT_TRUE(contains(r.log, "UTM Zone: 0 North\n")) << r.log;
    EXPECT_TRUE(contains(r.log, "Reference tie point (UTM) E: 397005.000000 N: 5272195.000000\n"
                                "WARNING: UTM zone 0 of the reference is outside 1 to 60. No geolocation saved.\n"))
        << r.log;
    EXPECT_FALSE(contains(r.log, "Ellipse Id"));
    EXPECT_FALSE(contains(r.log, "Saved geolocation"));
}

// Mend: an ellipsoid the conversion refuses counts as WGS84; ids it takes are kept.
TEST_F(Run, RefusedEllipsoidFallsBackOnWgs84)
{
    struct Case {
        std::int32_t ellipseId;
        std::int32_t shown;
    };
    const Case cases[] = {{99, 22}, {-1, 22}, {23, 22}, {0, 22}, {19, 19}};
    for (const Case& c : cases) {
        ProgressTracker tracker;
        ModelContext context(&tracker);
        ASSERT_TRUE(context.createModel(path("ellipse.glb").c_str()));
        TiePoint tiePoint{0, 0, 0, 500000, 6000000, 12};
        ModelReference reference;
        reference.offer(tiePoint, UtmZone{33, 1}, c.ellipseId, 0, 0, "Country", "City");
        bool debug = true;
        testing::internal::CaptureStdout();
        geolocateReference(&context, reference, &debug);
        std::string log = testing::internal::GetCapturedStdout();
        context.saveAndClose();
        EXPECT_TRUE(contains(log, "Ellipse Id: " + std::to_string(c.shown) + "\n")) << c.ellipseId << "\n" << log;
        EXPECT_TRUE(contains(log, "latitude: -36.14")) << log;
        EXPECT_TRUE(contains(log, "Saved geolocation to model.\n")) << log;
    }
}

// Mend: run reports whether the model file was written.
TEST_F(Run, RunIsFalseWhenNoModelFileWasWritten)
{
    writeAsc("a.asc");
    struct Case {
        const char* what;
        const char* output;
        const char* failCall; // armed to fail once, or null
    };
    const Case cases[] = {
        {"format the save refuses", "model.txt", nullptr},
        {"folder that does not exist", "no/such/folder/model.glb", nullptr},
        {"model not created", "model.glb", "SUModelCreate"},
        {"save fails", "model.glb", "SUModelSaveToFile"},
    };
    for (const Case& c : cases) {
        SUTestReset();
        if (c.failCall) {
            ASSERT_EQ(SUTestFailCall(c.failCall, 1), SU_ERROR_NONE);
        }
        RunResult r = import(section("a.asc"), true, c.output);
        EXPECT_TRUE(r.ran) << c.what;
        EXPECT_FALSE(r.result) << c.what;
        EXPECT_FALSE(fileExists(path(c.output))) << c.what;
        if (c.failCall && std::string(c.failCall) == "SUModelCreate") {
            EXPECT_FALSE(contains(r.log, "Processing ASC")) << "no section is read without a model";
        }
    }
}

TEST_F(Run, RefusedGeoReferenceStillSavesTheModel)
{
    writeAsc("a.asc");
    ASSERT_EQ(SUTestFailCall("SUModelSetGeoReference", 1), SU_ERROR_NONE);
    RunResult r = import(section("a.asc"), true);
    EXPECT_TRUE(r.result);
    EXPECT_TRUE(fileExists(path("model.glb")));
    EXPECT_TRUE(contains(r.log, "Reference tie point (deg) latitude: 47.594660")) << r.log;
    EXPECT_FALSE(contains(r.log, "Saved geolocation"));
}

} // namespace

namespace {

// A 20 x 10 plane at 10 m (500 + 1.5 c + 2.25 r) with a block of six no-data cells.
void writeAscWithPit(const std::string& path)
{
    demwriter::AsciiGridHeader h;
    h.ncols = 20;
    h.nrows = 10;
    h.xllcenter = 395005;
    h.yllcenter = 5272195 - 90;
    h.cellsize = 10;
    h.hasNoData = true;
    h.noData = -9999;
    std::string error;
    ASSERT_TRUE(demwriter::writeAsciiGrid(
        path, h,
        [](std::int32_t c, std::int32_t r) {
            return c >= 5 && c < 8 && r >= 3 && r < 5 ? -9999.0f : 500.0f + 1.5f * c + 2.25f * r;
        },
        2, &error))
        << error;
}

// Heights (the .obj's y) and face count of a written .obj.
void readObjHeights(const std::string& text, std::vector<double>* heights, int* faces)
{
    std::istringstream in(text);
    std::string line;
    *faces = 0;
    while (std::getline(in, line)) {
        if (line.rfind("v ", 0) == 0) {
            std::istringstream v(line.substr(2));
            double x = 0, y = 0, z = 0;
            v >> x >> y >> z;
            heights->push_back(y);
        } else if (line.rfind("f ", 0) == 0) {
            ++*faces;
        }
    }
}

} // namespace

// No-data cells are said whatever the debug flag, and become what the section asks: the
// NODATA height, holes, or the smooth fill from their neighbours (a plane here, which the fill
// keeps exactly).
TEST_F(Run, NoDataCellsAreSaidAndSettledAsAsked)
{
    writeAscWithPit(path("pit.asc"));
    struct Case {
        const char* keys;
        const char* line;
        int faces;           // 19 x 9 cells, two triangles each, less the holes
        int atNoDataHeight;  // vertices at the NODATA height
    };
    const Case cases[] = {
        {"", "WARNING: File section 0 has 6 no-data cells; they take the height 0.000000. Set HOLES = YES to leave "
             "them out or FILL = YES to fill them from their neighbours.\n",
         342, 6},
        {"NODATA = 480\n", "WARNING: File section 0 has 6 no-data cells; they take the height 480.000000. Set HOLES = "
                           "YES to leave them out or FILL = YES to fill them from their neighbours.\n",
         342, 6},
        {"HOLES = YES\n", "WARNING: File section 0 has 6 no-data cells; they are left out (HOLES = YES).\n",
         342 - 2 * 12, 0},
        {"FILL = YES\n", "INFO: File section 0 has 6 no-data cells; all were filled from their neighbours.\n", 342, 0},
        {"FILL = YES\nHOLES = YES\n", "INFO: File section 0 has 6 no-data cells; all were filled from their neighbours.\n",
         342, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const RunResult r = import(section("pit.asc", c.keys), false, "pit.obj");
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.log, c.line);
        std::vector<double> heights;
        int faces = 0;
        readObjHeights(readFile(path("pit.obj")), &heights, &faces);
        const bool holes = c.faces < 342;
        ASSERT_EQ(heights.size(), holes ? 194u : 200u) << "a hole's vertices are left out too";
        EXPECT_EQ(faces, c.faces);
        const double noDataHeight = contains(c.keys, "NODATA") ? 480.0 : 0.0;
        int atNoData = 0;
        for (std::size_t v = 0; v < heights.size(); ++v) {
            if (heights[v] == noDataHeight) {
                ++atNoData;
                continue;
            }
            const double plane = 500.0 + 1.5 * double(v % 20) + 2.25 * double(v / 20);
            if (holes) {
                EXPECT_GE(heights[v], 500.0) << "vertex " << v;
            } else {
                EXPECT_NEAR(heights[v], plane, 2e-3) << "vertex " << v;
            }
        }
        EXPECT_EQ(atNoData, c.atNoDataHeight);
    }
}

// COUNTRY and CITY reach the model from the first section that builds terrain, and without
// them the model has no such texts at all.
TEST_F(Run, CountryAndCityOnlyWhenTheConfigurationNamesThem)
{
    writeAsc("a.asc");
    writeAsc("b.asc", 395205);
    writeTif("c.tif", etrs33n());
    const std::string named = "COUNTRY = Austria\nCITY = \"Bad Ischl\"\n";
    struct Case {
        std::string cfg;
        bool texts;
    };
    const Case cases[] = {
        {section("a.asc", "UTMZONE = 33N\n" + named) + section("b.asc", "UTMZONE = 33N\n"), true},
        {section("a.asc", "UTMZONE = 33N\n") + section("b.asc", "UTMZONE = 33N\n" + named), false},
        {section("missing.asc") + section("a.asc", "UTMZONE = 33N\n" + named), true},
        {section("c.tif", named) + section("a.asc", "UTMZONE = 33N\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg);
        const RunResult r = import(c.cfg, false, "place.obj");
        EXPECT_TRUE(r.result);
        const std::string text = readFile(path("place.obj"));
        EXPECT_EQ(contains(text, "# Country: Austria\n"), c.texts) << text.substr(0, 300);
        EXPECT_EQ(contains(text, "# City: Bad Ischl\n"), c.texts);
        EXPECT_FALSE(contains(text, "Sweden") || contains(text, "Norway") || contains(text, "Somewhere"));
        EXPECT_EQ(contains(text, "# Country:") || contains(text, "# City:"), c.texts) << "no empty texts either";
        EXPECT_TRUE(contains(text, "# geo reference: latitude "));
    }
}

// Heights come out in metres where the files or keys state their unit (a compound system's
// vertical part, a .prj, VerticalUnitsGeoKey), with an INFO line; ZSCALE multiplies them.
TEST_F(Run, HeightsAreMetresWhereTheFilesSaySoAndZScaleScalesThem)
{
    writeAsc("a.asc");
    writeAsc("p.asc");
    // The .prj as GDAL writes a compound system: UTM 33N with NAVD88 heights in US survey feet.
    ASSERT_EQ(std::system(("projinfo -q -o WKT1_GDAL --single-line EPSG:32633+6360 > " + path("p.prj")).c_str()), 0);
    demwriter::GeoTiffOptions o;
    o.width = 8;
    o.height = 6;
    o.tileWidth = o.tileHeight = 16;
    o.pixelScale[0] = o.pixelScale[1] = 10;
    o.tiePoint[3] = 395000;
    o.tiePoint[4] = 5272200;
    // Projected, pixel is area, WGS 84 / UTM zone 33N, heights in feet.
    o.geoKeys = {1, 1, 0, 4, 1024, 0, 1, 1, 1025, 0, 1, 1, 3072, 0, 1, 32633, 4099, 0, 1, 9002};
    std::string error;
    ASSERT_TRUE(demwriter::writeGeoTiff(path("f.tif"), o, [](std::int32_t, std::int32_t) { return 600.0f; }, &error))
        << error;
    const std::string usFoot = "INFO: File section 0 states its heights in units of 0.3048006096 m; they are "
                               "converted to metres.\n";
    struct Case {
        std::string section;
        double first; // the height of the first vertex
        std::string log;
    };
    const Case cases[] = {
        {section("a.asc", "UTMZONE = 33N\n"), 500.0, ""},
        {section("a.asc", "CRS = EPSG:32633+6360\n"), 500.0 * 0.3048006096012192, usFoot},
        {section("p.asc"), 500.0 * 0.3048006096012192, usFoot},
        {section("f.tif"), 600.0 * 0.3048,
         "File is TIFF (0x4949 42)\nINFO: File section 0 states its heights in units of 0.3048 m; they are converted "
         "to metres.\n"},
        {section("a.asc", "UTMZONE = 33N\nZSCALE = 3\n"), 1500.0, ""},
        {section("a.asc", "CRS = EPSG:32633+6360\nZSCALE = 2\n"), 1000.0 * 0.3048006096012192, usFoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const RunResult r = import(c.section, false, "z.obj");
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.log, c.log);
        std::vector<double> heights;
        int faces = 0;
        readObjHeights(readFile(path("z.obj")), &heights, &faces);
        ASSERT_FALSE(heights.empty());
        EXPECT_EQ(float(heights[0]), float(c.first));
    }
}

// Without a SEGMENTS key, MAXERROR and HOLES make groups of about 20000 triangles instead of
// fifty-sample groups (never more groups than those); a SEGMENTS key is obeyed.
TEST_F(Run, SimplifiedTerrainGroupsFollowATriangleBudget)
{
    demwriter::AsciiGridHeader h;
    h.ncols = 401;
    h.nrows = 401;
    h.xllcenter = 395005;
    h.yllcenter = 5272195 - 4000;
    h.cellsize = 10;
    std::string error;
    // A gentle plane, and a field of hash noise that no tolerance below its amplitude thins.
    ASSERT_TRUE(demwriter::writeAsciiGrid(
        path("plane.asc"), h, [](std::int32_t c, std::int32_t r) { return 500.0f + 0.5f * c + 0.25f * r; }, 3, &error))
        << error;
    ASSERT_TRUE(demwriter::writeAsciiGrid(
        path("rough.asc"), h,
        [](std::int32_t c, std::int32_t r) {
            std::uint32_t x = std::uint32_t(c) * 73856093u ^ std::uint32_t(r) * 19349663u;
            x = (x ^ (x >> 13)) * 0x5bd1e995u;
            return 500.0f + float(x % 1000) / 100.0f;
        },
        3, &error))
        << error;
    struct Case {
        const char* file;
        const char* keys;
        int groups;
    };
    const Case cases[] = {
        {"plane.asc", "", 64},                        // the full grid's default, 8 x 8
        {"plane.asc", "MAXERROR = 0.1\n", 1},         // a plane simplifies to two triangles
        {"rough.asc", "MAXERROR = 0.01\n", 16},       // nothing simplifies: 320000 triangles in 4 x 4
        {"rough.asc", "HOLES = YES\n", 16},           // 100 x 100 cells a group
        {"rough.asc", "MAXERROR = 0.01\nSEGMENTS = 2, 3\n", 6},
        {"plane.asc", "MAXERROR = 0.1\nSEGMENTS = 0, 5\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.keys);
        const RunResult r = import(section(c.file, std::string("UTMZONE = 33N\n") + c.keys), false, "budget.obj");
        ASSERT_TRUE(r.result);
        const std::string text = readFile(path("budget.obj"));
        int groups = 0, faces = 0, most = 0;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("g ", 0) == 0) {
                ++groups;
                faces = 0;
            } else if (line.rfind("f ", 0) == 0) {
                most = std::max(most, ++faces);
            }
        }
        EXPECT_EQ(groups, c.groups);
        if (std::string(c.keys).find("SEGMENTS") == std::string::npos) {
            EXPECT_LE(most, 2 * 20000) << "about the budget a group";
        }
    }
}
