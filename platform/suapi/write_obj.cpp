// Wavefront OBJ writer: a comment header with the geo reference and the shadow-info texts,
// then one "g" per set of entities that holds faces (the root as "model", groups as
// "group N" in the order they were added, depth first), each with its own "v" lines in
// metres (x east, y north, z up) and 1-based "f" lines counted over the whole file.
//
// The groups' text is made in pieces (a group, or a run of a big group's vertices or faces)
// on helper threads and written in file order, so the bytes are those of one sequential pass.
#include <algorithm>
#include <deque>
#include <memory>

#include "platform/os/threads.h"
#include "platform/suapi/file_out.h"
#include "platform/suapi/glb_pictures.h"
#include "platform/suapi/obj_materials.h"
#include "platform/suapi/number_text.h"
#include "platform/suapi/ordered_pieces.h"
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

// A run of one group's text: its "g" line and vertices [vBegin, vEnd), then its "s" line and
// faces [fBegin, fEnd), each part only where asked for.
struct ObjPiece {
    const Entities* e;
    std::int64_t groupNumber; // 0 for the root, written as "model"
    std::size_t vertexBase;   // vertices of the file before this group's
    bool head;                // the "g" line
    std::size_t vBegin, vEnd;
    bool shading; // the "s" line
    std::size_t fBegin, fEnd;
    std::size_t uvBase;          // "vt" lines of the file before this group's
    const std::string* material; // the "usemtl" name when the faces are textured, else null
};

bool textured(const Entities& e) { return e.material && e.material->texture && e.uv.size() == 2 * e.vertexCount(); }

// Vertices or faces a piece holds at most: some 600 kB of text, which the output buffer takes in one go.
constexpr std::size_t kPieceItems = std::size_t{8} << 10;

// The .mtl names of the textured materials, in the order the groups first use them.
struct ObjMaterials {
    GlbPictures pictures;
    std::deque<std::string> names; // a deque: pieces point at its names

    const std::string* nameOf(const Material* m)
    {
        const auto i = static_cast<std::size_t>(pictures.materialOf(m) - 1);
        if (i == names.size()) {
            // One word, unique within the file.
            std::string name;
            for (char c : m->name)
                name += static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '\\' || c == 0x7f ? '_' : c;
            for (const std::string& other : names)
                if (other == name) {
                    name += '_';
                    name += std::to_string(i + 1);
                    break;
                }
            names.push_back(name);
        }
        return &names[i];
    }
};

void collectPieces(const Entities& e, bool root, std::int64_t& groupNumber, std::size_t& vertexBase,
                   std::size_t& uvBase, ObjMaterials& materials, std::vector<ObjPiece>& out)
{
    if (e.faceCount() > 0) {
        const std::size_t vertices = e.vertexCount(), faces = e.faceCount();
        const std::int64_t number = root ? 0 : groupNumber;
        const std::string* material = textured(e) ? materials.nameOf(e.material) : nullptr;
        if (vertices + faces <= kPieceItems) {
            out.push_back({&e, number, vertexBase, true, 0, vertices, true, 0, faces, uvBase, material});
        } else {
            for (std::size_t v = 0; v == 0 || v < vertices; v += kPieceItems)
                out.push_back({&e, number, vertexBase, v == 0, v, std::min(vertices, v + kPieceItems), false, 0, 0,
                               uvBase, material});
            for (std::size_t f = 0; f < faces; f += kPieceItems)
                out.push_back({&e, number, vertexBase, false, 0, 0, f == 0, f, std::min(faces, f + kPieceItems),
                               uvBase, material});
        }
        vertexBase += vertices;
        if (material)
            uvBase += vertices;
    }
    for (const Group* g : e.groups) {
        ++groupNumber;
        collectPieces(g->entities, false, groupNumber, vertexBase, uvBase, materials, out);
    }
}

std::size_t mostBytes(const ObjPiece& p)
{
    std::size_t n = 32 + kMostIntChars; // "g group_N\n" and "s off\n"
    const bool uv = p.material != nullptr;
    if (uv)
        n += 8 + p.material->size(); // "usemtl name\n"
    n += (p.vEnd - p.vBegin) * (4 + 3 * kMostDoubleChars + (uv ? 4 + 2 * kMostDoubleChars : 0));
    for (std::size_t f = p.fBegin; f < p.fEnd; ++f)
        n += 2 + (p.e->faceEnd(f) - p.e->faceBegin(f)) * (1 + (uv ? 2 : 1) * (1 + kMostIntChars));
    return n;
}

