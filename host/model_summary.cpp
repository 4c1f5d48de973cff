#include "host/model_summary.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/model_file.h"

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

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// What the summary needs of a glTF document, taken from the parser's events as they come,
// so that a JSON chunk of any size is read without a tree: per node its mesh, per mesh its
// triangle primitives' counting accessors, per accessor its count, and the geo reference the
// writer puts into the asset's extras (nothing else there, the city and country texts above
// all, counts as one).
class SummaryEvents : public modelfile::JsonEvents {
public:
    bool beginObject() override
    {
        enter(false);
        if (depth() == 5 && at(0, "meshes") && isIndex(1) && at(2, "primitives") && isIndex(3))
            primitives_.push_back(Primitive{index(1)});
        return true;
    }
    bool beginArray() override
    {
        enter(true);
        return true;
    }
    bool endObject() override { return leave(); }
    bool endArray() override { return leave(); }
    bool key(std::string_view name) override
    {
        if (!frames_.empty())
            frames_.back().key.assign(name);
        return true;
    }
    bool number(double value) override
    {
        valueSeen();
        const std::size_t d = depth();
        if (d == 3 && at(0, "nodes") && isIndex(1) && at(2, "mesh")) {
            grow(nodeMesh_, index(1), -1);
            nodeMesh_[index(1)] = value >= 0 && value < 9.2e18 ? static_cast<std::int64_t>(value) : -2;
        } else if (d == 3 && at(0, "accessors") && isIndex(1) && at(2, "count")) {
            grow(accessorCount_, index(1), -1);
            accessorCount_[index(1)] = value >= 0 && value < 9.2e18 ? static_cast<std::int64_t>(value) : -1;
        } else if (d == 5 && inPrimitive()) {
            Primitive& p = primitives_.back();
            const std::int64_t v = value >= 0 && value < 9.2e18 ? static_cast<std::int64_t>(value) : -1;
            if (at(4, "mode"))
                p.triangles = value == 4;
            else if (at(4, "indices"))
                p.indices = v;
        } else if (d == 6 && inPrimitive() && at(4, "attributes") && at(5, "POSITION")) {
            primitives_.back().position = value >= 0 && value < 9.2e18 ? static_cast<std::int64_t>(value) : -1;
        } else if (d == 4 && at(0, "asset") && at(1, "extras") && at(2, "geoReference")) {
            if (at(3, "latitude_deg")) {
                hasLatitude_ = true;
                latitude_ = value;
            } else if (at(3, "longitude_deg")) {
                hasLongitude_ = true;
                longitude_ = value;
            }
        }
        return true;
    }
    bool string(std::string_view) override { return valueSeen(); }
    bool boolean(bool) override { return valueSeen(); }
    bool null() override { return valueSeen(); }

    bool rootWasObject() const { return rootObject_; }

    void finish(ModelSummary* summary) const
    {
        // The primitives of each mesh, in document order.
        std::vector<std::size_t> first(meshCount_ + 1, primitives_.size());
        for (std::size_t i = primitives_.size(); i-- > 0;)
            first[primitives_[i].mesh] = i;
        for (std::size_t m = meshCount_; m-- > 0;)
            first[m] = std::min(first[m], first[m + 1]);
        for (std::int64_t mesh : nodeMesh_) {
            if (mesh == -1)
                continue;
            ++summary->groups;
            if (mesh < 0 || static_cast<std::size_t>(mesh) >= meshCount_)
                continue;
            for (std::size_t p = first[mesh]; p < first[mesh + 1]; ++p) {
                const Primitive& primitive = primitives_[p];
                if (!primitive.triangles)
                    continue; // only triangle lists are counted
                const std::int64_t source = primitive.indices >= 0 ? primitive.indices : primitive.position;
                if (source < 0 || static_cast<std::size_t>(source) >= accessorCount_.size())
                    continue;
                if (accessorCount_[source] >= 0)
                    summary->triangles += accessorCount_[source] / 3;
            }
        }
        summary->hasGeolocation = hasLatitude_ && hasLongitude_;
        if (summary->hasGeolocation) {
            summary->latitude = latitude_;
            summary->longitude = longitude_;
        }
    }

private:
    struct Frame {
        bool array;
        std::size_t items = 0; // values met so far in an array
        std::string key;       // the member being read in an object
    };
    struct Primitive {
        std::size_t mesh;
        std::int64_t indices = -1;
        std::int64_t position = -1;
        bool triangles = true; // no mode means triangles
    };

