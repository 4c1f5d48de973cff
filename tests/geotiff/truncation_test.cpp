// Every prefix of small valid images goes through the sniff and the reader without harm.
#include <gtest/gtest.h>

#include "tests/support/section_run.h"
#include "geotiff/tif_importer.h"
#include "geotiff/tiff_sniff.h"
#include "job/import_job.h"
#include "model/model_context.h"
#include "tiff_fixture.h"

namespace {

void readEveryPrefix(const TiffImage& image, const char* name)
{
    const std::string full = tempPath(std::string(name) + ".tif");
    ASSERT_TRUE(writeTiff(full, image));
    const std::vector<unsigned char> bytes = readBytes(full);
    ASSERT_GT(bytes.size(), 100u);
    const std::string cut = tempPath(std::string(name) + "_cut.tif");

    const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        writeBytes(cut, bytes.data(), length);
        ImportJob job;
        job.debugFlag = true;
        ModelContext context(&job.progress);
        context.createModel(tempPath("cut.glb").c_str());
        TifImporter importer(&job.debugFlag, &job.systems);
        SectionRecord* section = allocSectionRecord();
        std::snprintf(section->path, sizeof section->path, "%s", cut.c_str());
        section->corners = {1, 2, 30, 20};
        section->scaleXY[0] = section->scaleXY[1] = 1.0f;
        section->segmentsX = section->segmentsY = 1;

        testing::internal::CaptureStdout();
        const int sniffed = isTiffFile(cut.c_str());
        const int result = sniffed > 0 ? testsupport::runSection(importer, job, &context, section, 0).status : 0;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(sniffed, length < 4 ? 0 : 1) << name << " " << length;
        EXPECT_TRUE(result == 0 || result == 1) << name << " " << length;
        if (sniffed <= 0)
            releaseSectionRecord(section);
        while (ListLinks* e = job.mapParameters.popFront())
            releaseMapParameters(reinterpret_cast<MapParameters*>(e));
        context.saveAndClose();
    }
    TIFFSetErrorHandler(errors);
    TIFFSetWarningHandler(warnings);
}

TiffImage geoImage()
{
    TiffImage image;
    image.width = 40;
    image.height = 24;
    image.pixelScale = {2.0, 3.0, 0.0};
    image.tiePoints = {0, 0, 0, 500000.0, 7000000.0, 0};
    image.asciiParams = "PCS Name = ETRS_1989_UTM_Zone_33N|Ellipsoid = GRS_1980|ESRI PE String = "
                       "SPHEROID[\"GRS_1980\",6378137.0,298.257222101]]|";
    image.noData = "-9999";
    image.geoKeys = geoKeyDirectory({{1024, 1}, {3072, 25833}});
    return image;
}

struct TruncationCase {
    const char* name;
    void (*shape)(TiffImage&);
};

// The layouts, one test each so that they run side by side.
const TruncationCase kTruncationCases[] = {
    {"trunc_deflate",
     [](TiffImage& image) {
         image.compression = COMPRESSION_ADOBE_DEFLATE;
         image.predictor = PREDICTOR_FLOATINGPOINT;
     }},
    {"trunc_int16",
     [](TiffImage& image) {
         image.bigEndian = true;
         image.bitsPerSample = 16;
         image.sampleFormat = SAMPLEFORMAT_INT;
         image.width = 20;
         image.height = 20;
     }},
    {"trunc_strips",
     [](TiffImage& image) {
         image.tileWidth = image.tileLength = 0;
         image.width = 12;
         image.height = 8;
     }},
    {"trunc_strips3_deflate",
     [](TiffImage& image) {
         image.tileWidth = image.tileLength = 0;
         image.width = 12;
         image.height = 8;
         image.rowsPerStrip = 3;
         image.compression = COMPRESSION_ADOBE_DEFLATE;
         image.predictor = PREDICTOR_FLOATINGPOINT;
     }},
    {"trunc_one_strip_deflate", // read row by row
     [](TiffImage& image) {
         image.tileWidth = image.tileLength = 0;
         image.width = 12;
         image.height = 8;
         image.rowsPerStrip = 0;
         image.compression = COMPRESSION_ADOBE_DEFLATE;
         image.predictor = PREDICTOR_FLOATINGPOINT;
     }},
    {"trunc_big_strips",
     [](TiffImage& image) {
         image.bigTiff = true;
         image.tileWidth = image.tileLength = 0;
         image.width = 20;
         image.height = 12;
         image.compression = COMPRESSION_ADOBE_DEFLATE;
     }},
    {"trunc_big_tiles",
     [](TiffImage& image) {
         image.bigTiff = true;
         image.width = 20;
         image.height = 12;
         image.compression = COMPRESSION_ADOBE_DEFLATE;
     }},
};

class Truncation : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(Truncation, EveryPrefix)
{
    TiffImage image = geoImage();
    GetParam().shape(image);
    readEveryPrefix(image, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Truncation, ::testing::ValuesIn(kTruncationCases),
                         [](const ::testing::TestParamInfo<TruncationCase>& info) { return std::string(info.param.name); });

} // namespace
