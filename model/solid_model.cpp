// The model's terrain closed into one solid group: the groups' faces welded into one surface,
// closed by the pure closure, and put into a fresh model in place of the groups.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/log.h"
#include "terrain/solid_closure.h"
#include "model/model_context.h"
#include "platform/os/text.h"

namespace {

// Every face of the root's groups (and theirs) into mesh, triangles fanned, points welded.
bool gatherSurface(SUEntitiesRef entities, PointWelder* welder, SurfaceMesh* mesh)
{
    size_t faces = 0, vertices = 0, groupCount = 0;
    if (SUEntitiesGetNumFaces(entities, &faces) != SU_ERROR_NONE ||
        SUEntitiesGetNumVertices(entities, &vertices) != SU_ERROR_NONE ||
        SUEntitiesGetNumGroups(entities, &groupCount) != SU_ERROR_NONE)
        return false;
    if (faces > 0) {
        // Translates this entity list's vertex numbers into the welded mesh's point numbers, which
        // the triangles below need.
        std::vector<std::uint32_t> index(vertices);
        for (size_t v = 0; v < vertices; ++v) {
            double p[3];
            // No group transform is applied, so the groups must hold their points in the model's
            // own coordinates.
            if (SUEntitiesGetVertex(entities, v, p) != SU_ERROR_NONE)
                return false;
            index[v] = welder->add(p, mesh);
        }
        std::vector<std::uint32_t> loop(8);
        for (size_t f = 0; f < faces; ++f) {
            size_t count = 0;
            if (SUEntitiesGetFace(entities, f, loop.size(), loop.data(), &count) != SU_ERROR_NONE)
                return false;
            // count is the face's full number of corners, even when the loop was too short for
            // them; the face is then read again. The longer loop is kept for the faces that
            // follow.
            if (count > loop.size()) {
                loop.resize(count);
                if (SUEntitiesGetFace(entities, f, loop.size(), loop.data(), &count) != SU_ERROR_NONE)
                    return false;
            }
            // A face of n corners gives n - 2 triangles around its first corner, turning the same
            // way as the face: corners 0 1 2 3 become 0 1 2 and 0 2 3.
            for (size_t k = 1; k + 1 < count; ++k)
                mesh->triangles.insert(mesh->triangles.end(), {index[loop[0]], index[loop[k]], index[loop[k + 1]]});
        }
    }
    std::vector<SUGroupRef> groups(groupCount);
    size_t got = 0;
    if (groupCount && SUEntitiesGetGroups(entities, groupCount, groups.data(), &got) != SU_ERROR_NONE)
        return false;
    // The same welder and mesh go down into the inner groups, so segments that touch across a
    // group border come to share points there. Without that their seams would look like open
    // outlines to the closure.
    for (size_t g = 0; g < got; ++g) {
        SUEntitiesRef inner{nullptr};
        if (SUGroupGetEntities(groups[g], &inner) != SU_ERROR_NONE || !gatherSurface(inner, welder, mesh))
            return false;
    }
    return true;
}

// The body as one group of model, the terrain's edges soft but for its rim. The body is
// emptied once the geometry input holds it.
bool fillSolidGroup(SUModelRef model, SurfaceMesh& body, double base)
{
    SUEntitiesRef root{nullptr};
    SUGroupRef group{nullptr};
    SUEntitiesRef entities{nullptr};
    if (SUModelGetEntities(model, &root) != SU_ERROR_NONE || SUGroupCreate(&group) != SU_ERROR_NONE)
        return false;
    if (SUGroupGetEntities(group, &entities) != SU_ERROR_NONE || SUEntitiesAddGroup(root, group) != SU_ERROR_NONE)
        return false;
    SUGeometryInputRef input{nullptr};
    if (SUGeometryInputCreate(&input) != SU_ERROR_NONE)
        return false;
    bool ok = true;
    // The triangles name points by position, points[6] to points[8] being vertex 2, so the order
    // must be kept. A refused vertex would shift the later ones, hence the stop at the first
    // failure.
    for (std::size_t v = 0; ok && v + 2 < body.points.size(); v += 3)
        ok = SUGeometryInputAddVertex(input, &body.points[v]) == SU_ERROR_NONE;
    for (std::size_t t = 0; ok && t + 2 < body.triangles.size(); t += 3) {
        SULoopInputRef loop{nullptr};
        ok = SULoopInputCreate(&loop) == SU_ERROR_NONE;
        for (int k = 0; ok && k < 3; ++k)
            ok = SULoopInputAddVertexIndex(loop, body.triangles[t + k]) == SU_ERROR_NONE;
        // A loop the input accepted is no longer released here; one that could not be filled or
        // added is.
        if (!ok || SUGeometryInputAddFace(input, &loop, nullptr) != SU_ERROR_NONE) {
            SULoopInputRelease(&loop);
            ok = false;
        }
    }
    // Freed before the fill, which needs room of its own. This happens after a failure too, so the
    // caller cannot use the body again.
    body = SurfaceMesh();
    ok = ok && SUEntitiesFill(entities, input, true) == SU_ERROR_NONE;
    SUGeometryInputRelease(&input);
    if (!ok)
        return false;
    // The rim: terrain edges whose other face is a wall (a face with a corner on the base).
    // It stays hard, so that the terrain's shading does not bend round into the walls.
    std::vector<std::uint64_t> rim;
    size_t faceCount = 0, vertexCount = 0;
    if (SUEntitiesGetNumFaces(entities, &faceCount) != SU_ERROR_NONE ||
        SUEntitiesGetNumVertices(entities, &vertexCount) != SU_ERROR_NONE)
        return false;
    std::vector<std::uint8_t> onTop(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v) {
        double p[3];
        if (SUEntitiesGetVertex(entities, v, p) != SU_ERROR_NONE)
            return false;
        // Points above the base are terrain, the others belong to the foot of the walls or the
        // underside. There is no tolerance, so base must be the very height the surface was closed
        // with, in model units.
        onTop[v] = p[2] > base;
    }
    for (size_t f = 0; f < faceCount; ++f) {
        std::uint32_t corners[3];
        size_t count = 0;
        // The body was put in as triangles, so a face with another number of corners counts as a
        // failure.
        if (SUEntitiesGetFace(entities, f, 3, corners, &count) != SU_ERROR_NONE || count != 3)
            return false;
        // Three corners above the base make a terrain face, none a base face. Of the wall faces,
        // those with two such corners have an edge along the terrain; one with a single corner
        // touches it at a point only.
        const int top = onTop[corners[0]] + onTop[corners[1]] + onTop[corners[2]];
        if (top != 2)
            continue;
        std::uint64_t pair[2];
        int n = 0;
        for (std::uint32_t c : corners)
            if (onTop[c])
                pair[n++] = c;
        // The smaller index goes into the upper half, so the key does not depend on which way the
        // face turns: corners 7 and 4 give 4 << 32 | 7.
        rim.push_back(std::min(pair[0], pair[1]) << 32 | std::max(pair[0], pair[1]));
    }
    // Sorted for the binary search in the edge loop.
    std::sort(rim.begin(), rim.end());
    size_t edgeCount = 0;
    if (SUEntitiesGetNumEdges(entities, &edgeCount) != SU_ERROR_NONE)
        return false;
    std::vector<SUEdgeRef> edges(edgeCount);
    size_t got = 0;
    if (SUEntitiesGetEdges(entities, false, edges.size(), edges.data(), &got) != SU_ERROR_NONE)
        return false;
    for (size_t i = 0; i < got; ++i) {
        // Edges with an end on the base stay hard, as do those whose ends cannot be read. The
        // range test comes before onTop is indexed.
        std::uint32_t a = 0, b = 0;
        if (SUEdgeGetVertexIndices(edges[i], &a, &b) != SU_ERROR_NONE || a >= vertexCount || b >= vertexCount ||
            !onTop[a] || !onTop[b])
            continue;
        // Built like the rim's keys, smaller index first; otherwise an edge stored as 7 to 4 would
        // miss its entry and be softened.
        const std::uint64_t key = std::uint64_t(std::min(a, b)) << 32 | std::max(a, b);
        if (!std::binary_search(rim.begin(), rim.end(), key))
            SUEdgeSetSoft(edges[i], true);
    }
    // Filling the group is not enough: the result is true only when the model itself finds the
    // body closed.
    bool closed = false;
    return SUEntitiesIsClosedManifold(entities, &closed) == SU_ERROR_NONE && closed;
}

} // namespace

