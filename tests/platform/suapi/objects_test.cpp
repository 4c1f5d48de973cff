// Handles, models, groups, geo reference, shadow info, typed values and the test hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/suapi/suapi.h"
#include "platform/suapi/test_hooks.h"

namespace {

// Gives each test a fresh model and clears the test hooks on both sides, because armed failures
// and call counts outlive a single test within the process.
class SuapiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the first API call: a failure left armed for SUModelCreate would
        // otherwise hit the create below, and call counts would not start from zero.
        SUTestReset();
        SUInitialize();
        ASSERT_EQ(SUModelCreate(&model), SU_ERROR_NONE);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at a failed create, and releasing a null handle is
        // an error.
        if (model.ptr)
            SUModelRelease(&model);
        SUTerminate();
        SUTestReset();
    }
    std::string shadowString(const char* key)
    {
        SUShadowInfoRef shadow{nullptr};
        EXPECT_EQ(SUModelGetShadowInfo(model, &shadow), SU_ERROR_NONE);
        SUTypedValueRef value{nullptr};
        EXPECT_EQ(SUTypedValueCreate(&value), SU_ERROR_NONE);
        std::string text = "<none>";
        if (SUShadowInfoGetValue(shadow, key, value) == SU_ERROR_NONE) {
            // Stored texts must fit in here with their terminator. A longer one would make the
            // read fail and come back as "<not a string>".
            char buf[256];
            size_t length = 0;
            if (SUTypedValueGetString(value, buf, sizeof buf, &length) == SU_ERROR_NONE)
                text = std::string(buf, length);
            else
                text = "<not a string>";
        }
        // Reached in all three cases. The value was created here and must be released, whereas the
        // shadow info belongs to the model and is left alone.
        SUTypedValueRelease(&value);
        return text;
    }
    SUModelRef model{nullptr};
};

TEST_F(SuapiTest, CreateCallsWantANullHandleAndAnOutput)
{
    // A second handle to the live model. The create must refuse it and leave the pointer as it
    // was, or the caller would lose hold of an object.
    SUModelRef second = model;
    EXPECT_EQ(SUModelCreate(&second), SU_ERROR_OVERWRITE_VALID);
    EXPECT_EQ(second.ptr, model.ptr);
    EXPECT_EQ(SUModelCreate(nullptr), SU_ERROR_NULL_OUTPUT);

    // Any non-null pointer will do here, even one to another kind of object. These handles own
    // nothing, so they are not released.
    SUGroupRef group{model.ptr};
    EXPECT_EQ(SUGroupCreate(&group), SU_ERROR_OVERWRITE_VALID);
    SUGeometryInputRef input{model.ptr};
    EXPECT_EQ(SUGeometryInputCreate(&input), SU_ERROR_OVERWRITE_VALID);
    SULoopInputRef loop{model.ptr};
    EXPECT_EQ(SULoopInputCreate(&loop), SU_ERROR_OVERWRITE_VALID);
    SUTypedValueRef value{model.ptr};
    EXPECT_EQ(SUTypedValueCreate(&value), SU_ERROR_OVERWRITE_VALID);
}

TEST_F(SuapiTest, NullAndWrongKindHandlesAreRefused)
{
    int32_t units = -1;
    EXPECT_EQ(SUModelGetUnits(SUModelRef{nullptr}, &units), SU_ERROR_INVALID_HANDLE);
    // The refused call must not touch its output, so the starting value of -1 is still there.
    EXPECT_EQ(units, -1);
    EXPECT_EQ(SUModelGetUnits(model, nullptr), SU_ERROR_NULL_OUTPUT);

    SUEntitiesRef root{nullptr};
    ASSERT_EQ(SUModelGetEntities(model, &root), SU_ERROR_NONE);
    // An entities handle passed where a model is wanted, and the other way round.
    EXPECT_EQ(SUModelGetUnits(SUModelRef{root.ptr}, &units), SU_ERROR_INVALID_HANDLE);
    size_t count = 0;
    // Handles are checked for their kind and not just for null, so a live model's pointer is still
    // refused as entities.
    EXPECT_EQ(SUEntitiesGetNumFaces(SUEntitiesRef{model.ptr}, &count), SU_ERROR_INVALID_HANDLE);
    EXPECT_EQ(SUEntitiesGetNumFaces(root, nullptr), SU_ERROR_NULL_OUTPUT);
    EXPECT_EQ(SUEdgeSetSoft(SUEdgeRef{nullptr}, true), SU_ERROR_INVALID_HANDLE);
    EXPECT_EQ(SUModelRelease(nullptr), SU_ERROR_INVALID_HANDLE);
    SUModelRef none{nullptr};
    // A null pointer to a handle and a pointer to a null handle give the same answer.
    EXPECT_EQ(SUModelRelease(&none), SU_ERROR_INVALID_HANDLE);
    // Compares the characters, not the pointers, so the two results must have different wording.
    EXPECT_STRNE(SUResultText(SU_ERROR_INVALID_HANDLE), SUResultText(SU_ERROR_NULL_OUTPUT));
}

