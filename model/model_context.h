// The one object through which an import builds its model: API start and end, model
// creation and units, the terrain builder, the geolocation and saving.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/placement.h"
#include "core/rect_index.h"
#include "geodesy/crs.h"
#include "terrain/joins.h"
#include "terrain/terrain_plan.h"
#include "terrain/tin.h"
#include "model/output_limit.h"
#include "model/progress_tracker.h"
#include "terrain/reference.h"
#include "terrain/segment_plan.h"
#include "platform/suapi/suapi.h"

// What the sections asked of the model's body: SOLID from any section, BASE from the first
// that gives one.
struct SolidRequest {
    bool on = false;
    bool baseGiven = false;
    bool baseAbsolute = false;
    double base = 0.0; // metres below the lowest point, or the absolute height
};

// Takes a section's SOLID and BASE keys into the request.
void noteSolidKeys(const SectionRecord& section, SolidRequest* solid);

class ModelContext {
public:
    // Calls SUInitialize; no model yet.
    explicit ModelContext(ProgressTracker* progress);
    // Frees the strings only: the job calls saveAndClose first.
    ~ModelContext();
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    // SUModelCreate, then the unit factor; keeps outputPath. false when the model was not made.
    bool createModel(const char* outputPath);
    // Model units per metre from SUModelGetUnits; false (inch factor) when the call fails.
    bool updateUnitFactor();
    // Writes the model to outputPath (when both exist), releases it, terminates the API in
    // every case. true only when the model file was written; a failed save is logged with
    // its reason whatever the debug flag.
    bool saveAndClose();
    // Turns the save off: saveAndClose then only releases the model.
    void discardOutput() { outputPath.clear(); }

    // Cuts the height buffer (width x height floats, row 0 north) into segments, one group
    // each. modelSpaceExtractedRel: position of element (0, 0) relative to the reference, in
    // metres (x, y, z). The result of the last segment built; false with nothing built when
    // the buffer has fewer than two columns or rows or the root entities are unavailable.
    // With a placement whose transform is set, vertices are placed through it instead
    // (modelSpaceExtractedRel then gives only the height origin).
    bool buildTerrain(std::int32_t width, std::int32_t height, MapParameters* mapParameters, const float* heights,
                      const double modelSpaceExtractedRel[3], const FramePlacement* placement = nullptr);

    // One segment: columns x0 .. x1 - 1 and rows y0 .. y1 - 1 of the buffer as a new group in
    // the root entities (added even when its mesh failed). scale: the section's pixel scale
    // (metres); origin: position of element (0, 0) in metres. false when the group, its
    // entities or its mesh could not be made.
    bool buildSegment(std::int32_t width, std::int32_t height, PixelScale scale, const float* heights, std::int32_t x0,
                      std::int32_t x1, std::int32_t y0, std::int32_t y1, const double origin[3],
                      const FramePlacement* placement = nullptr);
    // The segment's vertices (in model units) and two triangles per cell into groupEntities,
    // welded by the fill, then softenSegmentEdges; simplified or holed segments as their
    // pieces. The piece is taken from the workers when they made it ahead, else made here.
    // A vertex PROJ cannot transform leaves the segment without faces, and the result false.
    bool buildSegmentMesh(std::int32_t width, std::int32_t height, PixelScale scale, const float* heights,
                          std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1, double origin[3],
                          SUEntitiesRef groupEntities, const FramePlacement* placement = nullptr);
    // Makes every edge of entities soft; true when the number of edges found is the number a
    // grid of columns x rows vertices triangulated has.
    static bool softenSegmentEdges(std::int32_t columns, std::int32_t rows, SUEntitiesRef entities);

    // Closes the gaps between the section built last and the earlier sections on its grid
    // whose windows touch it: one group per strip ("INFO: Joined file sections %d and %d along
    // %d cells.\n", debug-gated) and one per corner cell where three or four sections meet.
    void joinLastSection(const bool* debugFlag);
    // Sets the configuration index that the next section's joins are logged with.
    void beginSection(std::int32_t index) { sectionIndex = index; }
    // Counts a section of width x height samples in segmentsX x segmentsY groups towards
    // the output's limit before it is built. When a .glb would pass its 4 GiB, says so (with
    // what to do instead, whatever the debug flag) and answers false; the save then writes
    // nothing and every later section is refused too.
    // A simplified section (simplified true) is counted when built, at the save: its counts
    // are not known before.
    bool reserveOutput(std::int32_t width, std::int32_t height, std::int32_t segmentsX, std::int32_t segmentsY,
                       bool simplified = false);

    // Geo-references the model (altitude in metres, passed on in model units) and writes
    // country, then city, into its shadow info. true when the model reports itself
    // geo-referenced after an accepted geo reference.
    bool setGeolocation(double latitude, double longitude, double altitude, std::string city, std::string country);

