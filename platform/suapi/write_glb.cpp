// Binary glTF 2.0 writer. Two passes over the groups: the first settles every mesh's vertex
// count, index type and bounds (the JSON chunk needs them up front), the second streams
// each group's vertices and indices straight into the file. Only one group's temporaries
// are alive at a time.
//
// Normals follow each face's winding. The one material is single-sided: the terrain's faces
// point up, so viewers may cull the underside, and a face wound the wrong way shows as a
// hole rather than being lit from behind.
#include <algorithm>
#include <bit>
#include <array>
#include <atomic>
#include <new>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>

#include "platform/os/threads.h"
#include "platform/suapi/file_out.h"
#include "platform/suapi/glb_layout.h"
#include "platform/suapi/glb_pictures.h"
#include "platform/suapi/ordered_pieces.h"
#include "platform/suapi/save_progress.h"
#include "platform/suapi/suapi_internal.h"

namespace suapi {

namespace {

// One node of the scene: a set of entities (the model's root, or a group's).
struct NodeItem {
    const Entities* entities;
    int parent; // node index; -1 for the root
};

void collectNodes(const Entities& e, int parent, std::vector<NodeItem>& out)
{
    const int self = static_cast<int>(out.size());
    out.push_back({&e, parent});
    for (const Group* g : e.groups)
        collectNodes(g->entities, self, out);
}

enum class Shading { Smooth, Flat, Mixed };

Shading shadingOf(const Entities& e)
{
    // Without early exits, so that the scan runs at the speed of memory.
    std::uint32_t all = 0xffffffffu, any = 0;
    for (const Edge& edge : e.edges) {
        all &= edge.second;
        any |= edge.second;
    }
    const bool anySoft = (any & kSoftBit) != 0, anyHard = (all & kSoftBit) == 0;
    if (!anyHard)
        return Shading::Smooth;
    return anySoft ? Shading::Mixed : Shading::Flat;
}

std::uint32_t findRoot(std::vector<std::uint32_t>& parent, std::uint32_t x)
{
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// Output vertex of every face corner. Smooth: the model vertex itself. Flat: one per
// corner. Mixed: corners around a vertex are joined across the soft edges between their
// faces; each joined set is one output vertex. Returns the number of output vertices;
// *map is the corner-to-vertex table (the faces' own indices when smooth, else out).
// Every corner of e in one list: its own, or a lattice's or short corners' made into scratch.
const std::uint32_t* cornerList(const Entities& e, std::vector<std::uint32_t>& scratch)
{
    if (!e.lattice.columns && e.shortCorners.empty())
        return e.faceVertices.data();
    scratch.resize(e.cornerCount());
    e.triangleCorners(0, e.faceCount(), scratch.data());
    return scratch.data();
}

// list: cornerList's answer; not read when smooth.
std::size_t cornerVertices(const Entities& e, const std::uint32_t* list, Shading shading,
                           std::vector<std::uint32_t>& out, const std::uint32_t** map)
{
    const std::size_t corners = e.cornerCount();
    if (shading == Shading::Smooth) {
        *map = list;
        return e.vertexCount();
    }
    out.resize(corners);
    *map = out.data();
    if (shading == Shading::Flat) {
        for (std::size_t c = 0; c < corners; ++c)
            out[c] = static_cast<std::uint32_t>(c);
        return corners;
    }
    std::unordered_map<std::uint64_t, bool> softOf;
    softOf.reserve(e.edges.size());
    for (const Edge& edge : e.edges) {
        const std::uint32_t a = edge.first, b = edge.second & kIndexMask;
        const std::uint64_t key = a < b ? (std::uint64_t{a} << 32 | b) : (std::uint64_t{b} << 32 | a);
        softOf[key] = (edge.second & kSoftBit) != 0;
    }
    std::vector<std::uint32_t> parent(corners);
    for (std::size_t c = 0; c < corners; ++c)
        parent[c] = static_cast<std::uint32_t>(c);
    // First face side seen on each soft edge: its corners at the edge's lower and higher end.
    std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> firstSide;
    for (std::size_t f = 0; f < e.faceCount(); ++f) {
        const std::uint32_t begin = e.faceBegin(f), end = e.faceEnd(f);
        for (std::uint32_t c = begin; c < end; ++c) {
            const std::uint32_t d = c + 1 < end ? c + 1 : begin;
            const std::uint32_t a = list[c], b = list[d];
            const std::uint64_t key = a < b ? (std::uint64_t{a} << 32 | b) : (std::uint64_t{b} << 32 | a);
            auto soft = softOf.find(key);
            if (soft == softOf.end() || !soft->second)
                continue;
            const std::uint32_t low = a < b ? c : d, high = a < b ? d : c;
            auto [it, fresh] = firstSide.try_emplace(key, low, high);
            if (!fresh) {
                parent[findRoot(parent, low)] = findRoot(parent, it->second.first);
                parent[findRoot(parent, high)] = findRoot(parent, it->second.second);
            }
        }
    }
    std::vector<std::uint32_t> idOfRoot(corners, 0xffffffffu);
    std::uint32_t next = 0;
    for (std::size_t c = 0; c < corners; ++c) {
        const std::uint32_t r = findRoot(parent, static_cast<std::uint32_t>(c));
        if (idOfRoot[r] == 0xffffffffu)
            idOfRoot[r] = next++;
        out[c] = idOfRoot[r];
    }
    return next;
}

// Model point to glTF: metres, y up.
void toGltf(const double* p, double mpu, float out[3])
{
    out[0] = static_cast<float>(p[0] * mpu);
    out[1] = static_cast<float>(p[2] * mpu);
    out[2] = static_cast<float>(-p[1] * mpu);
}

// A vertex on a smooth mesh's border and the normal it takes from the whole surface there.
struct BorderNormal {
    std::uint32_t vertex;
    float normal[3];
};

struct MeshLayout {
    const std::vector<BorderNormal>* border = nullptr; // normals that replace the mesh's own
    int node = -1;
    Shading shading = Shading::Smooth;
    std::size_t vertexCount = 0;
    std::size_t indexCount = 0;
    bool shortIndices = false;
    float min[3], max[3];
    std::size_t vertexOffset = 0; // in the BIN chunk
    std::size_t indexOffset = 0;
    std::size_t indexBytes = 0; // without padding
    // Faces with a textured material carry texture coordinates after the normal.
    int material = 0; // the glTF material
    bool textured = false;
    std::size_t stride() const { return textured ? kGlbTexturedVertexBytes : kGlbVertexBytes; }
};

std::size_t triangleIndexCount(const Entities& e)
{
    if (e.faceStart.empty())
        return e.cornerCount();
    std::size_t n = 0;
    for (std::size_t f = 0; f < e.faceCount(); ++f)
        n += 3 * (e.faceEnd(f) - e.faceBegin(f) - 2);
    return n;
}

void layoutMesh(const Entities& e, double mpu, std::vector<std::uint32_t>& scratch,
                std::vector<std::uint32_t>& listScratch, MeshLayout& m)
{
    const std::uint32_t* map = nullptr;
    m.shading = shadingOf(e);
    const std::uint32_t* list = m.shading == Shading::Smooth ? nullptr : cornerList(e, listScratch);
    m.vertexCount = cornerVertices(e, list, m.shading, scratch, &map);
    m.indexCount = triangleIndexCount(e);
    m.shortIndices = glbIndexBytes(m.vertexCount) == 2;
    // Every output vertex stands on a model vertex, and every model vertex is used by some
    // face (the fill adds no other), so the model's points give the bounds. The change to
    // glTF rounds monotonically, so the corners of the model's bounds map onto the bounds
    // of the mapped points.
    const double low[3] = {e.lower[0], e.upper[1], e.lower[2]};
    const double high[3] = {e.upper[0], e.lower[1], e.upper[2]};
    toGltf(low, mpu, m.min);
    toGltf(high, mpu, m.max);
    m.indexBytes = m.indexCount * glbIndexBytes(m.vertexCount);
}

std::size_t pad4(std::size_t n)
{
    static_assert(kGlbIndexAlignment == 4, "the index blocks and the chunks share one alignment");
    return (n + 3) & ~std::size_t{3};
}

// Work arrays of the data pass, kept from one group to the next.
struct MeshScratch {
    std::vector<std::uint32_t> vertexOf;
    std::vector<float> normal;
    std::vector<std::uint32_t> pointOf;
    std::vector<std::uint32_t> corners; // a lattice's corners, listed
};

// Twice the area vector of face f (its Newell normal from the first corner).
inline void faceNormal(const Entities& e, const std::uint32_t* corners, std::uint32_t begin, std::uint32_t end,
                       double n[3])
{
    double p0[3], a[3], b[3];
    e.point(corners[begin], p0);
    e.point(corners[begin + 1], b);
    double nx = 0, ny = 0, nz = 0;
    for (std::uint32_t c = begin + 1; c + 1 < end; ++c) {
        std::memcpy(a, b, sizeof a);
        e.point(corners[c + 1], b);
        const double ax = a[0] - p0[0], ay = a[1] - p0[1], az = a[2] - p0[2];
        const double bx = b[0] - p0[0], by = b[1] - p0[1], bz = b[2] - p0[2];
        nx += ay * bz - az * by;
        ny += az * bx - ax * bz;
        nz += ax * by - ay * bx;
    }
    n[0] = nx;
    n[1] = ny;
    n[2] = nz;
}

// Streams one mesh: interleaved position and normal per output vertex, then indices.
template <class Sink> void writeMesh(Sink& out, const Entities& e, double mpu, const MeshLayout& m, MeshScratch& s)
{
    const bool identity = m.shading == Shading::Smooth;
    const bool triangles = e.faceStart.empty();
    // Smooth triangles are read a block at a time, which a lattice makes from its rule;
    // anything else reads one list of every corner.
    const bool blocks = identity && triangles;
    constexpr std::size_t kBlock = 1024;
    std::uint32_t block[3 * kBlock];
    const std::uint32_t* list = blocks ? nullptr : cornerList(e, s.corners);
    const std::uint32_t* vertexOf = nullptr;
    if (!blocks)
        cornerVertices(e, list, m.shading, s.vertexOf, &vertexOf);

    // Area-weighted face normals summed per output vertex, and the model vertex each
    // output vertex stands on. Floats are plenty for a direction and halve this, the
    // save's largest temporary.
    s.normal.assign(m.vertexCount * 3, 0.0f);
    if (!identity)
        s.pointOf.assign(m.vertexCount, 0);
    float* normal = s.normal.data();
    std::uint32_t* pointOf = s.pointOf.data();
    const std::size_t faces = e.faceCount();
    if (blocks) {
        for (std::size_t f0 = 0; f0 < faces; f0 += kBlock) {
            const std::size_t f1 = std::min(faces, f0 + kBlock);
            const std::uint32_t* corner = e.triangleCorners(f0, f1, block);
            for (std::size_t f = f0; f < f1; ++f, corner += 3) {
                double n[3];
                faceNormal(e, corner, 0, 3, n);
                const float fx = static_cast<float>(n[0]), fy = static_cast<float>(n[1]),
                            fz = static_cast<float>(n[2]);
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t v = corner[k];
                    normal[v * 3] += fx;
                    normal[v * 3 + 1] += fy;
                    normal[v * 3 + 2] += fz;
                }
            }
        }
    } else {
        for (std::size_t f = 0; f < faces; ++f) {
            const std::uint32_t begin = triangles ? static_cast<std::uint32_t>(3 * f) : e.faceStart[f];
            const std::uint32_t end = triangles ? begin + 3 : e.faceStart[f + 1];
            double n[3];
            faceNormal(e, list, begin, end, n);
            const float fx = static_cast<float>(n[0]), fy = static_cast<float>(n[1]), fz = static_cast<float>(n[2]);
            for (std::uint32_t c = begin; c < end; ++c) {
                const std::uint32_t v = vertexOf[c];
                normal[v * 3] += fx;
                normal[v * 3 + 1] += fy;
                normal[v * 3 + 2] += fz;
                if (!identity)
                    pointOf[v] = list[c];
            }
        }
    }

    // At the border, the normal of the whole surface around the position, over every group.
    if (identity && m.border)
        for (const BorderNormal& b : *m.border)
            std::memcpy(normal + std::size_t{b.vertex} * 3, b.normal, sizeof b.normal);

    // Written in place into the output's buffer, a block at a time.
    constexpr std::size_t kChunk = 4096;
    for (std::size_t v0 = 0; v0 < m.vertexCount && out.ok(); v0 += kChunk) {
        const std::size_t count = std::min(kChunk, m.vertexCount - v0);
        const std::size_t stride = m.stride();
        char* room = out.room(count * stride);
        if (!room)
            return;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t v = v0 + i;
            double p[3];
            e.point(identity ? v : std::size_t{pointOf[v]}, p);
            float q[3];
            toGltf(p, mpu, q);
            const double nx = normal[v * 3], ny = normal[v * 3 + 1], nz = normal[v * 3 + 2];
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            float n[3] = {0.0f, 1.0f, 0.0f};
            if (len > 0.0 && std::isfinite(len)) {
                n[0] = static_cast<float>(nx / len);
                n[1] = static_cast<float>(nz / len);
                n[2] = static_cast<float>(-(ny / len));
            }
            // Value by value: one wide copy of a record made of separate stores would wait
            // for those stores to reach the cache.
            char* dst = room + i * stride;
            for (int k = 0; k < 3; ++k) {
                std::memcpy(dst + 4 * k, &q[k], 4);
                std::memcpy(dst + 12 + 4 * k, &n[k], 4);
            }
            if (m.textured) {
                // glTF counts v from the texture's top row.
                const std::uint16_t* uv = e.uv.data() + 2 * (identity ? v : std::size_t{pointOf[v]});
                const std::uint16_t t[2] = {uv[0], static_cast<std::uint16_t>(0xffff - uv[1])};
                std::memcpy(dst + 24, t, 4);
            }
        }
        out.advance(count * stride);
    }

