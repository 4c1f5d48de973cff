/*
 * Reads a window of band 1 of a raster that GDAL can open and returns float heights with the data
 * that places them. readGdalSection opens the dataset, checks size and geotransform, clips the
 * window and settles the no-data and scaling rules; readWindow then fills the heights in strips on
 * several workers. One worker uses the dataset already open and the others open the path again,
 * while each strip writes rows and result slots of its own. The coordinate system and tie point
 * are worked out last, once the heights are there. Failures come back as a status or state with a
 * reason.
 */
#include "gdalraster/gdal_importer.h"

#include <gdal.h>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/no_data.h"
#include "core/orientation.h"
#include "core/parallel.h"
#include "core/placement.h"
#include "core/void_heights.h"
#include "platform/os/input_file.h"
#include "platform/os/text.h"
#include "platform/os/threads.h"

namespace {

// A shear or rotation this small next to the pixel size is rounding in whatever wrote it.
constexpr double kShearTolerance = 1e-10;
// Rows one worker reads at a time, at least; more when the band's blocks are taller.
constexpr int kStripRows = 64;

void registerDrivers()
{
    // Workers open datasets at the same time, so registration has to happen once and be complete
    // before any of them goes on.
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

// GDAL's messages stay off the terminal while this lives on the thread; the last one is the
// reason a call failed.
class QuietGdal {
public:
    QuietGdal()
    {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        // Clears an older error, so that lastMessage does not report a failure from before this
        // object.
        CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    // A copy would pop the handler a second time and take away one it never pushed.
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
    static std::string lastMessage()
    {
        const char* message = CPLGetLastErrorMsg();
        return message ? message : "";
    }
};

struct DatasetCloser {
    // unique_ptr does not call this for null, so a failed open needs no special care.
    void operator()(void* dataset) const { GDALClose(static_cast<GDALDatasetH>(dataset)); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

Dataset openDataset(const char* path)
{
    registerDrivers();
    // Without the shared flag each call gives a separate handle, which the workers in readWindow
    // rely on. The result is null when no driver takes the file.
    return Dataset(GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
}

SampleType sampleTypeOf(GDALDataType type)
{
    // The type only shapes the no-data comparison, as samples are always read as doubles. Types
    // not listed, such as 64-bit integers, are compared as float64.
    switch (type) {
    case GDT_Byte:
        return SampleType::uint8;
    case GDT_Int16:
        return SampleType::int16;
    case GDT_UInt16:
        return SampleType::uint16;
    case GDT_Int32:
        return SampleType::int32;
    case GDT_UInt32:
        return SampleType::uint32;
    case GDT_Float32:
        return SampleType::float32;
    default:
        return SampleType::float64;
    }
}

// What a window of band 1 becomes as heights: no-data (the file's, else the VOID key's) and
// non-finite samples take the replacement; the rest are scaled and offset as GDAL says.
struct HeightConversion {
    NoDataRule noData = noNoDataRule();
    // NaN equals nothing, itself included, so it needs a flag beside the value rule.
    bool noDataIsNan = false;
    bool voidRule = false; // no no-data value declared: |h| > 1e30 is a void
    double scale = 1.0;
    double offset = 0.0;
    // May be NaN, when the section asks for holes.
    float replacement = 0.0f;
};

// The window's strips, read by up to `threads` workers, each with its own dataset handle
// (a handle serves one thread at a time). Rows and columns go where north-up, west-left
// puts them. The count of void heights in *voids; false when a strip could not be read.
bool readWindow(const char* path, GDALDatasetH first, const PixelCorners& c, bool flipX, bool flipY,
                int stripRows, const HeightConversion& conv, float* heights, std::int64_t* voids,
                std::string* failure)
{
    // The corners are inclusive: columns 10 to 19 are 10 samples wide.
    const int w = c.x2 - c.x1 + 1;
    const int h = c.y2 - c.y1 + 1;
    // Rounds up: 150 rows in strips of 64 give 3 strips, of 64, 64 and 22 rows.
    const std::int64_t strips = (h + stripRows - 1) / stripRows;
    // At least one worker, and never more than there are strips.
    const unsigned threads =
        static_cast<unsigned>(std::min<std::int64_t>(std::max(1u, vendral::os::threadCount()), strips));
    TaskTickets tickets(strips);
    // One slot per strip, written by the worker that holds the strip, so no lock is needed.
    std::vector<std::int64_t> stripVoids(static_cast<std::size_t>(strips), 0);
    std::vector<std::string> stripFailures(static_cast<std::size_t>(strips));
    std::atomic<bool> ok{true};
    std::atomic<bool> firstTaken{false};
    std::atomic<std::int64_t> taken{0};
    // A worker without its samples or handle takes no strip; those it would have taken go to
    // the others.
    runOnWorkers(threads, [&] {
        // GDAL's error handler and last message belong to a thread, so each worker needs its own.
        QuietGdal quiet;
        Dataset own;
        GDALDatasetH dataset = nullptr;
        std::vector<double> samples;
        // Allocated before a handle or strip is claimed, so a worker that gives up here uses up
        // neither.
        try {
            samples.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(stripRows));
        } catch (const std::bad_alloc&) {
            return;
        }
        // The first worker to start keeps the handle the reader opened.
        if (!firstTaken.exchange(true)) {
            // exchange returns the old value, so exactly one worker sees false and gets this
            // handle.
            dataset = first;
        } else {
            own = openDataset(path);
            dataset = own.get();
            if (!dataset)
                return;
        }
        for (std::int64_t task = tickets.take(); task >= 0; task = tickets.take()) {
            // Counts strips claimed, including those that then fail; a total below the number of
            // strips means no worker was left to take the rest.
            ++taken;
            // Counted from the window's top, not the raster's; c.y1 is added in the read.
            const int row0 = static_cast<int>(task) * stripRows;
            const int rows = std::min(stripRows, h - row0);
            GDALRasterBandH band = dataset ? GDALGetRasterBand(dataset, 1) : nullptr;
            // The buffer has the window's own size, so GDAL does not resample; the two zeros mean
            // tightly packed samples.
            if (!band || GDALRasterIO(band, GF_Read, c.x1, c.y1 + row0, w, rows, samples.data(), w, rows,
                                      GDT_Float64, 0, 0) != CE_None) {
                stripFailures[static_cast<std::size_t>(task)] = QuietGdal::lastMessage();
                ok = false;
                // The other strips are still read, but this one's rows stay unset, so the heights
                // must not be used once ok is false.
                continue;
            }
            std::int64_t count = 0;
            for (int r = 0; r < rows; ++r) {
                const int fileRow = row0 + r;
                // In a window of 150 rows stored south-up, file row 0 goes to output row 149.
                const int outRow = flipY ? h - 1 - fileRow : fileRow;
                float* out = heights + static_cast<std::int64_t>(outRow) * w;
                const double* in = samples.data() + static_cast<std::size_t>(r) * w;
                for (int k = 0; k < w; ++k) {
                    const double s = in[k];
                    float value;
                    // Tested on the raw sample, since the no-data value is given in the file's
                    // units, before scale and offset.
                    if (!std::isfinite(s) || isNoData(conv.noData, s) || (conv.noDataIsNan && std::isnan(s))) {
                        value = conv.replacement;
                    } else {
                        const double v = s * conv.scale + conv.offset;
                        // The void test works on the scaled height, and only these samples are
                        // counted for the warning.
                        if (conv.voidRule && isVoidHeight(v)) {
                            value = conv.replacement;
                            ++count;
                        } else {
                            value = static_cast<float>(v);
                        }
                    }
                    // With w = 100 and flipX, sample 0 goes to column 99.
                    out[flipX ? w - 1 - k : k] = value;
                }
            }
            stripVoids[static_cast<std::size_t>(task)] = count;
        }
    });
    if (taken.load() < strips)
        return false; // memory ran short on every worker: no failure text
    *voids = 0;
    for (std::int64_t v : stripVoids)
        *voids += v;
    // Slots are scanned in strip order, so the reason is that of the lowest failed strip with a
    // message, whichever worker failed first.
    for (const std::string& f : stripFailures) {
        if (!f.empty()) {
            *failure = f;
            break;
        }
    }
    return ok;
}

// The dataset's system as WKT, or empty.
std::string datasetWkt(GDALDatasetH dataset)
{
    // The reference belongs to the dataset and is not released here.
    OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset);
    if (!srs)
        return "";
    char* wkt = nullptr;
    const char* options[] = {"FORMAT=WKT2_2019", nullptr};
    std::string text;
    if (OSRExportToWktEx(srs, &wkt, options) == OGRERR_NONE && wkt)
        text = wkt;
    // Freed whether or not the export succeeded; CPLFree accepts null.
    CPLFree(wkt);
    return text;
}

} // namespace

// Returns -1 when the path is not a readable regular file, 1 when GDAL opens it, and 0 otherwise.
// The path is tested first because GDAL also accepts names that are not files.
int isGdalRaster(const char* path)
{
    if (!vendral::os::inputFailure(path, vendral::os::InputKind::regularFile).empty())
        return -1;
    QuietGdal quiet;
    return openDataset(path) ? 1 : 0;
}

// A result can have status read and still hold no heights: a window outside the raster sets only a
// reason, and a failed read also sets heightsState. Callers have to look beyond the status.
SectionRaster readGdalSection(const bool* debugFlag, SystemCache* systems, const SectionRecord& section,
                              std::int32_t index)
{
    const bool debug = debugEnabled(debugFlag) == 1;
    if (debug)
        logPrint(L"Processing GDAL file section ---> %d.\n", index);
    // Declared before the dataset, so it is destroyed after it and closing stays quiet too.
    QuietGdal quiet;
    const Dataset dataset = openDataset(section.path);
    if (!dataset) {
        logPrint(L"ERROR: Input file not found or unknown file type. Ignoring file section %d.\n", index);
        std::string reason = vendral::os::inputFailure(section.path, vendral::os::InputKind::regularFile);
        return SectionRaster::failed(RasterStatus::refused,
                                     reason.empty() ? "GDAL cannot read it as a raster" : reason);
    }
    GDALDatasetH ds = dataset.get();
    const int width = GDALGetRasterXSize(ds);
    const int height = GDALGetRasterYSize(ds);
    const int bands = GDALGetRasterCount(ds);
    GDALDriverH driver = GDALGetDatasetDriver(ds);
    if (debug)
        logPrint(L"Driver=%s Width=%d Height=%d Bands=%d\n",
                 vendral::os::utf8ToWide(driver ? GDALGetDriverShortName(driver) : "?").c_str(), width, height,
                 bands);
    if (bands < 1 || width < 1 || height < 1) {
        logPrint(L"ERROR: The raster of file section %d holds no band. Ignoring file section %d.\n", index, index);
        return SectionRaster::failed(RasterStatus::refused, "the raster holds no band");
    }
    if (bands > 1)
        logPrint(L"WARNING: File section %d has %d bands; band 1 of %d is imported as heights.\n", index, bands,
                 bands);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);

    // Without a geotransform the raster is placed by the section's SCALEXY, as an image
    // without georeference is.
    double gt[6] = {0.0, 1.0, 0.0, 0.0, 0.0, -1.0};
    if (GDALGetGeoTransform(ds, gt) != CE_None) {
        // All six values are set again because GDAL writes its own default on failure, with a
        // positive row step that would read as south-up.
        gt[0] = gt[3] = gt[2] = gt[4] = 0.0;
        gt[1] = section.scaleXYCount != 0 ? section.scaleXY[0] : 1.0;
        gt[5] = -(section.scaleXYCount != 0 ? section.scaleXY[1] : 1.0);
    }
    // With 30 m pixels a shear term up to 3e-9 passes. A zero pixel size is refused here as well.
    if (std::fabs(gt[2]) > kShearTolerance * std::fabs(gt[1]) ||
        std::fabs(gt[4]) > kShearTolerance * std::fabs(gt[5]) || gt[1] == 0.0 || gt[5] == 0.0) {
        logPrint(L"ERROR: The raster's geotransform rotates it, which is not handled. Ignoring file section %d.\n",
                 index);
        return SectionRaster::failed(RasterStatus::refused, "a rotated image is not handled");
    }
    const bool flipX = gt[1] < 0.0;
    // A positive row step means rows run northward, so they have to be reversed.
    const bool flipY = gt[5] > 0.0;

    SectionRaster raster;
    raster.status = RasterStatus::read;
    raster.window = section.corners;
    normalizeCorners(&raster.window);
    // raster.window keeps the corners asked for and c is clipped to the raster: columns -10 to 50
    // on a raster 40 wide become 0 to 39.
    PixelCorners c = raster.window;
    c.x1 = std::max(c.x1, 0);
    c.y1 = std::max(c.y1, 0);
    c.x2 = std::min(c.x2, width - 1);
    c.y2 = std::min(c.y2, height - 1);
    if (debug)
        logPrint(L"Bounding rectangle:(%d,%d),(%d,%d)\n", raster.window.x1, raster.window.y1, raster.window.x2,
                 raster.window.y2);
    if (c.x1 > c.x2 || c.y1 > c.y2) {
        raster.reason = "its window lies outside the raster";
        return raster;
    }
    logFlips(debugFlag, index, Flips{flipX, flipY});

    // No-data as GDAL gives it (its .aux.xml included), else the VOID key's value.
    int hasNoData = 0;
    double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    // The file's own value wins over the VOID key. Either one sets hasNoData, which switches the
    // large-height rule off below.
    if (!hasNoData && section.voidCount != 0) {
        noData = section.voidValue;
        hasNoData = 1;
    }
    HeightConversion conv;
    if (hasNoData) {
        conv.noData = noDataRule(noData, sampleTypeOf(GDALGetRasterDataType(band)));
        conv.noDataIsNan = std::isnan(noData);
    }
    conv.voidRule = !hasNoData;
    int hasScale = 0, hasOffset = 0;
    const double scale = GDALGetRasterScale(band, &hasScale);
    const double offset = GDALGetRasterOffset(band, &hasOffset);
    // A scale of zero would flatten every height, so it is ignored like a non-finite one and 1
    // stays in force.
    if (hasScale && std::isfinite(scale) && scale != 0.0)
        conv.scale = scale;
    if (hasOffset && std::isfinite(offset))
        conv.offset = offset;
    conv.replacement =
        section.holes != 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(section.noDataValue);

    // Computed in 64 bits so the product cannot overflow before it is tested: 50000 by 50000 is
    // 2.5e9 samples, over the limit of 2147483647, and is refused.
    const std::int64_t w = std::int64_t{c.x2} - c.x1 + 1;
    const std::int64_t h = std::int64_t{c.y2} - c.y1 + 1;
    if (w * h > std::numeric_limits<std::int32_t>::max())
        return SectionRaster::failed(RasterStatus::refused, "its window is too large");
    // malloc leaves the samples unset; they hold heights only after readWindow has succeeded.
    HeightsPtr heights(static_cast<float*>(std::malloc(static_cast<std::size_t>(w * h) * sizeof(float))));
    if (!heights)
        return SectionRaster::failed(RasterStatus::noMemory, "out of memory");
    int blockX = 0, blockY = 0;
    GDALGetBlockSize(band, &blockX, &blockY);
    // Blocks of 256 rows give strips of 256, blocks of 16 give 64. Blocks of 4096 rows or more
    // also fall back to 64, which bounds each worker's buffer of full-width doubles.
    const int stripRows = std::max(kStripRows, blockY > 0 && blockY < 4096 ? blockY : 1);
    std::int64_t voids = 0;
    std::string failure;
    if (!readWindow(section.path, ds, c, flipX, flipY, stripRows, conv, heights.get(), &voids, &failure)) {
        if (failure.empty())
            return SectionRaster::failed(RasterStatus::noMemory, "out of memory");
        logPrint(L"ERROR: The raster of file section %d could not be read: %s\n", index,
                 vendral::os::utf8ToWide(failure).c_str());
        raster.heightsState = RasterHeights::unreadable;
        raster.reason = failure;
        return raster;
    }
    warnVoidHeights(index, voids);

    // The system, first match: the CRS key, the raster's own, the UTMZONE key, else UTM 33 North.
    SectionSystem system;
    bool zoneAssumed = false;
    // A key that yields no system falls through to the raster's own.
    if (section.crsCount != 0)
        system.crs = systems->fromText(section.crs);
    if (!system.crs) {
        const std::string wkt = datasetWkt(ds);
        if (!wkt.empty())
            system.crs = systems->fromText(wkt.c_str());
    }
    // Set before the fallbacks, so it stays false for a system taken from a zone.
    system.named = static_cast<bool>(system.crs);
    if (!system.crs && section.utmZoneCount != 0 && section.utmZone.zone != 0) {
        system.crs = systems->fromUtmZone(section.utmZone.zone, section.utmZone.south != 0, 0);
    } else if (!system.crs) {
        zoneAssumed = true;
        system.crs = systems->fromUtmZone(33, false, 0);
    }

    // The window's north-west pixel, at its centre.
    const double column = (flipX ? c.x2 : c.x1) + 0.5;
    // In a south-up raster the last row of the window is the northernmost.
    const double row = (flipY ? c.y2 : c.y1) + 0.5;
    // With gt[0] = 500000, 10 m pixels and column 0.5, x is 500005. The first height is already
    // the north-west one after the flips; a NaN there becomes 0.
    raster.tiePoint = TiePoint{0.0, 0.0, 0.0, gt[0] + column * gt[1] + row * gt[2], gt[3] + column * gt[4] + row * gt[5],
                               std::isfinite(heights.get()[0]) ? heights.get()[0] : 0.0};
    // The sizes are positive because the flips have already been applied to the samples.
    raster.scale = PixelScale{std::fabs(gt[1]), std::fabs(gt[5]), 1.0};
    // Zone 0 goes with a named system; otherwise the zone matches the fallback chosen above.
    if (system.named)
        raster.utmZone = UtmZone{0, 0};
    else if (section.utmZoneCount != 0 && section.utmZone.zone != 0)
        raster.utmZone = section.utmZone;
    else
        raster.utmZone = UtmZone{33, 0};
    raster.hasNoData = hasNoData != 0;
    raster.noData = noData;
    raster.noDataReplacement = conv.replacement;
    raster.country = "Sweden";
    raster.city = "Somewhere";
    if (debug && zoneAssumed)
        raster.placedLines += logFormat(L"WARNING: No coordinate system for file section %d; assuming UTM zone %d %s.\n",
                                        index, raster.utmZone.zone, raster.utmZone.south ? L"South" : L"North");
    // Built while system is still whole, as the next statement moves it away.
    raster.placedLines += sectionSystemLine(debugFlag, index, system);
    raster.system = std::move(system);
    raster.heights = std::move(heights);
    // The casts fit: both sides are at least 1 and their product is within int32.
    raster.width = static_cast<std::int32_t>(w);
    raster.height = static_cast<std::int32_t>(h);
    raster.heightsState = RasterHeights::read;
    return raster;
}