TEST_F(SuapiTest, ANewModelIsInInchesWithEmptyTextsAndNoGeoReference)
{
    int32_t units = -1;
    ASSERT_EQ(SUModelGetUnits(model, &units), SU_ERROR_NONE);
    EXPECT_EQ(units, SUModelUnits_Inches);
    // Starts as true so that the expected false can only come from the call.
    bool geo = true;
    ASSERT_EQ(SUModelIsGeoReferenced(model, &geo), SU_ERROR_NONE);
    EXPECT_FALSE(geo);
    double lat = 0;
    // Longitude and altitude are passed as null, and the answer is still the missing data, not a
    // null output.
    EXPECT_EQ(SUModelGetGeoReference(model, &lat, nullptr, nullptr), SU_ERROR_NO_DATA);
    EXPECT_EQ(shadowString("City"), "");
    EXPECT_EQ(shadowString("Country"), "");
    // City and Country exist from the start with empty text, while an unknown key is reported as
    // absent and not as empty.
    EXPECT_EQ(shadowString("Elsewhere"), "<none>");
}

TEST_F(SuapiTest, UnitCodesZeroToFourAreAccepted)
{
    for (int32_t code = 0; code <= 4; ++code) {
        EXPECT_EQ(SUModelSetUnits(model, code), SU_ERROR_NONE) << code;
        int32_t read = -1;
        EXPECT_EQ(SUModelGetUnits(model, &read), SU_ERROR_NONE);
        EXPECT_EQ(read, code);
    }
    EXPECT_EQ(SUModelSetUnits(model, 5), SU_ERROR_INVALID_INPUT);
    EXPECT_EQ(SUModelSetUnits(model, -1), SU_ERROR_INVALID_INPUT);
    int32_t read = -1;
    SUModelGetUnits(model, &read);
    // 4 was the last code accepted in the loop, so the two refused codes changed nothing.
    EXPECT_EQ(read, 4);
}

TEST_F(SuapiTest, GeoReferenceLimits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The limits themselves are allowed: latitude 90 and longitude 180, with either sign. NaN
    // needs its own rows because each comparison with it is false, so a plain test for being too
    // small or too large would let it through.
    struct Row {
        double lat, lon, alt;
        SUResult expected;
    } rows[] = {
        {90.0, 180.0, 0.0, SU_ERROR_NONE},
        {-90.0, -180.0, -400.0, SU_ERROR_NONE},
        {59.3293, 18.0686, 28.0, SU_ERROR_NONE},
        {90.000001, 0.0, 0.0, SU_ERROR_INVALID_INPUT},
        {-90.5, 0.0, 0.0, SU_ERROR_INVALID_INPUT},
        {0.0, 180.0001, 0.0, SU_ERROR_INVALID_INPUT},
        {0.0, -181.0, 0.0, SU_ERROR_INVALID_INPUT},
        {nan, 0.0, 0.0, SU_ERROR_INVALID_INPUT},
        {0.0, nan, 0.0, SU_ERROR_INVALID_INPUT},
        {0.0, 0.0, nan, SU_ERROR_INVALID_INPUT},
        {0.0, 0.0, inf, SU_ERROR_INVALID_INPUT},
        {-inf, 0.0, 0.0, SU_ERROR_INVALID_INPUT},
    };
    for (const Row& row : rows) {
        // A new model for each row, since a reference set by an earlier row would make a refused
        // one look accepted.
        SUModelRef fresh{nullptr};
        ASSERT_EQ(SUModelCreate(&fresh), SU_ERROR_NONE);
        EXPECT_EQ(SUModelSetGeoReference(fresh, row.lat, row.lon, row.alt, true, false), row.expected)
            << row.lat << " " << row.lon << " " << row.alt;
        bool geo = false;
        SUModelIsGeoReferenced(fresh, &geo);
        // A refused reference must leave the model without one, not with some of the numbers
        // stored.
        EXPECT_EQ(geo, row.expected == SU_ERROR_NONE);
        if (row.expected == SU_ERROR_NONE) {
            double lat = 0, lon = 0, alt = 0;
            ASSERT_EQ(SUModelGetGeoReference(fresh, &lat, &lon, &alt), SU_ERROR_NONE);
            // Exact comparison is intended: the doubles must come back unrounded.
            EXPECT_EQ(lat, row.lat);
            EXPECT_EQ(lon, row.lon);
            EXPECT_EQ(alt, row.alt);
        }
        SUModelRelease(&fresh);
    }
}

