// GDAL's own XML beside and inside rasters: the PAM side file (<raster>.aux.xml, where GDAL
// keeps what a format cannot hold: band 1's no-data value, scale and offset, the SRS) and the
// GDAL_METADATA text of a GeoTIFF (items with a role and a sample). Read with tinyxml2.
#pragma once

#include <string>

// Band 1's linear mapping of raw samples to heights: height = raw x scale + offset.
struct BandScale {
    bool hasScale = false;
    double scale = 1.0;
    bool hasOffset = false;
    double offset = 0.0;
};

// What a PAM file says of the dataset and its first band; found false when there is no
// readable file.
struct PamFile {
    bool found = false;
    std::string path;
    bool hasNoData = false;
    double noData = 0.0; // may be NaN ("nan" in the file)
    BandScale band;
    std::string srs; // the SRS element's text (WKT or any definition), empty when absent
};

// The PAM file of rasterPath: rasterPath + ".aux.xml", as GDAL looks for it. Numbers that are not finite (other than a NaN no-data value) are left out.
PamFile readPamFile(const std::string& rasterPath);

// The items of a GDAL_METADATA text with role "scale" and "offset" for sample 0 (the first
// band); a text that is no XML gives nothing.
BandScale bandScaleFromMetadata(const char* xml);
