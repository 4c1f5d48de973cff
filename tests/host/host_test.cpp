// vendral-import as a user runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "examples/dem_writer.h"
#include "tests/support/example_log.h"
#include "tests/host/pty_session.h"

extern char** environ;

namespace {

const char kExample[] = VENDRAL_SOURCE_DIR "/examples/example.cfg";
const char kExampleSummary[] = ": 13 groups, 75922 triangles, latitude 47.594660 longitude 13.603368\n";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string maskTimes(const std::string& log)
{
    return std::regex_replace(log, std::regex("Mesh created after [0-9.]+ sec"), "Mesh created after # sec");
}

class Host : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "host_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }

    void TearDown() override
    {
        std::string command = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    void writeText(const std::string& name, const std::string& text)
    {
        std::ofstream(path(name), std::ios::binary) << text;
    }

    // Runs the host with standard input from /dev/null and no answer for the dialog, its
    // standard output and error into files (so neither is a terminal).
    Outcome run(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{VENDRAL_HOST_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("VENDRAL_OPTIONS_ANSWER=", 0) != 0)
                env.push_back(*e);
        std::vector<char*> cenv;
        for (std::string& e : env)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);

        const std::string outPath = path("stdout.txt"), errPath = path("stderr.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        Outcome o;
        if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        o.out = readFile(outPath);
        o.err = readFile(errPath);
        return o;
    }

    std::string folder_;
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

    writeText("skipped.cfg", "[NEW]\nDIR = " + folder_ + "\nFILE = c.txt\nCORNERS = (0, 0) (9, 9)\n");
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
    std::size_t summary = out.find(path("example.glb") + ": 13 groups");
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
    std::size_t summary = out.find(path("example.glb") + ": 13 groups, 75922 triangles");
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
