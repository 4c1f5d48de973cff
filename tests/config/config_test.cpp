// .cfg texts through the INI reader and the node handler: the records they give and the
// messages they print, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "config/configuration.h"
#include "tests/support/temp_folder.h"

namespace {

// Outcome of one load. The two codes start at -1, which is neither success nor a result of the
// calls, so a load that could not even open its temporary file does not pass for a good one.
struct Loaded {
    int parse = -1;
    int post = -1;
    std::string out;
    std::vector<SectionRecord> records; // SectionList after the load, in order
};

// Runs a text through the whole loading sequence: temporary file, global state reset, folder,
// lower-case mode, parse, post-processing. Then it empties the global SectionList into plain
// copies, so that a test can inspect the records after the list and its memory have been given
// back.
Loaded loadText(const std::string& text, const char* configPath = "")
{
    Loaded r;
    std::FILE* f = std::tmpfile();
    if (!f)
        return r;
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    // currentSection and SectionList are globals shared by all tests of the program, so each load
    // starts by resetting the state, before the folder is set and the parser calls the handler.
    init_ini_configuration();
    set_configuration_folder(configPath);
    // The parser then hands section and key names over in lower case. This is why [New] and
    // Corners are recognised, and why the messages quote "corners" and "new" whatever the text
    // used.
    ini_global_set_lowercase_mode(true);
    // The capture spans both steps because either can print: a bad value is reported while
    // parsing, whereas the last section of a text is checked only in post-processing.
    testing::internal::CaptureStdout();
    r.parse = load_ini_file(f, kConfigurationFormat, nullptr, ini_node_handler, nullptr);
    // Post-processing is called even after a failed parse and receives its code, because it also
    // has to release the section still being filled.
    r.post = post_process_ini_configuration(r.parse);
    r.out = testing::internal::GetCapturedStdout();
    std::fclose(f);
    // By now the last section has either been appended to SectionList or released; a pointer left
    // here would carry over into the next load.
    EXPECT_EQ(currentSection, nullptr);
    while (ListLinks* links = SectionList.popFront()) {
        // The list hands out its link part, and the cast back relies on the links standing at the
        // start of the record.
        SectionRecord* record = reinterpret_cast<SectionRecord*>(links);
        // The copy has to be taken before the release, after which the record must not be read.
        r.records.push_back(*record);
        releaseSectionRecord(record);
    }
    return r;
}

// The three keys a section cannot do without. The strings and the table below are initialised in
// the order they are written, so this one must stay above the cases built from it.
const std::string kBase = "DIR = /maps\nFILE = a.asc\nCORNERS = (0, 0) (99, 99)\n";

// The extra keys come after the required ones. A DIR, FILE or CORNERS among them is therefore a
// second occurrence in the same section and is refused as such, as in DirTwice and CornersTwice.
std::string section(const std::string& extra) { return "[NEW]\n" + kBase + extra; }

using Check = std::function<void(const SectionRecord&)>;

// One row of the table. The expected output is compared as a whole, so an empty string demands
// that nothing is printed. A null check means that the result codes, the output and the number of
// records are enough.
struct ConfigCase {
    const char* name;
    std::string text;
    bool ok;            // parse and post-processing both succeed
    std::string out;    // everything printed
    std::size_t count;  // records left in SectionList
    Check check;        // on the last record, when there is one
};

class Config : public ::testing::TestWithParam<ConfigCase> {};

// Loads the text of one case and compares everything it left behind. The check runs only if there
// is a record to look at; a record that is missing shows up in the comparison of the counts
// instead.
TEST_P(Config, LoadsAsSpecified)
{
    const ConfigCase& c = GetParam();
    const Loaded r = loadText(c.text);
    // A case may fail in the parse or in the post-processing, and the table does not say which.
    // Only the two codes together are compared, and both are printed on a mismatch.
    EXPECT_EQ(r.parse == 0 && r.post == 0, c.ok) << "parse " << r.parse << " post " << r.post;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.records.size(), c.count);
    if (c.check && !r.records.empty())
        c.check(r.records.back());
}

// The key is passed in lower case, as the parser delivers it. The message about a single SEGMENTS
// value is worded differently, with the key in capitals and the section's index, so that case
// spells it out.
std::string tooFew(const char* key) { return std::string("ERROR: Too few values for Key \"") + key + "\" in Section \"new\".\n"; }
std::string tooMany(const char* key)
{
    return std::string("ERROR: Too many values for Key \"") + key + "\" in Section \"new\".\n";
}
// Used for values that cannot be read and also for readable ones outside the permitted range, such
// as BASE = 0 or MAXERROR = -1.
std::string parseError(const char* key)
{
    return std::string("ERROR: Parse error for Key \"") + key + "\" in Section \"new\".\n";
}
// Expected for keys above the first [NEW] even if they stand in another section, such as [INPUT].
// After a [NEW] section the keys of other sections are passed over silently.
const std::string kKeysFirst = "ERROR: Encountered keys before any section [NEW] was found.\n";
// Printed when the text holds neither a [NEW] section nor keys, and also by validate_section when
// there is no current section.
const std::string kNoSection = "ERROR: No configuration parameters found.\n";
// Although the text begins with WARNING, the cases that expect it fail to load and leave no
// record.
const std::string kUtm = "WARNING: UTM Zone outsize legal values!\n";

