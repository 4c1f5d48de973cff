/*
 * Draws a model file as a picture seen from straight above and saves it as a PNG. writePreview
 * picks a loader by extension, and loadObj or loadGlb turns the file into a Scene: meshes with x
 * east, y north and z up, plus the decoded textures they point to by index. render then projects
 * the triangles onto a pixel grid, keeps the highest surface at each pixel and colours it from the
 * texture or by hill shading. The loaders must finish the whole Scene first, because the grid's
 * scale comes from the bounds of all its meshes.
 */
#include "host/preview.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "host/model_file.h"
#include "platform/pictures/picture_codec.h"

namespace {

using modelfile::Json;

// Triangles in the model's frame: x east, y north, z up.
struct Mesh {
    std::vector<float> points;  // x, y, z per vertex
    std::vector<float> normals; // per vertex, or empty
    std::vector<float> uv;      // per vertex (v from the top), or empty
    // Three vertex numbers per triangle, counted within this mesh; vertex i has its x at points[3
    // * i] and its u at uv[2 * i].
    std::vector<std::uint32_t> triangles;
    int texture = -1; // into the textures, or -1
};

struct Scene {
    std::vector<Mesh> meshes;
    std::vector<pictures::Rgba> textures;
};

// A missing member reads as 0, since Json's operator[] gives a null value whose number is 0.
// Optional members such as byteOffset rely on this.
std::size_t asSize(const Json& j) { return static_cast<std::size_t>(j.number); }

// Accessor a's values as floats (components each) or as indices.
bool readAccessor(const modelfile::GlbFile& f, std::size_t a, std::vector<float>* floats,
                  std::vector<std::uint32_t>* indices)
{
    // The caller passes exactly one of floats and indices; the other is null and selects how the
    // values are read. Values are appended, so the target should start empty.
    const Json& acc = f.json["accessors"][a];
    const Json& view = f.json["bufferViews"][asSize(acc["bufferView"])];
    const std::size_t count = asSize(acc["count"]);
    const std::string type = acc["type"].text;
    const std::size_t components = type == "VEC3" ? 3 : type == "VEC2" ? 2 : 1;
    const int ct = static_cast<int>(acc["componentType"].number);
    // Bytes per component: 4 for glTF's float (5126) and unsigned int (5125), 2 for unsigned short
    // (5123), 1 for the rest.
    const std::size_t size = ct == 5126 || ct == 5125 ? 4 : ct == 5123 ? 2 : 1;
    // Without a byteStride the elements are tightly packed, so VEC3 floats lie 12 bytes apart.
    const std::size_t stride = view.has("byteStride") ? asSize(view["byteStride"]) : components * size;
    const std::size_t base = asSize(view["byteOffset"]) + asSize(acc["byteOffset"]);
    // The last element needs only its own bytes, not a full stride: 3 VEC3 floats at stride 16
    // need 2 * 16 + 12 = 44 bytes after base, not 48. The test of count keeps count - 1 from
    // wrapping round when there are no elements.
    if (count && base + (count - 1) * stride + components * size > f.bin.size())
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = f.bin.data() + base + i * stride;
        for (std::size_t c = 0; c < components; ++c, p += size) {
            if (floats && size == 2) {
                std::uint16_t v; // normalized
                std::memcpy(&v, p, 2);
                floats->push_back(v / 65535.0f);
            } else if (floats) {
                float v;
                // Copied rather than read through a cast pointer, because the offset in the file
                // need not be aligned for a float. The bytes are taken as they stand, which
                // expects a little-endian host like glTF's own order.
                std::memcpy(&v, p, 4);
                floats->push_back(v);
            } else if (size == 4) {
                std::uint32_t v;
                std::memcpy(&v, p, 4);
                indices->push_back(v);
            } else if (size == 2) {
                std::uint16_t v;
                std::memcpy(&v, p, 2);
                indices->push_back(v);
            } else {
                indices->push_back(*p);
            }
        }
    }
    return true;
}

