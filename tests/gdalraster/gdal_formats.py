#!/usr/bin/python3
"""Writes one small DEM in each raster format GDAL reads that the importer has no reader of its
own for, and GDAL's own reading of each: tests/gdalraster/gdal_formats_test.cpp compares the
importer against it.

usage: gdal_formats.py FOLDER
Writes FOLDER/<name>.<ext> (and its side files) for each variant, and FOLDER/<name>.txt: the
file's name, the width and height, GDAL's geotransform, the band count, its SRS as a PROJ
string (or "none"), then the heights of
band 1 row by row as GDAL gives them (scale and offset applied), "nodata" where its mask says so.
"""
import os
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

W, H = 9, 7
UTM33 = 32633


def srs_wkt(code):
    s = osr.SpatialReference()
    s.ImportFromEPSG(code)
    return s.ExportToWkt()


def heights(w=W, h=H, dtype=np.float32):
    """100 + column + 10 * row (as written, before any flip), so a height tells its pixel."""
    values = np.zeros((h, w), dtype=dtype)
    for y in range(h):
        for x in range(w):
            values[y, x] = 100 + x + 10 * y
    return values


def mem(values, gt, code=UTM33, nodata=None, bands=1, dtype=gdal.GDT_Float32):
    h, w = values.shape
    ds = gdal.GetDriverByName("MEM").Create("", w, h, bands, dtype)
    ds.SetGeoTransform(gt)
    if code:
        ds.SetProjection(srs_wkt(code))
    for b in range(bands):
        band = ds.GetRasterBand(b + 1)
        if nodata is not None:
            band.SetNoDataValue(nodata)
        band.WriteArray(values + 1000 * b)
    return ds


def reference(folder, name, path):
    """GDAL's own reading of path, into FOLDER/name.txt."""
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    data = band.ReadAsArray().astype(np.float64)
    scale = band.GetScale() or 1.0
    offset = band.GetOffset() or 0.0
    mask = band.GetMaskBand().ReadAsArray()
    with open(os.path.join(folder, name + ".txt"), "w") as out:
        out.write(os.path.basename(path) + "\n")
        out.write("%d %d\n" % (ds.RasterXSize, ds.RasterYSize))
        out.write(" ".join(repr(v) for v in ds.GetGeoTransform()) + "\n")
        out.write("%d\n" % ds.RasterCount)
        srs = ds.GetSpatialRef()
        out.write((srs.ExportToProj4() if srs else "none") + "\n")
        for y in range(ds.RasterYSize):
            out.write(" ".join("nodata" if mask[y, x] == 0 else repr(data[y, x] * scale + offset)
                               for x in range(ds.RasterXSize)) + "\n")


def copy(folder, name, ext, driver, src, options=(), file=None):
    path = os.path.join(folder, file or name + ext)
    gdal.GetDriverByName(driver).CreateCopy(path, src, options=list(options))
    reference(folder, name, path)
    return path


