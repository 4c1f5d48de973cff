#include "host/model_summary.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace {

std::string lowerExtension(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Just enough JSON for the glTF chunk: a tree of values, numbers as doubles.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0.0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    const Json* get(const char* key) const
    {
        if (kind != Object)
            return nullptr;
        auto it = members.find(key);
        return it == members.end() ? nullptr : &it->second;
    }
};

class JsonParser {
public:
    JsonParser(const char* begin, const char* end) : at_(begin), end_(end) {}

    bool parse(Json* out)
    {
        if (!value(out, 0))
            return false;
        space();
        return at_ == end_;
    }

private:
    void space()
    {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r'))
            ++at_;
    }

    bool literal(const char* word)
    {
        std::size_t n = std::strlen(word);
        if (static_cast<std::size_t>(end_ - at_) < n || std::memcmp(at_, word, n) != 0)
            return false;
        at_ += n;
        return true;
    }

    bool string(std::string* out)
    {
        if (at_ >= end_ || *at_ != '"')
            return false;
        ++at_;
        while (at_ < end_ && *at_ != '"') {
            if (*at_ == '\\') {
                if (++at_ >= end_)
                    return false;
                char c = *at_;
                if (c == 'u') { // keep the escape as it is; names we look for are plain ASCII
                    if (end_ - at_ < 5)
                        return false;
                    out->append("\\u");
                    out->append(at_ + 1, 4);
                    at_ += 5;
                    continue;
                }
                const char* from = "\"\\/bfnrt";
                const char* to = "\"\\/\b\f\n\r\t";
                const char* hit = std::strchr(from, c);
                if (!hit || c == '\0')
                    return false;
                out->push_back(to[hit - from]);
                ++at_;
            } else {
                out->push_back(*at_++);
            }
        }
        if (at_ >= end_)
            return false;
        ++at_;
        return true;
    }

    bool value(Json* out, int depth)
    {
        if (depth > 64)
            return false;
        space();
        if (at_ >= end_)
            return false;
        char c = *at_;
        if (c == '{') {
            out->kind = Json::Object;
            ++at_;
            space();
            if (at_ < end_ && *at_ == '}') {
                ++at_;
                return true;
            }
            for (;;) {
                space();
                std::string key;
                if (!string(&key))
                    return false;
                space();
                if (at_ >= end_ || *at_ != ':')
                    return false;
                ++at_;
                Json member;
                if (!value(&member, depth + 1))
                    return false;
                out->members[key] = std::move(member);
                space();
                if (at_ < end_ && *at_ == ',') {
                    ++at_;
                    continue;
                }
                if (at_ < end_ && *at_ == '}') {
                    ++at_;
                    return true;
                }
                return false;
            }
        }
        if (c == '[') {
            out->kind = Json::Array;
            ++at_;
            space();
            if (at_ < end_ && *at_ == ']') {
                ++at_;
                return true;
            }
            for (;;) {
                Json item;
                if (!value(&item, depth + 1))
                    return false;
                out->items.push_back(std::move(item));
                space();
                if (at_ < end_ && *at_ == ',') {
                    ++at_;
                    continue;
                }
                if (at_ < end_ && *at_ == ']') {
                    ++at_;
                    return true;
                }
                return false;
            }
        }
        if (c == '"') {
            out->kind = Json::String;
            return string(&out->text);
        }
        if (literal("true")) {
            out->kind = Json::Bool;
            out->number = 1;
            return true;
        }
        if (literal("false")) {
            out->kind = Json::Bool;
            return true;
        }
        if (literal("null"))
            return true;
        out->kind = Json::Number;
        auto result = std::from_chars(at_, end_, out->number);
        if (result.ec != std::errc() || result.ptr == at_)
            return false;
        at_ = result.ptr;
        return true;
    }

    const char* at_;
    const char* end_;
};

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The geo reference the writer puts into the asset's extras; nothing else there (the city and
// country texts above all) counts as one.
void findGeolocation(const Json& extras, bool* hasLat, double* lat, bool* hasLon, double* lon)
{
    const Json* geo = extras.kind == Json::Object ? extras.get("geoReference") : nullptr;
    if (!geo || geo->kind != Json::Object)
        return;
    const Json* latitude = geo->get("latitude_deg");
    const Json* longitude = geo->get("longitude_deg");
    if (latitude && latitude->kind == Json::Number) {
        *hasLat = true;
        *lat = latitude->number;
    }
    if (longitude && longitude->kind == Json::Number) {
        *hasLon = true;
        *lon = longitude->number;
    }
}

std::uint32_t readU32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

