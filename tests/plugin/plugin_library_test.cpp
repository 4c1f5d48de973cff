// The real shared library, loaded and driven the way a host does: through its one export
// and the host's importer interface only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "examples/dem_writer.h"
#include "platform/host/importer_interface.h"
#include "tests/support/process.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_folder.h"
#include "tests/support/other_raster.h"

namespace {

// Environment variable that answers the options dialog in place of a user: cancel, debug-on or
// debug-off.
const char kAnswer[] = "VENDRAL_OPTIONS_ANSWER";

using testsupport::fileExists;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Loads the library before a test and closes it afterwards, so no test inherits the flag or the
// importer object of the one before. Files go to a temporary folder of the test's own, and the
// dialog's answer variable is put back at the end.
class Plugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the load, because GoogleTest still runs TearDown after a fatal failure in
        // SetUp, and restoreAnswer would otherwise unset a variable that had been set.
        saveAnswer();
        load();
    }

    void TearDown() override
    {
        unload();
        restoreAnswer();
    }

    void load()
    {
        // RTLD_NOW resolves the library's functions at once, so a missing symbol fails here and
        // not in the middle of a test. RTLD_LOCAL keeps its symbols out of later lookups by other
        // libraries.
        library_ = ::dlopen(VENDRAL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << ::dlerror();
        getImporter_ = reinterpret_cast<GetSketchUpModelImporterInterfaceFn>(::dlsym(library_, kImporterExportName));
        ASSERT_NE(getImporter_, nullptr);
    }

    void unload()
    {
        if (library_)
            ::dlclose(library_);
        // With both pointers cleared a second unload does nothing. That happens when a test has
        // unloaded the library itself and TearDown follows.
        library_ = nullptr;
        getImporter_ = nullptr;
    }

    // Goes through the export on each call and keeps no pointer, since an object from before an
    // unload is gone after the next load. The library has to be loaded.
    SketchUpModelImporterInterface* importer() { return getImporter_(); }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    void writeText(const std::string& name, const std::string& text)
    {
        std::FILE* f = std::fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    void writeAsc(const std::string& name)
    {
        // 20 columns by 10 rows with a cell size of 10. The heights are 400 + column + row, so
        // they run from 400 to 428.
        demwriter::AsciiGridHeader h;
        h.ncols = 20;
        h.nrows = 10;
        h.xllcenter = 395005;
        h.yllcenter = 5272105;
        h.cellsize = 10;
        std::string error;
        ASSERT_TRUE(demwriter::writeAsciiGrid(
            path(name), h, [](std::int32_t c, std::int32_t r) { return 400.0f + c + r; }, 2, &error));
    }

    // One complete configuration section. The corners (0, 0) and (19, 9) take in the whole 20 x 10
    // grid of writeAsc, and extra adds further lines to the same section.
    std::string section(const std::string& file, const std::string& extra = "")
    {
        return "[NEW]\nDIR = " + folder_ + "\nFILE = " + file + "\nCORNERS = (0, 0) (19, 9)\n" + extra + "\n";
    }

    // ConvertToModel with standard output captured.
    bool convert(const std::string& cfg, const std::string& output, std::string* log)
    {
        // The capture works on the file descriptor, so it also catches what the library prints and
        // not just the test program's own output.
        testing::internal::CaptureStdout();
        bool result = importer()->ConvertToModel(cfg, output, nullptr);
        *log = testing::internal::GetCapturedStdout();
        return result;
    }

    void answer(const char* value) { ::setenv(kAnswer, value, 1); }

    void saveAnswer()
    {
        const char* old = std::getenv(kAnswer);
        // Tells a variable that was unset from one that was set to an empty text; oldAnswer_ is
        // empty for both.
        hadAnswer_ = old != nullptr;
        oldAnswer_ = old ? old : "";
    }

    void restoreAnswer()
    {
        if (hadAnswer_)
            ::setenv(kAnswer, oldAnswer_.c_str(), 1);
        else
            ::unsetenv(kAnswer);
    }

    testsupport::TempFolder tempFolder_{"plugin_test"};
    // Has to stay below tempFolder_: members are initialised in the order of their declaration,
    // and this one reads the other.
    const std::string folder_ = tempFolder_.path();
    void* library_ = nullptr;
    GetSketchUpModelImporterInterfaceFn getImporter_ = nullptr;
    bool hadAnswer_ = false;
    std::string oldAnswer_;
};

TEST_F(Plugin, OnlyTheExportIsVisible)
{
    // Asks nm for the dynamic symbols the library defines. The posix format puts the name first on
    // a line, followed by a space, which is what the loop below cuts at.
    const testsupport::ProcessResult nm =
        testsupport::runProcess({"/usr/bin/nm", "-D", "--defined-only", "--format=posix", VENDRAL_PLUGIN_PATH});
    ASSERT_EQ(nm.status, 0) << nm.err;
    std::set<std::string> names;
    std::size_t at = 0;
    while (at < nm.out.size()) {
        const std::size_t end = nm.out.find('\n', at);
        const std::string line = nm.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty())
            names.insert(line.substr(0, line.find(' ')));
        // Without a final newline the position jumps to the end of the text, so the last line is
        // still read and the loop ends.
        at = end == std::string::npos ? nm.out.size() : end + 1;
    }
    // Comparing whole sets fails for an additional symbol as well as for a missing export.
    EXPECT_EQ(names, std::set<std::string>{"GetSketchUpModelImporterInterface"});
}

