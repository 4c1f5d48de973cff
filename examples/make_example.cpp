// Writes the example data: two neighbouring map sections cut from one synthetic landscape in
// ETRS89 / UTM zone 33N, an ESRI ASCII grid (west) and a tiled float32 GeoTIFF (east) whose
// lake is marked as no data, an orthophoto of both, and the .cfg that imports and drapes them.
//
//   make-example FOLDER
#include <cstdio>
#include <string>

#include "examples/dem_writer.h"
#include "examples/ortho_writer.h"

namespace {

constexpr int kCols = 160;
constexpr int kRows = 120;
constexpr double kCell = 10.0;
// Centre of the west grid's lower-left cell.
constexpr double kWestX = 395005.0;
constexpr double kWestY = 5271005.0;
constexpr float kLakeLevel = 680.0f;

const char kConfig[] =
    "; Example import: two map sections side by side, 1.6 km x 1.2 km each at 10 m.\n"
    "; Made by examples/make_example.cpp; see examples/README.md.\n"
    "\n"
    "[NEW]\n"
    "; West: ESRI ASCII grid. The grid carries no projection, so the zone is given here.\n"
    "DIR = .\n"
    "FILE = dem_west.asc\n"
    "CORNERS = (0, 0) (159, 119)\n"
    "UNIT = METER\n"
    "UTMZONE = 33N\n"
    "; The orthophoto over both sections, draped on each.\n"
    "IMAGE = ortho.tif\n"
    "\n"
    "[NEW]\n"
    "; East: tiled float32 GeoTIFF; zone and ellipsoid come from its citations. Its lake is\n"
    "; no data in the image and becomes a flat surface at the height given by NODATA.\n"
    "DIR = .\n"
    "FILE = dem_east.tif\n"
    "CORNERS = (0, 0) (159, 119)\n"
    "UNIT = METER\n"
    "NODATA = 680\n"
    "IMAGE = ortho.tif\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-example FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string error;

    demwriter::AsciiGridHeader west;
    west.ncols = kCols;
    west.nrows = kRows;
    west.xllcenter = kWestX;
    west.yllcenter = kWestY;
    west.cellsize = kCell;
    west.hasNoData = true;
    west.noData = -9999;
    // Row 0 is the northern row.
    auto westSample = [](std::int32_t x, std::int32_t y) {
        return static_cast<float>(demwriter::terrainHeight(kWestX + x * kCell, kWestY + (kRows - 1 - y) * kCell));
    };
    if (!demwriter::writeAsciiGrid(folder + "/dem_west.asc", west, westSample, 2, &error)) {
        std::fprintf(stderr, "make-example: %s\n", error.c_str());
        return 1;
    }

    // The east image continues the west grid's rows one cell to the right of its last column.
    const double eastX = kWestX + kCols * kCell;
    const double eastTopY = kWestY + (kRows - 1) * kCell;
    demwriter::GeoTiffOptions east;
    east.width = kCols;
    east.height = kRows;
    east.tileWidth = 64;
    east.tileHeight = 64;
    east.deflate = true;
    east.pixelScale[0] = kCell;
    east.pixelScale[1] = kCell;
    // The tie point is the upper-left corner of the first pixel (PixelIsArea), half a cell
    // outside the centre that carries the pixel's height.
    east.tiePoint[3] = eastX - kCell / 2.0;
    east.tiePoint[4] = eastTopY + kCell / 2.0;
    east.citations = demwriter::esriUtmCitation(33, false, demwriter::Datum::Etrs89);
    east.epsg = demwriter::epsgUtm(33, false, demwriter::Datum::Etrs89);
    east.hasNoData = true;
    east.noData = "-9999";
    auto eastSample = [&](std::int32_t x, std::int32_t y) {
        double h = demwriter::terrainHeight(eastX + x * kCell, eastTopY - y * kCell);
        return h < kLakeLevel ? -9999.0f : static_cast<float>(h);
    };
    if (!demwriter::writeGeoTiff(folder + "/dem_east.tif", east, eastSample, &error)) {
        std::fprintf(stderr, "make-example: %s\n", error.c_str());
        return 1;
    }

    // The orthophoto: both sections and a 10 m margin, 2 m pixels, in ETRS89 / UTM zone 33N.
    orthowriter::OrthoOptions ortho;
    ortho.pixel = 2.0;
    ortho.left = kWestX - kCell / 2.0 - 10.0;
    ortho.top = eastTopY + kCell / 2.0 + 10.0;
    ortho.width = static_cast<std::int32_t>((2 * kCols * kCell + 20.0) / ortho.pixel);
    ortho.height = static_cast<std::int32_t>((kRows * kCell + 20.0) / ortho.pixel);
    ortho.epsg = demwriter::epsgUtm(33, false, demwriter::Datum::Etrs89);
    ortho.lakeLevel = kLakeLevel;
    if (!orthowriter::writeOrthophoto(folder + "/ortho.tif", ortho, &error)) {
        std::fprintf(stderr, "make-example: %s\n", error.c_str());
        return 1;
    }

    const std::string cfgPath = folder + "/example.cfg";
    std::FILE* cfg = std::fopen(cfgPath.c_str(), "wb");
    if (!cfg || std::fputs(kConfig, cfg) < 0 || std::fclose(cfg) != 0) {
        std::fprintf(stderr, "make-example: cannot write %s\n", cfgPath.c_str());
        return 1;
    }
    std::printf("Wrote %s/example.cfg, dem_west.asc, dem_east.tif and ortho.tif\n", folder.c_str());
    return 0;
}
