// vendral-import as a user runs it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "examples/dem_writer.h"
#include "tests/support/example_log.h"
#include "tests/support/process.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_folder.h"
#include "tests/support/other_raster.h"

namespace {

const char kExample[] = VENDRAL_SOURCE_DIR "/examples/example.cfg";
const char kExampleSummary[] =
    ": 13 groups, 75922 triangles, latitude 47.594660 longitude 13.603368; 2 of 2 file sections built terrain\n";

using testsupport::fileExists;
using testsupport::readFile;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string maskTimes(const std::string& log)
{
    return std::regex_replace(log, std::regex("Mesh created after [0-9.]+ sec"), "Mesh created after # sec");
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class Host : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return folder_.at(name); }

    void writeText(const std::string& name, const std::string& text) { folder_.write(name, text); }

    // Runs the host with standard input from /dev/null and no answer for the dialog, its
    // standard output and error captured (so neither is a terminal).
    Outcome run(const std::vector<std::string>& args)
    {
        const testsupport::ProcessResult r = testsupport::runHost(args);
        return Outcome{r.status, r.out, r.err};
    }

    testsupport::TempFolder folder_{"host_test"};
};

TEST_F(Host, UsageErrorsExitWithTwoBeforeAnyImport)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", kExample, "x.glb"},
        {kExample},
        {kExample, "x.glb", "y.glb"},
        {kExample, "model.txt"},
        {kExample, "model"},
        {kExample, "model.glb.bak"},
        {"--plugin"},
        {"--info", kExample},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& a : args)
            shown += a + " ";
        Outcome o = run(args);
        EXPECT_EQ(o.status, 2) << shown;
        EXPECT_EQ(o.out, "") << shown;
        EXPECT_TRUE(contains(o.err, "usage: vendral-import")) << shown << o.err;
    }
    EXPECT_TRUE(contains(run({kExample, "model.txt"}).err, "OUTPUT must end in .glb, .obj, .stl or .3mf: model.txt"));
    EXPECT_FALSE(fileExists("model.txt"));
}

TEST_F(Host, HelpVersionAndInfo)
{
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "usage: vendral-import [--debug] [--options] [--plugin PATH] [--quiet] [--strict] CONFIG OUTPUT"));
    EXPECT_EQ(help.err, "");

    Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vendral-import 1.0.0.0\n");

    Outcome info = run({"--info"});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, "Identifier: Quillon.VendralImporter\n"
                        "Extensions: cfg\n"
                        "Description: Vendral Files (*.cfg)\n"
                        "Options dialog: yes\n");
    EXPECT_EQ(run({"--info", "--plugin", VENDRAL_PLUGIN_PATH}).out, info.out);
}

TEST_F(Host, PluginThatCannotBeUsedExitsWithTwo)
{
    writeText("fake.so", "not a library");
    struct Case {
        std::string plugin;
        const char* message;
    };
    const Case cases[] = {
        {path("missing.so"), "cannot load the plug-in"},
        {path("fake.so"), "cannot load the plug-in"},
        {"libm.so.6", "cannot load the plug-in"}, // a bare name is a file here, not a search
        {"/lib/x86_64-linux-gnu/libm.so.6", "has no export GetSketchUpModelImporterInterface"},
    };
    for (const Case& c : cases) {
        if (c.plugin[0] == '/' && !fileExists(c.plugin) && c.plugin.find("/lib/") == 0)
            continue; // another multiarch layout
        Outcome o = run({"--plugin", c.plugin, kExample, path("x.glb")});
        EXPECT_EQ(o.status, 2) << c.plugin;
        EXPECT_TRUE(contains(o.err, c.message)) << c.plugin << "\n" << o.err;
        EXPECT_EQ(o.out, "") << c.plugin;
        EXPECT_FALSE(fileExists(path("x.glb")));
    }
}

