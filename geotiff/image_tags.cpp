/*
 * Reads the tags of a TIFF handle's current directory into plain records, settles where the image
 * lies, and fits a section's window and scale to it. readImageTags needs a cleared record, because
 * absent tags leave their fields as they were. applyWorldFile and utmZoneFromSection fill only
 * what the tags left open, so they belong after it, and applyImageTags comes after applyWorldFile
 * so that it sees the final pixel scale. The tie points are the one allocation a record owns;
 * releaseImageTags frees them.
 */
#include "geotiff/image_tags.h"

#include "geodesy/vertical_units.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "geotiff/georeference.h"
#include "geotiff/tiff_sniff.h"
#include "core/log.h"
#include "platform/os/input_file.h"

namespace {

// A counted field of the given type. The registered fields hand back a 16-bit count; the
// anonymous ones libtiff makes for tags nobody registered a 32-bit count, so the field's own
// definition decides which to pass.
bool getCountedField(TIFF* tif, ttag_t tag, TIFFDataType type, std::uint32_t* count, const void** values)
{
    // The definition is checked before the value is fetched because TIFFGetField is variadic: a
    // field without a count, or of another type, would write through the pointers in a different
    // way.
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (!field || !TIFFFieldPassCount(field) || TIFFFieldDataType(field) != type)
        return false;
    void* data = nullptr;
    // The width of n must match what libtiff stores through the pointer; a 32-bit count written to
    // a 16-bit variable would overwrite its neighbours.
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        std::uint32_t n = 0;
        if (!TIFFGetField(tif, tag, &n, &data))
            return false;
        *count = n;
    } else {
        std::uint16_t n = 0;
        if (!TIFFGetField(tif, tag, &n, &data))
            return false;
        *count = n;
    }
    // A caller that loops up to count then never touches the null pointer, though the field still
    // counts as present.
    if (!data)
        *count = 0;
    *values = data;
    return true;
}

// A text field as a string: the registered ones come NUL-terminated, the anonymous ones
// with a count that need not include a NUL.
bool getTextField(TIFF* tif, ttag_t tag, std::string* text)
{
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (!field || TIFFFieldDataType(field) != TIFF_ASCII)
        return false;
    // Fields that pass no count take a single pointer argument, so they cannot go through
    // getCountedField.
    if (!TIFFFieldPassCount(field)) {
        const char* data = nullptr;
        if (!TIFFGetField(tif, tag, &data))
            return false;
        text->assign(data ? data : "");
        return true;
    }
    std::uint32_t count = 0;
    const void* data = nullptr;
    if (!getCountedField(tif, tag, TIFF_ASCII, &count, &data))
        return false;
    const char* chars = static_cast<const char*>(data);
    // strnlen ends the text at the first NUL or after count bytes, whichever comes first, so a
    // missing NUL does not lead past the array.
    text->assign(chars ? chars : "", chars ? strnlen(chars, count) : 0);
    return true;
}

// The placement as pixel scale and one tie point at pixel (0, 0). false (and noMemory set)
// when the tie point cannot be allocated.
bool setPlacement(GeoTiffBlock* block, const AffinePlacement& placement, Georeference source)
{
    // Allocated before anything in the block changes, so a failure leaves the earlier placement
    // whole. It has to be malloc, since releaseImageTags hands the pointer to std::free.
    auto* tiePoint = static_cast<double*>(std::malloc(sizeof(double) * 6));
    if (!tiePoint) {
        block->noMemory = true;
        return false;
    }
    // In the order I, J, K, X, Y, Z: raster position (0, 0, 0) lies at the placement's x and y,
    // with height 0.
    const double values[6] = {0.0, 0.0, 0.0, placement.x, placement.y, 0.0};
    std::memcpy(tiePoint, values, sizeof values);
    std::free(block->tiePoints);
    block->tiePoints = tiePoint;
    block->tiePointCount = 1;
    block->pixelScale[0] = placement.scaleX;
    block->pixelScale[1] = placement.scaleY;
    block->georeference = source;
    return true;
}

} // namespace

