#include "geotiff/tif_importer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "core/log.h"
#include "geotiff/block_workers.h"
#include "geotiff/tiff_handle.h"
#include "model/model_context.h"

namespace {

// The float32 run from src to dst (which may be the same run) with no-data and non-finite
// samples replaced. A float widened to double equals noData exactly when noData is itself a
// float value and the float equals that value, so the test stays in floats and the loop
// vectorises.
template <bool kMatchNoData>
void replaceRunLoop(const float* src, float* dst, std::int32_t count, float noData, float replacement)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const float value = src[i];
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        bool replace = (bits & 0x7F800000u) == 0x7F800000u; // NaN or infinite
        if constexpr (kMatchNoData)
            replace = replace || value == noData;
        dst[i] = replace ? replacement : value;
    }
}

void replaceRun(const float* src, float* dst, std::int32_t count, const GeoTiffBlock& geoTiff, float replacement)
{
    const double noData = geoTiff.noData;
    const bool matchable = geoTiff.hasNoData == 1 && std::fabs(noData) <= static_cast<double>(FLT_MAX) &&
                           static_cast<double>(static_cast<float>(noData)) == noData;
    if (matchable)
        replaceRunLoop<true>(src, dst, count, static_cast<float>(noData), replacement);
    else
        replaceRunLoop<false>(src, dst, count, 0.0f, replacement);
}

// A run of samples of type T converted to floats in dst. The no-data test compares the
// sample's own value; a value a float cannot hold finitely is replaced as well.
template <typename T>
void convertRun(const T* src, float* dst, std::int32_t count, const GeoTiffBlock& geoTiff, float replacement)
{
    const bool hasNoData = geoTiff.hasNoData == 1;
    const double noData = geoTiff.noData;
    for (std::int32_t i = 0; i < count; ++i) {
        const double value = static_cast<double>(src[i]);
        bool replace = hasNoData && value == noData;
        if constexpr (std::is_floating_point_v<T>)
            replace = replace || !(std::fabs(value) <= static_cast<double>(FLT_MAX));
        dst[i] = replace ? replacement : static_cast<float>(value);
    }
}

void copyRun(SampleType type, unsigned char* src, float* dst, std::int32_t count, const GeoTiffBlock& geoTiff,
             float replacement)
{
    switch (type) {
    case SampleType::float32:
        replaceRun(reinterpret_cast<const float*>(src), dst, count, geoTiff, replacement);
        break;
    case SampleType::float64:
        convertRun(reinterpret_cast<const double*>(src), dst, count, geoTiff, replacement);
        break;
    case SampleType::int8:
        convertRun(reinterpret_cast<const std::int8_t*>(src), dst, count, geoTiff, replacement);
        break;
    case SampleType::uint8:
        convertRun(reinterpret_cast<const std::uint8_t*>(src), dst, count, geoTiff, replacement);
        break;
    case SampleType::int16:
        convertRun(reinterpret_cast<const std::int16_t*>(src), dst, count, geoTiff, replacement);
        break;
    case SampleType::uint16:
        convertRun(reinterpret_cast<const std::uint16_t*>(src), dst, count, geoTiff, replacement);
        break;
    case SampleType::int32:
        convertRun(reinterpret_cast<const std::int32_t*>(src), dst, count, geoTiff, replacement);
        break;
    case SampleType::uint32:
        convertRun(reinterpret_cast<const std::uint32_t*>(src), dst, count, geoTiff, replacement);
        break;
    case SampleType::unsupported:
        break;
    }
}

} // namespace

void replaceNoData(float* run, std::int32_t count, const GeoTiffBlock& geoTiff, float replacement)
{
    replaceRun(run, run, count, geoTiff, replacement);
}

