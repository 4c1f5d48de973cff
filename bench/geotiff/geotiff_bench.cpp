// Copying a 4000 x 4000 rectangle out of a tiled float32 GeoTIFF (256 x 256 tiles), next to
// libtiff decoding the same tiles alone: the copy's floor. The same for stripped 4000 x 4000
// images (DEFLATE with the floating-point predictor, 16 rows per strip and one strip for the
// whole image). The copies take VENDRAL_THREADS threads (default: every core); libtiff's
// decodes alone stay on one thread.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include "geotiff/block_copy.h"
#include "geotiff/image_tags.h"
#include "geotiff/tif_importer.h"
#include "geotiff/tiff_handle.h"
#include "geotiff/tiff_sniff.h"

namespace {

// The image is 16 by 16 tiles and larger than the rectangle. The rectangle still meets all 256
// tiles, but takes only 160 columns or rows from the last ones, which start at 3840.
constexpr std::uint32_t kImageSize = 4096;
constexpr std::uint32_t kTileSize = 256;
// The corners are inclusive, so 0 to 3999 is 4000 pixels on each axis.
constexpr PixelCorners kRectangle{0, 0, 3999, 3999};

// Smooth terrain with some noise, so that DEFLATE has realistic work.
float terrain(std::uint32_t x, std::uint32_t y)
{
    // The noise runs from 0.00 to 0.96 in steps of 0.01. It depends on the position alone, so each
    // run writes the same image; x 1, y 0 gives 7919 % 97 = 62, thus 0.62.
    const double noise = static_cast<double>((x * 7919u + y * 104729u) % 97u) * 0.01;
    return static_cast<float>(500.0 + 120.0 * std::sin(x * 0.003) * std::cos(y * 0.002) + noise);
}

std::string writeImage(std::uint16_t compression)
{
    // This comes before TIFFOpen because libtiff runs a tag extender while it opens a handle, and
    // the two kTag fields set below are not among libtiff's own tags.
    installGeoTiffTagExtender();
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/vendral_bench_" +
                             (compression == COMPRESSION_NONE ? "raw" : "deflate") + ".tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // The empty path travels on to the benchmarks, whose open then fails and is reported as "image
    // not written".
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kImageSize);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kImageSize);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // The predictor tag belongs to the codec, so it can be set only after the compression has been
    // chosen, and not at all for an uncompressed image.
    if (compression != COMPRESSION_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTileSize);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTileSize);
    const double scale[3] = {1.0, 1.0, 0.0};
    TIFFSetField(tif, kTagModelPixelScale, 3, scale);
    TIFFSetField(tif, kTagGdalNoData, "-9999");
    std::vector<float> tile(kTileSize * kTileSize);
    // TIFFWriteTile takes pixel coordinates, not tile numbers. 4096 is a multiple of 256, so no
    // tile hangs over the edge and none needs padding.
    for (std::uint32_t ty = 0; ty < kImageSize; ty += kTileSize) {
        for (std::uint32_t tx = 0; tx < kImageSize; tx += kTileSize) {
            for (std::uint32_t j = 0; j < kTileSize; ++j)
                for (std::uint32_t i = 0; i < kTileSize; ++i)
                    tile[j * kTileSize + i] = terrain(tx + i, ty + j);
            TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
        }
    }
    TIFFClose(tif);
    return path;
}

const std::string& imagePath(std::uint16_t compression)
{
    // The first call writes both images, whichever is asked for. Callers fetch the path before
    // they start their clocks, so the writing is not timed.
    static const std::string raw = writeImage(COMPRESSION_NONE);
    static const std::string deflate = writeImage(COMPRESSION_ADOBE_DEFLATE);
    return compression == COMPRESSION_NONE ? raw : deflate;
}

// 4000 times 4000, that is 16,000,000 pixels, counted for each pass whatever a benchmark decodes
// beyond the rectangle.
constexpr double kPixels = static_cast<double>(kRectangle.x2 - kRectangle.x1 + 1) * (kRectangle.y2 - kRectangle.y1 + 1);

