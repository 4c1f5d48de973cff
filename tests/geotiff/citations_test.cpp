// GeoASCIIParams citations: splitting, trimming, and what is taken out of them.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "geotiff/image_tags.h"

namespace {

constexpr const char* kPeGrs =
    "PROJCS[\"ETRS_1989_UTM_Zone_33N\",GEOGCS[\"GCS_ETRS_1989\",DATUM[\"D_ETRS_1989\","
    "SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0]]]";
constexpr const char* kPeWgs =
    "PROJCS[\"WGS_1984_UTM_Zone_32S\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
    "SPHEROID[\"WGS_1984\",6378137.0,298.257223563]]]]";

// Zeros mean nothing was found: a zone of 0 for no zone, an ellipseId of 0 for no ellipsoid. south
// is 1 for a zone ending in S.
struct CitationCase {
    const char* name;
    std::string text;
    std::int32_t zone, south, ellipseId;
    double r0, r1;
};

// Expected values follow the ESRI citation rules; spheroid numbers are the PE strings' own.
TEST(Citations, EvaluationTable)
{
    // Carries its own key, so it can be joined to other pieces with a '|' or stand alone.
    const std::string pe = std::string("ESRI PE String = ") + kPeGrs;
    // The zone is read after the last underscore of PCS Name: digits, then a capital N or S, as in
    // ETRS_1989_UTM_Zone_33N. An ellipsoid counts only when both Ellipsoid and ESRI PE String are
    // present; exactly GRS_1980 gives 19, any other name tried here 22. The radii come from the
    // first place the name occurs in the PE string, so a name that first turns up inside a PROJCS
    // name leaves both at 0 while the id is still set.
    const CitationCase cases[] = {
        {"ESRI file north", "PCS Name = ETRS_1989_UTM_Zone_33N|Ellipsoid = GRS_1980|" + pe + "|", 33, 0, 19,
         6378137.0, 298.257222101},
        // WGS_1984 first stands in the PROJCS name, where no numbers follow.
        {"south WGS", std::string("PCS Name = WGS_1984_UTM_Zone_32S|Ellipsoid = WGS_1984|ESRI PE String = ") + kPeWgs,
         32, 1, 22, 0, 0},
        {"south WGS, spheroid first", "PCS Name = WGS_1984_UTM_Zone_32S|Ellipsoid = WGS_1984|ESRI PE String = "
         "PROJCS[\"UTM_32S\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]]", 32, 1, 22, 6378137.0, 298.257223563},
        {"lower-case tail", "PCS Name = ETRS_1989_UTM_Zone_33n", 0, 0, 0, 0, 0},
        {"digits only tail", "PCS Name = ETRS_1989_UTM_Zone_33", 0, 0, 0, 0, 0},
        {"no underscore", "PCS Name = UTM33N", 0, 0, 0, 0, 0},
        {"tail begins with a letter", "PCS Name = ETRS_1989_UTM_Zone_N33", 0, 0, 0, 0, 0},
        {"empty tail", "PCS Name = ETRS_1989_UTM_Zone_", 0, 0, 0, 0, 0},
        {"tail with a sign", "PCS Name = X_+33N", 0, 0, 0, 0, 0},
        {"zone past int32", "PCS Name = X_99999999999N", 0, 0, 0, 0, 0},
        {"other ellipsoid gives 22", "Ellipsoid = International_1924|ESRI PE String = SPHEROID[\"International_1924\",6378388.0,297.0]]",
         0, 0, 22, 6378388.0, 297.0},
        {"ellipsoid without PE string", "Ellipsoid = GRS_1980", 0, 0, 0, 0, 0},
        {"PE string without ellipsoid", pe, 0, 0, 0, 0, 0},
        {"name not in PE string", "Ellipsoid = GRS_1980|ESRI PE String = PROJCS[\"x\"]", 0, 0, 19, 0, 0},
        {"GRS_1980 is case-sensitive", "Ellipsoid = grs_1980|ESRI PE String = SPHEROID[\"grs_1980\",1.0,2.0]]",
         0, 0, 22, 1.0, 2.0},
        {"name first in a CS name, no numbers there",
         "Ellipsoid = GRS_1980|ESRI PE String = PROJCS[\"GRS_1980_based\"],SPHEROID[\"GRS_1980\",6378137.0,298.257222101]]",
         0, 0, 19, 0, 0},
        {"key in another case is not consulted", "pcs name = ETRS_1989_UTM_Zone_33N", 0, 0, 0, 0, 0},
        {"whitespace around keys and values", " \t PCS Name\t=\n ETRS_1989_UTM_Zone_33N \r\v\f", 33, 0, 0, 0, 0},
        {"repeated key keeps the first", "PCS Name = A_31N|PCS Name = A_32N", 31, 0, 0, 0, 0},
        {"separators only", "||||", 0, 0, 0, 0, 0},
        {"empty text", "", 0, 0, 0, 0, 0},
        {"GDAL style citation", "WGS 84 / UTM zone 33N|WGS 84|", 0, 0, 0, 0, 0},
        {"later = stays in the value", "PCS Name = A=B_33N", 33, 0, 0, 0, 0},
    };
    for (const CitationCase& c : cases) {
        GeoTags geoTags;
        const CitationResult r = geoTags.evaluateCitations(c.text.c_str());
        EXPECT_EQ(r.utmZone.zone, c.zone) << c.name;
        EXPECT_EQ(r.utmZone.south, c.south) << c.name;
        EXPECT_EQ(r.ellipseId, c.ellipseId) << c.name;
        // Exact comparison holds because the expected literals and the text spell the same
        // decimals, and both must round to the nearest double.
        EXPECT_EQ(r.r0, c.r0) << c.name;
        EXPECT_EQ(r.r1, c.r1) << c.name;
    }
}

TEST(Citations, PiecesStoredAndIgnored)
{
    GeoTags geoTags;
    // Pieces end at '|' and divide at their first '=', so "d = e = f" keeps "e = f" as its value.
    // A piece without '=', or with an empty key or value after trimming, is dropped. The second a
    // is ignored, while Key and key are separate entries.
    geoTags.evaluateCitations("|a=1|| b = two words |=x|c=|  =y|no equals|d = e = f|a=2|Key = v|key = w|");
    const std::map<std::string, std::string> expected{
        {"a", "1"}, {"b", "two words"}, {"d", "e = f"}, {"Key", "v"}, {"key", "w"}};
    EXPECT_EQ(geoTags.citations, expected);

    // A second evaluation starts from an empty store.
    geoTags.evaluateCitations("z=1");
    EXPECT_EQ(geoTags.citations, (std::map<std::string, std::string>{{"z", "1"}}));
}

TEST(Citations, TrimWhitespace)
{
    // Only the six ASCII whitespace characters go, and only at the ends. The byte 0xA0, a no-break
    // space in Latin-1, must stay, as must blanks between words.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {" \t\n\v\f\r", ""}, {" a b ", "a b"}, {"\va\f", "a"}, {"x", "x"}, {"\xA0x\xA0", "\xA0x\xA0"},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        trimWhitespace(text);
        EXPECT_EQ(text, out) << '"' << in << '"';
    }
}

