// UTM position to geodetic latitude and longitude on one of the table's ellipsoids.
#pragma once

#include <cstdint>

// ellipseId: row of the ellipsoid table (geodesy/ellipsoids.h); callers replace 0 by 22.
// northing and easting in metres. There is no false northing and no hemisphere: a point
// south of the equator needs a negative northing (a northing with the usual 10000000 m
// southern offset is taken for a point far north). zone: the UTM zone number; it is not
// range-checked (zone 0 gives the central meridian -183).
// On success writes latitude and longitude in degrees (north and east positive) and returns
// true. An ellipseId outside 0..22 returns false and leaves both outputs untouched.
// Pure; any thread may call it.
bool utmToGeographic(std::int32_t ellipseId, double northing, double easting, std::int32_t zone, double* latitude,
                     double* longitude);
