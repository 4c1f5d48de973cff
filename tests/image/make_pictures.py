#!/usr/bin/python3
# Fixtures for the picture tests, written and read back by GDAL: a small UTM DEM, and the
# same synthetic orthophoto (a ramp with a red cross at a known place) in the variants GIS
# tools write. For each picture, GDAL's reading goes into NAME.ref: its size, geotransform,
# and the RGBA pixels of a window that reaches past the picture's upper-left corner.
import os
import struct
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
out = sys.argv[1]

def srs(code):
    s = osr.SpatialReference()
    s.ImportFromEPSG(code)
    s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return s

utm = srs(32633)
# The DEM: 61 x 41 samples of 10 m, pixel centres from (395005, 5271405) down to (395605, 5271005).
ncols, nrows = 61, 41
with open(out + "/dem.asc", "w") as f:
    f.write("ncols %d\nnrows %d\nxllcenter 395005\nyllcenter 5271005\ncellsize 10\nnodata_value -9999\n" % (ncols, nrows))
    for r in range(nrows):
        f.write(" ".join("%.2f" % (700 + 0.3 * c + 0.2 * r + 5 * np.sin(c / 7.0)) for c in range(ncols)) + "\n")

# The same DEM with a no-data patch, for HOLES.
with open(out + "/dem_holes.asc", "w") as f:
    f.write("ncols %d\nnrows %d\nxllcenter 395005\nyllcenter 5271005\ncellsize 10\nnodata_value -9999\n" % (ncols, nrows))
    for r in range(nrows):
        f.write(" ".join("-9999" if 10 <= r < 16 and 20 <= c < 31 else "%.2f" % (700 + 0.3 * c + 0.2 * r)
                         for c in range(ncols)) + "\n")

MARK = (395305.0, 5271205.0)  # UTM: the cross's centre

def extent(code, margin=30.0, west_only=False):
    ct = osr.CoordinateTransformation(utm, srs(code))
    e1 = 395605 + margin if not west_only else 395300
    xs, ys = [], []
    for x in (395005 - margin, e1):
        for y in (5271005 - margin, 5271405 + margin):
            X, Y, _ = ct.TransformPoint(x, y)
            xs.append(X)
            ys.append(Y)
    return min(xs), max(xs), min(ys), max(ys), ct

def picture(code, px, west_only=False):
    x0, x1, y0, y1, ct = extent(code, west_only=west_only)
    w, h = int(np.ceil((x1 - x0) / px)), int(np.ceil((y1 - y0) / px))
    gt = (x0, px, 0.0, y1, 0.0, -px)
    yy, xx = np.mgrid[0:h, 0:w]
    rgb = np.zeros((3, h, w), np.uint8)
    rgb[0] = 40 + xx * 150 // w
    rgb[1] = 40 + yy * 150 // h
    rgb[2] = 90
    mx, my, _ = ct.TransformPoint(*MARK)
    c, r = (mx - x0) / px, (y1 - my) / px
    arm, half = max(4, int(12 / (px if code != 4326 else px * 111000))), 1
    ci, ri = int(c), int(r)
    rgb[:, max(0, ri - half):ri + half + 1, max(0, ci - arm):ci + arm + 1] = np.array([230, 20, 20])[:, None, None]
    rgb[:, max(0, ri - arm):ri + arm + 1, max(0, ci - half):ci + half + 1] = np.array([230, 20, 20])[:, None, None]
    return rgb, gt, srs(code)

def reference(name, ds_path):
    ds = gdal.Open(ds_path)
    w, h = ds.RasterXSize, ds.RasterYSize
    gt = ds.GetGeoTransform()
    b1 = ds.GetRasterBand(1)
    if ds.RasterCount == 1 and b1.GetColorTable() is not None:
        ct = b1.GetColorTable()
        idx = b1.ReadAsArray()
        lut = np.array([ct.GetColorEntry(i) for i in range(ct.GetCount())], np.uint8)
        rgba = lut[idx]
    else:
        bands = [ds.GetRasterBand(i + 1).ReadAsArray() for i in range(ds.RasterCount)]
        if len(bands) == 1:
            bands = bands * 3
        if len(bands) == 3:
            bands.append(np.full_like(bands[0], 255))
        rgba = np.stack(bands[:4], axis=-1).astype(np.uint8)
    # The window (-3, -2) .. (37, 28): 40 x 30, past the upper-left corner.
    win = np.zeros((30, 40, 4), np.uint8)
    for y in range(30):
        for x in range(40):
            win[y, x] = rgba[min(max(y - 2, 0), h - 1), min(max(x - 3, 0), w - 1)]
    with open(out + "/" + name + ".ref", "wb") as f:
        f.write(struct.pack("<ii6d", w, h, *gt))
        f.write(win.tobytes())

