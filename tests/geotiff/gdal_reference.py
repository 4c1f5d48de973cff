#!/usr/bin/python3
"""Writes one small DEM the ways a GIS user writes it with gdal_translate, and GDAL's own
reading of each: tests/geotiff/gdal_reference_test.cpp compares the importer against it.

usage: gdal_reference.py FOLDER
Writes FOLDER/<name>.tif and FOLDER/<name>.txt for each variant; the text holds the width and
height, GDAL's geotransform, and the heights row by row, "nodata" where GDAL's mask says so.
"""
import math
import os
import subprocess
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

WIDTH, HEIGHT = 37, 29
FLOAT_MIN = float(np.finfo(np.float32).min)


def source(path, lake_value, nodata):
    """A tiled float32 DEM in ETRS89 / UTM 33N: a slope with a lake, and rows 20 to 23 all lake."""
    ds = gdal.GetDriverByName("GTiff").Create(path, WIDTH, HEIGHT, 1, gdal.GDT_Float32,
                                              ["TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"])
    ds.SetGeoTransform((396600.0, 10.0, 0.0, 5272200.0, 0.0, -10.0))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(25833)
    ds.SetProjection(srs.ExportToWkt())
    values = np.zeros((HEIGHT, WIDTH), dtype=np.float32)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            lake = (x - 8) ** 2 + (y - 8) ** 2 < 12 or 20 <= y <= 23
            values[y, x] = lake_value if lake else 600.0 + 2.5 * x - 1.75 * y + 3.0 * math.sin(x * 0.7 + y * 0.3)
    band = ds.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    band.WriteArray(values)
    ds = None


def reference(tif, txt):
    ds = gdal.Open(tif)
    band = ds.GetRasterBand(1)
    values = band.ReadAsArray().astype(np.float64)
    mask = band.GetMaskBand().ReadAsArray()
    with open(txt, "w") as out:
        out.write("%d %d\n" % (ds.RasterXSize, ds.RasterYSize))
        out.write(" ".join(repr(v) for v in ds.GetGeoTransform()) + "\n")
        for y in range(ds.RasterYSize):
            out.write(" ".join("nodata" if mask[y, x] == 0 else repr(values[y, x]) for x in range(ds.RasterXSize)))
            out.write("\n")


def main():
    folder = sys.argv[1]
    plain = os.path.join(folder, "source.tif")
    arcgis = os.path.join(folder, "source_arcgis.tif")
    source(plain, -9999.0, -9999.0)
    source(arcgis, FLOAT_MIN, None)
    variants = [
        ("default", plain, []),
        ("bigtiff", plain, ["-co", "BIGTIFF=YES"]),
        ("sparse", plain, ["-co", "SPARSE_OK=TRUE", "-co", "BLOCKYSIZE=4"]),
        ("arcgis_nodata", arcgis, ["-a_nodata", "-3.402823e+38"]),
    ]
    for name, src, options in variants:
        tif = os.path.join(folder, name + ".tif")
        subprocess.run(["gdal_translate", "-q"] + options + [src, tif], check=True)
        reference(tif, os.path.join(folder, name + ".txt"))


if __name__ == "__main__":
    main()
