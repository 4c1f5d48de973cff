/*
 * Reads exported GLB, JSON and OBJ files back into plain structures that tests can compare, and
 * offers small file helpers. For a GLB, readGlb splits the container, parseJson turns its JSON
 * chunk into a tree, and decodeMesh follows accessor and buffer view indices from that tree into
 * the binary chunk, so readGlb has to succeed first. Validation runs an external node script and
 * parses its output with the same JSON parser. The parsers report bad input through a false
 * return, while an accessor overrun and a failed temp directory are recorded as gtest failures.
 */
#include "tests/platform/suapi/gltf_reader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace testfiles {

namespace {

// Shared result for lookups that find nothing. It is static because the Json index operators
// return references, which must stay valid after the call.
const Json& nullJson()
{
    static const Json value;
    return value;
}

// Recursive descent parser over a borrowed string, which must outlive it. All methods advance the
// one cursor i, and after a false return the cursor may stand in the middle of a token, so parsing
// can't resume.
struct Parser {
    const std::string& s;
    std::size_t i = 0;

    void space()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t'))
            ++i;
    }

    // Moves the cursor only on a match, which lets value() try one word after another from the
    // same place. Near the end of the text compare sees a shorter piece, which simply doesn't
    // match.
    bool literal(const char* word)
    {
        const std::size_t n = std::strlen(word);
        if (s.compare(i, n, word) != 0)
            return false;
        i += n;
        return true;
    }

    // Appends to *out without clearing it, so callers pass an empty string. On success the cursor
    // is just past the closing quote; text that ends before that quote fails.
    bool string(std::string* out)
    {
        if (i >= s.size() || s[i] != '"')
            return false;
        ++i;
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\') {
                if (++i >= s.size())
                    return false;
                const char e = s[i++];
                switch (e) {
                case 'n': *out += '\n'; break;
                case 't': *out += '\t'; break;
                case 'r': *out += '\r'; break;
                case 'b': *out += '\b'; break;
                case 'f': *out += '\f'; break;
                case 'u': {
                    if (i + 4 > s.size())
                        return false;
                    const unsigned long cp = std::strtoul(s.substr(i, 4).c_str(), nullptr, 16);
                    i += 4;
                    if (cp < 0x80) {
                        *out += static_cast<char>(cp);
                    } else if (cp < 0x800) {
                        *out += static_cast<char>(0xc0 | (cp >> 6));
                        *out += static_cast<char>(0x80 | (cp & 0x3f));
                    } else {
                        *out += static_cast<char>(0xe0 | (cp >> 12));
                        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
                        *out += static_cast<char>(0x80 | (cp & 0x3f));
                    }
                    break;
                }
                // Quote, backslash and slash escapes stand for themselves.
                default: *out += e; break;
                }
            } else {
                *out += s[i++];
            }
        }
        if (i >= s.size())
            return false;
        ++i;
        return true;
    }

    // Parses one value of any kind and leaves the cursor right after it, with trailing space
    // unread. *out must be freshly constructed, because null and false rely on the defaults and
    // containers only add to it.
    bool value(Json* out)
    {
        space();
        if (i >= s.size())
            return false;
        const char c = s[i];
        if (c == '{') {
            out->type = Json::Object;
            ++i;
            space();
            if (i < s.size() && s[i] == '}') {
                ++i;
                return true;
            }
            for (;;) {
                // After a comma the loop comes back here and demands another key, so a trailing
                // comma before the brace is rejected.
                space();
                std::string key;
                if (!string(&key))
                    return false;
                space();
                if (i >= s.size() || s[i++] != ':')
                    return false;
                Json item;
                if (!value(&item))
                    return false;
                // With a duplicate key the later value replaces the earlier one.
                out->fields[key] = std::move(item);
                space();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == '}') {
                    ++i;
                    return true;
                }
                return false;
            }
        }
        if (c == '[') {
            out->type = Json::Array;
            ++i;
            space();
            if (i < s.size() && s[i] == ']') {
                ++i;
                return true;
            }
            for (;;) {
                Json item;
                if (!value(&item))
                    return false;
                out->items.push_back(std::move(item));
                space();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == ']') {
                    ++i;
                    return true;
                }
                return false;
            }
        }
        if (c == '"') {
            out->type = Json::String;
            return string(&out->text);
        }
        if (literal("true")) {
            out->type = Json::Bool;
            out->boolean = true;
            return true;
        }
        if (literal("false")) {
            out->type = Json::Bool;
            return true;
        }
        if (literal("null"))
            return true;
        out->type = Json::Number;
        // from_chars ignores the locale and skips no leading space, which space() has already
        // consumed. It also serves as the final check: text that fits no other kind and is no
        // number ends in an error here.
        const auto r = std::from_chars(s.data() + i, s.data() + s.size(), out->number);
        if (r.ec != std::errc())
            return false;
        i = static_cast<std::size_t>(r.ptr - s.data());
        return true;
    }
};

