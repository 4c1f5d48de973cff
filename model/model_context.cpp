// Placeholder bodies so that everything links; the model issue replaces them.
#include "model/model_context.h"

ModelContext::ModelContext(ProgressTracker* tracker) : progress(tracker) {}

ModelContext::~ModelContext() = default;

bool ModelContext::createModel(const char* path)
{
    outputPath = path ? path : "";
    return true;
}

bool ModelContext::updateUnitFactor() { return false; }

bool ModelContext::saveAndClose() { return false; }

int ModelContext::setReferenceTiePoint(const TiePoint& tiePoint, UtmZone utmZone, std::int32_t ellipseId,
                                       double ellipseRadius, double ellipseFlatteningInv, std::string country,
                                       std::string city)
{
    if (reference.isSet)
        return 0;
    reference.tiePoint = tiePoint;
    reference.utmZone = utmZone;
    reference.ellipseId = ellipseId;
    reference.ellipseRadius = ellipseRadius;
    reference.ellipseFlatteningInv = ellipseFlatteningInv;
    reference.country = std::move(country);
    reference.city = std::move(city);
    reference.isSet = true;
    return 1;
}

bool ModelContext::getReference(TiePoint* tiePoint, UtmZone* utmZone, std::int32_t* ellipseId, double* ellipseRadius,
                                double* ellipseFlatteningInv, std::string* country, std::string* city) const
{
    if (!reference.isSet)
        return false;
    *tiePoint = reference.tiePoint;
    *utmZone = reference.utmZone;
    *ellipseId = reference.ellipseId;
    *ellipseRadius = reference.ellipseRadius;
    *ellipseFlatteningInv = reference.ellipseFlatteningInv;
    *country = reference.country;
    *city = reference.city;
    return true;
}

int ModelContext::getReferenceTiePoint(TiePoint* tiePoint) const
{
    if (!reference.isSet)
        return 0;
    *tiePoint = reference.tiePoint;
    return 1;
}

bool ModelContext::buildTerrain(std::int32_t, std::int32_t, MapParameters*, const float*, const double[3]) { return false; }

bool ModelContext::setGeolocation(double, double, double, std::string, std::string) { return false; }

bool createMesh(const bool*, ModelContext*, const float*, std::int32_t, std::int32_t, MapParameters*) { return false; }

std::int32_t defaultSegments(std::int32_t) { return 1; }
