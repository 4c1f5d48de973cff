/*
 * Turns the nodes of a parsed .cfg file into SectionRecord objects, one for each [NEW] section,
 * linked in SectionList. init_ini_configuration clears the shared state and
 * set_configuration_folder then sets the folder for relative DIR values; after that
 * ini_node_handler receives the parser's nodes, and post_process_ini_configuration finishes the
 * last section. The record being filled is held in currentSection and joins the list when the next
 * [NEW] or the end of the parse validates it. Key handlers return 0 for success and nonzero after
 * an error, and count the values they read so that repeats and missing values can be told apart.
 * The state is global and has no locking, so one parse must end before another starts.
 */
#include "config/configuration.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/log.h"
#include "core/numbers.h"
#include "config/user_keys.h"
#include "geodesy/crs.h"
#include "platform/os/path.h"
#include "platform/os/text.h"

// An empty list has its head linked to itself; records are chained through their own links member.
IntrusiveList SectionList = {{&SectionList.head, &SectionList.head}, 0};
// The record that keys are written to. It is not in SectionList yet, so until it is linked it must
// be released through this pointer.
SectionRecord* currentSection = nullptr;

namespace {

// Folder of the .cfg file, under which relative DIR values are joined.
char configurationFolder[kSectionTextSize];
// Tells a folder that did not fit from no folder at all; both can leave the buffer empty, but
// join_section_path treats them differently.
bool configurationFolderTooLong = false;
const bool* configurationDebugFlag = nullptr; // the job's, for the lines written only with it

constexpr std::size_t kNameLimit = 128; // wide characters of a name in a message, terminator included

// What a number member handler needs: where member k goes and what it counts.
struct MemberTarget {
    // Non-null selects the float reading in storeMember; otherwise ints must be set.
    float* floats;
    std::int32_t* ints;
    // Points at the record's own counter, so a repeated key adds to the earlier count and goes
    // over its limit.
    std::int32_t* count;
};

// atoi's reading (white space, sign, digits) without its overflow: a number beyond the
// int32 range saturates and clears *inRange.
std::int32_t readInt32(const char* text, bool* inRange)
{
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // make a good number look out of range.
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    const bool fits = errno != ERANGE && v >= std::numeric_limits<std::int32_t>::min() &&
                      v <= std::numeric_limits<std::int32_t>::max();
    if (inRange)
        *inRange = fits;
    if (fits)
        return static_cast<std::int32_t>(v);
    // The sign picks the end of the range: -3000000000 gives the int32 minimum, 3000000000 the
    // maximum.
    return v < 0 ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
}

// A member that converts to 0 is an error unless it begins with the digit 0; so is a float
// that its field cannot hold (not finite, or beyond float), which would otherwise turn into
// some other scale.
int storeMember(const char* member, std::size_t index, const MemberTarget& target)
{
    bool zero = false;
    bool fits = true;
    if (target.floats) {
        const double v = ini_get_double(member);
        fits = std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max();
        target.floats[index] = fits ? static_cast<float>(v) : 0.0f;
        zero = v == 0.0;
    } else {
        // Beyond int32 saturates, as the C library's atoi does on the target platform; CORNERS
        // are then clipped to the image.
        const std::int32_t v = readInt32(member, nullptr);
        target.ints[index] = v;
        zero = v == 0;
    }
    // Counted even when the member is bad, so the count is the number of members seen, not the
    // number accepted.
    ++*target.count;
    // "0" and "0.0" pass because they begin with the digit 0. "abc" read as an integer gives 0 and
    // is refused, and so is "-0", whose first character is the sign.
    return (zero && member[0] != '0') || !fits ? 1 : 0;
}

// Split handler for keys with two numbers. The index test keeps writes inside the two-element
// arrays behind the target; members past the second are neither stored nor counted.
int pairMember(char* member, std::size_t, std::size_t index, IniFormat, void* userData)
{
    if (index >= 2)
        return 0;
    return storeMember(member, index, *static_cast<const MemberTarget*>(userData));
}

// Carries the pair number from the outer split at ')' to the inner split at ','.
struct CornerPair {
    SectionRecord* record;
    std::size_t pair; // 0 or 1
};

// Split handler for one number of a corner pair. pair * 2 + index selects the field: pair 1, index
// 0 gives values[2], which is x2.
int cornerMember(char* member, std::size_t, std::size_t index, IniFormat, void* userData)
{
    if (index >= 2)
        return 0;
    const CornerPair* corner = static_cast<const CornerPair*>(userData);
    std::int32_t* values[4] = {&corner->record->corners.x1, &corner->record->corners.y1,
                               &corner->record->corners.x2, &corner->record->corners.y2};
    // The four corners are separate fields, not an array, so storeMember writes slot 0 of this
    // local and the value is copied to its field afterwards.
    std::int32_t value = 0;
    const MemberTarget target{nullptr, &value, &corner->record->cornersCount};
    const int r = storeMember(member, 0, target);
    *values[corner->pair * 2 + index] = value;
    return r;
}

// Split handler for one corner pair, run on the text before a ')'. "(10,20),(300,400)" yields
// "(10,20" and ",(300,400"; blanking up to the parenthesis leaves "300,400" after spaces, which is
// then split at its comma.
int cornerGroup(char* member, std::size_t length, std::size_t index, IniFormat format, void* userData)
{
    // An empty piece, such as the text after the last ')', is no pair and must not count as one.
    if (length == 0 || index >= 2)
        return 0;
    // Commas before the opening parenthesis separate the pairs; the parenthesis itself goes.
    for (char* p = member; *p; ++p) {
        if (*p == ',') {
            *p = ' ';
        } else if (*p == '(') {
            *p = ' ';
            // Stopping here keeps the comma between the two numbers, which the split below needs.
            break;
        }
    }
    CornerPair corner{static_cast<SectionRecord*>(userData), index};
    return ini_array_split(member, ',', format, cornerMember, &corner);
}

// Works in place: the write position never passes the read position, so the text can only get
// shorter.
void removeDoubleQuotes(char* text)
{
    char* out = text;
    for (const char* in = text; *in; ++in)
        if (*in != '"')
            *out++ = *in;
    *out = '\0';
}

// DIR and FILE: the value must fit its field.
int copyText(char* field, const char* value, const char* key, const char* section)
{
    const std::size_t length = std::strlen(value);
    // A length equal to the field size is refused too, since the terminator needs a byte. The
    // field is left untouched, and passing parse result 1 logs the error and returns 1.
    if (length >= static_cast<std::size_t>(kSectionTextSize))
        return check_value_count(1, 0, CountRule::AtMost, 1, key, section);
    std::memcpy(field, value, length + 1);
    return 0;
}

// SOLID = YES | NO, BASE = metres | @metres, HOLES = YES | NO, DAMAGED = NODATA | FAIL (any
// case) and MAXERROR = metres (a finite number of at least 0, with the member rule's zero test).
// false when key is neither; *result then is untouched.
bool processTerrainKey(SectionRecord* s, const char* key, const char* section, const char* value, IniFormat format,
                       int* result)
{
    if (ini_string_match_si("HOLES", key, format)) {
        // Starts as an error and is cleared by a recognised word, so any other value is reported
        // as a parse error.
        int r = 1;
        if (ini_string_match_si("YES", value, format)) {
            s->holes = 1;
            r = 0;
        } else if (ini_string_match_si("NO", value, format)) {
            s->holes = 0;
            r = 0;
        }
        // Counted before the check, so a second HOLES makes the count 2 and fails the limit of 1
        // even when both values are valid.
        ++s->holesCount;
        *result = check_value_count(r, s->holesCount, CountRule::AtMost, 1, key, section);
        return true;
    }
    if (ini_string_match_si("DAMAGED", key, format)) {
        int r = 1;
        if (ini_string_match_si("NODATA", value, format)) {
            s->damagedNoData = 1;
            r = 0;
        } else if (ini_string_match_si("FAIL", value, format)) {
            s->damagedNoData = 0;
            r = 0;
        }
        ++s->damagedCount;
        *result = check_value_count(r, s->damagedCount, CountRule::AtMost, 1, key, section);
        return true;
    }
    if (ini_string_match_si("SOLID", key, format)) {
        int r = 1;
        if (ini_string_match_si("YES", value, format) || ini_string_match_si("NO", value, format)) {
            s->solid = ini_string_match_si("YES", value, format) ? 1 : 0;
            r = 0;
        }
        ++s->solidCount;
        *result = check_value_count(r, s->solidCount, CountRule::AtMost, 1, key, section);
        return true;
    }
    if (ini_string_match_si("BASE", key, format)) {
        // A depth below the lowest point (more than 0), or @ and any height.
        const bool absolute = value[0] == '@';
        // scanLeadingDouble moves end past the number, so the loop below looks at the rest of the
        // text. "@12.5" gives an absolute base of 12.5, "3" a depth of 3; "0" is refused while
        // "@0" is accepted.
        const char* end = value + (absolute ? 1 : 0);
        double v = 0.0;
        bool bad = !scanLeadingDouble(end, &v) || !std::isfinite(v) || (!absolute && v <= 0.0);
        // Blanks may follow the number, but anything else makes the value bad, so "3 m" is
        // refused.
        for (; !bad && *end; ++end)
            bad = *end != ' ' && *end != '\t';
        s->base = bad ? 0.0 : v;
        s->baseAbsolute = absolute && !bad ? 1 : 0;
        ++s->baseCount;
        *result = check_value_count(bad ? 1 : 0, s->baseCount, CountRule::AtMost, 1, key, section);
        return true;
    }
    if (ini_string_match_si("MAXERROR", key, format)) {
        const double v = ini_get_double(value);
        const bool bad = !std::isfinite(v) || v < 0.0 || (v == 0.0 && value[0] != '0');
        s->maxError = bad ? 0.0 : v;
        ++s->maxErrorCount;
        *result = check_value_count(bad ? 1 : 0, s->maxErrorCount, CountRule::AtMost, 1, key, section);
        return true;
    }
    return false;
}

} // namespace

