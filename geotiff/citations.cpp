// ESRI-style citations of the GeoASCIIParams text: "PCS Name = ETRS_1989_UTM_Zone_33N|
// Ellipsoid = GRS_1980|ESRI PE String = PROJCS[...SPHEROID["GRS_1980",6378137.0,...]]|".
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/numbers.h"
#include "geotiff/citations.h"

namespace {

constexpr char kWhitespace[] = "\t\n\v\f\r ";

// The NUL test comes first because strchr also finds the terminator of kWhitespace, so a NUL would
// otherwise count as whitespace.
bool isWhitespace(char c) { return c != '\0' && std::strchr(kWhitespace, c) != nullptr; }

} // namespace

double parseLeadingDouble(const char* text)
{
    if (!text)
        return 0.0;
    const char* p = text;
    double value = 0.0;
    if (!scanLeadingDouble(p, &value))
        return 0.0;
    return value;
}

void trimWhitespace(std::string& text)
{
    // The set's length is passed without its closing NUL, so a NUL inside the text is kept as an
    // ordinary character.
    const std::size_t last = text.find_last_not_of(kWhitespace, std::string::npos, sizeof kWhitespace - 1);
    if (last == std::string::npos) {
        text.clear();
        return;
    }
    // With the tail cut first, at least one character that is not whitespace remains, so the
    // search for the first one below cannot come back empty.
    text.erase(last + 1);
    const std::size_t first = text.find_first_not_of(kWhitespace, 0, sizeof kWhitespace - 1);
    text.erase(0, first);
}

// Reads leading digits and the letter right after them: "33N" gives zone 33 with south 0, "33S"
// the same zone with south 1. Whatever follows the letter is ignored. zone is written only on
// success.
bool parseUtmZone(std::string tail, UtmZone* zone)
{
    if (tail.empty())
        return false;
    std::string zonestr;
    char chNS = '\0';
    for (const char c : tail) {
        // Set before the test, so after the loop chNS holds the character that ended the digits,
        // or the last digit when nothing followed them; "33" alone is therefore refused below.
        chNS = c;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter || c < '0' || c > '9')
            break;
        zonestr.push_back(c);
    }
    std::int32_t number = 0;
    if (!zonestr.empty()) {
        const std::from_chars_result result =
            std::from_chars(zonestr.data(), zonestr.data() + zonestr.size(), number);
        // A zone that does not fit an int32 is no zone.
        if (result.ec != std::errc())
            return false;
    }
    if (chNS != 'N' && chNS != 'S')
        return false;
    zone->zone = number;
    zone->south = chNS == 'S' ? 1 : 0;
    return true;
}

// Finds the ellipsoid's name in the PE string and reads the two numbers after it. r0 and r1 are
// left untouched unless both can be read.
bool parseSpheroid(std::string peString, std::string ellipsoidName, double* r0, double* r1)
{
    const std::size_t at = peString.find(ellipsoidName);
    if (at == std::string::npos)
        return false;
    peString.erase(0, at);
    // The first bracket after the name closes the element that holds it, so numbers of later
    // elements cannot be taken for missing ones.
    const std::size_t bracket = peString.find(']');
    if (bracket == std::string::npos)
        return false;
    peString.erase(bracket);
    // Turns GRS_1980",6378137.0,... into blank-separated fields, the name first.
    for (char& c : peString) {
        if (c == '"' || c == ',')
            c = ' ';
    }

    // "%s %lf %lf": a token of any length, read and dropped, then two numbers.
    const char* p = peString.c_str();
    const char* end = p + peString.size();
    while (p < end && isWhitespace(*p))
        ++p;
    if (p == end)
        return false;
    while (p < end && !isWhitespace(*p))
        ++p;
    double first = 0.0;
    double second = 0.0;
    if (!scanLeadingDouble(p, &first) || !scanLeadingDouble(p, &second))
        return false;
    *r0 = first;
    *r1 = second;
    return true;
}

void GeoTags::addCitation(const char* piece, std::size_t length)
{
    std::string param(piece, length);
    // Only the first equals sign separates key from value; later ones stay in the value.
    const std::size_t equals = param.find('=');
    if (equals == std::string::npos || equals == 0)
        return;
    std::string key = param.substr(0, equals);
    param.erase(0, equals + 1);
    trimWhitespace(key);
    trimWhitespace(param);
    if (key.empty() || param.empty())
        return;
    citations.emplace(std::move(key), std::move(param));
}

void GeoTags::parseCitations(const char* text)
{
    const char* p = text;
    while (*p) {
        const char* bar = std::strchr(p, '|');
        const std::size_t length = bar ? static_cast<std::size_t>(bar - p) : std::strlen(p);
        if (length > 0)
            addCitation(p, length);
        // p now stands on a bar or on the final NUL; only a bar is stepped over, so the loop never
        // runs past the text.
        p += length;
        if (*p == '|')
            ++p;
    }
}

CitationResult GeoTags::evaluateCitations(const char* text)
{
    CitationResult result{};
    // Cleared before the null check, so entries of an earlier call never outlive this one.
    citations.clear();
    if (!text)
        return result;
    parseCitations(text);
    if (citations.empty())
        return result;

    const auto pcsName = citations.find("PCS Name");
    if (pcsName != citations.end()) {
        // The zone is what follows the last underscore: ETRS_1989_UTM_Zone_33N yields "33N".
        const std::size_t underscore = pcsName->second.rfind('_');
        UtmZone zone{};
        if (underscore != std::string::npos && parseUtmZone(pcsName->second.substr(underscore + 1), &zone))
            result.utmZone = zone;
    }

    const auto ellipsoid = citations.find("Ellipsoid");
    const auto peString = citations.find("ESRI PE String");
    if (ellipsoid != citations.end() && peString != citations.end()) {
        double r0 = 0.0;
        double r1 = 0.0;
        if (parseSpheroid(peString->second, ellipsoid->second, &r0, &r1)) {
            result.r0 = r0;
            result.r1 = r1;
        }
        // Depends on the name alone, so it is set even when the two numbers could not be read.
        result.ellipseId = ellipsoid->second == "GRS_1980" ? 19 : 22;
    }
    return result;
}