bool loadGlb(const std::string& path, Scene* scene, std::string* error)
{
    modelfile::GlbFile f;
    if (!modelfile::readGlb(path, &f, error))
        return false;
    const Json& images = f.json["images"];
    // With no images member the size is 0 and the loop does not run, so an untextured model loads
    // too.
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Json& view = f.json["bufferViews"][asSize(images[i]["bufferView"])];
        const std::size_t at = asSize(view["byteOffset"]), n = asSize(view["byteLength"]);
        pictures::Rgba picture;
        if (at + n > f.bin.size() || !pictures::decodePicture(f.bin.data() + at, n, &picture, error))
            return false;
        // Each image adds exactly one texture or the load fails, so a texture's position here
        // equals its image's number. The "source" looked up for a mesh below depends on that.
        scene->textures.push_back(std::move(picture));
    }
    const Json& meshes = f.json["meshes"];
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        // Each glTF mesh gives one Mesh, built from its first primitive.
        const Json& prim = meshes[m]["primitives"][std::size_t{0}];
        const Json& attr = prim["attributes"];
        Mesh mesh;
        std::vector<float> p;
        if (!readAccessor(f, asSize(attr["POSITION"]), &p, nullptr) ||
            !readAccessor(f, asSize(prim["indices"]), nullptr, &mesh.triangles))
            return *error = "a mesh's accessors are broken", false;
        std::vector<float> n;
        if (attr.has("NORMAL") && !readAccessor(f, asSize(attr["NORMAL"]), &n, nullptr))
            return *error = "a mesh's normals are broken", false;
        if (attr.has("TEXCOORD_0") && !readAccessor(f, asSize(attr["TEXCOORD_0"]), &mesh.uv, nullptr))
            return *error = "a mesh's texture coordinates are broken", false;
        // glTF is y up: (x, y, z) is (east, up, -north).
        for (std::size_t v = 0; v + 2 < p.size(); v += 3) {
            // For example (1, 2, 3) becomes (1, -3, 2). This is a rotation, not a mirroring, so
            // the triangles keep their winding and the face normals computed in render keep their
            // side.
            mesh.points.insert(mesh.points.end(), {p[v], -p[v + 2], p[v + 1]});
            if (!n.empty())
                mesh.normals.insert(mesh.normals.end(), {n[v], -n[v + 2], n[v + 1]});
        }
        // The picture is reached by number through material, texture and image. Without texture
        // coordinates it could not be placed, so the mesh then stays untextured.
        if (!mesh.uv.empty() && prim.has("material")) {
            const Json& material = f.json["materials"][asSize(prim["material"])];
            const Json& texture = material["pbrMetallicRoughness"]["baseColorTexture"];
            if (texture.has("index"))
                mesh.texture = static_cast<int>(f.json["textures"][asSize(texture["index"])]["source"].number);
        }
        // render indexes the textures with any number that is not negative, so one past the end
        // must become -1 here.
        if (mesh.texture < 0 || mesh.texture >= static_cast<int>(scene->textures.size()))
            mesh.texture = -1;
        scene->meshes.push_back(std::move(mesh));
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    // The slash is kept so that a file name can be appended directly: "a/b.obj" gives "a/", and
    // "b.obj" gives "", the current folder.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool readWhole(const std::string& path, std::string* bytes)
{
    // Only a file that cannot be opened gives false; an empty one gives true and no bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    *bytes = s.str();
    return true;
}

// The .mtl's pictures by material name.
void loadMtl(const std::string& mtlPath, Scene* scene, std::map<std::string, int>* byName)
{
    // A library that cannot be opened yields no lines, so its materials simply stay unknown and
    // the model is still drawn.
    std::ifstream in(mtlPath);
    std::string line, current;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "newmtl") {
            words >> current;
        } else if (key == "map_Kd" && !current.empty()) {
            std::string file, bytes;
            // Takes the rest of the line, so a picture's name may contain spaces.
            std::getline(words >> std::ws, file);
            pictures::Rgba picture;
            // The decoder's reason is dropped on purpose of the flow here: a picture that cannot
            // be read leaves its material out of byName, and the faces using it are shaded instead
            // of failing the load.
            std::string why;
            if (readWhole(folderOf(mtlPath) + file, &bytes) &&
                pictures::decodePicture(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &picture,
                                        &why)) {
                (*byName)[current] = static_cast<int>(scene->textures.size());
                scene->textures.push_back(std::move(picture));
            }
        }
    }
}