TEST(Citations, SpheroidTokenOfAnyLength)
{
    // The discarded first token used to be scanned into a fixed buffer.
    const std::string name(5000, 'E');
    const std::string pe = "SPHEROID[\"" + name + "\",6378137.0,298.257223563]]";
    double r0 = 0.0, r1 = 0.0;
    ASSERT_TRUE(parseSpheroid(pe, name, &r0, &r1));
    EXPECT_EQ(r0, 6378137.0);
    EXPECT_EQ(r1, 298.257223563);

    // Reset after the successful parse above, so the last two checks prove that none of the
    // failures wrote anything: one number only, no closing bracket, empty text.
    r0 = r1 = -1.0;
    EXPECT_FALSE(parseSpheroid("SPHEROID[\"W\",6378137.0]]", "W", &r0, &r1));
    EXPECT_FALSE(parseSpheroid("SPHEROID[\"W\",6378137.0,298.2", "W", &r0, &r1)); // no ']'
    EXPECT_FALSE(parseSpheroid("", "W", &r0, &r1));
    EXPECT_EQ(r0, -1.0);
    EXPECT_EQ(r1, -1.0);
}

// Leading blanks are skipped and text after the number is ignored. Text without a number gives
// 0.0, so a caller cannot tell it from a real zero.
TEST(Citations, LeadingNumbers)
{
    EXPECT_EQ(parseLeadingDouble("-9999"), -9999.0);
    EXPECT_EQ(parseLeadingDouble("  -9999.5 rest"), -9999.5);
    EXPECT_EQ(parseLeadingDouble("abc"), 0.0);
    EXPECT_EQ(parseLeadingDouble(""), 0.0);
    EXPECT_EQ(parseLeadingDouble("1e3"), 1000.0);
    EXPECT_TRUE(std::isnan(parseLeadingDouble("nan")));
    // Must be the double nearest to 0.1, the same one the compiler picks for the literal.
    EXPECT_EQ(parseLeadingDouble("0.1"), 0.1);
}

} // namespace
