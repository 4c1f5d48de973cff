// Writes the binary seeds of the fuzz targets into the folder given as the only argument
// (fuzz/corpus): small GeoTIFF and ASCII grid files from the tests' writers, each behind the
// section prefix that fuzz/fuzz_section.h reads. Run by hand; the results are committed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <tiffio.h>

#include "geotiff/tiff_sniff.h"
#include "tests/geotiff/tiff_fixture.h"
#include "tests/robustness/hostile_tiff.h"

namespace {

// Flags, the window, and a second window overlapping it (read when flags has bit 5).
std::vector<unsigned char> prefix(std::uint8_t flags, int x1, int y1, int x2, int y2)
{
    // The prefix is 33 bytes long: one for the flags and eight numbers of four bytes. The second
    // window is written even when its flag is off, so the file behind it starts at the same place.
    std::vector<unsigned char> bytes{flags};
    // The second window moves the first corner by 2 and keeps the other: (5, 3) (20, 17) is
    // followed by (7, 5) (20, 17).
    for (const int v : {x1, y1, x2, y2, x1 + 2, y1 + 2, x2, y2})
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<unsigned char>((static_cast<unsigned>(v) >> shift) & 0xff));
    return bytes;
}

void writeSeed(const std::string& path, std::vector<unsigned char> head, const std::vector<unsigned char>& body)
{
    head.insert(head.end(), body.begin(), body.end());
    writeBytes(path, head.data(), head.size());
}

// libtiff writes to a file, so the image goes to a scratch file first and is read back to be put
// behind the head. A layout that libtiff refuses is named on standard error and skipped, and the
// run goes on with the next seed.
void tiffSeed(const std::string& folder, const char* name, const TiffImage& layout, std::vector<unsigned char> head)
{
    const std::string scratch = tempPath(std::string(name) + ".tif");
    if (!writeTiff(scratch, layout)) {
        std::fprintf(stderr, "libtiff refused %s\n", name);
        return;
    }
    writeSeed(folder + "/" + name + ".bin", std::move(head), readBytes(scratch));
}