// Seconds per rectangle of the last run of each benchmark, for the summary after the runs.
std::map<std::string, double> secondsPerRectangle;

// Reports the rate to the framework and stores the seconds per pass for printSummary. The name is
// the map key, so it must match the text that printSummary puts together, such as "copy deflate
// fp". A later run of the same benchmark overwrites the earlier entry.
void setRate(benchmark::State& state, const char* name, std::chrono::steady_clock::duration spent)
{
    // The framework divides by CPU time, or by wall time where UseRealTime is set. The stored
    // seconds come from steady_clock and are wall time in both cases, so the two figures can
    // differ.
    state.counters["Mpix/s"] =
        benchmark::Counter(kPixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    if (state.iterations() > 0)
        secondsPerRectangle[name] =
            std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
}

using RectangleCopy = int (*)(TIFF*, const PixelCorners&, const SampleConversion&, float*, BufferSize,
                              const UndecodedBlock&, unsigned, BlockCache*);

// Times copy of kRectangle out of the image at path, recorded under name.
void timeCopy(benchmark::State& state, const std::string& path, RectangleCopy copy, const std::string& name)
{
    // The file is opened, its tags read and the conversion built before the clock starts, so the
    // passes time the copy alone.
    const TiffHandle tiff(path.c_str(), "r");
    if (!tiff) {
        state.SkipWithError("image not written");
        return;
    }
    TIFF* tif = tiff.get();
    ImageTags tags{};
    GeoTags geoTags;
    readImageTags(tif, &tags, &geoTags);
    const SampleConversion conversion = makeSampleConversion(sampleTypeOf(tags.baseline), tags.geoTiff.hasNoData == 1,
                                                             tags.geoTiff.noData, 1.0, 0.0, 0.0);
    // Width and height are 3999 - 0 + 1 = 4000, which must agree with the corners given to the
    // copy, since heights is sized from them.
    const BufferSize size{kRectangle.x2 - kRectangle.x1 + 1, kRectangle.y2 - kRectangle.y1 + 1};
    std::vector<float> heights(static_cast<std::size_t>(size.width) * size.height);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // With a null BlockCache no cache object passes decoded blocks from one pass to the next.
        const int result = copy(tif, kRectangle, conversion, heights.data(), size, {}, 0, nullptr);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(heights.data());
    }
    setRate(state, name.c_str(), std::chrono::steady_clock::now() - start);
    // Comes after the last use of tags; an early return placed between readImageTags and this line
    // would have to release them too.
    releaseImageTags(&tags);
}

void copyRectangle(benchmark::State& state, std::uint16_t compression)
{
    // Both names reappear in printSummary as "copy " plus the kind; changing one side alone drops
    // the row from the summary.
    timeCopy(state, imagePath(compression), copyTileRectangle,
             compression == COMPRESSION_NONE ? "copy uncompressed" : "copy deflate fp");
}