bool loadObj(const std::string& path, Scene* scene, std::string* error)
{
    std::vector<float> v, vt;
    std::map<std::string, int> byName;
    std::map<std::int64_t, std::uint32_t> vertexOf; // (v, vt) pair's vertex in the current mesh
    Mesh mesh;
    // Ends the current mesh and starts an empty one; a mesh without triangles is dropped. vertexOf
    // must be cleared at the same time, because its numbers count vertices of the mesh just ended.
    auto flush = [&] {
        if (!mesh.triangles.empty())
            scene->meshes.push_back(std::move(mesh));
        mesh = Mesh();
        vertexOf.clear();
    };
    const bool ok = modelfile::forEachLine(
        path,
        [&](std::string_view line) {
            std::istringstream words{std::string(line)};
            std::string key;
            words >> key;
            if (key == "v") {
                float x = 0, y = 0, z = 0;
                words >> x >> y >> z;
                v.insert(v.end(), {x, y, z});
            } else if (key == "vt") {
                float s = 0, t = 0;
                words >> s >> t;
                // OBJ counts t from the bottom while Mesh wants it from the top, so 0.25 is stored
                // as 0.75.
                vt.insert(vt.end(), {s, 1.0f - t});
            } else if (key == "g") {
                flush();
            } else if (key == "mtllib") {
                std::string name;
                std::getline(words >> std::ws, name);
                // The pictures are loaded as soon as the line is met, since a later usemtl looks
                // its name up in byName.
                loadMtl(folderOf(path) + name, scene, &byName);
            } else if (key == "usemtl") {
                std::string name;
                words >> name;
                const auto it = byName.find(name);
                mesh.texture = it == byName.end() ? -1 : it->second;
            } else if (key == "f") {
                std::vector<std::uint32_t> corners;
                std::string word;
                while (words >> word) {
                    // atoll stops at the first character that is no digit: "5/2/7" gives a = 5 and
                    // b = 2, while "5//7" and "5" give b = 0, meaning no texture coordinate.
                    const long long a = std::atoll(word.c_str());
                    const auto slash = word.find('/');
                    const long long b = slash == std::string::npos ? 0 : std::atoll(word.c_str() + slash + 1);
                    // Indices are 1-based, so 0, negative numbers and words without a number stop
                    // the load, as does a vertex not yet defined: a = 4 needs 12 floats in v.
                    if (a < 1 || std::size_t(a) * 3 > v.size())
                        return false;
                    // Packs the pair into one number, a in the upper 32 bits and b in the lower:
                    // (3, 7) gives 3 * 4294967296 + 7 = 12884901895. A position used with two
                    // different texture coordinates thus becomes two vertices, since Mesh holds
                    // one uv pair per vertex.
                    const std::int64_t key2 = a * 4294967296LL + b;
                    auto [it, fresh] = vertexOf.try_emplace(key2, static_cast<std::uint32_t>(mesh.points.size() / 3));
                    if (fresh) {
                        mesh.points.insert(mesh.points.end(), v.begin() + (a - 1) * 3, v.begin() + a * 3);
                        // A corner without a valid texture coordinate adds none, which leaves uv
                        // shorter than the points call for; the check after reading detects this
                        // by size.
                        if (b >= 1 && std::size_t(b) * 2 <= vt.size())
                            mesh.uv.insert(mesh.uv.end(), vt.begin() + (b - 1) * 2, vt.begin() + b * 2);
                    }
                    corners.push_back(it->second);
                }
                // Splits the polygon into a fan around its first corner: four corners give (0, 1,
                // 2) and (0, 2, 3). Fewer than three give no triangle.
                for (std::size_t c = 1; c + 1 < corners.size(); ++c)
                    mesh.triangles.insert(mesh.triangles.end(), {corners[0], corners[c], corners[c + 1]});
            }
            return true;
        },
        error);
    // The last group has no "g" line after it to end it.
    flush();
    // render reads uv by vertex number, so a mesh keeps its texture only with a pair for every
    // vertex: 4 vertices need 8 floats. Otherwise the whole mesh is shaded.
    for (Mesh& m : scene->meshes)
        if (m.uv.size() != m.points.size() / 3 * 2) {
            m.uv.clear();
            m.texture = -1;
        }
    // A stop from the face check brings no message of its own, while a read failure does, and that
    // one is kept. The caller's string must therefore be empty on entry.
    if (!ok && error->empty())
        *error = "a face names a vertex that is not there";
    return ok;
}