def write_tiff(name, code, px, options, bands="rgb", west_only=False):
    rgb, gt, s = picture(code, px, west_only)
    h, w = rgb.shape[1:]
    path = out + "/" + name
    if bands == "grey":
        data = [rgb[1]]
    elif bands == "palette":
        data = [(rgb[0] // 64 * 16 + rgb[1] // 64 * 4 + rgb[2] // 64).astype(np.uint8)]
    elif bands == "rgba":
        alpha = np.full((h, w), 255, np.uint8)
        alpha[:, : w // 8] = 0
        data = [rgb[0], rgb[1], rgb[2], alpha]
    else:
        data = list(rgb)
    ds = gdal.GetDriverByName("GTiff").Create(path, w, h, len(data), gdal.GDT_Byte, options)
    ds.SetGeoTransform(gt)
    ds.SetProjection(s.ExportToWkt())
    if bands == "palette":
        ct = gdal.ColorTable()
        for i in range(64):
            ct.SetColorEntry(i, ((i // 16) * 64 + 32, ((i // 4) % 4) * 64 + 32, (i % 4) * 64 + 32, 255))
        ds.GetRasterBand(1).SetColorTable(ct)
    if bands == "rgba":
        ds.GetRasterBand(4).SetColorInterpretation(gdal.GCI_AlphaBand)
    for i, d in enumerate(data):
        ds.GetRasterBand(i + 1).WriteArray(d)
    ds = None
    reference(name, path)

write_tiff("rgb_strip.tif", 3857, 1.5, ["COMPRESS=DEFLATE"])
write_tiff("rgba_tiled.tif", 4326, 0.00002, ["TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64"], "rgba")
write_tiff("grey.tif", 32633, 1.0, ["TILED=YES", "COMPRESS=LZW"], "grey")
write_tiff("palette.tif", 32633, 2.0, ["COMPRESS=PACKBITS"], "palette")
write_tiff("jpeg_ycbcr.tif", 3857, 1.25, ["TILED=YES", "COMPRESS=JPEG", "PHOTOMETRIC=YCBCR", "JPEG_QUALITY=95"])
write_tiff("bigtiff.tif", 3857, 1.5, ["BIGTIFF=YES", "TILED=YES"])
write_tiff("west_half.tif", 32633, 1.0, [], "rgb", west_only=True)

# PNG and JPEG with world files (GDAL writes them with WORLDFILE=YES); the PNG with a .prj.
for name, driver, opts in (("photo.png", "PNG", ["WORLDFILE=YES"]), ("photo.jpg", "JPEG", ["WORLDFILE=YES", "QUALITY=95"])):
    src = gdal.Open(out + "/rgb_strip.tif")
    gdal.GetDriverByName(driver).CreateCopy(out + "/" + name, src, options=opts)
    # GDAL names them .wld; the short spellings are the common ones.
    os.rename(out + "/photo.wld", out + ("/photo.pgw" if driver == "PNG" else "/photo.JGW"))
    if driver == "PNG":
        with open(out + "/photo.prj", "w") as f:
            f.write(srs(3857).ExportToWkt())
    reference(name, out + "/" + name)

# Every pixel's own position coded in its colour (red, green: column; blue, alpha: row;
# alpha below 255 everywhere, so that every texture of it is a lossless PNG),
# so that a texture read back tells where in the picture it was cut.
x0, x1, y0, y1, ct = extent(3857)
px = 1.7
w, h = int(np.ceil((x1 - x0) / px)), int(np.ceil((y1 - y0) / px))
yy, xx = np.mgrid[0:h, 0:w]
ds = gdal.GetDriverByName("GTiff").Create(out + "/coded.tif", w, h, 4, gdal.GDT_Byte, ["TILED=YES"])
ds.SetGeoTransform((x0, px, 0.0, y1, 0.0, -px))
ds.SetProjection(srs(3857).ExportToWkt())
for i, d in enumerate((xx & 255, xx >> 8, yy & 255, 254 - (yy >> 8))):
    ds.GetRasterBand(i + 1).WriteArray(d.astype(np.uint8))
ds.GetRasterBand(4).SetColorInterpretation(gdal.GCI_AlphaBand)
ds = None
with open(out + "/coded.gt", "w") as f:
    f.write("%.17g %.17g %.17g\n" % (x0, y1, px))
mx, my, _ = extent(3857)[4].TransformPoint(*MARK)
with open(out + "/mark.txt", "w") as f:
    f.write("%.17g %.17g\n" % MARK)