// Must run before set_configuration_folder, because it clears the folder and the debug flag that
// function sets.
int init_ini_configuration()
{
    currentSection = nullptr;
    SectionList.init();
    configurationFolder[0] = '\0';
    configurationFolderTooLong = false;
    configurationDebugFlag = nullptr;
    return 0;
}

// Returns false when the folder does not fit. Parsing can still go on: an absolute DIR does not
// need the folder, and a relative one is then tried in the working folder. The debug flag is kept
// as a pointer, so it must stay valid until the sections are validated.
bool set_configuration_folder(const char* configPath, const bool* debugFlag)
{
    configurationDebugFlag = debugFlag;
    configurationFolderTooLong = !vendral::os::pathFolderOf(configPath, configurationFolder, sizeof configurationFolder);
    return !configurationFolderTooLong;
}

// Parser callback; node types other than sections and keys are accepted and ignored.
int ini_node_handler(IniDispatch* dispatch, void*)
{
    if (dispatch->type == INI_SECTION || dispatch->type == INI_KEY)
        return process_ini_node(dispatch);
    return 0;
}

// Handles one node. A [NEW] header closes the previous record and opens a fresh one; a key is
// compared with the known names in turn and the first match returns its result.
int process_ini_node(IniDispatch* dispatch)
{
    const IniFormat format = dispatch->format;
    if (dispatch->type == INI_SECTION) {
        if (!ini_string_match_si("NEW", dispatch->data, format))
            return 0;
        // Allocated before the previous record is closed, so a failed allocation leaves
        // currentSection as it was.
        SectionRecord* record = allocSectionRecord();
        if (!record)
            return 1;
        int r = 0;
        // validate_section works on currentSection, so it must run before the new record takes its
        // place. The old record is linked even if it fails, which leaves the list holding it while
        // the error goes back through r.
        if (currentSection) {
            r = validate_section();
            SectionList.pushBack(&currentSection->links);
        }
        currentSection = record;
        return r;
    }
    // Tested before the section name, so a key in some other section is also an error as long as
    // no [NEW] has been seen.
    if (!currentSection) {
        logPrint(L"ERROR: Encountered keys before any section [NEW] was found.\n");
        return 1;
    }
    // Sections with other names do not change currentSection; without this test their keys would
    // land in the last [NEW] record.
    if (!ini_string_match_si("NEW", dispatch->append_to, format))
        return 0;

    SectionRecord* s = currentSection;
    const char* key = dispatch->data;
    const char* section = dispatch->append_to;
    char* value = dispatch->value;
    if (ini_string_match_si("DIR", key, format)) {
        if (int r = copyText(s->dir, value, key, section))
            return r;
        return check_single_key(&s->dirCount, key, section);
    }
    if (ini_string_match_si("FILE", key, format)) {
        if (int r = copyText(s->file, value, key, section))
            return r;
        return check_single_key(&s->fileCount, key, section);
    }
    if (ini_string_match_si("CORNERS", key, format)) {
        const int r = parse_corners(s, value, format);
        // The count covers both pairs: "(10,20)" alone gives 2 and is too few, and a second
        // complete CORNERS line gives 8 and is too many.
        return check_value_count(r, s->cornersCount, CountRule::Exactly, 4, key, section);
    }
    if (ini_string_match_si("SCALEXY", key, format)) {
        const int r = parse_pair(value, format, s->scaleXY, nullptr, &s->scaleXYCount);
        return check_value_count(r, s->scaleXYCount, CountRule::AtMost, 2, key, section);
    }
    if (ini_string_match_si("UNIT", key, format)) {
        const int r = parse_unit(s, value, format);
        return check_value_count(r, s->unitCount, CountRule::AtMost, 1, key, section);
    }
    if (ini_string_match_si("SEGMENTS", key, format)) {
        // Seeded from the record so that a number left out keeps its present value when both are
        // written back.
        std::int32_t segments[2] = {s->segmentsX, s->segmentsY};
        const int r = parse_pair(value, format, nullptr, segments, &s->segmentsCount);
        s->segmentsX = segments[0];
        s->segmentsY = segments[1];
        return check_value_count(r, s->segmentsCount, CountRule::AtMost, 2, key, section);
    }
    if (ini_string_match_si("MESH", key, format)) {
        s->mesh = readInt32(value, nullptr);
        ++s->meshCount;
        return check_value_count(0, s->meshCount, CountRule::AtMost, 1, key, section);
    }
    if (ini_string_match_si("UTMZONE", key, format)) {
        // The zone's range is not checked here but in validate_section.
        parse_utm_zone(s, value);
        ++s->utmZoneCount;
        return check_value_count(0, s->utmZoneCount, CountRule::AtMost, 1, key, section);
    }
    if (ini_string_match_si("CRS", key, format)) {
        ++s->crsCount;
        return check_value_count(parse_crs(s, value), s->crsCount, CountRule::AtMost, 1, key, section);
    }
    if (ini_string_match_si("NODATA", key, format)) {
        s->noDataValue = ini_get_double(value);
        ++s->noDataCount;
        return check_value_count(0, s->noDataCount, CountRule::AtMost, 1, key, section);
    }
    // A helper returns true when the key was its own, and r then holds the result, which may be 0.
    // The return is therefore decided by the helper's answer and not by r.
    if (int r = 0; processTerrainKey(s, key, section, value, format, &r))
        return r;
    if (int r = 0; process_image_key(s, key, section, value, format, &r))
        return r;
    if (ini_string_match_si("VOID", key, format)) {
        // A number alone; anything else would mark heights the user never meant.
        const char* p = value;
        bool number = scanLeadingDouble(p, &s->voidValue);
        while (number && (*p == ' ' || *p == '\t'))
            ++p;
        // The whole value must be used up: "-9999 " passes, "-9999 m" does not.
        number = number && *p == '\0';
        ++s->voidCount;
        return check_value_count(number ? 0 : 1, s->voidCount, CountRule::AtMost, 1, key, section);
    }
    // Asked last, so the built-in names win over user keys. A key that is not taken here either
    // falls through to return 0 and does not stop the parse.
    if (int r = 0; processUserKey(s, key, section, value, format, &r))
        return r;
    return 0;
}

