// An import under an address-space limit (RLIMIT_AS), in a child process whose limit the test
// sets from the address space the child already takes: the run either writes the very file
// it writes without a limit, or fails naming memory; it never leaves a partial model or the
// save's generic failure. The sanitizer builds reserve far more address space than any such
// limit allows, so there the test is skipped.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <tiffio.h>

#include "examples/dem_writer.h"
#include "geotiff/block_copy.h"
#include "geotiff/tiff_handle.h"
#include "geotiff/tiff_messages.h"
#include "job/import_job.h"
#include "tests/support/limit_raster.h"
#include "tests/support/temp_folder.h"

namespace {

using testsupport::readFile;
using testsupport::TempFolder;

// The address space the process takes now, in bytes.
[[maybe_unused]] std::uint64_t addressSpace()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

[[maybe_unused]] bool limitAddressSpace(std::uint64_t bytes)
{
    struct rlimit space {};
    if (::getrlimit(RLIMIT_AS, &space) != 0)
        return false;
    space.rlim_cur = static_cast<rlim_t>(bytes);
    return ::setrlimit(RLIMIT_AS, &space) == 0;
}

// Large blocks each mapped of their own and unmapped when freed, whatever was freed before:
// otherwise the allocator raises the size it maps from as large blocks are freed, and a block
// freed by an earlier run could serve a later one inside the address space already taken.
[[maybe_unused]] void keepLargeBlocksMapped()
{
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

struct LimitedRun {
    bool finished = false; // the child exited by itself
    bool saved = false;
    std::string log;
};

// In a child: one run without a limit (PROJ, libtiff and the allocator set up, the arena
// trimmed), then the limit at the address space taken plus margin, and the run again into
// output. margin 0: no limit for the second run either.
[[maybe_unused]] LimitedRun runLimited(const std::string& config, const std::string& output, std::uint64_t margin)
{
    const std::string logPath = output + ".log";
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        keepLargeBlocksMapped();
        std::FILE* log = std::freopen(logPath.c_str(), "w", stdout);
        if (!log)
            ::_exit(3);
        {
            ImportJob warmUp;
            ::setenv("VENDRAL_THREADS", "1", 1);
            if (warmUp.loadConfiguration(config.c_str()) <= 0 || !warmUp.run((output + ".first.glb").c_str(), nullptr))
                ::_exit(4);
        }
        ::unlink((output + ".first.glb").c_str());
        std::fflush(stdout);
        if (::ftruncate(fileno(stdout), 0) != 0 || std::fseek(stdout, 0, SEEK_SET) != 0)
            ::_exit(5);
        // Every thread the run may ask for: the limit decides how many it gets.
        ::setenv("VENDRAL_THREADS", "1024", 1);
        ImportJob job;
        if (job.loadConfiguration(config.c_str()) <= 0)
            ::_exit(6);
        ::malloc_trim(0);
        if (margin != 0 && !limitAddressSpace(addressSpace() + margin))
            ::_exit(7);
        bool saved = false;
        try {
            saved = job.run(output.c_str(), nullptr);
        } catch (const std::bad_alloc&) {
            std::printf("ERROR: The import failed: out of memory.\n"); // as the plug-in says it
        }
        std::fflush(stdout);
        ::_exit(saved ? 0 : 1);
    }
    LimitedRun run;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return run;
    run.finished = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    run.saved = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.log = readFile(logPath);
    if (!run.finished)
        run.log += "(child ended with status " + std::to_string(status) + ")";
    return run;
}

// A raster whose heights (4 MiB) and model (some 60 MiB) a small margin cannot hold: from no
// room at all to room for everything, each run writes the file of the run without a limit or
// fails naming memory.
TEST(AddressLimit, AnImportWritesTheSameFileOrFailsNamingMemory)
{
#ifdef VENDRAL_SANITIZED
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#else
    TempFolder folder("address_limit");
    std::string error;
    ASSERT_TRUE(testsupport::writeLimitTerrain(folder.at("dem.tif"), 1024, &error)) << error;
    const std::string config = folder.write("dem.cfg", "[NEW]\nDIR = " + folder.path() +
                                                           "\nFILE = dem.tif\nCORNERS = (0, 0) (1023, 1023)\n");

    const LimitedRun free = runLimited(config, folder.at("free.glb"), 0);
    ASSERT_TRUE(free.saved) << free.log;
    const std::string expected = readFile(folder.at("free.glb"));
    ASSERT_FALSE(expected.empty());

    const struct {
        std::uint64_t margin;
        bool mustFail;
    } cases[] = {
        {std::uint64_t{64} << 10, true}, // not even the heights
        {std::uint64_t{2} << 20, true},
        {std::uint64_t{16} << 20, false},
        {std::uint64_t{64} << 20, false},
        {std::uint64_t{256} << 20, false},
        {std::uint64_t{4} << 30, false},
    };
    int savedRuns = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("margin " + std::to_string(c.margin >> 10) + " KiB");
        const std::string output = folder.at("limited.glb");
        ::unlink(output.c_str());
        const LimitedRun run = runLimited(config, output, c.margin);
        ASSERT_TRUE(run.finished) << run.log;
        EXPECT_EQ(run.log.find("could not be written"), std::string::npos) << run.log;
        if (run.saved) {
            ++savedRuns;
            EXPECT_FALSE(c.mustFail) << run.log;
            EXPECT_TRUE(readFile(output) == expected) << "the file differs from the one without a limit";
        } else {
            EXPECT_NE(run.log.find("out of memory"), std::string::npos) << run.log;
            EXPECT_FALSE(testsupport::fileExists(output));
        }
    }
    EXPECT_GT(savedRuns, 0); // room for everything saves
#endif
}

