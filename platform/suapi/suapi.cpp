// The API's objects: life of the API, models, groups, entities, edges, geometry and loop
// input, shadow info and typed values. The fill is in fill.cpp, the writers in write_*.cpp.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_set>

#include "platform/suapi/file_out.h"
#include "platform/suapi/print_mesh.h"
#include "platform/suapi/suapi_internal.h"

using namespace suapi;

namespace {

// Hands out raw pointers as handles and checks each call's arguments before it touches the object
// behind them. Geometry goes in as loops of vertex indices: a loop is filled, then consumed by the
// face that takes it, and the input collects points and corners. Groups form a tree under a
// model's root entities and are deleted with their owner; groups not yet placed wait in a shared
// set. Released loops and inputs go onto shared free lists that later creates draw from, until the
// last terminate empties them. Saving picks a writer by the path's extension.
int initCount = 0;
// Allocated by the first SUGroupCreate. A group leaves the set when SUEntitiesAddGroup gives it a
// parent, so that it is deleted either from here or by its owner, not by both.
std::unordered_set<Group*>* orphanGroups = nullptr; // created, not yet added to entities
// Linked through nextFree, last released first out. No limit is set on its length; SUTerminate
// empties it.
LoopInput* freeLoops = nullptr;                      // released loops kept for reuse
GeometryInput* freeInputs = nullptr;                 // released inputs kept for reuse
// Length of the freeInputs list. It must change with each push and pop, as SUGeometryInputRelease
// compares it with kKeptInputs.
int freeInputCount = 0;

// A released input keeps its room for the next one only up to this many bytes, so that one
// huge input does not stay alive after its release.
constexpr std::size_t kKeptInputBytes = std::size_t{16} << 20;
// With the byte limit above, the kept inputs hold at most 4 * 16 MiB = 64 MiB of points and
// corners between them.
constexpr int kKeptInputs = 4;

// No exception leaves the API.
template <class F> SUResult guarded(F&& body) noexcept
{
    // Any exception, whatever its type, comes back as out of memory. The body must undo its own
    // partial work before it lets one through, since nothing is cleaned up here.
    try {
        return body();
    } catch (...) {
        return SU_ERROR_OUT_OF_MEMORY;
    }
}

void freeLoopCache()
{
    while (freeLoops) {
        // The link lives inside the loop, so it has to be read before the delete. The list head
        // ends as null, ready for use after another SUInitialize.
        LoopInput* next = freeLoops->nextFree;
        delete freeLoops;
        freeLoops = next;
    }
}

void freeInputCache()
{
    while (freeInputs) {
        GeometryInput* next = freeInputs->nextFree;
        delete freeInputs;
        freeInputs = next;
    }
    // The count must fall with the list, or a later SUGeometryInputRelease would take the empty
    // list for a full one.
    freeInputCount = 0;
}

std::size_t inputBytes(const GeometryInput& g)
{
    // Capacity and not size, because clearing an input keeps its room. A point takes 24 bytes and
    // a triangle 12, so a grid with two triangles per point takes about 48 bytes a point and
    // passes the 16 MiB limit near 349,000 points.
    return g.points.capacity() * sizeof(double) +
           (g.faceStart.capacity() + g.faceVertices.capacity()) * sizeof(std::uint32_t);
}

// Decodes each sequence to its code point and then checks that value, so that a well-formed bit
// pattern with a forbidden value fails too. Empty text is valid.
bool validUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        std::uint32_t cp;
        // ASCII bytes are done here, which is why entry 0 of the minimum table below is not used.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            // The lead byte gives the number of bytes that follow and the top bits of the value.
            // For C3 A9, extra is 1 and cp starts as 3; the loop below makes it (3 << 6) | 0x29 =
            // 0xE9.
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // A continuation byte (80 to BF) cannot start a sequence, and F8 and above lead none.
            return false;
        }
        // i + extra is the index of the sequence's last byte, so text cut short is refused before
        // the loop reads past its end. A lone C3 gives 0 + 1 >= 1.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const std::uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the 0x80 that two bytes must reach, and is refused as
        // overlong. F4 90 80 80 decodes to 0x110000 and is refused as too large.
        if (cp < minimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// The input takes a loop over, or its owner lets it go: back to the cache.
void recycleLoop(SULoopInputRef& handle, LoopInput& l)
{
    // Leaves the loop empty, as the next SULoopInputCreate needs it, and marks it dead while its
    // memory stays in the list. Nulling the caller's handle shows that the loop is used up and
    // lets the same variable be passed to create again.
    l.count = 0;
    l.more.clear();
    l.kind = Kind::Dead;
    l.nextFree = freeLoops;
    freeLoops = &l;
    handle.ptr = nullptr;
}

// The less usual ways of the per-vertex and per-face calls, out of line.
[[gnu::noinline]] SUResult appendPointGrowing(GeometryInput& g, const double* p)
{
    // The sizes count doubles, not points, hence 3 for one vertex. The reserve must succeed before
    // the copy, which writes straight behind the current end; advance then makes the three values
    // part of the array.
    if (!g.points.reserve(g.points.size() + 3))
        return SU_ERROR_OUT_OF_MEMORY;
    std::memcpy(g.points.end(), p, 3 * sizeof(double));
    g.points.advance(3);
    return SU_ERROR_NONE;
}

// Takes every face the short way in SUGeometryInputAddFace leaves: polygons, triangles in an input
// that already has face starts, and triangles that need more room. On any failure the loop is not
// consumed and still belongs to the caller.
[[gnu::noinline]] SUResult addFaceGeneral(GeometryInput& g, SULoopInputRef& handle, LoopInput& l, size_t* faceIndex)
{
    if (l.count < 3)
        return SU_ERROR_INVALID_INPUT;
    const std::size_t vertexCount = g.vertexCount();
    // The first four indices sit in the loop itself and the rest in more, so index 5 is more[1].
    auto indexAt = [&l](std::uint32_t i) { return i < 4 ? l.inlineIndices[i] : l.more[i - 4]; };
    // All corners are checked before anything is written, so a bad index leaves no half-added face
    // behind.
    for (std::uint32_t i = 0; i < l.count; ++i)
        if (indexAt(i) >= vertexCount)
            return SU_ERROR_INVALID_INPUT;
    // Face starts are kept in 32 bits, so the total number of corners has to fit in them.
    if (g.faceVertices.size() + l.count >= 0xffffffffu)
        return SU_ERROR_INVALID_INPUT;
    return guarded([&] {
        const std::size_t face = g.faceCount();
        // Surfaces of triangles over a grid have about two faces per vertex: room for those
        // at once spares the growth steps.
        std::size_t room = g.faceVertices.size() + l.count;
        // Two faces of three corners make 6 corners per vertex. A 10 x 10 grid has 162 triangles,
        // so 486 corners, and gets room for 600. Only the first face asks for this; it relies on
        // the vertices having been added before it.
        if (face == 0 && room < 6 * vertexCount)
            room = 6 * vertexCount;
        if (!g.faceVertices.reserve(room))
            return SU_ERROR_OUT_OF_MEMORY;
        // While every face is a triangle, faceStart stays empty and face f simply starts at corner
        // 3 * f. Once the starts exist, triangles must add theirs as well.
        if (l.count != 3 || !g.faceStart.empty()) {
            // The first face that is not a triangle brings the face starts in.
            if (g.faceStart.empty()) {
                // Writes the starts the earlier triangles had only by rule, plus the start of this
                // face. With two triangles before a quad, face is 2 and the starts become 0, 3, 6;
                // the push after the corners adds the end, 10.
                g.faceStart.reserve(face + 2);
                for (std::size_t f = 0; f <= face; ++f)
                    g.faceStart.push_back(static_cast<std::uint32_t>(3 * f));
            }
            g.faceStart.reserve(g.faceStart.size() + 1);
        }
        std::uint32_t* out = g.faceVertices.end();
        for (std::uint32_t i = 0; i < l.count; ++i)
            out[i] = indexAt(i);
        // The corners were written behind the end and count only from here. The face start pushed
        // next is the new size, so it has to follow this line.
        g.faceVertices.advance(l.count);
        if (!g.faceStart.empty())
            g.faceStart.push_back(static_cast<std::uint32_t>(g.faceVertices.size()));
        if (faceIndex)
            *faceIndex = face;
        // Last step, once the face is complete: from here the caller's handle is null.
        recycleLoop(handle, l);
        return SU_ERROR_NONE;
    });
}

[[gnu::noinline]] SUResult newLoop(SULoopInputRef& handle)
{
    // Only this way of creating a loop allocates, so the guard is needed here and not around the
    // reuse of a free loop.
    return guarded([&] {
        handle.ptr = new LoopInput;
        return SU_ERROR_NONE;
    });
}

[[gnu::noinline]] SUResult appendMoreIndex(LoopInput& l, std::uint32_t index)
{
    return guarded([&] {
        // The push can throw, so the count goes up after it; otherwise the count would name an
        // index that was not stored.
        l.more.push_back(index);
        ++l.count;
        return SU_ERROR_NONE;
    });
}

// Whether entities lie inside group, at any depth.
bool insideGroup(const Entities* entities, const Group* group)
{
    // Climbs from the group that owns these entities to the one that holds it, and so on, until a
    // model's root entities or an unplaced group ends the chain. With B inside A, a search for A
    // from B's entities meets B, then A, and returns true. A group's own entities count as inside
    // it.
    for (const Group* g = entities->owner; g; g = g->parent ? g->parent->owner : nullptr)
        if (g == group)
            return true;
    return false;
}

} // namespace