TEST_F(Host, ImportExitStatusAndStreams)
{
    Outcome missing = run({path("missing.cfg"), path("m.glb")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(contains(missing.err, "No such file or directory")) << missing.err;

    Outcome glb = run({kExample, path("example.GLB")});
    EXPECT_EQ(glb.status, 0) << glb.err;
    EXPECT_EQ(glb.out, kExampleLog) << "standard output carries only the import's log";
    EXPECT_EQ(glb.err, path("example.GLB") + kExampleSummary) << "no bar when standard error is no terminal";

    Outcome obj = run({"--quiet", kExample, path("example.obj")});
    EXPECT_EQ(obj.status, 0);
    EXPECT_EQ(obj.err, "");
    EXPECT_TRUE(fileExists(path("example.obj")));

    writeText("skipped.cfg", "[NEW]\nDIR = " + folder_.path() + "\nFILE = c.txt\nCORNERS = (0, 0) (9, 9)\n");
    Outcome skipped = run({path("skipped.cfg"), path("empty.glb")});
    EXPECT_EQ(skipped.status, 1) << "no terrain, no model";
    EXPECT_FALSE(fileExists(path("empty.glb")));
    EXPECT_EQ(skipped.out, testsupport::otherFileLines(path("c.txt"), 0, "file not found"));
}

// Paths that cannot work are refused before the import, whatever the debug flag, each with
// the path and the system's reason; the plug-in's own line stays as it was.
TEST_F(Host, PathsThatCannotWorkAreRefusedFirstWithTheReason)
{
    writeText("file", "x");
    ASSERT_EQ(::mkdir(path("model.glb").c_str(), 0755), 0);
    struct Case {
        std::string config, output, message;
    };
    const std::vector<Case> cases = {
        {path("nosuch.cfg"), path("m.glb"),
         "cannot open the configuration " + path("nosuch.cfg") + ": No such file or directory"},
        {folder_.path(), path("m.glb"), "cannot open the configuration " + folder_.path() + ": Is a directory"},
        {path("nosuch.tif"), path("m.glb"), "cannot open the raster " + path("nosuch.tif") + ": No such file or directory"},
        {kExample, path("no/m.glb"),
         "cannot write the model " + path("no/m.glb") + ": folder " + path("no") + ": No such file or directory"},
        {kExample, path("file/m.obj"),
         "cannot write the model " + path("file/m.obj") + ": folder " + path("file") + ": Not a directory"},
        {kExample, path("model.glb"), "cannot write the model " + path("model.glb") + ": Is a directory"},
    };
    for (const Case& c : cases)
        for (const char* debug : {"--quiet", "--debug"}) {
            Outcome o = run({debug, c.config, c.output});
            EXPECT_EQ(o.status, 1) << c.message;
            EXPECT_EQ(o.out, "") << "nothing imported: " << c.message;
            EXPECT_EQ(o.err, "vendral-import: " + c.message + "\n");
        }
}

TEST_F(Host, DebugPutsTheLogOnStandardOutput)
{
    Outcome o = run({"--debug", kExample, path("example.glb")});
    EXPECT_EQ(o.status, 0) << o.err;
    // Not a terminal: no console, so neither the version nor the closing line.
    EXPECT_EQ(maskTimes(o.out), kExampleDebugLog);
    EXPECT_EQ(o.err, path("example.glb") + kExampleSummary);
}

TEST_F(Host, DebugOnATerminalOpensTheConsoleWithTheVersion)
{
    testpty::PtySession session;
    ASSERT_TRUE(session.startProgram({VENDRAL_HOST_PATH, "--debug", kExample, path("example.glb")},
                                     {"VENDRAL_OPTIONS_ANSWER"}));
    EXPECT_EQ(session.finish(), 0) << session.output();
    std::string out = session.output();
    std::size_t title = out.find("\033]0;Vendral Debug Window\007");
    std::size_t version = out.find("DLL version 1.0.0.0\r\nINFO: Found a total of 2 sections");
    std::size_t saved = out.find("Saved geolocation to model.\r\nImport completed\r\n");
    std::size_t summary = out.find(path("example.glb") + ": 13 groups");
    ASSERT_NE(title, std::string::npos) << out;
    ASSERT_NE(version, std::string::npos) << out;
    ASSERT_NE(saved, std::string::npos) << out;
    ASSERT_NE(summary, std::string::npos) << out;
    EXPECT_LT(title, version);
    EXPECT_LT(saved, summary);
    EXPECT_FALSE(contains(out, "Vendral Processing...")) << "no bar across the log";
}

// A terminal's output cut at every erase ("\r\033[K"): each piece is a drawing of the bar, an
// erase with nothing after it, or text of the log or the summary.
struct TerminalPieces {
    std::vector<std::string> bars;   // each drawing, in order
    std::string text;                // everything else, in order
    std::vector<std::string> broken; // pieces that mix a drawing with other text
    std::vector<int> kinds;          // per piece: 0 erase, 1 bar, 2 text
};

TerminalPieces cutAtErases(const std::string& out)
{
    static const std::regex bar(R"(\[[# ]{30}\] +[0-9]+% [^\r\n\033]*)");
    TerminalPieces pieces;
    const std::string erase = "\r\033[K";
    std::size_t at = 0;
    while (at <= out.size()) {
        std::size_t next = out.find(erase, at);
        const std::string piece = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (piece.empty()) {
            pieces.kinds.push_back(0);
        } else if (piece[0] == '[') {
            pieces.kinds.push_back(1);
            pieces.bars.push_back(piece);
            if (!std::regex_match(piece, bar))
                pieces.broken.push_back(piece);
        } else {
            pieces.kinds.push_back(2);
            pieces.text += piece;
        }
        if (next == std::string::npos)
            break;
        at = next + erase.size();
    }
    return pieces;
}

// The bar on the terminal it shares with the log: each log line is written with the bar
// erased first, never after a part of it, and the bar comes back after the line; the
// drawings change between log lines only when their text does, and end at 100 %, erased
// before the summary.
TEST_F(Host, ProgressBarOnATerminal)
{
    testpty::PtySession session;
    ASSERT_TRUE(session.startProgram({VENDRAL_HOST_PATH, kExample, path("example.glb")}, {"VENDRAL_OPTIONS_ANSWER"}));
    EXPECT_EQ(session.finish(), 0) << session.output();
    const std::string& out = session.output();
    ASSERT_TRUE(contains(out, "% Vendral Processing...")) << out;
    const TerminalPieces pieces = cutAtErases(out);
    EXPECT_TRUE(pieces.broken.empty()) << "a log line after a half-drawn bar: " << pieces.broken.front();
    // The log and the summary, whole and in order, between the drawings.
    const std::string log = std::regex_replace(kExampleLog, std::regex("\n"), "\r\n");
    const std::string summary = path("example.glb") + kExampleSummary;
    EXPECT_EQ(pieces.text, log + std::regex_replace(summary, std::regex("\n"), "\r\n"));
    ASSERT_GE(pieces.bars.size(), 3u) << out;
    // Every log text comes after an erase and is followed by a drawing again; the summary, the
    // last piece, follows the erase of the last drawing.
    for (std::size_t i = 0; i + 1 < pieces.kinds.size(); ++i) {
        if (pieces.kinds[i] == 2) {
            EXPECT_EQ(pieces.kinds[i + 1], 1) << "the bar comes back after log piece " << i;
        }
    }
    EXPECT_EQ(pieces.kinds.back(), 2) << "the summary comes last";
    EXPECT_TRUE(contains(out, "\r\033[K" + path("example.glb") + ": 13 groups")) << "the bar is erased before the summary";
    // Each drawing differs from the one before, unless a log line came between.
    std::size_t bar = 0;
    bool logBetween = false;
    for (int kind : pieces.kinds) {
        if (kind == 2)
            logBetween = true;
        if (kind != 1)
            continue;
        if (bar > 0 && !logBetween) {
            EXPECT_NE(pieces.bars[bar], pieces.bars[bar - 1]);
        }
        logBetween = false;
        ++bar;
    }
    EXPECT_TRUE(contains(pieces.bars.back(), "] 100% ")) << pieces.bars.back();

    // A debug log asked for through the dialog's answer keeps the bar off.
    testpty::PtySession answered;
    ASSERT_TRUE(answered.startProgram({VENDRAL_HOST_PATH, "--options", kExample, path("answered.glb")},
                                      {"VENDRAL_OPTIONS_ANSWER=debug-on"}));
    EXPECT_EQ(answered.finish(), 0);
    EXPECT_FALSE(contains(answered.output(), "Vendral Processing...")) << answered.output();

    testpty::PtySession quiet;
    ASSERT_TRUE(quiet.startProgram({VENDRAL_HOST_PATH, "--quiet", kExample, path("quiet.glb")}, {"VENDRAL_OPTIONS_ANSWER"}));
    EXPECT_EQ(quiet.finish(), 0);
    EXPECT_EQ(quiet.output(), log);
}

TEST_F(Host, OptionsShowsTheDialogOnTheTerminal)
{
    testpty::PtySession session;
    ASSERT_TRUE(session.startProgram({VENDRAL_HOST_PATH, "--options", kExample, path("example.glb")},
                                     {"VENDRAL_OPTIONS_ANSWER"}));
    ASSERT_TRUE(session.waitFor("[ Cancel ]")) << session.output();
    EXPECT_TRUE(contains(session.output(), "Vendral Import Options"));
    EXPECT_TRUE(contains(session.output(), "[ ] Show Debug Console"));
    session.send("\t\t \r"); // tick the box, Enter presses OK
    EXPECT_EQ(session.finish(), 0) << session.output();
    EXPECT_TRUE(contains(session.output(), "Import completed\r\n")) << session.output();
    // The host does not know the answer typed; the console the plug-in opens keeps the bar off.
    EXPECT_FALSE(contains(session.output(), "Vendral Processing...")) << session.output();

    testpty::PtySession cancel;
    ASSERT_TRUE(cancel.startProgram({VENDRAL_HOST_PATH, "--options", kExample, path("cancel.glb")},
                                    {"VENDRAL_OPTIONS_ANSWER"}));
    ASSERT_TRUE(cancel.waitFor("[ Cancel ]"));
    cancel.send("\t\t \033"); // tick the box, then Escape
    EXPECT_EQ(cancel.finish(), 0);
    EXPECT_FALSE(contains(cancel.output(), "Import completed")) << cancel.output();
    EXPECT_FALSE(contains(cancel.output(), "INFO: Found")) << cancel.output();
    // No debug log: the bar, with the log's lines between its drawings.
    EXPECT_TRUE(contains(cancel.output(), "% Vendral Processing...")) << cancel.output();
    EXPECT_TRUE(contains(cancel.output(), "\r\033[KFile is TIFF (0x4949 42)\r\n\r\033[K[")) << cancel.output();
}

// The example's model file, checked by the Khronos validator when its tools are installed.
TEST_F(Host, ExampleModelValidates)
{
    const std::string validator = VENDRAL_SOURCE_DIR "/tools/validate-gltf.js";
    if (!fileExists(VENDRAL_SOURCE_DIR "/tools/node_modules/gltf-validator") || std::system("node --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "glTF-Validator is not installed (scripts/setup.sh installs it)";
    Outcome o = run({kExample, path("example.glb")});
    ASSERT_EQ(o.status, 0);
    std::string command = "node '" + validator + "' '" + path("example.glb") + "' > '" + path("report.json") + "'";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(path("report.json"));
    EXPECT_TRUE(contains(readFile(path("report.json")), "\"numErrors\": 0"));
}

// The save's helpers and the stand-in's threads change nothing in the file: the same bytes
// for one thread, two and every core, on the example, on the example cut into many groups
// with a third section, and on random small rasters.
TEST_F(Host, TheOutputIsTheSameForEveryThreadCount)
{
    const std::string examples = VENDRAL_SOURCE_DIR "/examples";
    struct Config {
        std::string name, text;
    };
    std::vector<Config> configs;
    configs.push_back({"example", readFile(kExample)});
    // Relative folders are read from the configuration's folder: the example's own.
    const std::string::size_type dot = configs[0].text.find("DIR = .");
    ASSERT_NE(dot, std::string::npos);
    for (std::string::size_type at; (at = configs[0].text.find("DIR = .\n")) != std::string::npos;)
        configs[0].text.replace(at, 8, "DIR = " + examples + "\n");

    std::uint32_t state = 12345;
    auto random = [&state](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    struct Raster {
        std::int32_t width, height, segmentsX, segmentsY;
    };
    const Raster rasters[] = {{2, 2, 1, 1}, {3, 17, 1, 4}, {37, 5, 9, 2}, {64, 64, 16, 16}, {97, 41, 0, 0}};
    std::string many;
    for (std::size_t i = 0; i < std::size(rasters); ++i) {
        const Raster& r = rasters[i];
        demwriter::GeoTiffOptions o;
        o.width = r.width;
        o.height = r.height;
        o.tileWidth = o.tileHeight = 16;
        o.pixelScale[0] = o.pixelScale[1] = 7.5;
        o.tiePoint[3] = 400000.0 + 1000.0 * double(i);
        o.tiePoint[4] = 5300000.0;
        o.citations = demwriter::esriUtmCitation(33, false, demwriter::Datum::Etrs89);
        o.epsg = demwriter::epsgUtm(33, false, demwriter::Datum::Etrs89);
        std::vector<float> heights(static_cast<std::size_t>(r.width) * r.height);
        for (float& h : heights)
            h = float(random(100000)) / 64.0f - 300.0f;
        std::string error;
        const std::string file = "random" + std::to_string(i) + ".tif";
        ASSERT_TRUE(demwriter::writeGeoTiff(
            path(file), o, [&](std::int32_t x, std::int32_t y) { return heights[std::size_t(y) * r.width + x]; },
            &error))
            << error;
        const std::string section = "[NEW]\nDIR = " + folder_.path() + "\nFILE = " + file + "\nCORNERS = (0, 0) (" +
                                    std::to_string(r.width - 1) + ", " + std::to_string(r.height - 1) +
                                    ")\nUNIT = METER\nSEGMENTS = (" + std::to_string(r.segmentsX) + ", " +
                                    std::to_string(r.segmentsY) + ")\n";
        configs.push_back({file, section});
        if (i == 3)
            many = section;
    }
    // The example in 8 x 6 groups a section, and a third section after it.
    std::string cut = configs[0].text;
    for (std::string::size_type at = 0; (at = cut.find("UNIT = METER\n", at)) != std::string::npos; at += 13)
        cut.insert(at + 13, "SEGMENTS = (8, 6)\n");
    configs.push_back({"example in many groups, and a third section", cut + many});

    // Windows of one raster, which share its decoded blocks, simplified.
    std::string windows;
    for (const auto& w : {std::array<int, 4>{0, 0, 20, 20}, {15, 10, 40, 35}, {30, 30, 63, 63}, {0, 40, 63, 63},
                          {5, 5, 9, 9}, {0, 0, 63, 63}}) {
        windows += "[NEW]\nDIR = " + folder_.path() + "\nFILE = random3.tif\nCORNERS = (" + std::to_string(w[0]) +
                   ", " + std::to_string(w[1]) + ") (" + std::to_string(w[2]) + ", " + std::to_string(w[3]) +
                   ")\nUNIT = METER\nMAXERROR = 3\n";
    }
    configs.push_back({"windows of one raster, simplified", windows});

    // Degrees, transformed into the model's frame, with no-data cells: once with holes, once
    // with holes in 4 x 3 groups (most of them the plain grid), once simplified.
    {
        demwriter::GeoTiffOptions o;
        o.width = 70;
        o.height = 50;
        o.tileWidth = o.tileHeight = 32;
        o.pixelScale[0] = o.pixelScale[1] = 0.0002;
        o.tiePoint[3] = 13.5;
        o.tiePoint[4] = 47.5;
        o.hasNoData = true;
        std::string error;
        ASSERT_TRUE(demwriter::writeGeoTiff(
            path("degrees.tif"), o,
            [&](std::int32_t x, std::int32_t y) {
                return (x - 30) * (x - 30) + (y - 20) * (y - 20) < 40 ? -9999.0f : float(random(100000)) / 64.0f;
            },
            &error))
            << error;
        std::string degrees;
        for (const char* keys : {"HOLES = YES\n", "HOLES = YES\nSEGMENTS = (4, 3)\n", "MAXERROR = 5\nSEGMENTS = (3, 2)\n"})
            degrees += "[NEW]\nDIR = " + folder_.path() +
                       "\nFILE = degrees.tif\nCORNERS = (0, 0) (69, 49)\nUNIT = METER\nCRS = EPSG:4326\n" + keys;
        configs.push_back({"degrees with holes, and simplified", degrees});
    }

    for (const Config& c : configs) {
        SCOPED_TRACE(c.name);
        writeText("threads.cfg", c.text);
        for (const char* format : {".glb", ".obj"}) {
            std::string first;
            for (const char* threads : {"1", "2", ""}) {
                SCOPED_TRACE(std::string(format) + " with VENDRAL_THREADS=" + threads);
                if (*threads)
                    ::setenv("VENDRAL_THREADS", threads, 1);
                else
                    ::unsetenv("VENDRAL_THREADS");
                const std::string out = path(std::string("model") + format);
                const Outcome o = run({"--quiet", path("threads.cfg"), out});
                ::unsetenv("VENDRAL_THREADS");
                ASSERT_EQ(o.status, 0) << o.err;
                const std::string bytes = readFile(out);
                ASSERT_FALSE(bytes.empty());
                if (first.empty())
                    first = bytes;
                else
                    EXPECT_TRUE(bytes == first) << "the file differs from the one made with one thread";
                ::unlink(out.c_str());
            }
        }
    }
}

} // namespace
