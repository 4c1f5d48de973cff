// The tags of one TIFF image that the GeoTIFF reader uses, read through libtiff, and the
// ESRI-style citations of its GeoASCIIParams text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <tiffio.h>

#include "ascgrid/no_data.h"
#include "config/section_record.h"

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

// Tiling block, filled by the reader once it knows the image is tiled.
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

// GeoTIFF block.
struct GeoTiffBlock {
    double pixelScale[3];       // ModelPixelScale X, Y, Z
    std::int32_t tiePointCount;
    double* tiePoints;          // owned: tiePointCount groups of I, J, K, X, Y, Z
    std::int32_t hasNoData;     // 1 when GDAL_NODATA is present
    double noData;              // GDAL_NODATA as a number; 0 when absent
    UtmZone utmZone;
    std::int32_t ellipseId;     // 19 GRS80, 22 WGS84, 0 not found
    double r0;                  // spheroid semi-major axis from the PE string
    double r1;                  // spheroid inverse flattening from the PE string
    ZoneSource zoneSource;
    std::int32_t zoneCode;      // the GeoKey value the zone came from, when it came from one
};

// Cleared to zero before anything is read; released with releaseImageTags.
struct ImageTags {
    BaselineTags baseline;
    TilingTags tiling;
    GeoTiffBlock geoTiff;
};

// One TIFFGetField per baseline field; absent tags leave their field untouched.
void readBaselineTags(TIFF* tif, BaselineTags* baseline);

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

// What evaluateCitations takes out of the citations; every field zero unless set.
struct CitationResult {
    UtmZone utmZone;        // from the PCS Name's tail
    std::int32_t ellipseId; // 19 for "GRS_1980", else 22; 0 without Ellipsoid and ESRI PE String
    double r0;              // first number behind the ellipsoid name in the PE string
    double r1;              // second number behind it
};

// The citations of one image: key = value pieces of the GeoASCIIParams text, separated by '|'.
class GeoTags {
public:
    // Empties citations, fills them from text (NUL-terminated) and evaluates PCS Name,
    // Ellipsoid and ESRI PE String.
    CitationResult evaluateCitations(const char* text);
    // Splits text at '|' and hands every non-empty piece to addCitation.
    void parseCitations(const char* text);
    // Stores "key = value" from the length bytes at piece; ignored without '=' after the
    // first byte or when either side trims to nothing. A key already stored keeps its value.
    void addCitation(const char* piece, std::size_t length);

    // Fills the GeoTIFF block from the handle: pixel scale, tie points (copied), citations,
    // GDAL_NODATA, and the UTM zone from the GeoKey directory when the citations give none.
    // Tags that are absent or of another layout leave their fields at zero.
    void readGeoTiffTags(TIFF* tif, GeoTiffBlock* block);

    std::map<std::string, std::string> citations; // byte-wise, case-sensitive keys
};

// Zone and hemisphere from the tail of a PCS Name ("33N", "32S"): digits, then 'N' or 'S'.
// false (zone untouched) otherwise.
bool parseUtmZone(std::string tail, UtmZone* zone);

// The two numbers behind the first occurrence of ellipsoidName in peString, up to the next
// ']' ("GRS_1980",6378137.0,298.257222101). false (outputs untouched) when they are not there.
bool parseSpheroid(std::string peString, std::string ellipsoidName, double* r0, double* r1);

// Removes tab, newline, vertical tab, form feed, carriage return and space from both ends.
void trimWhitespace(std::string& text);

// Leading decimal number of text as the C library reads it, without the locale; 0 when the
// text does not begin with one. "nan" gives a NaN.
double parseLeadingDouble(const char* text);

// GeoKey numbers used for the UTM zone when the citations give none.
enum GeoKeyId : std::uint16_t {
    kGeographicTypeGeoKey = 2048,
    kGeogGeodeticDatumGeoKey = 2050,
    kProjectedCsTypeGeoKey = 3072,
    kProjectionGeoKey = 3074,
};

// A SHORT value of the GeoKey directory (values stored in the entry itself or in the
// directory); false when the key is absent or the directory is malformed there.
bool findGeoKey(const std::uint16_t* directory, std::uint32_t count, std::uint16_t keyId, std::uint16_t* value);

// Zone from a ProjectedCSTypeGeoKey value of a known datum's UTM series; ellipseId is 19
// for GRS 1980 datums and 22 for the others. false for any other code.
bool utmZoneFromProjectedCsType(std::int32_t code, UtmZone* zone, std::int32_t* ellipseId);
// Zone from a ProjectionGeoKey value: 16001..16060 north, 16101..16160 south.
bool utmZoneFromProjection(std::int32_t code, UtmZone* zone);
// Ellipsoid id of a GeographicTypeGeoKey or GeogGeodeticDatumGeoKey value of the same
// datums; 0 when unknown.
std::int32_t ellipseIdFromGeographicType(std::int32_t code);

// The zone fallback over the directory: ProjectedCSTypeGeoKey, then ProjectionGeoKey.
// Sets utmZone, zoneSource, zoneCode and, when the block has none, ellipseId. false (block
// untouched) when neither key gives a zone.
bool utmZoneFromGeoKeys(const std::uint16_t* directory, std::uint32_t count, GeoTiffBlock* block);

// Last step of the fallback: the section's UTMZONE key when it was given and the block
// still has no zone.
void utmZoneFromSection(const SectionRecord& section, GeoTiffBlock* block);