namespace suapi {

Entities::~Entities()
{
    // Entities own the groups added to them. Deleting a group destroys its own entities too, so
    // the whole subtree goes with this loop.
    for (Group* g : groups)
        delete g;
}

double metresPerUnit(std::int32_t units)
{
    switch (units) {
    case SUModelUnits_Feet:
        return 0.3048;
    case SUModelUnits_Millimeters:
        return 0.001;
    case SUModelUnits_Centimeters:
        return 0.01;
    case SUModelUnits_Meters:
        return 1.0;
    // Inches come here, as does any value not listed above.
    default:
        return 0.0254;
    }
}

} // namespace suapi

extern "C" {

const char* SUResultText(SUResult result)
{
    switch (result) {
    case SU_ERROR_NONE:
        return "success";
    case SU_ERROR_INVALID_HANDLE:
        return "null or invalid handle";
    case SU_ERROR_NULL_OUTPUT:
        return "null output pointer";
    case SU_ERROR_INVALID_INPUT:
        return "invalid or out-of-range input";
    case SU_ERROR_UNSUPPORTED:
        return "unsupported request";
    case SU_ERROR_WRITE_FAILED:
        return "the file could not be written";
    case SU_ERROR_NO_DATA:
        return "no data";
    case SU_ERROR_OVERWRITE_VALID:
        return "the handle to create into is not null";
    case SU_ERROR_OUT_OF_MEMORY:
        return "out of memory";
    case SU_ERROR_TEST_FAILURE:
        return "failure made by a test";
    }
    // Reached by values outside the enumeration. With no default case in the switch, compilers
    // that check enum switches can warn when a new result code lacks its text.
    return "unknown result";
}

void SUInitialize(void) { ++initCount; }

void SUTerminate(void)
{
    // Calls nest: after two SUInitialize calls, the first SUTerminate leaves the count at 1 and
    // frees nothing. The count does not fall below zero.
    if (initCount > 0)
        --initCount;
    if (initCount > 0)
        return;
    if (orphanGroups) {
        // Only groups at the top of a tree are in the set; groups placed inside them go with their
        // owner. Models are not tracked here and live until SUModelRelease.
        for (Group* g : *orphanGroups)
            delete g;
        delete orphanGroups;
        orphanGroups = nullptr;
    }
    freeLoopCache();
    freeInputCache();
    releaseFillScratch();
    arenaStopHelper();
}

// ---- Model ----

SUResult SUModelCreate(SUModelRef* model)
{
    if (const SUResult result = enterCreate(FnModelCreate, model))
        return result;
    return guarded([&] {
        auto* m = new Model;
        // Both keys exist from the start, so reading them from a new model gives an empty string
        // and not SU_ERROR_NO_DATA.
        TypedValue empty;
        empty.type = SUTypedValueType_String;
        try {
            m->shadow.values.emplace("City", empty);
            m->shadow.values.emplace("Country", empty);
        } catch (...) {
            // Nothing else holds the model yet, so it must be deleted before guarded turns the
            // exception into a result.
            delete m;
            throw;
        }
        model->ptr = m;
        return SU_ERROR_NONE;
    });
}

SUResult SUModelRelease(SUModelRef* model)
{
    Model* m = nullptr;
    if (const SUResult result = enterRelease(FnModelRelease, model, asModel, &m))
        return result;
    m->kind = Kind::Dead;
    // Takes the root entities, all groups below them and the shadow info along; handles to any of
    // these must not be used afterwards.
    delete m;
    model->ptr = nullptr;
    return SU_ERROR_NONE;
}

SUResult SUModelGetUnits(SUModelRef model, int32_t* units)
{
    Model* m = nullptr;
    if (const SUResult result = enterCall(FnModelGetUnits, model, asModel, &m))
        return result;
    if (!units)
        return SU_ERROR_NULL_OUTPUT;
    *units = m->units;
    return SU_ERROR_NONE;
}

SUResult SUModelSetUnits(SUModelRef model, int32_t units)
{
    Model* m = nullptr;
    if (const SUResult result = enterCall(FnModelSetUnits, model, asModel, &m))
        return result;
    // Relies on the unit values running without gaps from inches to metres.
    if (units < SUModelUnits_Inches || units > SUModelUnits_Meters)
        return SU_ERROR_INVALID_INPUT;
    m->units = units;
    return SU_ERROR_NONE;
}

SUResult SUModelGetEntities(SUModelRef model, SUEntitiesRef* entities)
{
    Model* m = nullptr;
    if (const SUResult result = enterCall(FnModelGetEntities, model, asModel, &m))
        return result;
    if (!entities)
        return SU_ERROR_NULL_OUTPUT;
    // The handle points into the model, which keeps ownership: it needs no release and is good
    // only while the model lives.
    entities->ptr = &m->root;
    return SU_ERROR_NONE;
}

SUResult SUModelSetGeoReference(SUModelRef model, double latitude, double longitude, double altitude,
                                bool isZValueCentered, bool isOnOceanFloor)
{
    Model* m = nullptr;
    if (const SUResult result = enterCall(FnModelSetGeoReference, model, asModel, &m))
        return result;
    // The finite tests are needed beside the ranges, because every comparison with NaN is false
    // and NaN would pass them. All checks come before the first write, so a refused call keeps the
    // earlier reference.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(altitude) || latitude < -90.0 ||
        latitude > 90.0 || longitude < -180.0 || longitude > 180.0)
        return SU_ERROR_INVALID_INPUT;
    m->geo.isSet = true;
    m->geo.latitude = latitude;
    m->geo.longitude = longitude;
    m->geo.altitude = altitude;
    m->geo.isZValueCentered = isZValueCentered;
    m->geo.isOnOceanFloor = isOnOceanFloor;
    return SU_ERROR_NONE;
}

