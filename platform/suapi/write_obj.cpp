// Wavefront OBJ writer: a comment header with the geo reference and the shadow-info texts,
// then one "g" per set of entities that holds faces (the root as "model", groups as
// "group N" in the order they were added, depth first), each with its own "v" lines in
// metres (x east, y up, z south: the axes most readers take), "vn" normals (per vertex when
// every edge is soft, else per face) and 1-based "f v//vn" lines counted over the whole
// file. Coordinates are floats in their shortest form, as the .glb holds them.
//
// The groups' text is made in pieces (a group, or a run of a big group's vertices or faces)
// on helper threads and written in file order, so the bytes are those of one sequential pass.
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/os/threads.h"
#include "platform/suapi/file_out.h"
#include "platform/suapi/glb_pictures.h"
#include "platform/suapi/obj_materials.h"
#include "platform/suapi/number_text.h"
#include "platform/suapi/ordered_pieces.h"
#include "platform/suapi/save_progress.h"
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

// A smooth group cut into pieces: its vertex normals, made by the first of its vertex pieces
// to be made and given back once the last is written, so that only the groups in flight hold
// theirs.
struct SplitNormals {
    std::once_flag made;
    std::vector<float> normals;
    std::size_t lastPiece = 0; // of its vertex pieces
};

// A run of one group's text: its "g" line and vertices [vBegin, vEnd) with their normals
// when smooth, then its "s" line and faces [fBegin, fEnd), with a normal each when not.
struct ObjPiece {
    const Entities* e;
    std::int64_t groupNumber; // 0 for the root, written as "model"
    std::size_t vertexBase;   // vertices of the file before this group's
    std::size_t normalBase;   // normals of the file before this group's
    bool smooth;              // one normal per vertex; else one per face
    SplitNormals* split;      // a split smooth group's normals; else null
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

bool allSoft(const Entities& e)
{
    bool soft = true;
    for (const Edge& edge : e.edges)
        soft = soft && (edge.second & kSoftBit) != 0;
    return soft;
}

// A model direction as the file's (x east, y up, z south), of unit length to four decimals
// (under 0.01 degrees off, and a third of the text); straight up when it has none.
void toFileDirection(const double n[3], float out[3])
{
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len > 0.0) || !std::isfinite(len)) {
        out[0] = 0.0f, out[1] = 1.0f, out[2] = 0.0f;
        return;
    }
    const double file[3] = {n[0], n[2], -n[1]};
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<float>(std::nearbyint(file[k] / len * 1e4) / 1e4);
}

// Twice the area vector of the polygon of the given corners (Newell's sum from the first).
void polygonNormal(const Entities& e, const std::uint32_t* corners, std::size_t count, double n[3])
{
    double p0[3], a[3], b[3];
    e.point(corners[0], p0);
    e.point(corners[1], b);
    n[0] = n[1] = n[2] = 0.0;
    for (std::size_t c = 1; c + 1 < count; ++c) {
        std::memcpy(a, b, sizeof a);
        e.point(corners[c + 1], b);
        const double ax = a[0] - p0[0], ay = a[1] - p0[1], az = a[2] - p0[2];
        const double bx = b[0] - p0[0], by = b[1] - p0[1], bz = b[2] - p0[2];
        n[0] += ay * bz - az * by;
        n[1] += az * bx - ax * bz;
        n[2] += ax * by - ay * bx;
    }
}

// Calls each(face, corners, count) for every face in order.
template <class Each> void forEachFace(const Entities& e, std::size_t f0, std::size_t f1, Each each)
{
    if (!e.faceStart.empty()) {
        for (std::size_t f = f0; f < f1; ++f)
            each(f, e.faceVertices.data() + e.faceBegin(f), std::size_t{e.faceEnd(f) - e.faceBegin(f)});
        return;
    }
    constexpr std::size_t kStep = 512;
    std::uint32_t buffer[3 * kStep];
    for (std::size_t b0 = f0; b0 < f1; b0 += kStep) {
        const std::size_t b1 = std::min(f1, b0 + kStep);
        const std::uint32_t* corner = e.triangleCorners(b0, b1, buffer);
        for (std::size_t f = b0; f < b1; ++f, corner += 3)
            each(f, corner, std::size_t{3});
    }
}