    // Faces as fans from their first corner. Triangles of the model's own vertices are the
    // corner list itself.
    if (blocks) {
        for (std::size_t f0 = 0; f0 < faces && out.ok(); f0 += kBlock) {
            const std::size_t f1 = std::min(faces, f0 + kBlock);
            const std::uint32_t* corners = e.triangleCorners(f0, f1, block);
            const std::size_t count = 3 * (f1 - f0);
            if (!m.shortIndices) {
                out.put(corners, count * 4);
                continue;
            }
            char* room = out.room(count * 2);
            if (!room)
                return;
            std::uint16_t shorts[3 * kBlock];
            for (std::size_t i = 0; i < count; ++i)
                shorts[i] = static_cast<std::uint16_t>(corners[i]);
            std::memcpy(room, shorts, count * 2);
            out.advance(count * 2);
        }
    } else {
        constexpr std::size_t kFan = 1024;
        std::uint32_t indices[kFan * 3];
        std::uint16_t shorts[kFan * 3];
        std::size_t n = 0;
        auto emit = [&](bool last) {
            if (n == 0 || (!last && n + 3 <= kFan * 3))
                return;
            if (m.shortIndices) {
                for (std::size_t i = 0; i < n; ++i)
                    shorts[i] = static_cast<std::uint16_t>(indices[i]);
                out.put(shorts, n * 2);
            } else {
                out.put(indices, n * 4);
            }
            n = 0;
        };
        for (std::size_t f = 0; f < faces; ++f) {
            const std::uint32_t begin = e.faceBegin(f), end = e.faceEnd(f);
            for (std::uint32_t c = begin + 1; c + 1 < end; ++c) {
                indices[n++] = vertexOf[begin];
                indices[n++] = vertexOf[c];
                indices[n++] = vertexOf[c + 1];
                emit(false);
            }
        }
        emit(true);
    }
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    out.put(zeros, pad4(m.indexBytes) - m.indexBytes);
}

// An edge count over a bigger mesh than this would cost more than its border is worth.
constexpr std::size_t kMostCountedFaces = std::size_t{4} << 20;

// What finding a mesh's border and its normals costs, in units of some 400 nanoseconds: a lattice
// looks at its outer ring of cells, any other smooth mesh at every edge.
std::uint64_t borderCost(const Entities& e, const MeshLayout& m)
{
    if (m.shading != Shading::Smooth)
        return 0;
    if (e.lattice.columns)
        return 4 * (std::uint64_t{e.lattice.columns} + e.lattice.rows);
    return e.faceCount() > kMostCountedFaces ? 0 : e.faceCount() / 4;
}

// The border vertices of one smooth mesh, ascending, each with the sum of its own faces'
// normals there (in the order of those faces) and its position's hash; empty when the mesh
// is not smooth or too big.
struct OwnNormal {
    std::uint32_t vertex;
    std::uint32_t index = 0; // of its position's sum, in the position's shard
    std::uint64_t hash = 0;  // of the position's key
    std::array<double, 3> sum;
};

// A vertex's position to the millimetre.
std::array<std::int64_t, 3> positionKey(const Entities& e, std::uint32_t v, double mpu)
{
    double p[3];
    e.point(v, p);
    return {std::llround(p[0] * mpu * 1000), std::llround(p[1] * mpu * 1000), std::llround(p[2] * mpu * 1000)};
}

std::uint64_t keyHash(const std::array<std::int64_t, 3>& k)
{
    std::uint64_t h = std::uint64_t(k[0]) * 0x9e3779b97f4a7c15ull ^ std::uint64_t(k[1]) * 0xc2b2ae3d27d4eb4full ^
                      std::uint64_t(k[2]) * 0x165667b19e3779f9ull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 32);
}