TEST_F(Plugin, TwoExportCallsGiveTheSameObject)
{
    SketchUpModelImporterInterface* first = importer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(importer(), first);
}

TEST_F(Plugin, AnswersTheHostsQueries)
{
    SketchUpModelImporterInterface* i = importer();
    EXPECT_EQ(i->ImporterId(), "Quillon.VendralImporter");
    EXPECT_EQ(i->ExtensionCount(), 1);
    // The index makes no difference: one past the end and a negative one give the same extension
    // as 0.
    for (std::int32_t index : {0, 1, -1})
        EXPECT_EQ(i->ExtensionAt(index), "cfg") << index;
    EXPECT_EQ(i->FilterDescription(), "Vendral Files (*.cfg)");
    EXPECT_TRUE(i->HasOptionsDialog());
    EXPECT_FALSE(i->FlagQuery());
    EXPECT_EQ(i->ZeroQuery(), 0);
    i->EmptyHook();
}

// With the flag off nothing but the configuration's own messages reaches standard output;
// the result says whether a model file was written.
TEST_F(Plugin, ConvertReportsWhetherAModelWasWritten)
{
    writeAsc("a.asc");
    writeText("c.txt", "text\n");
    writeText("one.cfg", section("a.asc"));
    writeText("skipped.cfg", section("c.txt"));
    // Five sections, of which the second has no CORNERS. That one fault fails the whole conversion
    // although the other four are complete, and it is reported once.
    writeText("faulty.cfg", section("a.asc") + "[NEW]\nDIR = " + folder_ + "\nFILE = a.asc\n" + section("a.asc") +
                                section("a.asc") + section("a.asc"));
    struct Case {
        const char* cfg;
        const char* output;
        bool result;
        std::string log;
    };
    // Every case has an output name of its own, so the check for the file can't be misled by one
    // that an earlier case wrote. one.OBJ shows that the extension may be in capitals.
    const Case cases[] = {
        {"missing.cfg", "missing.glb", false, ""},
        {"faulty.cfg", "faulty.glb", false, "ERROR: Parameter [INPUT] CORNERS is missing.\n"},
        // No readable section: no terrain, so no model, and why whatever the flag.
        {"skipped.cfg", "skipped.glb", false, testsupport::otherFileLines(path("c.txt"), 0, "unknown file type")},
        {"one.cfg", "one.glb", true, ""},
        // A failed save says why, whatever the flag.
        {"one.cfg", "one.txt", false, "ERROR: The model could not be saved: unsupported request.\n"},
        {"one.cfg", "no-such-folder/one.glb", false,
         "ERROR: The model could not be saved: No such file or directory.\n"},
        {"one.cfg", "one.OBJ", true, ""},
    };
    for (const Case& c : cases) {
        std::string log;
        EXPECT_EQ(convert(path(c.cfg), path(c.output), &log), c.result) << c.cfg << " " << c.output;
        EXPECT_EQ(log, c.log) << c.cfg;
        // A conversion that returns false must also leave no file behind under the output name.
        EXPECT_EQ(fileExists(path(c.output)), c.result) << c.cfg << " " << c.output;
    }
}

TEST_F(Plugin, OptionsDialogSetsTheFlagOnlyWithOk)
{
    writeAsc("a.asc");
    writeText("one.cfg", section("a.asc"));
    // This line appears in the log when the flag is on and is absent when it is off, so it shows
    // the state of the flag from outside the library.
    const std::string found = "INFO: Found a total of 1 sections in the configuration file.\n";
    struct Step {
        const char* answer;
        bool logged;
    };
    // The order matters, as each step starts from the flag the step before left. That is how
    // cancel can be expected to give false the first time and true the second.
    const Step steps[] = {
        {"cancel", false},    // starts off; Cancel keeps it off
        {"debug-on", true},   // OK with the box ticked
        {"cancel", true},     // Cancel keeps it on
        {"debug-off", false}, // OK with the box cleared
    };
    for (const Step& s : steps) {
        answer(s.answer);
        importer()->ShowOptionsDialog();
        std::string log;
        EXPECT_TRUE(convert(path("one.cfg"), path("one.glb"), &log));
        EXPECT_EQ(contains(log, found), s.logged) << s.answer << "\n" << log;
        // Standard output is no terminal here, so no console: the log goes to it plainly.
        EXPECT_FALSE(contains(log, "Import completed")) << log;
        EXPECT_FALSE(contains(log, "DLL version")) << log;
    }
}

