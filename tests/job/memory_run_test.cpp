// Memory running out at any allocation of a run: the run fails or throws (the plug-in turns
// that into a failed import), the older model file stays as it was, and nothing leaks (the
// sanitizer build checks at exit). operator new is replaced in this test program only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "config/configuration.h"
#include "examples/dem_writer.h"
#include "job/import_job.h"

// The replacement pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> allocations{0};
std::atomic<long> failAt{0}; // 0: never

} // namespace

namespace {

// Null when the armed allocation is reached (or malloc fails).
void* allocate(std::size_t size)
{
    const long n = ++allocations;
    if (failAt.load() != 0 && n == failAt.load())
        return nullptr;
    return std::malloc(size ? size : 1);
}

void* allocateOrThrow(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}

} // namespace

// Every form, so that no allocation of the program goes past the count or is freed by
// another allocator.
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
// The nothrow forms are counted but not failed: PROJ leaks a context whose creation runs out
// of memory half way, which is PROJ's own matter (see __lsan_default_suppressions).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// The leak checker of the sanitizer build asks for this; PROJ's half-made contexts (and the
// database handles they hold) are not ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libproj.so\nleak:libsqlite3.so\n";
}

namespace {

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

TEST(RunOutOfMemory, EveryAllocationOfARunMayFail)
{
    std::string folder = ::testing::TempDir() + "memory_run_XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    demwriter::AsciiGridHeader h;
    h.ncols = 12;
    h.nrows = 8;
    h.xllcenter = 395005;
    h.yllcenter = 5272105;
    h.cellsize = 10;
    std::string error;
    ASSERT_TRUE(demwriter::writeAsciiGrid(folder + "/a.asc", h, [](std::int32_t c, std::int32_t r) { return float(c + r); },
                                          2, &error));
    // A GeoTIFF beside it, of tiles that workers share, joined to the grid.
    demwriter::GeoTiffOptions tiff;
    tiff.width = 48;
    tiff.height = 32;
    tiff.tileWidth = tiff.tileHeight = 16;
    tiff.deflate = true;
    tiff.pixelScale[0] = tiff.pixelScale[1] = 10;
    tiff.tiePoint[3] = 395115;
    tiff.tiePoint[4] = 5272185;
    tiff.epsg = 32633;
    ASSERT_TRUE(demwriter::writeGeoTiff(folder + "/b.tif", tiff,
                                        [](std::int32_t c, std::int32_t r) { return float(c * 2 + r); }, &error))
        << error;
    ::setenv("VENDRAL_THREADS", "4", 1);
    const std::string section = "[NEW]\nDIR = " + folder + "\nFILE = a.asc\nCORNERS = (0, 0) (99, 99)\nSEGMENTS = 2, 2\n";
    const std::string tiled = "[NEW]\nDIR = " + folder + "\nFILE = b.tif\nCORNERS = (0, 0) (47, 31)\nSEGMENTS = 2, 2\n";
    std::FILE* cfg = std::fopen((folder + "/three.cfg").c_str(), "wb");
    ASSERT_NE(cfg, nullptr);
    std::fputs((section + section + tiled).c_str(), cfg);
    std::fclose(cfg);
    const std::string output = folder + "/model.glb";

    // One run without failures counts the allocations there are to fail.
    auto attempt = [&](long at, bool* saved, std::string* log) {
        std::FILE* old = std::fopen(output.c_str(), "wb");
        std::fputs("an older model\n", old);
        std::fclose(old);
        ImportJob job;
        testing::internal::CaptureStdout();
        const bool loaded = job.loadConfiguration((folder + "/three.cfg").c_str()) == 3;
        allocations = 0;
        failAt = at;
        bool threw = false;
        try {
            *saved = job.run(output.c_str(), nullptr);
        } catch (const std::bad_alloc&) {
            threw = true;
            *saved = false;
        }
        failAt = 0;
        *log = testing::internal::GetCapturedStdout();
        job.discardSections();
        EXPECT_TRUE(loaded);
        return threw;
    };
    bool saved = false;
    std::string log;
    attempt(0, &saved, &log);
    ASSERT_TRUE(saved);
    EXPECT_EQ(log.find("built no terrain"), std::string::npos) << log; // every section counts
    const long total = allocations.load();
    ASSERT_GT(total, 10);

    // Every allocation while they are few, else an even spread of about 200 of them.
    const long stride = total > 200 ? total / 200 : 1;
    int failed = 0;
    for (long at = 1; at <= total; at += stride) {
        const bool threw = attempt(at, &saved, &log);
        if (!saved) {
            ++failed;
            EXPECT_EQ(readFile(output), "an older model\n") << "allocation " << at << " of " << total;
            // The user hears why: the run's log names memory (what is thrown, the plug-in says).
            if (!threw) {
                EXPECT_NE(log.find("out of memory"), std::string::npos) << "allocation " << at << " of " << total
                                                                        << "\n" << log;
            }
        }
    }
    EXPECT_GT(failed, 0);
    ::unsetenv("VENDRAL_THREADS");
    const std::string command = "rm -rf '" + folder + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