// Each row is a complete text with its expected result. The rows near the end probe the length
// limits: a DIR of 259 bytes is accepted as a value but fails once "/a" is joined to it, while one
// of 260 bytes is already refused at its key. The longest path shown to pass has 259 bytes: 201
// for DIR, one slash and 57 for FILE.
const ConfigCase kCases[] = {
    {"Minimal", section(""), true, "", 1,
     [](const SectionRecord& s) {
         EXPECT_EQ(s.corners.x1, 0);
         EXPECT_EQ(s.corners.y1, 0);
         EXPECT_EQ(s.corners.x2, 99);
         EXPECT_EQ(s.corners.y2, 99);
         // Counts numbers, not pairs: the two corners give four.
         EXPECT_EQ(s.cornersCount, 4);
         EXPECT_STREQ(s.path, "/maps/a.asc");
         // Defaults of the optional keys; the UTM zone has none.
         EXPECT_EQ(s.scaleXY[0], 1.0f);
         EXPECT_EQ(s.scaleXY[1], 1.0f);
         // A default counts as one value, although both elements of the pair are set to 1.0.
         EXPECT_EQ(s.scaleXYCount, 1);
         EXPECT_EQ(s.unit, INCHES);
         EXPECT_EQ(s.unitCount, 1);
         EXPECT_EQ(s.segmentsX, 0);
         EXPECT_EQ(s.segmentsY, 0);
         // The two zeros filled in for a missing SEGMENTS count as a full pair, so the section is
         // not refused as one with a single given number would be.
         EXPECT_EQ(s.segmentsCount, 2);
         EXPECT_EQ(s.mesh, 1);
         EXPECT_EQ(s.meshCount, 1);
         EXPECT_EQ(s.noDataValue, 0.0);
         EXPECT_EQ(s.noDataCount, 1);
         EXPECT_EQ(s.utmZone.zone, 0);
         EXPECT_EQ(s.utmZone.south, 0);
         // The count stays 0, which tells a missing key apart from a zone given as 0.
         EXPECT_EQ(s.utmZoneCount, 0);
     }},
    {"LowerCaseHeader", "[new]\n" + kBase, true, "", 1, nullptr},
    {"MixedCaseHeaderAndKeys", "[New]\ndir = /m\nFile = b.tif\ncorners = (1,2),(3,4)\n", true, "", 1,
     [](const SectionRecord& s) {
         EXPECT_STREQ(s.path, "/m/b.tif");
         EXPECT_EQ(s.corners.x1, 1);
         EXPECT_EQ(s.corners.y1, 2);
         EXPECT_EQ(s.corners.x2, 3);
         EXPECT_EQ(s.corners.y2, 4);
     }},
    {"SectionsInFileOrder", section("") + "[NEW]\nDIR = /b\nFILE = b.asc\nCORNERS = (0, 0) (1, 1)\n", true, "", 2,
     [](const SectionRecord& s) { EXPECT_STREQ(s.path, "/b/b.asc"); }},
    {"KeyBeforeFirstSection", "DIR = /x\n" + section(""), false, kKeysFirst, 0, nullptr},
    {"KeyInInputBeforeNew", "[INPUT]\nDIR = /x\n" + section(""), false, kKeysFirst, 0, nullptr},
    {"OtherSectionAndKeyIgnored", section("COLOR = red\n") + "[OTHER]\nDIR = /y\nCORNERS = oops\n", true, "", 1,
     [](const SectionRecord& s) { EXPECT_STREQ(s.dir, "/maps"); }},
    {"SubsectionOfNewIgnored", section("") + "[.sub]\nDIR = /y\n", true, "", 1, nullptr},
    {"CommentsAndDisabledKeysIgnored", section(";DIR = /other\n# FILE = x\nMESH = 2 ; two\n"), true, "", 1,
     [](const SectionRecord& s) {
         // Had the line behind the semicolon been read as a key, it would have been a second DIR
         // and the load would have failed.
         EXPECT_STREQ(s.dir, "/maps");
         // The remark after the value is cut off before the number is read.
         EXPECT_EQ(s.mesh, 2);
     }},
    {"CornersOnePair", "[NEW]\nDIR = /m\nFILE = a.asc\nCORNERS = (0, 0)\n", false, tooFew("corners"), 0, nullptr},
    {"CornersTwice", section("CORNERS = (0, 0) (1, 1)\n"), false, tooMany("corners"), 0, nullptr},
    {"CornersThirdNumberIgnored", "[NEW]\nDIR = /m\nFILE = a.asc\nCORNERS = (0, 0, 5) (99, 99)\n", true, "", 1,
     [](const SectionRecord& s) {
         // The 5 is dropped within its own parentheses. If it were stored, it would land in x2 and
         // push the second pair along by one.
         EXPECT_EQ(s.corners.x2, 99);
         EXPECT_EQ(s.corners.y2, 99);
         EXPECT_EQ(s.cornersCount, 4);
     }},
    {"CornersNotANumber", "[NEW]\nDIR = /m\nFILE = a.asc\nCORNERS = (a, 0) (99, 99)\n", false, parseError("corners"),
     0, nullptr},
    {"CornersWithoutParentheses", "[NEW]\nDIR = /m\nFILE = a.asc\nCORNERS = 1, 2, 3, 4\n", false, tooFew("corners"),
     0, nullptr},
    {"ScaleOneValue", section("SCALEXY = 2.5\n"), true, "", 1,
     [](const SectionRecord& s) {
         EXPECT_EQ(s.scaleXY[0], 2.5f);
         // With a single number given, the second element is 0.0 and not the default 1.0; a count
         // of 1 goes with it.
         EXPECT_EQ(s.scaleXY[1], 0.0f);
         EXPECT_EQ(s.scaleXYCount, 1);
     }},
    {"ScalePairInParentheses", section("SCALEXY = (0.5, 0.25)\n"), true, "", 1,
     [](const SectionRecord& s) {
         EXPECT_EQ(s.scaleXY[0], 0.5f);
         EXPECT_EQ(s.scaleXY[1], 0.25f);
         // The two numbers in parentheses count separately, just as they do without them, so a
         // second SCALEXY line with two more is too many.
         EXPECT_EQ(s.scaleXYCount, 2);
     }},
    {"ScaleLeadingDotIsParseError", section("SCALEXY = .0, 1\n"), false, parseError("scalexy"), 0, nullptr},
    {"ScaleZeroWithDigit", section("SCALEXY = 0.0, 1\n"), true, "", 1, nullptr},
    {"ScaleTwiceTooMany", section("SCALEXY = 1, 1\nSCALEXY = 2, 2\n"), false, tooMany("scalexy"), 0, nullptr},
    {"UnitMeter", section("UNIT = meter\n"), true, "", 1, [](const SectionRecord& s) { EXPECT_EQ(s.unit, METER); }},
    {"UnitFeetQuoted", section("UNIT = \"Feet\"\n"), true, "", 1,
     [](const SectionRecord& s) { EXPECT_EQ(s.unit, FEET); }},
    {"UnitYard", section("UNIT = yard\n"), false, parseError("unit"), 0, nullptr},
    {"UnitTwice", section("UNIT = METER\nUNIT = FEET\n"), false, tooMany("unit"), 0, nullptr},
    {"SegmentsOneValueIsRefusedWithItsReason", section("SEGMENTS = 8\n"), false,
     "ERROR: Too few values for Key \"SEGMENTS\" in file section 0: it takes two numbers.\n", 0, nullptr},
    {"SegmentsPair", section("SEGMENTS = (8, 4)\n"), true, "", 1,
     [](const SectionRecord& s) {
         // The first number goes to X and the second to Y; the differing values would reveal a
         // swap.
         EXPECT_EQ(s.segmentsX, 8);
         EXPECT_EQ(s.segmentsY, 4);
     }},
    {"SegmentsNotANumber", section("SEGMENTS = x, 4\n"), false, parseError("segments"), 0, nullptr},
    // Past int32, integers saturate as the target platform's atoi does; CORNERS are then
    // clipped to the image by the readers.
    {"SegmentsPastInt32Saturate", section("SEGMENTS = 99999999999, -4294967297\n"), true, "", 1,
     [](const SectionRecord& s) {
         // Clamped to the largest 32-bit value rather than cut down to the low 32 bits.
         EXPECT_EQ(s.segmentsX, 2147483647);
         // The input -4294967297 is one below minus 2^32, so cutting it to 32 bits would give -1
         // instead of the minimum. The minimum is written as a difference because 2147483648 does
         // not fit an int.
         EXPECT_EQ(s.segmentsY, -2147483647 - 1);
     }},
    {"CornersPastInt32Saturate", "[NEW]\nDIR = /m\nFILE = a\nCORNERS = (-99999999999, 0) (99999999999, 2147483648)\n",
     true, "", 1,
     [](const SectionRecord& s) {
         EXPECT_EQ(s.corners.x1, -2147483647 - 1);
         EXPECT_EQ(s.corners.y1, 0);
         EXPECT_EQ(s.corners.x2, 2147483647);
         // The input 2147483648 is the first value past the range, so this checks the edge itself,
         // while x2 lies far beyond it.
         EXPECT_EQ(s.corners.y2, 2147483647);
     }},
    {"MeshTwice", section("MESH = 1\nMESH = 1\n"), false, tooMany("mesh"), 0, nullptr},
    {"UtmSouth", section("UTMZONE = 33 S\n"), true, "", 1,
     [](const SectionRecord& s) {
         EXPECT_EQ(s.utmZone.zone, 33);
         // The letter S sets the flag, even when a space separates it from the number.
         EXPECT_EQ(s.utmZone.south, 1);
         EXPECT_EQ(s.utmZoneCount, 1);
     }},
    {"UtmNorthGlued", section("UTMZONE = 32N\n"), true, "", 1,
     [](const SectionRecord& s) {
         EXPECT_EQ(s.utmZone.zone, 32);
         EXPECT_EQ(s.utmZone.south, 0);
     }},
    {"UtmText", section("UTMZONE = abc\n"), true, "", 1,
     [](const SectionRecord& s) {
         // A text without a number reads as zone 0. That lies within the accepted range of 0 to
         // 60, so the section loads without a message, unlike 61 or -1.
         EXPECT_EQ(s.utmZone.zone, 0);
         EXPECT_EQ(s.utmZone.south, 0);
     }},
    {"UtmZero", section("UTMZONE = 0\n"), true, "", 1, nullptr},
    {"UtmSixty", section("UTMZONE = 60\n"), true, "", 1, nullptr},
    {"UtmSixtyOne", section("UTMZONE = 61\n"), false, kUtm, 0, nullptr},
    {"UtmMinusOne", section("UTMZONE = -1\n"), false, kUtm, 0, nullptr},
    {"UtmTwice", section("UTMZONE = 1\nUTMZONE = 2\n"), false, tooMany("utmzone"), 0, nullptr},
    {"NoData", section("NODATA = -9999\n"), true, "", 1,
     [](const SectionRecord& s) { EXPECT_EQ(s.noDataValue, -9999.0); }},
    {"NoDataTwice", section("NODATA = 1\nNODATA = 2\n"), false, tooMany("nodata"), 0, nullptr},
    // Terrain keys.
    {"HolesAbsentIsNo", section(""), true, "", 1, [](const SectionRecord& s) { EXPECT_EQ(s.holes, 0); }},
    {"HolesYesAnyCase", section("HOLES = yEs\n"), true, "", 1, [](const SectionRecord& s) { EXPECT_EQ(s.holes, 1); }},
    {"HolesNo", section("HOLES = NO\n"), true, "", 1, [](const SectionRecord& s) { EXPECT_EQ(s.holes, 0); }},
    {"HolesQuotedYes", section("HOLES = \"Yes\"\n"), true, "", 1,
     [](const SectionRecord& s) { EXPECT_EQ(s.holes, 1); }},
    {"HolesOtherWord", section("HOLES = true\n"), false, parseError("holes"), 0, nullptr},
    {"HolesEmpty", section("HOLES =\n"), false, parseError("holes"), 0, nullptr},
    {"HolesTwice", section("HOLES = YES\nHOLES = YES\n"), false, tooMany("holes"), 0, nullptr},
    {"DamagedAbsentFails", section(""), true, "", 1, [](const SectionRecord& s) { EXPECT_EQ(s.damagedNoData, 0); }},
    {"DamagedNoDataAnyCase", section("DAMAGED = NoData\n"), true, "", 1,
     [](const SectionRecord& s) { EXPECT_EQ(s.damagedNoData, 1); }},
    {"DamagedFail", section("DAMAGED = FAIL\n"), true, "", 1,
     [](const SectionRecord& s) { EXPECT_EQ(s.damagedNoData, 0); }},
    {"DamagedOtherWord", section("DAMAGED = zero\n"), false, parseError("damaged"), 0, nullptr},
    {"DamagedTwice", section("DAMAGED = NODATA\nDAMAGED = NODATA\n"), false, tooMany("damaged"), 0, nullptr},
    {"MaxErrorAbsentIsZero", section(""), true, "", 1, [](const SectionRecord& s) { EXPECT_EQ(s.maxError, 0.0); }},
    {"MaxErrorMetres", section("MAXERROR = 0.5\n"), true, "", 1,
     [](const SectionRecord& s) { EXPECT_EQ(s.maxError, 0.5); }},
    {"MaxErrorLeadingDot", section("MAXERROR = .25\n"), true, "", 1,
     [](const SectionRecord& s) { EXPECT_EQ(s.maxError, 0.25); }},
    {"MaxErrorZero", section("MAXERROR = 0\n"), true, "", 1, [](const SectionRecord& s) { EXPECT_EQ(s.maxError, 0.0); }},
    {"MaxErrorNegative", section("MAXERROR = -1\n"), false, parseError("maxerror"), 0, nullptr},
    {"MaxErrorText", section("MAXERROR = fine\n"), false, parseError("maxerror"), 0, nullptr},
    {"MaxErrorInfinite", section("MAXERROR = inf\n"), false, parseError("maxerror"), 0, nullptr},
    {"MaxErrorNotANumber", section("MAXERROR = nan\n"), false, parseError("maxerror"), 0, nullptr},
    {"MaxErrorTwice", section("MAXERROR = 1\nMAXERROR = 2\n"), false, tooMany("maxerror"), 0, nullptr},
    // IMAGE: relative to the raster's folder, quotes removed; IMAGECRS: a text PROJ takes.
    {"ImageRelativeToTheRaster", section("IMAGE = \"photos/ortho one.tif\"\n"), true, "", 1,
     [](const SectionRecord& s) { EXPECT_STREQ(s.imagePath, "/maps/photos/ortho one.tif"); }},
    {"ImageAbsolute", section("IMAGE = /data/o.tif\nIMAGECRS = EPSG:3857\n"), true, "", 1,
     [](const SectionRecord& s) {
         // An absolute IMAGE stands as given, whereas a relative one is placed under the raster's
         // folder, /maps in these cases.
         EXPECT_STREQ(s.imagePath, "/data/o.tif");
         EXPECT_STREQ(s.imageCrs, "EPSG:3857");
     }},
    {"NoImage", section(""), true, "", 1, [](const SectionRecord& s) { EXPECT_STREQ(s.imagePath, ""); }},
    {"ImageEmpty", section("IMAGE = \"\"\n"), false, parseError("image"), 0, nullptr},
    {"ImageTwice", section("IMAGE = a.tif\nIMAGE = b.tif\n"), false, tooMany("image"), 0, nullptr},
    {"ImageCrsUnknown", section("IMAGE = a.tif\nIMAGECRS = EPSG:999999\n"), false, parseError("imagecrs"), 0, nullptr},
    {"ImageCrsTwice", section("IMAGECRS = EPSG:3857\nIMAGECRS = EPSG:4326\n"), false, tooMany("imagecrs"), 0,
     nullptr},
    {"HolesAndMaxErrorTogether", section("HOLES = yes\nMAXERROR = 2\n"), true, "", 1,
     [](const SectionRecord& s) {
         // Neither key resets or excludes the other.
         EXPECT_EQ(s.holes, 1);
         EXPECT_EQ(s.maxError, 2.0);
     }},
    {"SolidYes", section("SOLID = yes\n"), true, "", 1, [](const SectionRecord& s) { EXPECT_EQ(s.solid, 1); }},
    {"SolidNo", section("SOLID = No\n"), true, "", 1, [](const SectionRecord& s) { EXPECT_EQ(s.solid, 0); }},
    {"SolidOtherWord", section("SOLID = 1\n"), false, parseError("solid"), 0, nullptr},
    {"SolidTwice", section("SOLID = YES\nSOLID = NO\n"), false, tooMany("solid"), 0, nullptr},
    {"BaseDepth", section("BASE = 12.5\n"), true, "", 1,
     [](const SectionRecord& s) {
         EXPECT_EQ(s.base, 12.5);
         // Without the @ sign the number is a depth and has to be greater than zero: 0 and -5 are
         // refused, and so is a number followed by a unit.
         EXPECT_EQ(s.baseAbsolute, 0);
     }},
    {"BaseAbsoluteBelowSeaLevel", section("BASE = @-20\n"), true, "", 1,
     [](const SectionRecord& s) {
         // The @ sign marks an absolute height, for which negative values are allowed; it is
         // stripped before the number is read, and the flag records that it was there.
         EXPECT_EQ(s.base, -20.0);
         EXPECT_EQ(s.baseAbsolute, 1);
     }},
    {"BaseZeroDepth", section("BASE = 0\n"), false, parseError("base"), 0, nullptr},
    {"BaseNegativeDepth", section("BASE = -5\n"), false, parseError("base"), 0, nullptr},
    {"BaseWithUnit", section("BASE = 5 m\n"), false, parseError("base"), 0, nullptr},
    {"BaseAtNothing", section("BASE = @\n"), false, parseError("base"), 0, nullptr},
    {"BaseInfinite", section("BASE = @inf\n"), false, parseError("base"), 0, nullptr},
    {"BaseTwice", section("BASE = 5\nBASE = @3\n"), false, tooMany("base"), 0, nullptr},
    {"UserKeysAbsent", section(""), true, "", 1,
     [](const SectionRecord& s) {
         EXPECT_EQ(s.fill, 0);
         // The neutral value is 1.0 and not 0, which would be refused if it were given explicitly.
         EXPECT_EQ(s.zScale, 1.0);
         EXPECT_STREQ(s.country, "");
         EXPECT_STREQ(s.city, "");
     }},
    {"UserKeysGiven", section("FILL = yes\nZSCALE = 0.3048\nCOUNTRY = \"Österreich\"\nCITY = Bad Ischl\n"), true, "",
     1,
     [](const SectionRecord& s) {
         EXPECT_EQ(s.fill, 1);
         EXPECT_EQ(s.zScale, 0.3048);
         // The quotes are removed and the UTF-8 bytes of the umlaut are kept as they are.
         EXPECT_STREQ(s.country, "Österreich");
         // The space inside an unquoted value survives.
         EXPECT_STREQ(s.city, "Bad Ischl");
     }},
    {"FillOtherWord", section("FILL = 1\n"), false, parseError("fill"), 0, nullptr},
    {"FillTwice", section("FILL = NO\nFILL = NO\n"), false, tooMany("fill"), 0, nullptr},
    {"ZScaleZero", section("ZSCALE = 0\n"), false, parseError("zscale"), 0, nullptr},
    {"ZScaleNegative", section("ZSCALE = -2\n"), false, parseError("zscale"), 0, nullptr},
    {"ZScaleText", section("ZSCALE = feet\n"), false, parseError("zscale"), 0, nullptr},
    {"CityTwice", section("CITY = A\nCITY = B\n"), false, tooMany("city"), 0, nullptr},
    {"CountryTooLong", section("COUNTRY = " + std::string(300, 'x') + "\n"), false, parseError("country"), 0, nullptr},
    {"CrsEpsg", section("CRS = EPSG:2056\n"), true, "", 1,
     [](const SectionRecord& s) {
         // The text is stored as written. It must still describe a horizontal system that PROJ
         // takes: an unknown code and a pure height system such as EPSG:5703 are both parse
         // errors.
         EXPECT_STREQ(s.crs, "EPSG:2056");
         EXPECT_EQ(s.crsCount, 1);
     }},
    {"CrsWkt",
     section("CRS = GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
             "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]\n"),
     true, "", 1, [](const SectionRecord& s) { EXPECT_EQ(std::string(s.crs).rfind("GEOGCS[\"WGS 84\"", 0), 0u); }},
    {"CrsProjString", section("CRS = +proj=utm +zone=32 +datum=WGS84\n"), true, "", 1,
     [](const SectionRecord& s) { EXPECT_STREQ(s.crs, "+proj=utm +zone=32 +datum=WGS84"); }},
    {"CrsUnknownCode", section("CRS = EPSG:999999\n"), false, parseError("crs"), 0, nullptr},
    {"CrsHeightSystemOnly", section("CRS = EPSG:5703\n"), false, parseError("crs"), 0, nullptr},
    {"CrsEmpty", section("CRS =\n"), false, parseError("crs"), 0, nullptr},
    {"CrsText", section("CRS = utm 33\n"), false, parseError("crs"), 0, nullptr},
    {"CrsTwice", section("CRS = EPSG:2056\nCRS = EPSG:2056\n"), false, tooMany("crs"), 0, nullptr},
    // A WKT PROJ takes, but longer than the record holds.
    {"CrsTooLong",
     section("CRS = GEOGCS[\"" + std::string(4096, 'n') + "\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,"
             "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]\n"),
     false, parseError("crs"), 0, nullptr},
    {"DirTwice", section("DIR = /other\n"), false,
     "ERROR: Key \"dir\" encountered multiple times within the same Section \"new\".\n", 0, nullptr},
    {"FileTwice", section("FILE = b.asc\n"), false,
     "ERROR: Key \"file\" encountered multiple times within the same Section \"new\".\n", 0, nullptr},
    {"BackslashContinuesDir", "[NEW]\nDIR = /maps\\\nFILE = a.asc\nCORNERS = (0, 0) (9, 9)\n", false,
     "ERROR: Parameter [INPUT] FILE is missing.\n", 0, nullptr},
    {"MissingDirAndCorners", "[NEW]\nFILE = a.asc\n", false,
     "ERROR: Parameter [INPUT] DIR is missing.\nERROR: Parameter [INPUT] CORNERS is missing.\n", 0, nullptr},
    {"MissingFileAndBadUtm", "[NEW]\nDIR = /m\nCORNERS = (0, 0) (9, 9)\nUTMZONE = 99\n", false,
     "ERROR: Parameter [INPUT] FILE is missing.\n" + kUtm, 0, nullptr},
    {"QuotedDirAndFile", "[NEW]\nDIR = \"/maps\"\nFILE = \"dem 1.asc\"\nCORNERS = (0, 0) (9, 9)\n", true, "", 1,
     [](const SectionRecord& s) {
         EXPECT_STREQ(s.dir, "/maps");
         EXPECT_STREQ(s.file, "dem 1.asc");
         // The quotes of both parts are removed before joining; otherwise they would end up in the
         // middle of the path.
         EXPECT_STREQ(s.path, "/maps/dem 1.asc");
     }},
    {"DirWithTrailingSlash", "[NEW]\nDIR = /maps/\nFILE = a.asc\nCORNERS = (0, 0) (9, 9)\n", true, "", 1,
     [](const SectionRecord& s) { EXPECT_STREQ(s.path, "/maps/a.asc"); }},
    {"EmptyFile", "", false, kNoSection, 0, nullptr},
    {"NoNewSection", "[OTHER]\n; nothing here\n", false, kNoSection, 0, nullptr},
    {"KeysOnlyInOtherSections", "[INPUT]\nDIR = /x\n", false, kKeysFirst, 0, nullptr},
    // The first section fails when the second begins; it is still appended, and the parse stops.
    {"FaultyFirstOfTwo", "[NEW]\nDIR = /m\n" + section(""), false,
     "ERROR: Parameter [INPUT] FILE is missing.\nERROR: Parameter [INPUT] CORNERS is missing.\n", 1, nullptr},
    {"DirOf259Bytes", "[NEW]\nDIR = /" + std::string(258, 'd') + "\nFILE = a\nCORNERS = (0, 0) (9, 9)\n", false,
     "ERROR: Path of the raster file made from DIR and FILE is too long.\n", 0, nullptr},
    {"DirOf260Bytes", "[NEW]\nDIR = /" + std::string(259, 'd') + "\nFILE = a\nCORNERS = (0, 0) (9, 9)\n", false,
     parseError("dir"), 0, nullptr},
    {"FileOf260Bytes", "[NEW]\nDIR = /m\nFILE = " + std::string(260, 'f') + "\nCORNERS = (0, 0) (9, 9)\n", false,
     parseError("file"), 0, nullptr},
    {"PathOf259Bytes", "[NEW]\nDIR = /" + std::string(200, 'd') + "\nFILE = " + std::string(57, 'f') +
     "\nCORNERS = (0, 0) (9, 9)\n", true, "", 1,
     [](const SectionRecord& s) { EXPECT_EQ(std::string(s.path).size(), 259U); }},
};