SUResult SUModelIsGeoReferenced(SUModelRef model, bool* isGeoReferenced)
{
    Model* m = nullptr;
    if (const SUResult result = enterCall(FnModelIsGeoReferenced, model, asModel, &m))
        return result;
    if (!isGeoReferenced)
        return SU_ERROR_NULL_OUTPUT;
    *isGeoReferenced = m->geo.isSet;
    return SU_ERROR_NONE;
}

SUResult SUModelGetGeoReference(SUModelRef model, double* latitude, double* longitude, double* altitude)
{
    Model* m = nullptr;
    if (const SUResult result = enterCall(FnModelGetGeoReference, model, asModel, &m))
        return result;
    // Each output may be left out, but not all three.
    if (!latitude && !longitude && !altitude)
        return SU_ERROR_NULL_OUTPUT;
    if (!m->geo.isSet)
        return SU_ERROR_NO_DATA;
    if (latitude)
        *latitude = m->geo.latitude;
    if (longitude)
        *longitude = m->geo.longitude;
    if (altitude)
        *altitude = m->geo.altitude;
    return SU_ERROR_NONE;
}

SUResult SUModelGetShadowInfo(SUModelRef model, SUShadowInfoRef* shadowInfo)
{
    Model* m = nullptr;
    if (const SUResult result = enterCall(FnModelGetShadowInfo, model, asModel, &m))
        return result;
    if (!shadowInfo)
        return SU_ERROR_NULL_OUTPUT;
    shadowInfo->ptr = &m->shadow;
    return SU_ERROR_NONE;
}

