// The UTM zone when the citations give none: GeoKey directory, then the section's UTMZONE key.
#include <gtest/gtest.h>

#include "geotiff/image_tags.h"
#include "geotiff/tiff_handle.h"
#include "tiff_fixture.h"

namespace {

// Zero marks an absent key; the test then leaves the key out of the directory instead of storing a
// 0.
constexpr std::uint16_t kNone = 0;

// One row: the inputs from the file and the section, then the expected outcome. The row with code
// 31467 and section zone 34 expects zone 34 from the configuration, since the code names no zone
// the reader knows.
struct ZoneCase {
    const char* name;
    const char* citations;      // GeoASCIIParams, or null
    std::uint16_t projectedCs;  // ProjectedCSTypeGeoKey, or kNone
    std::uint16_t projection;   // ProjectionGeoKey, or kNone
    std::uint16_t geographic;   // GeographicTypeGeoKey, or kNone
    std::int32_t sectionZone;   // UTMZONE key, or 0 when absent
    // Expected results: zone 0 means none was found, south is 1 for the southern hemisphere, and
    // ellipseId 0 means no ellipsoid was settled. Code 32760 expects 60, 1 and 22.
    std::int32_t zone, south, ellipseId;
    ZoneSource source;
};

// EPSG codes of the UTM series; zone and hemisphere as their names give them.
const ZoneCase kZoneCases[] = {
    {"WGS 84 33N", nullptr, 32633, kNone, kNone, 0, 33, 0, 22, ZoneSource::projectedCsType},
    {"WGS 84 1N", nullptr, 32601, kNone, kNone, 0, 1, 0, 22, ZoneSource::projectedCsType},
    {"WGS 84 60S", nullptr, 32760, kNone, kNone, 0, 60, 1, 22, ZoneSource::projectedCsType},
    {"WGS 72 31N", nullptr, 32231, kNone, kNone, 0, 31, 0, 22, ZoneSource::projectedCsType},
    {"WGS 72 20S", nullptr, 32320, kNone, kNone, 0, 20, 1, 22, ZoneSource::projectedCsType},
    {"ETRS89 32N", nullptr, 25832, kNone, kNone, 0, 32, 0, 19, ZoneSource::projectedCsType},
    {"ED50 31N", nullptr, 23031, kNone, kNone, 0, 31, 0, 22, ZoneSource::projectedCsType},
    {"NAD83 10N", nullptr, 26910, kNone, kNone, 0, 10, 0, 19, ZoneSource::projectedCsType},
    {"NAD83 23N", nullptr, 26923, kNone, kNone, 0, 23, 0, 19, ZoneSource::projectedCsType},
    {"NAD27 17N", nullptr, 26717, kNone, kNone, 0, 17, 0, 22, ZoneSource::projectedCsType},
    {"GDA94 MGA 55", nullptr, 28355, kNone, kNone, 0, 55, 1, 19, ZoneSource::projectedCsType},
    {"GDA2020 MGA 56", nullptr, 7856, kNone, kNone, 0, 56, 1, 19, ZoneSource::projectedCsType},
    // State planes share the NAD number spaces and are no UTM zone.
    {"NAD83 Alabama East", nullptr, 26929, kNone, kNone, 0, 0, 0, 0, ZoneSource::none},
    {"NAD27 Alabama East", nullptr, 26729, kNone, kNone, 0, 0, 0, 0, ZoneSource::none},
    {"WGS 84 zone 0 is no code", nullptr, 32600, kNone, kNone, 0, 0, 0, 0, ZoneSource::none},
    {"WGS 84 zone 61 is no code", nullptr, 32661, kNone, kNone, 0, 0, 0, 0, ZoneSource::none},
    {"user-defined PCS, projection 33N", nullptr, 32767, 16033, kNone, 0, 33, 0, 0, ZoneSource::projection},
    {"projection 1N", nullptr, kNone, 16001, kNone, 0, 1, 0, 0, ZoneSource::projection},
    {"projection 60N", nullptr, kNone, 16060, kNone, 0, 60, 0, 0, ZoneSource::projection},
    {"projection 1S", nullptr, kNone, 16101, kNone, 0, 1, 1, 0, ZoneSource::projection},
    {"projection 60S", nullptr, kNone, 16160, kNone, 0, 60, 1, 0, ZoneSource::projection},
    {"projection with ETRS89 datum", nullptr, kNone, 16032, 4258, 0, 32, 0, 19, ZoneSource::projection},
    {"projection with WGS 84 datum", nullptr, kNone, 16132, 4326, 0, 32, 1, 22, ZoneSource::projection},
    {"projection 16061 is no zone", nullptr, kNone, 16061, kNone, 0, 0, 0, 0, ZoneSource::none},
    {"projection 16100 is no zone", nullptr, kNone, 16100, kNone, 0, 0, 0, 0, ZoneSource::none},
    {"unknown PCS falls to the section", nullptr, 31467, kNone, kNone, 34, 34, 0, 0, ZoneSource::configuration},
    {"no keys, section key", nullptr, kNone, kNone, kNone, 12, 12, 0, 0, ZoneSource::configuration},
    {"nothing anywhere", nullptr, kNone, kNone, kNone, 0, 0, 0, 0, ZoneSource::none},
    {"GDAL citation, WGS 84 key", "WGS 84 / UTM zone 33N|WGS 84|", 32633, kNone, kNone, 0, 33, 0, 22,
     ZoneSource::projectedCsType},
    // Citations that give a zone keep precedence; their ellipsoid too.
    {"ESRI citation wins", "PCS Name = ETRS_1989_UTM_Zone_33N", 32610, 16011, kNone, 40, 33, 0, 0,
     ZoneSource::citation},
    {"citation ellipsoid kept", "Ellipsoid = WGS_1984|ESRI PE String = SPHEROID[\"WGS_1984\",1,2]]", 25832, kNone,
     kNone, 0, 32, 0, 22, ZoneSource::projectedCsType},
};

// Takes each row through a real file: write the tags, read them back, apply the section's
// fallback, compare. This covers the tag writing and reading as well as the zone lookup.
TEST(ZoneFallback, GeoKeyTableThroughTheFile)
{
    for (const ZoneCase& c : kZoneCases) {
        // The first entry is present in every row, so even a row without keys writes a directory.
        // The others are appended in ascending id order, as GeoTIFF requires.
        std::vector<std::pair<std::uint16_t, std::uint16_t>> keys{{1024, 1}};
        if (c.geographic)
            keys.emplace_back(kGeographicTypeGeoKey, c.geographic);
        if (c.projectedCs)
            keys.emplace_back(kProjectedCsTypeGeoKey, c.projectedCs);
        if (c.projection)
            keys.emplace_back(kProjectionGeoKey, c.projection);
        TiffImage image;
        // The ETRS89 datum row has three keys, which makes 4 + 3 * 4 = 16 values.
        image.geoKeys = geoKeyDirectory(keys);
        image.asciiParams = c.citations;
        const std::string path = tempPath("zone.tif");
        ASSERT_TRUE(writeTiff(path, image));
        ImageTags tags{};
        {
            // The handle lives only in this inner scope, so the checks below rest on what was
            // copied into tags, with the file no longer in use.
            const TiffHandle tif(path.c_str(), "r");
            ASSERT_TRUE(tif);
            GeoTags geoTags;
            geoTags.readGeoTiffTags(tif.get(), &tags.geoTiff);
        }
        // Zero-initialised, so a row without a section zone leaves utmZoneCount at 0.
        SectionRecord section{};
        if (c.sectionZone) {
            section.utmZone = {c.sectionZone, 0};
            section.utmZoneCount = 1;
        }
        // Called for every row, including those whose zone is already known: the ESRI citation row
        // offers section zone 40 and must still end with 33.
        utmZoneFromSection(section, &tags.geoTiff);
        // These are EXPECT checks so that a mismatch still lets the other fields be reported and
        // the tags released before the next row.
        EXPECT_EQ(tags.geoTiff.utmZone.zone, c.zone) << c.name;
        EXPECT_EQ(tags.geoTiff.utmZone.south, c.south) << c.name;
        EXPECT_EQ(tags.geoTiff.ellipseId, c.ellipseId) << c.name;
        EXPECT_EQ(tags.geoTiff.zoneSource, c.source) << c.name;
        releaseImageTags(&tags);
    }
}

// Feeds raw arrays straight to findGeoKey, because the fixture builds only well-formed
// directories. The length argument counts 16-bit values, not entries or bytes.
TEST(ZoneFallback, MalformedDirectories)
{
    std::uint16_t value = 0;
    // Fewer entries than the header claims: the missing ones are not read.
    const std::vector<std::uint16_t> short_dir{1, 1, 0, 5, 3072, 0, 1, 32633};
    EXPECT_TRUE(findGeoKey(short_dir.data(), short_dir.size(), 3072, &value));
    EXPECT_EQ(value, 32633);
    // The header claims 5 entries but the 8 values hold just one, so the search for 3074 must stop
    // at the array's end.
    EXPECT_FALSE(findGeoKey(short_dir.data(), short_dir.size(), 3074, &value));
    // Three values cannot hold even the four-value header.
    EXPECT_FALSE(findGeoKey(short_dir.data(), 3, 3072, &value));
    EXPECT_FALSE(findGeoKey(nullptr, 0, 3072, &value));
    // A value stored inside the directory, and one pointing past its end.
    const std::vector<std::uint16_t> inDir{1, 1, 0, 1, 3072, 34735, 1, 8, 25833};
    // Location 34735 is the directory's own tag, and offset 8 counts from the start of the array:
    // 4 header values plus 4 of the entry lead to the ninth value, 25833.
    EXPECT_TRUE(findGeoKey(inDir.data(), inDir.size(), 3072, &value));
    EXPECT_EQ(value, 25833);
    const std::vector<std::uint16_t> pastEnd{1, 1, 0, 1, 3072, 34735, 1, 99};
    // Offset 99 lies outside the 8 values, so the key counts as not found.
    EXPECT_FALSE(findGeoKey(pastEnd.data(), pastEnd.size(), 3072, &value));
    // Values in GeoDoubleParams are not SHORT keys.
    const std::vector<std::uint16_t> doubles{1, 1, 0, 1, 3072, 34736, 1, 0};
    // Offset 0 would be in range for the directory itself, where it holds 1, so this fails if the
    // lookup ignores the location field.
    EXPECT_FALSE(findGeoKey(doubles.data(), doubles.size(), 3072, &value));
}

} // namespace
