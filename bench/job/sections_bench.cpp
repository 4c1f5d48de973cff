// Many small sections: N ASCII grids of 3 x 3 cells laid out on a lattice, each overlapping
// its neighbours by half a cell, imported into one model with the debug log on (so that the
// overlap warnings are computed; the log goes to /dev/null). Prints seconds per import for
// N = 1000 to 64000, and the overlap warnings alone, from the index and from the pairwise
// scan, for the same records. Beside them, N windows of 3 x 3 pixels cut from one 1012 x 1012
// DEFLATE GeoTIFF of 256 x 256 tiles, so the windows share their blocks. And N = 4000 to
// 100000 copies of one grid on one place, all overlapping.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "config/configuration.h"
#include "core/overlap_index.h"
#include "core/placement.h"
#include "examples/dem_writer.h"
#include "job/import_job.h"

namespace {

constexpr int kMaxSections = 64000;
constexpr double kStep = 1.5; // the windows are 2 cells wide from first to last pixel centre
// The one raster's windows: 3 x 3 pixels every 4 pixels, 253 x 253 of them.
constexpr int kRasterSide = 1012;
constexpr int kWindowStep = 4;

// The grids and one configuration per count, written once into a temporary folder.
struct Fixture {
    std::string dir;
    Fixture()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vendral-sections-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        const int side = static_cast<int>(std::ceil(std::sqrt(double(kMaxSections))));
        for (int i = 0; i < kMaxSections; ++i) {
            const std::string name = dir + "/g" + std::to_string(i) + ".asc";
            std::FILE* f = std::fopen(name.c_str(), "wb");
            if (!f)
                std::abort();
            std::fprintf(f, "ncols 3\nnrows 3\nxllcorner %.1f\nyllcorner %.1f\ncellsize 1\n1 2 3\n4 5 6\n7 8 9\n",
                         500000 + kStep * (i % side), 5200000 + kStep * (i / side));
            std::fclose(f);
        }
        demwriter::GeoTiffOptions o;
        o.width = kRasterSide;
        o.height = kRasterSide;
        o.tiled = true;
        o.tileWidth = 256;
        o.tileHeight = 256;
        o.deflate = true;
        o.pixelScale[0] = 1;
        o.pixelScale[1] = 1;
        o.tiePoint[3] = 500000;
        o.tiePoint[4] = 5200000;
        o.citations = demwriter::esriUtmCitation(33, false, demwriter::Datum::Etrs89);
        std::string error;
        if (!demwriter::writeGeoTiff(dir + "/one.tif", o,
                                     [](std::int32_t x, std::int32_t y) {
                                         return static_cast<float>(demwriter::terrainHeight(500000 + x, 5200000 - y));
                                     },
                                     &error))
            std::abort();
    }
    ~Fixture()
    {
        const std::string command = "rm -rf '" + dir + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
    std::string config(int sections) const
    {
        const std::string path = dir + "/s" + std::to_string(sections) + ".cfg";
        if (::access(path.c_str(), F_OK) != 0) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            for (int i = 0; i < sections; ++i)
                std::fprintf(f, "[NEW]\nDIR = %s\nFILE = g%d.asc\nCORNERS = (0, 0) (2, 2)\nUTMZONE = 33N\n", dir.c_str(), i);
            std::fclose(f);
        }
        return path;
    }
    // sections copies of the first grid, one on the other.
    std::string identicalConfig(int sections) const
    {
        const std::string path = dir + "/i" + std::to_string(sections) + ".cfg";
        if (::access(path.c_str(), F_OK) != 0) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            for (int i = 0; i < sections; ++i)
                std::fprintf(f, "[NEW]\nDIR = %s\nFILE = g0.asc\nCORNERS = (0, 0) (2, 2)\nUTMZONE = 33N\n", dir.c_str());
            std::fclose(f);
        }
        return path;
    }
    // sections windows of the one raster, row after row.
    std::string windowsConfig(int sections) const
    {
        const std::string path = dir + "/w" + std::to_string(sections) + ".cfg";
        if (::access(path.c_str(), F_OK) != 0) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            const int perRow = kRasterSide / kWindowStep;
            for (int i = 0; i < sections; ++i) {
                const int x = i % perRow * kWindowStep, y = i / perRow * kWindowStep;
                std::fprintf(f, "[NEW]\nDIR = %s\nFILE = one.tif\nCORNERS = (%d, %d) (%d, %d)\n", dir.c_str(), x, y,
                             x + 2, y + 2);
            }
            std::fclose(f);
        }
        return path;
    }
};