TEST_F(Plugin, NoTerminalAndNoAnswerLeavesTheFlag)
{
    writeAsc("a.asc");
    writeText("one.cfg", section("a.asc"));
    // The child can give up its terminal, change its environment and redirect its output without
    // touching the test program. A forked child is also no process group leader, which setsid
    // requires.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid(); // no controlling terminal: the dialog ends as Cancel
        ::setenv(kAnswer, "debug-on", 1);
        importer()->ShowOptionsDialog();
        ::unsetenv(kAnswer);
        // The first dialog turned the flag on through the answer. This one has neither answer nor
        // terminal and must leave it on.
        importer()->ShowOptionsDialog();
        // The flag is still on when the conversion writes its log; the exit code tells.
        std::string out = path("noterm.log");
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        importer()->ConvertToModel(path("one.cfg"), path("one.glb"), nullptr);
        // Output to a file is buffered, so it has to be flushed before fstat reads the size; _exit
        // would not flush it either. With the flag off this conversion prints nothing, so a size
        // above 0 proves the flag is on.
        std::fflush(stdout);
        struct stat info;
        ::fstat(fd, &info);
        ::_exit(info.st_size > 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so a crash is told apart from a wrong result
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Plugin, UnloadDeletesTheObjectAndReloadStartsWithTheFlagOff)
{
    writeAsc("a.asc");
    writeText("one.cfg", section("a.asc"));
    answer("debug-on");
    importer()->ShowOptionsDialog();
    unload();
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is still in the process.
    // Null therefore shows that unload dropped the last reference.
    EXPECT_EQ(::dlopen(VENDRAL_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library was unloaded";
    load();
    std::string log;
    EXPECT_TRUE(convert(path("one.cfg"), path("one.glb"), &log));
    EXPECT_EQ(log, "") << "a fresh object has the flag off";

    // Unloading before the export was ever called has nothing to delete.
    unload();
    // This third copy is the one that is closed without a call to the export: load looks the
    // function up but does not call it, and TearDown unloads next.
    load();
}

// On a terminal: the dialog drawn by the plug-in, OK with the box ticked, then two
// conversions that each open a fresh console titled "Vendral Debug Window".
TEST_F(Plugin, OkOnTheTerminalDialogOpensAConsoleForEveryConversion)
{
    writeAsc("a.asc");
    writeText("one.cfg", section("a.asc"));
    unload(); // the child loads its own copy
    testpty::PtySession session;
    // The body's result is the exit code checked below: 10 when the library did not load, 20 when
    // the conversions did not end as expected, 0 otherwise.
    ASSERT_TRUE(session.start([&]() {
        ::unsetenv(kAnswer);
        void* library = ::dlopen(VENDRAL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return 10;
        auto get = reinterpret_cast<GetSketchUpModelImporterInterfaceFn>(::dlsym(library, kImporterExportName));
        SketchUpModelImporterInterface* i = get();
        i->ShowOptionsDialog();
        // A mark in the output between the dialog and the conversions. It is flushed at once so
        // that it comes before whatever the library writes next.
        std::printf("dialog closed\n");
        std::fflush(stdout);
        bool first = i->ConvertToModel(path("one.cfg"), path("one.glb"), nullptr);
        bool second = i->ConvertToModel(path("missing.cfg"), path("two.glb"), nullptr);
        ::dlclose(library);
        return first && !second ? 0 : 20;
    }));
    // The Cancel button shows that the dialog has been drawn; the keys are sent after that.
    ASSERT_TRUE(session.waitFor("[ Cancel ]")) << session.output();
    // Two tabs, a space and a return. They have to end the dialog as OK with the box ticked, or no
    // console title would follow.
    session.send("\t\t \r");
    EXPECT_EQ(session.finish(), 0) << session.output();
    const std::string& out = session.output();
    std::size_t closed = out.find("dialog closed");
    ASSERT_NE(closed, std::string::npos) << out;
    // The terminal sequence that sets a window title: escape, ]0;, the text, and a bell character
    // as its end.
    const std::string title = "\033]0;Vendral Debug Window\007";
    std::size_t firstTitle = out.find(title, closed);
    ASSERT_NE(firstTitle, std::string::npos) << out;
    // Each search starts where the one before found its text, so the order is checked along with
    // the presence: dialog closed, first title, completed, second title, failed. The line ends are
    // \r\n because a terminal turns a newline into both.
    std::size_t completed = out.find("Import completed\r\n", firstTitle);
    ASSERT_NE(completed, std::string::npos) << out;
    std::size_t secondTitle = out.find(title, completed);
    ASSERT_NE(secondTitle, std::string::npos) << out;
    EXPECT_NE(out.find("Could not open configuration file. Aborting...Import failed\r\n", secondTitle),
              std::string::npos)
        << out;
    EXPECT_TRUE(contains(out, "INFO: Found a total of 1 sections in the configuration file.\r\n")) << out;
    // The test program has no Importers folder beside it, so there is no version to print.
    EXPECT_FALSE(contains(out, "DLL version")) << out;
}

} // namespace