char* writeText(char* out, const char* text)
{
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

// The piece's text into out, which holds mostBytes(p); returns its end.
char* writePiece(char* out, const ObjPiece& p, double mpu)
{
    const Entities& e = *p.e;
    if (p.head) {
        if (p.groupNumber == 0) {
            out = writeText(out, "g model\n");
        } else {
            out = writeText(out, "g group_");
            out = writeUnsigned(out, static_cast<std::uint64_t>(p.groupNumber));
            *out++ = '\n';
        }
    }
    for (std::size_t v = p.vBegin; v < p.vEnd; ++v) {
        double point[3];
        e.point(v, point);
        *out++ = 'v';
        for (int k = 0; k < 3; ++k) {
            *out++ = ' ';
            out = writeDouble(out, point[k] * mpu);
        }
        *out++ = '\n';
        if (p.material) {
            out = writeText(out, "vt ");
            out = writeDouble(out, e.uv[2 * v] / kUvUnit);
            *out++ = ' ';
            out = writeDouble(out, e.uv[2 * v + 1] / kUvUnit);
            *out++ = '\n';
        }
    }
    if (p.shading && p.material) {
        out = writeText(out, "usemtl ");
        out = writeText(out, p.material->c_str());
        *out++ = '\n';
    }
    if (p.shading) {
        bool allSoft = true;
        for (const Edge& edge : e.edges)
            allSoft = allSoft && (edge.second & kSoftBit) != 0;
        out = writeText(out, allSoft ? "s 1\n" : "s off\n");
    }
    const std::uint64_t base = p.vertexBase + 1;
    // "f v/vt ...": a textured group's vertex i has the group's i-th "vt".
    const std::int64_t uvShift = static_cast<std::int64_t>(p.uvBase) - static_cast<std::int64_t>(p.vertexBase);
    auto corner = [&](char* o, std::uint64_t v) {
        o = writeUnsigned(o, v);
        if (p.material) {
            *o++ = '/';
            o = writeUnsigned(o, static_cast<std::uint64_t>(static_cast<std::int64_t>(v) + uvShift));
        }
        return o;
    };
    if (!e.faceStart.empty()) {
        for (std::size_t f = p.fBegin; f < p.fEnd; ++f) {
            *out++ = 'f';
            for (std::uint32_t c = e.faceBegin(f); c < e.faceEnd(f); ++c) {
                *out++ = ' ';
                out = corner(out, base + e.faceVertices[c]);
            }
            *out++ = '\n';
        }
        return out;
    }
    constexpr std::size_t kStep = 512;
    std::uint32_t buffer[3 * kStep];
    for (std::size_t f0 = p.fBegin; f0 < p.fEnd; f0 += kStep) {
        const std::size_t f1 = std::min(p.fEnd, f0 + kStep);
        const std::uint32_t* corners = e.triangleCorners(f0, f1, buffer);
        for (std::size_t f = f0; f < f1; ++f, corners += 3) {
            *out++ = 'f';
            for (int k = 0; k < 3; ++k) {
                *out++ = ' ';
                out = corner(out, base + corners[k]);
            }
            *out++ = '\n';
        }
    }
    return out;
}

struct NoScratch {};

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

    std::vector<ObjPiece> pieces;
    std::int64_t groupNumber = 0;
    std::size_t vertexBase = 0, uvBase = 0;
    ObjMaterials materials;
    collectPieces(model.root, true, groupNumber, vertexBase, uvBase, materials, pieces);
    if (materials.pictures.count() > 0) {
        const SUResult written = writeObjMaterials(materials.pictures, materials.names, path);
        if (written != SU_ERROR_NONE)
            return written;
        out.put(std::string("mtllib ") + objMaterialFileName(path) + "\n");
    }

    // A helper makes a run of consecutive pieces up to some 600 kB of text, so that many
    // tiny groups do not cost a hand-over each.
    constexpr std::size_t kRunBytes = kPieceItems * 75;
    std::vector<std::size_t> runStarts; // run r holds the pieces runStarts[r] .. runStarts[r + 1] - 1
    std::size_t runBytes = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::size_t most = mostBytes(pieces[i]);
        if (runStarts.empty() || runBytes + most > kRunBytes) {
            runStarts.push_back(i);
            runBytes = 0;
        }
        runBytes += most;
    }
    runStarts.push_back(pieces.size());
    auto make = [&](std::size_t r, NoScratch&) {
        std::size_t most = 0;
        for (std::size_t i = runStarts[r]; i < runStarts[r + 1]; ++i)
            most += mostBytes(pieces[i]);
        Piece piece;
        piece.bytes = std::make_unique_for_overwrite<char[]>(most);
        char* end = piece.bytes.get();
        for (std::size_t i = runStarts[r]; i < runStarts[r + 1]; ++i)
            end = writePiece(end, pieces[i], mpu);
        piece.size = static_cast<std::size_t>(end - piece.bytes.get());
        return piece;
    };
    const unsigned threads = vendral::os::threadCount();
    const std::size_t runs = runStarts.size() - 1;
    const bool helped = threads > 1 && runs > 1 &&
                        writePiecesInOrder<NoScratch>(runs, threads - 1, make, [&](const Piece& piece) {
                            if (piece.bytes)
                                out.put(piece.bytes.get(), piece.size);
                            else
                                out.fail();
                            return out.ok();
                        });
    if (!helped) {
        // One piece at a time through a buffer kept from piece to piece.
        std::unique_ptr<char[]> text;
        std::size_t room = 0;
        for (const ObjPiece& p : pieces) {
            if (!out.ok())
                break;
            const std::size_t most = mostBytes(p);
            if (most > room) {
                text = std::make_unique_for_overwrite<char[]>(most);
                room = most;
            }
            out.put(text.get(), static_cast<std::size_t>(writePiece(text.get(), p, mpu) - text.get()));
        }
    }
    return out.commit() ? SU_ERROR_NONE : SU_ERROR_WRITE_FAILED;
}

} // namespace suapi
