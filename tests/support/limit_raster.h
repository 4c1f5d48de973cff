// What the address-space limit tests share: whether this build is sanitized (its shadow
// memory does not fit under such a limit) and the tiled terrain they import.
#pragma once

#include <cstdint>
#include <string>

#include "examples/dem_writer.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VENDRAL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VENDRAL_SANITIZED 1
#endif
#endif

namespace testsupport {

// A side x side DEFLATE-tiled terrain of 5 m cells in WGS 84 / UTM zone 33N: big enough that
// its blocks are decoded on worker threads.
inline bool writeLimitTerrain(const std::string& path, std::int32_t side, std::string* error)
{
    demwriter::GeoTiffOptions tiff;
    tiff.width = tiff.height = side;
    tiff.tileWidth = tiff.tileHeight = 128;
    tiff.deflate = true;
    tiff.pixelScale[0] = tiff.pixelScale[1] = 5;
    tiff.tiePoint[3] = 395000;
    tiff.tiePoint[4] = 5280000;
    tiff.epsg = 32633;
    return demwriter::writeGeoTiff(
        path, tiff,
        [](std::int32_t x, std::int32_t y) { return static_cast<float>(demwriter::terrainHeight(x * 5.0, y * 5.0)); },
        error);
}

} // namespace testsupport