// Splits at ')' into pairs, which cornerGroup splits again into numbers. The value is changed in
// place.
int parse_corners(SectionRecord* record, char* value, IniFormat format)
{
    return ini_array_split(value, ')', format, cornerGroup, record);
}

// Parentheses become spaces, so "(2,3)" and "2,3" read alike. Pass either floats or ints with room
// for two numbers; floats wins if both are set. The value is changed in place.
int parse_pair(char* value, IniFormat format, float* values, std::int32_t* ints, std::int32_t* count)
{
    for (char* p = value; *p; ++p)
        if (*p == '(' || *p == ')')
            *p = ' ';
    MemberTarget target{values, ints, count};
    return ini_array_split(value, ',', format, pairMember, &target);
}

// Counts the key before looking the name up, so an unknown unit still counts as given and leaves
// record->unit unchanged.
int parse_unit(SectionRecord* record, const char* value, IniFormat format)
{
    static const struct {
        const char* name;
        LengthUnit unit;
    } kUnits[] = {{"MILLIMETER", MILLIMETER}, {"CENTIMETER", CENTIMETER}, {"METER", METER},
                  {"FEET", FEET},             {"INCHES", INCHES}};
    ++record->unitCount;
    for (const auto& u : kUnits) {
        if (ini_string_match_si(u.name, value, format)) {
            record->unit = u.unit;
            return 0;
        }
    }
    return 1;
}

