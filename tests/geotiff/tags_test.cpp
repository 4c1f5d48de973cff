// Baseline and GeoTIFF tags read from written images; fitting the section to the image.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "geotiff/image_tags.h"
#include "geotiff/tiff_handle.h"
#include "geotiff/tiff_sniff.h"
#include "tiff_fixture.h"

namespace {

// Writes the image, reads its tags back and returns them after the file is closed and the GeoTags
// object is gone, so the result must not point into either. The caller owns the tie points and
// hands them back with releaseImageTags.
ImageTags readTags(const TiffImage& image, const std::string& name)
{
    const std::string path = tempPath(name);
    EXPECT_TRUE(writeTiff(path, image));
    const TiffHandle file(path.c_str(), "r");
    ImageTags tags{};
    EXPECT_TRUE(file);
    // ASSERT macros return without a value and cannot be used in a function that returns one, so a
    // failed open is recorded by EXPECT and leaves here with zeroed tags.
    if (!file)
        return tags;
    GeoTags geoTags;
    readImageTags(file.get(), &tags, &geoTags);
    return tags;
}

TEST(Tags, BaselineOfBothByteOrders)
{
    for (const bool bigEndian : {false, true}) {
        TiffImage image;
        image.width = 40;
        image.height = 24;
        image.bigEndian = bigEndian;
        image.compression = COMPRESSION_ADOBE_DEFLATE;
        ImageTags tags = readTags(image, bigEndian ? "baseline_be.tif" : "baseline_le.tif");
        EXPECT_EQ(tags.baseline.imageWidth, 40u);
        EXPECT_EQ(tags.baseline.imageLength, 24u);
        EXPECT_EQ(tags.baseline.bitsPerSample, 32);
        EXPECT_EQ(tags.baseline.compression, COMPRESSION_ADOBE_DEFLATE);
        EXPECT_EQ(tags.baseline.samplesPerPixel, 1);
        // The test sets neither sample format nor bit depth; the fixture's images hold one 32-bit
        // float per pixel unless told otherwise.
        EXPECT_EQ(sampleTypeOf(tags.baseline), SampleType::float32);
        releaseImageTags(&tags);
    }
}

TEST(Tags, PixelScaleCounts)
{
    struct Case {
        std::vector<double> values;
        double x, y, z;
    };
    // Values are taken by position, up to three: a fourth is dropped, and those not in the file
    // stay 0. A lone 7.0 gives (7, 0, 0), so a zero scale can mean an absent one, which
    // applyImageTags then has to deal with.
    const Case cases[] = {
        {{2.0, 3.0}, 2.0, 3.0, 0.0},
        {{2.0, 3.0, 4.0, 5.0}, 2.0, 3.0, 4.0},
        {{7.0}, 7.0, 0.0, 0.0},
        {{}, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        TiffImage image;
        image.pixelScale = c.values;
        ImageTags tags = readTags(image, "scale.tif");
        EXPECT_EQ(tags.geoTiff.pixelScale[0], c.x) << c.values.size();
        EXPECT_EQ(tags.geoTiff.pixelScale[1], c.y) << c.values.size();
        EXPECT_EQ(tags.geoTiff.pixelScale[2], c.z) << c.values.size();
        releaseImageTags(&tags);
    }
}

TEST(Tags, TiePointsDropTrailingGroup)
{
    TiffImage image;
    // A tie point is six doubles. Thirteen values, 0.5 to 12.5, make 13 / 6 = 2 whole groups, and
    // the last value, 12.5, is left out.
    for (int i = 0; i < 13; ++i)
        image.tiePoints.push_back(i + 0.5);
    ImageTags tags = readTags(image, "ties.tif");
    ASSERT_EQ(tags.geoTiff.tiePointCount, 2);
    ASSERT_NE(tags.geoTiff.tiePoints, nullptr);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(tags.geoTiff.tiePoints[i], i + 0.5);
    releaseImageTags(&tags);
    // Release also clears the pointer and the count, so the same struct can be filled again below.
    EXPECT_EQ(tags.geoTiff.tiePoints, nullptr);
    EXPECT_EQ(tags.geoTiff.tiePointCount, 0);

    // Five values do not fill one group: 5 / 6 = 0 tie points, and the pointer stays null.
    image.tiePoints.assign(5, 1.0);
    tags = readTags(image, "ties5.tif");
    EXPECT_EQ(tags.geoTiff.tiePointCount, 0);
    EXPECT_EQ(tags.geoTiff.tiePoints, nullptr);
    releaseImageTags(&tags);
}

TEST(Tags, NoDataText)
{
    struct Case {
        const char* text;
        std::int32_t has;
        double value;
    };
    // A null text stands for an image without the tag. Having the tag and having a number in it
    // are separate: "none" still sets hasNoData, with the value 0, and blanks around a number do
    // not matter.
    const Case cases[] = {{"-9999", 1, -9999.0}, {nullptr, 0, 0.0}, {"0.1", 1, 0.1}, {"none", 1, 0.0}, {" 12 ", 1, 12.0}};
    for (const Case& c : cases) {
        TiffImage image;
        image.noData = c.text;
        ImageTags tags = readTags(image, "nodata.tif");
        EXPECT_EQ(tags.geoTiff.hasNoData, c.has) << (c.text ? c.text : "absent");
        EXPECT_EQ(tags.geoTiff.noData, c.value) << (c.text ? c.text : "absent");
        releaseImageTags(&tags);
    }
    // NaN is unequal to itself, so it cannot go through the EXPECT_EQ of the table above and is
    // checked with isnan.
    TiffImage image;
    image.noData = "nan";
    ImageTags tags = readTags(image, "nodata_nan.tif");
    EXPECT_EQ(tags.geoTiff.hasNoData, 1);
    EXPECT_TRUE(std::isnan(tags.geoTiff.noData));
}

TEST(Tags, CitationsFromTheFile)
{
    TiffImage image;
    image.bigEndian = true;
    // Citations are separated by "|". The zone and hemisphere come from the end of the PCS name,
    // 33N giving zone 33 and south 0. The two numbers after the SPHEROID name, the semi-major axis
    // and the inverse flattening, are expected in r0 and r1. ASCII tags have no byte order, so the
    // big-endian file must give the same text.
    image.asciiParams = "PCS Name = ETRS_1989_UTM_Zone_33N|Ellipsoid = GRS_1980|ESRI PE String = "
                       "PROJCS[\"x\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]]|";
    ImageTags tags = readTags(image, "citations.tif");
    EXPECT_EQ(tags.geoTiff.utmZone.zone, 33);
    EXPECT_EQ(tags.geoTiff.utmZone.south, 0);
    EXPECT_EQ(tags.geoTiff.ellipseId, 19);
    EXPECT_EQ(tags.geoTiff.r0, 6378137.0);
    EXPECT_EQ(tags.geoTiff.r1, 298.257222101);
    EXPECT_EQ(tags.geoTiff.zoneSource, ZoneSource::citation);
}

// Layouts of the baseline block: which ones the reader converts, read from written files.
TEST(Tags, SampleLayouts)
{
    struct Case {
        std::uint16_t bits, format, samples, planar;
        SampleType type;
    };
    // A format of 0 ends up as unsigned integer and a planar value of 0 as contiguous. Size alone
    // does not decide: 16-bit floats and 64-bit integers are refused though other samples of those
    // sizes are read. Separate planes are refused even with a single sample, where the pixel data
    // would be laid out the same.
    const Case cases[] = {
        {8, SAMPLEFORMAT_INT, 1, PLANARCONFIG_CONTIG, SampleType::int8},
        {8, SAMPLEFORMAT_UINT, 1, PLANARCONFIG_CONTIG, SampleType::uint8},
        {16, SAMPLEFORMAT_INT, 1, PLANARCONFIG_CONTIG, SampleType::int16},
        {16, 0, 1, PLANARCONFIG_CONTIG, SampleType::uint16},
        {32, SAMPLEFORMAT_INT, 1, PLANARCONFIG_CONTIG, SampleType::int32},
        {32, 0, 1, 0, SampleType::uint32},
        {32, SAMPLEFORMAT_IEEEFP, 1, 0, SampleType::float32},
        {64, SAMPLEFORMAT_IEEEFP, 1, PLANARCONFIG_CONTIG, SampleType::float64},
        {32, SAMPLEFORMAT_IEEEFP, 2, PLANARCONFIG_CONTIG, SampleType::unsupported},
        {32, SAMPLEFORMAT_IEEEFP, 1, PLANARCONFIG_SEPARATE, SampleType::unsupported},
        {16, SAMPLEFORMAT_IEEEFP, 1, PLANARCONFIG_CONTIG, SampleType::unsupported},
        {64, SAMPLEFORMAT_INT, 1, PLANARCONFIG_CONTIG, SampleType::unsupported},
    };
    for (const Case& c : cases) {
        TiffImage image;
        image.bitsPerSample = c.bits;
        image.sampleFormat = c.format;
        image.samplesPerPixel = c.samples;
        image.planarConfig = c.planar;
        ImageTags tags = readTags(image, "layout.tif");
        EXPECT_EQ(sampleTypeOf(tags.baseline), c.type) << c.bits << " " << c.format << " " << c.samples << " " << c.planar;
        releaseImageTags(&tags);
    }
    // Absent tags take libtiff's defaults: 1 bit per sample is not read.
    EXPECT_EQ(sampleTypeOf(BaselineTags{}), SampleType::unsupported);
}

// scaleIn is the configured scale and pixelScale the one from the file; scaleOut is what the
// section must hold afterwards. The corners and the scale are compared for refused sections too,
// as applyImageTags changes the section before it returns 1.
struct FitCase {
    const char* name;
    PixelCorners in;
    float scaleIn[2];
    double pixelScale[2];
    PixelCorners out;
    float scaleOut[2];
    int result;
    const char* printed;
};

// Image of 1000 x 800 pixels.
TEST(Tags, FitSectionToImage)
{
    // Corners are first ordered on each axis, so (10,20),(5,2) becomes (5,2),(10,20). Then the
    // upper-left is raised to 0 and the lower-right lowered to the last pixel, 999 and 799. A
    // rectangle outside ends up crossed: 1000 to 1200 becomes 1000 to 999, and -20 to -1 becomes 0
    // to -1, which is how it can be told. The message shows the corners ordered but not yet
    // clipped. A non-zero scale in the file wins over the configured one.
    const FitCase cases[] = {
        {"far corner clipped", {0, 0, 5000, 5000}, {1, 1}, {2, 3}, {0, 0, 999, 799}, {2, 3}, 0, ""},
        {"corners ordered first", {10, 20, 5, 2}, {1, 1}, {2, 3}, {5, 2, 10, 20}, {2, 3}, 0, ""},
        {"inside stays", {1, 2, 3, 4}, {1, 1}, {0.5, 0.25}, {1, 2, 3, 4}, {0.5, 0.25}, 0, ""},
        {"zero X scale uses configuration", {0, 0, 9, 9}, {2.5f, 1}, {0, 3}, {0, 0, 9, 9}, {2.5f, 3}, 0,
         "WARNING: GEOTIFF tag X-scale value is zero. Using value from configuration file!\n"},
        {"zero Y scale uses configuration", {0, 0, 9, 9}, {1, 4}, {2, 0}, {0, 0, 9, 9}, {2, 4}, 0,
         "WARNING: GEOTIFF tag Y-scale value is zero. Using value from configuration file!\n"},
        {"zero X everywhere", {0, 0, 9, 9}, {0, 1}, {0, 3}, {0, 0, 9, 9}, {0, 3}, 1, "ERROR: X-scale value is zero!\n"},
        {"zero X and Y everywhere", {0, 0, 9, 9}, {0, 0}, {0, 0}, {0, 0, 9, 9}, {0, 0}, 1,
         "ERROR: X-scale value is zero!\nERROR: Y-scale value is zero!\n"},
        {"NaN scale counts as non-zero", {0, 0, 9, 9}, {1, 1}, {std::numeric_limits<double>::quiet_NaN(), 1},
         {0, 0, 9, 9}, {std::numeric_limits<float>::quiet_NaN(), 1}, 0, ""},
        // A negative upper-left corner is clipped to the image.
        {"negative upper-left clipped", {-5, -7, 10, 10}, {1, 1}, {1, 1}, {0, 0, 10, 10}, {1, 1}, 0, ""},
        {"negative both ways, ordered", {10, 10, -3, -4}, {1, 1}, {1, 1}, {0, 0, 10, 10}, {1, 1}, 0, ""},
        // Rectangles wholly outside the image are refused, whatever the debug flag.
        {"right of the image", {1000, 0, 1200, 10}, {1, 1}, {1, 1}, {1000, 0, 999, 10}, {1, 1}, 1,
         "ERROR: Bounding rectangle (1000,0),(1200,10) lies outside the image of 1000 x 800 pixels!\n"},
        {"below the image", {0, 900, 10, 800}, {1, 1}, {1, 1}, {0, 800, 10, 799}, {1, 1}, 1,
         "ERROR: Bounding rectangle (0,800),(10,900) lies outside the image of 1000 x 800 pixels!\n"},
        {"left of the image", {-20, 0, -1, 5}, {1, 1}, {1, 1}, {0, 0, -1, 5}, {1, 1}, 1,
         "ERROR: Bounding rectangle (-20,0),(-1,5) lies outside the image of 1000 x 800 pixels!\n"},
        {"outside and no scale", {2000, 0, 2001, 1}, {0, 1}, {0, 1}, {2000, 0, 999, 1}, {0, 1}, 1,
         "ERROR: Bounding rectangle (2000,0),(2001,1) lies outside the image of 1000 x 800 pixels!\n"
         "ERROR: X-scale value is zero!\n"},
    };
    for (const FitCase& c : cases) {
        ImageTags tags{};
        // The tags are filled by hand, as applyImageTags works on the structs alone and needs no
        // open file.
        tags.baseline.imageWidth = 1000;
        tags.baseline.imageLength = 800;
        tags.geoTiff.pixelScale[0] = c.pixelScale[0];
        tags.geoTiff.pixelScale[1] = c.pixelScale[1];
        SectionRecord section{};
        section.corners = c.in;
        section.scaleXY[0] = c.scaleIn[0];
        section.scaleXY[1] = c.scaleIn[1];
        testing::internal::CaptureStdout();
        // The checks do not stop at the first error: the last case expects both the rectangle and
        // the scale message from one call.
        const int result = applyImageTags(&section, tags);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(section.corners.x1, c.out.x1) << c.name;
        EXPECT_EQ(section.corners.y1, c.out.y1) << c.name;
        EXPECT_EQ(section.corners.x2, c.out.x2) << c.name;
        EXPECT_EQ(section.corners.y2, c.out.y2) << c.name;
        for (int axis = 0; axis < 2; ++axis) {
            // An expected NaN would never compare equal, so it takes its own branch.
            if (std::isnan(c.scaleOut[axis]))
                EXPECT_TRUE(std::isnan(section.scaleXY[axis])) << c.name;
            else
                EXPECT_EQ(section.scaleXY[axis], c.scaleOut[axis]) << c.name;
        }
    }
}

TEST(Tags, EmptyImageRefusesEveryRectangle)
{
    ImageTags tags{};
    // A usable scale keeps the scale messages out of the output, leaving the rectangle as the one
    // reason to refuse.
    tags.geoTiff.pixelScale[0] = tags.geoTiff.pixelScale[1] = 1.0;
    SectionRecord section{};
    section.corners = {0, 0, 0, 0};
    testing::internal::CaptureStdout();
    // With a width of 0 the last pixel is -1, so even the single pixel (0,0) lies outside. The
    // subtraction must be signed: in unsigned arithmetic 0 - 1 is a huge index and the rectangle
    // would pass.
    EXPECT_EQ(applyImageTags(&section, tags), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Bounding rectangle (0,0),(0,0) lies outside the image of 0 x 0 pixels!\n");
}

} // namespace

namespace {

// A file opened while no extender is installed holds libtiff's anonymous fields, with 32-bit
// counts and counted texts; the reads take them as well.
TEST(Tags, AnonymousFieldsWithoutTheExtender)
{
    TiffImage image;
    image.pixelScale = {2.0, 3.0, 0.0};
    image.tiePoints = {1, 2, 0, 500000.0, 7000000.0, 0};
    image.asciiParams = "PCS Name = WGS_1984_UTM_Zone_32S|";
    image.noData = "-9999";
    const std::string path = tempPath("anonymous.tif");
    ASSERT_TRUE(writeTiff(path, image));

    // The extender is process-wide and runs when a directory is set up, so it only has to be off
    // during the open. Both it and the warning handler are put back before the first ASSERT, which
    // could otherwise leave the test early and take the fields away from later tests.
    const TIFFExtendProc ours = TIFFSetTagExtender(nullptr);
    // libtiff warns about each tag it does not know, which is expected here.
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    const TiffHandle handle(path.c_str(), "r");
    TIFF* tif = handle.get();
    TIFFSetWarningHandler(warnings);
    TIFFSetTagExtender(ours);
    ASSERT_NE(tif, nullptr);
    const TIFFField* field = TIFFFindField(tif, kTagModelPixelScale, TIFF_ANY);
    ASSERT_NE(field, nullptr);
    // Makes sure the reads below really meet anonymous fields; with the extender still active they
    // would pass without testing this case.
    EXPECT_TRUE(TIFFFieldIsAnonymous(field));

    ImageTags tags{};
    GeoTags geoTags;
    // An anonymous field returns a 32-bit count where the reader's own TIFF_VARIABLE fields return
    // a 16-bit one, and its texts come with a count before the pointer. Passing TIFFGetField the
    // wrong kind of arguments would overwrite memory, so the read has to follow the field it
    // finds.
    geoTags.readGeoTiffTags(tif, &tags.geoTiff);
    EXPECT_EQ(tags.geoTiff.pixelScale[0], 2.0);
    EXPECT_EQ(tags.geoTiff.pixelScale[1], 3.0);
    ASSERT_EQ(tags.geoTiff.tiePointCount, 1);
    // Within a group the raster position comes first, three values, then the model position, so
    // index 3 is the model X.
    EXPECT_EQ(tags.geoTiff.tiePoints[3], 500000.0);
    EXPECT_EQ(tags.geoTiff.utmZone.zone, 32);
    // The S of "32S" sets south, the counterpart of the northern zone in the citation test.
    EXPECT_EQ(tags.geoTiff.utmZone.south, 1);
    EXPECT_EQ(tags.geoTiff.hasNoData, 1);
    EXPECT_EQ(tags.geoTiff.noData, -9999.0);
    releaseImageTags(&tags);
}

} // namespace