// The name of each row becomes part of its test's name. GoogleTest requires these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cfg, Config, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) { return info.param.name; });

// The folder is the cfg path without its last component. An empty DIR gives that folder itself, a
// cfg path without a slash leaves the result relative, and a cfg file in the root does not lead to
// a doubled slash. A ".." is joined as text and not resolved. The rasters need not exist, since
// the path in the configuration file's folder stands when none is found.
TEST(ConfigFolder, RelativeDirJoinsUnderTheCfgFolder)
{
    const std::string body = "FILE = a.asc\nCORNERS = (0, 0) (9, 9)\n";
    struct Row {
        const char* cfgPath;
        const char* dir;
        const char* path;
    } rows[] = {
        {"/data/job/x.cfg", "maps", "/data/job/maps/a.asc"},
        {"/data/job/x.cfg", "\"../maps\"", "/data/job/../maps/a.asc"},
        {"/data/job/x.cfg", "/abs", "/abs/a.asc"},
        {"/data/job/x.cfg", "", "/data/job/a.asc"},
        {"x.cfg", "maps", "maps/a.asc"},
        {"/x.cfg", "maps", "/maps/a.asc"},
    };
    for (const Row& row : rows) {
        const Loaded r = loadText("[NEW]\nDIR = " + std::string(row.dir) + "\n" + body, row.cfgPath);
        // The count is asserted first because the next line reads the first record.
        ASSERT_EQ(r.records.size(), 1U) << row.dir << " " << r.out;
        EXPECT_STREQ(r.records[0].path, row.path);
    }
}