    std::size_t depth() const { return frames_.size(); }
    // Whether level i of the path is the object member name.
    bool at(std::size_t i, const char* name) const { return !frames_[i].array && frames_[i].key == name; }
    bool isIndex(std::size_t i) const { return frames_[i].array; }
    // Inside the primitive opened last (its frames at levels 0 to 4).
    bool inPrimitive() const
    {
        return at(0, "meshes") && isIndex(1) && at(2, "primitives") && isIndex(3) && !isIndex(4) &&
               !primitives_.empty();
    }
    // The array index at level i of the path.
    std::size_t index(std::size_t i) const { return frames_[i].array ? frames_[i].items : 0; }

    void enter(bool array)
    {
        if (frames_.empty())
            rootObject_ = !array;
        // Nodes and meshes count also when they hold none of the members looked for.
        if (frames_.size() == 2 && !array && frames_[1].array && !frames_[0].array) {
            if (frames_[0].key == "nodes")
                grow(nodeMesh_, frames_[1].items, -1);
            else if (frames_[0].key == "meshes")
                meshCount_ = std::max(meshCount_, frames_[1].items + 1);
        }
        frames_.push_back(Frame{array, 0, {}});
    }

    bool leave()
    {
        frames_.pop_back();
        return valueSeen();
    }

    // A value ended at the current level: the next one in an array has the next index.
    bool valueSeen()
    {
        if (!frames_.empty() && frames_.back().array)
            ++frames_.back().items;
        return true;
    }

    static void grow(std::vector<std::int64_t>& v, std::size_t i, std::int64_t fill)
    {
        if (v.size() <= i)
            v.resize(i + 1, fill);
    }

    std::vector<Frame> frames_;
    std::vector<std::int64_t> nodeMesh_;      // -1: no mesh, -2: not a mesh index
    std::vector<std::int64_t> accessorCount_; // -1: no count
    std::vector<Primitive> primitives_;
    std::size_t meshCount_ = 0;
    bool rootObject_ = false;
    bool hasLatitude_ = false, hasLongitude_ = false;
    double latitude_ = 0.0, longitude_ = 0.0;
};

bool readGlb(const std::string& path, ModelSummary* summary, std::string* error)
{
    modelfile::FileBytes file;
    if (!file.open(path, error))
        return false;
    modelfile::GlbChunks chunks;
    if (!modelfile::splitGlb(file.data(), file.size(), &chunks, error))
        return false;
    SummaryEvents events;
    std::string why;
    if (!modelfile::parseJson(chunks.json, chunks.json + chunks.jsonLength, &events, &why, 64) ||
        !events.rootWasObject()) {
        *error = "JSON chunk does not parse";
        return false;
    }
    events.finish(summary);
    return true;
}

// The first number after "latitude" or "longitude" in a comment line, if any.
bool commentNumber(std::string_view line, const char* name, double* value)
{
    const std::string text = lower(std::string(line));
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
    bool hasLat = false, hasLon = false;
    const bool read = modelfile::forEachLine(
        path,
        [&](std::string_view line) {
            if (line.size() >= 2 && line[0] == 'g' && (line[1] == ' ' || line[1] == '\t')) {
                ++summary->groups;
            } else if (line.size() >= 2 && line[0] == 'f' && (line[1] == ' ' || line[1] == '\t')) {
                const std::int64_t corners = modelfile::faceCorners(line.substr(1));
                if (corners >= 3)
                    summary->triangles += corners - 2;
            } else if (line.substr(0, 16) == "# geo reference:") {
                // Only the writer's own line: the texts' comment lines are the user's words.
                hasLat = commentNumber(line, "latitude", &summary->latitude) || hasLat;
                hasLon = commentNumber(line, "longitude", &summary->longitude) || hasLon;
            }
            return true;
        },
        error);
    if (!read)
        return false;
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
