// Writes the synthetic landscape for the end-to-end benchmark, block by block or row by row
// (the raster is never held whole), as a float32 GeoTIFF (tiled raw, tiled DEFLATE or
// stripped) or an ESRI ASCII grid; "degrees" is the tiled raw image placed in WGS 84
// longitude and latitude (EPSG:4326), cells of about the same size.
//   e2e-make-raster PATH WIDTH HEIGHT [TILE [tiled|deflate|stripped|ascii|degrees]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "examples/dem_writer.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: e2e-make-raster PATH WIDTH HEIGHT [TILE [tiled|deflate|stripped|ascii|degrees]]\n");
        return 2;
    }
    const std::int32_t width = std::atoi(argv[2]);
    const std::int32_t height = std::atoi(argv[3]);
    const std::uint32_t tile = argc > 4 ? static_cast<std::uint32_t>(std::atoi(argv[4])) : 256;
    const std::string kind = argc > 5 ? argv[5] : "tiled";
    if (width < 2 || height < 2 || tile < 16 || tile % 16 != 0) {
        std::fprintf(stderr, "e2e-make-raster: bad size\n");
        return 2;
    }
    if (kind != "tiled" && kind != "deflate" && kind != "stripped" && kind != "ascii" && kind != "degrees") {
        std::fprintf(stderr, "e2e-make-raster: unknown kind %s\n", kind.c_str());
        return 2;
    }
    constexpr double kCell = 5.0;
    const double west = 380000.0, north = 5290000.0;
    auto sample = [&](std::int32_t x, std::int32_t y) {
        return static_cast<float>(demwriter::terrainHeight(west + x * kCell, north - y * kCell));
    };
    std::string error;
    if (kind == "ascii") {
        demwriter::AsciiGridHeader h;
        h.ncols = width;
        h.nrows = height;
        h.cellsize = kCell;
        h.xllcenter = west + kCell / 2;
        h.yllcenter = north - height * kCell + kCell / 2;
        if (!demwriter::writeAsciiGrid(argv[1], h, sample, 2, &error)) {
            std::fprintf(stderr, "e2e-make-raster: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    demwriter::GeoTiffOptions o;
    o.width = width;
    o.height = height;
    o.tiled = kind != "stripped";
    o.tileWidth = tile;
    o.tileHeight = tile;
    o.rowsPerStrip = 16;
    o.deflate = kind == "deflate";
    o.pixelScale[0] = kCell;
    o.pixelScale[1] = kCell;
    o.tiePoint[3] = west;
    o.tiePoint[4] = north;
    o.citations = demwriter::esriUtmCitation(33, false, demwriter::Datum::Etrs89);
    o.epsg = demwriter::epsgUtm(33, false, demwriter::Datum::Etrs89);
    o.hasNoData = true;
    if (kind == "degrees") {
        // Model type geographic, WGS 84; 5 m is about 0.000045 degrees of latitude there.
        o.citations.clear();
        o.geoKeys = {1, 1, 0, 2, 1024, 0, 1, 2, 2048, 0, 1, 4326};
        o.pixelScale[0] = 0.000066;
        o.pixelScale[1] = 0.000045;
        o.tiePoint[3] = 13.0;
        o.tiePoint[4] = 47.6;
    }
    if (!demwriter::writeGeoTiff(argv[1], o, sample, &error)) {
        std::fprintf(stderr, "e2e-make-raster: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
