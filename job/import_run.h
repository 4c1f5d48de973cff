// The last step of ImportJob::run before the save: the reference location becomes the
// model's geolocation.
#pragma once

#include "model/model_context.h"
#include "terrain/reference.h"

// When reference is set, converts its tie point to latitude and longitude (through PROJ for a
// system a file or the user named; else from UTM: ellipsoid 0, and one the conversion
// refuses, count as WGS84 (22); a southern zone's northing carries the 10000000 m false
// northing) and geo-references the model, with the debug-gated lines of the run. A zone
// outside 1 to 60 sets no geolocation and logs a warning instead. Does nothing when no
// reference is set.
void geolocateReference(ModelContext* context, const ModelReference& reference, const bool* debugFlag);
