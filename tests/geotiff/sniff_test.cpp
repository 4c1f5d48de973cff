// TIFF sniff and the tag extender.
#include <gtest/gtest.h>

#include "geotiff/tiff_sniff.h"
#include "tiff_fixture.h"

namespace {

// Plain globals, because libtiff calls an extender through a bare function pointer that carries no
// user data. The second counter goes up only when GDAL_METADATA is already a known field, so equal
// counts show that the reader's fields were merged before the chained call.
int probeCalls = 0;
int probeCallsAfterMerge = 0;
void probeExtender(TIFF* tif)
{
    ++probeCalls;
    if (TIFFFindField(tif, kTagGdalMetadata, TIFF_ANY))
        ++probeCallsAfterMerge;
}

// Another component's extender, installed before the reader's; then three imports install.
class ExtenderEnvironment : public ::testing::Environment {
public:
    // GoogleTest runs this before the first test. The probe has to be set before the first
    // install, so that the reader's extender finds it as the one to chain to. The repeats matter
    // because an install that took the reader's own extender as its predecessor would make it call
    // itself without end.
    void SetUp() override
    {
        TIFFSetTagExtender(probeExtender);
        for (int import = 0; import < 3; ++import)
            installGeoTiffTagExtender();
    }
};

// Initialising this at namespace scope registers the environment before main runs the tests.
// GoogleTest owns and deletes the object, so nothing here does.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ExtenderEnvironment);

struct SniffCase {
    const char* name;
    std::vector<unsigned char> bytes;
    int expected;
    const char* printed;
};

TEST(Sniff, HeadersAndShortFiles)
{
    // The version is read in the byte order that the mark names: 49 49 2A 00 gives 0x002A = 42,
    // while 49 49 00 2A would give 0x2A00 = 10752 and is refused. Two bytes of mark and two of
    // version make four the shortest file accepted. A refused file prints nothing.
    const SniffCase cases[] = {
        {"empty", {}, 0, ""},
        {"three bytes", {0x49, 0x49, 0x2A}, 0, ""},
        {"little-endian", {0x49, 0x49, 0x2A, 0x00}, 1, "File is TIFF (0x4949 42)\n"},
        {"big-endian", {0x4D, 0x4D, 0x00, 0x2A}, 1, "File is TIFF (0x4d4d 42)\n"},
        {"little-endian with more", {0x49, 0x49, 0x2A, 0x00, 0x08, 0, 0, 0}, 1, "File is TIFF (0x4949 42)\n"},
        {"BigTIFF little-endian", {0x49, 0x49, 0x2B, 0x00}, 1, "File is TIFF (0x4949 43)\n"},
        {"BigTIFF big-endian", {0x4D, 0x4D, 0x00, 0x2B}, 1, "File is TIFF (0x4d4d 43)\n"},
        {"BigTIFF II with version big-endian", {0x49, 0x49, 0x00, 0x2B}, 0, ""},
        {"version 44", {0x49, 0x49, 0x2C, 0x00}, 0, ""},
        {"II with version big-endian", {0x49, 0x49, 0x00, 0x2A}, 0, ""},
        {"MM with version little-endian", {0x4D, 0x4D, 0x2A, 0x00}, 0, ""},
        {"mixed mark", {0x49, 0x4D, 0x2A, 0x00}, 0, ""},
        {"text", {'n', 'c', 'o', 'l', 's'}, 0, ""},
    };
    for (const SniffCase& c : cases) {
        const std::string path = tempPath(std::string("sniff_") + c.name);
        writeBytes(path, c.bytes.data(), c.bytes.size());
        testing::internal::CaptureStdout();
        const int result = isTiffFile(path.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(Sniff, MissingFileGivesMinusOne)
{
    testing::internal::CaptureStdout();
    // -1 tells a file that could not be opened from one that was read and is no TIFF, which gives
    // 0.
    EXPECT_EQ(isTiffFile(tempPath("does_not_exist.tif").c_str()), -1);
    EXPECT_EQ(isTiffFile(nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Sniff, WrittenImagesOfBothByteOrders)
{
    for (const bool bigEndian : {false, true}) {
        TiffImage image;
        image.bigEndian = bigEndian;
        const std::string path = tempPath(bigEndian ? "sniff_be.tif" : "sniff_le.tif");
        ASSERT_TRUE(writeTiff(path, image));
        testing::internal::CaptureStdout();
        EXPECT_EQ(isTiffFile(path.c_str()), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  bigEndian ? "File is TIFF (0x4d4d 42)\n" : "File is TIFF (0x4949 42)\n");
    }
}

TEST(Extender, InstalledOnceAndChained)
{
    // The current extender is the reader's, although install ran three times.
    const TIFFExtendProc current = TIFFSetTagExtender(geoTiffTagExtender);
    // libtiff has no getter for the extender; setting one returns the one before. Setting the
    // reader's own therefore reads the current one and leaves it in place.
    EXPECT_EQ(current, &geoTiffTagExtender);

    const std::string path = tempPath("extender.tif");
    ASSERT_TRUE(writeTiff(path, TiffImage{}));
    // Earlier opens in this process may have run the probe too, so both counts start again right
    // before the open under test.
    probeCalls = probeCallsAfterMerge = 0;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // The earlier extender still runs once for the directory, after the merge.
    EXPECT_EQ(probeCalls, 1);
    EXPECT_EQ(probeCallsAfterMerge, 1);
    TIFFClose(tif);
}

TEST(Extender, SevenFieldsInOrder)
{
    struct Row {
        ttag_t tag;
        TIFFDataType type;
        bool passCount;
        const char* name;
    };
    const Row rows[] = {
        {33550, TIFF_DOUBLE, true, "ModelPixelScale"}, {33922, TIFF_DOUBLE, true, "ModelTiePoints"},
        {34735, TIFF_SHORT, true, "GeoKeyDirectory"},  {34736, TIFF_DOUBLE, true, "GeoDoubleParams"},
        {34737, TIFF_ASCII, false, "GeoASCIIParams"},  {42113, TIFF_ASCII, false, "GDAL_NODATA"},
        {42112, TIFF_ASCII, false, "GDAL_METADATA"},  {34264, TIFF_DOUBLE, true, "ModelTransformation"},
    };
    // The loop below indexes both tables up to 8, so a shorter field table must stop the test
    // here.
    ASSERT_EQ(sizeof geoTiffFields / sizeof geoTiffFields[0], 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const TIFFFieldInfo& f = geoTiffFields[i];
        EXPECT_EQ(f.field_tag, rows[i].tag);
        EXPECT_EQ(f.field_type, rows[i].type);
        EXPECT_EQ(f.field_readcount, TIFF_VARIABLE);
        EXPECT_EQ(f.field_writecount, TIFF_VARIABLE);
        EXPECT_EQ(f.field_bit, FIELD_CUSTOM);
        EXPECT_EQ(f.field_oktochange, 1);
        // With a pass count, TIFFGetField hands back a count and a pointer; without one, just the
        // pointer to a terminated text. That is why the ASCII rows have false.
        EXPECT_EQ(f.field_passcount, rows[i].passCount ? 1 : 0);
        EXPECT_STREQ(f.field_name, rows[i].name);
    }

    const std::string path = tempPath("fields.tif");
    ASSERT_TRUE(writeTiff(path, TiffImage{}));
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    for (const Row& row : rows) {
        // The same names and pass counts again, now as an opened file knows them, which shows that
        // the extender merged the table into it.
        const TIFFField* field = TIFFFindField(tif, row.tag, TIFF_ANY);
        ASSERT_NE(field, nullptr) << row.name;
        EXPECT_STREQ(TIFFFieldName(field), row.name);
        EXPECT_EQ(TIFFFieldPassCount(field), row.passCount ? 1 : 0) << row.name;
    }
    TIFFClose(tif);
}

} // namespace