// libtiff alone: every tile that meets the rectangle decoded once into one buffer. With
// plainCopy, each tile's part of the rectangle is also copied into a height buffer with
// memcpy: the least any copy out of the tiles costs.
void decodeTiles(benchmark::State& state, std::uint16_t compression, bool plainCopy)
{
    const TiffHandle tiff(imagePath(compression).c_str(), "r");
    if (!tiff) {
        state.SkipWithError("image not written");
        return;
    }
    TIFF* tif = tiff.get();
    // TIFFTileSize counts bytes: 256 x 256 x 4 = 262,144, hence 65,536 floats.
    std::vector<float> tile(static_cast<std::size_t>(TIFFTileSize(tif)) / sizeof(float));
    // x2 + 1 and y2 + 1 equal the width and height only because the rectangle starts at 0, 0.
    // Another origin would need an offset here and in the loops below.
    const std::uint32_t w = static_cast<std::uint32_t>(kRectangle.x2 + 1);
    const std::uint32_t h = static_cast<std::uint32_t>(kRectangle.y2 + 1);
    std::vector<float> heights(plainCopy ? static_cast<std::size_t>(w) * h : 0);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < h; y += kTileSize) {
            for (std::uint32_t x = 0; x < w; x += kTileSize) {
                benchmark::DoNotOptimize(TIFFReadTile(tif, tile.data(), x, y, 0, 0));
                if (!plainCopy)
                    continue;
                // In the last tile column x is 3840, so 160 columns are copied rather than 256.
                // The loop over j cuts the last tile row in the same way through y + j < h.
                const std::uint32_t cw = std::min(kTileSize, w - x);
                for (std::uint32_t j = 0; j < kTileSize && y + j < h; ++j)
                    std::memcpy(&heights[static_cast<std::size_t>(y + j) * w + x], &tile[j * kTileSize],
                                cw * sizeof(float));
            }
        }
        benchmark::DoNotOptimize(tile.data());
        benchmark::DoNotOptimize(heights.data());
    }
    const std::string kind = compression == COMPRESSION_NONE ? "uncompressed" : "deflate fp";
    // Builds keys such as "memcpy uncompressed" and "decode deflate fp", which printSummary looks
    // up.
    setRate(state, ((plainCopy ? "memcpy " : "decode ") + kind).c_str(), std::chrono::steady_clock::now() - start);
}

void BM_CopyTilesUncompressed(benchmark::State& state) { copyRectangle(state, COMPRESSION_NONE); }
void BM_DecodeTilesUncompressed(benchmark::State& state) { decodeTiles(state, COMPRESSION_NONE, false); }
void BM_DecodeAndMemcpyUncompressed(benchmark::State& state) { decodeTiles(state, COMPRESSION_NONE, true); }
void BM_CopyTilesDeflateFp(benchmark::State& state) { copyRectangle(state, COMPRESSION_ADOBE_DEFLATE); }
void BM_DecodeTilesDeflateFp(benchmark::State& state) { decodeTiles(state, COMPRESSION_ADOBE_DEFLATE, false); }
void BM_DecodeAndMemcpyDeflateFp(benchmark::State& state) { decodeTiles(state, COMPRESSION_ADOBE_DEFLATE, true); }

BENCHMARK(BM_DecodeTilesUncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndMemcpyUncompressed)->Unit(benchmark::kMillisecond);
// The copies may run on several threads, so they are measured in wall time; the single-threaded
// decodes keep the default CPU time.
BENCHMARK(BM_CopyTilesUncompressed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeTilesDeflateFp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndMemcpyDeflateFp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTilesDeflateFp)->Unit(benchmark::kMillisecond)->UseRealTime();

// Equal to the rectangle's side, so the strips hold no pixels outside it and decoding whole strips
// does no surplus work.
constexpr std::uint32_t kStripImageSize = 4000;

std::string writeStripImage(std::uint32_t rowsPerStrip)
{
    installGeoTiffTagExtender();
    const char* tmp = std::getenv("TMPDIR");
    // The row count in the name keeps the two strip images apart.
    const std::string path =
        std::string(tmp ? tmp : "/tmp") + "/vendral_bench_strips_" + std::to_string(rowsPerStrip) + ".tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kStripImageSize);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kStripImageSize);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // Must follow the compression tag, as in writeImage, because the codec supplies the predictor
    // tag.
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const double scale[3] = {1.0, 1.0, 0.0};
    TIFFSetField(tif, kTagModelPixelScale, 3, scale);
    TIFFSetField(tif, kTagGdalNoData, "-9999");
    // Room for one full strip: 64,000 floats at 16 rows, and 16,000,000 floats (64 MB) when one
    // strip holds the whole image.
    std::vector<float> strip(static_cast<std::size_t>(kStripImageSize) * rowsPerStrip);
    // s0 is the strip's first row and b its number; 16 rows per strip gives b from 0 to 249. Both
    // heights in use divide 4000 evenly, and the minimum below would shorten the last strip for
    // one that does not.
    for (std::uint32_t s0 = 0, b = 0; s0 < kStripImageSize; s0 += rowsPerStrip, ++b) {
        const std::uint32_t rows = std::min(rowsPerStrip, kStripImageSize - s0);
        for (std::uint32_t j = 0; j < rows; ++j)
            for (std::uint32_t i = 0; i < kStripImageSize; ++i)
                strip[static_cast<std::size_t>(j) * kStripImageSize + i] = terrain(i, s0 + j);
        TIFFWriteEncodedStrip(tif, b, strip.data(), static_cast<tmsize_t>(rows * kStripImageSize * sizeof(float)));
    }
    TIFFClose(tif);
    return path;
}