int copyTiles(TIFF* tif, const PixelCorners& corners, const ImageTags& imageTags, float* heights,
              BufferSize dstSiz, double replacement, PixelPosition* failedAt, unsigned threads)
{
    const SampleType type = sampleTypeOf(imageTags.baseline);
    const std::int64_t tw = imageTags.tiling.tileWidth;
    const std::int64_t th = imageTags.tiling.tileLength;
    const std::int64_t bytes = sampleBytes(type);
    if (type == SampleType::unsupported || tw == 0 || th == 0)
        return kSampleLayoutRefused;

    // The walk below reads tw x th samples of the tile; a shorter tile would be overrun.
    const tmsize_t tileSize = TIFFTileSize(tif);
    if (tileSize <= 0 || static_cast<std::uint64_t>(tw) * static_cast<std::uint64_t>(th) >
                             static_cast<std::uint64_t>(tileSize) / static_cast<std::uint64_t>(bytes))
        return kTileBufferMissing;
    // A header may claim tiles of gigabytes in a file of a few bytes; a tile buffer is never
    // allowed to outgrow both the rectangle's own buffer and a fixed allowance.
    constexpr std::uint64_t kTileAllowance = std::uint64_t{64} << 20;
    const std::uint64_t rectangleBytes =
        static_cast<std::uint64_t>(dstSiz.width) * static_cast<std::uint64_t>(dstSiz.height) * sizeof(float);
    const std::uint64_t tileBudget = std::max(kTileAllowance, rectangleBytes);
    if (static_cast<std::uint64_t>(tileSize) > tileBudget)
        return kTileTooLarge;
    auto* firstTile = static_cast<unsigned char*>(_TIFFmalloc(tileSize));
    if (!firstTile)
        return kTileBufferMissing;

    // Tiles are numbered in walk order; each worker walks them all and decodes its own, into
    // rows and columns of heights that no other tile covers. All workers' tile buffers
    // together stay within what one buffer may take.
    const std::int64_t tilesAcross = corners.x2 / tw - corners.x1 / tw + 1;
    const std::int64_t tilesDown = corners.y2 / th - corners.y1 / th + 1;
    BlockWalk walk(tilesAcross * tilesDown);
    const unsigned workers =
        blockWorkerCount(threads, tilesAcross * tilesDown, static_cast<std::uint64_t>(tileSize), tileBudget);
    const float narrowed = static_cast<float>(replacement);
    const std::size_t w = static_cast<std::size_t>(dstSiz.width);
    const BlockWalker walker = [&](TIFF* handle, unsigned char* tile, BlockClaims& claims) {
        std::int64_t number = 0;
        std::int64_t rowOffset = 0;
        std::int64_t y = corners.y1;
        while (y <= corners.y2 && !claims.done()) {
            const std::int64_t oy = y / th * th;
            const std::int64_t top = y - oy;
            const std::int64_t bottom = oy + th - 1 > corners.y2 ? oy + th - 1 - corners.y2 : 0;
            const std::int64_t ch = th - top - bottom;
            std::int64_t columnOffset = 0;
            std::int64_t x = corners.x1;
            while (x <= corners.x2) {
                const std::int64_t ox = x / tw * tw;
                const std::int64_t left = x - ox;
                const std::int64_t right = ox + tw - 1 > corners.x2 ? ox + tw - 1 - corners.x2 : 0;
                const std::int64_t cw = tw - left - right;
                if (claims.claim(number++)) {
                    // A directory whose TileOffsets libtiff had to ignore leaves the tiles at
                    // offset 0, the file's header, which libtiff would read as pixels.
                    const std::uint32_t tileIndex =
                        TIFFComputeTile(handle, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 0);
                    if (TIFFGetStrileOffset(handle, tileIndex) == 0 ||
                        TIFFReadTile(handle, tile, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0,
                                     0) < 0) {
                        claims.fail(number - 1, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                        break;
                    }
                    for (std::int64_t i = 0; i < ch; ++i) {
                        unsigned char* src = tile + static_cast<std::size_t>(((top + i) * tw + left) * bytes);
                        float* dst = heights + static_cast<std::size_t>(rowOffset + i) * w +
                                     static_cast<std::size_t>(columnOffset);
                        copyRun(type, src, dst, static_cast<std::int32_t>(cw), imageTags.geoTiff, narrowed);
                    }
                }
                x = ox + tw;
                columnOffset += cw;
            }
            y = oy + th;
            rowOffset += ch;
        }
    };
    runBlockWorkers(tif, firstTile, tileSize, workers, walk, walker);
    _TIFFfree(firstTile);

    PixelPosition failed{};
    if (walk.firstFailure(&failed.x, &failed.y) < 0)
        return kTilesCopied;
    if (failedAt)
        *failedAt = failed;
    return kTileNotDecoded;
}

TifImporter::TifImporter(const bool* debugFlagIn, ReaderJob* jobIn, ModelContext* modelContextIn)
    : job(jobIn), modelContext(modelContextIn), debugFlag(debugFlagIn)
{
}

bool TifImporter::debug() const { return debugEnabled(debugFlag) == 1; }

SectionResult TifImporter::processSection(SectionRecord* section, std::int32_t index)
{
    const TiffHandle tiff(section->path, "r");
    if (!tiff)
        return SectionResult{kSectionRead, false};
    TIFF* tif = tiff.get();

    SectionResult result{kSectionRead, false};
    ImageTags imageTags{};
    GeoTags geoTags;
    HeightsBuffer heights;
    const BaselineTags& baseline = imageTags.baseline;
    GeoTiffBlock& geo = imageTags.geoTiff;

    readImageTags(tif, &imageTags, &geoTags);
    utmZoneFromSection(*section, &geo);
    if (debug()) {
        logPrint(L"Processing TIFF file section ---> %d.\n", index);
        logPrint(L"Image width=%d Image length=%d\n", static_cast<int>(baseline.imageWidth),
                 static_cast<int>(baseline.imageLength));
        logPrint(L"BitsPerSample=%d Compression=%d SamplesPerPixel=%d\n", baseline.bitsPerSample,
                 baseline.compression, baseline.samplesPerPixel);
        switch (geo.zoneSource) {
        case ZoneSource::citation:
            break;
        case ZoneSource::projectedCsType:
            logPrint(L"INFO: UTM zone taken from ProjectedCSTypeGeoKey %d.\n", geo.zoneCode);
            break;
        case ZoneSource::projection:
            logPrint(L"INFO: UTM zone taken from ProjectionGeoKey %d.\n", geo.zoneCode);
            break;
        case ZoneSource::configuration:
            logPrint(L"INFO: UTM zone taken from the UTMZONE key of the configuration.\n");
            break;
        case ZoneSource::none:
            logPrint(L"WARNING: No UTM zone in the image or the configuration, using zone 0.\n");
            break;
        }
        logPrint(geo.utmZone.south ? L"UTM Zone: %d South\n" : L"UTM Zone: %d North\n", geo.utmZone.zone);
        logPrint(L"UTM Ellipse id: %d R0 = %f R1 = %f\n", geo.ellipseId, geo.r0, geo.r1);
    }

    if (section->applyImageTags(imageTags) != 0) {
        result.status = kSectionRefused;
    } else {
        SectionHandOver handOver;
        handOver.section = section;
        handOver.country = "Norway";
        handOver.city = "Somewhere";
        handOver.fill = [&](MapParameters& record) {
            normalizeCorners(&section->corners);
            record.scale.x = geo.pixelScale[0] != 0.0 ? geo.pixelScale[0] : section->scaleXY[0];
            record.scale.y = geo.pixelScale[1] != 0.0 ? geo.pixelScale[1] : section->scaleXY[1];
            record.scale.z = 0.0;
            if (geo.tiePointCount > 0) {
                const double* t = geo.tiePoints;
                record.tiePoint = TiePoint{t[0], t[1], t[2], t[3], t[4], t[5]};
            }
            record.utmZone = geo.utmZone;
            record.ellipseId = geo.ellipseId;
            record.ellipseRadius = geo.r0;
            record.ellipseFlatteningInv = geo.r1;
        };
        BufferSize dstSiz{};
        handOver.afterAppend = [&](MapParameters& record) {
            return readHeights(tif, section, &imageTags, &record, &heights, &dstSiz);
        };
        handOver.heights = [&](MapParameters& record) {
            if (debug())
                logPrint(L"Relative tiepoint x=%f y=%f\n", record.tiePoint.X, record.tiePoint.Y);
            return HeightBuffer{heights.get(), dstSiz.width, dstSiz.height};
        };
        if (handOverSection(*job, modelContext, debugFlag, handOver))
            result.taken = true;
        else
            result.status = kSectionNoMemory;
    }

    releaseImageTags(&imageTags);
    return result;
}

bool TifImporter::readHeights(TIFF* tif, SectionRecord* section, ImageTags* imageTagsIn, MapParameters* record,
                              HeightsBuffer* heightsOut, BufferSize* dstSizOut)
{
    ImageTags& imageTags = *imageTagsIn;
    const PixelCorners& c = section->corners;
    HeightsBuffer& heights = *heightsOut;
    const BaselineTags& baseline = imageTags.baseline;
    const GeoTiffBlock& geo = imageTags.geoTiff;
    if (!TIFFIsTiled(tif)) {
        if (debug())
            logPrint(L"ERROR: TIFF file is not tiled, this is not handled yet!! Sorry!!\n");
        return false;
    }
    if (debug())
        logPrint(L"TileWidth=%d TileHeight=%d Number of tiles=%d\n", static_cast<int>(imageTags.tiling.tileWidth),
                 static_cast<int>(imageTags.tiling.tileLength), static_cast<int>(TIFFNumberOfTiles(tif)));

    // Only one sample per pixel of a known width is walked; anything else would run past
    // the tile buffer.
    if (sampleTypeOf(baseline) == SampleType::unsupported || imageTags.tiling.tileWidth == 0 ||
        imageTags.tiling.tileLength == 0) {
        if (debug())
            logPrint(L"ERROR: Sample layout not handled: BitsPerSample=%d SampleFormat=%d SamplesPerPixel=%d "
                     L"PlanarConfiguration=%d TileWidth=%d TileHeight=%d\n",
                     effectiveBitsPerSample(baseline), effectiveSampleFormat(baseline),
                     effectiveSamplesPerPixel(baseline), effectivePlanarConfig(baseline),
                     static_cast<int>(imageTags.tiling.tileWidth), static_cast<int>(imageTags.tiling.tileLength));
        return false;
    }

    const std::int64_t w = std::int64_t{c.x2} - c.x1 + 1;
    const std::int64_t h = std::int64_t{c.y2} - c.y1 + 1;
    if (debug())
        logPrint(L"Bounding rectangle:(%d,%d),(%d,%d)\n", c.x1, c.y1, c.x2, c.y2);
    // The element count is a signed 32-bit number downstream.
    if (w * h <= std::numeric_limits<std::int32_t>::max())
        heights.reset(static_cast<float*>(_TIFFmalloc(static_cast<tmsize_t>(w * h * sizeof(float)))));
    if (!heights) {
        if (debug())
            logPrint(L"ERROR: Destination buffer could not be allocated.\n");
        return false;
    }
    const BufferSize dstSiz{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    *dstSizOut = dstSiz;

    record->hasNoData = geo.hasNoData == 1;
    record->noData = geo.noData;
    record->noDataReplacement = section->noDataValue;

    PixelPosition failedAt{};
    const int copied = copyTiles(tif, c, imageTags, heights.get(), dstSiz, record->noDataReplacement, &failedAt, 0);
    if (copied != kTilesCopied) {
        if (debug()) {
            if (copied == kTileNotDecoded)
                logPrint(L"ERROR: Tile at pixel (%d,%d) could not be decoded. No mesh for this section.\n",
                         failedAt.x, failedAt.y);
            else if (copied == kTileTooLarge)
                logPrint(L"ERROR: Tile of %d x %d samples is too large. No mesh for this section.\n",
                         static_cast<int>(imageTags.tiling.tileWidth),
                         static_cast<int>(imageTags.tiling.tileLength));
            else
                logPrint(L"ERROR: Tile buffer could not be allocated. No mesh for this section.\n");
        }
        return false;
    }

    TiePoint tiePoint{};
    if (geo.tiePointCount > 0) {
        const double* t = geo.tiePoints;
        tiePoint = TiePoint{t[0], t[1], t[2], t[3], t[4], t[5]};
    }
    moveTiePoint(&tiePoint, c.x1, c.y1, record->scale);
    record->tiePoint = tiePoint;
    return true;
}

SectionResult readTifSection(ReaderJob& job, SectionRecord* section, std::int32_t index)
{
    TifImporter importer(&job.debugFlag, &job, job.modelContext);
    return importer.processSection(section, index);
}