// u and v run from 0 to 1 from the top left corner. Taking off 0.5 puts texel centres at whole
// numbers: with width 4, u = 0.5 gives x = 1.5, halfway between texels 1 and 2.
void sample(const pictures::Rgba& t, float u, float v, std::uint8_t out[4])
{
    // Bilinear, clamped to the edge, as the .glb's sampler says.
    const float x = std::clamp(u * t.width - 0.5f, 0.0f, float(t.width - 1));
    const float y = std::clamp(v * t.height - 0.5f, 0.0f, float(t.height - 1));
    // The clamped values are not negative, so the cast rounds down. At the last column or row the
    // neighbour is the same texel, which keeps the reads inside the picture.
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, t.width - 1), y1 = std::min(y0 + 1, t.height - 1);
    const float fx = x - x0, fy = y - y0;
    for (int c = 0; c < 4; ++c) {
        const float top = t.at(x0, y0)[c] * (1 - fx) + t.at(x1, y0)[c] * fx;
        const float bottom = t.at(x0, y1)[c] * (1 - fx) + t.at(x1, y1)[c] * fx;
        out[c] = static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
}

// The longer side of the model's extent gets mostSide pixels and the other follows in proportion:
// 200 by 100 units with mostSide 512 give pixels of 0.390625 units and a picture of 512 by 256.
// mostSide must be at least 1.
pictures::Rgba render(const Scene& scene, int mostSide)
{
    float lo[2] = {HUGE_VALF, HUGE_VALF}, hi[2] = {-HUGE_VALF, -HUGE_VALF};
    for (const Mesh& m : scene.meshes)
        for (std::size_t v = 0; v + 2 < m.points.size(); v += 3)
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min(lo[k], m.points[v + k]);
                hi[k] = std::max(hi[k], m.points[v + k]);
            }
    // The lower limit keeps pixel above zero when all points share the same x and y.
    const double spanX = std::max(1e-9, double(hi[0]) - lo[0]), spanY = std::max(1e-9, double(hi[1]) - lo[1]);
    const double pixel = std::max(spanX, spanY) / mostSide;
    pictures::Rgba out;
    // The clamp catches a quotient that rounding pushes just above mostSide, and gives a very thin
    // model at least one pixel.
    out.width = std::clamp(static_cast<int>(std::ceil(spanX / pixel)), 1, mostSide);
    out.height = std::clamp(static_cast<int>(std::ceil(spanY / pixel)), 1, mostSide);
    // All zero means fully transparent, which is what pixels that no triangle covers remain.
    out.pixels.assign(std::size_t(out.width) * out.height * 4, 0);
    std::vector<float> depth(std::size_t(out.width) * out.height, -HUGE_VALF);
    // Towards the light: azimuth 315 degrees (north-west), 45 degrees up.
    const double light[3] = {-0.5, 0.5, std::sqrt(0.5)};
    for (const Mesh& m : scene.meshes) {
        const pictures::Rgba* texture = m.texture >= 0 ? &scene.textures[std::size_t(m.texture)] : nullptr;
        for (std::size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
            const std::uint32_t idx[3] = {m.triangles[t], m.triangles[t + 1], m.triangles[t + 2]};
            double px[3], py[3];
            bool inRange = true;
            for (int k = 0; k < 3; ++k) {
                // The loaders do not compare a .glb's indices with its vertex count, so a triangle
                // with an index out of range is skipped whole here, before its points are read.
                inRange = inRange && std::size_t(idx[k]) * 3 + 2 < m.points.size();
                if (!inRange)
                    break;
                px[k] = (m.points[idx[k] * 3] - lo[0]) / pixel;
                // Rows count downwards from the northern edge, so y is turned round.
                py[k] = (hi[1] - m.points[idx[k] * 3 + 1]) / pixel;
            }
            if (!inRange)
                continue;
            // Twice the signed area in pixels. Triangles close to zero, such as vertical walls
            // seen from above, cover nothing and would make the divisions below blow up.
            const double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
            if (std::fabs(area) < 1e-12)
                continue;
            // The face's own normal, for faces without vertex normals.
            double fn[3];
            {
                const float* a = &m.points[idx[0] * 3];
                const float* b = &m.points[idx[1] * 3];
                const float* c = &m.points[idx[2] * 3];
                const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
                const double w[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
                // The cross product of two edges, in model coordinates rather than pixels. It
                // points up when the corners run counterclockwise seen from above, and its length
                // is evened out at shading.
                fn[0] = u[1] * w[2] - u[2] * w[1];
                fn[1] = u[2] * w[0] - u[0] * w[2];
                fn[2] = u[0] * w[1] - u[1] * w[0];
            }
            // The box around the triangle, cut to the picture so that the pixel and depth accesses
            // stay in range.
            const int x0 = std::max(0, static_cast<int>(std::floor(std::min({px[0], px[1], px[2]}))));
            const int x1 = std::min(out.width - 1, static_cast<int>(std::ceil(std::max({px[0], px[1], px[2]}))));
            const int y0 = std::max(0, static_cast<int>(std::floor(std::min({py[0], py[1], py[2]}))));
            const int y1 = std::min(out.height - 1, static_cast<int>(std::ceil(std::max({py[0], py[1], py[2]}))));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const double cx = x + 0.5, cy = y + 0.5;
                    double b[3];
                    // Weights of the three corners at the pixel's centre, adding up to 1. Dividing
                    // by the signed area makes them positive inside for either winding. With
                    // corners (0, 0), (4, 0), (0, 4) the area is 16, and the centre (0.5, 0.5)
                    // gets 0.75, 0.125 and 0.125.
                    b[0] = ((px[1] - cx) * (py[2] - cy) - (px[2] - cx) * (py[1] - cy)) / area;
                    b[1] = ((px[2] - cx) * (py[0] - cy) - (px[0] - cx) * (py[2] - cy)) / area;
                    b[2] = 1 - b[0] - b[1];
                    // The small tolerance keeps rounding from leaving gaps along an edge shared by
                    // two triangles.
                    if (b[0] < -1e-9 || b[1] < -1e-9 || b[2] < -1e-9)
                        continue;
                    float z = 0;
                    for (int k = 0; k < 3; ++k)
                        z += static_cast<float>(b[k]) * m.points[idx[k] * 3 + 2];
                    // The view is from above, so the greater z wins; at equal height the triangle
                    // drawn later replaces the earlier one.
                    float& d = depth[std::size_t(y) * out.width + x];
                    if (z < d)
                        continue;
                    d = z;
                    std::uint8_t* dst = out.at(x, y);
                    if (texture) {
                        float u = 0, v = 0;
                        for (int k = 0; k < 3; ++k) {
                            u += static_cast<float>(b[k]) * m.uv[idx[k] * 2];
                            v += static_cast<float>(b[k]) * m.uv[idx[k] * 2 + 1];
                        }
                        // The texture's colour and alpha are taken as they are, without shading.
                        sample(*texture, u, v, dst);
                        continue;
                    }
                    double n[3] = {fn[0], fn[1], fn[2]};
                    if (!m.normals.empty())
                        for (int c = 0; c < 3; ++c)
                            n[c] = b[0] * m.normals[idx[0] * 3 + c] + b[1] * m.normals[idx[1] * 3 + c] +
                                   b[2] * m.normals[idx[2] * 3 + c];
                    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    // light has length 1 (0.25 + 0.25 + 0.5), so only n is divided by its length.
                    // Level ground gives 0.7071 and so grey 180; faces turned away from the light
                    // are black.
                    const double shade =
                        len > 0 ? std::max(0.0, (n[0] * light[0] + n[1] * light[1] + n[2] * light[2]) / len) : 0.0;
                    const auto g = static_cast<std::uint8_t>(std::lround(255 * shade));
                    dst[0] = dst[1] = dst[2] = g;
                    dst[3] = 255;
                }
        }
    }
    return out;
}

