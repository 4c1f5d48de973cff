// Writers of elevation rasters in the two forms the importer reads, and the synthetic
// landscape the example data is made from. Header-only, so that the example generator, the
// benchmark's generator and the tests share one writer without a library of their own.
//
// The ASCII grid follows the ESRI layout (header keys, then rows from north to south); the
// GeoTIFF is a classic TIFF of 32-bit float samples, tiled or in strips, with the GeoTIFF tags
// ModelPixelScale, ModelTiePoints, GeoKeyDirectory, GeoASCIIParams (ESRI-style citations)
// and GDAL_NODATA. Numbers are written without the locale.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <tiffio.h>

namespace demwriter {

// Height in metres of sample (column x, row y); row 0 is the northern row.
using Sampler = std::function<float(std::int32_t x, std::int32_t y)>;

// ---------------------------------------------------------------------------------------
// The landscape: a few octaves of value noise over UTM metres, a ridge and a basin, so that
// neighbouring rasters cut from it join without a step.

inline double latticeValue(std::int64_t i, std::int64_t j, std::uint32_t seed)
{
    std::uint64_t h = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full ^ seed;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 33;
    return static_cast<double>(h >> 11) / 9007199254740992.0; // [0, 1)
}

inline double valueNoise(double x, double y, std::uint32_t seed)
{
    double fx = std::floor(x), fy = std::floor(y);
    auto i = static_cast<std::int64_t>(fx);
    auto j = static_cast<std::int64_t>(fy);
    double u = x - fx, v = y - fy;
    u = u * u * (3.0 - 2.0 * u);
    v = v * v * (3.0 - 2.0 * v);
    double a = latticeValue(i, j, seed), b = latticeValue(i + 1, j, seed);
    double c = latticeValue(i, j + 1, seed), d = latticeValue(i + 1, j + 1, seed);
    return (a + (b - a) * u) * (1.0 - v) + (c + (d - c) * u) * v;
}

// Example region: ETRS89 / UTM zone 33N, around easting 396000 m, northing 5271500 m.
inline double terrainHeight(double easting, double northing)
{
    double x = easting / 700.0, y = northing / 700.0;
    double sum = 0.0, amplitude = 1.0, norm = 0.0;
    for (int octave = 0; octave < 5; ++octave) {
        sum += amplitude * valueNoise(x, y, 17u + static_cast<std::uint32_t>(octave));
        norm += amplitude;
        amplitude *= 0.5;
        x *= 2.03;
        y *= 2.03;
    }
    double h = 720.0 + 780.0 * (sum / norm);
    // A ridge running north-east and a basin that holds a lake.
    double along = ((easting - 395000.0) - (northing - 5270000.0)) / 1414.0;
    h += 260.0 * std::exp(-along * along / 0.5);
    double dx = easting - 397400.0, dy = northing - 5271500.0;
    h -= 420.0 * std::exp(-(dx * dx + dy * dy) / (2.0 * 380.0 * 380.0));
    return h;
}

// ---------------------------------------------------------------------------------------
// ESRI ASCII grid.

struct AsciiGridHeader {
    std::int32_t ncols = 0;
    std::int32_t nrows = 0;
    double xllcenter = 0; // centre of the lower-left cell
    double yllcenter = 0;
    double cellsize = 1;
    bool hasNoData = false;
    double noData = -9999;
};

inline std::string formatNumber(double value, int decimals)
{
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

// Integral header values are written without a fraction, as ESRI tools do.
inline std::string formatHeaderNumber(double value)
{
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return formatNumber(value, 0);
    return formatNumber(value, 6);
}

// Rows are written north to south, each value with `decimals` decimals and a space after it,
// each row ending in a line break. false with *error set when the file cannot be written.
inline bool writeAsciiGrid(const std::string& path, const AsciiGridHeader& header, const Sampler& sample,
                           int decimals, std::string* error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot create " + path;
        return false;
    }
    std::string text;
    text += "ncols " + std::to_string(header.ncols) + "\n";
    text += "nrows " + std::to_string(header.nrows) + "\n";
    text += "xllcenter " + formatHeaderNumber(header.xllcenter) + "\n";
    text += "yllcenter " + formatHeaderNumber(header.yllcenter) + "\n";
    text += "cellsize " + formatHeaderNumber(header.cellsize) + "\n";
    if (header.hasNoData)
        text += "nodata_value " + formatHeaderNumber(header.noData) + "\n";
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    for (std::int32_t y = 0; ok && y < header.nrows; ++y) {
        text.clear();
        for (std::int32_t x = 0; x < header.ncols; ++x) {
            text += formatNumber(sample(x, y), decimals);
            text += ' ';
        }
        text.back() = '\n';
        ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    }
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        *error = "cannot write " + path;
    return ok;
}

// ---------------------------------------------------------------------------------------
// GeoTIFF.

enum class Datum { Etrs89, Wgs84 };

// The citations ESRI software writes into GeoASCIIParams for a UTM zone, ending in '|'.
inline std::string esriUtmCitation(int zone, bool south, Datum datum)
{
    const bool etrs = datum == Datum::Etrs89;
    const std::string z = std::to_string(zone) + (south ? "S" : "N");
    const std::string pcs = (etrs ? "ETRS_1989_UTM_Zone_" : "WGS_1984_UTM_Zone_") + z;
    const std::string gcs = etrs ? "GCS_ETRS_1989" : "GCS_WGS_1984";
    const std::string dat = etrs ? "D_ETRS_1989" : "D_WGS_1984";
    const std::string ellipsoid = etrs ? "GRS_1980" : "WGS_1984";
    const std::string spheroid = etrs ? "SPHEROID[\"GRS_1980\",6378137.0,298.257222101]"
                                      : "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]";
    const std::string meridian = formatNumber(-183.0 + 6.0 * zone, 1);
    const std::string pe = "PROJCS[\"" + pcs + "\",GEOGCS[\"" + gcs + "\",DATUM[\"" + dat + "\"," + spheroid +
                           "],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
                           "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],"
                           "PARAMETER[\"False_Northing\"," +
                           std::string(south ? "10000000.0" : "0.0") + "],PARAMETER[\"Central_Meridian\"," + meridian +
                           "],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],"
                           "UNIT[\"Meter\",1.0]]";
    return "PCS Name = " + pcs + "|GCS Name = " + gcs + "|Datum = " + dat + "|Ellipsoid = " + ellipsoid +
           "|Primem = Greenwich||ESRI PE String = " + pe + "|";
}

// EPSG code of the projected system, for the GeoKey directory.
inline int epsgUtm(int zone, bool south, Datum datum)
{
    if (datum == Datum::Etrs89 && !south)
        return 25800 + zone;
    return (south ? 32700 : 32600) + zone;
}

struct GeoTiffOptions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool tiled = true;
    std::uint32_t tileWidth = 256;  // multiples of 16
    std::uint32_t tileHeight = 256;
    std::uint32_t rowsPerStrip = 16; // when not tiled
    bool deflate = false;
    bool bigEndian = false;
    bool hasPixelScale = true;
    double pixelScale[3] = {1.0, 1.0, 0.0};
    bool hasTiePoint = true;
    double tiePoint[6] = {0, 0, 0, 0, 0, 0}; // I, J, K, X, Y, Z: pixel (I, J) sits at (X, Y)
    std::string citations;                   // GeoASCIIParams; empty: no tag
    int epsg = 0;                            // ProjectedCSTypeGeoKey; 0: no GeoKey directory
    std::vector<std::uint16_t> geoKeys;      // a whole GeoKey directory instead (epsg is then unused)
    std::vector<double> geoDoubles;          // GeoDoubleParams; empty: no tag
    bool hasNoData = false;
    std::string noData = "-9999"; // GDAL_NODATA text
};

