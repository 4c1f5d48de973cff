// Every prefix of small valid images goes through the sniff and the reader without harm.
#include <gtest/gtest.h>

#include "geotiff/tif_importer.h"
#include "geotiff/tiff_sniff.h"
#include "job/import_job.h"
#include "model/model_context.h"
#include "tiff_fixture.h"

namespace {

void readEveryPrefix(const TiffSpec& spec, const char* name)
{
    const std::string full = tempPath(std::string(name) + ".tif");
    ASSERT_TRUE(writeTiff(full, spec));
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
        TifImporter importer(&job.debugFlag, &job, &context);
        SectionRecord* section = allocSectionRecord();
        std::snprintf(section->path, sizeof section->path, "%s", cut.c_str());
        section->corners = {1, 2, 30, 20};
        section->scaleXY[0] = section->scaleXY[1] = 1.0f;
        section->segmentsX = section->segmentsY = 1;

        testing::internal::CaptureStdout();
        const int sniffed = isTiffFile(cut.c_str());
        const int result = sniffed > 0 ? importer.processSection(section, 0) : 0;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(sniffed, length < 4 ? 0 : 1) << name << " " << length;
        EXPECT_TRUE(result == 0 || result == 1) << name << " " << length;
        if (job.mapParameters.count == 0)
            releaseSectionRecord(section);
        while (ListLinks* e = job.mapParameters.popFront())
            releaseMapParameters(reinterpret_cast<MapParameters*>(e));
        context.saveAndClose();
    }
    TIFFSetErrorHandler(errors);
    TIFFSetWarningHandler(warnings);
}

TiffSpec geoImage()
{
    TiffSpec spec;
    spec.width = 40;
    spec.height = 24;
    spec.pixelScale = {2.0, 3.0, 0.0};
    spec.tiePoints = {0, 0, 0, 500000.0, 7000000.0, 0};
    spec.asciiParams = "PCS Name = ETRS_1989_UTM_Zone_33N|Ellipsoid = GRS_1980|ESRI PE String = "
                       "SPHEROID[\"GRS_1980\",6378137.0,298.257222101]]|";
    spec.noData = "-9999";
    spec.geoKeys = geoKeyDirectory({{1024, 1}, {3072, 25833}});
    return spec;
}

TEST(Truncation, TiledDeflateLittleEndian)
{
    TiffSpec spec = geoImage();
    spec.compression = COMPRESSION_ADOBE_DEFLATE;
    spec.predictor = PREDICTOR_FLOATINGPOINT;
    readEveryPrefix(spec, "trunc_deflate");
}

TEST(Truncation, TiledInt16BigEndian)
{
    TiffSpec spec = geoImage();
    spec.bigEndian = true;
    spec.bitsPerSample = 16;
    spec.sampleFormat = SAMPLEFORMAT_INT;
    spec.width = 20;
    spec.height = 20;
    readEveryPrefix(spec, "trunc_int16");
}

TEST(Truncation, Stripped)
{
    TiffSpec spec = geoImage();
    spec.tileWidth = spec.tileLength = 0;
    spec.width = 12;
    spec.height = 8;
    readEveryPrefix(spec, "trunc_strips");
}

} // namespace