void noteSolidKeys(const SectionRecord& section, SolidRequest* solid)
{
    // One section asking for a solid is enough; a later one without the key does not switch it
    // off.
    if (section.solid)
        solid->on = true;
    // The first section that gives a base decides, so 10 followed by 20 leaves 10. The base is
    // noted even if that section does not ask for a solid, as another one may.
    if (section.baseCount > 0 && !solid->baseGiven) {
        solid->baseGiven = true;
        solid->baseAbsolute = section.baseAbsolute != 0;
        solid->base = section.base;
    }
}

// Reads the terrain back out of the model, closes it and builds it again in a fresh model under
// the same member. False does not mean that the open terrain is still there: once the old model is
// released, a failure leaves a null handle or a model without a finished solid.
bool ModelContext::closeIntoSolid(const SolidRequest& solid, const bool* debugFlag)
{
    if (!solid.on)
        return true;
    std::string why;
    try {
        SurfaceMesh body;
        SUEntitiesRef root{nullptr};
        double base = 0;
        ClosureCounts counts;
        bool gathered = SUModelGetEntities(model, &root) == SU_ERROR_NONE;
        if (gathered) {
            PointWelder welder; // its table goes before the closure needs room
            gathered = gatherSurface(root, &welder, &body);
        }
        // The base height has to be found first, as closeSurface builds down to it. A relative
        // base is passed as the depth, with -1.0 in its place when none was given or the base is
        // absolute.
        if (!gathered) {
            why = "the terrain could not be read from the model";
        } else if (solidBaseHeight(body, solid.baseGiven && !solid.baseAbsolute ? solid.base : -1.0,
                                   solid.baseGiven && solid.baseAbsolute, solid.base, unitFactor, &base, &why) &&
                   closeSurface(&body, base, &counts, &why)) {
            // The open terrain goes first: it is no longer needed, and a large one would
            // otherwise be held twice.
            std::int32_t units = SUModelUnits_Meters;
            // Asked before the release, because the fresh model must be given the same units.
            SUModelGetUnits(model, &units);
            SUModelRelease(&model);
            // Cleared at once, so that the released model cannot be reached through the member.
            model.ptr = nullptr;
            if (SUModelCreate(&model) != SU_ERROR_NONE) {
                model.ptr = nullptr;
                why = "no model could be made for it";
            } else if (SUModelSetUnits(model, units) != SU_ERROR_NONE || !fillSolidGroup(model, body, base)) {
                why = "the model refused the closed body";
            } else {
                // base is in model units; dividing by unitFactor gives the metres the line
                // reports.
                if (debugEnabled(debugFlag) == 1)
                    logPrint(L"INFO: Closed the terrain into a solid: %zu walls along its outline, base at %f m.\n",
                             counts.openEdges, base / unitFactor);
                if (counts.cornerTriangles > 0 && debugEnabled(debugFlag) == 1)
                    logPrint(L"INFO: %zu triangles taken off where holes or the outline touched at a corner.\n",
                             counts.cornerTriangles);
                return true;
            }
        }
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    }
    // Failures of each kind end here with their reason, printed whatever the debug flag.
    logPrint(L"ERROR: The terrain could not be closed into a solid: %s.\n", vendral::os::utf8ToWide(why).c_str());
    return false;
}
