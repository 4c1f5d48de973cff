#!/usr/bin/python3
"""DEMs in coordinate systems that GeoTIFF writers describe with more than an EPSG code, written
by GDAL, and GDAL's own placement of each: tests/job/run_gdal_systems_test.cpp imports them.

usage: gdal_systems.py FOLDER
For each case writes FOLDER/<name>.tif and FOLDER/<name>.txt: the width and height, GDAL's
geotransform, then for each pixel (row by row) the WGS 84 longitude and latitude of its centre
as GDAL transforms it. The heights are Int16 row * width + column, so each tells its pixel.
"""
import os
import struct
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

# name, definition, geotransform, width, height, creation options
CASES = [
    # The Dutch national grid as user-defined keys on WGS 84: an oblique stereographic projection.
    ("rd_like", "+proj=sterea +lat_0=52.1561605555556 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 "
     "+y_0=463000 +datum=WGS84 +units=m", (121000, 25, 0, 487000, 0, -25), 80, 115, []),
    ("esri_4326", "EPSG:4326", (13.6, 0.0001, 0, 47.6, 0, -0.0001), 9, 7, ["GEOTIFF_KEYS_FLAVOR=ESRI_PE"]),
    ("esri_2056", "EPSG:2056", (2600000, 10, 0, 1200000, 0, -10), 9, 7, ["GEOTIFF_KEYS_FLAVOR=ESRI_PE"]),
    ("esri_27700", "EPSG:27700", (530000, 10, 0, 180000, 0, -10), 9, 7, ["GEOTIFF_KEYS_FLAVOR=ESRI_PE"]),
    ("esri_3857", "EPSG:3857", (1113194.9, 15, 0, 6106854.8, 0, -15), 9, 7, ["GEOTIFF_KEYS_FLAVOR=ESRI_PE"]),
    ("bessel_towgs84", "+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel "
     "+towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7 +units=m", (3500000, 10, 0, 5400000, 0, -10), 9, 7, []),
    # Written as its successor 29193, then given the deprecated code in the keys (patch_pcs).
    ("pcs_29183", "EPSG:29193", (500000, 30, 0, 7400000, 0, -30), 9, 7, []),
    ("epsg_2048", "EPSG:2048", (20000, 10, 0, 3700000, 0, -10), 9, 7, []),
    # Northing first in its definition, easting first in the file.
    ("epsg_3006", "EPSG:3006", (674000, 10, 0, 6580000, 0, -10), 9, 7, []),
    # One user-defined system for each projection method GDAL writes as keys.
    ("tmerc", "+proj=tmerc +lat_0=10.5 +lon_0=-3.25 +k=0.9997 +x_0=200000 +y_0=-100000 +ellps=intl +units=m",
     (200000, 10, 0, -99000, 0, -10), 9, 7, []),
    ("lcc_1sp", "+proj=lcc +lat_1=46.8 +lat_0=46.8 +lon_0=2.337229166666667 +k_0=0.99987742 +x_0=600000 "
     "+y_0=2200000 +ellps=clrk80ign +towgs84=-168,-60,320,0,0,0,0 +units=m", (600000, 20, 0, 2200000, 0, -20), 9, 7,
     []),
    ("lcc_2sp", "+proj=lcc +lat_0=46.5 +lon_0=3 +lat_1=49 +lat_2=44 +x_0=700000 +y_0=6600000 +ellps=GRS80 "
     "+units=m", (700000, 20, 0, 6600000, 0, -20), 9, 7, []),
    ("aea", "+proj=aea +lat_0=23 +lon_0=-96 +lat_1=29.5 +lat_2=45.5 +x_0=0 +y_0=0 +datum=NAD83 +units=m",
     (0, 30, 0, 1500000, 0, -30), 9, 7, []),
    ("merc_a", "+proj=merc +lon_0=110 +k=0.997 +x_0=3900000 +y_0=900000 +ellps=bessel +units=m",
     (3900000, 20, 0, 900000, 0, -20), 9, 7, []),
    ("merc_b", "+proj=merc +lat_ts=41 +lon_0=20 +x_0=0 +y_0=0 +datum=WGS84 +units=m",
     (0, 20, 0, 3800000, 0, -20), 9, 7, []),
    ("cass", "+proj=cass +lat_0=31.73409694444445 +lon_0=35.21208055555556 +x_0=170251.555 +y_0=126867.909 "
     "+a=6378300.789 +b=6356566.435 +units=m", (170000, 10, 0, 127000, 0, -10), 9, 7, []),
    ("omerc_a", "+proj=omerc +no_uoff +lat_0=4 +lonc=102.25 +alpha=323.0257905 +gamma=323.1301023611111 "
     "+k=0.99984 +x_0=804670.24 +y_0=0 +ellps=evrstSS +units=m", (600000, 20, 0, 440000, 0, -20), 9, 7, []),
    ("omerc_b", "+proj=omerc +lat_0=46.95240555555556 +lonc=7.439583333333333 +alpha=90 +gamma=90 +k=1 "
     "+x_0=2600000 +y_0=1200000 +ellps=bessel +units=m", (2600000, 10, 0, 1200000, 0, -10), 9, 7, []),
    ("laea", "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +ellps=GRS80 +units=m",
     (4321000, 25, 0, 3210000, 0, -25), 9, 7, []),
    ("stere_polar_a", "+proj=stere +lat_0=90 +lon_0=0 +k=0.994 +x_0=2000000 +y_0=2000000 +datum=WGS84 +units=m",
     (2000000, 25, 0, 1000000, 0, -25), 9, 7, []),
    ("stere_polar_b", "+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +x_0=0 +y_0=0 +datum=WGS84 +units=m",
     (0, 25, 0, 2080000, 0, -25), 9, 7, []),
    ("eqc", "+proj=eqc +lat_ts=30 +lat_0=0 +lon_0=0 +x_0=0 +y_0=0 +datum=WGS84 +units=m",
     (960000, 20, 0, 3340000, 0, -20), 9, 7, []),
    # GDAL writes Krovak as an ESRI PE string only, with a TOWGS84 key it does not read back.
    ("krovak", "+proj=krovak +lat_0=49.5 +lon_0=24.8333333333333 +alpha=30.2881397527778 +k=0.9999 +x_0=0 +y_0=0 "
     "+ellps=bessel +towgs84=589,76,480,0,0,0,0 +units=m", (-740000, 10, 0, -1040000, 0, -10), 9, 7, []),
    # South-oriented transverse Mercator as user-defined keys.
    ("tmerc_south", "+proj=tmerc +lat_0=0 +lon_0=25 +k=1 +x_0=0 +y_0=0 +axis=wsu +ellps=WGS84 +units=m +type=crs",
     (20000, 10, 0, 3700000, 0, -10), 9, 7, []),
    ("tmerc_feet", "+proj=tmerc +lat_0=31 +lon_0=-81 +k=0.9999 +x_0=200000.0001016002 +y_0=0 +datum=NAD83 "
     "+units=us-ft", (656000, 30, 0, 300000, 0, -30), 9, 7, []),
]