SUResult SUModelSaveToFile(SUModelRef model, const char* path) { return SUModelSaveToFileWithReport(model, path, nullptr); }

// Counted, and failed on purpose, as SUModelSaveToFile: it is the same save.
SUResult SUModelSaveToFileWithReport(SUModelRef model, const char* path, SUSaveReport* report)
{
    Model* m = nullptr;
    if (const SUResult result = enterCall(FnModelSaveToFile, model, asModel, &m))
        return result;
    // Cleared before the path is looked at, so a refused path or unknown extension does not leave
    // numbers from an earlier save in the report.
    if (report) {
        report->groups = report->triangles = 0;
        report->geoReferenced = false;
        report->latitude = report->longitude = 0.0;
    }
    if (!path || !*path)
        return SU_ERROR_INVALID_INPUT;
    const SUResult result = guarded([&] {
        std::string_view p(path);
        const auto dot = p.find_last_of('.');
        const auto slash = p.find_last_of('/');
        std::string ext;
        // A dot counts only in the last part of the path: "out.d/model" has no extension and is
        // unsupported. Only ASCII capitals are lowered, so "Roof.GLB" goes to the glb writer
        // whatever the locale.
        if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
            for (char c : p.substr(dot))
                ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ext == ".glb")
            return writeGlb(*m, path, report);
        if (ext == ".obj")
            return writeObj(*m, path, report);
        if (ext == ".stl")
            return writeStl(*m, path, report);
        if (ext == ".3mf")
            return write3mf(*m, path, report);
        return SU_ERROR_UNSUPPORTED;
    });
    // Set after the writer has returned and its objects are gone, so that their clean-up cannot
    // overwrite the errno the caller reads.
    if (result == SU_ERROR_WRITE_FAILED)
        errno = lastFileOutError();
    return result;
}

// ---- Groups and entities ----

SUResult SUGroupCreate(SUGroupRef* group)
{
    if (const SUResult result = enterCreate(FnGroupCreate, group))
        return result;
    return guarded([&] {
        if (!orphanGroups)
            orphanGroups = new std::unordered_set<Group*>;
        auto* g = new Group;
        try {
            // Registered before the handle is given out, so that a group the caller never places
            // is still deleted by SUTerminate. If the insert throws, nobody else knows the group
            // and it is deleted here.
            orphanGroups->insert(g);
        } catch (...) {
            delete g;
            throw;
        }
        group->ptr = g;
        return SU_ERROR_NONE;
    });
}

