// Geo reference and the shadow-info texts of a model.
#pragma once

#include <cstdint>

#include "platform/suapi/suapi.h"

// Made for one call; holds the model handle of the context and nothing else.
struct ModelShadowInfo {
    SUModelRef model;

    // Geo-references the model (altitude in model units); only when that is accepted,
    // writes country (key 1) and then city (key 0). true when the geo reference was accepted
    // and the model reports itself geo-referenced.
    bool setGeoReference(double latitude, double longitude, double altitude, const char* city, const char* country);
    // Stores text under the shadow-info key at position (0 "City", 1 "Country") when that
    // key holds nothing or a string: 1 when stored, -1 otherwise (the key keeps its value).
    int setShadowText(std::int32_t position, const char* text);
};
