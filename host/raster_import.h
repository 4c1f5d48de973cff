// A raster named on the command line, imported as one section over the whole image: the
// host writes the configuration the plug-in reads ([NEW] with DIR, FILE and CORNERS, plus the
// section keys given as options) into a private temporary folder, which goes when the import
// ends or the host is stopped by a signal.
#pragma once

#include <string>

struct RasterSection {
    std::string raster;   // the raster's path as given
    std::string noData;   // NODATA text, or empty
    std::string segments; // SEGMENTS text "X, Y", or empty
    std::string utmZone;  // UTMZONE text, or empty
    std::string crs;      // CRS text, or empty
    bool holes = false;   // HOLES = YES (also whenever noData is empty)
    bool fill = false;    // FILL = YES
    std::string maxError; // MAXERROR text, or empty
    std::string damaged;  // DAMAGED text, or empty
    std::string voidValue; // VOID text, or empty
    std::string image;    // IMAGE: the picture's absolute path, or empty
    std::string imageCrs; // IMAGECRS text, or empty
    bool solid = false;   // SOLID = YES
    std::string base;     // BASE text (metres, or @metres), or empty
};

// Whether the path names a raster rather than a configuration: its extension begins with
// .tif or .asc, or is one of the DEM formats GDAL reads (.hgt, .vrt, .img, ...), in any case.
bool isRasterPath(const std::string& path);

// The checks of the options' values; false with *error set when one is not of its form.
bool parseNoData(const std::string& text, std::string* value, std::string* error);
bool parseSegments(const std::string& text, std::string* value, std::string* error);
bool parseUtmZone(const std::string& text, std::string* value, std::string* error);
bool parseVoid(const std::string& text, std::string* value, std::string* error);
bool parseMaxError(const std::string& text, std::string* value, std::string* error);
bool parseDamaged(const std::string& text, std::string* value, std::string* error);
// A picture's path made absolute (from the working folder), so that the configuration in its
// private folder finds it; refused when the configuration cannot carry it.
bool parseImagePath(const std::string& text, std::string* value, std::string* error);
// Ends in .png, in any case.
bool hasPngExtension(const std::string& path);
// METRES (more than 0) below the lowest point, or @METRES, an absolute height.
bool parseBase(const std::string& text, std::string* value, std::string* error);
// Line breaks and blank runs outside double quotes become one blank (they mean nothing in WKT
// or a PROJ string); refused when the configuration would not read the text back unchanged.
bool parseCrs(const std::string& text, std::string* value, std::string* error);

// text in double quotes, so that the INI reader hands it back byte for byte; false when no
// quoting can carry it (a double quote, a line break, a backslash at the end).
bool quoteIniValue(const std::string& text, std::string* quoted);

// The configuration text of the section, for a raster in folder (absolute, ending in '/')
// under the name file.
std::string rasterConfigurationText(const RasterSection& section, const std::string& folder, const std::string& file);

// The private folder with the configuration (and, when the raster's path cannot be written
// in the configuration, a link to the raster under a plain name). One at a time.
class RasterConfiguration {
public:
    RasterConfiguration() = default;
    ~RasterConfiguration(); // removes what it made
    RasterConfiguration(const RasterConfiguration&) = delete;
    RasterConfiguration& operator=(const RasterConfiguration&) = delete;

    // false with *error set when the folder or its files cannot be made.
    bool create(const RasterSection& section, std::string* error);
    const std::string& path() const { return cfgPath_; }

private:
    std::string folder_;
    std::string cfgPath_;
    std::string linkPath_;
};

// Removes the folder of the live RasterConfiguration, if any; safe inside a signal handler.
void removeRasterConfigurationOnSignal();
