// Every prefix of small valid images goes through the sniff and the reader without harm.
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/section_run.h"
#include "geotiff/tif_importer.h"
#include "geotiff/tiff_sniff.h"
#include "job/import_job.h"
#include "model/model_context.h"
#include "tiff_fixture.h"

namespace {

// One thread, two, and every core: the workers read through handles of their own.
const char* const kThreadSettings[] = {"1", "2", ""};

void readEveryPrefix(const TiffImage& image, const char* name, const char* threads)
{
    const std::string full = tempPath(std::string(name) + ".tif");
    ASSERT_TRUE(writeTiff(full, image));
    const std::vector<unsigned char> bytes = readBytes(full);
    ASSERT_GT(bytes.size(), 100u);
    const std::string cut = tempPath(std::string(name) + "_cut.tif");

    if (*threads)
        ::setenv("VENDRAL_THREADS", threads, 1);
    else
        ::unsetenv("VENDRAL_THREADS");
    const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    std::size_t opened = 0; // prefixes libtiff still opens
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        writeBytes(cut, bytes.data(), length);
        if (TIFF* tif = TIFFOpen(cut.c_str(), "r")) {
            ++opened;
            TIFFClose(tif);
        }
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
        EXPECT_EQ(sniffed, length < 4 ? 0 : 1) << name << " " << length << " threads " << threads;
        EXPECT_TRUE(result == 0 || result == 1) << name << " " << length << " threads " << threads;
        if (sniffed <= 0)
            releaseSectionRecord(section);
        while (ListLinks* e = job.mapParameters.popFront())
            releaseMapParameters(reinterpret_cast<MapParameters*>(e));
        // The save's sync would cost more than the read; a cut-short file is about the read,
        // and the model is closed unsaved, as the job closes a model it does not write.
        if (image.directoryFirst)
            context.outputPath.clear();
        context.saveAndClose();
    }
    TIFFSetErrorHandler(errors);
    TIFFSetWarningHandler(warnings);
    ::unsetenv("VENDRAL_THREADS");
    // With the directory first most prefixes open and lose blocks, so the blocks' reads are
    // what the loop exercises.
    if (image.directoryFirst) {
        EXPECT_GT(opened, bytes.size() / 2) << name;
    }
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
    // The directory first, as GDAL writes: prefixes keep the directory and lose blocks.
    {"cut_tiles_deflate",
     [](TiffImage& image) {
         image.directoryFirst = true;
         image.compression = COMPRESSION_ADOBE_DEFLATE;
         image.predictor = PREDICTOR_FLOATINGPOINT;
     }},
    {"cut_tiles_raw_int16",
     [](TiffImage& image) {
         image.directoryFirst = true;
         image.bitsPerSample = 16;
         image.sampleFormat = SAMPLEFORMAT_INT;
         image.width = 32;
     }},
    {"cut_strips_lzw",
     [](TiffImage& image) {
         image.directoryFirst = true;
         image.tileWidth = image.tileLength = 0;
         image.rowsPerStrip = 3;
         image.compression = COMPRESSION_LZW;
     }},
    {"cut_one_strip_deflate",
     [](TiffImage& image) {
         image.directoryFirst = true;
         image.tileWidth = image.tileLength = 0;
         image.rowsPerStrip = 0;
         image.compression = COMPRESSION_ADOBE_DEFLATE;
     }},
    {"cut_big_tiles_deflate",
     [](TiffImage& image) {
         image.directoryFirst = true;
         image.bigTiff = true;
         image.compression = COMPRESSION_ADOBE_DEFLATE;
     }},
    {"cut_sparse_tiles_deflate",
     [](TiffImage& image) {
         image.directoryFirst = true;
         image.compression = COMPRESSION_ADOBE_DEFLATE;
         image.writeBlock = [](std::uint32_t b) { return b % 2 == 0; };
     }},
};

class Truncation : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(Truncation, EveryPrefix)
{
    TiffImage image = geoImage();
    GetParam().shape(image);
    if (image.directoryFirst) {
        // Every prefix of these opens; resolving a named system in PROJ's database for each
        // would cost more than the read the loop is about.
        image.geoKeys.clear();
        image.asciiParams = nullptr;
    }
    for (const char* threads : kThreadSettings)
        readEveryPrefix(image, GetParam().name, threads);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Truncation, ::testing::ValuesIn(kTruncationCases),
                         [](const ::testing::TestParamInfo<TruncationCase>& info) { return std::string(info.param.name); });

} // namespace