const Fixture& fixture()
{
    static const Fixture f;
    return f;
}

// Standard output into /dev/null for the life of the value.
struct QuietStdout {
    int saved;
    QuietStdout()
    {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
};

template <bool kWindows>
void BM_ImportSections(benchmark::State& state)
{
    const int sections = static_cast<int>(state.range(0));
    const std::string cfg = kWindows ? fixture().windowsConfig(sections) : fixture().config(sections);
    const std::string out = fixture().dir + "/model.glb";
    for (auto _ : state) {
        QuietStdout quiet;
        ImportJob job;
        job.setDebugFlag(true);
        if (job.loadConfiguration(cfg.c_str()) != sections || !job.run(out.c_str(), nullptr))
            state.SkipWithError("the import failed");
    }
    state.counters["sections"] = sections;
}
BENCHMARK_TEMPLATE(BM_ImportSections, false)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_TEMPLATE(BM_ImportSections, true)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Iterations(1)->Unit(benchmark::kSecond);

// N copies of one 3 x 3 grid, all on one place: each new section overlaps every earlier one,
// which the joins must not pay for pair by pair. Without the debug log, whose overlap
// warnings are one line per pair.
void BM_ImportIdenticalSections(benchmark::State& state)
{
    const int sections = static_cast<int>(state.range(0));
    const std::string cfg = fixture().identicalConfig(sections);
    const std::string out = fixture().dir + "/model.glb";
    for (auto _ : state) {
        QuietStdout quiet;
        ImportJob job;
        if (job.loadConfiguration(cfg.c_str()) != sections || !job.run(out.c_str(), nullptr))
            state.SkipWithError("the import failed");
    }
    state.counters["sections"] = sections;
}
BENCHMARK(BM_ImportIdenticalSections)->Arg(4000)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

// The records the readers would make for the sections, owned here, not by a list.
struct Records {
    std::vector<MapParameters*> records;
    explicit Records(int n)
    {
        const int side = static_cast<int>(std::ceil(std::sqrt(double(kMaxSections))));
        for (int i = 0; i < n; ++i) {
            MapParameters* r = allocMapParameters();
            r->section = allocSectionRecord();
            r->section->corners = PixelCorners{0, 0, 2, 2};
            r->scale = PixelScale{1, 1, 1};
            r->tiePoint = TiePoint{0, 0, 0, 500000 + kStep * (i % side), 5200002 + kStep * (i / side), 0};
            records.push_back(r);
        }
    }
    ~Records()
    {
        for (MapParameters* r : records)
            releaseMapParameters(r);
    }
};

// Each record checked against those before it, as each section is read.
template <bool kIndexed>
void BM_OverlapWarnings(benchmark::State& state)
{
    const Records all(static_cast<int>(state.range(0)));
    const bool debug = true;
    for (auto _ : state) {
        QuietStdout quiet;
        IntrusiveList list;
        list.init();
        OverlapIndex index;
        for (MapParameters* record : all.records) {
            list.pushBack(&record->links);
            if (kIndexed)
                index.report(list, &debug, record);
            else
                reportOverlaps(list, &debug, record);
        }
        while (list.popFront()) {
        }
    }
    state.counters["sections"] = static_cast<double>(all.records.size());
}
BENCHMARK_TEMPLATE(BM_OverlapWarnings, true)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_OverlapWarnings, false)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
