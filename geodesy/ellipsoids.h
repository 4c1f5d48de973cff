// The 23 reference ellipsoids the importer knows. An ellipsoid identifier is its row in the
// table; 19 is GRS80, 22 is WGS84. In a reference location, 0 means that none was given and
// is replaced by WGS84 before any lookup.
#pragma once

#include <cstdint>

struct Ellipsoid {
    const char* name;
    double a;  // equatorial radius, metres
    double e2; // first eccentricity squared
};

constexpr std::int32_t kEllipsoidCount = 23;
constexpr std::int32_t kEllipsoidGrs80 = 19;
constexpr std::int32_t kEllipsoidWgs84 = 22;

// Fixed before any import (constant-initialised); never changes afterwards.
extern const Ellipsoid kEllipsoids[kEllipsoidCount];

// The row for id, or null when id is outside 0..22.
const Ellipsoid* findEllipsoid(std::int32_t id);
