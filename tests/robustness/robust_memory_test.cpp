// Peak memory of whole imports through the host, each in a child process whose allocations
// are limited to 1 GiB: whatever a header claims, an import needs memory in proportion to
// its rectangle (and, for an ASCII grid, to its file), and ends normally. Prints the child's
// peak resident set for each case; the bound asserted is generous.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/geotiff/tiff_fixture.h"
#include "tests/robustness/hostile_tiff.h"
#include "tests/robustness/robust_support.h"

namespace {

using robust::Folder;

constexpr std::uint64_t kLimit = 1ull << 30;
// The host with its plug-in, the sanitizers' shadow and the model of a small rectangle.
constexpr long kPeakBoundKb = 256 * 1024;

struct MemoryCase {
    const char* name;
    std::string file;    // name of the raster in the folder
    std::string raster;  // its bytes
    const char* corners;
    const char* message; // a line the log must hold, or null
};

std::string hugeTileTiff()
{
    RawTiffLayout s;
    s.width = s.height = s.tileWidth = s.tileLength = 65536; // one tile of 16 GiB
    s.tiles = {std::vector<std::uint8_t>(1024, 0)};
    const std::vector<std::uint8_t> bytes = rawTiff(s);
    return std::string(bytes.begin(), bytes.end());
}

std::string honestTiff(const Folder& folder, std::uint32_t side)
{
    TiffImage image;
    image.width = image.height = side;
    image.tileWidth = image.tileLength = 256;
    image.pixelScale = {10.0, 10.0, 1.0};
    image.tiePoints = {0, 0, 0, 500000.0, 5200000.0, 0};
    const std::string path = folder.at("scratch.tif");
    EXPECT_TRUE(writeTiff(path, image));
    return robust::readFile(path);
}

robust::HostRun importThroughHost(const Folder& folder, const MemoryCase& c)
{
    folder.write(c.file, c.raster);
    const std::string cfg =
        folder.write("import.cfg", robust::cfgSection(folder.path(), c.file, c.corners, "UTMZONE = 33N\n"));
    const robust::HostRun run = robust::runHost({"--debug", "--quiet", cfg, folder.at("out.glb")}, kLimit);
    std::printf("[ peak     ] %-40s %8ld KB (%zu byte raster, corners %s)\n", c.name, run.peakRssKb, c.raster.size(),
                c.corners);
    return run;
}

TEST(RobustMemory, PeakOfHostileAndHonestImports)
{
    if (!robust::hostAvailable())
        GTEST_SKIP() << "vendral-import and its plug-in are not built in " VENDRAL_BIN_DIR;
    Folder folder;
    const std::vector<MemoryCase> cases = {
        {"asc header of 40000 x 40000 in 1 KB", "claims.asc",
         "ncols 40000\nnrows 40000\nxllcorner 0\nyllcorner 0\ncellsize 1\n" + std::string(900, '1').replace(1, 1, " "),
         "(0, 0) (99, 99)", nullptr},
        {"asc of 1000 x 1000, 10 x 10 taken", "honest.asc", robust::ascGrid(1000, 1000), "(500, 500) (509, 509)",
         "Mesh created after"},
        {"tif tile of 65536 x 65536 in 2 KB", "tile.tif", hugeTileTiff(), "(0, 0) (15, 15)", nullptr},
        {"tif of 2048 x 2048, 10 x 10 taken", "honest.tif", honestTiff(folder, 2048), "(1000, 1000) (1009, 1009)",
         "Mesh created after"},
    };
    for (const MemoryCase& c : cases) {
        const robust::HostRun run = importThroughHost(folder, c);
        // The hostile files build no terrain, so their imports fail (exit 1) without a model.
        const bool builds = c.message != nullptr;
        EXPECT_EQ(run.status, builds ? 0 : 1) << c.name << "\n" << run.output;
        EXPECT_LT(run.peakRssKb, kPeakBoundKb) << c.name;
        if (c.message) {
            EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << "\n" << run.output;
        }
    }
}

// Buffers a header asks for are checked against what the file can hold before they are
// allocated, so that the refusal is the reader's own and not the allocator's (before, the
// grid reader allocated ncols x nrows floats and the tile copy TIFFTileSize bytes, here
// 16 GiB for a 2 KB file).
TEST(RobustMemory, HugeBuffersAreRefusedBeforeAllocating)
{
    if (!robust::hostAvailable())
        GTEST_SKIP() << "vendral-import and its plug-in are not built in " VENDRAL_BIN_DIR;
    Folder folder;
    const std::vector<MemoryCase> cases = {
        {"asc header of 40000 x 40000 in 1 KB", "claims.asc",
         "ncols 40000\nnrows 40000\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n", "(0, 0) (99, 99)",
         "ERROR: The grid size in the header is too large. Ignoring file section 0.\n"},
        {"tif tile of 65536 x 65536 in 2 KB", "tile.tif", hugeTileTiff(), "(0, 0) (15, 15)",
         "ERROR: Tile of 65536 x 65536 samples is too large. No mesh for this section.\n"},
    };
    for (const MemoryCase& c : cases) {
        const robust::HostRun run = importThroughHost(folder, c);
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.output; // no terrain, no model
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << "\n" << run.output;
        EXPECT_EQ(run.output.find("allocate"), std::string::npos) << c.name << "\n" << run.output;
    }
}

} // namespace
