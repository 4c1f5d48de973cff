// The keys a user sets for what the model looks like: FILL = YES | NO, ZSCALE = factor (a
// finite number above 0), COUNTRY and CITY = text (double quotes around it are taken off).
#include "config/user_keys.h"

#include <cmath>
#include <cstring>

#include "config/configuration.h"

namespace {

// Takes off one pair of quotes, and only when both ends have one: "Bern" in quotes is 6 characters
// long and 4 are copied, while a lone quote stays in the text.
int copyPlaceText(char* field, std::int32_t* count, const char* value, const char* key, const char* section)
{
    ++*count;
    std::size_t length = std::strlen(value);
    // Without the length test a value of one quote would match as both ends, and length - 2 would
    // wrap around.
    const bool quoted = length >= 2 && value[0] == '"' && value[length - 1] == '"';
    if (quoted) {
        ++value;
        length -= 2;
    }
    // A text of exactly kSectionTextSize is already too long, as the terminator needs a place;
    // field then keeps what it held.
    const int r = length >= static_cast<std::size_t>(kSectionTextSize) ? 1 : 0;
    if (r == 0) {
        std::memcpy(field, value, length);
        field[length] = '\0';
    }
    return check_value_count(r, *count, CountRule::AtMost, 1, key, section);
}

} // namespace

bool processUserKey(SectionRecord* s, const char* key, const char* section, const char* value, IniFormat format,
                    int* result)
{
    if (ini_string_match_si("FILL", key, format)) {
        // Stays 1 when the value is neither YES nor NO, and s->fill is then left alone.
        int r = 1;
        if (ini_string_match_si("YES", value, format)) {
            s->fill = 1;
            r = 0;
        } else if (ini_string_match_si("NO", value, format)) {
            s->fill = 0;
            r = 0;
        }
        ++s->fillCount;
        *result = check_value_count(r, s->fillCount, CountRule::AtMost, 1, key, section);
        return true;
    }
    if (ini_string_match_si("ZSCALE", key, format)) {
        const double v = ini_get_double(value);
        // NaN compares false with 0, so the finite test is what catches it. A bad value stores the
        // neutral factor 1.0 and is still reported as an error.
        const bool bad = !std::isfinite(v) || v <= 0.0;
        s->zScale = bad ? 1.0 : v;
        ++s->zScaleCount;
        *result = check_value_count(bad ? 1 : 0, s->zScaleCount, CountRule::AtMost, 1, key, section);
        return true;
    }
    if (ini_string_match_si("COUNTRY", key, format)) {
        *result = copyPlaceText(s->country, &s->countryCount, value, key, section);
        return true;
    }
    if (ini_string_match_si("CITY", key, format)) {
        *result = copyPlaceText(s->city, &s->cityCount, value, key, section);
        return true;
    }
    return false;
}