// Smooth normals of every vertex, already in the file's axes: the area-weighted sum of the
// normals of the faces around it.
void vertexNormals(const Entities& e, std::vector<float>& out)
{
    std::vector<double> sum(3 * e.vertexCount(), 0.0);
    forEachFace(e, 0, e.faceCount(), [&](std::size_t, const std::uint32_t* corners, std::size_t count) {
        double n[3];
        polygonNormal(e, corners, count, n);
        for (std::size_t c = 0; c < count; ++c)
            for (int k = 0; k < 3; ++k)
                sum[3 * std::size_t{corners[c]} + k] += n[k];
    });
    out.resize(sum.size());
    for (std::size_t v = 0; v < e.vertexCount(); ++v)
        toFileDirection(&sum[3 * v], &out[3 * v]);
}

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
                   std::size_t& normalBase, std::size_t& uvBase, ObjMaterials& materials,
                   std::vector<const Entities*>& split, std::vector<ObjPiece>& out)
{
    if (e.faceCount() > 0) {
        const std::size_t vertices = e.vertexCount(), faces = e.faceCount();
        const std::int64_t number = root ? 0 : groupNumber;
        const bool smooth = allSoft(e);
        const std::string* material = textured(e) ? materials.nameOf(e.material) : nullptr;
        if (vertices + faces <= kPieceItems) {
            out.push_back({&e, number, vertexBase, normalBase, smooth, nullptr, true, 0, vertices, true, 0, faces,
                           uvBase, material});
        } else {
            if (smooth)
                split.push_back(&e);
            for (std::size_t v = 0; v == 0 || v < vertices; v += kPieceItems)
                out.push_back({&e, number, vertexBase, normalBase, smooth, nullptr, v == 0, v,
                               std::min(vertices, v + kPieceItems), false, 0, 0, uvBase, material});
            for (std::size_t f = 0; f < faces; f += kPieceItems)
                out.push_back({&e, number, vertexBase, normalBase, smooth, nullptr, false, 0, 0, f == 0, f,
                               std::min(faces, f + kPieceItems), uvBase, material});
        }
        vertexBase += vertices;
        normalBase += smooth ? vertices : faces;
        if (material)
            uvBase += vertices;
    }
    for (const Group* g : e.groups) {
        ++groupNumber;
        collectPieces(g->entities, false, groupNumber, vertexBase, normalBase, uvBase, materials, split, out);
    }
}

// "vn x y z\n"
constexpr std::size_t kMostNormalChars = 4 + 3 * kMostFloatChars;

std::size_t mostBytes(const ObjPiece& p)
{
    std::size_t n = 32 + kMostIntChars; // "g group_N\n" and "s off\n"
    const bool uv = p.material != nullptr;
    if (uv)
        n += 8 + p.material->size(); // "usemtl name\n"
    n += (p.vEnd - p.vBegin) *
         (4 + 3 * kMostFloatChars + (p.smooth ? kMostNormalChars : 0) + (uv ? 4 + 2 * kMostDoubleChars : 0));
    for (std::size_t f = p.fBegin; f < p.fEnd; ++f)
        n += 2 + (p.e->faceEnd(f) - p.e->faceBegin(f)) * (4 + 3 * kMostIntChars) + (p.smooth ? 0 : kMostNormalChars);
    return n;
}