bool readGlb(const std::string& path, ModelSummary* summary, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open the file";
        return false;
    }
    unsigned char header[20];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || std::memcmp(header, "glTF", 4) != 0 ||
        readU32(header + 4) != 2 || readU32(header + 16) != 0x4E4F534Au) {
        *error = "not a binary glTF 2.0 file";
        return false;
    }
    std::uint32_t jsonLength = readU32(header + 12);
    if (jsonLength > readU32(header + 8) || jsonLength > (256u << 20)) {
        *error = "broken JSON chunk";
        return false;
    }
    std::vector<char> text(jsonLength);
    if (!in.read(text.data(), jsonLength)) {
        *error = "file ends inside the JSON chunk";
        return false;
    }
    Json root;
    if (!JsonParser(text.data(), text.data() + text.size()).parse(&root) || root.kind != Json::Object) {
        *error = "JSON chunk does not parse";
        return false;
    }
    const Json* nodes = root.get("nodes");
    const Json* meshes = root.get("meshes");
    const Json* accessors = root.get("accessors");
    if (nodes && nodes->kind == Json::Array) {
        for (const Json& node : nodes->items) {
            const Json* mesh = node.get("mesh");
            if (!mesh || mesh->kind != Json::Number)
                continue;
            ++summary->groups;
            std::size_t m = static_cast<std::size_t>(mesh->number);
            if (!meshes || meshes->kind != Json::Array || m >= meshes->items.size())
                continue;
            const Json* primitives = meshes->items[m].get("primitives");
            if (!primitives || primitives->kind != Json::Array)
                continue;
            for (const Json& primitive : primitives->items) {
                const Json* mode = primitive.get("mode");
                if (mode && mode->kind == Json::Number && mode->number != 4)
                    continue; // only triangle lists are counted
                const Json* indices = primitive.get("indices");
                const Json* attributes = primitive.get("attributes");
                const Json* position = attributes ? attributes->get("POSITION") : nullptr;
                const Json* source = indices ? indices : position;
                if (!source || source->kind != Json::Number || !accessors || accessors->kind != Json::Array)
                    continue;
                std::size_t a = static_cast<std::size_t>(source->number);
                const Json* count = a < accessors->items.size() ? accessors->items[a].get("count") : nullptr;
                if (count && count->kind == Json::Number)
                    summary->triangles += static_cast<std::int64_t>(count->number) / 3;
            }
        }
    }
    if (const Json* asset = root.get("asset")) {
        if (const Json* extras = asset->get("extras")) {
            bool hasLat = false, hasLon = false;
            findGeolocation(*extras, &hasLat, &summary->latitude, &hasLon, &summary->longitude);
            summary->hasGeolocation = hasLat && hasLon;
        }
    }
    return true;
}

// The first number after "latitude" or "longitude" in a comment line, if any.
bool commentNumber(const std::string& line, const char* name, double* value)
{
    std::string text = lower(line);
    std::size_t at = text.find(name);
    if (at == std::string::npos)
        return false;
    at += std::strlen(name);
    while (at < text.size() && (text[at] == ' ' || text[at] == ':' || text[at] == '=' || text[at] == '\t'))
        ++at;
    auto result = std::from_chars(text.data() + at, text.data() + text.size(), *value);
    return result.ec == std::errc() && result.ptr != text.data() + at;
}

bool readObj(const std::string& path, ModelSummary* summary, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open the file";
        return false;
    }
    bool hasLat = false, hasLon = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() >= 2 && line[0] == 'g' && (line[1] == ' ' || line[1] == '\t')) {
            ++summary->groups;
        } else if (line.size() >= 2 && line[0] == 'f' && (line[1] == ' ' || line[1] == '\t')) {
            std::int64_t corners = 0;
            bool inWord = false;
            for (std::size_t i = 1; i < line.size(); ++i) {
                bool blank = line[i] == ' ' || line[i] == '\t' || line[i] == '\r';
                if (!blank && !inWord)
                    ++corners;
                inWord = !blank;
            }
            if (corners >= 3)
                summary->triangles += corners - 2;
        } else if (line.rfind("# geo reference:", 0) == 0) {
            // Only the writer's own line: the texts' comment lines are the user's words.
            hasLat = commentNumber(line, "latitude", &summary->latitude) || hasLat;
            hasLon = commentNumber(line, "longitude", &summary->longitude) || hasLon;
        }
    }
    summary->hasGeolocation = hasLat && hasLon;
    return true;
}

} // namespace

bool hasModelExtension(const std::string& path)
{
    std::string ext = lowerExtension(path);
    return ext == ".glb" || ext == ".obj";
}

bool readModelSummary(const std::string& path, ModelSummary* summary, std::string* error)
{
    *summary = ModelSummary();
    std::string ext = lowerExtension(path);
    if (ext == ".glb")
        return readGlb(path, summary, error);
    if (ext == ".obj")
        return readObj(path, summary, error);
    *error = "unknown model format";
    return false;
}

std::string formatSummary(const std::string& path, const ModelSummary& summary)
{
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, ": %lld group%s, %lld triangle%s", static_cast<long long>(summary.groups),
                  summary.groups == 1 ? "" : "s", static_cast<long long>(summary.triangles),
                  summary.triangles == 1 ? "" : "s");
    std::string line = path + numbers;
    if (summary.hasGeolocation) {
        // Fixed six decimals with a point whatever the locale: to_chars ignores it.
        char lat[64], lon[64];
        auto a = std::to_chars(lat, lat + sizeof lat - 1, summary.latitude, std::chars_format::fixed, 6);
        *a.ptr = '\0';
        auto b = std::to_chars(lon, lon + sizeof lon - 1, summary.longitude, std::chars_format::fixed, 6);
        *b.ptr = '\0';
        line += std::string(", latitude ") + lat + " longitude " + lon;
    } else {
        line += ", no geolocation";
    }
    return line;
}
