/*
 * Looks up numeric entries of a GeoKey directory and turns EPSG codes into a UTM zone and an
 * ellipsoid id by way of two constant tables. utmZoneFromGeoKeys drives the rest: it fetches a
 * code with findGeoKey, hands it to the matching code-to-zone function and writes to the block
 * only once a zone is found. No state is kept between calls, and the directory is only read.
 */
#include "geotiff/geokeys.h"

#include "geotiff/image_tags.h"
#include "geotiff/tiff_sniff.h"

bool findGeoKey(const std::uint16_t* directory, std::uint32_t count, std::uint16_t keyId, std::uint16_t* value)
{
    if (!directory || count < 4)
        return false;
    // Header: version, revision, minor revision, number of keys; then four shorts per key:
    // id, tag location, count, value or offset.
    const std::uint32_t keys = directory[3];
    for (std::uint32_t i = 0; i < keys; ++i) {
        const std::uint64_t at = 4 + 4 * std::uint64_t{i};
        // The number of keys comes from the file, so each entry is checked against the real
        // length: with count 8, i = 1 gives at = 8, and 12 > 8 ends the search.
        if (at + 4 > count)
            return false;
        if (directory[at] != keyId)
            continue;
        const std::uint16_t location = directory[at + 1];
        const std::uint16_t n = directory[at + 2];
        const std::uint16_t offset = directory[at + 3];
        if (location == 0 && n == 1) {
            *value = offset;
            return true;
        }
        // Here the value lies in the directory itself: offset counts shorts from the start of the
        // header, and only the first of the n values is taken.
        if (location == kTagGeoKeyDirectory && n >= 1 && offset < count) {
            *value = directory[offset];
            return true;
        }
        // The first entry with the id decides: when its value is stored in another tag, later
        // duplicates are not looked at.
        return false;
    }
    return false;
}

namespace {

// UTM series of the ProjectedCSTypeGeoKey codes: base + zone. NAD27, NAD83 and GDA2020 stop
// where their codes move on to state planes and other grids.
struct UtmSeries {
    std::int32_t base;
    std::int32_t firstZone;
    std::int32_t lastZone;
    std::int32_t south;
    std::int32_t ellipseId;
};

constexpr UtmSeries kUtmSeries[] = {
    {32600, 1, 60, 0, 22}, // WGS 84 north
    {32700, 1, 60, 1, 22}, // WGS 84 south
    {32200, 1, 60, 0, 22}, // WGS 72 north
    {32300, 1, 60, 1, 22}, // WGS 72 south
    {25800, 1, 60, 0, 19}, // ETRS89
    {23000, 1, 60, 0, 22}, // ED50
    {26900, 1, 23, 0, 19}, // NAD83
    {26700, 1, 22, 0, 22}, // NAD27
    {28300, 1, 60, 1, 19}, // GDA94
    {7800, 46, 59, 1, 19}, // GDA2020
};

struct DatumEllipse {
    std::int32_t code;
    std::int32_t ellipseId;
};

// Geographic (40xx/78xx) and geodetic datum (6xxx/1168) codes of the same datums.
constexpr DatumEllipse kDatumEllipses[] = {
    {4326, 22}, {4322, 22}, {4258, 19}, {4230, 22}, {4269, 19}, {4267, 22}, {4283, 19}, {7844, 19},
    {6326, 22}, {6322, 22}, {6258, 19}, {6230, 22}, {6269, 19}, {6267, 22}, {6283, 19}, {1168, 19},
};

} // namespace

bool utmZoneFromProjectedCsType(std::int32_t code, UtmZone* zone, std::int32_t* ellipseId)
{
    for (const UtmSeries& series : kUtmSeries) {
        // 32633 - 32600 = 33 lies in 1..60, so zone 33 north. The rows cover disjoint code ranges,
        // so at most one matches and their order does not matter.
        const std::int32_t z = code - series.base;
        if (z >= series.firstZone && z <= series.lastZone) {
            *zone = UtmZone{z, series.south};
            *ellipseId = series.ellipseId;
            return true;
        }
    }
    return false;
}

bool utmZoneFromProjection(std::int32_t code, UtmZone* zone)
{
    if (code >= 16001 && code <= 16060) {
        *zone = UtmZone{code - 16000, 0};
        return true;
    }
    if (code >= 16101 && code <= 16160) {
        *zone = UtmZone{code - 16100, 1};
        return true;
    }
    return false;
}

std::int32_t ellipseIdFromGeographicType(std::int32_t code)
{
    for (const DatumEllipse& datum : kDatumEllipses) {
        if (datum.code == code)
            return datum.ellipseId;
    }
    return 0;
}

bool utmZoneFromGeoKeys(const std::uint16_t* directory, std::uint32_t count, GeoTiffBlock* block)
{
    std::uint16_t value = 0;
    UtmZone zone{};
    std::int32_t ellipseId = 0;
    if (findGeoKey(directory, count, kProjectedCsTypeGeoKey, &value) &&
        utmZoneFromProjectedCsType(value, &zone, &ellipseId)) {
        block->zoneSource = ZoneSource::projectedCsType;
    } else if (findGeoKey(directory, count, kProjectionGeoKey, &value) && utmZoneFromProjection(value, &zone)) {
        block->zoneSource = ZoneSource::projection;
        std::uint16_t datum = 0;
        if (findGeoKey(directory, count, kGeographicTypeGeoKey, &datum))
            ellipseId = ellipseIdFromGeographicType(datum);
        // Asked also when GeographicTypeGeoKey is present but its code is not in the table.
        if (ellipseId == 0 && findGeoKey(directory, count, kGeogGeodeticDatumGeoKey, &datum))
            ellipseId = ellipseIdFromGeographicType(datum);
    } else {
        return false;
    }
    block->utmZone = zone;
    block->zoneCode = value;
    // An ellipsoid already found in the citations wins over the one from the codes.
    if (block->ellipseId == 0)
        block->ellipseId = ellipseId;
    return true;
}
