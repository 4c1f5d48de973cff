// vendral-import as a user runs it.
#include <gtest/gtest.h>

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

namespace {

const char kExample[] = VENDRAL_SOURCE_DIR "/examples/example.cfg";
const char kExampleSummary[] = ": 12 groups, 75684 triangles, latitude 47.594660 longitude 13.603368\n";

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
    EXPECT_TRUE(contains(run({kExample, "model.txt"}).err, "OUTPUT must end in .glb or .obj: model.txt"));
    EXPECT_FALSE(fileExists("model.txt"));
}

TEST_F(Host, HelpVersionAndInfo)
{
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "usage: vendral-import [--debug] [--options] [--plugin PATH] [--quiet] CONFIG OUTPUT"));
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
    EXPECT_TRUE(contains(missing.err, "failed")) << missing.err;

    Outcome glb = run({kExample, path("example.GLB")});
    EXPECT_EQ(glb.status, 0) << glb.err;
    EXPECT_EQ(glb.out, "File is TIFF (0x4949 42)\n") << "standard output carries only the import's log";
    EXPECT_EQ(glb.err, path("example.GLB") + kExampleSummary) << "no bar when standard error is no terminal";

    Outcome obj = run({"--quiet", kExample, path("example.obj")});
    EXPECT_EQ(obj.status, 0);
    EXPECT_EQ(obj.err, "");
    EXPECT_TRUE(fileExists(path("example.obj")));

    writeText("skipped.cfg", "[NEW]\nDIR = " + folder_.path() + "\nFILE = c.txt\nCORNERS = (0, 0) (9, 9)\n");
    Outcome skipped = run({path("skipped.cfg"), path("empty.glb")});
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(skipped.err, path("empty.glb") + ": 0 groups, 0 triangles, no geolocation\n");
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
    std::size_t summary = out.find(path("example.glb") + ": 12 groups");
    ASSERT_NE(title, std::string::npos) << out;
    ASSERT_NE(version, std::string::npos) << out;
    ASSERT_NE(saved, std::string::npos) << out;
    ASSERT_NE(summary, std::string::npos) << out;
    EXPECT_LT(title, version);
    EXPECT_LT(saved, summary);
    EXPECT_FALSE(contains(out, "Vendral Processing...")) << "no bar across the log";
}

TEST_F(Host, ProgressBarOnATerminal)
{
    testpty::PtySession session;
    ASSERT_TRUE(session.startProgram({VENDRAL_HOST_PATH, kExample, path("example.glb")}, {"VENDRAL_OPTIONS_ANSWER"}));
    EXPECT_EQ(session.finish(), 0) << session.output();
    const std::string& out = session.output();
    std::size_t bar = out.find("% Vendral Processing...");
    ASSERT_NE(bar, std::string::npos) << out;
    EXPECT_TRUE(contains(out, "\r\033[K[#")) << out;
    std::size_t erased = out.rfind("\r\033[K");
    std::size_t summary = out.find(path("example.glb") + ": 12 groups, 75684 triangles");
    ASSERT_NE(summary, std::string::npos) << out;
    EXPECT_LT(bar, erased);
    EXPECT_LT(erased, summary) << "the bar is erased before the summary";

    testpty::PtySession quiet;
    ASSERT_TRUE(quiet.startProgram({VENDRAL_HOST_PATH, "--quiet", kExample, path("quiet.glb")}, {"VENDRAL_OPTIONS_ANSWER"}));
    EXPECT_EQ(quiet.finish(), 0);
    EXPECT_EQ(quiet.output(), "File is TIFF (0x4949 42)\r\n");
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

    testpty::PtySession cancel;
    ASSERT_TRUE(cancel.startProgram({VENDRAL_HOST_PATH, "--options", kExample, path("cancel.glb")},
                                    {"VENDRAL_OPTIONS_ANSWER"}));
    ASSERT_TRUE(cancel.waitFor("[ Cancel ]"));
    cancel.send("\t\t \033"); // tick the box, then Escape
    EXPECT_EQ(cancel.finish(), 0);
    EXPECT_FALSE(contains(cancel.output(), "Import completed")) << cancel.output();
    EXPECT_FALSE(contains(cancel.output(), "INFO: Found")) << cancel.output();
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

} // namespace