std::vector<unsigned char> text(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const std::string tif = root + "/geotiff";
    const std::string asc = root + "/ascgrid";
    // The result is not looked at, as the folders are usually there from an earlier run. mkdir
    // makes one level, so the corpus folder itself has to exist.
    mkdir(tif.c_str(), 0755);
    mkdir(asc.c_str(), 0755);
    TIFFSetWarningHandler(nullptr);

    const char* esri = "PCS Name = ETRS_1989_UTM_Zone_33N|Ellipsoid = GRS_1980|ESRI PE String = "
                       "PROJCS[\"x\",GEOGCS[\"y\",DATUM[\"D\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]]]]|";
    // The other TIFF layouts start as copies of this one or of a copy of it, so a change here
    // reaches nearly all the seeds below. The window (0, 0) (31, 23) covers its 32 x 24 pixels, as
    // both corners belong to the window.
    TiffImage base;
    base.width = 32;
    base.height = 24;
    base.pixelScale = {10.0, 10.0, 1.0};
    base.tiePoints = {0, 0, 0, 500000.0, 5200000.0, 0};
    base.asciiParams = esri;
    base.noData = "-9999";
    // Puts the no-data value on every seventh diagonal, such as (0, 0) and (3, 4). Elsewhere the
    // value is 3x + y, which gives 116 at (31, 23).
    base.value = [](std::uint32_t x, std::uint32_t y, std::uint16_t) { return (x + y) % 7 == 0 ? -9999.0 : x * 3.0 + y; };
    tiffSeed(tif, "float_tiled", base, prefix(0, 0, 0, 31, 23));
    // Flag 32 is bit 5, so the second window (7, 5) (20, 17) is read as well.
    tiffSeed(tif, "float_window_debug", base, prefix(1 | 32, 5, 3, 20, 17));

    TiffImage big = base;
    big.bigEndian = true;
    big.bitsPerSample = 16;
    big.sampleFormat = SAMPLEFORMAT_UINT;
    // Without the text the geo keys are what is left to describe the coordinate system.
    big.asciiParams = nullptr;
    big.geoKeys = geoKeyDirectory({{1024, 1}, {3072, 32633}});
    tiffSeed(tif, "uint16_bigendian_geokeys", big, prefix(2, 0, 0, 31, 23));

    TiffImage deflate = base;
    deflate.compression = COMPRESSION_ADOBE_DEFLATE;
    deflate.predictor = PREDICTOR_FLOATINGPOINT;
    tiffSeed(tif, "float_deflate_predictor", deflate, prefix(4 | 8, 0, 0, 31, 23));

    TiffImage lzw = base;
    lzw.compression = COMPRESSION_LZW;
    lzw.bitsPerSample = 16;
    lzw.sampleFormat = SAMPLEFORMAT_INT;
    // The horizontal predictor stores differences between neighbouring integer samples, so it goes
    // with the integer format here; the floating-point predictor above goes with float samples.
    lzw.predictor = PREDICTOR_HORIZONTAL;
    tiffSeed(tif, "int16_lzw", lzw, prefix(32, 2, 2, 29, 21));

    TiffImage dbl = base;
    dbl.bitsPerSample = 64;
    // The pixels still hold -9999 on the diagonals, but with nan as the no-data value these are
    // ordinary heights.
    dbl.noData = "nan";
    tiffSeed(tif, "float64", dbl, prefix(0, 0, 0, 31, 23));

    TiffImage int8 = base;
    int8.bitsPerSample = 8;
    int8.sampleFormat = SAMPLEFORMAT_INT;
    int8.noData = nullptr;
    tiffSeed(tif, "int8_no_nodata", int8, prefix(0, 0, 0, 31, 23));

    TiffImage strips = base;
    strips.tileWidth = 0;
    strips.tileLength = 0;
    tiffSeed(tif, "stripped", strips, prefix(0, 0, 0, 31, 23));
    TiffImage deflateStrips = deflate;
    deflateStrips.tileWidth = 0;
    deflateStrips.tileLength = 0;
    // 24 rows in strips of 3 make 8 strips.
    deflateStrips.rowsPerStrip = 3;
    tiffSeed(tif, "stripped_deflate", deflateStrips, prefix(1, 2, 4, 30, 20));
    TiffImage oneStrip = deflateStrips;
    oneStrip.rowsPerStrip = 0;
    tiffSeed(tif, "one_strip_deflate", oneStrip, prefix(1, 0, 5, 31, 23));
    TiffImage bigStrips = deflateStrips;
    bigStrips.bigTiff = true;
    tiffSeed(tif, "bigtiff_strips", bigStrips, prefix(0, 0, 0, 31, 23));
    TiffImage sparse = deflate;
    // Leaves block 1 out, so the file has a tile without data between tiles that have some.
    sparse.writeBlock = [](std::uint32_t b) { return b != 1; };
    tiffSeed(tif, "sparse_tiles", sparse, prefix(1, 0, 0, 31, 23));
    TiffImage transformed = base;
    // The matrix below takes the place of scale and tie point, so both are removed.
    transformed.pixelScale.clear();
    transformed.tiePoints.clear();
    // Row by row, the matrix gives x = 10 * column + 500000 and y = 5200000 - 10 * row: column 3,
    // row 2 lies at (500030, 5199980).
    transformed.modelTransformation = {10, 0, 0, 500000, 0, -10, 0, 5200000, 0, 0, 0, 0, 0, 0, 0, 1};
    transformed.geoKeys = geoKeyDirectory({{1024, 1}, {1025, 2}, {3072, 25833}});
    tiffSeed(tif, "model_transformation_point", transformed, prefix(1, 0, 0, 31, 23));
    TiffImage scaled = lzw;
    // GDAL reads a stored value as value * scale + offset, so a stored 100 means 100 * 0.1 - 5 =
    // 5.
    scaled.metadata = "<GDALMetadata><Item name=\"SCALE\" sample=\"0\" role=\"scale\">0.1</Item>"
                      "<Item name=\"OFFSET\" sample=\"0\" role=\"offset\">-5</Item></GDALMetadata>";
    tiffSeed(tif, "int16_gdal_scale", scaled, prefix(1, 0, 0, 31, 23));

    TiffImage one = base;
    one.width = 1;
    one.height = 1;
    // The same corner twice is a window of one pixel.
    tiffSeed(tif, "one_pixel", one, prefix(0, 0, 0, 0, 0));

    TiffImage two = base;
    two.samplesPerPixel = 2;
    tiffSeed(tif, "two_samples", two, prefix(0, 0, 0, 31, 23));

    TiffImage noScale = base;
    noScale.pixelScale.clear();
    noScale.tiePoints.clear();
    tiffSeed(tif, "no_geo_tags", noScale, prefix(0, 0, 0, 31, 23));

    // BigTIFF with one 16 x 16 float tile.
    {
        const std::string scratch = tempPath("bigtiff.tif");
        if (writeBigTiff(scratch, 16, 16))
            writeSeed(tif + "/bigtiff.bin", prefix(0, 0, 0, 15, 15), readBytes(scratch));
    }

    // The name becomes the seed's file name and the text its body. The plain grid has to stay
    // first, because the two seeds after the loop take it by its index. Several headers disagree
    // with their data on purpose: claims_too_much announces 1.6 billion cells and brings four
    // values, and ncols_2_31 is one more than a signed 32-bit number holds.
    const std::vector<std::pair<const char*, std::string>> grids = {
        {"plain", "ncols 4\nnrows 3\nxllcorner 500000\nyllcorner 5200000\ncellsize 10\nNODATA_value -9999\n"
                  "1 2 3 4\n5 -9999 7 8\n9 10 11 12\n"},
        {"center_dxdy", "NCOLS 3\nNROWS 3\nXLLCENTER 0.5\nYLLCENTER 0.5\nDX 2\nDY 3\n1.5 2.5 3.5 4e1 5E-1 6 7 8 9\n"},
        {"crlf_nan_inf", "ncols 3\r\nnrows 2\r\nxllcorner 0\r\nyllcorner 0\r\ncellsize 1\r\nnan inf -inf\r\n1 2 3\r\n"},
        {"cr_only", "ncols 2\rnrows 2\rxllcorner 0\ryllcorner 0\rcellsize 1\r1 2\r3 4\r"},
        {"truncated", "ncols 10\nnrows 10\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3"},
        {"claims_too_much", "ncols 40000\nnrows 40000\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n"},
        {"ncols_2_31", "ncols 2147483648\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1\n"},
        {"negative", "ncols -3\nnrows 0\nxllcorner 0\nyllcorner 0\ncellsize -1\n1 2 3\n"},
        {"nodata_nan", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value nan\nnan 1\n2 nan\n"},
        {"long_token", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n" + std::string(80, '7') + " 1 2 3\n"},
    };
    // The far corner (200, 200) lies well outside the small grids, so their window is larger than
    // the data.
    for (const auto& [name, body] : grids)
        writeSeed(asc + "/" + name + ".bin", prefix(0, 0, 0, 200, 200), text(body));
    // With bit 5 set the second window is read too. Moving (1, 1) by 2 makes it (3, 3) (2, 2),
    // with its corners in reverse order.
    writeSeed(asc + "/plain_window_debug.bin", prefix(1 | 2 | 8 | 32, 1, 1, 2, 2), text(grids[0].second));
    // The corners of the whole 4 x 3 grid, the far one first.
    writeSeed(asc + "/plain_reversed.bin", prefix(0, 3, 2, 0, 0), text(grids[0].second));
    return 0;
}