SUResult SUGroupGetEntities(SUGroupRef group, SUEntitiesRef* entities)
{
    Group* g = nullptr;
    if (const SUResult result = enterCall(FnGroupGetEntities, group, asGroup, &g))
        return result;
    if (!entities)
        return SU_ERROR_NULL_OUTPUT;
    entities->ptr = &g->entities;
    return SU_ERROR_NONE;
}

SUResult SUEntitiesAddGroup(SUEntitiesRef entities, SUGroupRef group)
{
    if (failNow(FnEntitiesAddGroup))
        return armedResult;
    Entities* e = asEntities(entities);
    Group* g = asGroup(group);
    if (!e || !g)
        return SU_ERROR_INVALID_HANDLE;
    // One parent at most, and no group inside itself at any depth. This keeps the groups a tree,
    // which the deletes in ~Entities and the climb in insideGroup depend on.
    if (g->parent || insideGroup(e, g))
        return SU_ERROR_INVALID_INPUT;
    return guarded([&] {
        // The push is the step that can run out of memory, so it comes first: if it throws, the
        // group still has no parent and stays in the orphan set.
        e->groups.push_back(g);
        g->parent = e;
        if (orphanGroups)
            orphanGroups->erase(g);
        return SU_ERROR_NONE;
    });
}

// The four count getters share their checks; only what they count differs.
extern "C++" {
// A template may not have C linkage, hence the C++ block around it inside the extern "C" part.
template <typename Count>
static SUResult entitiesCount(SUEntitiesRef entities, size_t* count, Count of)
{
    Entities* e = asEntities(entities);
    if (!e)
        return SU_ERROR_INVALID_HANDLE;
    if (!count)
        return SU_ERROR_NULL_OUTPUT;
    *count = of(*e);
    return SU_ERROR_NONE;
}
}

SUResult SUEntitiesGetNumGroups(SUEntitiesRef entities, size_t* count)
{
    return entitiesCount(entities, count, [](const Entities& e) { return e.groups.size(); });
}

SUResult SUEntitiesGetNumFaces(SUEntitiesRef entities, size_t* count)
{
    return entitiesCount(entities, count, [](const Entities& e) { return e.faceCount(); });
}

SUResult SUEntitiesGetNumVertices(SUEntitiesRef entities, size_t* count)
{
    return entitiesCount(entities, count, [](const Entities& e) { return e.vertexCount(); });
}

SUResult SUEntitiesGetNumEdges(SUEntitiesRef entities, size_t* count)
{
    return entitiesCount(entities, count, [](const Entities& e) { return e.edges.size(); });
}

SUResult SUEntitiesGetGroups(SUEntitiesRef entities, size_t capacity, SUGroupRef* groups, size_t* count)
{
    Entities* e = asEntities(entities);
    if (!e)
        return SU_ERROR_INVALID_HANDLE;
    if (!count || (capacity > 0 && !groups))
        return SU_ERROR_NULL_OUTPUT;
    // The count given back is the number copied, not the number there is. A caller that needs them
    // all asks SUEntitiesGetNumGroups for the capacity first.
    const std::size_t n = std::min(capacity, e->groups.size());
    for (std::size_t i = 0; i < n; ++i)
        groups[i].ptr = e->groups[i];
    *count = n;
    return SU_ERROR_NONE;
}

SUResult SUEntitiesGetVertex(SUEntitiesRef entities, size_t index, double xyz[3])
{
    Entities* e = asEntities(entities);
    if (!e)
        return SU_ERROR_INVALID_HANDLE;
    if (!xyz)
        return SU_ERROR_NULL_OUTPUT;
    if (index >= e->vertexCount())
        return SU_ERROR_INVALID_INPUT;
    e->point(index, xyz);
    return SU_ERROR_NONE;
}

SUResult SUEntitiesGetFace(SUEntitiesRef entities, size_t index, size_t capacity, uint32_t* vertexIndices,
                           size_t* count)
{
    Entities* e = asEntities(entities);
    if (!e)
        return SU_ERROR_INVALID_HANDLE;
    if (!count || (capacity > 0 && !vertexIndices))
        return SU_ERROR_NULL_OUTPUT;
    if (index >= e->faceCount())
        return SU_ERROR_INVALID_INPUT;
    const std::uint32_t begin = e->faceBegin(index);
    const std::uint32_t n = e->faceEnd(index) - begin;
    // Copies no more than capacity, while the count given back is the face's full number of
    // corners. A call with capacity 0 thus tells how much room is needed: a quad gives 4 and
    // writes no index.
    for (std::size_t i = 0; i < n && i < capacity; ++i)
        vertexIndices[i] = e->cornerVertex(begin + i);
    *count = n;
    return SU_ERROR_NONE;
}

