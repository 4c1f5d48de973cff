#include "geotiff/tif_importer.h"

#include <limits>
#include <sys/stat.h>
#include <string>

#include "core/gdal_pam.h"
#include "core/log.h"
#include "geodesy/vertical_units.h"
#include "core/orientation.h"
#include "core/void_heights.h"
#include "geotiff/georeference.h"
#include "geotiff/tiff_handle.h"
#include "terrain/raster_checks.h"
#include "geotiff/tiff_messages.h"
#include "platform/os/text.h"

TifImporter::TifImporter(const bool* debugFlagIn, SystemCache* systemsIn, BlockCache* blocksIn)
    : systems(systemsIn), blocks(blocksIn), debugFlag(debugFlagIn)
{
}

bool TifImporter::debug() const { return debugEnabled(debugFlag) == 1; }

SectionRaster TifImporter::processSection(const SectionRecord& original, std::int32_t index)
{
    sectionIndex = index;
    std::string openFailure;
    TiffMessages messages;
    const TiffHandle tiff = TiffHandle::openRaster(original.path, &openFailure, &messages);
    if (!tiff) {
        logTiffMessages(messages); // libtiff's reasons
        return SectionRaster::failed(
            openFailure == TiffHandle::kOpenNoMemory ? RasterStatus::noMemory : RasterStatus::refused, openFailure);
    }
    TIFF* tif = tiff.get();

    // The window and scale are fitted to the image on a copy: the configuration stays as given.
    SectionRecord fitted = original;
    SectionRecord* section = &fitted;
    SectionRaster result;
    ImageTags imageTags{};
    // Released on every way out, also when memory runs short on the way.
    struct Release {
        ImageTags* tags;
        ~Release() { releaseImageTags(tags); }
    } release{&imageTags};
    GeoTags geoTags;
    const BaselineTags& baseline = imageTags.baseline;
    GeoTiffBlock& geo = imageTags.geoTiff;

    readImageTags(tif, &imageTags, &geoTags);
    // GDAL's side file, with GDAL's precedence: its no-data value over the GDAL_NODATA tag,
    // the GDAL_METADATA tag's scale and offset over its own, its SRS over the GeoKeys.
    const PamFile pam = readPamFile(section->path);
    if (pam.hasNoData) {
        geo.hasNoData = 1;
        geo.noData = pam.noData;
    }
    if (!geo.hasHeightScale && (pam.band.hasScale || pam.band.hasOffset)) {
        geo.hasHeightScale = true;
        geo.heightScale = pam.band.scale;
        geo.heightOffset = pam.band.offset;
    }
    bool keyIgnored = false;
    ReplacedCode replaced;
    SectionSystem system = resolveSystem(tif, *section, geoTags, &geo, &keyIgnored, &replaced, pam.srs);
    // A system the image names needs no zone of the importer's own.
    const bool zoneLines = !system.named || geo.utmZone.zone != 0;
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
            if (zoneLines && geo.utmZone.zone == 0)
                logPrint(L"WARNING: No UTM zone in the image or the configuration, using zone 0.\n");
            break;
        }
        if (zoneLines) {
            logPrint(geo.utmZone.south ? L"UTM Zone: %d South\n" : L"UTM Zone: %d North\n", geo.utmZone.zone);
            logPrint(L"UTM Ellipse id: %d R0 = %f R1 = %f\n", geo.ellipseId, geo.r0, geo.r1);
        }
    }
    // Said whatever the debug flag: the user asked for a zone that is not used.
    if (keyIgnored)
        logPrint(L"WARNING: UTMZONE %d %s of file section %d contradicts the image's coordinate system; the key "
                 L"is ignored.\n",
                 section->utmZone.zone, section->utmZone.south ? L"South" : L"North", index);
    logTiffMessages(messages);
    if (replaced.deprecated != 0 && debug())
        logPrint(L"INFO: EPSG:%d of the GeoKeys of file section %d is deprecated; its successor EPSG:%d is used.\n",
                 replaced.deprecated, index, replaced.successor);
    if (pam.found && debug())
        logPrint(L"INFO: GDAL side file %s read.\n", vendral::os::utf8ToWide(pam.path).c_str());
    logText(sectionSystemLine(debugFlag, index, system));
    warnIfMostlyAbsent(tif, baseline, index);

    const std::string worldFile = applyWorldFile(section->path, &geo);
    if (!worldFile.empty() && !geo.rotated && !geo.unusable && debug())
        logPrint(L"INFO: Pixel scale and position taken from the world file %s.\n",
                 vendral::os::utf8ToWide(worldFile).c_str());
    const bool unplaced = !geo.unusable && !geo.rotated && geo.georeference == Georeference::none &&
                          geo.tiePointCount == 0 && geo.pixelScale[0] == 0.0 && geo.pixelScale[1] == 0.0;
    if (unplaced)
        logPrint(L"WARNING: File section %d has no georeference; it is placed at the origin with the configuration's "
                 L"SCALEXY.\n",
                 index);
    // A rotated raster built on the axes would be skewed and misplaced.
    if (geo.noMemory) {
        result = SectionRaster::failed(RasterStatus::noMemory, "out of memory");
    } else if (geo.unusable) {
        result = SectionRaster::failed(RasterStatus::refused, geo.unusable);
    } else if (geo.rotated) {
        if (worldFile.empty())
            logPrint(L"ERROR: The image's ModelTransformation rotates it, which is not handled. Ignoring file section "
                     L"%d.\n",
                     index);
        else
            logPrint(L"ERROR: The world file %s rotates the image, which is not handled. Ignoring file section %d.\n",
                     vendral::os::utf8ToWide(worldFile).c_str(), index);
        result = SectionRaster::failed(RasterStatus::refused, "a rotated image is not handled");
    } else if (applyImageTags(section, imageTags) != 0) {
        result = SectionRaster::failed(RasterStatus::refused,
                                       "its window lies outside the image or its pixel scale is zero");
    } else {
        normalizeCorners(&section->corners);
        result.status = RasterStatus::read;
        result.country = section->country;
        result.city = section->city;
        result.window = section->corners;
        result.scale.x = geo.pixelScale[0] != 0.0 ? geo.pixelScale[0] : section->scaleXY[0];
        result.scale.y = geo.pixelScale[1] != 0.0 ? geo.pixelScale[1] : section->scaleXY[1];
        result.scale.z = 0.0;
        if (geo.tiePointCount > 0) {
            const double* t = geo.tiePoints;
            result.tiePoint = TiePoint{t[0], t[1], t[2], t[3], t[4], t[5]};
        }
        result.utmZone = geo.utmZone;
        result.ellipseId = geo.ellipseId;
        result.ellipseRadius = geo.r0;
        result.ellipseFlatteningInv = geo.r1;
        if (readHeights(tif, *section, imageTags, &result)) {
            result.heightsState = RasterHeights::read;
            if (debug())
                result.placedLines =
                    logFormat(L"Relative tiepoint x=%f y=%f\n", result.tiePoint.X, result.tiePoint.Y);
            if (!result.hasNoData)
                warnVoidHeights(index, replaceVoidHeights(result.heights.get(),
                                                          std::int64_t{result.width} * result.height,
                                                          static_cast<float>(result.noDataReplacement)));
        } else {
            result.heightsState = RasterHeights::unreadable;
        }
        result.system = std::move(system);
    }

    // Heights no terrain has (a scale and offset that overflow, 3.4e38) are refused, naming the first.
    if (std::string fault = heightsFault(result); !fault.empty())
        return SectionRaster::failed(RasterStatus::refused, std::move(fault));
    return result;
}