// A relative DIR: the configuration file's folder first, then the working folder; with the
// debug flag a line says when the working folder's raster was taken. In neither, the path
// stays in the configuration file's folder, for the reader to report.
TEST(ConfigFolder, RelativeDirFallsBackOnTheWorkingFolder)
{
    testsupport::TempFolder folder("config_folder");
    // The parent folders have to exist before the maps folders are made inside them.
    ASSERT_EQ(::mkdir(folder.at("job").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.at("work").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.at("job/maps").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.at("work/maps").c_str(), 0755), 0);
    // both.asc exists in both places to show which one wins, work.asc only in the working folder,
    // and none.asc in neither.
    folder.write("job/maps/both.asc", "x");
    folder.write("work/maps/both.asc", "x");
    folder.write("work/maps/work.asc", "x");
    // The working folder belongs to the whole process, so the old one is remembered here and
    // restored at the end for the tests that follow.
    std::vector<char> cwd(4096);
    ASSERT_NE(::getcwd(cwd.data(), cwd.size()), nullptr);
    ASSERT_EQ(::chdir(folder.at("work").c_str()), 0);
    const std::string cfg = folder.at("job/x.cfg");
    // Output is expected in one row only, where the debug flag is set and the working folder was
    // used. A raster found next to the configuration file, or in neither place, prints nothing.
    struct Row {
        const char* file;
        bool debug;
        std::string path;
        std::string out;
    } rows[] = {
        {"both.asc", true, folder.at("job/maps/both.asc"), ""},
        {"work.asc", true, "maps/work.asc",
         "INFO: The raster of file section 0 was found in the working folder, not in the configuration file's "
         "folder.\n"},
        {"work.asc", false, "maps/work.asc", ""},
        {"none.asc", true, folder.at("job/maps/none.asc"), ""},
    };
    // Repeats the steps of loadText, which has no parameter for the debug flag.
    for (const Row& row : rows) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        const std::string text = std::string("[NEW]\nDIR = maps\nFILE = ") + row.file + "\nCORNERS = (0, 0) (9, 9)\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
        init_ini_configuration();
        // The flag is passed by address, so it is a variable of the loop body that outlives both
        // the parse and the post-processing.
        const bool debugFlag = row.debug;
        set_configuration_folder(cfg.c_str(), &debugFlag);
        ini_global_set_lowercase_mode(true);
        testing::internal::CaptureStdout();
        const int parse = load_ini_file(f, kConfigurationFormat, nullptr, ini_node_handler, nullptr);
        EXPECT_EQ(post_process_ini_configuration(parse), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.out) << row.file;
        std::fclose(f);
        // Guards the next line, which would otherwise take a null pointer from an empty list and
        // read through it.
        ASSERT_EQ(SectionList.count, 1);
        auto* record = reinterpret_cast<SectionRecord*>(SectionList.popFront());
        EXPECT_EQ(std::string(record->path), row.path) << row.file;
        releaseSectionRecord(record);
    }
    // Puts the process back where it was, so that relative paths in later tests mean what they did
    // before.
    ASSERT_EQ(::chdir(cwd.data()), 0);
}

