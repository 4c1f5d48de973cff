// Records behind the handles of the API stand-in, shared by its .cpp files only.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "platform/suapi/arena.h"
#include "platform/suapi/axis_values.h"
#include "platform/suapi/smooth_rows.h"
#include "platform/suapi/suapi.h"

// Nothing here leaves the library; hidden names also spare the indirection through the
// global offset table on every call.
#pragma GCC visibility push(hidden)

namespace suapi {

// First member of every object behind a handle, so that a handle of the wrong kind is told
// apart from the right one.
enum class Kind : std::uint32_t {
    Model = 0x4d4f444cu,
    Entities = 0x454e5453u,
    Group = 0x47525550u,
    GeometryInput = 0x47494e50u,
    LoopInput = 0x4c4f4f50u,
    ShadowInfo = 0x53484457u,
    TypedValue = 0x54595045u,
    Texture = 0x54455854u,
    Material = 0x4d415452u,
    Dead = 0,
};

// The high bit of Edge::second holds the soft flag, which keeps an edge at 8 bytes.
constexpr std::uint32_t kSoftBit = 0x80000000u;
constexpr std::uint32_t kIndexMask = 0x7fffffffu;

struct Edge {
    std::uint32_t first;
    std::uint32_t second; // index | kSoftBit when soft
};

struct Group;
struct Material;

// Texture coordinates are kept as n / kUvUnit, n 0..65535.
constexpr double kUvUnit = 65535.0;

// A growable array of plain values whose growth is out of line and reports a lack of memory
// instead of throwing, so that the calls made once per vertex and per face stay small.
template <class T> class PodArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodArray() = default;
    PodArray(const PodArray&) = delete;
    PodArray& operator=(const PodArray&) = delete;
    ~PodArray() { std::free(data_); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    void clear() { size_ = 0; }
    // Room for at least n values in all; false when memory ran out (nothing changed then).
    bool reserve(std::size_t n) { return n <= capacity_ || grow(n); }
    // The values past size() are written through end() and then kept with advance().
    T* end() { return data_ + size_; }
    void advance(std::size_t n) { size_ += n; }

private:
    [[gnu::noinline]] bool grow(std::size_t wanted)
    {
        std::size_t n = capacity_ < 8 ? 16 : capacity_ * 2;
        if (n < wanted)
            n = wanted;
        if (n > SIZE_MAX / sizeof(T))
            return false;
        void* p = std::realloc(data_, n * sizeof(T));
        if (!p)
            return false;
        data_ = static_cast<T*>(p);
        capacity_ = n;
        return true;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Faces of entities and of geometry input: face f uses faceVertices[faceBegin(f) ..
// faceEnd(f)). While every face is a triangle, faceStart stays empty and face f is corners
// 3f .. 3f + 2. (A base without data, so that `kind` stays the first member.)
template <class Self> struct FaceAccess {
    std::size_t faceCount() const
    {
        const Self& s = static_cast<const Self&>(*this);
        return s.faceStart.empty() ? s.faceVertices.size() / 3 : s.faceStart.size() - 1;
    }
    std::uint32_t faceBegin(std::size_t f) const
    {
        const Self& s = static_cast<const Self&>(*this);
        return s.faceStart.empty() ? static_cast<std::uint32_t>(3 * f) : s.faceStart[f];
    }
    std::uint32_t faceEnd(std::size_t f) const
    {
        const Self& s = static_cast<const Self&>(*this);
        return s.faceStart.empty() ? static_cast<std::uint32_t>(3 * f + 3) : s.faceStart[f + 1];
    }
};

// Faces of a lattice kept as a rule instead of a list, which spares the bulk of a terrain's
// face memory: vertex (row r, column k) is r * columns + k, and every cell, row by row, holds
// two triangles whose corners are cell corners (0 north-west, 1 north-east, 2 south-west,
// 3 south-east) in the order `pattern` gives.
struct LatticeFaces {
    std::uint32_t columns = 0; // 0: no lattice
    std::uint32_t rows = 0;
    std::uint8_t pattern[6] = {};

    std::size_t faceCount() const { return columns ? 2 * std::size_t{rows - 1} * (columns - 1) : 0; }
    // The corners of faces [f0, f1), three each, into out.
    void corners(std::size_t f0, std::size_t f1, std::uint32_t* out) const
    {
        const std::uint32_t cellsPerRow = columns - 1;
        const std::uint32_t offset[4] = {0, 1, columns, columns + 1};
        std::size_t cell = f0 / 2;
        std::uint32_t k = static_cast<std::uint32_t>(cell % cellsPerRow);
        std::uint32_t base = static_cast<std::uint32_t>(cell / cellsPerRow * columns + k);
        for (std::size_t f = f0; f < f1; ++f) {
            const std::uint8_t* p = pattern + 3 * (f & 1);
            *out++ = base + offset[p[0]];
            *out++ = base + offset[p[1]];
            *out++ = base + offset[p[2]];
            if (f & 1) {
                ++base;
                if (++k == cellsPerRow) {
                    k = 0;
                    ++base;
                }
            }
        }
    }
};

// Points of a lattice kept per axis: vertex r * columns + k stands at (x[k], y[r], z[v]).
// That spares two thirds of their memory; the fill keeps points so only when every one of
// them is exactly (bit for bit) on its column's x and its row's y. Else, when the rows are
// smooth (a transformed raster's), x and y may be kept as SmoothRows, z still per vertex.
// Points of no lattice whose x and y take few values may keep them as AxisValues, z per
// vertex.
struct LatticePoints {
    ArenaVector<double> x, y, z; // z per vertex; x and y per axis unless packed otherwise
    SmoothRows smooth;           // columns 0: x and y per axis
    AxisValues axes;             // empty: not so
};

// Entities own their groups. Faces are polygons of vertex indices (see FaceAccess), triangles
// in 16 bits (shortCorners), or a lattice's triangles (see LatticeFaces; faceVertices is
// empty in both cases); points are a list, or packed (see LatticePoints; points is empty
// then). Read both through the
// accessors below. Sizes are kept exact (no slack) because terrain fills are the bulk of a
// model.
struct Entities : FaceAccess<Entities> {
    Kind kind = Kind::Entities;
    Group* owner = nullptr; // the group these entities belong to; null for a model's root
    ArenaVector<double> points;             // x, y, z per vertex, unless gridPoints holds them
    // Packed points, kept apart so that the many small groups with a list do not carry them.
    std::unique_ptr<LatticePoints> gridPoints; // null: a list
    ArenaVector<std::uint32_t> faceStart; // empty, or face count + 1 entries
    ArenaVector<std::uint32_t> faceVertices;
    // Triangles of fewer than 65537 vertices may keep their corners in 16 bits here instead
    // (faceVertices is empty then).
    ArenaVector<std::uint16_t> shortCorners;
    LatticeFaces lattice;
    ArenaVector<Edge> edges;
    std::vector<Group*> groups; // owned, in the order they were added
    // The faces' front material (owned by the model) and its texture coordinates, two per
    // vertex in 65536ths of the texture (kUvUnit), which keeps them to 4 bytes a vertex; null
    // and empty without one.
    const Material* material = nullptr;
    ArenaVector<std::uint16_t> uv;
    // Bounds of the points, kept up by the fill (which alone adds points), so that a save
    // needs no pass of its own for them.
    double lower[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double upper[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};

    std::size_t vertexCount() const { return gridPoints ? gridPoints->z.size() : points.size() / 3; }
    void point(std::size_t v, double out[3]) const
    {
        if (!gridPoints) {
            std::memcpy(out, points.data() + 3 * v, 3 * sizeof(double));
            return;
        }
        const LatticePoints& g = *gridPoints;
        if (!g.axes.empty()) {
            g.axes.point(v, out);
            out[2] = g.z[v];
            return;
        }
        if (g.smooth.columns) {
            g.smooth.point(v, out);
            out[2] = g.z[v];
            return;
        }
        // Vertex indices fit in 32 bits, whose division is the quicker.
        const auto columns = static_cast<std::uint32_t>(g.x.size());
        const auto i = static_cast<std::uint32_t>(v);
        out[0] = g.x[i % columns];
        out[1] = g.y[i / columns];
        out[2] = g.z[i];
    }
    // Turns packed points into a list (may throw std::bad_alloc; nothing changes then).
    void listPoints()
    {
        if (!gridPoints)
            return;
        ArenaVector<double> list(3 * vertexCount());
        for (std::size_t v = 0; v < vertexCount(); ++v)
            point(v, list.data() + 3 * v);
        points.swap(list);
        gridPoints.reset();
    }
    std::size_t faceCount() const
    {
        if (!shortCorners.empty())
            return shortCorners.size() / 3;
        return lattice.columns ? lattice.faceCount() : FaceAccess<Entities>::faceCount();
    }
    std::size_t cornerCount() const
    {
        if (!shortCorners.empty())
            return shortCorners.size();
        return lattice.columns ? 3 * lattice.faceCount() : faceVertices.size();
    }
    std::uint32_t cornerVertex(std::size_t c) const
    {
        if (!shortCorners.empty())
            return shortCorners[c];
        if (!lattice.columns)
            return faceVertices[c];
        std::uint32_t three[3];
        lattice.corners(c / 3, c / 3 + 1, three);
        return three[c % 3];
    }
    // The corners of triangles [f0, f1) when every face is a triangle: the entities' own
    // list, or for a lattice made into buffer (room for 3 * (f1 - f0)).
    const std::uint32_t* triangleCorners(std::size_t f0, std::size_t f1, std::uint32_t* buffer) const
    {
        if (!shortCorners.empty()) {
            std::copy(shortCorners.begin() + std::ptrdiff_t(3 * f0), shortCorners.begin() + std::ptrdiff_t(3 * f1),
                      buffer);
            return buffer;
        }
        if (!lattice.columns)
            return faceVertices.data() + 3 * f0;
        lattice.corners(f0, f1, buffer);
        return buffer;
    }
    // Turns lattice faces into a list (may throw std::bad_alloc; nothing changes then).
    void listFaces()
    {
        if (!lattice.columns && shortCorners.empty())
            return;
        ArenaVector<std::uint32_t> list(cornerCount());
        triangleCorners(0, faceCount(), list.data());
        faceVertices.swap(list);
        lattice = LatticeFaces{};
        ArenaVector<std::uint16_t>().swap(shortCorners);
    }
    ~Entities();
};

struct Group {
    Kind kind = Kind::Group;
    Entities* parent = nullptr; // the entities that own the group; null until added
    Entities entities;
    Group() { entities.owner = this; }
};

struct TypedValue {
    Kind kind = Kind::TypedValue;
    std::int32_t type = SUTypedValueType_Empty;
    std::int32_t int32Value = 0;
    double doubleValue = 0.0;
    std::string text;
};

struct ShadowInfo {
    Kind kind = Kind::ShadowInfo;
    std::map<std::string, TypedValue> values;
};

struct GeoReference {
    bool isSet = false;
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0; // model units
    bool isZValueCentered = false;
    bool isOnOceanFloor = false;
};

struct Texture {
    Kind kind = Kind::Texture;
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba; // row 0 at the top; empty for an encoded texture
    std::string encoded;            // a JPEG or PNG given as such, or empty
    bool opaque = true;
    bool held = false; // a material owns it
};

struct Material {
    Kind kind = Kind::Material;
    std::string name = "material";
    Texture* texture = nullptr; // owned
    bool owned = false;         // a model owns it
    ~Material() { delete texture; }
};

struct Model {
    Kind kind = Kind::Model;
    std::vector<std::unique_ptr<Material>> materials; // in the order they were added
    std::int32_t units = SUModelUnits_Inches;
    Entities root;
    GeoReference geo;
    ShadowInfo shadow;
};

// Faces as in Entities. Released inputs are kept for reuse with their room (see
// SUGeometryInputRelease), since a terrain import makes one per segment.
struct GeometryInput : FaceAccess<GeometryInput> {
    Kind kind = Kind::GeometryInput;
    PodArray<double> points;
    std::vector<std::uint32_t> faceStart; // empty, or face count + 1 entries
    PodArray<std::uint32_t> faceVertices;
    GeometryInput* nextFree = nullptr; // link in the cache of released inputs

    std::size_t vertexCount() const { return points.size() / 3; }
};

// Small inline room first: terrain loops are triangles and are made by the million.
struct LoopInput {
    Kind kind = Kind::LoopInput;
    std::uint32_t count = 0;
    std::uint32_t inlineIndices[4];
    std::vector<std::uint32_t> more; // the indices past the inline room
    LoopInput* nextFree = nullptr;   // link in the cache of released loops
};

template <class T> T* cast(void* ptr, Kind kind)
{
    T* object = static_cast<T*>(ptr);
    return object && object->kind == kind ? object : nullptr;
}

inline Model* asModel(SUModelRef r) { return cast<Model>(r.ptr, Kind::Model); }
inline Entities* asEntities(SUEntitiesRef r) { return cast<Entities>(r.ptr, Kind::Entities); }
inline Group* asGroup(SUGroupRef r) { return cast<Group>(r.ptr, Kind::Group); }
inline GeometryInput* asInput(SUGeometryInputRef r) { return cast<GeometryInput>(r.ptr, Kind::GeometryInput); }
inline LoopInput* asLoop(SULoopInputRef r) { return cast<LoopInput>(r.ptr, Kind::LoopInput); }
inline ShadowInfo* asShadow(SUShadowInfoRef r) { return cast<ShadowInfo>(r.ptr, Kind::ShadowInfo); }
inline TypedValue* asValue(SUTypedValueRef r) { return cast<TypedValue>(r.ptr, Kind::TypedValue); }
inline Texture* asTexture(void* ptr) { return cast<Texture>(ptr, Kind::Texture); }
inline Material* asMaterial(void* ptr) { return cast<Material>(ptr, Kind::Material); }

// Call counting and armed failures (test_hooks.cpp). Every API function listed here counts
// its calls; failNow answers whether this call is one that a test asked to fail. One list
// gives both the enum and the names tests use: X(enum suffix, name).
#define VENDRAL_SUAPI_HOOKS(X) \
    X(ModelCreate, "SUModelCreate") \
    X(ModelRelease, "SUModelRelease") \
    X(ModelGetUnits, "SUModelGetUnits") \
    X(ModelSetUnits, "SUModelSetUnits") \
    X(ModelGetEntities, "SUModelGetEntities") \
    X(ModelSetGeoReference, "SUModelSetGeoReference") \
    X(ModelIsGeoReferenced, "SUModelIsGeoReferenced") \
    X(ModelGetGeoReference, "SUModelGetGeoReference") \
    X(ModelGetShadowInfo, "SUModelGetShadowInfo") \
    X(ModelSaveToFile, "SUModelSaveToFile") \
    X(GroupCreate, "SUGroupCreate") \
    X(GroupGetEntities, "SUGroupGetEntities") \
    X(EntitiesAddGroup, "SUEntitiesAddGroup") \
    X(EntitiesFill, "SUEntitiesFill") \
    X(EntitiesGetEdges, "SUEntitiesGetEdges") \
    X(EdgeSetSoft, "SUEdgeSetSoft") \
    X(EdgeGetSoft, "SUEdgeGetSoft") \
    X(GeometryInputCreate, "SUGeometryInputCreate") \
    X(GeometryInputRelease, "SUGeometryInputRelease") \
    X(GeometryInputAddVertex, "SUGeometryInputAddVertex") \
    X(GeometryInputAddFace, "SUGeometryInputAddFace") \
    X(LoopInputCreate, "SULoopInputCreate") \
    X(LoopInputRelease, "SULoopInputRelease") \
    X(LoopInputAddVertexIndex, "SULoopInputAddVertexIndex") \
    X(ShadowInfoGetValue, "SUShadowInfoGetValue") \
    X(ShadowInfoSetValue, "SUShadowInfoSetValue") \
    X(TypedValueCreate, "SUTypedValueCreate") \
    X(TypedValueRelease, "SUTypedValueRelease") \
    X(TypedValueGetType, "SUTypedValueGetType") \
    X(TypedValueSetString, "SUTypedValueSetString") \
    X(TypedValueGetString, "SUTypedValueGetString") \
    X(TypedValueSetInt32, "SUTypedValueSetInt32") \
    X(TypedValueGetInt32, "SUTypedValueGetInt32") \
    X(EntitiesIsClosedManifold, "SUEntitiesIsClosedManifold") \
    X(FileWrite, "fileWrite")

enum Fn : int {
#define VENDRAL_SUAPI_HOOK_ENUM(id, name) Fn##id,
    VENDRAL_SUAPI_HOOKS(VENDRAL_SUAPI_HOOK_ENUM)
#undef VENDRAL_SUAPI_HOOK_ENUM
    FnCount
};

extern std::int64_t callCounts[FnCount];
extern int armedFailures; // number of armed failures; 0 keeps failNow cheap
extern SUResult armedResult; // what the failure failArmed last answered true for returns
bool failArmed(Fn fn);

inline bool failNow(Fn fn)
{
    ++callCounts[fn];
    return armedFailures != 0 && failArmed(fn);
}

// The start the C API's calls share, so that each says only what is its own: a failure a
// test armed for the call, then its handle. enterCall: *object is the live object handle
// names, else SU_ERROR_INVALID_HANDLE.
template <class T, class Ref> inline SUResult enterCall(Fn fn, Ref handle, T* (*as)(Ref), T** object)
{
    if (failNow(fn))
        return armedResult;
    *object = as(handle);
    return *object ? SU_ERROR_NONE : SU_ERROR_INVALID_HANDLE;
}

// The same for a call that releases *handle (null: SU_ERROR_INVALID_HANDLE).
template <class T, class Ref> inline SUResult enterRelease(Fn fn, const Ref* handle, T* (*as)(Ref), T** object)
{
    if (failNow(fn))
        return armedResult;
    *object = handle ? as(*handle) : nullptr;
    return *object ? SU_ERROR_NONE : SU_ERROR_INVALID_HANDLE;
}

// The same for a call that makes an object into *handle, which must be given and empty.
template <class Ref> inline SUResult enterCreate(Fn fn, const Ref* handle)
{
    if (failNow(fn))
        return armedResult;
    if (!handle)
        return SU_ERROR_NULL_OUTPUT;
    return handle->ptr ? SU_ERROR_OVERWRITE_VALID : SU_ERROR_NONE;
}

// failNow for the calls made once per vertex, face or edge: the armed check goes out of line
// with the body, so that the usual path needs no stack frame.
template <Fn fn, class Body, class... Args> [[gnu::noinline]] SUResult armedCall(Body body, Args... args)
{
    if (failArmed(fn))
        return armedResult;
    return body(args...);
}

template <Fn fn, class Body, class... Args> inline SUResult countedCall(Body body, Args... args)
{
    ++callCounts[fn];
    if (armedFailures != 0) [[unlikely]]
        return armedCall<fn>(body, args...);
    return body(args...);
}

// Metres per model unit for a unit code (inches for any unknown code).
double metresPerUnit(std::int32_t units);

// Writers (write_glb.cpp, write_obj.cpp): the whole file at path, through a temporary file,
// telling report (may be null) how far they are and, once written, what they wrote.
SUResult writeGlb(const Model& model, const char* path, SUSaveReport* report = nullptr);
SUResult writeObj(const Model& model, const char* path, SUSaveReport* report = nullptr);

// The fill's reusable work arrays (fill.cpp), given back when the API terminates.
void releaseFillScratch();

} // namespace suapi

#pragma GCC visibility pop