TEST_F(SuapiTest, TypedValuesHoldEmptyStringOrInt32)
{
    SUTypedValueRef value{nullptr};
    ASSERT_EQ(SUTypedValueCreate(&value), SU_ERROR_NONE);
    int32_t type = -1;
    ASSERT_EQ(SUTypedValueGetType(value, &type), SU_ERROR_NONE);
    EXPECT_EQ(type, SUTypedValueType_Empty);

    ASSERT_EQ(SUTypedValueSetString(value, "G\xc3\xb6teborg"), SU_ERROR_NONE);
    SUTypedValueGetType(value, &type);
    EXPECT_EQ(type, SUTypedValueType_String);
    char small[4];
    size_t length = 0;
    EXPECT_EQ(SUTypedValueGetString(value, small, sizeof small, &length), SU_ERROR_INVALID_INPUT);
    // The call fails but still reports the length needed. It counts bytes without the terminator:
    // 1 for G, 2 for the next letter and 6 for "teborg" make 9, so a buffer of 10 is the smallest
    // that fits.
    EXPECT_EQ(length, 9u);
    char buf[16];
    ASSERT_EQ(SUTypedValueGetString(value, buf, sizeof buf, &length), SU_ERROR_NONE);
    EXPECT_STREQ(buf, "G\xc3\xb6teborg");

    // Text that is not UTF-8 is refused and the value keeps what it had.
    for (const char* bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
        EXPECT_EQ(SUTypedValueSetString(value, bad), SU_ERROR_INVALID_INPUT) << bad;
    EXPECT_EQ(SUTypedValueSetString(value, nullptr), SU_ERROR_INVALID_INPUT);
    // Six refused sets lie between the first text and this read, and none of them may have altered
    // it.
    ASSERT_EQ(SUTypedValueGetString(value, buf, sizeof buf, &length), SU_ERROR_NONE);
    EXPECT_STREQ(buf, "G\xc3\xb6teborg");

    ASSERT_EQ(SUTypedValueSetInt32(value, -7), SU_ERROR_NONE);
    SUTypedValueGetType(value, &type);
    EXPECT_EQ(type, SUTypedValueType_Int32);
    int32_t number = 0;
    EXPECT_EQ(SUTypedValueGetInt32(value, &number), SU_ERROR_NONE);
    EXPECT_EQ(number, -7);
    // Setting an integer replaces the text, and a number is not converted when read as a string.
    EXPECT_EQ(SUTypedValueGetString(value, buf, sizeof buf, &length), SU_ERROR_INVALID_INPUT);

    ASSERT_EQ(SUTypedValueRelease(&value), SU_ERROR_NONE);
    // Release clears the handle, which is why the second release is an ordinary error and not a
    // double free.
    EXPECT_EQ(value.ptr, nullptr);
    EXPECT_EQ(SUTypedValueRelease(&value), SU_ERROR_INVALID_HANDLE);
}

TEST_F(SuapiTest, ShadowInfoStoresCopies)
{
    SUShadowInfoRef shadow{nullptr};
    ASSERT_EQ(SUModelGetShadowInfo(model, &shadow), SU_ERROR_NONE);
    SUTypedValueRef value{nullptr};
    ASSERT_EQ(SUTypedValueCreate(&value), SU_ERROR_NONE);
    ASSERT_EQ(SUTypedValueSetString(value, "Sweden"), SU_ERROR_NONE);
    ASSERT_EQ(SUShadowInfoSetValue(shadow, "Country", value), SU_ERROR_NONE);
    // Changing the value afterwards does not reach the stored copy.
    ASSERT_EQ(SUTypedValueSetInt32(value, 3), SU_ERROR_NONE);
    // City held an empty text before, so this also shows that a key may change its type.
    ASSERT_EQ(SUShadowInfoSetValue(shadow, "City", value), SU_ERROR_NONE);
    EXPECT_EQ(shadowString("Country"), "Sweden");
    EXPECT_EQ(shadowString("City"), "<not a string>");
    // The value itself is valid, as the line storing it under City showed, so only the key can be
    // the reason for refusal.
    EXPECT_EQ(SUShadowInfoSetValue(shadow, "", value), SU_ERROR_INVALID_INPUT);
    EXPECT_EQ(SUShadowInfoSetValue(shadow, nullptr, value), SU_ERROR_INVALID_INPUT);
    EXPECT_EQ(SUShadowInfoGetValue(shadow, "Nowhere", value), SU_ERROR_NO_DATA);
    int32_t type = -1;
    SUTypedValueGetType(value, &type);
    EXPECT_EQ(type, SUTypedValueType_Int32); // unchanged by the failed read
    SUTypedValueRelease(&value);
}

TEST_F(SuapiTest, GroupsAreAddedOnceAndNeverIntoThemselves)
{
    SUEntitiesRef root{nullptr};
    SUModelGetEntities(model, &root);
    SUGroupRef outer{nullptr}, inner{nullptr};
    ASSERT_EQ(SUGroupCreate(&outer), SU_ERROR_NONE);
    ASSERT_EQ(SUGroupCreate(&inner), SU_ERROR_NONE);
    SUEntitiesRef outerEntities{nullptr}, innerEntities{nullptr};
    ASSERT_EQ(SUGroupGetEntities(outer, &outerEntities), SU_ERROR_NONE);
    ASSERT_EQ(SUGroupGetEntities(inner, &innerEntities), SU_ERROR_NONE);

    // Refused although outer has no owner yet: a group inside itself would have no end when
    // walked.
    EXPECT_EQ(SUEntitiesAddGroup(outerEntities, outer), SU_ERROR_INVALID_INPUT);
    ASSERT_EQ(SUEntitiesAddGroup(outerEntities, inner), SU_ERROR_NONE);
    EXPECT_EQ(SUEntitiesAddGroup(root, inner), SU_ERROR_INVALID_INPUT); // owned already
    // Outer has no owner at this point, so only the check for cycles can refuse it: inner already
    // sits inside outer.
    EXPECT_EQ(SUEntitiesAddGroup(innerEntities, outer), SU_ERROR_INVALID_INPUT); // a cycle
    ASSERT_EQ(SUEntitiesAddGroup(root, outer), SU_ERROR_NONE);
    EXPECT_EQ(SUEntitiesAddGroup(root, SUGroupRef{nullptr}), SU_ERROR_INVALID_HANDLE);

    size_t count = 0;
    SUEntitiesGetNumGroups(root, &count);
    // Only direct children count. The root holds outer, and inner is counted by outer's own
    // entities.
    EXPECT_EQ(count, 1u);
    // Room for two, so that the count of 1 comes from the number of groups and not from the size
    // of the array.
    SUGroupRef listed[2] = {};
    ASSERT_EQ(SUEntitiesGetGroups(outerEntities, 2, listed, &count), SU_ERROR_NONE);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(listed[0].ptr, inner.ptr);

    // A group never added is freed by SUTerminate (the leak checker would say otherwise).
    SUGroupRef orphan{nullptr};
    ASSERT_EQ(SUGroupCreate(&orphan), SU_ERROR_NONE);
}

TEST_F(SuapiTest, HooksFailTheNthCallOnce)
{
    EXPECT_EQ(SUTestFailCall("SUGroupCreate", 2), SU_ERROR_NONE);
    EXPECT_EQ(SUTestFailCall("SUGroupCreate", 2), SU_ERROR_NONE); // both armed at the same call
    EXPECT_EQ(SUTestFailCall("SUTypedValueCreate", 1), SU_ERROR_NONE);
    EXPECT_EQ(SUTestFailCall("NoSuchCall", 1), SU_ERROR_INVALID_INPUT);
    // Calls are numbered from 1, so 0 names no call and is refused.
    EXPECT_EQ(SUTestFailCall("SUGroupCreate", 0), SU_ERROR_INVALID_INPUT);

    SUEntitiesRef root{nullptr};
    SUModelGetEntities(model, &root);
    SUResult results[4];
    for (SUResult& r : results) {
        SUGroupRef g{nullptr};
        r = SUGroupCreate(&g);
        // Each group that was made goes to the model for ownership; a failed create must leave its
        // handle null, so there is nothing to add.
        if (r == SU_ERROR_NONE)
            SUEntitiesAddGroup(root, g);
        else
            EXPECT_EQ(g.ptr, nullptr);
    }
    EXPECT_EQ(results[0], SU_ERROR_NONE);
    EXPECT_EQ(results[1], SU_ERROR_TEST_FAILURE);
    // Two failures armed for call 2 are both used up by it; the second does not move on to call 3.
    EXPECT_EQ(results[2], SU_ERROR_NONE);
    EXPECT_EQ(results[3], SU_ERROR_NONE);
    // The failed call counts too. An unknown name gives -1, which keeps it apart from a known call
    // made 0 times.
    EXPECT_EQ(SUTestCallCount("SUGroupCreate"), 4);
    EXPECT_EQ(SUTestCallCount("NoSuchCall"), -1);

    SUTypedValueRef value{nullptr};
    EXPECT_EQ(SUTypedValueCreate(&value), SU_ERROR_TEST_FAILURE);
    // The same handle can be used for the retry because the failed create left it null.
    EXPECT_EQ(SUTypedValueCreate(&value), SU_ERROR_NONE);
    SUTypedValueRelease(&value);

    SUTestFailCall("SUModelGetUnits", 1);
    // Reset has to disarm the failure and clear the counts: the call below succeeds and is then
    // counted as the first.
    SUTestReset();
    int32_t units = -1;
    EXPECT_EQ(SUModelGetUnits(model, &units), SU_ERROR_NONE);
    EXPECT_EQ(SUTestCallCount("SUModelGetUnits"), 1);
}

} // namespace