// Runs work(t) for t = 0 .. threads - 1, each on a thread of its own (t = 0 on this one);
// a thread that cannot be started leaves its t to this one. False when some run ran out of
// memory.
template <class Work> bool runEach(unsigned threads, const Work& work)
{
    std::atomic<bool> failed{false};
    auto run = [&](unsigned t) {
        try {
            work(t);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    };
    std::vector<std::thread> helpers;
    unsigned started = 1;
    try {
        for (; started < threads; ++started)
            helpers.emplace_back(run, started);
    } catch (...) {
        // Fewer helpers: this thread takes the rest.
    }
    for (unsigned t = started; t < threads; ++t)
        run(t);
    run(0);
    for (std::thread& h : helpers)
        h.join();
    return !failed;
}

void ownBorderNormals(const Entities& e, Shading shading, double mpu, std::vector<OwnNormal>& own,
                      std::vector<std::uint32_t>& scratch)
{
    if (shading != Shading::Smooth)
        return;
    // The border's vertices, and the faces that touch them.
    std::vector<std::uint8_t> onBorder(e.vertexCount(), 0);
    std::vector<std::size_t> faces;
    const std::uint32_t* list = nullptr;
    if (e.lattice.columns) {
        const std::uint32_t columns = e.lattice.columns, rows = e.lattice.rows;
        for (std::uint32_t c = 0; c < columns; ++c)
            onBorder[c] = onBorder[std::size_t{rows - 1} * columns + c] = 1;
        for (std::uint32_t r = 0; r < rows; ++r)
            onBorder[std::size_t{r} * columns] = onBorder[std::size_t{r} * columns + columns - 1] = 1;
        auto cell = [&](std::uint32_t r, std::uint32_t c) {
            const std::size_t f = 2 * (std::size_t{r} * (columns - 1) + c);
            faces.push_back(f);
            faces.push_back(f + 1);
        };
        for (std::uint32_t c = 0; c + 1 < columns; ++c) {
            cell(0, c);
            if (rows > 2)
                cell(rows - 2, c);
        }
        for (std::uint32_t r = 1; r + 2 < rows; ++r) {
            cell(r, 0);
            if (columns > 2)
                cell(r, columns - 2);
        }
    } else {
        if (e.faceCount() > kMostCountedFaces)
            return;
        list = cornerList(e, scratch);
        // An edge of one face is on the border: sorted, such an edge stands alone.
        std::vector<std::uint64_t> edges;
        edges.reserve(e.cornerCount());
        for (std::size_t f = 0; f < e.faceCount(); ++f) {
            const std::uint32_t begin = e.faceBegin(f), end = e.faceEnd(f);
            for (std::uint32_t c = begin; c < end; ++c) {
                const std::uint32_t a = list[c], b = list[c + 1 < end ? c + 1 : begin];
                edges.push_back(a < b ? (std::uint64_t{a} << 32 | b) : (std::uint64_t{b} << 32 | a));
            }
        }
        std::sort(edges.begin(), edges.end());
        for (std::size_t i = 0; i < edges.size();) {
            std::size_t j = i + 1;
            while (j < edges.size() && edges[j] == edges[i])
                ++j;
            if (j - i == 1)
                onBorder[edges[i] >> 32] = onBorder[edges[i] & 0xffffffffu] = 1;
            i = j;
        }
        for (std::size_t f = 0; f < e.faceCount(); ++f)
            for (std::uint32_t c = e.faceBegin(f); c < e.faceEnd(f); ++c)
                if (onBorder[list[c]]) {
                    faces.push_back(f);
                    break;
                }
    }
    // Each border vertex's own sum, in the order of its faces; 2 in onBorder marks a vertex
    // some face has reached.
    std::vector<std::array<double, 3>> sum(e.vertexCount(), std::array<double, 3>{0.0, 0.0, 0.0});
    for (const std::size_t f : faces) {
        std::uint32_t corners[3];
        const std::uint32_t* at = corners;
        std::uint32_t begin = 0, end = 3;
        if (e.lattice.columns) {
            e.lattice.corners(f, f + 1, corners);
        } else {
            at = list;
            begin = e.faceBegin(f);
            end = e.faceEnd(f);
        }
        double n[3];
        faceNormal(e, at, begin, end, n);
        for (std::uint32_t c = begin; c < end; ++c)
            if (onBorder[at[c]]) {
                onBorder[at[c]] = 2;
                for (int d = 0; d < 3; ++d)
                    sum[at[c]][d] += n[d];
            }
    }
    for (std::size_t v = 0; v < onBorder.size(); ++v)
        if (onBorder[v] == 2) {
            const auto vertex = static_cast<std::uint32_t>(v);
            own.push_back(OwnNormal{vertex, 0, keyHash(positionKey(e, vertex, mpu)), sum[v]});
        }
}

// Groups meet at coincident vertices, each group's normal there seeing only its own faces, so
// a viewer draws a line along every border. The smooth meshes' border vertices (a lattice's
// outer ring, else the ends of edges with one face) sum their area-weighted face normals per
// position, to the millimetre, over all groups; each border vertex then takes that sum.
// The groups' own sums are made on helper threads, and so are the sums per position (see
// below). progress hears how far it is in units of three times the meshes' borderCost, from
// this thread.
void shareBorderNormals(const std::vector<NodeItem>& nodes, double mpu, std::vector<MeshLayout>& meshes,
                        std::vector<std::vector<BorderNormal>>& borders, SaveProgress& progress)
{
    using Key = std::array<std::int64_t, 3>;
    auto entitiesOf = [&](std::size_t k) -> const Entities& {
        return *nodes[static_cast<std::size_t>(meshes[k].node)].entities;
    };
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < meshes.size(); ++k)
        total += borderCost(entitiesOf(k), meshes[k]);
    // Helpers pay off for borders that take a tenth of a second or so; a smaller model's stay
    // on this thread, which then reports after every group.
    constexpr std::uint64_t kHelpedCost = std::uint64_t{1} << 18;
    const unsigned threads = total < kHelpedCost ? 1 : std::max(1u, vendral::os::threadCount());
    std::vector<std::vector<OwnNormal>> own(meshes.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> cost{0}; // of the meshes done
    const bool made = runEach(threads, [&](unsigned t) {
        std::vector<std::uint32_t> scratch;
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < meshes.size();) {
            ownBorderNormals(entitiesOf(k), meshes[k].shading, mpu, own[k], scratch);
            const std::uint64_t done = cost += borderCost(entitiesOf(k), meshes[k]);
            if (t == 0)
                progress.done(2 * done);
        }
    });
    if (!made)
        throw std::bad_alloc();
    progress.done(2 * total);

    // The sums per position, in shards by the key's hash, one thread each: a shard's sums
    // are added in group order and each group's in vertex order whatever the number of
    // shards, so their rounding is that of one sequential pass. A shard is an open-addressing
    // table of indices into its keys and sums.
    struct Shard {
        std::vector<std::uint32_t> slots;
        std::vector<Key> keys;
        std::vector<std::array<double, 3>> sums;
    };
    std::vector<Shard> shards(threads);
    std::vector<std::size_t> entries(threads, 0);
    for (const auto& o : own)
        for (const OwnNormal& n : o)
            ++entries[(n.hash >> 40) % threads];
    if (!runEach(threads, [&](unsigned t) {
            Shard& shard = shards[t];
            shard.keys.reserve(entries[t]);
            shard.sums.reserve(entries[t]);
            shard.slots.assign(std::bit_ceil(2 * entries[t] + 16), 0xffffffffu);
            const std::size_t mask = shard.slots.size() - 1;
            for (std::size_t k = 0; k < own.size(); ++k)
                for (OwnNormal& n : own[k]) {
                    if ((n.hash >> 40) % threads != t)
                        continue;
                    const Key key = positionKey(entitiesOf(k), n.vertex, mpu);
                    std::size_t i = n.hash & mask;
                    while (shard.slots[i] != 0xffffffffu && shard.keys[shard.slots[i]] != key)
                        i = (i + 1) & mask;
                    if (shard.slots[i] == 0xffffffffu) {
                        shard.slots[i] = static_cast<std::uint32_t>(shard.keys.size());
                        shard.keys.push_back(key);
                        shard.sums.push_back({0.0, 0.0, 0.0});
                    }
                    std::array<double, 3>& sum = shard.sums[shard.slots[i]];
                    for (int d = 0; d < 3; ++d)
                        sum[d] += n.sum[d];
                    n.index = shard.slots[i];
                }
        }))
        throw std::bad_alloc();
    // Each group's normals, its own sums freed by the threads as well (on this one, memory
    // of the helpers' heaps would be given back by a system call each time).
    next = 0;
    cost = 0;
    if (!runEach(threads, [&](unsigned t) {
            for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < meshes.size();) {
                // Taking the sums back costs about half as much as making them.
                const std::uint64_t done = cost += borderCost(entitiesOf(k), meshes[k]);
                if (t == 0)
                    progress.done(2 * total + done);
                if (own[k].empty())
                    continue;
                borders[k].reserve(own[k].size());
                for (const OwnNormal& n : own[k]) {
                    const std::array<double, 3>& sum = shards[(n.hash >> 40) % threads].sums[n.index];
                    borders[k].push_back(BorderNormal{n.vertex, {float(sum[0]), float(sum[1]), float(sum[2])}});
                }
                std::vector<OwnNormal>().swap(own[k]);
            }
        }))
        throw std::bad_alloc();
    for (std::size_t k = 0; k < meshes.size(); ++k)
        if (!borders[k].empty())
            meshes[k].border = &borders[k];
    progress.done(3 * total);
}

