// What the host's exit status says about the model: 0 only when a model with all of its
// terrain was written. Failures inside the model are armed in the plug-in's copy of the API
// stand-in through VENDRAL_SUAPI_FAIL.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "examples/dem_writer.h"

extern char** environ;

namespace {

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

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class HostOutcome : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "host_outcome_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        demwriter::AsciiGridHeader h;
        h.ncols = 20;
        h.nrows = 10;
        h.xllcenter = 395005;
        h.yllcenter = 5272105;
        h.cellsize = 10;
        std::string error;
        ASSERT_TRUE(demwriter::writeAsciiGrid(
            path("a.asc"), h, [](std::int32_t c, std::int32_t r) { return 500.0f + c + r; }, 2, &error))
            << error;
    }

    void TearDown() override
    {
        const std::string command = "rm -rf '" + folder_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    void writeText(const std::string& name, const std::string& text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
    }

    std::string section(const std::string& file) const
    {
        return "[NEW]\nDIR = " + folder_ + "\nFILE = " + file + "\nCORNERS = (0, 0) (99, 99)\nSEGMENTS = 2, 2\n";
    }

    // The host with standard input from input, outputs into files, and failArmed (if not
    // empty) as VENDRAL_SUAPI_FAIL.
    Outcome run(const std::vector<std::string>& args, const std::string& failArmed = "",
                const std::string& input = "/dev/null") const
    {
        std::vector<std::string> argv{VENDRAL_HOST_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("VENDRAL_OPTIONS_ANSWER=", 0) != 0 && entry.rfind("VENDRAL_SUAPI_FAIL=", 0) != 0)
                env.push_back(entry);
        }
        if (!failArmed.empty())
            env.push_back("VENDRAL_SUAPI_FAIL=" + failArmed);
        std::vector<char*> cenv;
        for (std::string& e : env)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);

        const std::string outPath = path("stdout.txt"), errPath = path("stderr.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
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

TEST_F(HostOutcome, ExitStatusFollowsTheTerrainBuilt)
{
    writeText("text.txt", "text\n");
    writeText("one.cfg", section("a.asc"));
    writeText("skipped.cfg", section("text.txt") + section("missing.asc"));
    writeText("partly.cfg", section("text.txt") + section("a.asc"));
    const char* const incomplete = "ERROR: The terrain of file section 0 could not be built completely.\n";
    struct Case {
        const char* what;
        const char* cfg;
        std::vector<std::string> options;
        const char* failArmed;
        int status;
        const char* line; // on standard output
    };
    const Case cases[] = {
        {"built", "one.cfg", {}, "", 0, ""},
        {"all skipped", "skipped.cfg", {}, "", 1, "WARNING: File section 1 built no terrain: file not found.\n"},
        {"all skipped, debug", "skipped.cfg", {"--debug"}, "", 1,
         "ERROR: Input file not found or unknown file type. Ignoring file section 1.\n"
         "WARNING: File section 1 built no terrain: file not found.\n"},
        {"one skipped", "partly.cfg", {}, "", 0,
         "WARNING: File section 0 built no terrain: unexpected input file extension.\n"},
        {"group refused at a segment", "one.cfg", {}, "SUGroupCreate:3", 1, incomplete},
        {"group refused at a segment, debug", "one.cfg", {"--debug"}, "SUGroupCreate:3", 1, incomplete},
        {"fill refused", "one.cfg", {}, "SUEntitiesFill:2", 1, incomplete},
        {"save refused", "one.cfg", {}, "SUModelSaveToFile:1", 1, ""},
    };
    for (const Case& c : cases) {
        writeText("model.glb", "an older model\n");
        std::vector<std::string> args = c.options;
        args.push_back(path(c.cfg));
        args.push_back(path("model.glb"));
        const Outcome o = run(args, c.failArmed);
        EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.out << o.err;
        EXPECT_TRUE(contains(o.out, c.line)) << c.what << "\n" << o.out;
        const bool kept = readFile(path("model.glb")) == "an older model\n";
        EXPECT_EQ(kept, c.status != 0) << c.what;
        if (c.status != 0) {
            EXPECT_TRUE(contains(o.err, "failed; no model written")) << c.what << "\n" << o.err;
        }
    }
}

TEST_F(HostOutcome, ConfigurationFromStandardInput)
{
    writeText("one.cfg", section("a.asc"));
    const Outcome o = run({"--quiet", "-", path("model.glb")}, "", path("one.cfg"));
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    struct stat info;
    EXPECT_EQ(::stat(path("model.glb").c_str(), &info), 0);

    writeText("empty.cfg", "");
    const Outcome empty = run({"--quiet", "-", path("empty.glb")}, "", path("empty.cfg"));
    EXPECT_EQ(empty.status, 1) << "an empty stream holds no section";
    EXPECT_TRUE(contains(empty.out, "ERROR: No configuration parameters found.\n")) << empty.out;

    // A device other than a terminal is no configuration.
    const Outcome device = run({"--quiet", "--debug", "-", path("null.glb")});
    EXPECT_EQ(device.status, 1);
    EXPECT_EQ(device.out, "Could not open configuration file. Aborting...");
}

} // namespace