// A walk asked for eight workers where memory holds only some of their handles, buffers and
// threads: it goes on with those there are, down to the calling thread's own, and copies what
// one thread copies; handles that could not be opened say nothing.
TEST(AddressLimit, BlockWorkersGoOnWithTheHandlesThereAre)
{
#ifdef VENDRAL_SANITIZED
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#else
    TempFolder folder("address_limit_blocks");
    demwriter::GeoTiffOptions tiff;
    tiff.width = tiff.height = 2048;
    tiff.tileWidth = tiff.tileHeight = 512; // a megabyte a tile buffer
    std::string error;
    ASSERT_TRUE(demwriter::writeGeoTiff(
        folder.at("dem.tif"), tiff, [](std::int32_t x, std::int32_t y) { return float(x) * 0.5f + float(y); },
        &error))
        << error;
    const PixelCorners corners{0, 0, 2047, 2047};
    const SampleConversion conversion = makeSampleConversion(SampleType::float32, false, 0.0, 1.0, 0.0, 0.0);
    auto copy = [&](unsigned threads, std::vector<float>* heights, std::string* messages) {
        TiffMessages said;
        std::string failure;
        const TiffHandle tif = TiffHandle::openRaster(folder.at("dem.tif").c_str(), &failure, &said);
        if (!tif)
            return -1;
        said.take();
        const int result =
            copyTileRectangle(tif.get(), corners, conversion, heights->data(), BufferSize{2048, 2048}, {}, threads);
        for (const std::string& line : said.take())
            *messages += line + "\n";
        return result;
    };
    std::vector<float> expected(std::size_t{2048} * 2048);
    std::string none;
    ASSERT_EQ(copy(1, &expected, &none), kBlocksCopied);

    for (const std::uint64_t margin : {std::uint64_t{3} << 20, std::uint64_t{6} << 20, std::uint64_t{12} << 20,
                                       std::uint64_t{40} << 20}) {
        SCOPED_TRACE("margin " + std::to_string(margin >> 20) + " MiB");
        const std::string resultPath = folder.at("heights.bin");
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            keepLargeBlocksMapped();
            std::vector<float> heights(expected.size(), -1.0f);
            std::string messages;
            ::malloc_trim(0);
            if (!limitAddressSpace(addressSpace() + margin))
                ::_exit(7);
            const int result = copy(8, &heights, &messages);
            struct rlimit space {};
            ::getrlimit(RLIMIT_AS, &space);
            space.rlim_cur = space.rlim_max;
            ::setrlimit(RLIMIT_AS, &space);
            std::FILE* out = std::fopen(resultPath.c_str(), "wb");
            if (!out)
                ::_exit(8);
            std::fwrite(&result, sizeof result, 1, out);
            std::fwrite(heights.data(), sizeof(float), heights.size(), out);
            std::fputs(messages.c_str(), out);
            std::fclose(out);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string bytes = readFile(resultPath);
        ASSERT_GE(bytes.size(), sizeof(int) + expected.size() * sizeof(float));
        int result = 0;
        std::memcpy(&result, bytes.data(), sizeof result);
        const std::string messages = bytes.substr(sizeof(int) + expected.size() * sizeof(float));
        // The first tile buffer was the caller's before the limit: a walk short of memory for it
        // would say so, but every margin here holds it.
        EXPECT_EQ(result, kBlocksCopied);
        EXPECT_EQ(std::memcmp(bytes.data() + sizeof(int), expected.data(), expected.size() * sizeof(float)), 0);
        EXPECT_EQ(messages, "");
    }
#endif
}

} // namespace
