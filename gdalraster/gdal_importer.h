// Reader of one map section whose raster is any format GDAL reads (SRTM .hgt, VRT mosaics,
// Erdas .img, netCDF, ESRI .bil, XYZ, ...), other than the GeoTIFF and ASCII grid that have
// readers of their own. GDAL's driver sniffing opens the file; band 1 is read, through GDAL's
// own side files (.aux.xml) for no-data, scale and offset. The section's window is read with
// RasterIO in strips on worker threads, each through its own handle on the dataset.
#pragma once

#include <cstdint>

#include "core/section_record.h"
#include "geodesy/crs.h"
#include "terrain/section_raster.h"

// What GDAL reads of the section's window: band 1 north-up and west-left (rows and columns
// turned where the geotransform runs them the other way), no-data and non-finite samples as
// the section's NODATA value (NaN with HOLES), scale and offset applied, the raster's system
// unless the CRS key names one. debugFlag gates the debug lines; systems is the job's cache.
SectionRaster readGdalSection(const bool* debugFlag, SystemCache* systems, const SectionRecord& section,
                              std::int32_t index);

// 1 when GDAL opens the path as a raster, 0 when it does not, -1 when the file cannot be read.
int isGdalRaster(const char* path);