namespace {

// The environment's form of armed failures: well-formed entries arm, others are skipped.
TEST_F(SuapiTest, FailuresArmedFromText)
{
    struct Row {
        const char* text;
        int32_t armed;
    };
    // In the second row only the first entry arms. The others lack a number, name an unknown call,
    // ask for call 0, or have no name. A bad entry does not stop the ones after it from being
    // read.
    const Row rows[] = {
        {"SUGroupCreate:2,SUEntitiesFill:1", 2},
        {"SUGroupCreate:2,bogus,SUNoSuchCall:1,SUEntitiesFill:0,:3", 1},
        {"", 0},
    };
    for (const Row& row : rows) {
        // Clears what the row before armed, so that failures do not pile up from row to row.
        SUTestReset();
        EXPECT_EQ(SUTestFailCallsFromText(row.text), row.armed) << row.text;
    }
    EXPECT_EQ(SUTestFailCallsFromText(nullptr), 0);

    SUTestReset();
    // The number of armed entries alone would not prove that they work, so one is carried through
    // to an actual failure: the first create passes and the second fails.
    ASSERT_EQ(SUTestFailCallsFromText("SUGroupCreate:2"), 1);
    SUGroupRef first{nullptr}, second{nullptr};
    EXPECT_EQ(SUGroupCreate(&first), SU_ERROR_NONE);
    EXPECT_EQ(SUGroupCreate(&second), SU_ERROR_TEST_FAILURE);
    EXPECT_EQ(second.ptr, nullptr);
    SUEntitiesRef root{nullptr};
    ASSERT_EQ(SUModelGetEntities(model, &root), SU_ERROR_NONE);
    EXPECT_EQ(SUEntitiesAddGroup(root, first), SU_ERROR_NONE); // the model owns it from here
    SUTestReset();
}

} // namespace
