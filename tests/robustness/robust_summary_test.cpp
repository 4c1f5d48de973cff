// The host's summary line reads the geolocation back from the written file; texts the user
// chose (city, country) must not be taken for one.
#include <gtest/gtest.h>

#include <string>

#include "host/model_summary.h"
#include "platform/suapi/suapi.h"
#include "tests/robustness/robust_support.h"

namespace {

void setText(SUModelRef model, const char* key, const char* text)
{
    SUShadowInfoRef shadow{nullptr};
    ASSERT_EQ(SUModelGetShadowInfo(model, &shadow), SU_ERROR_NONE);
    SUTypedValueRef value{nullptr};
    ASSERT_EQ(SUTypedValueCreate(&value), SU_ERROR_NONE);
    ASSERT_EQ(SUTypedValueSetString(value, text), SU_ERROR_NONE);
    ASSERT_EQ(SUShadowInfoSetValue(shadow, key, value), SU_ERROR_NONE);
    SUTypedValueRelease(&value);
}

// Found by fuzz_model: an .obj without a geo reference whose city reads "... latitude 4
// longitude 0" was summarised as geolocated at 4, 0 (host/model_summary.cpp takes the first
// number after "latitude" in any comment line); it now reads only its geo reference line.
TEST(RobustHostSummary, TextsThatLookLikeAGeoReferenceAreNotOne)
{
    robust::Folder folder;
    for (const char* name : {"model.obj", "model.glb"}) {
        SUInitialize();
        SUModelRef model{nullptr};
        ASSERT_EQ(SUModelCreate(&model), SU_ERROR_NONE);
        setText(model, "City", "Old town;latitude 4 longitude 0");
        setText(model, "Country", "latitude 12 longitude 13");
        const std::string path = folder.at(name);
        ASSERT_EQ(SUModelSaveToFile(model, path.c_str()), SU_ERROR_NONE);
        SUModelRelease(&model);
        SUTerminate();
        ModelSummary summary;
        std::string error;
        ASSERT_TRUE(readModelSummary(path, &summary, &error)) << error;
        EXPECT_FALSE(summary.hasGeolocation) << name << ": " << summary.latitude << ", " << summary.longitude;
    }
}

} // namespace
