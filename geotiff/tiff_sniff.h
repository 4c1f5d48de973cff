// Recognising TIFF files, and the registration of the GeoTIFF and GDAL tags with libtiff.
#pragma once

#include <tiffio.h>

// Reads the first four bytes of the file at path (narrow, as the section holds it).
// -1: the file cannot be opened; 0: not a TIFF (fewer than four bytes, no II/MM mark, or a
// version other than 42 (classic) or 43 (BigTIFF) in the mark's byte order); 1: a TIFF file,
// after printing "File is TIFF (0x%0x %d)\n" with the mark and the version whatever the
// debug flag.
int isTiffFile(const char* path);

// isTiffFile, and 0 for a TIFF whose sample layout the TIFF reader does not handle (several
// samples per pixel, bits other than 8, 16, 32 or 64), which another reader (GDAL's, taking
// band 1) reads instead.
int isPlainTiff(const char* path);

// The fields merged into every directory libtiff sets up, in this order: ModelPixelScale,
// ModelTiePoints, GeoKeyDirectory, GeoDoubleParams, GeoASCIIParams, GDAL_NODATA, GDAL_METADATA,
// ModelTransformation. Counted fields hand back a 16-bit count with a pointer; the text
// fields only the pointer.
extern const TIFFFieldInfo geoTiffFields[8];

// Installs geoTiffTagExtender on the first call in the process and keeps the extender it
// replaces; later calls do nothing. Call before the TIFF files are opened.
void installGeoTiffTagExtender();

// libtiff's directory callback: merges geoTiffFields into the handle, then calls the
// extender that was installed before (when there was one) with the same handle.
void geoTiffTagExtender(TIFF* tif);

// GeoTIFF and GDAL tag numbers.
enum GeoTiffTag : ttag_t {
    kTagModelPixelScale = 33550,
    kTagModelTiePoints = 33922,
    kTagGeoKeyDirectory = 34735,
    kTagGeoDoubleParams = 34736,
    kTagGeoAsciiParams = 34737,
    kTagGdalNoData = 42113,
    kTagGdalMetadata = 42112,
    kTagModelTransformation = 34264,
};