// The folder has 251 bytes; "/maps" makes it 256 and "/a.asc" 262, more than a path can hold,
// although each part is short enough by itself.
TEST(ConfigFolder, JoinedPathTooLongIsRefused)
{
    const std::string folder = "/" + std::string(250, 'c');
    const Loaded r = loadText("[NEW]\nDIR = maps\nFILE = a.asc\nCORNERS = (0, 0) (9, 9)\n", (folder + "/x.cfg").c_str());
    // The parse itself goes through; the section is the last one, so its path is joined and
    // refused only in post-processing.
    EXPECT_EQ(r.post, 1);
    EXPECT_EQ(r.out, "ERROR: Path of the raster file made from DIR and FILE is too long.\n");
    EXPECT_TRUE(r.records.empty());
    // A folder that does not fit refuses relative DIR values, absolute ones still join.
    const std::string huge = "/" + std::string(400, 'c') + "/x.cfg";
    EXPECT_EQ(loadText("[NEW]\nDIR = maps\nFILE = a\nCORNERS = (0, 0) (9, 9)\n", huge.c_str()).post, 1);
    // An absolute DIR does not use the configuration file's folder, so the folder's length does
    // not matter here.
    EXPECT_EQ(loadText("[NEW]\nDIR = /maps\nFILE = a\nCORNERS = (0, 0) (9, 9)\n", huge.c_str()).post, 0);
}