void readBaselineTags(TIFF* tif, BaselineTags* baseline)
{
    // The field types matter here: libtiff stores 32 bits for width and length and 16 bits for the
    // other five.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &baseline->imageWidth);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &baseline->imageLength);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &baseline->bitsPerSample);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &baseline->compression);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &baseline->samplesPerPixel);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &baseline->sampleFormat);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &baseline->planarConfig);
}

CoordinateSystem readGeoKeySystem(TIFF* tif, ReplacedCode* replaced)
{
    std::uint32_t keyCount = 0, doubleCount = 0;
    const void* keys = nullptr;
    const void* doubles = nullptr;
    if (!getCountedField(tif, kTagGeoKeyDirectory, TIFF_SHORT, &keyCount, &keys) || !keys)
        return CoordinateSystem();
    // The double and text parameters are optional: without them the directory is passed on with a
    // count of 0 and an empty text.
    if (!getCountedField(tif, kTagGeoDoubleParams, TIFF_DOUBLE, &doubleCount, &doubles))
        doubleCount = 0;
    std::string ascii;
    getTextField(tif, kTagGeoAsciiParams, &ascii);
    return CoordinateSystem::fromGeoKeys(static_cast<const std::uint16_t*>(keys), keyCount,
                                         static_cast<const double*>(doubles), doubleCount, ascii.c_str(),
                                         ascii.size(), replaced);
}

double readGeoKeyHeightMetres(TIFF* tif)
{
    std::uint32_t keyCount = 0;
    const void* keys = nullptr;
    if (!getCountedField(tif, kTagGeoKeyDirectory, TIFF_SHORT, &keyCount, &keys) || !keys)
        return 0.0;
    return heightMetresFromGeoKeys(static_cast<const std::uint16_t*>(keys), keyCount);
}

void readImageTags(TIFF* tif, ImageTags* imageTags, GeoTags* geoTags)
{
    readBaselineTags(tif, &imageTags->baseline);
    geoTags->readGeoTiffTags(tif, &imageTags->geoTiff);
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &imageTags->tiling.tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &imageTags->tiling.tileLength);
}

void releaseImageTags(ImageTags* imageTags)
{
    // The pointer is freed before the record is cleared, which would otherwise lose it. A second
    // call finds null, which std::free ignores.
    std::free(imageTags->geoTiff.tiePoints);
    imageTags->geoTiff.tiePoints = nullptr;
    imageTags->geoTiff.tiePointCount = 0;
    *imageTags = ImageTags{};
}

std::int32_t effectiveBitsPerSample(const BaselineTags& baseline)
{
    // 0 stands for an absent tag. The default of 1 bit matches none of the sizes in sampleTypeOf,
    // so such an image ends up unsupported.
    return baseline.bitsPerSample ? baseline.bitsPerSample : 1;
}

std::int32_t effectiveSampleFormat(const BaselineTags& baseline)
{
    return baseline.sampleFormat ? baseline.sampleFormat : SAMPLEFORMAT_UINT;
}

std::int32_t effectiveSamplesPerPixel(const BaselineTags& baseline)
{
    return baseline.samplesPerPixel ? baseline.samplesPerPixel : 1;
}

std::int32_t effectivePlanarConfig(const BaselineTags& baseline)
{
    return baseline.planarConfig ? baseline.planarConfig : PLANARCONFIG_CONTIG;
}

