// Reader of one map section whose raster is any format GDAL reads (SRTM .hgt, VRT mosaics,
// Erdas .img, netCDF, ESRI .bil, XYZ, ...), other than the GeoTIFF and ASCII grid that have
// readers of their own. GDAL's driver sniffing opens the file; band 1 is read, through GDAL's
// own side files (.aux.xml) for no-data, scale and offset. The section's window is read with
// RasterIO in strips on worker threads, each through its own handle on the dataset.
#pragma once

#include <cstdint>

#include "core/section_record.h"
#include "model/section_reader.h"

// The reader's row in the section loop.
SectionResult readGdalSection(ReaderJob& job, SectionRecord* section, std::int32_t index);

// 1 when GDAL opens the path as a raster, 0 when it does not, -1 when the file cannot be read.
int isGdalRaster(const char* path);