char* writeText(char* out, const char* text)
{
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

char* writeTriple(char* out, const char* head, const float value[3])
{
    out = writeText(out, head);
    for (int k = 0; k < 3; ++k) {
        *out++ = ' ';
        out = writeFloat(out, value[k]);
    }
    *out++ = '\n';
    return out;
}

// Work arrays of one helper, kept from piece to piece.
struct ObjScratch {
    std::vector<float> normals;
};

// The piece's text into out, which holds mostBytes(p); returns its end.
char* writePiece(char* out, const ObjPiece& p, double mpu, ObjScratch& scratch)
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
        const float file[3] = {static_cast<float>(point[0] * mpu), static_cast<float>(point[2] * mpu),
                               static_cast<float>(-point[1] * mpu)};
        out = writeTriple(out, "v", file);
        if (p.material) {
            out = writeText(out, "vt ");
            out = writeDouble(out, e.uv[2 * v] / kUvUnit);
            *out++ = ' ';
            out = writeDouble(out, e.uv[2 * v + 1] / kUvUnit);
            *out++ = '\n';
        }
    }
    if (p.smooth && p.vEnd > p.vBegin) {
        const float* normals;
        if (p.split) {
            std::call_once(p.split->made, [&] { vertexNormals(e, p.split->normals); });
            normals = p.split->normals.data();
        } else {
            vertexNormals(e, scratch.normals);
            normals = scratch.normals.data();
        }
        for (std::size_t v = p.vBegin; v < p.vEnd; ++v)
            out = writeTriple(out, "vn", normals + 3 * v);
    }
    if (p.shading && p.material) {
        out = writeText(out, "usemtl ");
        out = writeText(out, p.material->c_str());
        *out++ = '\n';
    }
    if (p.shading)
        out = writeText(out, p.smooth ? "s 1\n" : "s off\n");
    // "f v/vt/vn": a textured group's vertex i has the group's i-th "vt".
    const std::int64_t uvShift = static_cast<std::int64_t>(p.uvBase) - static_cast<std::int64_t>(p.vertexBase);
    const std::uint64_t base = p.vertexBase + 1;
    forEachFace(e, p.fBegin, p.fEnd, [&](std::size_t f, const std::uint32_t* corners, std::size_t count) {
        std::uint64_t normal = 0;
        if (!p.smooth) {
            double n[3];
            polygonNormal(e, corners, count, n);
            float file[3];
            toFileDirection(n, file);
            out = writeTriple(out, "vn", file);
            normal = p.normalBase + 1 + f;
        }
        *out++ = 'f';
        for (std::size_t c = 0; c < count; ++c) {
            *out++ = ' ';
            out = writeUnsigned(out, base + corners[c]);
            *out++ = '/';
            if (p.material)
                out = writeUnsigned(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(base + corners[c]) + uvShift));
            *out++ = '/';
            out = writeUnsigned(out, p.smooth ? p.normalBase + 1 + corners[c] : normal);
        }
        *out++ = '\n';
    });
    return out;
}

// The units of work of a piece: its vertices and faces.
std::uint64_t pieceItems(const ObjPiece& p) { return (p.vEnd - p.vBegin) + (p.fEnd - p.fBegin) + 1; }

// Triangles of the faces f0 .. f1 - 1 of e, polygons fanned.
std::uint64_t fannedTriangles(const Entities& e, std::size_t f0, std::size_t f1)
{
    if (e.faceStart.empty())
        return f1 - f0;
    std::uint64_t n = 0;
    for (std::size_t f = f0; f < f1; ++f)
        n += e.faceEnd(f) - e.faceBegin(f) - 2;
    return n;
}

// Where each stage of the save ends, as a share of it: the pieces and the materials, the
// normals of the groups cut into pieces, the text; its write-back to the disk follows.
constexpr double kPiecesShare = 0.02, kTextShare = 0.9;

} // namespace

