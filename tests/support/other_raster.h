// Test support: what a section of a file that neither the GeoTIFF nor the ASCII grid reader
// takes leaves in the log whatever the debug flag. With GDAL in the build its reader tries the
// file (and says why it built nothing); without, the file is refused by name.
#pragma once

#include <string>

namespace testsupport {

// gdalReason: why GDAL's reader built nothing ("unknown file type", "file not found").
inline std::string otherFileLines(const std::string& path, int index, const std::string& gdalReason)
{
    const std::string warning = "WARNING: File section " + std::to_string(index) + " built no terrain: ";
#ifdef VENDRAL_WITH_GDAL
    (void)path;
    return warning + gdalReason + ".\n";
#else
    (void)gdalReason;
    return "ERROR: " + path +
           " is not a raster format this build reads (GeoTIFF .tif/.tiff, ESRI ASCII grid .asc).\n" + warning +
           "not a raster format this build reads.\n";
#endif
}

} // namespace testsupport
