// The one object through which an import builds its model: API start and end, model
// creation and units, the reference location of the first section, the terrain builder,
// the geolocation and saving.
#pragma once

#include <cstdint>
#include <string>

#include "ascgrid/placement.h"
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
    // every case. true only when the model file was written.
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
    // metres (x, y, z). The result of the last segment built.
    bool buildTerrain(std::int32_t width, std::int32_t height, MapParameters* mapParameters, const float* heights,
                      const double modelSpaceExtractedRel[3]);

    // Geo-references the model and writes country and city into its shadow info.
    bool setGeolocation(double latitude, double longitude, double altitude, std::string city, std::string country);

    ReferenceStore reference;
    SUModelRef model{nullptr};
    std::string outputPath;
    double unitFactor = 1.0;
    ProgressTracker* progress; // not owned
};

// The hand-over both readers run: default segment counts (written back into the section),
// placement relative to the reference tie point, buildTerrain, and the debug-gated lines
// "ERROR: No buffer with pixel data." and "Mesh created after %f sec\n". Returns the
// builder's result (false when heights is null).
bool createMesh(const bool* debugFlag, ModelContext* modelContext, const float* heights, std::int32_t width,
                std::int32_t height, MapParameters* mapParameters);

// Default segment count for d samples along one axis.
std::int32_t defaultSegments(std::int32_t samples);
