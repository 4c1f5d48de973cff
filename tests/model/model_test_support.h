// A model context with a created model and one section's map parameters, and reading the
// built groups back through the host API stand-in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model_context.h"
#include "terrain/reference.h"
#include "model/progress_tracker.h"
#include "platform/suapi/suapi.h"
#include "platform/suapi/test_hooks.h"

// What one group holds, copied out of the API so that it can be checked after the model is closed.
// The points are in model units, with vertex v at points[3 * v] to points[3 * v + 2].
struct GroupContents {
    std::vector<double> points; // x, y, z per vertex
    std::size_t faces = 0;
    std::size_t edges = 0;
    std::size_t softEdges = 0;
    double minX() const
    {
        // Starts from the first x and steps by 3 to skip y and z. A group without vertices gives
        // 0, which looks the same as a group that begins at 0, so check vertices() where that
        // matters.
        double m = points.empty() ? 0 : points[0];
        for (std::size_t i = 0; i < points.size(); i += 3)
            m = std::min(m, points[i]);
        return m;
    }
    double maxX() const
    {
        double m = points.empty() ? 0 : points[0];
        for (std::size_t i = 0; i < points.size(); i += 3)
            m = std::max(m, points[i]);
        return m;
    }
    std::size_t vertices() const { return points.size() / 3; }
};

// Reads the groups directly under the model's root, in the order the API lists them; groups nested
// inside them are not followed. If the entities can't be had, the result is empty, just as for a
// model without groups.
inline std::vector<GroupContents> readGroups(SUModelRef model)
{
    std::vector<GroupContents> out;
    SUEntitiesRef root{nullptr};
    if (SUModelGetEntities(model, &root) != SU_ERROR_NONE)
        return out;
    std::size_t count = 0;
    SUEntitiesGetNumGroups(root, &count);
    std::vector<SUGroupRef> groups(count);
    SUEntitiesGetGroups(root, count, groups.data(), &count);
    for (SUGroupRef g : groups) {
        GroupContents c;
        SUEntitiesRef e{nullptr};
        SUGroupGetEntities(g, &e);
        std::size_t n = 0;
        SUEntitiesGetNumVertices(e, &n);
        // Sized before the loop, since each call writes three doubles straight into the vector.
        c.points.resize(n * 3);
        for (std::size_t v = 0; v < n; ++v)
            SUEntitiesGetVertex(e, v, &c.points[v * 3]);
        SUEntitiesGetNumFaces(e, &c.faces);
        SUEntitiesGetNumEdges(e, &c.edges);
        std::vector<SUEdgeRef> edges(c.edges);
        // From here n is the number of edges delivered, no longer the number of vertices, and it
        // bounds the loop below.
        SUEntitiesGetEdges(e, false, edges.size(), edges.data(), &n);
        for (std::size_t i = 0; i < n; ++i) {
            bool soft = false;
            SUEdgeGetSoft(edges[i], &soft);
            c.softEdges += soft;
        }
        out.push_back(std::move(c));
    }
    return out;
}

// SetUp makes the context, a model without an output path and one map at the origin; TearDown
// undoes this even when SetUp stopped at a failed assertion. The context is a plain pointer so
// that a test can replace it, as long as it leaves a valid one.
class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the context is made, so call counts in a test include what the context's
        // start and createModel call.
        SUTestReset();
        context = new ModelContext(&tracker);
        ASSERT_TRUE(context->createModel(""));
        map = newMap(0.0, 0.0);
    }
    void TearDown() override
    {
        // With the empty path this writes no file. The reset comes last, so a failure armed by the
        // test cannot reach the next one.
        context->saveAndClose();
        delete context;
        for (MapParameters* m : maps)
            releaseMapParameters(m);
        SUTestReset();
    }
    // A section record with scale 1 x 1 (z 7, which the builder must ignore) and its tie
    // point at model (x, y).
    MapParameters* newMap(double x, double y, std::int32_t segmentsX = 1, std::int32_t segmentsY = 1)
    {
        MapParameters* m = allocMapParameters();
        m->section = allocSectionRecord();
        m->section->segmentsX = segmentsX;
        m->section->segmentsY = segmentsY;
        m->scale = {1.0, 1.0, 7.0};
        m->tiePoint = {0, 0, 0, x, y, 0};
        // The fixture owns the map from here and TearDown releases it; a test must not do so
        // itself.
        maps.push_back(m);
        return m;
    }
    void setUnits(std::int32_t code)
    {
        // A failed assertion leaves only this function, and the calling test goes on. The factor
        // is read again because the context keeps its own copy.
        ASSERT_EQ(SUModelSetUnits(context->model, code), SU_ERROR_NONE);
        ASSERT_TRUE(context->updateUnitFactor());
    }
    // heights[r * width + c] = r * 100 + c
    static std::vector<float> ramp(std::int32_t width, std::int32_t height)
    {
        // Element (2, 3) gets 203, so a height tells its row and column as long as the width is at
        // most 100; at 101, (0, 100) and (1, 0) would both be 100.
        std::vector<float> h(static_cast<std::size_t>(width) * height);
        for (std::int32_t r = 0; r < height; ++r)
            for (std::int32_t c = 0; c < width; ++c)
                h[static_cast<std::size_t>(r) * width + c] = float(r * 100 + c);
        return h;
    }
    bool build(MapParameters* m, std::int32_t width, std::int32_t height, const double origin[3] = nullptr)
    {
        // Calls buildTerrain directly, without createMesh and its placing against a reference. The
        // heights live only until this returns.
        const std::vector<float> h = ramp(width, height);
        const double zero[3] = {0, 0, 0};
        return context->buildTerrain(width, height, m, h.data(), origin ? origin : zero);
    }

    ProgressTracker tracker;
    ModelContext* context = nullptr;
    ModelReference reference; // what createMesh places the sections against
    MapParameters* map = nullptr;
    // Every map from newMap, including the one in map, kept for TearDown.
    std::vector<MapParameters*> maps;
    bool debug = true;
};