const std::string& stripImagePath(std::uint32_t rowsPerStrip)
{
    // As with the tiled images, the first call writes both files and later calls only choose
    // between them. Any count other than 16 selects the single-strip file.
    static const std::string sixteen = writeStripImage(16);
    static const std::string whole = writeStripImage(kStripImageSize);
    return rowsPerStrip == 16 ? sixteen : whole;
}

// These words are part of the map keys and must stay equal to the kinds listed in printSummary.
const char* stripKind(std::uint32_t rowsPerStrip) { return rowsPerStrip == 16 ? "16 rows" : "one strip"; }

void copyStrips(benchmark::State& state, std::uint32_t rowsPerStrip)
{
    // Shares timeCopy with the tiles, so only the copy function and the image differ.
    timeCopy(state, stripImagePath(rowsPerStrip), copyStripRectangle, std::string("copy ") + stripKind(rowsPerStrip));
}

// libtiff alone: every strip decoded once, whole, into one buffer.
void decodeStrips(benchmark::State& state, std::uint32_t rowsPerStrip)
{
    const TiffHandle tiff(stripImagePath(rowsPerStrip).c_str(), "r");
    if (!tiff) {
        state.SkipWithError("image not written");
        return;
    }
    TIFF* tif = tiff.get();
    // Sized for a full strip, in bytes turned to floats: 16 x 4000 x 4 = 256,000 bytes give 64,000
    // floats.
    std::vector<float> strip(static_cast<std::size_t>(TIFFStripSize(tif)) / sizeof(float));
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The size -1 asks libtiff for the whole strip, whatever its length.
        for (std::uint32_t s = 0; s < strips; ++s)
            benchmark::DoNotOptimize(TIFFReadEncodedStrip(tif, s, strip.data(), -1));
        benchmark::DoNotOptimize(strip.data());
    }
    setRate(state, (std::string("decode ") + stripKind(rowsPerStrip)).c_str(),
            std::chrono::steady_clock::now() - start);
}

// libtiff alone, row by row with TIFFReadScanline into one row buffer.
void decodeScanlines(benchmark::State& state, std::uint32_t rowsPerStrip)
{
    const TiffHandle tiff(stripImagePath(rowsPerStrip).c_str(), "r");
    if (!tiff) {
        state.SkipWithError("image not written");
        return;
    }
    TIFF* tif = tiff.get();
    // One row is 4000 x 4 = 16,000 bytes, so this needs far less memory than the 64 MB buffer that
    // decodeStrips takes for the single strip.
    std::vector<float> row(static_cast<std::size_t>(TIFFScanlineSize(tif)) / sizeof(float));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The rows must be read in rising order: within a compressed strip libtiff decodes
        // onwards, and going back means starting the strip again. That happens once per pass here,
        // when y returns to 0.
        for (std::uint32_t y = 0; y < kStripImageSize; ++y)
            benchmark::DoNotOptimize(TIFFReadScanline(tif, row.data(), y, 0));
        benchmark::DoNotOptimize(row.data());
    }
    setRate(state, (std::string("scanlines ") + stripKind(rowsPerStrip)).c_str(),
            std::chrono::steady_clock::now() - start);
}