SUResult SUEntitiesGetEdges(SUEntitiesRef entities, bool standAloneOnly, size_t capacity, SUEdgeRef* edges,
                            size_t* count)
{
    Entities* e = nullptr;
    if (const SUResult result = enterCall(FnEntitiesGetEdges, entities, asEntities, &e))
        return result;
    if (!count || (capacity > 0 && !edges))
        return SU_ERROR_NULL_OUTPUT;
    // Every edge the stand-in makes bounds a face, so none stands alone.
    const std::size_t n = standAloneOnly ? 0 : std::min(capacity, e->edges.size());
    // Each handle is the address of an element of edges, so it holds only while those elements
    // stay where they are.
    for (std::size_t i = 0; i < n; ++i)
        edges[i].ptr = &e->edges[i];
    *count = n;
    return SU_ERROR_NONE;
}

// An edge handle points straight at its record; only null can be told as invalid.
SUResult SUEdgeSetSoft(SUEdgeRef edge, bool soft)
{
    return countedCall<FnEdgeSetSoft>(
        [](SUEdgeRef handle, bool on) {
            auto* e = static_cast<Edge*>(handle.ptr);
            if (!e)
                return SU_ERROR_INVALID_HANDLE;
            // The soft flag shares a word with the second vertex index. Setting adds the bit and
            // clearing keeps only the index bits, so the index survives both.
            e->second = on ? (e->second | kSoftBit) : (e->second & kIndexMask);
            return SU_ERROR_NONE;
        },
        edge, soft);
}

SUResult SUEdgeGetSoft(SUEdgeRef edge, bool* soft)
{
    if (failNow(FnEdgeGetSoft))
        return armedResult;
    auto* e = static_cast<const Edge*>(edge.ptr);
    if (!e)
        return SU_ERROR_INVALID_HANDLE;
    // The flag must be masked out of second before it is used as an index, as
    // SUEdgeGetVertexIndices does.
    if (!soft)
        return SU_ERROR_NULL_OUTPUT;
    *soft = (e->second & kSoftBit) != 0;
    return SU_ERROR_NONE;
}

SUResult SUEdgeGetVertexIndices(SUEdgeRef edge, uint32_t* first, uint32_t* second)
{
    auto* e = static_cast<const Edge*>(edge.ptr);
    if (!e)
        return SU_ERROR_INVALID_HANDLE;
    if (!first || !second)
        return SU_ERROR_NULL_OUTPUT;
    *first = e->first;
    *second = e->second & kIndexMask;
    return SU_ERROR_NONE;
}

// ---- Geometry and loop input ----

SUResult SUGeometryInputCreate(SUGeometryInputRef* input)
{
    if (const SUResult result = enterCreate(FnGeometryInputCreate, input))
        return result;
    return guarded([&] {
        // A reused input was emptied at its release but kept its capacity, so filling it again can
        // skip growth steps. Its kind has to be set back from Dead before the handle goes out.
        GeometryInput* g = freeInputs;
        if (g) {
            freeInputs = g->nextFree;
            --freeInputCount;
            g->nextFree = nullptr;
            g->kind = Kind::GeometryInput;
        } else {
            g = new GeometryInput;
        }
        input->ptr = g;
        return SU_ERROR_NONE;
    });
}

SUResult SUGeometryInputRelease(SUGeometryInputRef* input)
{
    GeometryInput* g = nullptr;
    if (const SUResult result = enterRelease(FnGeometryInputRelease, input, asInput, &g))
        return result;
    g->kind = Kind::Dead;
    input->ptr = nullptr;
    // Both limits must hold for the input to be kept. Clearing happens here and not at the next
    // create, which takes the input as it finds it.
    if (freeInputCount < kKeptInputs && inputBytes(*g) <= kKeptInputBytes) {
        g->points.clear();
        g->faceStart.clear();
        g->faceVertices.clear();
        g->nextFree = freeInputs;
        freeInputs = g;
        ++freeInputCount;
    } else {
        delete g;
    }
    return SU_ERROR_NONE;
}