void TifImporter::warnIfMostlyAbsent(TIFF* tif, const BaselineTags& baseline, std::int32_t index) const
{
    // A header may declare a raster its data could never fill: sparse files leave blocks out,
    // and a user should hear that most of such a raster is no-data, not find it flat.
    struct stat info;
    const std::uint64_t cells = std::uint64_t{baseline.imageWidth} * baseline.imageLength;
    if (::fstat(TIFFFileno(tif), &info) != 0 || info.st_size <= 0 ||
        cells / kCellsPerByteLimit <= static_cast<std::uint64_t>(info.st_size))
        return;
    logPrint(L"WARNING: File section %d declares %llu cells in a file of %llu bytes; its blocks absent from the file "
             L"are no-data.\n",
             index, static_cast<unsigned long long>(cells), static_cast<unsigned long long>(info.st_size));
}

bool TifImporter::readHeights(TIFF* tif, const SectionRecord& section, const ImageTags& imageTags,
                              SectionRaster* raster)
{
    const PixelCorners& c = section.corners;
    HeightsPtr heights(nullptr, HeightsRelease{_TIFFfree});
    const BaselineTags& baseline = imageTags.baseline;
    const GeoTiffBlock& geo = imageTags.geoTiff;
    const bool tiled = TIFFIsTiled(tif) != 0;

    if (debug()) {
        if (tiled)
            logPrint(L"TileWidth=%d TileHeight=%d Number of tiles=%d\n", static_cast<int>(imageTags.tiling.tileWidth),
                     static_cast<int>(imageTags.tiling.tileLength), static_cast<int>(TIFFNumberOfTiles(tif)));
        else
            logPrint(L"RowsPerStrip=%d Number of strips=%d\n", static_cast<int>(rowsPerStrip(tif)),
                     static_cast<int>(TIFFNumberOfStrips(tif)));
    }

    // Only one sample per pixel of a known width is walked; anything else would run past
    // the block buffer.
    const SampleType type = sampleTypeOf(baseline);
    if (type == SampleType::unsupported ||
        (tiled && (imageTags.tiling.tileWidth == 0 || imageTags.tiling.tileLength == 0))) {
        if (debug()) {
            if (tiled)
                logPrint(L"ERROR: Sample layout not handled: BitsPerSample=%d SampleFormat=%d SamplesPerPixel=%d "
                         L"PlanarConfiguration=%d TileWidth=%d TileHeight=%d\n",
                         effectiveBitsPerSample(baseline), effectiveSampleFormat(baseline),
                         effectiveSamplesPerPixel(baseline), effectivePlanarConfig(baseline),
                         static_cast<int>(imageTags.tiling.tileWidth), static_cast<int>(imageTags.tiling.tileLength));
            else
                logPrint(L"ERROR: Sample layout not handled: BitsPerSample=%d SampleFormat=%d SamplesPerPixel=%d "
                         L"PlanarConfiguration=%d\n",
                         effectiveBitsPerSample(baseline), effectiveSampleFormat(baseline),
                         effectiveSamplesPerPixel(baseline), effectivePlanarConfig(baseline));
        }
        raster->reason = "sample layout not handled";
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
        // Too many cells for the count downstream is no shortage of memory.
        raster->reason = w * h <= std::numeric_limits<std::int32_t>::max() ? "out of memory" : "its window is too large";
        if (w * h <= std::numeric_limits<std::int32_t>::max())
            raster->status = RasterStatus::noMemory;
        return false;
    }
    const BufferSize dstSiz{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};

    raster->hasNoData = geo.hasNoData == 1;
    raster->noData = geo.noData;
    // VOID speaks only for a file that names no no-data value of its own.
    if (!raster->hasNoData && section.voidCount != 0) {
        raster->hasNoData = true;
        raster->noData = section.voidValue;
    }
    // With HOLES, no-data stays recognisable to the mesh builder as NaN.
    raster->noDataReplacement = section.holes ? std::numeric_limits<double>::quiet_NaN() : section.noDataValue;

    const SampleConversion conversion =
        makeSampleConversion(type, raster->hasNoData, raster->noData, geo.hasHeightScale ? geo.heightScale : 1.0,
                             geo.hasHeightScale ? geo.heightOffset : 0.0,
                             std::numeric_limits<double>::quiet_NaN()); // settled before the mesh
    // A block the file holds that cannot be read whole is damage: the section fails, unless
    // DAMAGED = NODATA lets its cells take the no-data value, each block with its warning.
    const UndecodedBlock undecoded = [&](PixelPosition block) {
        if (raster->damage.empty() && !section.damagedNoData)
            raster->damage = std::string(tiled ? "tile" : "strip") + " at pixel (" + std::to_string(block.x) + "," +
                             std::to_string(block.y) + ") cannot be decoded";
        if (section.damagedNoData)
            logPrint(L"WARNING: Block at pixel (%d,%d) could not be decoded; its cells take the NODATA value.\n",
                     block.x, block.y);
    };
    const int copied =
        tiled ? copyTileRectangle(tif, c, conversion, heights.get(), dstSiz, undecoded, 0, blocks)
              : copyStripRectangle(tif, c, conversion, heights.get(), dstSiz, undecoded, 0, blocks);
    if (TiffMessages* messages = TiffMessages::of(tif))
        logTiffMessages(*messages);
    if (!raster->damage.empty())
        return false; // the pipeline fails the section with the damage
    if (copied != kBlocksCopied) {
        if (debug()) {
            if (copied == kBlockTooLarge && tiled)
                logPrint(L"ERROR: Tile of %d x %d samples is too large. No mesh for this section.\n",
                         static_cast<int>(imageTags.tiling.tileWidth),
                         static_cast<int>(imageTags.tiling.tileLength));
            else if (copied == kBlockTooLarge)
                logPrint(L"ERROR: Row of %d samples is too large. No mesh for this section.\n",
                         static_cast<int>(baseline.imageWidth));
            else if (copied == kNoBlockDecoded)
                logPrint(L"ERROR: No block of the rectangle could be decoded. No mesh for this section.\n");
            else if (copied == kBlockBufferMissing)
                logPrint(L"ERROR: The image's block size is shorter than its blocks. No mesh for this section.\n");
            else if (tiled)
                logPrint(L"ERROR: Tile buffer could not be allocated. No mesh for this section.\n");
            else
                logPrint(L"ERROR: Strip buffer could not be allocated. No mesh for this section.\n");
        }
        raster->reason = copied == kBlockTooLarge       ? "its blocks are too large"
                         : copied == kNoBlockDecoded     ? "no block of its window could be decoded"
                         : copied == kBlockBufferMissing ? "its block size is shorter than its blocks"
                         : copied == kBlockLayoutRefused ? "sample layout not handled"
                                                         : "out of memory";
        if (copied == kBlockNoMemory)
            raster->status = RasterStatus::noMemory;
        return false;
    }

    // The vertex of a pixel carries that pixel's height, so it sits at the pixel's centre;
    // an image placed nowhere has no position to correct.
    TiePoint tiePoint{};
    if (geo.tiePointCount > 0) {
        const double* t = geo.tiePoints;
        tiePoint = TiePoint{t[0], t[1], t[2], t[3], t[4], t[5]};
        tiePoint = firstPixelCentre(tiePoint, raster->scale, tiePointIsPixelCentre(geo));
    }
    moveTiePoint(&tiePoint, c.x1, c.y1, raster->scale);
    // Rows running north or columns running west are turned, so that the window is read as
    // any north-up one is.
    const Flips flips = orientNorthUp(heights.get(), dstSiz.width, dstSiz.height, &tiePoint, &raster->scale);
    logFlips(debugFlag, sectionIndex, flips);
    raster->tiePoint = tiePoint;
    raster->heights = std::move(heights);
    raster->width = dstSiz.width;
    raster->height = dstSiz.height;
    return true;
}

