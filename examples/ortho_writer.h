// The example's orthophoto: the synthetic landscape of dem_writer.h as seen from above, with
// fields, woods on the high ground, rock on the ridge, a road and the lake, lit from the
// north-west; written as a tiled JPEG-in-TIFF (YCbCr) GeoTIFF, as GIS tools write photos.
// Header-only, like dem_writer.h, so that the example generator and the benchmark share it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

#include "examples/dem_writer.h"

namespace orthowriter {

// Where the road's centre line crosses easting e.
inline double roadNorthing(double e) { return 5272000.0 + 100.0 * std::sin(e / 450.0) + 30.0 * std::sin(e / 131.0); }

// The colour of the ground at (easting, northing); below lakeLevel it is water.
inline void groundColour(double e, double n, double lakeLevel, std::uint8_t rgb[3])
{
    const double h = demwriter::terrainHeight(e, n);
    const double grain = demwriter::valueNoise(e / 3.0, n / 3.0, 91u) - 0.5;
    double c[3];
    if (h < lakeLevel) {
        const double depth = std::min(1.0, (lakeLevel - h) / 40.0);
        c[0] = 60 - 30 * depth, c[1] = 100 - 30 * depth, c[2] = 140 - 20 * depth;
    } else if (std::fabs(n - roadNorthing(e)) < 4.0) {
        c[0] = c[1] = 92, c[2] = 96;
    } else if (h > 1330.0) {
        c[0] = 150 + 30 * grain, c[1] = 145 + 30 * grain, c[2] = 135 + 30 * grain;
    } else if (h > 1080.0 + 60.0 * demwriter::valueNoise(e / 90.0, n / 90.0, 5u)) {
        // Woods: crowns of a few metres.
        const double crowns = demwriter::valueNoise(e / 4.0, n / 4.0, 33u);
        c[0] = 35 + 30 * crowns, c[1] = 70 + 40 * crowns, c[2] = 35 + 20 * crowns;
    } else {
        // Fields on a grid turned by 20 degrees, 140 m x 90 m, each of one crop.
        const double a = 0.349, u = e * std::cos(a) + n * std::sin(a), v = -e * std::sin(a) + n * std::cos(a);
        const auto i = static_cast<std::int64_t>(std::floor(u / 140.0)), j = static_cast<std::int64_t>(std::floor(v / 90.0));
        const double crop = demwriter::latticeValue(i, j, 7u);
        static const double kCrops[5][3] = {
            {196, 178, 96}, {104, 150, 66}, {132, 104, 74}, {120, 168, 90}, {170, 160, 80}};
        const double* k = kCrops[std::min(4, static_cast<int>(crop * 5))];
        const double rows = 0.06 * std::sin(u * 2.1); // the tracks of the machines
        const double edge = std::min(std::fmod(u - i * 140.0, 140.0), std::fmod(v - j * 90.0, 90.0)) < 2.0 ? 0.8 : 1.0;
        for (int q = 0; q < 3; ++q)
            c[q] = k[q] * (1 + rows + 0.25 * grain) * edge;
    }
    // Light from the north-west, 45 degrees up, on a 2 m slope.
    const double dx = (demwriter::terrainHeight(e + 2, n) - demwriter::terrainHeight(e - 2, n)) / 4.0;
    const double dy = (demwriter::terrainHeight(e, n + 2) - demwriter::terrainHeight(e, n - 2)) / 4.0;
    const double len = std::sqrt(dx * dx + dy * dy + 1.0);
    const double shade = std::max(0.0, (dx * 0.5 - dy * 0.5 + std::sqrt(0.5)) / len);
    const double light = h < lakeLevel ? 1.0 : 0.55 + 0.6 * shade;
    for (int q = 0; q < 3; ++q)
        rgb[q] = static_cast<std::uint8_t>(std::clamp(c[q] * light, 0.0, 255.0));
}

struct OrthoOptions {
    std::int32_t width = 0, height = 0;
    double left = 0, top = 0; // the upper-left corner of the first pixel
    double pixel = 1;         // metres
    int epsg = 0;             // ProjectedCSTypeGeoKey
    double lakeLevel = 680;
    int quality = 85;
};

// false with *error set when the file cannot be written.
inline bool writeOrthophoto(const std::string& path, const OrthoOptions& o, std::string* error)
{
    TIFF* tif = TIFFOpen(path.c_str(), "wl");
    if (!tif) {
        *error = "cannot create " + path;
        return false;
    }
    demwriter::detail::mergeGeoFields(tif);
    constexpr std::uint32_t kTile = 256;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(o.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(o.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, o.quality);
    // The tiles are given as RGB; libjpeg makes YCbCr of them.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    const double scale[3] = {o.pixel, o.pixel, 0};
    const double tie[6] = {0, 0, 0, o.left, o.top, 0};
    TIFFSetField(tif, 33550, 3, scale);
    TIFFSetField(tif, 33922, 6, tie);
    const std::uint16_t keys[] = {1, 1, 0, 4, 1024, 0, 1, 1, 1025, 0, 1, 1, 3072, 0, 1,
                                  static_cast<std::uint16_t>(o.epsg), 3076, 0, 1, 9001};
    TIFFSetField(tif, 34735, static_cast<std::uint16_t>(sizeof keys / sizeof keys[0]), keys);
    std::vector<std::uint8_t> tile(kTile * kTile * 3);
    bool ok = true;
    for (std::uint32_t ty = 0; ty < static_cast<std::uint32_t>(o.height) && ok; ty += kTile)
        for (std::uint32_t tx = 0; tx < static_cast<std::uint32_t>(o.width) && ok; tx += kTile) {
            for (std::uint32_t y = 0; y < kTile; ++y)
                for (std::uint32_t x = 0; x < kTile; ++x) {
                    // Padding repeats the edge pixels.
                    const double col = std::min<double>(tx + x, o.width - 1), row = std::min<double>(ty + y, o.height - 1);
                    groundColour(o.left + (col + 0.5) * o.pixel, o.top - (row + 0.5) * o.pixel, o.lakeLevel,
                                 &tile[(y * kTile + x) * 3]);
                }
            ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
        }
    TIFFClose(tif);
    if (!ok)
        *error = "cannot write " + path;
    return ok;
}

} // namespace orthowriter
