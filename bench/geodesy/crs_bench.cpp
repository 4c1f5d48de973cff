// Rows of a geographic DEM (EPSG:4326, 0.0001 degree cells) into the WGS 84 UTM frame: every
// position through PROJ, against spans with linear interpolation within a millimetre, for
// rows as long as the mesh builder's segments (51) and as a whole 4000-column row.
#include <vector>

#include <benchmark/benchmark.h>

#include "geodesy/crs.h"

namespace {

struct Setup {
    Setup()
        : frame(ModelFrame::choose(CoordinateSystem::fromText("EPSG:4326"), 13.6, 47.6)),
          transform(FrameTransform::between(CoordinateSystem::fromText("EPSG:4326"), frame))
    {
    }
    ModelFrame frame;
    FrameTransform transform;
};

Setup& setup()
{
    static Setup s;
    return s;
}

void everyPosition(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(n), y(n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = 13.4 + 0.0001 * static_cast<double>(i);
            y[i] = 47.7;
        }
        benchmark::DoNotOptimize(setup().transform.transform(x.data(), y.data(), n));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

void bySpans(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> x(n), y(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(setup().transform.transformRow(13.4, 0.0001, 47.7, n, x.data(), y.data(), 0.001));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}

BENCHMARK(everyPosition)->Arg(51)->Arg(4000);
BENCHMARK(bySpans)->Arg(51)->Arg(4000);

} // namespace

BENCHMARK_MAIN();
