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

#if defined(__SANITIZE_ADDRESS__)
#define ROBUST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROBUST_ASAN 1
#endif
#endif

namespace robust {

namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::chmod(path, 0700);
    return ::remove(path);
}

int allowEntry(const char* path, const struct stat* info, int type, struct FTW*)
{
    if (type == FTW_D || type == FTW_DNR)
        ::chmod(path, 0700);
    (void)info;
    return 0;
}

} // namespace

Folder::Folder()
{
    std::string pattern = ::testing::TempDir() + "robust_XXXXXX";
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
    EXPECT_FALSE(path_.empty());
}

Folder::~Folder()
{
    if (path_.empty())
        return;
    // Folders made read-only by a test are opened again first, top down.
    ::nftw(path_.c_str(), allowEntry, 16, FTW_PHYS);
    ::nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string Folder::write(const std::string& name, const std::string& bytes) const
{
    const std::string full = at(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << full;
    return full;
}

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

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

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

Import importInProcess(const std::string& cfgPath, const std::string& outputPath)
{
    Import result;
    ImportJob job;
    job.setDebugFlag(true);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    result.sections = job.loadConfiguration(cfgPath.c_str());
    if (result.sections > 0)
        result.result = job.run(outputPath.c_str(), nullptr);
    result.log = ::testing::internal::GetCapturedStdout();
    result.errors = ::testing::internal::GetCapturedStderr();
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
    const std::string host = VENDRAL_BIN_DIR "/vendral-import";
    std::vector<char*> argv{const_cast<char*>(host.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
#ifdef ROBUST_ASAN
    // The sanitizer reserves far more address space than any limit allows; its allocator
    // refuses large requests itself instead.
    std::string asanOptions = "detect_leaks=1:allocator_may_return_null=1";
    if (addressSpaceLimit)
        asanOptions += ":max_allocation_size_mb=" + std::to_string(addressSpaceLimit >> 20);
#endif
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
#ifdef ROBUST_ASAN
        ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
#else
        if (addressSpaceLimit) {
            struct rlimit limit{addressSpaceLimit, addressSpaceLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
#endif
        ::execv(host.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage{};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakRssKb = usage.ru_maxrss;
    }
    return run;
}

std::vector<double> objVertices(const std::string& path)
{
    std::vector<double> values;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("v ", 0) != 0)
            continue;
        // strtod reads "nan" and "inf" too, which is what the callers look for.
        const char* at = line.c_str() + 2;
        for (int i = 0; i < 3; ++i) {
            char* end = nullptr;
            values.push_back(std::strtod(at, &end));
            at = end;
        }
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