SectionSystem TifImporter::resolveSystem(TIFF* tif, const SectionRecord& section, const GeoTags& geoTags,
                                         GeoTiffBlock* geo, bool* keyIgnored, ReplacedCode* replaced,
                                         const std::string& sideSystem)
{
    SectionSystem system;
    *keyIgnored = false;
    if (section.crsCount != 0) {
        system.crs = systems->fromText(section.crs);
        system.heightMetres = heightMetresFromText(section.crs);
    }
    if (!system.crs && !sideSystem.empty())
        system.crs = systems->fromText(sideSystem.c_str());
    if (!system.crs)
        system.crs = readGeoKeySystem(tif, replaced);
    // Citations without GeoKeys: an ESRI PE string is the whole system, datum included.
    if (!system.crs)
        if (const auto pe = geoTags.citations.find("ESRI PE String"); pe != geoTags.citations.end())
            system.crs = systems->fromText(pe->second.c_str());
    if (system.heightMetres == 0.0)
        system.heightMetres = readGeoKeyHeightMetres(tif);
    // An image georeferenced by a world file keeps its system in a .prj beside it, as an
    // ASCII grid does.
    if (!system.crs) {
        if (const std::string prj = findPrjBeside(section.path); !prj.empty()) {
            std::string error;
            system.crs = readPrjFile(prj, &error);
            if (!system.crs)
                logPrint(L"WARNING: The .prj file %s names no coordinate system (%s); it is ignored.\n",
                         vendral::os::utf8ToWide(prj).c_str(), vendral::os::utf8ToWide(error).c_str());
        }
    }
    system.named = static_cast<bool>(system.crs);

    // The UTMZONE key only fills in for an image that names nothing; one that contradicts
    // what the image (or the CRS key) names is left out.
    const bool keyGiven = section.utmZoneCount != 0 && section.utmZone.zone != 0;
    const bool imageZone = geo->utmZone.zone >= 1 && geo->utmZone.zone <= 60;
    if (keyGiven && (system.crs || imageZone)) {
        const CoordinateSystem named =
            system.crs ? system.crs.clone()
                       : systems->fromUtmZone(geo->utmZone.zone, geo->utmZone.south != 0, geo->ellipseId);
        const CoordinateSystem key =
            systems->fromUtmZone(section.utmZone.zone, section.utmZone.south != 0, 0);
        double latitude = 0, longitude = 0;
        if (geo->tiePointCount > 0)
            named.toWgs84(geo->tiePoints[3], geo->tiePoints[4], &latitude, &longitude);
        *keyIgnored = !named || !key.sameGrid(named, longitude, latitude);
    }
    if (!*keyIgnored)
        utmZoneFromSection(section, geo);
    // A named UTM system logs its zone and ellipsoid as the importer's own zones do.
    std::int32_t zone = 0;
    bool south = false;
    if (system.named && geo->utmZone.zone == 0 && system.crs.utmZone(&zone, &south)) {
        geo->utmZone = UtmZone{zone, south ? 1 : 0};
        if (geo->ellipseId == 0)
            geo->ellipseId = system.crs.ellipseId();
    }
    if (!system.crs && geo->utmZone.zone >= 1 && geo->utmZone.zone <= 60)
        system.crs = systems->fromUtmZone(geo->utmZone.zone, geo->utmZone.south != 0, geo->ellipseId);
    return system;
}

void TifImporter::logTiffMessages(TiffMessages& messages) const
{
    const std::vector<std::string> lines = messages.take();
    if (!debug())
        return;
    for (const std::string& line : lines)
        logPrint(L"%s\n", vendral::os::utf8ToWide(line).c_str());
}
