/*
 * Imports for the robustness tests run in two ways here: inside the test process with captured
 * output, or by the host program in a child whose status, output and peak memory are collected.
 * For the second way the test binary is executed again, and a global object's constructor, seeing
 * an environment variable, launches the host before main is reached. runHost and that constructor
 * share two environment variables and a one-line temporary file with exit code and peak. The
 * remaining functions generate small inputs and scan written .obj text.
 */
#include "tests/robustness/robust_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/configuration.h"
#include "job/import_job.h"

#if defined(__SANITIZE_THREAD__)
#define ROBUST_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer by a macro, Clang through __has_feature. The __has_feature call
// needs its own nested #if, because a compiler without it cannot parse that expression.
#define ROBUST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROBUST_ASAN 1
#endif
#endif

namespace robust {

namespace {

// The test program started again as a trampoline: it runs the host given on its command
// line and reports the host's exit status and peak resident set into the file named by
// kPeakFileVariable. A child forked from the test program itself would report the test
// program's own peak, which its copied pages carry into the child.
const char* const kPeakFileVariable = "ROBUST_PEAK_FILE";
const char* const kLimitVariable = "ROBUST_ADDRESS_LIMIT";

struct Trampoline {
    // Returns at once in a normal test run. In the relaunched process it ends in _exit on every
    // path, so main and the tests are never reached there.
    Trampoline()
    {
        const char* peakFile = std::getenv(kPeakFileVariable);
        if (!peakFile)
            return;
        // A constructor gets no argc or argv, so the arguments come from /proc, where a NUL byte
        // ends each one: "a\0bc\0" gives "a" and "bc".
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t end = line.find('\0', at);
            args.push_back(line.substr(at, end - at));
            at = end == std::string::npos ? line.size() : end + 1;
        }
        // args[0] is the test binary itself; the host's path must follow as args[1] and becomes
        // the host's argv[0].
        if (args.size() < 2)
            ::_exit(127);
        std::vector<char*> argv;
        for (std::size_t i = 1; i < args.size(); ++i)
            argv.push_back(args[i].data());
        argv.push_back(nullptr);
        const char* limitText = std::getenv(kLimitVariable);
        const unsigned long long limit = limitText ? std::strtoull(limitText, nullptr, 10) : 0;
        const pid_t host = ::fork();
        if (host == 0) {
            // Set after the fork, so the limit binds the host alone and this process can still
            // write the peak file.
            if (limit) {
                struct rlimit rl{limit, limit};
                ::setrlimit(RLIMIT_AS, &rl);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        struct rusage usage{};
        int code = 127;
        // wait4 reports the usage of this one child. A host killed by signal 11 gives 128 + 11 =
        // 139; a failed fork leaves 127.
        if (host > 0 && ::wait4(host, &status, 0, &usage) == host)
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::FILE* out = std::fopen(peakFile, "w")) {
            std::fprintf(out, "%d %ld\n", code, usage.ru_maxrss);
            std::fclose(out);
        }
        ::_exit(code);
    }
};
const Trampoline trampoline;

} // namespace

std::string cfgSection(const std::string& dir, const std::string& file, const std::string& corners,
                       const std::string& extra)
{
    return "[NEW]\nDIR = " + dir + "\nFILE = " + file + "\nCORNERS = " + corners + "\n" + extra;
}

std::string ascGrid(int ncols, int nrows)
{
    std::string text = "ncols " + std::to_string(ncols) + "\nnrows " + std::to_string(nrows) +
                       "\nxllcorner 500000\nyllcorner 5200000\ncellsize 10\n";
    for (int r = 0; r < nrows; ++r) {
        for (int c = 0; c < ncols; ++c)
            text += std::to_string(r * 100 + c) + (c + 1 < ncols ? " " : "\n");
    }
    return text;
}

Import importInProcess(const std::string& cfgPath, const std::string& outputPath, bool debug)
{
    Import result;
    ImportJob job;
    job.setDebugFlag(debug);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Loading runs under the captures too, so its messages are in the log even when no section is
    // found and run is skipped.
    result.sections = job.loadConfiguration(cfgPath.c_str());
    if (result.sections > 0)
        result.result = job.run(outputPath.c_str(), nullptr);
    result.log = ::testing::internal::GetCapturedStdout();
    result.errors = ::testing::internal::GetCapturedStderr();
    // Both captures have ended by now, so a failure message is not swallowed by them. The section
    // list and current section are globals and must be empty again, or a later import in this
    // process would start with leftovers.
    EXPECT_EQ(SectionList.count, 0);
    EXPECT_EQ(currentSection, nullptr);
    return result;
}

bool hostAvailable()
{
    return ::access(VENDRAL_BIN_DIR "/vendral-import", X_OK) == 0 &&
           ::access(VENDRAL_BIN_DIR "/Importers/vendralimporter.so", R_OK) == 0;
}

HostRun runHost(const std::vector<std::string>& args, std::uint64_t addressSpaceLimit)
{
    HostRun run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return run;
    // mkstemp replaces the XXXXXX in place, so afterwards this string is the real file name. The
    // file stays empty until the relaunched process writes to it.
    std::string peakFile = ::testing::TempDir() + "robust_peak_XXXXXX";
    const int peakFd = ::mkstemp(peakFile.data());
    if (peakFd < 0)
        return run;
    ::close(peakFd);
    std::string self = "/proc/self/exe";
    std::string host = VENDRAL_BIN_DIR "/vendral-import";
    std::vector<char*> argv{self.data(), host.data()};
    // argv holds pointers into these strings, so the vector must neither change nor go away before
    // execv.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string asanOptions = "detect_leaks=1:allocator_may_return_null=1";
    // The shift turns bytes into whole mebibytes: 536870912 becomes 512.
    if (addressSpaceLimit)
        asanOptions += ":max_allocation_size_mb=" + std::to_string(addressSpaceLimit >> 20);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::setenv(kPeakFileVariable, peakFile.c_str(), 1);
#ifdef ROBUST_ASAN
        // The sanitizer reserves far more address space than any limit allows; its allocator
        // refuses large requests itself instead.
        ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
#elif defined(ROBUST_TSAN)
        // The same for the thread sanitizer, whose allocator takes the same limit.
        if (addressSpaceLimit)
            ::setenv("TSAN_OPTIONS", ("allocator_may_return_null=1:max_allocation_size_mb=" +
                                      std::to_string(addressSpaceLimit >> 20)).c_str(), 1);
#else
        if (addressSpaceLimit)
            ::setenv(kLimitVariable, std::to_string(addressSpaceLimit).c_str(), 1);
#endif
        ::execv(self.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    // Reading ends only when every write end is closed, which is why the parent closes its own
    // first. Draining the pipe before waitpid keeps a child with much output from blocking on a
    // full pipe while the parent waits for it.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::istringstream peak(readFile(peakFile));
        int code = -1;
        // If the relaunched process died before writing, the file is empty, the extraction fails
        // and the status from waitpid stands.
        if (peak >> code >> run.peakRssKb)
            run.status = code;
    }
    ::unlink(peakFile.c_str());
    return run;
}

std::vector<double> objVertices(const std::string& path)
{
    std::vector<double> values;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        // The space in the prefix keeps out "vn" and "vt" lines.
        if (line.rfind("v ", 0) != 0)
            continue;
        // strtod reads "nan" and "inf" too, which is what the callers look for.
        const char* at = line.c_str() + 2;
        double file[3];
        for (double& value : file) {
            char* end = nullptr;
            // Where no number can be read, strtod gives 0 and leaves the position unchanged, so a
            // missing coordinate counts as 0. For "v 1 2 3" the values stored below are 1, -3, 2.
            value = std::strtod(at, &end);
            at = end;
        }
        // The file's x east, y up, z south as the model's x east, y north, z up.
        values.insert(values.end(), {file[0], -file[2], file[1]});
    }
    return values;
}

int objGroups(const std::string& path)
{
    int groups = 0;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line))
        groups += line.rfind("g ", 0) == 0 ? 1 : 0;
    return groups;
}

} // namespace robust
