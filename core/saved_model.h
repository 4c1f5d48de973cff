// What an importer's save wrote, told to the host through the progress callback's
// ReportMessage once the model file is in place, so that the host need not read the file back:
//   "Saved 13 groups, 75922 triangles, latitude 47.07 longitude 15.43"
//   "Saved 1 groups, 2 triangles, no geolocation"
// Counts are decimal; the degrees are the shortest text that reads back to the same double.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

struct SavedModel {
    std::int64_t groups = 0;
    std::int64_t triangles = 0;
    bool hasGeolocation = false;
    double latitude = 0.0;
    double longitude = 0.0;
};

inline std::string formatSavedModel(const SavedModel& saved)
{
    char text[160];
    char* end = text + sizeof text;
    auto put = [&](char* at, std::string_view s) {
        for (char c : s)
            *at++ = c;
        return at;
    };
    char* p = put(text, "Saved ");
    p = std::to_chars(p, end, saved.groups).ptr;
    p = put(p, " groups, ");
    p = std::to_chars(p, end, saved.triangles).ptr;
    p = put(p, " triangles, ");
    if (saved.hasGeolocation) {
        p = put(p, "latitude ");
        p = std::to_chars(p, end, saved.latitude).ptr;
        p = put(p, " longitude ");
        p = std::to_chars(p, end, saved.longitude).ptr;
    } else {
        p = put(p, "no geolocation");
    }
    return std::string(text, p);
}

// false, *saved untouched, for a message of another form.
inline bool parseSavedModel(std::string_view message, SavedModel* saved)
{
    SavedModel read;
    auto literal = [&](std::string_view s) {
        if (message.substr(0, s.size()) != s)
            return false;
        message.remove_prefix(s.size());
        return true;
    };
    auto number = [&](auto* value) {
        const auto r = std::from_chars(message.data(), message.data() + message.size(), *value);
        if (r.ec != std::errc() || r.ptr == message.data())
            return false;
        message.remove_prefix(static_cast<std::size_t>(r.ptr - message.data()));
        return true;
    };
    if (!literal("Saved ") || !number(&read.groups) || !literal(" groups, ") || !number(&read.triangles) ||
        !literal(" triangles, "))
        return false;
    if (literal("no geolocation")) {
        read.hasGeolocation = false;
    } else if (literal("latitude ") && number(&read.latitude) && literal(" longitude ") && number(&read.longitude)) {
        read.hasGeolocation = true;
    } else {
        return false;
    }
    if (!message.empty() || read.groups < 0 || read.triangles < 0)
        return false;
    *saved = read;
    return true;
}
