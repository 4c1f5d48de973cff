// The unit of a DEM's heights where its files state one, so that heights in feet become
// metres like the positions do. Metres per unit, or 0 when nothing states a unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The vertical part of a compound system's text (WKT, "EPSG:32633+6360", PROJJSON), or the
// height axis of a 3D one.
double heightMetresFromText(const char* text);

// VerticalUnitsGeoKey, else the unit of the vertical system that VerticalCSTypeGeoKey names
// (both EPSG codes), from a GeoKeyDirectory of count shorts.
double heightMetresFromGeoKeys(const std::uint16_t* directory, std::size_t count);

// The text of a .prj file, as heightMetresFromText reads it; 0 when it cannot be read.
double heightMetresFromPrjFile(const std::string& path);