void BM_DecodeStrips16Rows(benchmark::State& state) { decodeStrips(state, 16); }
// Scanlines are timed for the single strip only, so the 16-row line of the summary has no scanline
// figure.
void BM_DecodeScanlinesOneStrip(benchmark::State& state) { decodeScanlines(state, kStripImageSize); }
void BM_CopyStrips16Rows(benchmark::State& state) { copyStrips(state, 16); }
void BM_DecodeOneStrip(benchmark::State& state) { decodeStrips(state, kStripImageSize); }
void BM_CopyOneStrip(benchmark::State& state) { copyStrips(state, kStripImageSize); }

BENCHMARK(BM_DecodeStrips16Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyStrips16Rows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOneStrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeScanlinesOneStrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyOneStrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// Compares the wall times gathered by setRate, so it has to run after the benchmarks.
void printSummary()
{
    std::printf("\n4000 x 4000 rectangle, 256 x 256 float32 tiles (million pixels per second):\n");
    for (const char* kind : {"uncompressed", "deflate fp"}) {
        const auto copy = secondsPerRectangle.find(std::string("copy ") + kind);
        const auto decode = secondsPerRectangle.find(std::string("decode ") + kind);
        const auto memcpyed = secondsPerRectangle.find(std::string("memcpy ") + kind);
        // An entry is missing when a command-line filter left the benchmark out or its image could
        // not be opened; the comparison needs both times, so the line is dropped.
        if (copy == secondsPerRectangle.end() || decode == secondsPerRectangle.end())
            continue;
        // A pass of 0.02 s prints as 16,000,000 / 0.02 / 1e6 = 800.0. The last column divides
        // times, not rates, so a value below 1 means the copy was faster than libtiff's decode on
        // one thread.
        std::printf("  %-13s copy %8.1f  libtiff decode alone %8.1f  copy/decode time %.2f", kind,
                    kPixels / copy->second / 1e6, kPixels / decode->second / 1e6, copy->second / decode->second);
        // This part is optional, so a run without the memcpy benchmark still prints the main
        // comparison.
        if (memcpyed != secondsPerRectangle.end())
            std::printf("  (decode + memcpy %8.1f, copy/that %.2f)", kPixels / memcpyed->second / 1e6,
                        copy->second / memcpyed->second);
        std::printf("\n");
    }
    std::printf("4000 x 4000 rectangle, 4000 x 4000 float32 strips, DEFLATE with the floating-point predictor:\n");
    for (const char* kind : {"16 rows", "one strip"}) {
        const auto copy = secondsPerRectangle.find(std::string("copy ") + kind);
        const auto decode = secondsPerRectangle.find(std::string("decode ") + kind);
        if (copy == secondsPerRectangle.end() || decode == secondsPerRectangle.end())
            continue;
        std::printf("  %-13s copy %8.1f  libtiff decode alone %8.1f  copy/decode time %.2f", kind,
                    kPixels / copy->second / 1e6, kPixels / decode->second / 1e6, copy->second / decode->second);
        const auto scanlines = secondsPerRectangle.find(std::string("scanlines ") + kind);
        if (scanlines != secondsPerRectangle.end())
            std::printf("  (libtiff by scanlines %8.1f, copy/that %.2f)", kPixels / scanlines->second / 1e6,
                        copy->second / scanlines->second);
        std::printf("\n");
    }
}

} // namespace

// Written out in place of BENCHMARK_MAIN so that the summary and the removal of the images can
// follow the runs.
int main(int argc, char** argv)
{
    // Initialize takes the framework's own flags out of argv, so whatever remains is an unknown
    // argument and ends the program before an image is written.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    // The images stay on disk until here because several benchmarks open the same file. An empty
    // path means that the file could not be created, so there is nothing to remove.
    for (const std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE})
        if (!imagePath(compression).empty())
            std::remove(imagePath(compression).c_str());
    for (const std::uint32_t rows : {16u, kStripImageSize})
        if (!stripImagePath(rows).empty())
            std::remove(stripImagePath(rows).c_str());
    return 0;
}