// Straight after the reset there is no section to validate. The call has to report this and return
// 1 instead of reading through the null pointer.
TEST(ValidateSection, WithoutCurrentSection)
{
    init_ini_configuration();
    testing::internal::CaptureStdout();
    EXPECT_EQ(validate_section(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kNoSection);
}

// After a failed parse the half-filled section is thrown away: it is neither checked nor appended,
// and the parser's code is passed on unchanged.
TEST(PostProcess, FailedParseReleasesWithoutValidating)
{
    init_ini_configuration();
    // An empty record has no DIR, FILE or CORNERS. Validating it would print a message for each,
    // so the empty output below proves that the check was skipped.
    currentSection = allocSectionRecord();
    ASSERT_NE(currentSection, nullptr);
    testing::internal::CaptureStdout();
    // CONFINI_FEINTR is the code the INI library returns when a handler stops the parse.
    EXPECT_EQ(post_process_ini_configuration(CONFINI_FEINTR), CONFINI_FEINTR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(currentSection, nullptr);
    EXPECT_EQ(SectionList.count, 0);
}

// The longest name that comes back has 126 characters. With 127 the terminator makes 128, and the
// result is empty rather than a shortened name, which might match a different key.
TEST(WidenName, LimitOf128WideCharactersWithTerminator)
{
    EXPECT_EQ(widen_name("corners"), L"corners");
    EXPECT_EQ(widen_name(std::string(127, 'k').c_str()), L"");
    EXPECT_EQ(widen_name(std::string(126, 'k').c_str()), std::wstring(126, L'k'));
    // Two bytes of UTF-8 per character: 126 characters still fit.
    std::string umlauts;
    // The 126 characters take 252 bytes here, which shows that the limit counts wide characters
    // and not the bytes of the input.
    for (int i = 0; i < 126; ++i)
        umlauts += "\xC3\xA4";
    EXPECT_EQ(widen_name(umlauts.c_str()), std::wstring(126, L'\u00E4'));
    EXPECT_EQ(widen_name((umlauts + "\xC3\xA4").c_str()), L"");
    // A null name gives an empty string, the same result as a name that is too long.
    EXPECT_EQ(widen_name(nullptr), L"");
}

} // namespace