SampleType sampleTypeOf(const BaselineTags& baseline)
{
    // An RGB image with 3 samples per pixel stops here, whatever its bit depth.
    if (effectiveSamplesPerPixel(baseline) != 1 || effectivePlanarConfig(baseline) != PLANARCONFIG_CONTIG)
        return SampleType::unsupported;
    const std::int32_t bits = effectiveBitsPerSample(baseline);
    switch (effectiveSampleFormat(baseline)) {
    case SAMPLEFORMAT_INT:
        return bits == 8 ? SampleType::int8 : bits == 16 ? SampleType::int16 : bits == 32 ? SampleType::int32
                                                                                            : SampleType::unsupported;
    case SAMPLEFORMAT_UINT:
        return bits == 8 ? SampleType::uint8 : bits == 16 ? SampleType::uint16 : bits == 32 ? SampleType::uint32
                                                                                             : SampleType::unsupported;
    case SAMPLEFORMAT_IEEEFP:
        // Floats have no 16-bit case: half-precision samples are unsupported, while 16-bit
        // integers are accepted.
        return bits == 32 ? SampleType::float32 : bits == 64 ? SampleType::float64 : SampleType::unsupported;
    default:
        return SampleType::unsupported;
    }
}

std::int32_t sampleBytes(SampleType type)
{
    switch (type) {
    case SampleType::int8:
    case SampleType::uint8:
        return 1;
    case SampleType::int16:
    case SampleType::uint16:
        return 2;
    case SampleType::int32:
    case SampleType::uint32:
    case SampleType::float32:
        return 4;
    case SampleType::float64:
        return 8;
    case SampleType::unsupported:
        break;
    }
    return 0;
}

// The order of the steps sets the precedence: citations are evaluated before the GeoKeys, which
// supply a zone only if none was found, and scale and tie points are read before
// ModelTransformation, which counts only without them. The block must hold no tie points on entry,
// since the pointer is overwritten without being freed.
void GeoTags::readGeoTiffTags(TIFF* tif, GeoTiffBlock* block)
{
    std::uint32_t count = 0;
    const void* values = nullptr;

    if (getCountedField(tif, kTagModelPixelScale, TIFF_DOUBLE, &count, &values)) {
        const double* scale = static_cast<const double*>(values);
        // A shorter array fills only the leading fields, and values after the third are ignored.
        for (std::uint32_t i = 0; i < count && i < 3; ++i)
            block->pixelScale[i] = scale[i];
        // A negative Y scale is taken as north-up, as GDAL takes it: the tools that write one
        // mean the usual orientation.
        block->pixelScale[1] = std::fabs(block->pixelScale[1]);
    }

    count = 0;
    if (getCountedField(tif, kTagModelTiePoints, TIFF_DOUBLE, &count, &values)) {
        // 13 values give 2 points and a remainder of 1: both whole points are still copied, and
        // unusable records the odd length.
        const std::uint32_t points = count / 6;
        if (count % 6 != 0)
            block->unusable = "its ModelTiePoints are not whole sets of six values";
        if (points >= 1) {
            auto* copy = static_cast<double*>(std::malloc(sizeof(double) * 6 * points));
            if (copy) {
                // The array belongs to the TIFF handle, so the points are copied to outlive it.
                std::memcpy(copy, values, sizeof(double) * 6 * points);
                block->tiePoints = copy;
                block->tiePointCount = static_cast<std::int32_t>(points);
            } else {
                block->noMemory = true; // placed without its tie points, it would lie at the origin
            }
        }
    }

    std::string text;
    if (getTextField(tif, kTagGeoAsciiParams, &text)) {
        // A store that cannot grow leaves the citation results at zero, and the image unread.
        try {
            // The results are assigned only after evaluateCitations has returned, so an exception
            // inside it leaves all of them unset.
            const CitationResult result = evaluateCitations(text.c_str());
            block->utmZone = result.utmZone;
            block->ellipseId = result.ellipseId;
            block->r0 = result.r0;
            block->r1 = result.r1;
            if (result.utmZone.zone != 0)
                block->zoneSource = ZoneSource::citation;
        } catch (const std::bad_alloc&) {
            // Drops the citations stored before memory ran out, so that no partial set is taken
            // for the full one.
            citations.clear();
            block->noMemory = true;
        }
    }

    if (getTextField(tif, kTagGdalNoData, &text)) {
        // A flag of its own is needed because 0 can be a real no-data value: "0" gives 1 and 0, an
        // absent tag 0 and 0.
        block->hasNoData = 1;
        block->noData = parseLeadingDouble(text.c_str());
    }

    if (getTextField(tif, kTagGdalMetadata, &text)) {
        const HeightScale height = heightScaleFromMetadata(text.c_str());
        // Scale 1 with offset 0 changes no height, so it counts as no scale even when the metadata
        // spells it out.
        block->hasHeightScale = height.scale != 1.0 || height.offset != 0.0;
        block->heightScale = height.scale;
        block->heightOffset = height.offset;
    }

    count = 0;
    if (getCountedField(tif, kTagGeoKeyDirectory, TIFF_SHORT, &count, &values)) {
        const auto* directory = static_cast<const std::uint16_t*>(values);
        std::uint16_t rasterType = 0;
        // Read whether or not a zone is still wanted, because tiePointIsPixelCentre depends on it.
        if (findGeoKey(directory, count, kGtRasterTypeGeoKey, &rasterType))
            block->rasterType = rasterType;
        if (block->utmZone.zone == 0)
            utmZoneFromGeoKeys(directory, count, block);
    }

    // Either one is enough: an image with tie points but no scale returns here too, and its
    // ModelTransformation is not looked at.
    const bool hasScale = block->pixelScale[0] != 0.0 || block->pixelScale[1] != 0.0;
    if (hasScale || block->tiePointCount > 0) {
        block->georeference = Georeference::tags;
        return;
    }
    count = 0;
    AffinePlacement placement{};
    if (getCountedField(tif, kTagModelTransformation, TIFF_DOUBLE, &count, &values)) {
        // Only the last case places the image. With m0 = 0.5 and m5 = -0.5 both scales become 0.5,
        // and the tie point lies at (m3, m7).
        if (!placementFromTransformation(static_cast<const double*>(values), count, &placement))
            block->unusable = "its ModelTransformation is not 16 finite values";
        else if (placement.rotated)
            block->rotated = true;
        else
            setPlacement(block, placement, Georeference::transformation);
    }
}

