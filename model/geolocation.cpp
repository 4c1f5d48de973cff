// Geolocation: the model's geo reference and the city and country texts of its shadow info.
#include "model/geolocation.h"

#include "model/model_context.h"

namespace {

// setGeoReference reaches these by position, 1 for the country and 0 for the city, so reordering
// the entries would store each text under the other's key.
const char* const kShadowKeys[] = {"City", "Country"};

} // namespace

bool ModelContext::setGeolocation(double latitude, double longitude, double altitude, std::string city,
                                  std::string country)
{
    ModelShadowInfo shadowInfo{model};
    // unitFactor must be set by now, which createModel does: in a millimetre model an altitude of
    // 12.5 m goes on as 12500.
    return shadowInfo.setGeoReference(latitude, longitude, altitude * unitFactor, city.c_str(), country.c_str());
}

bool ModelShadowInfo::setGeoReference(double latitude, double longitude, double altitude, const char* city,
                                      const char* country)
{
    const SUResult set = SUModelSetGeoReference(model, latitude, longitude, altitude, true, false);
    // Only a place the configuration names: a made-up one would mislead.
    if (set == SU_ERROR_NONE) {
        // A null or empty text is skipped and leaves its key as it was; whether a text was stored
        // does not change the result.
        if (country && *country)
            setShadowText(1, country);
        if (city && *city)
            setShadowText(0, city);
    }
    bool isGeoReferenced = false;
    SUModelIsGeoReferenced(model, &isGeoReferenced);
    return set == SU_ERROR_NONE && isGeoReferenced;
}

int ModelShadowInfo::setShadowText(std::int32_t position, const char* text)
{
    if (position != 0 && position != 1)
        return -1;
    const char* key = kShadowKeys[position];
    SUShadowInfoRef shadowInfo{nullptr};
    if (SUModelGetShadowInfo(model, &shadowInfo) != SU_ERROR_NONE)
        return -1;
    SUTypedValueRef typedValue{nullptr};
    if (SUTypedValueCreate(&typedValue) != SU_ERROR_NONE)
        return -1;

    int result = -1;
    // The result is not looked at; the type found in the value next decides whether the key may be
    // written.
    SUShadowInfoGetValue(shadowInfo, key, typedValue);
    std::int32_t typedValueType = -1;
    if (SUTypedValueGetType(typedValue, &typedValueType) == SU_ERROR_NONE &&
        (typedValueType == SUTypedValueType_String || typedValueType == SUTypedValueType_Empty)) {
        if (SUTypedValueSetString(typedValue, text) == SU_ERROR_NONE &&
            SUShadowInfoSetValue(shadowInfo, key, typedValue) == SU_ERROR_NONE)
            result = 1;
    }
    // Every path after the creation ends here, so the value is released on failure too.
    SUTypedValueRelease(&typedValue);
    return result;
}