bool endsWithNoCase(const std::string& s, const char* tail)
{
    // tail must be given in lower case, since only the characters of s are lowered.
    const std::size_t n = std::strlen(tail);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i])
            return false;
    return true;
}

} // namespace

bool writePreview(const std::string& modelPath, const std::string& pngPath, std::string* error, int mostSide)
{
    Scene scene;
    // Any name that does not end in .obj is read as a .glb.
    const bool read = endsWithNoCase(modelPath, ".obj") ? loadObj(modelPath, &scene, error)
                                                        : loadGlb(modelPath, &scene, error);
    if (!read)
        return false;
    bool anyFace = false;
    for (const Mesh& m : scene.meshes)
        anyFace = anyFace || !m.triangles.empty();
    // Without this check such a model would give a fully transparent picture and report success.
    if (!anyFace) {
        *error = "the model holds no faces";
        return false;
    }
    const pictures::Rgba picture = render(scene, mostSide);
    std::string png;
    if (!pictures::encodePng(picture, &png)) {
        *error = "the picture could not be encoded";
        return false;
    }
    // Written beside the target and renamed at the end, so pngPath does not show a half-written
    // picture and an earlier one survives a failed write.
    const std::string temp = pngPath + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        *error = "cannot write " + pngPath + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // Closing comes first, so the file is closed on every path, and it counts as part of writing
    // because buffered bytes may fail only then. The rename happens only when both went well;
    // otherwise the partial file is removed.
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), pngPath.c_str()) != 0) {
        *error = "cannot write " + pngPath + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}