std::string applyWorldFile(const char* imagePath, GeoTiffBlock* block)
{
    const bool hasScale = block->pixelScale[0] != 0.0 || block->pixelScale[1] != 0.0;
    // A rotated ModelTransformation also rules out the world file: the image has a placement, only
    // not one that can be used.
    if (!imagePath || hasScale || block->tiePointCount > 0 || block->georeference != Georeference::none ||
        block->rotated)
        return {};
    const std::string path = findWorldFile(imagePath);
    if (path.empty())
        return {};
    std::string text;
    // Opened as the raster is: a FIFO swapped in after it was found must not hold the import.
    std::FILE* file = vendral::os::openInputFile(path.c_str(), vendral::os::InputKind::regularFile, "rb", nullptr);
    if (!file) {
        // The path is returned for a refused file as well, so the caller can name it; whether it
        // placed the image is seen from the block.
        block->unusable = "its world file is not a regular file that can be read";
        return path;
    }
    // The limit is tested before each read, so the text can end at most at 4095 + 512 = 4607
    // bytes.
    char chunk[512];
    std::size_t n;
    // A world file is six short lines; anything past a few kilobytes is no world file.
    while (text.size() < 4096 && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    std::fclose(file);
    // The zero-scale test leaves out rotated files because a quarter turn has A and E at 0 and its
    // values in B and D; such a file is marked rotated, not malformed.
    AffinePlacement placement{};
    // A world file the user put there but that cannot be read is no reason to place the
    // image elsewhere: it is refused.
    if (!parseWorldFile(text, &placement) || (!placement.rotated && (placement.scaleX == 0.0 || placement.scaleY == 0.0))) {
        block->unusable = "its world file is not six finite numbers with a non-zero scale";
        return path;
    }
    // When setPlacement runs out of memory, rasterType keeps its value and noMemory tells the
    // caller.
    if (placement.rotated)
        block->rotated = true;
    else if (setPlacement(block, placement, Georeference::worldFile))
        block->rasterType = kRasterPixelIsPoint; // C and F are the first pixel's centre
    return path;
}

void utmZoneFromSection(const SectionRecord& section, GeoTiffBlock* block)
{
    // A zone found in the image wins over the configured one.
    if (block->utmZone.zone != 0 || section.utmZoneCount == 0)
        return;
    block->utmZone = section.utmZone;
    block->zoneSource = ZoneSource::configuration;
    // No GeoKey supplied this zone, so there is no code to report. ellipseId stays as the tags
    // left it.
    block->zoneCode = 0;
}

int applyImageTags(SectionRecord* section, const ImageTags& imageTags)
{
    const BaselineTags& baseline = imageTags.baseline;
    const GeoTiffBlock& geo = imageTags.geoTiff;
    // Errors are collected instead of returned at once, so one call reports a bad window and both
    // bad scales together.
    int result = 0;
    PixelCorners& corners = section->corners;
    float* scaleXY = section->scaleXY;

    if (corners.x2 < corners.x1)
        std::swap(corners.x1, corners.x2);
    if (corners.y2 < corners.y1)
        std::swap(corners.y1, corners.y2);
    // Kept for the message, which shows the window as it was asked for and not as clamped.
    const PixelCorners ordered = corners;
    // Compared in 64 bits because the corner is signed and the width unsigned; in 32 bits a corner
    // of -5 would turn into a huge number. Corners are inclusive: for a width of 256, x2 = 300
    // becomes 255.
    if (std::int64_t{corners.x2} >= std::int64_t{baseline.imageWidth})
        corners.x2 = static_cast<std::int32_t>(std::int64_t{baseline.imageWidth} - 1);
    if (std::int64_t{corners.y2} >= std::int64_t{baseline.imageLength})
        corners.y2 = static_cast<std::int32_t>(std::int64_t{baseline.imageLength} - 1);
    // A negative upper-left corner would address tiles before the image.
    if (corners.x1 < 0)
        corners.x1 = 0;
    if (corners.y1 < 0)
        corners.y1 = 0;
    // Clamping leaves a window outside the image reversed: 300..400 in a width of 256 becomes
    // 300..255, and -9..-5 becomes 0..-5. An image width of 0 gives x2 = -1 and fails here as
    // well.
    if (corners.x1 > corners.x2 || corners.y1 > corners.y2) {
        logPrint(L"ERROR: Bounding rectangle (%d,%d),(%d,%d) lies outside the image of %d x %d pixels!\n",
                 ordered.x1, ordered.y1, ordered.x2, ordered.y2, static_cast<int>(baseline.imageWidth),
                 static_cast<int>(baseline.imageLength));
        result = 1;
    }

    // X and Y are settled separately, so one may come from the image and the other from the
    // configuration. The image's value replaces a configured one without a message.
    if (geo.pixelScale[0] != 0.0) {
        scaleXY[0] = static_cast<float>(geo.pixelScale[0]);
    } else if (scaleXY[0] != 0.0f) {
        logPrint(L"WARNING: GEOTIFF tag X-scale value is zero. Using value from configuration file!\n");
    } else {
        logPrint(L"ERROR: X-scale value is zero!\n");
        result = 1;
    }
    if (geo.pixelScale[1] != 0.0) {
        scaleXY[1] = static_cast<float>(geo.pixelScale[1]);
    } else if (scaleXY[1] != 0.0f) {
        logPrint(L"WARNING: GEOTIFF tag Y-scale value is zero. Using value from configuration file!\n");
    } else {
        logPrint(L"ERROR: Y-scale value is zero!\n");
        result = 1;
    }
    return result;
}