// Reads four bytes as little-endian, so 14 00 00 00 in hex gives 20. Each byte is widened before
// its shift to keep the top one out of the sign bit of an int. The caller guarantees four readable
// bytes.
std::uint32_t u32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Flattens an accessor into count * components values. T has to match the accessor's component
// type, since that field is not consulted here.
template <class T>
std::vector<T> readAccessor(const GlbFile& file, const Json& accessor, std::size_t components)
{
    const Json& view = file.json["bufferViews"][static_cast<std::size_t>(accessor["bufferView"].number)];
    const auto count = static_cast<std::size_t>(accessor["count"].number);
    const std::size_t offset = static_cast<std::size_t>(view["byteOffset"].number + accessor["byteOffset"].number);
    // Without byteStride the elements are tightly packed. Three floats give a stride of 12, so
    // component 1 of element 2 lies at offset + 24 + 4.
    const std::size_t stride = view.has("byteStride") ? static_cast<std::size_t>(view["byteStride"].number)
                                                      : sizeof(T) * components;
    std::vector<T> out;
    out.reserve(count * components);
    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t c = 0; c < components; ++c) {
            const std::size_t at = offset + k * stride + c * sizeof(T);
            // An overrun records a test failure and returns the values read so far, so the result
            // can be shorter than the accessor's count.
            if (at + sizeof(T) > file.bin.size()) {
                ADD_FAILURE() << "accessor reads past the BIN chunk";
                return out;
            }
            T value;
            // Copied bytewise because the offset within the chunk need not be aligned for T.
            std::memcpy(&value, file.bin.data() + at, sizeof(T));
            out.push_back(value);
        }
    }
    return out;
}

} // namespace

// A missing key or a non-object yields the null value rather than an error, so chained lookups
// work even when an outer level is absent. The reference lives as long as this object.
const Json& Json::operator[](const std::string& key) const
{
    if (type != Object)
        return nullJson();
    auto it = fields.find(key);
    return it == fields.end() ? nullJson() : it->second;
}

const Json& Json::operator[](std::size_t index) const
{
    return type == Array && index < items.size() ? items[index] : nullJson();
}

// Resets *out first, so a used Json can be passed again. Anything but white space after the top
// value makes the parse fail, and *out may then hold part of the tree.
bool parseJson(const std::string& text, Json* out)
{
    Parser p{text};
    *out = Json();
    if (!p.value(out))
        return false;
    p.space();
    return p.i == text.size();
}

// Expects a 12-byte header, then a JSON chunk and an optional BIN chunk, each led by a 4-byte
// length and a 4-byte type. On failure *error is set, and *out keeps the fields filled before that
// point.
bool readGlb(const std::string& path, GlbFile* out, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out->fileLength = bytes.size();
    // 20 bytes cover the file header and the first chunk header, which makes the fixed offsets
    // below valid to read.
    if (bytes.size() < 20 || std::memcmp(bytes.data(), "glTF", 4) != 0) {
        *error = "no GLB header";
        return false;
    }
    out->version = u32(&bytes[4]);
    out->declaredLength = u32(&bytes[8]);
    const std::uint32_t jsonLength = u32(&bytes[12]);
    if (std::memcmp(&bytes[16], "JSON", 4) != 0 || 20 + std::size_t{jsonLength} > bytes.size()) {
        *error = "bad JSON chunk";
        return false;
    }
    const std::string text(reinterpret_cast<const char*>(&bytes[20]), jsonLength);
    if (!parseJson(text, &out->json)) {
        *error = "JSON chunk does not parse";
        return false;
    }
    std::size_t at = 20 + jsonLength;
    // Fewer than 8 bytes left means there is no BIN chunk, which still counts as success. With a
    // JSON length of 64, at is 84, the type sits at 88 and the data starts at 92.
    if (at + 8 <= bytes.size()) {
        const std::uint32_t binLength = u32(&bytes[at]);
        if (std::memcmp(&bytes[at + 4], "BIN\0", 4) != 0 || at + 8 + binLength > bytes.size()) {
            *error = "bad BIN chunk";
            return false;
        }
        out->bin.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + binLength));
    }
    return true;
}

// Decodes only the first primitive of the mesh. Normals stay empty when the primitive has none.
GlbMesh decodeMesh(const GlbFile& file, std::size_t meshIndex)
{
    GlbMesh mesh;
    const Json& primitive = file.json["meshes"][meshIndex]["primitives"][0];
    const Json& accessors = file.json["accessors"];
    mesh.positions = readAccessor<float>(
        file, accessors[static_cast<std::size_t>(primitive["attributes"]["POSITION"].number)], 3);
    if (primitive["attributes"].has("NORMAL"))
        mesh.normals = readAccessor<float>(
            file, accessors[static_cast<std::size_t>(primitive["attributes"]["NORMAL"].number)], 3);
    const Json& indices = accessors[static_cast<std::size_t>(primitive["indices"].number)];
    // Component type 5123 is read as 16-bit indices and widened; every other type is read as
    // 32-bit.
    if (indices["componentType"].number == 5123) {
        for (std::uint16_t v : readAccessor<std::uint16_t>(file, indices, 1))
            mesh.indices.push_back(v);
    } else {
        mesh.indices = readAccessor<std::uint32_t>(file, indices, 1);
    }
    return mesh;
}