    // With a solid asked for, replaces the model by one holding the whole terrain closed
    // into one group: walls down to the base and a flat bottom. true when nothing was asked
    // or the solid was made; else false with the reason logged whatever the debug flag
    // ("ERROR: The terrain could not be closed into a solid: %s.\n"). Before the geolocation.
    bool closeIntoSolid(const SolidRequest& solid, const bool* debugFlag);

    SUModelRef model{nullptr};
    std::string outputPath;
    SUSaveReport saved{}; // what the last save wrote, when saveAndClose was true
    double unitFactor = 1.0;
    std::uint64_t outputBytes = 0; // the least the output takes with the sections so far
    bool outputTooLarge = false;
    bool outputSimplified = false; // a section was counted only once built
    std::uint64_t outputMostBytes = kGlbMostBytes; // lowered by tests only
    // What the model's pictures take in a .glb (glbPictureBytes), as they were handed to it.
    std::uint64_t pictureBytes = 0;
    // A picture of encodedBytes the model took with a material of a name of nameBytes.
    void notePicture(std::uint64_t encodedBytes, std::uint64_t nameBytes)
    {
        pictureBytes += glbPictureBytes(encodedBytes, nameBytes);
    }
    ProgressTracker* progress; // not owned
    // Segments of this import that the model took whole, and those it refused in part or
    // whole (a refused call, memory running short); a section without root entities counts
    // as one refused.
    std::int64_t segmentsBuilt = 0;
    std::int64_t segmentsRefused = 0;
    // Memory ran short while building: an allocation failed or a call answered out of
    // memory. What it left out makes the terrain incomplete.
    bool memoryShort = false;
    std::int32_t sectionIndex = 0;
    TerrainJoins joins; // every section buildTerrain built, for the joins

private:
    // The section being built, for its segments; null outside buildTerrain.
    const TerrainPlan* plan_ = nullptr;
    // How buildSegmentMesh makes a segment's piece, given its arguments.
    struct SegmentMaker segmentMaker(PixelScale scale, const float* heights, std::int32_t width,
                                     const double origin[3], const FramePlacement* placement) const;
    // Makes the segments' pieces on worker threads ahead of the groups; null: made in place.
    class SegmentsAhead* ahead_ = nullptr;
};

// Points (model units, three per vertex) and triangles into entities, welded, every edge
// soft. false when a point or the fill is refused or the edges are not the triangles' edges
// (edges: their number when the caller knows it, else 0).
// *memoryShort is set when a call answered out of memory (null: not told).
bool addSoftMesh(SUEntitiesRef entities, const std::vector<double>& points, const std::vector<std::uint32_t>& triangles,
                 std::size_t edges = 0, bool* memoryShort = nullptr);

// The section pipeline's mesh step: the output's limit for the section's cut (planSegments),
// placement relative to the reference tie point, buildTerrain, and the debug-gated lines
// "ERROR: No buffer with pixel data." and "Mesh created after %f sec\n". A buffer with
// fewer than two columns or rows has no cell: "ERROR: Map section is too small to build a
// mesh.\n" and false, nothing built. Returns the builder's result (false when heights is null).
// transform: the section's way into the model's frame (null or the identity: subtraction of
// the reference point's frame position, the frame's units made metres); reference: what the
// section is placed against (null: placed where it is).
// system: the section's own system, in which sections through a transform are joined (null:
// joined only to sections on the frame's grid).
bool createMesh(const bool* debugFlag, ModelContext* modelContext, const float* heights, std::int32_t width,
                std::int32_t height, MapParameters* mapParameters, const FrameTransform* transform = nullptr,
                const ModelReference* reference = nullptr, const CoordinateSystem* system = nullptr);

// What the mesh step made of a section: all of its segments, only some (the model refused a
// segment: a failed call or memory running short, then MeshResult::outOfMemory says which),
// or none, with why.
enum class MeshOutcome : int {
    built = 0,
    incomplete = 1,
    noHeights = 2, // no buffer
    tooSmall = 3,  // fewer than two columns or rows
    tooLarge = 4,  // the output's limit refused it
    noMesh = 5,    // no segment was built
};
// "built", "incomplete", "no heights", "too small", "too large", "no mesh".
const char* meshOutcomeText(MeshOutcome outcome);

struct MeshResult {
    MeshOutcome outcome;
    bool lastSegment;         // createMesh's result
    bool outOfMemory = false; // why an incomplete section is incomplete
};
// createMesh with its outcome.
MeshResult meshSection(const bool* debugFlag, ModelContext* modelContext, const float* heights, std::int32_t width,
                       std::int32_t height, MapParameters* mapParameters, const FrameTransform* transform,
                       const ModelReference* reference, const CoordinateSystem* system = nullptr);
