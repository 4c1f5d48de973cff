// The one object through which an import builds its model: API start and end, model
// creation and units, the reference location of the first section, the terrain builder,
// the geolocation and saving.
#pragma once

#include <cstdint>
#include <string>

#include "core/placement.h"
#include "model/progress_tracker.h"
#include "platform/suapi/suapi.h"

struct ReferenceStore {
    bool isSet = false;
    TiePoint tiePoint{};
    UtmZone utmZone{};
    std::int32_t ellipseId = 0;
    double ellipseRadius = 0.0;
    double ellipseFlatteningInv = 0.0;
    std::string country;
    std::string city;
};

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

    // The first offer becomes the reference (1); later offers change nothing (0).
    int setReferenceTiePoint(const TiePoint& tiePoint, UtmZone utmZone, std::int32_t ellipseId,
                             double ellipseRadius, double ellipseFlatteningInv, std::string country,
                             std::string city);
    // false with the outputs untouched when no reference was set.
    bool getReference(TiePoint* tiePoint, UtmZone* utmZone, std::int32_t* ellipseId, double* ellipseRadius,
                      double* ellipseFlatteningInv, std::string* country, std::string* city) const;
    // 0 with the output untouched when no reference was set, else 1.
    int getReferenceTiePoint(TiePoint* tiePoint) const;

    // Cuts the height buffer (width x height floats, row 0 north) into segments, one group
    // each. modelSpaceExtractedRel: position of element (0, 0) relative to the reference, in
    // metres (x, y, z). The result of the last segment built; false with nothing built when
    // the buffer has fewer than two columns or rows or the root entities are unavailable.
    bool buildTerrain(std::int32_t width, std::int32_t height, MapParameters* mapParameters, const float* heights,
                      const double modelSpaceExtractedRel[3]);

    // One segment: columns x0 .. x1 - 1 and rows y0 .. y1 - 1 of the buffer as a new group in
    // the root entities (added even when its mesh failed). scale: the section's pixel scale
    // (metres); origin: position of element (0, 0) in metres. false when the group, its
    // entities or its mesh could not be made.
    bool buildSegment(std::int32_t width, std::int32_t height, PixelScale scale, const float* heights, std::int32_t x0,
                      std::int32_t x1, std::int32_t y0, std::int32_t y1, const double origin[3]);
    // The segment's vertices (in model units) and two triangles per cell into groupEntities,
    // welded by the fill, then softenSegmentEdges. scale and origin are copies it may change.
    bool buildSegmentMesh(std::int32_t width, std::int32_t height, PixelScale scale, const float* heights,
                          std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1, double origin[3],
                          SUEntitiesRef groupEntities);
    // Makes every edge of entities soft; true when the number of edges found is the number a
    // grid of columns x rows vertices triangulated has.
    static bool softenSegmentEdges(std::int32_t columns, std::int32_t rows, SUEntitiesRef entities);

    // Counts a section of width x height samples in segmentsX x segmentsY groups towards
    // the output's limit before it is built. When a .glb would pass its 4 GiB, says so (with
    // what to do instead, whatever the debug flag) and answers false; the save then writes
    // nothing and every later section is refused too.
    bool reserveOutput(std::int32_t width, std::int32_t height, std::int32_t segmentsX, std::int32_t segmentsY);

    // Geo-references the model (altitude in metres, passed on in model units) and writes
    // country, then city, into its shadow info. true when the model reports itself
    // geo-referenced after an accepted geo reference.
    bool setGeolocation(double latitude, double longitude, double altitude, std::string city, std::string country);

    ReferenceStore reference;
    SUModelRef model{nullptr};
    std::string outputPath;
    double unitFactor = 1.0;
    std::uint64_t outputBytes = 0; // the least the output takes with the sections so far
    bool outputTooLarge = false;
    ProgressTracker* progress; // not owned
};

// The hand-over both readers run: default segment counts (written back into the section),
// placement relative to the reference tie point, buildTerrain, and the debug-gated lines
// "ERROR: No buffer with pixel data." and "Mesh created after %f sec\n". A buffer with
// fewer than two columns or rows has no cell: "ERROR: Map section is too small to build a
// mesh.\n" and false, nothing built. Returns the builder's result (false when heights is null).
bool createMesh(const bool* debugFlag, ModelContext* modelContext, const float* heights, std::int32_t width,
                std::int32_t height, MapParameters* mapParameters);

// Default segment count for d samples along one axis.
std::int32_t defaultSegments(std::int32_t samples);
