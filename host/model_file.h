// Reading model files back: the one JSON parser (events, and a tree built from them), binary
// glTF chunks, Wavefront OBJ lines, and files mapped or streamed whatever their size. The
// host's summary and the tests both read models through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace modelfile {

// ---- JSON ----------------------------------------------------------------------------------

// What the parser reports, in document order. A false result stops the parse.
class JsonEvents {
public:
    virtual ~JsonEvents() = default;
    virtual bool beginObject() = 0;
    virtual bool key(std::string_view name) = 0; // unescaped
    virtual bool endObject() = 0;
    virtual bool beginArray() = 0;
    virtual bool endArray() = 0;
    virtual bool string(std::string_view text) = 0; // unescaped
    virtual bool number(double value) = 0;
    virtual bool boolean(bool value) = 0;
    virtual bool null() = 0;
};

// Parses the JSON text [begin, end) (one value, whitespace around it), calling events; nesting
// deeper than maxDepth is an error. false with *error set on malformed text or a stop.
bool parseJson(const char* begin, const char* end, JsonEvents* events, std::string* error, int maxDepth = 256);

// A JSON value as a tree, for files small enough to hold whole.
struct Json {
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    bool has(const std::string& name) const { return type == Object && fields.count(name) != 0; }
    // A null value for a missing key or index.
    const Json& operator[](const std::string& name) const;
    const Json& operator[](std::size_t index) const;
    std::size_t size() const { return type == Array ? items.size() : fields.size(); }
};

// false on malformed text.
bool parseJson(const std::string& text, Json* out);

// ---- Files ---------------------------------------------------------------------------------

// A whole file in memory: mapped when the system can, else read. Read-only.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // false with *error set (the system's reason) when the file cannot be opened or read.
    bool open(const std::string& path, std::string* error);
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapped_ = nullptr; // owned mapping, or null
    std::vector<unsigned char> read_;
};

// ---- Binary glTF ---------------------------------------------------------------------------

struct GlbChunks {
    std::uint32_t version = 0;
    std::uint32_t declaredLength = 0; // the header's total length
    const char* json = nullptr;       // the JSON chunk, within the file's bytes
    std::size_t jsonLength = 0;
    const unsigned char* bin = nullptr; // the BIN chunk, or null when there is none
    std::size_t binLength = 0;
};

// The header and chunks of a .glb in bytes; false with *error set when they are broken.
bool splitGlb(const unsigned char* bytes, std::size_t size, GlbChunks* chunks, std::string* error);

// A .glb held whole: its header fields, the JSON chunk as a tree, the BIN chunk's bytes.
struct GlbFile {
    std::uint32_t version = 0;
    std::uint32_t declaredLength = 0;
    std::size_t fileLength = 0;
    Json json;
    std::vector<std::uint8_t> bin;
};

bool readGlb(const std::string& path, GlbFile* out, std::string* error);

// ---- Wavefront OBJ -------------------------------------------------------------------------

// Calls line for every line of the file (without its line break, CR LF taken as one), read a
// block at a time, whatever the file's size. A false result stops. false with *error set when
// the file cannot be read.
bool forEachLine(const std::string& path, const std::function<bool(std::string_view)>& line, std::string* error);

// The lines an OBJ file is made of, held whole.
struct ObjFile {
    std::vector<std::string> comments; // text after "# "
    std::vector<std::string> groups;   // names of "g" lines, in order
    std::vector<double> vertices;      // x, y, z per "v"
    std::vector<double> normals;       // x, y, z per "vn"
    std::vector<std::vector<std::int64_t>> faces; // 1-based vertex indices per "f"
    std::vector<std::vector<std::int64_t>> faceNormals; // 1-based "vn" indices per "f" (0: none)
    std::vector<std::size_t> facesPerGroup;
    std::vector<std::size_t> verticesPerGroup;
};

bool readObj(const std::string& path, ObjFile* out, std::string* error);

// The corners of an "f" line (the text after "f"): how many words it has.
std::int64_t faceCorners(std::string_view rest);

} // namespace modelfile