SUResult SUGeometryInputAddVertex(SUGeometryInputRef input, const double point[3])
{
    return countedCall<FnGeometryInputAddVertex>(
        [](SUGeometryInputRef in, const double* p) {
            GeometryInput* g = asInput(in);
            if (!g)
                return SU_ERROR_INVALID_HANDLE;
            if (!p || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                return SU_ERROR_INVALID_INPUT;
            // Indices must fit below the edge record's soft bit.
            if (g->points.size() / 3 >= kIndexMask)
                return SU_ERROR_INVALID_INPUT;
            // With room for three more doubles the point is copied in place; only a full array
            // leaves for the growing way.
            if (g->points.capacity() - g->points.size() < 3)
                return appendPointGrowing(*g, p);
            std::memcpy(g->points.end(), p, 3 * sizeof(double));
            g->points.advance(3);
            return SU_ERROR_NONE;
        },
        input, point);
}

SUResult SUGeometryInputAddFace(SUGeometryInputRef input, SULoopInputRef* loop, size_t* faceIndex)
{
    return countedCall<FnGeometryInputAddFace>(
        [](SUGeometryInputRef in, SULoopInputRef* handle, size_t* index) {
            GeometryInput* g = asInput(in);
            if (!g || !handle)
                return SU_ERROR_INVALID_HANDLE;
            LoopInput* l = asLoop(*handle);
            if (!l)
                return SU_ERROR_INVALID_HANDLE;
            // Triangles into an input of triangles with room left: the bulk of a terrain.
            const std::size_t corners = g->faceVertices.size();
            // Anything but a plain triangle with room left goes to addFaceGeneral. A total too
            // large for 32 bits goes there as well and is refused by its own check.
            if (l->count != 3 || !g->faceStart.empty() || g->faceVertices.capacity() - corners < 3 ||
                corners + 3 >= 0xffffffffu)
                return addFaceGeneral(*g, *handle, *l, index);
            // One index at a time: each was stored by its own call, and one wider read of two
            // fresh stores (which the compiler would make of a plain copy) waits for them to
            // reach the cache. The empty asm keeps the three reads apart.
            std::uint32_t a = l->inlineIndices[0], b = l->inlineIndices[1], c = l->inlineIndices[2];
            asm("" : "+r"(a), "+r"(b), "+r"(c));
            // Index i names a vertex when its three coordinates are in.
            const std::size_t coordinates = g->points.size();
            // With three vertices there are 9 coordinates: index 2 gives 6 and passes, index 3
            // gives 9 and is refused. The product is taken in size_t, as 3 times a 32-bit index
            // could wrap.
            if (3 * std::size_t{a} >= coordinates || 3 * std::size_t{b} >= coordinates ||
                3 * std::size_t{c} >= coordinates)
                return SU_ERROR_INVALID_INPUT;
            std::uint32_t* out = g->faceVertices.end();
            out[0] = a;
            out[1] = b;
            out[2] = c;
            g->faceVertices.advance(3);
            // Every face so far is a triangle on this way, so 6 corners before this one make it
            // face 2.
            if (index)
                *index = corners / 3;
            // Only a face that was added consumes its loop; after the refusals above the caller
            // still holds it.
            recycleLoop(*handle, *l);
            return SU_ERROR_NONE;
        },
        input, loop, faceIndex);
}

SUResult SULoopInputCreate(SULoopInputRef* loop)
{
    return countedCall<FnLoopInputCreate>(
        [](SULoopInputRef* handle) {
            if (!handle)
                return SU_ERROR_NULL_OUTPUT;
            // A handle that is not null may still own a loop, so it is not overwritten. Handles
            // nulled by SUGeometryInputAddFace or SULoopInputRelease can be passed again as they
            // are.
            if (handle->ptr)
                return SU_ERROR_OVERWRITE_VALID;
            LoopInput* l = freeLoops;
            if (!l)
                return newLoop(*handle);
            freeLoops = l->nextFree;
            l->kind = Kind::LoopInput;
            l->nextFree = nullptr;
            l->count = 0;
            handle->ptr = l;
            return SU_ERROR_NONE;
        },
        loop);
}

SUResult SULoopInputRelease(SULoopInputRef* loop)
{
    LoopInput* l = nullptr;
    if (const SUResult result = enterRelease(FnLoopInputRelease, loop, asLoop, &l))
        return result;
    recycleLoop(*loop, *l);
    return SU_ERROR_NONE;
}

SUResult SULoopInputAddVertexIndex(SULoopInputRef loop, size_t vertexIndex)
{
    return countedCall<FnLoopInputAddVertexIndex>(
        [](SULoopInputRef handle, size_t vertex) {
            LoopInput* l = asLoop(handle);
            if (!l)
                return SU_ERROR_INVALID_HANDLE;
            // Only the general bound is checked, as a loop does not know its input. Whether the
            // vertex exists is decided when the face is added, so vertices may still follow the
            // loops that name them.
            if (vertex >= kIndexMask)
                return SU_ERROR_INVALID_INPUT;
            const auto index = static_cast<std::uint32_t>(vertex);
            // A fifth index and later ones go to the growing array, which can fail; the first four
            // need no allocation.
            if (l->count >= 4)
                return appendMoreIndex(*l, index);
            l->inlineIndices[l->count++] = index;
            return SU_ERROR_NONE;
        },
        loop, vertexIndex);
}

// ---- Shadow info and typed values ----

SUResult SUShadowInfoGetValue(SUShadowInfoRef shadowInfo, const char* key, SUTypedValueRef value)
{
    if (failNow(FnShadowInfoGetValue))
        return armedResult;
    ShadowInfo* s = asShadow(shadowInfo);
    TypedValue* v = asValue(value);
    if (!s || !v)
        return SU_ERROR_INVALID_HANDLE;
    if (!key)
        return SU_ERROR_INVALID_INPUT;
    return guarded([&] {
        auto it = s->values.find(key);
        // A missing key leaves the caller's value as it was.
        if (it == s->values.end())
            return SU_ERROR_NO_DATA;
        // Copied field by field, so that the caller's value keeps its own kind and identity; later
        // changes to it do not reach the stored one.
        v->type = it->second.type;
        v->int32Value = it->second.int32Value;
        v->doubleValue = it->second.doubleValue;
        v->text = it->second.text;
        return SU_ERROR_NONE;
    });
}

SUResult SUShadowInfoSetValue(SUShadowInfoRef shadowInfo, const char* key, SUTypedValueRef value)
{
    if (failNow(FnShadowInfoSetValue))
        return armedResult;
    ShadowInfo* s = asShadow(shadowInfo);
    TypedValue* v = asValue(value);
    if (!s || !v)
        return SU_ERROR_INVALID_HANDLE;
    if (!key || !*key || !validUtf8(key))
        return SU_ERROR_INVALID_INPUT;
    return guarded([&] {
        // The copy is made before the map is touched: if its text cannot be allocated, no new key
        // appears and an old value stays. An existing key is overwritten.
        TypedValue copy = *v;
        s->values[key] = std::move(copy);
        return SU_ERROR_NONE;
    });
}

SUResult SUTypedValueCreate(SUTypedValueRef* value)
{
    if (const SUResult result = enterCreate(FnTypedValueCreate, value))
        return result;
    return guarded([&] {
        value->ptr = new TypedValue;
        return SU_ERROR_NONE;
    });
}

SUResult SUTypedValueRelease(SUTypedValueRef* value)
{
    TypedValue* v = nullptr;
    if (const SUResult result = enterRelease(FnTypedValueRelease, value, asValue, &v))
        return result;
    v->kind = Kind::Dead;
    delete v;
    value->ptr = nullptr;
    return SU_ERROR_NONE;
}

SUResult SUTypedValueGetType(SUTypedValueRef value, int32_t* type)
{
    TypedValue* v = nullptr;
    if (const SUResult result = enterCall(FnTypedValueGetType, value, asValue, &v))
        return result;
    if (!type)
        return SU_ERROR_NULL_OUTPUT;
    *type = v->type;
    return SU_ERROR_NONE;
}

SUResult SUTypedValueSetString(SUTypedValueRef value, const char* utf8)
{
    TypedValue* v = nullptr;
    if (const SUResult result = enterCall(FnTypedValueSetString, value, asValue, &v))
        return result;
    if (!utf8 || !validUtf8(utf8))
        return SU_ERROR_INVALID_INPUT;
    return guarded([&] {
        // The text is assigned first because it can throw; the type changes only when the new text
        // is in.
        v->text = utf8;
        v->type = SUTypedValueType_String;
        return SU_ERROR_NONE;
    });
}

SUResult SUTypedValueGetString(SUTypedValueRef value, char* text, size_t capacity, size_t* length)
{
    TypedValue* v = nullptr;
    if (const SUResult result = enterCall(FnTypedValueGetString, value, asValue, &v))
        return result;
    if (v->type != SUTypedValueType_String)
        return SU_ERROR_INVALID_INPUT;
    // Written before the room is checked, so a call with null text still learns the length,
    // although it returns SU_ERROR_INVALID_INPUT.
    if (length)
        *length = v->text.size();
    // One byte more than the length is needed for the closing zero: "Oslo" has length 4 and needs
    // a capacity of 5. Text that does not fit is not copied in part.
    if (!text || capacity < v->text.size() + 1)
        return SU_ERROR_INVALID_INPUT;
    std::memcpy(text, v->text.c_str(), v->text.size() + 1);
    return SU_ERROR_NONE;
}

SUResult SUTypedValueSetInt32(SUTypedValueRef value, int32_t number)
{
    TypedValue* v = nullptr;
    if (const SUResult result = enterCall(FnTypedValueSetInt32, value, asValue, &v))
        return result;
    // Drops the old string along with its type, so a value turned into a number carries no stale
    // text into a shadow info copy.
    v->text.clear();
    v->int32Value = number;
    v->type = SUTypedValueType_Int32;
    return SU_ERROR_NONE;
}

SUResult SUTypedValueGetInt32(SUTypedValueRef value, int32_t* number)
{
    TypedValue* v = nullptr;
    if (const SUResult result = enterCall(FnTypedValueGetInt32, value, asValue, &v))
        return result;
    if (!number)
        return SU_ERROR_NULL_OUTPUT;
    // There is no conversion between types: a value holding the string "7" is refused here.
    if (v->type != SUTypedValueType_Int32)
        return SU_ERROR_INVALID_INPUT;
    *number = v->int32Value;
    return SU_ERROR_NONE;
}

} // extern "C"
