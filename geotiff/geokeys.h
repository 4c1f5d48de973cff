// The GeoKey directory and the EPSG code tables that give a UTM zone and an ellipsoid when
// the citations give none.
#pragma once

#include <cstdint>

#include "core/section_record.h"

struct GeoTiffBlock; // geotiff/image_tags.h

// GeoKey numbers read: the raster type, and those for the UTM zone when the citations give
// none.
enum GeoKeyId : std::uint16_t {
    kGtRasterTypeGeoKey = 1025,
    kGeographicTypeGeoKey = 2048,
    kGeogGeodeticDatumGeoKey = 2050,
    kProjectedCsTypeGeoKey = 3072,
    kProjectionGeoKey = 3074,
};

// A SHORT value of the GeoKey directory (values stored in the entry itself or in the
// directory); false when the key is absent or the directory is malformed there.
bool findGeoKey(const std::uint16_t* directory, std::uint32_t count, std::uint16_t keyId, std::uint16_t* value);

// Zone from a ProjectedCSTypeGeoKey value of a known datum's UTM series; ellipseId is 19
// for GRS 1980 datums and 22 for the others. false for any other code.
bool utmZoneFromProjectedCsType(std::int32_t code, UtmZone* zone, std::int32_t* ellipseId);
// Zone from a ProjectionGeoKey value: 16001..16060 north, 16101..16160 south.
bool utmZoneFromProjection(std::int32_t code, UtmZone* zone);
// Ellipsoid id of a GeographicTypeGeoKey or GeogGeodeticDatumGeoKey value of the same
// datums; 0 when unknown.
std::int32_t ellipseIdFromGeographicType(std::int32_t code);

// The zone fallback over the directory: ProjectedCSTypeGeoKey, then ProjectionGeoKey.
// Sets utmZone, zoneSource, zoneCode and, when the block has none, ellipseId. false (block
// untouched) when neither key gives a zone.
bool utmZoneFromGeoKeys(const std::uint16_t* directory, std::uint32_t count, GeoTiffBlock* block);
