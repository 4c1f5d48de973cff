// The host's summary line read back from a .glb whose JSON chunk is about 320 MB (more than
// the 256 MiB the summary once stopped at; a 4000 x 4000 import with (3999, 3999) segments
// writes one of over 500 MB). The file is made once in a private temporary folder, in the
// writer's layout: one node, mesh and three accessors per group. Prints the JSON size, the
// read rate and the peak resident memory of the process.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/model_summary.h"

namespace {

// At 32 triangles a group the summary must report 38,400,000 triangles. The file has to stay below
// 4 GiB, because its length fields are 32-bit.
constexpr std::size_t kGroups = 1200000;

// Shifts the bytes out lowest first, so the file is little-endian, as .glb requires, whatever the
// host's byte order.
void put32(std::FILE* f, std::uint32_t v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

std::string groupsJson()
{
    std::string json = R"({"asset":{"version":"2.0","generator":"bench","extras":{"geoReference":)"
                       R"({"latitude_deg":47.5,"longitude_deg":13.6,"altitude_m":0}}},"scene":0,)";
    json += R"("scenes":[{"nodes":[0]}],"nodes":[{"name":"root","children":[)";
    // The root is node 0, so group g is node g + 1 and uses mesh g.
    for (std::size_t g = 0; g < kGroups; ++g)
        json += (g ? "," : "") + std::to_string(g + 1);
    json += "]}";
    for (std::size_t g = 0; g < kGroups; ++g)
        json += R"(,{"name":"group )" + std::to_string(g) + R"(","mesh":)" + std::to_string(g) + "}";
    json += R"(],"meshes":[)";
    // Each mesh takes three consecutive accessors, so the loop below must append positions,
    // normals and indices in this order. Mesh 2 refers to accessors 6, 7 and 8.
    for (std::size_t g = 0; g < kGroups; ++g)
        json += std::string(g ? "," : "") + R"({"primitives":[{"attributes":{"POSITION":)" + std::to_string(3 * g) +
                R"(,"NORMAL":)" + std::to_string(3 * g + 1) + R"(},"indices":)" + std::to_string(3 * g + 2) +
                R"(,"mode":4}]})";
    json += R"(],"accessors":[)";
    // The 96 indices make 96 / 3 = 32 triangles, the factor in the benchmark's final check; the
    // two must change together.
    for (std::size_t g = 0; g < kGroups; ++g)
        json += std::string(g ? "," : "") + R"({"bufferView":0,"componentType":5126,"count":25,"type":"VEC3",)"
                R"("min":[-1.5,-2.25,0],"max":[1.5,2.25,3.125]},)"
                R"({"bufferView":0,"componentType":5126,"count":25,"type":"VEC3"},)"
                R"({"bufferView":1,"componentType":5123,"count":96,"type":"SCALAR"})";
    json += R"(],"bufferViews":[{"buffer":0,"byteLength":12},{"buffer":0,"byteLength":4}],)"
            R"("buffers":[{"byteLength":16}]})";
    // A .glb chunk has to end on a 4-byte boundary, and JSON is padded with spaces, which a parser
    // skips.
    while (json.size() % 4)
        json += ' ';
    return json;
}

struct BigModel {
    std::string dir;
    std::string path;
    std::size_t jsonBytes = 0;
    BigModel()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vendral-summary-XXXXXX";
        // mkdtemp writes the chosen name into the string itself. On failure dir and path stay
        // empty, so the destructor removes nothing, and jsonBytes stays 0, which the benchmark
        // reports as an error.
        if (!::mkdtemp(pattern.data()))
            return;
        dir = pattern;
        path = dir + "/big.glb";
        const std::string json = groupsJson();
        jsonBytes = json.size();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return;
        put32(f, 0x46546C67u);
        put32(f, 2);
        // The total counts the 12-byte header, an 8-byte head for each of the two chunks, the
        // padded JSON and 16 binary bytes.
        put32(f, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + 16));
        put32(f, static_cast<std::uint32_t>(json.size()));
        put32(f, 0x4E4F534Au);
        std::fwrite(json.data(), 1, json.size(), f);
        put32(f, 16);
        put32(f, 0x004E4942u);
        const char bin[16] = {};
        std::fwrite(bin, 1, sizeof bin, f);
        std::fclose(f);
    }
    ~BigModel()
    {
        // The file goes first, since rmdir removes only an empty folder.
        if (!path.empty())
            ::unlink(path.c_str());
        if (!dir.empty())
            ::rmdir(dir.c_str());
    }
};

void BM_SummaryOfALargeGlb(benchmark::State& state)
{
    // Static, so the file is built on the first call, outside the timed loop, and removed at exit.
    static BigModel model;
    if (model.jsonBytes == 0) {
        state.SkipWithError("the model file could not be made");
        return;
    }
    ModelSummary summary;
    std::string error;
    for (auto _ : state) {
        if (!readModelSummary(model.path, &summary, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(summary);
    }
    if (summary.groups != static_cast<std::int64_t>(kGroups) || summary.triangles != static_cast<std::int64_t>(kGroups) * 32)
        state.SkipWithError("wrong summary");
    struct rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["json_MB"] = static_cast<double>(model.jsonBytes) / 1e6;
    // The library multiplies this by the iteration count and divides by the measured time: three
    // reads of 320 MB in 1.5 s give 640.
    state.counters["MB_per_s"] =
        benchmark::Counter(static_cast<double>(model.jsonBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    // Linux gives ru_maxrss in KiB, as a high-water mark that never falls.
    state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SummaryOfALargeGlb)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
