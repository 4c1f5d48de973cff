// Reading speed of the ASCII grid reader: a generated 4000 x 4000 grid (values such as
// 1234.567) parsed by readGrid on VENDRAL_THREADS threads (default: every core), in MB/s and
// million values per second of wall time, and the value scanner alone next to sscanf.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "ascgrid/asc_importer.h"

namespace {

constexpr int kSide = 4000;

// A rolling terrain with three decimals, written once into a temporary file that is removed
// at exit.
class GridFile {
public:
    GridFile()
    {
        const char* tmp = std::getenv("TMPDIR");
        // mkstemp overwrites the six X characters in place, hence the writable, NUL-terminated
        // vector below.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/asc_bench_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemp(name.data());
        // path_ stays empty, which is how the benchmark and the destructor learn that there is no
        // file.
        if (fd < 0)
            return;
        path_ = name.data();
        std::FILE* file = fdopen(fd, "wb");
        std::string text = "ncols " + std::to_string(kSide) + "\nnrows " + std::to_string(kSide) +
                           "\nxllcorner 440720\nyllcorner 3750120\ncellsize 10\nNODATA_value -9999\n";
        // The fixed seed gives the same text in each run, so timings can be compared.
        std::mt19937 random(42u);
        std::uniform_int_distribution<int> noise(0, 999);
        for (int r = 0; r < kSide; ++r) {
            for (int c = 0; c < kSide; ++c) {
                // The waves span 400 to 1600 and the noise adds up to 0.999, so a token has three
                // or four digits before the point and fits easily in 32 characters.
                const double height =
                    1000.0 + 600.0 * std::sin(r * 0.0031) * std::cos(c * 0.0027) + noise(random) / 1000.0;
                char token[32];
                const std::to_chars_result result =
                    std::to_chars(token, token + sizeof token, height, std::chars_format::fixed, 3);
                // to_chars writes no terminating NUL; result.ptr marks the end of the token.
                text.append(token, result.ptr);
                text.push_back(c + 1 == kSide ? '\n' : ' ');
            }
            // Checked once per row, this keeps the pending text near 16 MiB instead of holding the
            // whole file.
            if (text.size() > (1u << 24)) {
                std::fwrite(text.data(), 1, text.size(), file);
                text.clear();
            }
        }
        std::fwrite(text.data(), 1, text.size(), file);
        // Taken after the last write and before closing, so the position is the file's full size.
        size_ = std::ftell(file);
        std::fclose(file);
    }
    ~GridFile()
    {
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    const std::string& path() const { return path_; }
    long size() const { return size_; }

private:
    std::string path_;
    long size_ = 0;
};

const GridFile& gridFile()
{
    // Built on the first call and destroyed at exit, so repeated runs of the benchmark share one
    // file.
    static const GridFile file;
    return file;
}

void BM_ReadGrid4000(benchmark::State& state)
{
    const GridFile& grid = gridFile();
    if (grid.path().empty()) {
        state.SkipWithError("cannot write the grid file");
        return;
    }
    std::int64_t values = 0;
    for (auto _ : state) {
        std::FILE* file = std::fopen(grid.path().c_str(), "rb");
        // A new reader for each pass makes the grid's allocation and release part of the measured
        // time.
        AscImporter reader(nullptr, nullptr);
        const std::int32_t count = reader.readGrid(file);
        std::fclose(file);
        benchmark::DoNotOptimize(reader.grid);
        // All 16,000,000 values must be stored; a smaller count would make the rates below
        // meaningless.
        if (count != kSide * kSide) {
            state.SkipWithError("short read");
            return;
        }
        values += count;
    }
    const double bytes = static_cast<double>(grid.size()) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["file_MB"] = static_cast<double>(grid.size()) / 1e6;
    // kIsRate divides by the elapsed time, which is wall time here because of UseRealTime.
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["Mvalues/s"] = benchmark::Counter(static_cast<double>(values) / 1e6, benchmark::Counter::kIsRate);
}
// Wall time is needed because CPU time of the calling thread would leave out the work of the other
// threads.
BENCHMARK(BM_ReadGrid4000)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

std::vector<std::string> sampleTokens()
{
    std::mt19937 random(7u);
    std::uniform_int_distribution<int> value(0, 9999999);
    std::vector<std::string> tokens;
    for (int i = 0; i < 4096; ++i) {
        const int v = value(random);
        // Adding 1000 and dropping the first digit keeps leading zeros: 1234567 gives "1234.567"
        // and 5 gives "0.005".
        tokens.push_back(std::to_string(v / 1000) + "." + std::to_string(1000 + v % 1000).substr(1));
    }
    return tokens;
}

void BM_ScanFloat(benchmark::State& state)
{
    const std::vector<std::string> tokens = sampleTokens();
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index after 4096 tokens, a power of two, without a division in the
        // timed loop.
        const std::string& token = tokens[i++ & 4095];
        float value = 0.0f;
        benchmark::DoNotOptimize(scanFloat(token.c_str(), token.size(), &value));
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ScanFloat);

void BM_Sscanf(benchmark::State& state)
{
    // The same seed yields the same tokens as in BM_ScanFloat, so the two times compare directly.
    const std::vector<std::string> tokens = sampleTokens();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& token = tokens[i++ & 4095];
        float value = 0.0f;
        benchmark::DoNotOptimize(std::sscanf(token.c_str(), "%f", &value));
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Sscanf);

} // namespace

BENCHMARK_MAIN();
