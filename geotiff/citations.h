// ESRI-style citations of the GeoASCIIParams text: "PCS Name = ETRS_1989_UTM_Zone_33N|
// Ellipsoid = GRS_1980|ESRI PE String = PROJCS[...SPHEROID["GRS_1980",6378137.0,...]]|".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <tiffio.h>

#include "core/section_record.h"

struct GeoTiffBlock; // geotiff/image_tags.h

// What evaluateCitations takes out of the citations; every field zero unless set.
struct CitationResult {
    UtmZone utmZone;        // from the PCS Name's tail
    std::int32_t ellipseId; // 19 for "GRS_1980", else 22; 0 without Ellipsoid and ESRI PE String
    double r0;              // first number behind the ellipsoid name in the PE string (semi-major axis, metres)
    double r1;              // second number behind it (inverse flattening)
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
