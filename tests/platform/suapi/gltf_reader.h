// Test support: reading back what the stand-in writes. A small JSON reader, a GLB decoder,
// the glTF validator run through node, an OBJ parser and a temporary folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testfiles {

struct Json {
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    bool has(const std::string& key) const { return type == Object && fields.count(key) != 0; }
    // A null value for a missing key or index.
    const Json& operator[](const std::string& key) const;
    const Json& operator[](std::size_t index) const;
    std::size_t size() const { return type == Array ? items.size() : fields.size(); }
};

// false on malformed text.
bool parseJson(const std::string& text, Json* out);

struct GlbFile {
    std::uint32_t version = 0;
    std::uint32_t declaredLength = 0;
    std::size_t fileLength = 0;
    Json json;
    std::vector<std::uint8_t> bin;
};

// Reads the header, the JSON chunk and the BIN chunk; false with a reason on any fault.
bool readGlb(const std::string& path, GlbFile* out, std::string* error);

struct GlbMesh {
    std::vector<float> positions; // x, y, z per vertex
    std::vector<float> normals;
    std::vector<std::uint32_t> indices;
};

// The first primitive of mesh meshIndex, decoded through its accessors and buffer views.
GlbMesh decodeMesh(const GlbFile& file, std::size_t meshIndex);

struct ValidatorReport {
    int exitCode = -1;
    int numErrors = -1;
    int numWarnings = -1;
    std::string output;
};

// Runs tools/validate-gltf.js with node on path. exitCode -1 when node or the validator
// could not be found (the report's output says what is missing).
ValidatorReport validateGltf(const std::string& path);

struct ObjFile {
    std::vector<std::string> comments; // text after "# "
    std::vector<std::string> groups;   // names of "g" lines, in order
    std::vector<double> vertices;      // x, y, z per "v"
    std::vector<std::vector<std::int64_t>> faces; // 1-based indices per "f"
    std::vector<std::size_t> facesPerGroup;
    std::vector<std::size_t> verticesPerGroup;
};

bool readObj(const std::string& path, ObjFile* out, std::string* error);

// A new empty folder under the test temporary directory.
std::string makeTempDir();
bool fileExists(const std::string& path);
std::vector<std::string> listDir(const std::string& dir);
std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

} // namespace testfiles