def write(path, definition, geotransform, width, height, options):
    ds = gdal.GetDriverByName("GTiff").Create(path, width, height, 1, gdal.GDT_Int16, options)
    ds.SetGeoTransform(geotransform)
    srs = osr.SpatialReference()
    srs.SetFromUserInput(definition)
    ds.SetProjection(srs.ExportToWkt())
    ds.GetRasterBand(1).WriteArray(np.arange(width * height, dtype=np.int16).reshape(height, width))
    ds = None


def patch_pcs(path, old, new):
    """ProjectedCSTypeGeoKey old becomes new: the key's four shorts in the directory."""
    data = open(path, "rb").read()
    before, after = struct.pack("<4H", 3072, 0, 1, old), struct.pack("<4H", 3072, 0, 1, new)
    assert data.count(before) == 1
    open(path, "wb").write(data.replace(before, after))


def reference(tif, txt):
    ds = gdal.Open(tif)
    gt = ds.GetGeoTransform()
    srs = ds.GetSpatialRef()
    wgs84 = osr.SpatialReference()
    wgs84.ImportFromEPSG(4326)
    for s in (srs, wgs84):
        s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    to_wgs84 = osr.CoordinateTransformation(srs, wgs84)
    with open(txt, "w") as out:
        out.write("%d %d\n" % (ds.RasterXSize, ds.RasterYSize))
        out.write(" ".join(repr(v) for v in gt) + "\n")
        for y in range(ds.RasterYSize):
            for x in range(ds.RasterXSize):
                px = gt[0] + (x + 0.5) * gt[1] + (y + 0.5) * gt[2]
                py = gt[3] + (x + 0.5) * gt[4] + (y + 0.5) * gt[5]
                lon, lat, _ = to_wgs84.TransformPoint(px, py)
                out.write("%r %r\n" % (lon, lat))


def main():
    folder = sys.argv[1]
    gdal.SetConfigOption("GTIFF_REPORT_COMPD_CS", "NO")
    for name, definition, geotransform, width, height, options in CASES:
        tif = os.path.join(folder, name + ".tif")
        write(tif, definition, geotransform, width, height, options)
        if name == "pcs_29183":
            patch_pcs(tif, 29193, 29183)
        reference(tif, os.path.join(folder, name + ".txt"))


if __name__ == "__main__":
    main()