def main(folder):
    gt = (400000.0, 10.0, 0.0, 5300000.0, 0.0, -10.0)
    copy(folder, "img", ".img", "HFA", mem(heights(), gt))
    copy(folder, "nc", ".nc", "netCDF", mem(heights(), gt))
    copy(folder, "bil", ".bil", "EHdr", mem(heights(dtype=np.int16), gt, dtype=gdal.GDT_Int16))
    copy(folder, "xyz", ".xyz", "XYZ", mem(heights(), gt))
    copy(folder, "grd", ".grd", "GSBG", mem(heights(), gt, code=None))
    # Three bands: band 1 is the DEM.
    copy(folder, "bands", ".img", "HFA", mem(heights(), gt, bands=3))
    # No-data cells in a corner, tagged in the file.
    holed = heights()
    holed[0:2, 0:3] = -9999
    copy(folder, "nodata", ".img", "HFA", mem(holed, gt, nodata=-9999))
    # Scale and offset: 16-bit counts of decimetres above 500 m.
    counts = heights(dtype=np.int16)
    src = mem(counts, gt, dtype=gdal.GDT_Int16)
    src.GetRasterBand(1).SetScale(0.1)
    src.GetRasterBand(1).SetOffset(500.0)
    copy(folder, "scaled", ".img", "HFA", src)

    # SRTM: the name says where; 1201 x 1201 samples of one degree.
    srtm = np.zeros((1201, 1201), dtype=np.int16)
    yy, xx = np.mgrid[0:1201, 0:1201]
    srtm[:, :] = 600 + (xx % 97) + 2 * (yy % 89)
    ds = gdal.GetDriverByName("MEM").Create("", 1201, 1201, 1, gdal.GDT_Int16)
    ds.SetGeoTransform((12.0 - 0.5 / 1200, 1.0 / 1200, 0.0, 48.0 + 0.5 / 1200, 0.0, -1.0 / 1200))
    ds.SetProjection(srs_wkt(4326))
    ds.GetRasterBand(1).WriteArray(srtm)
    copy(folder, "hgt", "", "SRTMHGT", ds, file="N47E012.hgt")

    # A mosaic of two GeoTIFF tiles, left and right, as gdalbuildvrt keeps a folder of tiles.
    whole = heights(12, 7)
    left = mem(whole[:, 0:6], gt)
    right = mem(whole[:, 6:12], (gt[0] + 6 * gt[1], gt[1], 0.0, gt[3], 0.0, gt[5]))
    gdal.GetDriverByName("GTiff").CreateCopy(os.path.join(folder, "tile_w.tif"), left)
    gdal.GetDriverByName("GTiff").CreateCopy(os.path.join(folder, "tile_e.tif"), right)
    vrt = gdal.BuildVRT(os.path.join(folder, "mosaic.vrt"),
                        [os.path.join(folder, "tile_w.tif"), os.path.join(folder, "tile_e.tif")])
    vrt = None
    reference(folder, "mosaic", os.path.join(folder, "mosaic.vrt"))

    # Orientations a VRT can carry: rows running north, columns running west, both.
    flips = {"south_up": (400000.0, 10.0, 0.0, 5300000.0 - H * 10.0, 0.0, 10.0),
             "east_left": (400000.0 + W * 10.0, -10.0, 0.0, 5300000.0, 0.0, -10.0),
             "both_flipped": (400000.0 + W * 10.0, -10.0, 0.0, 5300000.0 - H * 10.0, 0.0, 10.0)}
    gdal.GetDriverByName("EHdr").CreateCopy(os.path.join(folder, "rows.bil"), mem(heights(), gt))
    for name, flipped in flips.items():
        path = os.path.join(folder, name + ".vrt")
        gdal.Translate(path, os.path.join(folder, "rows.bil"), format="VRT")
        ds = gdal.Open(path, gdal.GA_Update)
        ds.SetGeoTransform(flipped)
        ds = None
        reference(folder, name, path)

    # Voids without a no-data value: -3.4e38 and 1e30 as some tools write them.
    voids = heights()
    voids[3, 4] = float(np.finfo(np.float32).min)
    voids[5, 1] = 1e30
    voids[6, 8] = -1e31
    path = os.path.join(folder, "voids.img")
    gdal.GetDriverByName("HFA").CreateCopy(path, mem(voids, gt))
    reference(folder, "voids", path)

    side_files(folder, gt)


def pam(path, srs=None, nodata=None, scale=None, offset=None):
    """GDAL's side file for path, as GDAL writes one."""
    band = ""
    if nodata is not None:
        band += "    <NoDataValue>%r</NoDataValue>\n" % nodata
    if offset is not None:
        band += "    <Offset>%r</Offset>\n" % offset
    if scale is not None:
        band += "    <Scale>%r</Scale>\n" % scale
    text = "<PAMDataset>\n"
    if srs:
        text += "  <SRS dataAxisToSRSAxisMapping=\"1,2\">%s</SRS>\n" % srs_wkt(srs)
    text += "  <PAMRasterBand band=\"1\">\n%s  </PAMRasterBand>\n</PAMDataset>\n" % band
    with open(path + ".aux.xml", "w") as out:
        out.write(text)


