// Builds terrain from a 2000 x 2000 height buffer with the default segments and saves it as
// .glb. Prints million cells per second for the build and for the save, and the process's
// peak resident memory per cell (getrusage), which covers the buffer, the model and the save.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/model_context.h"
#include "model/progress_tracker.h"

namespace {

constexpr std::int32_t kSize = 2000;
constexpr double kCells = double(kSize - 1) * (kSize - 1);

const std::vector<float>& heights()
{
    static const std::vector<float> buffer = [] {
        std::vector<float> h(std::size_t(kSize) * kSize);
        for (std::int32_t r = 0; r < kSize; ++r)
            for (std::int32_t c = 0; c < kSize; ++c)
                h[std::size_t(r) * kSize + c] = float(300.0 + 40.0 * std::sin(r * 0.01) * std::cos(c * 0.013) + 0.1 * (r % 7));
        return h;
    }();
    return buffer;
}

// A folder of its own for the saved file, removed with the file at exit.
struct OutputFolder {
    std::string dir;
    std::string file;
    OutputFolder()
    {
        char name[] = "/tmp/vendral-bench-XXXXXX";
        if (mkdtemp(name)) {
            dir = name;
            file = dir + "/terrain.glb";
        } else {
            file = "/tmp/vendral-bench-terrain.glb";
        }
    }
    ~OutputFolder()
    {
        unlink(file.c_str());
        if (!dir.empty())
            rmdir(dir.c_str());
    }
};

const std::string& outputPath()
{
    static const OutputFolder folder;
    return folder.file;
}

double peakBytesPerCell()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0 / kCells; // ru_maxrss is in KiB on Linux
}

struct Section {
    MapParameters* map;
    Section()
    {
        map = allocMapParameters();
        map->section = allocSectionRecord();
        map->scale = {2.0, 2.0, 1.0};
        map->tiePoint = {0, 0, 0, 500000.0, 6600000.0, 0.0};
    }
    ~Section() { releaseMapParameters(map); }
};

// A fresh context with the section built into its model.
ModelContext* buildModel(ProgressTracker* tracker, Section& section, bool* ok)
{
    auto* context = new ModelContext(tracker);
    context->createModel(outputPath().c_str());
    ModelReference reference;
    reference.offer(section.map->tiePoint, UtmZone{33, 0}, 22, 0, 0, "Sweden", "Somewhere");
    section.map->section->segmentsX = 0;
    section.map->section->segmentsY = 0;
    const bool debug = false;
    *ok = createMesh(&debug, context, heights().data(), kSize, kSize, section.map, nullptr, &reference);
    return context;
}

void closeModel(ModelContext* context, bool save)
{
    if (!save)
        context->outputPath.clear();
    context->saveAndClose();
    delete context;
}

void BM_TerrainBuild(benchmark::State& state)
{
    heights();
    ProgressTracker tracker;
    Section section;
    for (auto _ : state) {
        bool ok = false;
        ModelContext* context = buildModel(&tracker, section, &ok);
        state.PauseTiming();
        if (!ok)
            state.SkipWithError("build failed");
        closeModel(context, false);
        state.ResumeTiming();
    }
    state.counters["Mcells_per_s"] = benchmark::Counter(kCells / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_B_per_cell"] = peakBytesPerCell();
}

void BM_TerrainSaveGlb(benchmark::State& state)
{
    heights();
    ProgressTracker tracker;
    Section section;
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = false;
        ModelContext* context = buildModel(&tracker, section, &ok);
        state.ResumeTiming();
        const bool written = SUModelSaveToFile(context->model, outputPath().c_str()) == SU_ERROR_NONE;
        state.PauseTiming();
        if (!ok || !written)
            state.SkipWithError("build or save failed");
        closeModel(context, false);
        state.ResumeTiming();
    }
    state.counters["Mcells_per_s"] = benchmark::Counter(kCells / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_B_per_cell"] = peakBytesPerCell();
}

BENCHMARK(BM_TerrainBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TerrainSaveGlb)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
