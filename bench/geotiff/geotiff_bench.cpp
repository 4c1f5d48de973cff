// Copying a 4000 x 4000 rectangle out of a tiled float32 GeoTIFF (256 x 256 tiles), next to
// libtiff decoding the same tiles alone: the copy's floor.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include "geotiff/image_tags.h"
#include "geotiff/tif_importer.h"
#include "geotiff/tiff_sniff.h"

namespace {

constexpr std::uint32_t kImageSize = 4096;
constexpr std::uint32_t kTileSize = 256;
constexpr PixelCorners kRectangle{0, 0, 3999, 3999};

// Smooth terrain with some noise, so that DEFLATE has realistic work.
float terrain(std::uint32_t x, std::uint32_t y)
{
    const double noise = static_cast<double>((x * 7919u + y * 104729u) % 97u) * 0.01;
    return static_cast<float>(500.0 + 120.0 * std::sin(x * 0.003) * std::cos(y * 0.002) + noise);
}

std::string writeImage(std::uint16_t compression)
{
    installGeoTiffTagExtender();
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/vendral_bench_" +
                             (compression == COMPRESSION_NONE ? "raw" : "deflate") + ".tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kImageSize);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kImageSize);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (compression != COMPRESSION_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTileSize);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTileSize);
    const double scale[3] = {1.0, 1.0, 0.0};
    TIFFSetField(tif, kTagModelPixelScale, 3, scale);
    TIFFSetField(tif, kTagGdalNoData, "-9999");
    std::vector<float> tile(kTileSize * kTileSize);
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
    static const std::string raw = writeImage(COMPRESSION_NONE);
    static const std::string deflate = writeImage(COMPRESSION_ADOBE_DEFLATE);
    return compression == COMPRESSION_NONE ? raw : deflate;
}

void setRate(benchmark::State& state)
{
    const double pixels = static_cast<double>(kRectangle.x2 - kRectangle.x1 + 1) * (kRectangle.y2 - kRectangle.y1 + 1);
    state.counters["Mpix/s"] =
        benchmark::Counter(pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void copyRectangle(benchmark::State& state, std::uint16_t compression)
{
    TIFF* tif = TIFFOpen(imagePath(compression).c_str(), "r");
    if (!tif) {
        state.SkipWithError("image not written");
        return;
    }
    ImageTags tags{};
    readBaselineTags(tif, &tags.baseline);
    GeoTags geoTags;
    geoTags.readGeoTiffTags(tif, &tags.geoTiff);
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tags.tiling.tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tags.tiling.tileLength);
    const BufferSize size{kRectangle.x2 - kRectangle.x1 + 1, kRectangle.y2 - kRectangle.y1 + 1};
    std::vector<float> heights(static_cast<std::size_t>(size.width) * size.height);
    for (auto _ : state) {
        const int result = copyTiles(tif, kRectangle, tags, heights.data(), size, 0.0);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(heights.data());
    }
    setRate(state);
    releaseImageTags(&tags);
    TIFFClose(tif);
}

// libtiff alone: every tile that meets the rectangle decoded once into one buffer.
void decodeTiles(benchmark::State& state, std::uint16_t compression)
{
    TIFF* tif = TIFFOpen(imagePath(compression).c_str(), "r");
    if (!tif) {
        state.SkipWithError("image not written");
        return;
    }
    std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
    for (auto _ : state) {
        for (std::uint32_t y = 0; y <= static_cast<std::uint32_t>(kRectangle.y2); y += kTileSize)
            for (std::uint32_t x = 0; x <= static_cast<std::uint32_t>(kRectangle.x2); x += kTileSize)
                benchmark::DoNotOptimize(TIFFReadTile(tif, tile.data(), x, y, 0, 0));
        benchmark::DoNotOptimize(tile.data());
    }
    setRate(state);
    TIFFClose(tif);
}

void BM_CopyTilesUncompressed(benchmark::State& state) { copyRectangle(state, COMPRESSION_NONE); }
void BM_DecodeTilesUncompressed(benchmark::State& state) { decodeTiles(state, COMPRESSION_NONE); }
void BM_CopyTilesDeflateFp(benchmark::State& state) { copyRectangle(state, COMPRESSION_ADOBE_DEFLATE); }
void BM_DecodeTilesDeflateFp(benchmark::State& state) { decodeTiles(state, COMPRESSION_ADOBE_DEFLATE); }

BENCHMARK(BM_DecodeTilesUncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTilesUncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTilesDeflateFp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTilesDeflateFp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