int parse_crs(SectionRecord* record, const char* value)
{
    const std::size_t length = std::strlen(value);
    // The system made from the text is used just to test it; the record keeps the text, so the
    // copy is made after both the length and the meaning are accepted.
    if (length >= sizeof record->crs || !CoordinateSystem::fromText(value))
        return 1;
    std::memcpy(record->crs, value, length + 1);
    return 0;
}

void parse_utm_zone(SectionRecord* record, const char* value)
{
    // Saturated, so that a number past int32 fails the zone's range check instead of wrapping.
    record->utmZone.zone = readInt32(value, nullptr);
    const char* p = value;
    // Skips digits and white space to the first other character, which alone decides the
    // hemisphere: "33S" and "33 s" give south 1, while "33N" and "33" give 0.
    while (*p && ((*p >= '0' && *p <= '9') || *p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    record->utmZone.south = *p == 'S' || *p == 's' ? 1 : 0;
}

// Widens a name for a log line. Null and names of 127 or more wide characters give an empty string
// instead of a shortened one.
std::wstring widen_name(const char* name)
{
    if (!name)
        return std::wstring();
    // Cut the input first so that a huge name costs no huge conversion; only the length
    // test matters for it.
    const std::size_t length = strnlen(name, kNameLimit * 4);
    // UTF-8 uses at most 4 bytes per character, so 512 bytes of it hold at least 128 characters.
    // An input that was cut therefore fails the length test below and is never shown as if it were
    // whole.
    std::wstring wide = vendral::os::utf8ToWide(name, length);
    if (wide.size() + 1 >= kNameLimit)
        return std::wstring();
    return wide;
}

// Counts first, then tests, so the first use of a key gives 1 and passes and the second is the
// error.
int check_single_key(std::int32_t* count, const char* key, const char* section)
{
    ++*count;
    if (*count > 1) {
        logPrint(L"ERROR: Key \"%s\" encountered multiple times within the same Section \"%s\".\n",
                 widen_name(key).c_str(), widen_name(section).c_str());
        return 1;
    }
    return 0;
}

// Reports at most one error per call. A parse error comes first and its own code is returned; with
// AtMost, fewer values than the limit are accepted.
int check_value_count(int parseResult, std::int32_t count, CountRule rule, std::int32_t limit, const char* key,
                      const char* section)
{
    if (parseResult != 0) {
        logPrint(L"ERROR: Parse error for Key \"%s\" in Section \"%s\".\n", widen_name(key).c_str(),
                 widen_name(section).c_str());
        return parseResult;
    }
    if (count > limit) {
        logPrint(L"ERROR: Too many values for Key \"%s\" in Section \"%s\".\n", widen_name(key).c_str(),
                 widen_name(section).c_str());
        return 1;
    }
    if (rule == CountRule::Exactly && count < limit) {
        logPrint(L"ERROR: Too few values for Key \"%s\" in Section \"%s\".\n", widen_name(key).c_str(),
                 widen_name(section).c_str());
        return 1;
    }
    return 0;
}

// Checks currentSection, fills in defaults and builds its paths, so it changes the record as well
// as testing it. Missing keys are logged one after another instead of stopping at the first, so
// the user sees them together.
int validate_section()
{
    SectionRecord* s = currentSection;
    if (!s) {
        logPrint(L"ERROR: No configuration parameters found.\n");
        return 1;
    }
    bool failed = false;
    if (s->dirCount == 0) {
        logPrint(L"ERROR: Parameter [INPUT] DIR is missing.\n");
        failed = true;
    }
    if (s->fileCount == 0) {
        logPrint(L"ERROR: Parameter [INPUT] FILE is missing.\n");
        failed = true;
    }
    if (s->cornersCount == 0) {
        logPrint(L"ERROR: Parameter [INPUT] CORNERS is missing.\n");
        failed = true;
    }
    if (s->scaleXYCount == 0) {
        s->scaleXY[0] = 1.0f;
        s->scaleXY[1] = 1.0f;
        s->scaleXYCount = 1;
    }
    // A default also sets its count as if the key had been given, since the count test further
    // down requires 1 for UNIT and MESH and 2 for SEGMENTS.
    if (s->unitCount == 0) {
        s->unit = INCHES;
        s->unitCount = 1;
    }
    if (s->segmentsCount == 0) {
        s->segmentsX = 0;
        s->segmentsY = 0;
        s->segmentsCount = 2;
    }
    if (s->meshCount == 0) {
        s->mesh = 1;
        s->meshCount = 1;
    }
    if (s->noDataCount == 0) {
        s->noDataValue = 0.0;
        s->noDataCount = 1;
    }
    if (s->zScaleCount == 0)
        s->zScale = 1.0;
    // The paths need DIR and FILE, so they are built after the required keys are known to be
    // there.
    if (!failed) {
        if (!join_section_path(s)) {
            logPrint(L"ERROR: Path of the raster file made from DIR and FILE is too long.\n");
            failed = true;
        }
        if (!failed && !join_image_path(s)) {
            logPrint(L"ERROR: Path of the image made from the raster's folder and IMAGE is too long.\n");
            failed = true;
        }
        // SEGMENTS takes both counts; one alone passes its key and is refused here.
        if (!failed && s->segmentsCount == 1)
            logPrint(L"ERROR: Too few values for Key \"SEGMENTS\" in file section %d: it takes two numbers.\n",
                     SectionList.count);
        // Fails the record again for counts that were wrong when its keys were read. It logs
        // nothing, because the key checks and the SEGMENTS test above already did.
        if (s->dirCount > 1 || s->fileCount > 1 || s->cornersCount != 4 || s->unitCount != 1 ||
            s->segmentsCount != 2 || s->meshCount != 1 || s->imageCount > 1 || s->imageCrsCount > 1)
            failed = true;
    }
    // Runs whether or not the section has failed already. Zones 0 to 60 pass; a number saturated
    // by parse_utm_zone falls outside and fails the section.
    if (s->utmZoneCount != 0 && (s->utmZone.zone < 0 || s->utmZone.zone > 60)) {
        failed = true;
        logPrint(L"WARNING: UTM Zone outsize legal values!\n");
    }
    return failed ? 1 : 0;
}

// Builds record->path from DIR and FILE. Returns false when no usable path fits the buffer; a
// raster that does not exist is not a failure here.
bool join_section_path(SectionRecord* record)
{
    // Quotes go first, since a leading quote would hide an absolute DIR from the test below.
    removeDoubleQuotes(record->dir);
    removeDoubleQuotes(record->file);
    char* path = record->path;
    const std::size_t size = sizeof record->path;
    // Starts the path afresh on each call and stops at the first part that fails to append, so it
    // can be called again for the other folder.
    const auto join = [&](const char* folder) {
        path[0] = '\0';
        return (!folder || vendral::os::pathAppend(path, size, folder)) && vendral::os::pathAppend(path, size, record->dir) &&
               vendral::os::pathAddSeparator(path, size) && vendral::os::pathAppend(path, size, record->file);
    };
    bool ok = true;
    // With an absolute DIR or no configuration folder there is one candidate. A folder that was
    // too long goes to the other branch, so that its failure is not taken for an empty folder.
    if (vendral::os::pathIsAbsolute(record->dir) || (configurationFolder[0] == '\0' && !configurationFolderTooLong)) {
        ok = join(nullptr);
    } else {
        // A relative DIR is looked up in the configuration file's folder first, then in the
        // working folder.
        ok = !configurationFolderTooLong && join(configurationFolder);
        // The working folder is tried when the first path does not fit or names nothing; an
        // existing raster beside the configuration file wins.
        if (!ok || !vendral::os::pathExists(path)) {
            char inFolder[sizeof record->path];
            // The second join overwrites path, so the first candidate is saved in case it has to
            // be put back.
            std::memcpy(inFolder, path, sizeof inFolder);
            const bool inFolderOk = ok;
            const bool debug = configurationDebugFlag && debugEnabled(configurationDebugFlag) == 1;
            if (join(nullptr) && vendral::os::pathExists(path)) {
                ok = true;
                // The number in the message counts from 0: the record is linked after validation,
                // so the list's count is the number of sections before it.
                if (debug)
                    logPrint(L"INFO: The raster of file section %d was found in the working folder, not in the "
                             L"configuration file's folder.\n",
                             SectionList.count);
            } else {
                // In neither: the reader reports the configuration folder's path as missing.
                std::memcpy(path, inFolder, sizeof inFolder);
                ok = inFolderOk;
            }
        }
    }
    // Clears a partly built path so that it cannot be opened by mistake.
    if (!ok)
        path[0] = '\0';
    return ok;
}

// Ends the parse and must be called on failure too, because it also disposes of the open record. A
// parse without errors but with no [NEW] section fails in validate_section.
int post_process_ini_configuration(int parseResult)
{
    int result = parseResult;
    if (result == 0)
        result = validate_section();
    if (currentSection) {
        // A failed last record was never linked, so it is released here; a good one passes to the
        // list. Records linked earlier stay in SectionList in both cases.
        if (result != 0)
            releaseSectionRecord(currentSection);
        else
            SectionList.pushBack(&currentSection->links);
        // Ownership has moved or the record is gone, so the pointer must not be used again.
        currentSection = nullptr;
    }
    return result;
}