namespace detail {

inline void mergeGeoFields(TIFF* tif)
{
    static const TIFFFieldInfo fields[] = {
        {33550, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, true, true, const_cast<char*>("ModelPixelScale")},
        {33922, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, true, true, const_cast<char*>("ModelTiePoints")},
        {34735, -1, -1, TIFF_SHORT, FIELD_CUSTOM, true, true, const_cast<char*>("GeoKeyDirectory")},
        {34736, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, true, true, const_cast<char*>("GeoDoubleParams")},
        {34737, -1, -1, TIFF_ASCII, FIELD_CUSTOM, true, false, const_cast<char*>("GeoASCIIParams")},
        {42113, -1, -1, TIFF_ASCII, FIELD_CUSTOM, true, false, const_cast<char*>("GDAL_NODATA")},
    };
    // Fields that an installed extender registered already are kept as they are.
    std::vector<TIFFFieldInfo> missing;
    for (const TIFFFieldInfo& f : fields)
        if (!TIFFFindField(tif, f.field_tag, TIFF_ANY))
            missing.push_back(f);
    if (!missing.empty())
        TIFFMergeFieldInfo(tif, missing.data(), static_cast<std::uint32_t>(missing.size()));
}

} // namespace detail

// Writes the raster tile by tile (or strip by strip); padding of the last tiles repeats the
// edge samples. false with *error set when the file cannot be written.
inline bool writeGeoTiff(const std::string& path, const GeoTiffOptions& o, const Sampler& sample, std::string* error)
{
    TIFF* tif = TIFFOpen(path.c_str(), o.bigEndian ? "wb" : "wl");
    if (!tif) {
        *error = "cannot create " + path;
        return false;
    }
    detail::mergeGeoFields(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(o.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(o.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, o.deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    if (o.deflate)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
    if (o.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, o.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, o.tileHeight);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, o.rowsPerStrip);
    }
    if (o.hasPixelScale)
        TIFFSetField(tif, 33550, 3, o.pixelScale);
    if (o.hasTiePoint)
        TIFFSetField(tif, 33922, 6, o.tiePoint);
    if (!o.geoKeys.empty()) {
        TIFFSetField(tif, 34735, static_cast<std::uint16_t>(o.geoKeys.size()), o.geoKeys.data());
    } else if (o.epsg != 0) {
        // Version 1.1.0 with five keys: projected model, pixel is area, the citation, the
        // projected system by its code, linear unit metre.
        std::uint16_t keys[] = {1, 1, 0, 5,
                                1024, 0, 1, 1,
                                1025, 0, 1, 1,
                                1026, 34737, static_cast<std::uint16_t>(o.citations.size()), 0,
                                3072, 0, 1, static_cast<std::uint16_t>(o.epsg),
                                3076, 0, 1, 9001};
        TIFFSetField(tif, 34735, static_cast<std::uint16_t>(sizeof keys / sizeof keys[0]), keys);
    }
    if (!o.geoDoubles.empty())
        TIFFSetField(tif, 34736, static_cast<std::uint16_t>(o.geoDoubles.size()), o.geoDoubles.data());
    if (!o.citations.empty())
        TIFFSetField(tif, 34737, o.citations.c_str());
    if (o.hasNoData)
        TIFFSetField(tif, 42113, o.noData.c_str());

    bool ok = true;
    auto clampX = [&](std::int64_t x) { return static_cast<std::int32_t>(x < o.width ? x : o.width - 1); };
    auto clampY = [&](std::int64_t y) { return static_cast<std::int32_t>(y < o.height ? y : o.height - 1); };
    if (o.tiled) {
        std::vector<float> tile(static_cast<std::size_t>(o.tileWidth) * o.tileHeight);
        for (std::uint32_t ty = 0; ok && ty < static_cast<std::uint32_t>(o.height); ty += o.tileHeight) {
            for (std::uint32_t tx = 0; ok && tx < static_cast<std::uint32_t>(o.width); tx += o.tileWidth) {
                for (std::uint32_t r = 0; r < o.tileHeight; ++r)
                    for (std::uint32_t c = 0; c < o.tileWidth; ++c)
                        tile[static_cast<std::size_t>(r) * o.tileWidth + c] = sample(clampX(tx + c), clampY(ty + r));
                ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
            }
        }
    } else {
        std::vector<float> row(static_cast<std::size_t>(o.width));
        for (std::int32_t y = 0; ok && y < o.height; ++y) {
            for (std::int32_t x = 0; x < o.width; ++x)
                row[static_cast<std::size_t>(x)] = sample(x, y);
            ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) >= 0;
        }
    }
    ok = TIFFWriteDirectory(tif) && ok;
    TIFFClose(tif);
    if (!ok)
        *error = "cannot write " + path;
    return ok;
}

} // namespace demwriter
