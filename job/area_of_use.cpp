/*
 * Projects five sample points of a section's grid to longitude and latitude, boxes them, and
 * compares that box with the area its coordinate system states. The raster is only read, and the
 * one effect is a log line.
 */
#include "job/area_of_use.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "platform/os/text.h"
#include "terrain/section_raster.h"

namespace {

struct Box {
    double west, south, east, north;
};

bool overlaps(double west1, double east1, double west2, double east2)
{
    // Both ends are inclusive, so ranges that merely touch count as overlapping.
    return west1 <= east2 && west2 <= east1;
}

// The footprint meets the area; an area across the antimeridian is taken as its two halves.
bool meets(const Box& footprint, const CoordinateSystem::AreaOfUse& area)
{
    if (footprint.south > area.north || footprint.north < area.south)
        return false;
    if (area.west <= area.east)
        return overlaps(footprint.west, footprint.east, area.west, area.east);
    // West greater than east marks the crossing: 170 to -170 is tested as 170 to 180 and -180 to
    // -170.
    return overlaps(footprint.west, footprint.east, area.west, 180.0) ||
           overlaps(footprint.west, footprint.east, -180.0, area.east);
}

} // namespace

void warnOutsideAreaOfUse(std::int32_t index, const SectionRaster& raster)
{
    const CoordinateSystem& crs = raster.system.crs;
    if (!raster.system.named || !crs || raster.width < 1 || raster.height < 1)
        return;
    CoordinateSystem::AreaOfUse area;
    if (!crs.areaOfUse(&area))
        return;
    // The corners and the middle of the grid, on the globe.
    const double x0 = raster.tiePoint.X;
    const double y0 = raster.tiePoint.Y;
    // A row of width posts spans width - 1 steps, so a single column gives x1 == x0.
    const double x1 = x0 + (raster.width - 1) * raster.scale.x;
    const double y1 = y0 - (raster.height - 1) * raster.scale.y;
    const double xs[] = {x0, x1, x0, x1, (x0 + x1) / 2};
    const double ys[] = {y0, y0, y1, y1, (y0 + y1) / 2};
    // Starts inside out, so that the first placed point sets all four sides.
    Box footprint{180.0, 90.0, -180.0, -90.0};
    bool placed = false;
    for (int i = 0; i < 5; ++i) {
        double latitude = 0, longitude = 0;
        // A point that fails is skipped and the others still count. The 540 limit lets one turn
        // below suffice: 540 becomes 180, 190 becomes -170.
        if (!crs.toWgs84(xs[i], ys[i], &latitude, &longitude) || std::fabs(latitude) > 90.0 ||
            std::fabs(longitude) > 540.0)
            continue;
        if (longitude > 180.0)
            longitude -= 360.0;
        else if (longitude < -180.0)
            longitude += 360.0;
        footprint.west = std::min(footprint.west, longitude);
        footprint.east = std::max(footprint.east, longitude);
        footprint.south = std::min(footprint.south, latitude);
        footprint.north = std::max(footprint.north, latitude);
        placed = true;
    }
    // With no point placed the box is still inside out, so placed is tested first and the warning
    // follows.
    if (placed && meets(footprint, area))
        return;
    logPrint(L"WARNING: File section %d lies outside the area of use of %s (longitude %g to %g, latitude %g to %g); "
             L"check its coordinate system.\n",
             index, vendral::os::utf8ToWide(crs.name()).c_str(), area.west, area.east, area.south, area.north);
}