std::size_t meshBytes(const MeshLayout& m) { return m.vertexCount * m.stride() + pad4(m.indexBytes); }

// One group's data made in memory, with the calls of FileOut that writeMesh uses.
class MemorySink {
public:
    explicit MemorySink(std::size_t size) : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}
    bool ok() const { return !failed_; }
    char* room(std::size_t n)
    {
        if (failed_ || n > size_ - used_) {
            failed_ = true;
            return nullptr;
        }
        return bytes_.get() + used_;
    }
    void advance(std::size_t n) { used_ += n; }
    void put(const void* data, std::size_t n)
    {
        if (char* r = room(n)) {
            std::memcpy(r, data, n);
            used_ += n;
        }
    }
    std::unique_ptr<char[]> take() { return std::move(bytes_); }
    std::size_t used() const { return used_; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

// Helpers pay off for many groups of modest size; a model of one big group streams on.
unsigned helpersFor(const std::vector<MeshLayout>& meshes)
{
    constexpr std::size_t kMostBytesPerGroup = std::size_t{8} << 20;
    if (meshes.size() < 16)
        return 0;
    for (const MeshLayout& m : meshes)
        if (meshBytes(m) > kMostBytesPerGroup)
            return 0;
    const unsigned threads = vendral::os::threadCount();
    return threads <= 1 ? 0 : threads - 1;
}

// Pass 2 with helper threads: a helper makes a run of consecutive groups' data in memory,
// and this thread writes the runs in file order. Groups are independent and only read here.
// A run gathers groups up to a quarter megabyte, so that many tiny groups do not cost a
// hand-over each.
bool writeMeshesWithHelpers(FileOut& out, const std::vector<NodeItem>& nodes, const std::vector<MeshLayout>& meshes,
                            double mpu, unsigned helpers)
{
    constexpr std::size_t kRunBytes = std::size_t{256} << 10;
    std::vector<std::size_t> runStarts; // run r holds the groups runStarts[r] .. runStarts[r + 1] - 1
    std::size_t runBytes = 0;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        if (runStarts.empty() || runBytes >= kRunBytes) {
            runStarts.push_back(i);
            runBytes = 0;
        }
        runBytes += meshBytes(meshes[i]);
    }
    runStarts.push_back(meshes.size());
    auto make = [&](std::size_t r, MeshScratch& scratch) {
        std::size_t bytes = 0;
        for (std::size_t i = runStarts[r]; i < runStarts[r + 1]; ++i)
            bytes += meshBytes(meshes[i]);
        Piece piece;
        MemorySink sink(bytes);
        for (std::size_t i = runStarts[r]; i < runStarts[r + 1] && sink.ok(); ++i) {
            const MeshLayout& m = meshes[i];
            writeMesh(sink, *nodes[static_cast<std::size_t>(m.node)].entities, mpu, m, scratch);
        }
        if (sink.ok() && sink.used() == bytes) {
            piece.size = sink.used();
            piece.bytes = sink.take();
        }
        return piece;
    };
    // A run a helper could not make (its memory ran short) streams from here instead.
    MeshScratch own;
    auto write = [&](std::size_t r, const Piece& piece) {
        if (piece.bytes) {
            out.put(piece.bytes.get(), piece.size);
        } else if (!piece.noMemory) {
            out.fail();
        } else {
            for (std::size_t i = runStarts[r]; i < runStarts[r + 1] && out.ok(); ++i) {
                const MeshLayout& m = meshes[i];
                writeMesh(out, *nodes[static_cast<std::size_t>(m.node)].entities, mpu, m, own);
            }
        }
        return out.ok();
    };
    return writePiecesInOrder<MeshScratch>(runStarts.size() - 1, helpers, make, write);
}

