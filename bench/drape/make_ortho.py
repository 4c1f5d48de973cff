#!/usr/bin/python3
# The drape benchmark's orthophoto: SIZE x SIZE pixels over the DEM's extent, in EPSG:3857
# (so that every vertex goes through PROJ's way from UTM), written by GDAL as a tiled
# JPEG-in-TIFF with YCbCr, a band of rows at a time.
#   make_ortho.py DEM.tif SIZE OUT.tif
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
dem, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
src = gdal.Open(dem)
gt = src.GetGeoTransform()
s = osr.SpatialReference()
s.ImportFromWkt(src.GetProjection() or osr.SpatialReference().ExportToWkt())
if not src.GetProjection():
    s.ImportFromEPSG(32633)
s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
t = osr.SpatialReference()
t.ImportFromEPSG(3857)
t.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
ct = osr.CoordinateTransformation(s, t)
xs, ys = [], []
for x in (gt[0], gt[0] + gt[1] * src.RasterXSize):
    for y in (gt[3], gt[3] + gt[5] * src.RasterYSize):
        X, Y, _ = ct.TransformPoint(x, y)
        xs.append(X)
        ys.append(Y)
px = max(max(xs) - min(xs), max(ys) - min(ys)) / size
ds = gdal.GetDriverByName("GTiff").Create(out, size, size, 3, gdal.GDT_Byte,
                                          ["TILED=YES", "COMPRESS=JPEG", "PHOTOMETRIC=YCBCR", "JPEG_QUALITY=85",
                                           "BIGTIFF=IF_SAFER"])
ds.SetGeoTransform((min(xs), px, 0.0, max(ys), 0.0, -px))
ds.SetProjection(t.ExportToWkt())
band = 512
cols = np.arange(size)
for y0 in range(0, size, band):
    rows = np.arange(y0, min(size, y0 + band))[:, None]
    r = (np.sin(cols / 37.0) * 60 + 120 + (rows % 97)).astype(np.uint8)
    g = (np.cos(rows / 53.0) * 50 + 130 + (cols % 61)).astype(np.uint8)
    b = ((cols // 200 + rows // 200) % 2 * 80 + 60 + 0 * rows).astype(np.uint8)
    for i, d in enumerate((r, g, np.broadcast_to(b, r.shape))):
        ds.GetRasterBand(i + 1).WriteArray(np.ascontiguousarray(d), 0, y0)
ds = None
