// Geolocation: the geo reference, the order and the failure rows of the shadow texts.
#include <gtest/gtest.h>

#include <string>

#include "model/geolocation.h"
#include "model/model_context.h"
#include "tests/model/model_test_support.h"

namespace {

using GeolocationTest = ModelFixture;

// The text under key, "<int32>" for another type, "<none>" for no value.
std::string shadowText(SUModelRef model, const char* key)
{
    SUShadowInfoRef shadow{nullptr};
    SUModelGetShadowInfo(model, &shadow);
    SUTypedValueRef value{nullptr};
    SUTypedValueCreate(&value);
    std::string text = "<none>";
    if (SUShadowInfoGetValue(shadow, key, value) == SU_ERROR_NONE) {
        // Any failure of the string read comes back as "<int32>". The tests store no other
        // non-text type, so the label is enough here.
        char buf[128];
        size_t length = 0;
        text = SUTypedValueGetString(value, buf, sizeof buf, &length) == SU_ERROR_NONE ? std::string(buf)
                                                                                        : "<int32>";
    }
    SUTypedValueRelease(&value);
    return text;
}

TEST_F(GeolocationTest, TheAltitudeReachesTheModelInModelUnits)
{
    // The fixture's model is in inches, so 100 m is expected as 100 * 39.37007874015748 =
    // 3937.0078740157483. Latitude and longitude are degrees and must come back unscaled.
    ASSERT_TRUE(context->setGeolocation(59.3293, 18.0686, 100.0, "Somewhere", "Sweden"));
    double lat = 0, lon = 0, alt = 0;
    ASSERT_EQ(SUModelGetGeoReference(context->model, &lat, &lon, &alt), SU_ERROR_NONE);
    EXPECT_EQ(lat, 59.3293);
    EXPECT_EQ(lon, 18.0686);
    EXPECT_EQ(alt, 3937.0078740157483);
    EXPECT_EQ(shadowText(context->model, "City"), "Somewhere");
    EXPECT_EQ(shadowText(context->model, "Country"), "Sweden");
}

TEST_F(GeolocationTest, CountryIsWrittenBeforeCity)
{
    // The first store fails: if Country goes first, it is the one left as it was.
    ASSERT_EQ(SUTestFailCall("SUShadowInfoSetValue", 1), SU_ERROR_NONE);
    // A text that could not be stored does not turn the result false, and the second key is still
    // tried after the first one failed.
    EXPECT_TRUE(context->setGeolocation(10, 20, 0, "Somewhere", "Sweden"));
    EXPECT_EQ(shadowText(context->model, "Country"), "");
    EXPECT_EQ(shadowText(context->model, "City"), "Somewhere");
}

TEST_F(GeolocationTest, ARefusedGeoReferenceWritesNoText)
{
    // Latitude ends at 90, so 91 is refused.
    EXPECT_FALSE(context->setGeolocation(91.0, 20.0, 0, "Somewhere", "Sweden"));
    // Starts as true so that the false below must have come from the call.
    bool geo = true;
    SUModelIsGeoReferenced(context->model, &geo);
    EXPECT_FALSE(geo);
    EXPECT_EQ(shadowText(context->model, "City"), "");
    EXPECT_EQ(shadowText(context->model, "Country"), "");
    // One call comes from setGeolocation, even though the reference was refused, and one from the
    // query above.
    EXPECT_EQ(SUTestCallCount("SUModelIsGeoReferenced"), 2); // asked in every case (and above)
}

TEST_F(GeolocationTest, AcceptedButNotReportedGeoReferencedIsFalseWithTheTextsWritten)
{
    // Only the query fails here, not the setting of the reference. The result therefore follows
    // what the model reports, and the texts don't wait for that answer.
    ASSERT_EQ(SUTestFailCall("SUModelIsGeoReferenced", 1), SU_ERROR_NONE);
    EXPECT_FALSE(context->setGeolocation(10, 20, 0, "Somewhere", "Sweden"));
    EXPECT_EQ(shadowText(context->model, "City"), "Somewhere");
    EXPECT_EQ(shadowText(context->model, "Country"), "Sweden");
}

TEST_F(GeolocationTest, AKeyOfAnotherTypeKeepsItsValue)
{
    SUShadowInfoRef shadow{nullptr};
    SUModelGetShadowInfo(context->model, &shadow);
    SUTypedValueRef value{nullptr};
    SUTypedValueCreate(&value);
    // An integer is put under Country before the geolocation is set. The key has to keep it, and
    // City, which is written after Country, must still get its text.
    SUTypedValueSetInt32(value, 5);
    SUShadowInfoSetValue(shadow, "Country", value);
    SUTypedValueRelease(&value);
    EXPECT_TRUE(context->setGeolocation(10, 20, 0, "Somewhere", "Sweden"));
    EXPECT_EQ(shadowText(context->model, "Country"), "<int32>");
    EXPECT_EQ(shadowText(context->model, "City"), "Somewhere");
}

TEST_F(GeolocationTest, ShadowTextFailureRows)
{
    // A result of 1 means the text was written, -1 that it was not. Positions 2 and -1 are out of
    // range and are refused before a typed value exists, hence no release. Once SUTypedValueCreate
    // has succeeded, each outcome must release the value exactly once.
    struct Row {
        const char* call; // fails on its first call
        std::int32_t position;
        int result;
        std::int64_t releases; // typed values released
    } rows[] = {
        {nullptr, 0, 1, 1},
        {nullptr, 1, 1, 1},
        {nullptr, 2, -1, 0},
        {nullptr, -1, -1, 0},
        {"SUModelGetShadowInfo", 0, -1, 0},
        {"SUTypedValueCreate", 0, -1, 0},
        {"SUShadowInfoGetValue", 0, 1, 1}, // its result is not looked at
        {"SUTypedValueGetType", 0, -1, 1},
        {"SUTypedValueSetString", 1, -1, 1},
        {"SUShadowInfoSetValue", 1, -1, 1},
    };
    for (const Row& row : rows) {
        // Clears the call counts and any armed failure of the row before, so that releases are
        // counted per row. The fixture's model stays usable across the reset.
        SUTestReset();
        if (row.call) {
            ASSERT_EQ(SUTestFailCall(row.call, 1), SU_ERROR_NONE);
        }
        ModelShadowInfo info{context->model};
        EXPECT_EQ(info.setShadowText(row.position, "Text"), row.result) << (row.call ? row.call : "-") << row.position;
        EXPECT_EQ(SUTestCallCount("SUTypedValueRelease"), row.releases) << (row.call ? row.call : "-");
    }
    SUTestReset();
    // Text that the API refuses (not UTF-8) leaves the key as it was.
    ModelShadowInfo info{context->model};
    // Position 0 is the City key, as the read at the end shows. The byte 0xff never occurs in
    // UTF-8. A null text is refused in the same way, and neither attempt may disturb "Kept".
    ASSERT_EQ(info.setShadowText(0, "Kept"), 1);
    EXPECT_EQ(info.setShadowText(0, "\xff"), -1);
    EXPECT_EQ(info.setShadowText(0, nullptr), -1);
    EXPECT_EQ(shadowText(context->model, "City"), "Kept");
}

TEST_F(GeolocationTest, WithoutAModelNothingIsGeoReferenced)
{
    // Closing sets the context's model to null, which is the state under test.
    context->saveAndClose();
    EXPECT_FALSE(context->setGeolocation(10, 20, 0, "Somewhere", "Sweden"));
    // The fixture's own saveAndClose balances the API start of a fresh context.
    delete context;
    // TearDown closes and deletes whatever context points to, so the pointer must be valid again.
    // The new context has no model, and saveAndClose accepts that.
    context = new ModelContext(&tracker);
}

} // namespace
