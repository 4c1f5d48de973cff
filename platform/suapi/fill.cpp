// SUEntitiesFill: welds the input's vertices, drops degenerate faces, makes each edge once.
// Terrain segments arrive here by the thousand, so the work is a few flat passes with
// open-addressing tables sized once per fill, and the entities' arrays grow to exact size.
#include <bit>
#include <cstring>

#include "platform/suapi/suapi_internal.h"

using namespace suapi;

namespace {

constexpr std::uint32_t kEmptySlot = 0xffffffffu;

std::size_t tableSize(std::size_t entries, double loadInverse)
{
    const auto wanted = static_cast<std::size_t>(static_cast<double>(entries) * loadInverse) + 16;
    return std::bit_ceil(wanted);
}

std::uint64_t coordBits(double v)
{
    v += 0.0; // -0.0 and 0.0 are the same coordinate
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 31;
    h *= 0x7fb5d329728ea185ull;
    h ^= h >> 27;
    h *= 0x81dadef4bc2dd44dull;
    h ^= h >> 33;
    return h;
}

std::uint64_t pointHash(const double* p)
{
    return mix(coordBits(p[0]) * 0x9e3779b97f4a7c15ull ^ coordBits(p[1]) * 0xc2b2ae3d27d4eb4full ^
               coordBits(p[2]) * 0x165667b19e3779f9ull);
}

bool samePoint(const double* a, const double* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Points are looked up by exact coordinates. Each slot holds an id; the coordinates of id
// live in one of two arrays (the entities' own points below `split`, the input's above).
struct PointTable {
    std::vector<std::uint32_t> slots;
    std::uint64_t mask = 0;

    explicit PointTable(std::size_t entries) : slots(tableSize(entries, 2.0), kEmptySlot), mask(slots.size() - 1)
    {
    }

    // The id already stored for p, or (after storing it) newId.
    template <class PointOf> std::uint32_t findOrAdd(const double* p, std::uint32_t newId, PointOf pointOf)
    {
        for (std::uint64_t i = pointHash(p) & mask;; i = (i + 1) & mask) {
            const std::uint32_t id = slots[i];
            if (id == kEmptySlot) {
                slots[i] = newId;
                return newId;
            }
            if (samePoint(pointOf(id), p))
                return id;
        }
    }
};

// Twice the area vector of a planar polygon is its Newell normal; no area is a zero normal,
// up to rounding relative to the polygon's size.
bool hasArea(const std::uint32_t* ids, std::uint32_t n, const double* (*pointOf)(const void*, std::uint32_t),
             const void* ctx)
{
    const double* p0 = pointOf(ctx, ids[0]);
    double nx = 0, ny = 0, nz = 0, size = 0;
    for (std::uint32_t i = 1; i + 1 < n; ++i) {
        const double* a = pointOf(ctx, ids[i]);
        const double* b = pointOf(ctx, ids[i + 1]);
        const double ax = a[0] - p0[0], ay = a[1] - p0[1], az = a[2] - p0[2];
        const double bx = b[0] - p0[0], by = b[1] - p0[1], bz = b[2] - p0[2];
        nx += ay * bz - az * by;
        ny += az * bx - ax * bz;
        nz += ax * by - ay * bx;
        const double la = ax * ax + ay * ay + az * az, lb = bx * bx + by * by + bz * bz;
        size = la > size ? la : size;
        size = lb > size ? lb : size;
    }
    // |N| > 1e-12 * size, squared to spare the root.
    const double nn = nx * nx + ny * ny + nz * nz;
    return nn > 1e-24 * size * size && nn > 0.0;
}

struct PointSource {
    const double* existing; // the entities' points, ids below split
    const double* input;    // the input's points, id split + k is input vertex firstOf[k]
    const std::uint32_t* firstOf;
    std::uint32_t split;
};

const double* sourcePoint(const void* ctx, std::uint32_t id)
{
    const auto* s = static_cast<const PointSource*>(ctx);
    return id < s->split ? s->existing + std::size_t{id} * 3 : s->input + std::size_t{s->firstOf[id - s->split]} * 3;
}

SUResult fill(Entities& e, const GeometryInput& in, bool weld)
{
    const std::size_t inputCount = in.points.size() / 3;
    const std::size_t existingCount = e.vertexCount();
    if (existingCount + inputCount >= kIndexMask)
        return SU_ERROR_INVALID_INPUT;
    const auto split = static_cast<std::uint32_t>(existingCount);

    // 1. Candidate id of every input vertex: an existing vertex, or a new one numbered in
    //    order of first appearance (firstOf keeps that input vertex).
    std::vector<std::uint32_t> idOf(inputCount);
    std::vector<std::uint32_t> firstOf;
    firstOf.reserve(inputCount);
    {
        if (weld) {
            PointTable table(existingCount + inputCount);
            const double* existing = e.points.data();
            const double* input = in.points.data();
            auto pointOf = [&](std::uint32_t id) {
                return id < split ? existing + std::size_t{id} * 3 : input + std::size_t{firstOf[id - split]} * 3;
            };
            for (std::uint32_t v = 0; v < split; ++v)
                table.findOrAdd(existing + std::size_t{v} * 3, v, pointOf);
            for (std::size_t i = 0; i < inputCount; ++i) {
                const auto fresh = static_cast<std::uint32_t>(split + firstOf.size());
                const std::uint32_t id = table.findOrAdd(input + i * 3, fresh, pointOf);
                if (id == fresh)
                    firstOf.push_back(static_cast<std::uint32_t>(i));
                idOf[i] = id;
            }
        } else {
            for (std::size_t i = 0; i < inputCount; ++i) {
                idOf[i] = static_cast<std::uint32_t>(split + i);
                firstOf.push_back(static_cast<std::uint32_t>(i));
            }
        }
    }
    const PointSource source{e.points.data(), in.points.data(), firstOf.data(), split};

    // 2. Faces in candidate ids; repeated corners next to each other fold into one, and
    //    faces left with fewer than three distinct corners or no area are dropped.
    std::vector<std::uint32_t> faceStart{0};
    std::vector<std::uint32_t> faceIds;
    faceStart.reserve(in.faceStart.size());
    faceIds.reserve(in.faceVertices.size());
    std::vector<std::uint8_t> used(firstOf.size(), 0);
    for (std::size_t f = 0; f + 1 < in.faceStart.size(); ++f) {
        const std::size_t begin = faceIds.size();
        for (std::uint32_t c = in.faceStart[f]; c < in.faceStart[f + 1]; ++c) {
            const std::uint32_t id = idOf[in.faceVertices[c]];
            if (faceIds.size() == begin || faceIds.back() != id)
                faceIds.push_back(id);
        }
        while (faceIds.size() - begin > 1 && faceIds.back() == faceIds[begin])
            faceIds.pop_back();
        auto n = static_cast<std::uint32_t>(faceIds.size() - begin);
        bool keep = n >= 3;
        // A corner that comes back later (a pinched loop) is not a face either.
        for (std::uint32_t i = 0; keep && i < n; ++i)
            for (std::uint32_t k = i + 1; keep && k < n; ++k)
                keep = faceIds[begin + i] != faceIds[begin + k];
        keep = keep && hasArea(faceIds.data() + begin, n, sourcePoint, &source);
        if (!keep) {
            faceIds.resize(begin);
            continue;
        }
        for (std::uint32_t i = 0; i < n; ++i)
            if (faceIds[begin + i] >= split)
                used[faceIds[begin + i] - split] = 1;
        faceStart.push_back(static_cast<std::uint32_t>(faceIds.size()));
    }

    // 3. Final indices: existing vertices keep theirs, used new ones follow in order.
    std::vector<std::uint32_t> finalOf(firstOf.size(), kEmptySlot);
    std::size_t added = 0;
    for (std::size_t k = 0; k < firstOf.size(); ++k)
        if (used[k])
            finalOf[k] = static_cast<std::uint32_t>(split + added++);
    for (auto& id : faceIds)
        if (id >= split)
            id = finalOf[id - split];

    // 4. Edges once each, in order of first use, oriented as that face runs. Each edge is
    //    filed under its lower vertex; a vertex has only a handful, so a short scan finds
    //    an edge again without a hash table.
    std::vector<Edge> newEdges;
    {
        const std::size_t vertexTotal = split + added;
        std::vector<std::uint32_t> start(vertexTotal + 1, 0);
        auto lowOf = [](std::uint32_t a, std::uint32_t b) { return a < b ? a : b; };
        for (const Edge& edge : e.edges)
            ++start[lowOf(edge.first, edge.second & kIndexMask) + 1];
        for (std::size_t f = 0; f + 1 < faceStart.size(); ++f) {
            const std::uint32_t begin = faceStart[f], end = faceStart[f + 1];
            for (std::uint32_t c = begin; c < end; ++c)
                ++start[lowOf(faceIds[c], faceIds[c + 1 < end ? c + 1 : begin]) + 1];
        }
        for (std::size_t v = 0; v < vertexTotal; ++v)
            start[v + 1] += start[v];
        std::vector<std::uint32_t> filled(start.begin(), start.end() - 1);
        std::vector<std::uint32_t> highs(start[vertexTotal]);
        // True when (a, b) was not filed yet; files it.
        auto file = [&](std::uint32_t a, std::uint32_t b) {
            const std::uint32_t low = a < b ? a : b, high = a < b ? b : a;
            for (std::uint32_t i = start[low]; i < filled[low]; ++i)
                if (highs[i] == high)
                    return false;
            highs[filled[low]++] = high;
            return true;
        };
        for (const Edge& edge : e.edges)
            file(edge.first, edge.second & kIndexMask);
        newEdges.reserve(faceIds.size() / 2 + faceStart.size() + 16);
        for (std::size_t f = 0; f + 1 < faceStart.size(); ++f) {
            const std::uint32_t begin = faceStart[f], end = faceStart[f + 1];
            for (std::uint32_t c = begin; c < end; ++c) {
                const std::uint32_t a = faceIds[c];
                const std::uint32_t b = faceIds[c + 1 < end ? c + 1 : begin];
                if (file(a, b))
                    newEdges.push_back({a, b});
            }
        }
    }

    // 5. Append at exact sizes.
    const std::size_t baseCorner = e.faceVertices.size();
    if (baseCorner + faceIds.size() >= 0xffffffffu)
        return SU_ERROR_INVALID_INPUT;
    // Face starts are kept only once some face is not a triangle.
    bool allTriangles = e.faceStart.empty();
    for (std::size_t f = 0; allTriangles && f + 1 < faceStart.size(); ++f)
        allTriangles = faceStart[f + 1] - faceStart[f] == 3;
    const std::size_t oldFaces = e.faceCount();
    const std::size_t startsWanted = allTriangles ? 0 : oldFaces + faceStart.size();

    // Room first, so that nothing below can throw halfway.
    e.points.reserve(e.points.size() + added * 3);
    e.faceVertices.reserve(baseCorner + faceIds.size());
    e.faceStart.reserve(startsWanted);
    e.edges.reserve(e.edges.size() + newEdges.size());
    for (std::size_t k = 0; k < firstOf.size(); ++k)
        if (used[k]) {
            const double* p = in.points.data() + std::size_t{firstOf[k]} * 3;
            e.points.insert(e.points.end(), p, p + 3);
        }
    e.faceVertices.insert(e.faceVertices.end(), faceIds.begin(), faceIds.end());
    if (!allTriangles) {
        if (e.faceStart.empty())
            for (std::size_t f = 0; f <= oldFaces; ++f)
                e.faceStart.push_back(static_cast<std::uint32_t>(3 * f));
        for (std::size_t f = 1; f < faceStart.size(); ++f)
            e.faceStart.push_back(static_cast<std::uint32_t>(baseCorner + faceStart[f]));
    }
    e.edges.insert(e.edges.end(), newEdges.begin(), newEdges.end());
    return SU_ERROR_NONE;
}

} // namespace

extern "C" SUResult SUEntitiesFill(SUEntitiesRef entities, SUGeometryInputRef input, bool weldVertices)
{
    if (failNow(FnEntitiesFill))
        return SU_ERROR_TEST_FAILURE;
    Entities* e = asEntities(entities);
    GeometryInput* in = asInput(input);
    if (!e || !in)
        return SU_ERROR_INVALID_HANDLE;
    // Built in temporaries first, appended last: a lack of memory midway leaves the entities
    // as they were, except for capacity.
    try {
        return fill(*e, *in, weldVertices);
    } catch (...) {
        return SU_ERROR_OUT_OF_MEMORY;
    }
}
