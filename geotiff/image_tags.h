// The tags of one TIFF image that the GeoTIFF reader uses, read through libtiff. The
// citations of its GeoASCIIParams text and the GeoKey tables have their own headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <tiffio.h>

#include "core/no_data.h"
#include "core/section_record.h"
#include "geodesy/crs.h"
#include "geotiff/citations.h"
#include "geotiff/geokeys.h"
#include "geotiff/georeference.h"

// Baseline block. A tag the file lacks reads as 0.
struct BaselineTags {
    std::uint32_t imageWidth;      // 256
    std::uint32_t imageLength;     // 257
    std::uint16_t bitsPerSample;   // 258; absent: libtiff decodes 1 bit
    std::uint16_t compression;     // 259
    std::uint16_t samplesPerPixel; // 277; absent: 1
    std::uint16_t sampleFormat;    // 339; absent: unsigned integers
    std::uint16_t planarConfig;    // 284; absent: contiguous
};

// Tiling block; 0 for an image that is not tiled.
struct TilingTags {
    std::uint32_t tileWidth;  // 322
    std::uint32_t tileLength; // 323
};

// Where the UTM zone of an image came from.
enum class ZoneSource : std::int32_t {
    none = 0,        // nowhere: zone 0
    citation,        // the PCS Name citation
    projectedCsType, // ProjectedCSTypeGeoKey (3072)
    projection,      // ProjectionGeoKey (3074)
    configuration,   // the section's UTMZONE key
};

// What placed the image's pixels.
enum class Georeference : std::int32_t {
    none = 0,
    tags,           // ModelPixelScale and ModelTiePoints, or either
    transformation, // ModelTransformation (34264), taken as scale and tie point
    worldFile,      // a world file beside the image
};

// GeoTIFF block.
struct GeoTiffBlock {
    double pixelScale[3];       // ModelPixelScale: X, Y model units per pixel, Z per height unit
    std::int32_t tiePointCount;
    double* tiePoints;          // owned: tiePointCount groups of I, J, K, X, Y, Z
    std::int32_t hasNoData;     // 1 when GDAL_NODATA is present
    double noData;              // GDAL_NODATA as a number; 0 when absent
    UtmZone utmZone;
    std::int32_t ellipseId;     // 19 GRS80, 22 WGS84, 0 not found
    double r0;                  // spheroid semi-major axis from the PE string, metres
    double r1;                  // spheroid inverse flattening from the PE string (no unit)
    ZoneSource zoneSource;
    std::int32_t zoneCode;      // the GeoKey value the zone came from, when it came from one
    std::int32_t rasterType;    // GTRasterTypeGeoKey: 1 PixelIsArea, 2 PixelIsPoint, 0 absent
    // Where pixelScale and tiePoints came from; a rotated ModelTransformation or world file
    // leaves them at zero.
    Georeference georeference;
    bool rotated;               // the ModelTransformation or world file has rotation terms
    // Georeferencing the image has but that cannot be used, as a clause ("its world file is not
    // six finite numbers with a non-zero scale"); null when there is none such.
    const char* unusable;
    bool hasHeightScale;        // GDAL_METADATA gives a scale or an offset for the first band
    double heightScale;         // with hasHeightScale: height = raw x heightScale + heightOffset
    double heightOffset;
    bool noMemory;              // memory ran short while the tags were read: they are not whole
};

// Cleared to zero before anything is read; released with releaseImageTags.
struct ImageTags {
    BaselineTags baseline;
    TilingTags tiling;
    GeoTiffBlock geoTiff;
};

// Fits the section's corners (ordered, then clamped to the image) and scaleXY (the image's
// pixel scale, else the configuration's) to a TIFF image: 0 when both are usable, 1 when the
// window lies outside the image or a scale is zero (each said whatever the debug flag).
int applyImageTags(SectionRecord* section, const ImageTags& imageTags);

// One TIFFGetField per baseline field; absent tags leave their field untouched.
void readBaselineTags(TIFF* tif, BaselineTags* baseline);

// The tags of tif's current directory into *imageTags (cleared by the caller): the baseline
// block, the GeoTIFF block (geoTags keeping the citations) and the tiling block (left at 0
// for an image that is not tiled).
void readImageTags(TIFF* tif, ImageTags* imageTags, GeoTags* geoTags);

// The system tif's GeoKeys name (through libgeotiff), or an empty one; a deprecated EPSG
// code replaced on the way is named in *replaced when not null.
CoordinateSystem readGeoKeySystem(TIFF* tif, ReplacedCode* replaced = nullptr);
// Metres per height unit that the GeoKeys state (geodesy/vertical_units.h), or 0.
double readGeoKeyHeightMetres(TIFF* tif);

// When the block has neither pixel scale nor tie points nor ModelTransformation: the world
// file beside imagePath (findWorldFile), taken as scale and a tie point at the first pixel's
// centre (rasterType set to PixelIsPoint). Its path, or empty when there is none or it does
// not parse (the block untouched). A rotated world file sets only rotated.
std::string applyWorldFile(const char* imagePath, GeoTiffBlock* block);

// pixelIsPoint for firstPixelCentre: the tie point already is a pixel's centre.
inline bool tiePointIsPixelCentre(const GeoTiffBlock& block) { return block.rasterType == kRasterPixelIsPoint; }

// Frees the tie points and clears the whole record.
void releaseImageTags(ImageTags* imageTags);

// unsupported unless one sample per pixel, contiguous, and 8/16/32-bit integers or 32/64-bit
// IEEE floats (absent tags taken at libtiff's defaults).
SampleType sampleTypeOf(const BaselineTags& baseline);
// Bytes of one sample; 0 for unsupported.
std::int32_t sampleBytes(SampleType type);

// Values libtiff decodes with when the tags are absent.
std::int32_t effectiveBitsPerSample(const BaselineTags& baseline);
std::int32_t effectiveSampleFormat(const BaselineTags& baseline);
std::int32_t effectiveSamplesPerPixel(const BaselineTags& baseline);
std::int32_t effectivePlanarConfig(const BaselineTags& baseline);


// Last step of the fallback: the section's UTMZONE key when it was given and the block
// still has no zone.
void utmZoneFromSection(const SectionRecord& section, GeoTiffBlock* block);