// If the package, node or the pipe is missing, the reason goes into output and the other fields
// keep their initial values.
ValidatorReport validateGltf(const std::string& path)
{
    ValidatorReport report;
    const std::string tools = std::string(VENDRAL_SOURCE_DIR) + "/tools";
    const std::string script = tools + "/validate-gltf.js";
    if (!fileExists(tools + "/node_modules/gltf-validator/package.json")) {
        report.output = "tools/node_modules has no gltf-validator: run scripts/setup.sh (npm ci in tools/)";
        return report;
    }
    std::string node;
    // The first executable candidate wins; PATH is not searched.
    for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node", "/usr/bin/nodejs"})
        if (access(candidate, X_OK) == 0) {
            node = candidate;
            break;
        }
    if (node.empty()) {
        report.output = "node not found";
        return report;
    }
    const std::string command = "'" + node + "' '" + script + "' '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        report.output = "popen failed";
        return report;
    }
    char buf[4096];
    std::size_t n;
    // Reads to end of file before pclose, so the script can't block on a full pipe or lose output.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        report.output.append(buf, n);
    const int status = pclose(pipe);
    // An exit by signal has no exit code and is reported as -1.
    report.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Json json;
    // stderr is merged into the output, so any text around the JSON makes this parse fail and
    // leaves both counts untouched.
    if (parseJson(report.output, &json)) {
        report.numErrors = static_cast<int>(json["issues"]["numErrors"].number);
        report.numWarnings = static_cast<int>(json["issues"]["numWarnings"].number);
    }
    return report;
}

// Appends to *out, so pass an empty one. Coordinates go into one flat list, three per vertex. The
// first line of an unknown kind stops the read with an error, and what was read before it stays.
bool readObj(const std::string& path, ObjFile* out, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) {
            out->comments.push_back(line.substr(2));
        } else if (line.rfind("g ", 0) == 0) {
            // The three group lists grow together and share an index. Later v and f lines count
            // towards the last group, while those before any group are stored but counted nowhere.
            out->groups.push_back(line.substr(2));
            out->facesPerGroup.push_back(0);
            out->verticesPerGroup.push_back(0);
        } else if (line.rfind("v ", 0) == 0) {
            const char* p = line.c_str() + 2;
            const char* end = line.c_str() + line.size();
            for (int k = 0; k < 3; ++k) {
                // from_chars doesn't skip spaces itself. For "v 1 2.5 -3" each pass steps over one
                // gap and then resumes at r.ptr.
                while (p < end && *p == ' ')
                    ++p;
                double v;
                const auto r = std::from_chars(p, end, v);
                if (r.ec != std::errc()) {
                    *error = "bad v line: " + line;
                    return false;
                }
                out->vertices.push_back(v);
                p = r.ptr;
            }
            if (!out->verticesPerGroup.empty())
                ++out->verticesPerGroup.back();
        } else if (line.rfind("f ", 0) == 0) {
            std::vector<std::int64_t> face;
            std::istringstream fields(line.substr(2));
            std::int64_t index;
            // Indices are stored as written, and a face may have any number of them.
            while (fields >> index)
                face.push_back(index);
            out->faces.push_back(face);
            if (!out->facesPerGroup.empty())
                ++out->facesPerGroup.back();
        } else if (line.rfind("s ", 0) == 0 || line.empty()) {
            // smoothing groups carry nothing the tests look at
        } else {
            *error = "unexpected line: " + line;
            return false;
        }
    }
    return true;
}

// Creates a fresh directory and returns it without a trailing slash. If that fails, a test failure
// is recorded and the shared temp directory is returned instead. Nothing here removes the
// directory.
std::string makeTempDir()
{
    std::string base = ::testing::TempDir();
    if (base.empty() || base.back() != '/')
        base += '/';
    std::string pattern = base + "vendral-model-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed";
        return base;
    }
    return std::string(buf.data());
}

// True for directories too, as it only asks whether stat succeeds.
bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Names come in the order readdir gives them, unsorted. A directory that can't be opened looks the
// same as an empty one.
std::vector<std::string> listDir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A file that can't be opened gives an empty string, just like an empty file. Binary mode keeps
// line endings as they are.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces existing content. The stream closes on return, so the text can be read back right after
// the call.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

} // namespace testfiles
