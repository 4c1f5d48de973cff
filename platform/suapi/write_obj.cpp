// Wavefront OBJ writer: a comment header with the geo reference and the shadow-info texts,
// then one "g" per set of entities that holds faces (the root as "model", groups as
// "group N" in the order they were added, depth first), each with its own "v" lines in
// metres (x east, y north, z up) and 1-based "f" lines counted over the whole file.
#include "platform/suapi/file_out.h"
#include "platform/suapi/suapi_internal.h"

namespace suapi {

namespace {

// A text for a comment line: line breaks and other control characters become spaces.
std::string commentText(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return out;
}

struct ObjWriter {
    FileOut& out;
    double mpu;
    std::size_t written = 0; // vertices before the current group
    std::int64_t groupNumber = 0;

    void entities(const Entities& e, bool root)
    {
        if (e.faceCount() > 0) {
            out.put(root ? std::string("g model\n") : [&] {
                std::string g = "g group_";
                appendInt(g, groupNumber);
                g += '\n';
                return g;
            }());
            for (std::size_t v = 0; v < e.vertexCount() && out.ok(); ++v) {
                out.put("v ", 2);
                out.putNumber(e.points[v * 3] * mpu);
                out.put(" ", 1);
                out.putNumber(e.points[v * 3 + 1] * mpu);
                out.put(" ", 1);
                out.putNumber(e.points[v * 3 + 2] * mpu);
                out.put("\n", 1);
            }
            bool allSoft = true;
            for (const Edge& edge : e.edges)
                allSoft = allSoft && (edge.second & kSoftBit) != 0;
            out.put(allSoft ? std::string("s 1\n") : std::string("s off\n"));
            for (std::size_t f = 0; f < e.faceCount() && out.ok(); ++f) {
                out.put("f", 1);
                for (std::uint32_t c = e.faceBegin(f); c < e.faceEnd(f); ++c) {
                    out.put(" ", 1);
                    out.putInt(static_cast<std::int64_t>(written + e.faceVertices[c] + 1));
                }
                out.put("\n", 1);
            }
            written += e.vertexCount();
        }
        for (const Group* g : e.groups) {
            ++groupNumber;
            entities(g->entities, false);
        }
    }
};

} // namespace

SUResult writeObj(const Model& model, const char* path)
{
    const double mpu = metresPerUnit(model.units);
    FileOut out;
    if (!out.open(path))
        return SU_ERROR_WRITE_FAILED;
    out.put(std::string("# Vendral model; lengths in metres, x east, y north, z up\n"));
    // The texts first: a reader that takes the last latitude it sees in the comments then
    // gets the geo reference's, whatever the texts say.
    for (const char* key : {"City", "Country"}) {
        auto it = model.shadow.values.find(key);
        if (it == model.shadow.values.end() || it->second.type != SUTypedValueType_String)
            continue;
        out.put(std::string("# ") + key + ": " + commentText(it->second.text) + "\n");
    }
    if (model.geo.isSet) {
        out.put(std::string("# geo reference: latitude "));
        out.putNumber(model.geo.latitude);
        out.put(std::string(" longitude "));
        out.putNumber(model.geo.longitude);
        out.put(std::string(" altitude "));
        out.putNumber(model.geo.altitude * mpu);
        out.put(std::string(" m\n"));
    }
    ObjWriter writer{out, mpu};
    writer.entities(model.root, true);
    return out.commit() ? SU_ERROR_NONE : SU_ERROR_WRITE_FAILED;
}

} // namespace suapi