def side_files(folder, gt):
    """The GeoTIFF and ASCII grid readers' side files: GDAL's .aux.xml with GDAL's precedence
    over the file's own tags and keys, a .prj beside a world-file TIFF, an ArcInfo .prj."""
    def tif(name, values, dtype=gdal.GDT_Float32, code=UTM33, nodata=None, scale=None, options=()):
        path = os.path.join(folder, name + ".tif")
        src = mem(values, gt, code=code, nodata=nodata, dtype=dtype)
        if scale:
            src.GetRasterBand(1).SetScale(scale[0])
            src.GetRasterBand(1).SetOffset(scale[1])
        gdal.GetDriverByName("GTiff").CreateCopy(path, src, options=list(options))
        return path

    marked = heights()
    marked[1, 1] = 5
    marked[2, 2] = -9999
    # The side file's no-data value wins over the GDAL_NODATA tag.
    pam(tif("pam_nodata", marked, nodata=-9999), nodata=5.0)
    # Scale and offset from the side file; the GDAL_METADATA tag's win over them.
    pam(tif("pam_scale", heights(dtype=np.int16), dtype=gdal.GDT_Int16), scale=0.1, offset=500.0)
    pam(tif("pam_tag_scale", heights(dtype=np.int16), dtype=gdal.GDT_Int16, scale=(0.5, 10.0)), scale=2.0,
        offset=1000.0)
    # The side file's SRS wins over the GeoKeys.
    pam(tif("pam_srs", heights()), srs=32632)
    for name in ("pam_nodata", "pam_scale", "pam_tag_scale", "pam_srs"):
        reference(folder, name, os.path.join(folder, name + ".tif"))

    # An ASCII grid: GDAL applies the side file's scale and offset, keeps the header's no-data
    # value and the .prj's system.
    grid = os.path.join(folder, "pam_grid.asc")
    gdal.GetDriverByName("AAIGrid").CreateCopy(grid, mem(marked, gt, nodata=-9999))
    pam(grid, srs=25832, nodata=5.0, scale=2.0, offset=1000.0)
    reference(folder, "pam_grid", grid)

    # A world-file TIFF without GeoKeys and its .prj (GDAL itself leaves that .prj unread).
    tif("world", heights(), code=None, options=("PROFILE=BASELINE", "TFW=YES"))
    esri = osr.SpatialReference()
    esri.ImportFromEPSG(UTM33)
    esri.MorphToESRI()
    with open(os.path.join(folder, "world.prj"), "w") as out:
        out.write(esri.ExportToWkt())
    reference(folder, "world", os.path.join(folder, "world.tif"))

    # ArcInfo's .prj before WKT, beside an ASCII grid.
    grid = os.path.join(folder, "arcinfo.asc")
    gdal.GetDriverByName("AAIGrid").CreateCopy(grid, mem(heights(), gt, code=None))
    with open(os.path.join(folder, "arcinfo.prj"), "w") as out:
        out.write("Projection    UTM\nZone          32\nDatum         WGS84\nZunits        NO\n"
                  "Units         METERS\nSpheroid      WGS84\nXshift        0.0000000000\n"
                  "Yshift        0.0000000000\nParameters\n")
    reference(folder, "arcinfo", grid)

    # Decimal commas, as tools in such locales write them.
    grid = os.path.join(folder, "comma.asc")
    with open(grid, "w") as out:
        out.write("ncols 9\nnrows 7\nxllcorner 400000,5\nyllcorner 5299930,25\ncellsize 10,5\n")
        for y in range(H):
            out.write(" ".join("%d,%d" % (100 + x + 10 * y, 25 * (x % 4)) for x in range(W)) + "\n")
    reference(folder, "comma", grid)

    # A GeoTIFF of three bands: band 1 is the DEM.
    path = os.path.join(folder, "rgb_dem.tif")
    gdal.GetDriverByName("GTiff").CreateCopy(path, mem(heights(), gt, bands=3))
    reference(folder, "rgb_dem", path)

    tiff_orientations(folder, gt)


def negate_pixel_scale_y(path):
    """Writes ModelPixelScale's Y as a negative number, as some tools do for rows running north."""
    import struct
    with open(path, "r+b") as f:
        data = f.read()
        order = "<" if data[:2] == b"II" else ">"
        (ifd,) = struct.unpack(order + "I", data[4:8])
        (count,) = struct.unpack(order + "H", data[ifd:ifd + 2])
        for i in range(count):
            entry = ifd + 2 + 12 * i
            tag, kind, n, offset = struct.unpack(order + "HHII", data[entry:entry + 12])
            if tag == 33550 and kind == 12 and n >= 2:
                (y,) = struct.unpack(order + "d", data[offset + 8:offset + 16])
                f.seek(offset + 8)
                f.write(struct.pack(order + "d", -y))
                return
    raise RuntimeError("no ModelPixelScale in " + path)


def tiff_orientations(folder, gt):
    """GeoTIFFs in every orientation GDAL writes (a ModelTransformation for all but north-up),
    a negative ModelPixelScale Y (which GDAL reads as north-up), a world file with a positive E,
    and shear terms of 1e-13 of the pixel size."""
    variants = {"tif_south_up": (gt[0], 10.0, 0.0, gt[3] - H * 10.0, 0.0, 10.0),
                "tif_east_left": (gt[0] + W * 10.0, -10.0, 0.0, gt[3], 0.0, -10.0),
                "tif_both_flipped": (gt[0] + W * 10.0, -10.0, 0.0, gt[3] - H * 10.0, 0.0, 10.0),
                "tif_shear": (gt[0], 10.0, 1e-12, gt[3], 1e-12, -10.0)}
    for name, transform in variants.items():
        path = os.path.join(folder, name + ".tif")
        gdal.GetDriverByName("GTiff").CreateCopy(path, mem(heights(), transform),
                                                 options=["TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"])
        reference(folder, name, path)
    path = os.path.join(folder, "tif_negative_scale.tif")
    gdal.GetDriverByName("GTiff").CreateCopy(path, mem(heights(), (gt[0], 10.0, 0.0, gt[3] - H * 10.0, 0.0, -10.0)))
    negate_pixel_scale_y(path)
    reference(folder, "tif_negative_scale", path)
    path = os.path.join(folder, "tif_world_south_up.tif")
    gdal.GetDriverByName("GTiff").CreateCopy(path, mem(heights(), gt, code=None), options=["PROFILE=BASELINE"])
    with open(os.path.join(folder, "tif_world_south_up.tfw"), "w") as out:
        out.write("10.0\n0.0\n0.0\n10.0\n%r\n%r\n" % (gt[0] + 5.0, gt[3] - H * 10.0 + 5.0))
    # GDAL kept the geotransform in its side file too, which would win over the world file.
    os.remove(path + ".aux.xml")
    reference(folder, "tif_world_south_up", path)


if __name__ == "__main__":
    main(sys.argv[1])
