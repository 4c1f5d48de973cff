// The section keys of the picture draped on its terrain.
#include <cstring>

#include "config/configuration.h"
#include "geodesy/crs.h"
#include "platform/os/path.h"

namespace {

// Drops every double quote, also one in the middle of the text. The size counts the terminator:
// with size 4, "abc" fits, while a fourth character sets *tooLong and leaves field empty, so no
// cut-off name is ever used. *tooLong is only ever set to true, so the caller must start it at
// false.
void copyWithoutQuotes(char* field, std::size_t size, const char* value, bool* tooLong)
{
    std::size_t n = 0;
    for (const char* p = value; *p; ++p) {
        if (*p == '"')
            continue;
        if (n + 1 >= size) {
            *tooLong = true;
            field[0] = '\0';
            return;
        }
        field[n++] = *p;
    }
    field[n] = '\0';
}

} // namespace

bool process_image_key(SectionRecord* s, const char* key, const char* section, const char* value, IniFormat format,
                       int* result)
{
    if (ini_string_match_si("IMAGE", key, format)) {
        bool tooLong = false;
        copyWithoutQuotes(s->image, sizeof s->image, value, &tooLong);
        // Counted even when the value is bad, and a value of nothing but quotes is an error as
        // well, since it leaves the field empty.
        ++s->imageCount;
        *result = check_value_count(tooLong || s->image[0] == '\0' ? 1 : 0, s->imageCount, CountRule::AtMost, 1, key,
                                    section);
        return true;
    }
    if (ini_string_match_si("IMAGECRS", key, format)) {
        const std::size_t length = std::strlen(value);
        // The coordinate system is built only to test the text; what the record keeps is the text
        // itself, quotes included.
        const bool bad = length >= sizeof s->imageCrs || !CoordinateSystem::fromText(value);
        if (!bad)
            std::memcpy(s->imageCrs, value, length + 1);
        ++s->imageCrsCount;
        *result = check_value_count(bad ? 1 : 0, s->imageCrsCount, CountRule::AtMost, 1, key, section);
        return true;
    }
    return false;
}

bool join_image_path(SectionRecord* s)
{
    // The appends below add to what the buffer holds, so it must start empty. A relative IMAGE is
    // placed in the raster's own folder, which needs s->path to be joined already.
    s->imagePath[0] = '\0';
    if (s->imageCount == 0)
        return true;
    if (vendral::os::pathIsAbsolute(s->image))
        return vendral::os::pathAppend(s->imagePath, sizeof s->imagePath, s->image);
    char folder[sizeof s->path];
    if (!vendral::os::pathFolderOf(s->path, folder, sizeof folder))
        return false;
    return vendral::os::pathAppend(s->imagePath, sizeof s->imagePath, folder) &&
           vendral::os::pathAppend(s->imagePath, sizeof s->imagePath, s->image);
}