SUResult writeObj(const Model& model, const char* path, SUSaveReport* report)
{
    const double mpu = metresPerUnit(model.units);
    SaveProgress progress(report);
    progress.stage(kPiecesShare, 1);
    FileOut out;
    if (!out.open(path))
        return SU_ERROR_WRITE_FAILED;
    // Y up, as most readers of the format assume.
    out.put(std::string("# Vendral model; lengths in metres, x east, y up, z south\n"));
    // The texts first: a reader that takes the last latitude it sees in the comments then
    // gets the geo reference's, whatever the texts say.
    for (const char* key : {"City", "Country"}) {
        auto it = model.shadow.values.find(key);
        // An empty text (a new model's) says nothing.
        if (it == model.shadow.values.end() || it->second.type != SUTypedValueType_String || it->second.text.empty())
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
    std::size_t vertexBase = 0, normalBase = 0, uvBase = 0;
    std::vector<const Entities*> split;
    ObjMaterials materials;
    collectPieces(model.root, true, groupNumber, vertexBase, normalBase, uvBase, materials, split, pieces);
    if (materials.pictures.count() > 0) {
        const SUResult written = writeObjMaterials(materials.pictures, materials.names, path);
        if (written != SU_ERROR_NONE)
            return written;
        out.put(std::string("mtllib ") + objMaterialFileName(path) + "\n");
    }
    // A smooth group cut into pieces has its normals made once, for its vertex pieces.
    std::deque<SplitNormals> splitNormals;
    for (std::size_t i = 0, k = 0; i < split.size(); ++i) {
        SplitNormals& normals = splitNormals.emplace_back();
        for (; k < pieces.size() && pieces[k].e != split[i]; ++k) {
        }
        for (; k < pieces.size() && pieces[k].e == split[i]; ++k)
            if (pieces[k].vEnd > pieces[k].vBegin) {
                pieces[k].split = &normals;
                normals.lastPiece = k;
            }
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
    std::uint64_t items = 0;
    for (const ObjPiece& p : pieces)
        items += pieceItems(p);
    progress.stage(kTextShare, items);
    std::uint64_t itemsWritten = 0;
    auto make = [&](std::size_t r, ObjScratch& scratch) {
        std::size_t most = 0;
        for (std::size_t i = runStarts[r]; i < runStarts[r + 1]; ++i)
            most += mostBytes(pieces[i]);
        Piece piece;
        piece.bytes = std::make_unique_for_overwrite<char[]>(most);
        char* end = piece.bytes.get();
        for (std::size_t i = runStarts[r]; i < runStarts[r + 1]; ++i)
            end = writePiece(end, pieces[i], mpu, scratch);
        piece.size = static_cast<std::size_t>(end - piece.bytes.get());
        return piece;
    };
    // One piece at a time through a buffer kept from piece to piece.
    std::unique_ptr<char[]> text;
    std::size_t room = 0;
    ObjScratch scratch;
    // The normals of split groups whose vertex pieces all lie before piece end: no piece
    // still to be made needs them.
    std::size_t nextSplit = 0;
    auto writtenThrough = [&](std::size_t end) {
        for (; nextSplit < splitNormals.size() && splitNormals[nextSplit].lastPiece < end; ++nextSplit)
            std::vector<float>().swap(splitNormals[nextSplit].normals);
    };
    auto writeHere = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end && out.ok(); ++i) {
            const ObjPiece& p = pieces[i];
            const std::size_t most = mostBytes(p);
            if (most > room) {
                text = std::make_unique_for_overwrite<char[]>(most);
                room = most;
            }
            out.put(text.get(), static_cast<std::size_t>(writePiece(text.get(), p, mpu, scratch) - text.get()));
            progress.done(itemsWritten += pieceItems(p));
            writtenThrough(i + 1);
        }
    };
    const unsigned threads = vendral::os::threadCount();
    const std::size_t runs = runStarts.size() - 1;
    // A run a helper could not make (its memory ran short) is written from here instead.
    const bool helped = threads > 1 && runs > 1 &&
                        writePiecesInOrder<ObjScratch>(runs, threads - 1, make, [&](std::size_t r, const Piece& piece) {
                            if (piece.bytes) {
                                out.put(piece.bytes.get(), piece.size);
                                for (std::size_t i = runStarts[r]; i < runStarts[r + 1]; ++i)
                                    itemsWritten += pieceItems(pieces[i]);
                                progress.done(itemsWritten);
                            } else if (piece.noMemory) {
                                writeHere(runStarts[r], runStarts[r + 1]);
                            } else {
                                out.fail();
                            }
                            writtenThrough(runStarts[r + 1]);
                            return out.ok();
                        });
    if (!helped)
        writeHere(0, pieces.size());
    progress.stage(1.0, out.size()); // the write-back to the disk
    out.reportTo(&progress, false);
    if (!out.commit())
        return SU_ERROR_WRITE_FAILED;
    progress.finish();
    if (report) {
        for (const ObjPiece& p : pieces) {
            report->groups += p.head ? 1 : 0;
            report->triangles += fannedTriangles(*p.e, p.fBegin, p.fEnd);
        }
        report->geoReferenced = model.geo.isSet;
        report->latitude = model.geo.isSet ? model.geo.latitude : 0.0;
        report->longitude = model.geo.isSet ? model.geo.longitude : 0.0;
    }
    return SU_ERROR_NONE;
}

} // namespace suapi