std::string shadowText(const Model& model, const char* key, bool* found)
{
    auto it = model.shadow.values.find(key);
    // An empty text (a new model's) says nothing.
    *found = it != model.shadow.values.end() && it->second.type == SUTypedValueType_String && !it->second.text.empty();
    return *found ? it->second.text : std::string();
}

// Where the layouts end, as a share of the save.
constexpr double kLayoutShare = 0.02;

} // namespace

SUResult writeGlb(const Model& model, const char* path, SUSaveReport* report)
{
    constexpr std::size_t kJsonPart = std::size_t{64} << 10;
    const double mpu = metresPerUnit(model.units);
    std::vector<NodeItem> nodes;
    collectNodes(model.root, -1, nodes);
    // The stages' shares of the save follow what they cost; the layouts cost little.
    SaveProgress progress(report);
    progress.stage(kLayoutShare, nodes.size());

    // Pass 1: layouts.
    std::vector<MeshLayout> meshes;
    std::vector<int> meshOfNode(nodes.size(), -1);
    GlbPictures pictures;
    std::vector<std::uint32_t> scratch, listScratch;
    std::size_t binSize = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Entities& e = *nodes[i].entities;
        progress.done(i);
        if (e.faceCount() == 0)
            continue;
        MeshLayout m;
        m.node = static_cast<int>(i);
        layoutMesh(e, mpu, scratch, listScratch, m);
        if (e.material && e.material->texture && e.uv.size() == 2 * e.vertexCount()) {
            m.textured = true;
            m.material = pictures.materialOf(e.material);
        }
        m.vertexOffset = binSize;
        binSize += m.vertexCount * m.stride();
        m.indexOffset = binSize;
        binSize += pad4(m.indexBytes);
        meshOfNode[i] = static_cast<int>(meshes.size());
        meshes.push_back(m);
    }
    std::vector<std::uint32_t>().swap(scratch);
    std::vector<std::uint32_t>().swap(listScratch);
    // The rest of the save by what each stage costs, as measured on a big terrain: a unit of
    // border cost takes some 400 nanoseconds, a node's text some ten microseconds, a byte
    // of data about a nanosecond, made and written back to the disk.
    std::uint64_t borders = 0, dataBytes = 0;
    for (const MeshLayout& m : meshes) {
        borders += borderCost(*nodes[static_cast<std::size_t>(m.node)].entities, m);
        dataBytes += meshBytes(m);
    }
    const double borderNs = 400.0 * static_cast<double>(borders), textNs = 10000.0 * static_cast<double>(nodes.size()),
                 dataNs = static_cast<double>(dataBytes) + 1e6;
    const double rest = 1.0 - kLayoutShare, allNs = borderNs + textNs + dataNs;
    const double borderShare = kLayoutShare + rest * borderNs / allNs;
    const double textShare = borderShare + rest * textNs / allNs;
    progress.stage(borderShare, 3 * borders);
    std::vector<std::vector<BorderNormal>> borderNormals(meshes.size());
    // Without the shared normals the groups' seams would shade apart: no file rather than
    // another one (std::bad_alloc ends the save as out of memory).
    shareBorderNormals(nodes, mpu, meshes, borderNormals, progress);
    progress.stage(textShare, 1); // the pictures and the scene's text
    if (!pictures.encode())
        return SU_ERROR_OUT_OF_MEMORY;
    const std::size_t imagesOffset = binSize;
    binSize += pictures.bytes();

    // The JSON chunk, made twice: once for its length, which the header gives first, then
    // into the file a part at a time, so that a model of many groups never holds it whole.
    std::vector<std::vector<int>> children(nodes.size());
    for (std::size_t i = 1; i < nodes.size(); ++i)
        children[static_cast<std::size_t>(nodes[i].parent)].push_back(static_cast<int>(i));
    auto sceneJson = [&](const auto& flush) {
        std::string json;
        auto spill = [&] {
            if (json.size() >= kJsonPart) {
                flush(json);
                json.clear();
            }
        };
        json += "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Vendral host API stand-in\"";
        {
            bool hasCity = false, hasCountry = false;
            const std::string city = shadowText(model, "City", &hasCity);
            const std::string country = shadowText(model, "Country", &hasCountry);
            if (model.geo.isSet || hasCity || hasCountry) {
                json += ",\"extras\":{";
                bool first = true;
                if (model.geo.isSet) {
                    json += "\"geoReference\":{\"latitude_deg\":";
                    appendNumber(json, model.geo.latitude);
                    json += ",\"longitude_deg\":";
                    appendNumber(json, model.geo.longitude);
                    json += ",\"altitude_m\":";
                    appendNumber(json, model.geo.altitude * mpu);
                    json += '}';
                    first = false;
                }
                if (hasCity) {
                    json += first ? "" : ",";
                    json += "\"city\":";
                    appendJsonString(json, city);
                    first = false;
                }
                if (hasCountry) {
                    json += first ? "" : ",";
                    json += "\"country\":";
                    appendJsonString(json, country);
                }
                json += '}';
            }
        }
        json += "},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[";
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            spill();
            json += i ? ",{\"name\":" : "{\"name\":";
            if (i == 0) {
                json += "\"model\"";
            } else {
                std::string name = "group ";
                appendInt(name, static_cast<std::int64_t>(i));
                appendJsonString(json, name);
            }
            if (meshOfNode[i] >= 0) {
                json += ",\"mesh\":";
                appendInt(json, meshOfNode[i]);
            }
            if (!children[i].empty()) {
                json += ",\"children\":[";
                for (std::size_t k = 0; k < children[i].size(); ++k) {
                    if (k)
                        json += ',';
                    appendInt(json, children[i][k]);
                }
                json += ']';
            }
            json += '}';
        }
        json += ']';
        if (!meshes.empty()) {
            json += ",\"materials\":[{\"name\":\"terrain\",\"doubleSided\":false,\"pbrMetallicRoughness\":"
                    "{\"baseColorFactor\":[0.8,0.8,0.8,1],\"metallicFactor\":0,\"roughnessFactor\":1}}";
            pictures.appendMaterials(json);
            json += ']';
            pictures.appendTextures(json, 2 * meshes.size());
            json += ",\"meshes\":[";
            auto uvAccessor = static_cast<std::int64_t>(3 * meshes.size());
            for (std::size_t k = 0; k < meshes.size(); ++k) {
                spill();
                const auto a = static_cast<std::int64_t>(k * 3);
                json += k ? "," : "";
                json += "{\"primitives\":[{\"attributes\":{\"POSITION\":";
                appendInt(json, a);
                json += ",\"NORMAL\":";
                appendInt(json, a + 1);
                if (meshes[k].textured) {
                    json += ",\"TEXCOORD_0\":";
                    appendInt(json, uvAccessor++);
                }
                json += "},\"indices\":";
                appendInt(json, a + 2);
                json += ",\"material\":";
                appendInt(json, meshes[k].material);
                json += ",\"mode\":4}]}";
            }
            json += "],\"accessors\":[";
            for (std::size_t k = 0; k < meshes.size(); ++k) {
                spill();
                const MeshLayout& m = meshes[k];
                const auto view = static_cast<std::int64_t>(k * 2);
                json += k ? "," : "";
                json += "{\"bufferView\":";
                appendInt(json, view);
                json += ",\"componentType\":5126,\"count\":";
                appendInt(json, static_cast<std::int64_t>(m.vertexCount));
                json += ",\"type\":\"VEC3\",\"min\":[";
                for (int c = 0; c < 3; ++c) {
                    if (c)
                        json += ',';
                    appendNumber(json, m.min[c]);
                }
                json += "],\"max\":[";
                for (int c = 0; c < 3; ++c) {
                    if (c)
                        json += ',';
                    appendNumber(json, m.max[c]);
                }
                json += "]},{\"bufferView\":";
                appendInt(json, view);
                json += ",\"byteOffset\":12,\"componentType\":5126,\"count\":";
                appendInt(json, static_cast<std::int64_t>(m.vertexCount));
                json += ",\"type\":\"VEC3\"},{\"bufferView\":";
                appendInt(json, view + 1);
                json += m.shortIndices ? ",\"componentType\":5123,\"count\":" : ",\"componentType\":5125,\"count\":";
                appendInt(json, static_cast<std::int64_t>(m.indexCount));
                json += ",\"type\":\"SCALAR\"}";
            }
            for (std::size_t k = 0; k < meshes.size(); ++k) {
                spill();
                const MeshLayout& m = meshes[k];
                if (!m.textured)
                    continue;
                json += ",{\"bufferView\":";
                appendInt(json, static_cast<std::int64_t>(k * 2));
                json += ",\"byteOffset\":24,\"componentType\":5123,\"normalized\":true,\"count\":";
                appendInt(json, static_cast<std::int64_t>(m.vertexCount));
                json += ",\"type\":\"VEC2\"}";
            }
            json += "],\"bufferViews\":[";
            for (std::size_t k = 0; k < meshes.size(); ++k) {
                spill();
                const MeshLayout& m = meshes[k];
                json += k ? "," : "";
                json += "{\"buffer\":0,\"byteOffset\":";
                appendInt(json, static_cast<std::int64_t>(m.vertexOffset));
                json += ",\"byteLength\":";
                appendInt(json, static_cast<std::int64_t>(m.vertexCount * m.stride()));
                static_assert(kGlbVertexBytes == 24 && kGlbTexturedVertexBytes == 28, "the strides below");
                json += m.textured ? ",\"byteStride\":28" : ",\"byteStride\":24";
                json += ",\"target\":34962},{\"buffer\":0,\"byteOffset\":";
                appendInt(json, static_cast<std::int64_t>(m.indexOffset));
                json += ",\"byteLength\":";
                appendInt(json, static_cast<std::int64_t>(m.indexBytes));
                json += ",\"target\":34963}";
            }
            pictures.appendViews(json, imagesOffset);
            json += "],\"buffers\":[{\"byteLength\":";
            appendInt(json, static_cast<std::int64_t>(binSize));
            json += "}]";
        }
        json += '}';
        flush(json);
    };
    std::size_t jsonBytes = 0;
    sceneJson([&](const std::string& part) { jsonBytes += part.size(); });
    const std::size_t jsonPadded = pad4(jsonBytes);

    const std::size_t total = 12 + 8 + jsonPadded + (meshes.empty() ? 0 : 8 + binSize);
    if (total > kGlbMostBytes)
        return SU_ERROR_UNSUPPORTED; // beyond what a GLB header can count

    progress.stage(1.0, 2 * std::uint64_t{total});
    FileOut out;
    if (!out.open(path))
        return SU_ERROR_WRITE_FAILED;
    out.reportTo(&progress, true);
    out.putU32(0x46546c67u); // "glTF"
    out.putU32(2);
    out.putU32(static_cast<std::uint32_t>(total));
    out.putU32(static_cast<std::uint32_t>(jsonPadded));
    out.putU32(0x4e4f534au); // "JSON"
    sceneJson([&](const std::string& part) { out.put(part); });
    out.put(std::string(jsonPadded - jsonBytes, ' '));
    if (!meshes.empty()) {
        out.putU32(static_cast<std::uint32_t>(binSize));
        out.putU32(0x004e4942u); // "BIN\0"
        // Pass 2: the data, one group at a time.
        const unsigned helpers = helpersFor(meshes);
        if (helpers == 0 || !writeMeshesWithHelpers(out, nodes, meshes, mpu, helpers)) {
            MeshScratch scratch;
            for (const MeshLayout& m : meshes) {
                if (!out.ok())
                    break;
                writeMesh(out, *nodes[static_cast<std::size_t>(m.node)].entities, mpu, m, scratch);
            }
        }
        pictures.write(out);
    }
    if (!out.commit())
        return SU_ERROR_WRITE_FAILED;
    progress.finish();
    if (report) {
        report->groups = meshes.size();
        for (const MeshLayout& m : meshes)
            report->triangles += m.indexCount / 3;
        report->geoReferenced = model.geo.isSet;
        report->latitude = model.geo.isSet ? model.geo.latitude : 0.0;
        report->longitude = model.geo.isSet ? model.geo.longitude : 0.0;
    }
    return SU_ERROR_NONE;
}

} // namespace suapi
