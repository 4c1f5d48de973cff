// How the reader opens its raster: only a regular file, the reason when it cannot, and no
// memory mapping, so that a file cut short while it is read gives read errors, not SIGBUS.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/section_run.h"
#include "geotiff/tif_importer.h"
#include "geotiff/tiff_handle.h"
#include "job/import_job.h"
#include "model/model_context.h"
#include "tiff_fixture.h"

namespace {

TEST(TiffOpen, ReasonsWhenTheRasterCannotBeOpened)
{
    const std::string folder = tempPath("open_reasons");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string text = folder + "/text.tif";
    writeBytes(text, reinterpret_cast<const unsigned char*>("II*\0 but no more"), 16);
    ASSERT_EQ(::mkfifo((folder + "/fifo.tif").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* failure;
    };
    const Case cases[] = {
        {folder + "/missing.tif", "file not found"},
        {folder + "/fifo.tif", "not a regular file"}, // no writer: the open must not wait
        {folder, "a folder"},
        {text, "not a readable TIFF file"},
    };
    const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
    for (const Case& c : cases) {
        std::string failure;
        const TiffHandle tiff = TiffHandle::openRaster(c.path.c_str(), &failure);
        EXPECT_FALSE(tiff) << c.path;
        EXPECT_EQ(failure, c.failure) << c.path;
    }
    TIFFSetErrorHandler(errors);
}

// libtiff maps a file it opens with mode "r"; touching the map past a new end of file is
// SIGBUS, which would take the host application down. The file is cut to its header after
// the first tiles were read; the rest must fail as reads.
TEST(TiffOpen, FileCutShortWhileItIsReadGivesReadErrors)
{
    TiffImage image;
    image.width = 256;
    image.height = 256;
    image.tileWidth = image.tileLength = 16;
    const std::string path = tempPath("shrinks.tif");
    ASSERT_TRUE(writeTiff(path, image));
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    ASSERT_GT(info.st_size, 256 * 256 * 4);

    std::string failure;
    const TiffHandle tiff = TiffHandle::openRaster(path.c_str(), &failure);
    ASSERT_TRUE(tiff) << failure;
    TIFF* tif = tiff.get();
    std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
    const ttile_t tiles = TIFFNumberOfTiles(tif);
    ASSERT_EQ(tiles, 256);
    for (ttile_t t = 0; t < 4; ++t)
        ASSERT_GT(TIFFReadEncodedTile(tif, t, tile.data(), static_cast<tmsize_t>(tile.size())), 0);

    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
    int failed = 0;
    for (ttile_t t = 4; t < tiles; ++t)
        failed += TIFFReadEncodedTile(tif, t, tile.data(), static_cast<tmsize_t>(tile.size())) < 0 ? 1 : 0;
    TIFFSetErrorHandler(errors);
    EXPECT_GT(failed, 200) << "the tiles past the new end cannot be read";
}

// Through the reader: a section whose file is gone by the time it is read says so.
TEST(TiffOpen, ReaderGivesTheOpenFailureAsItsReason)
{
    ImportJob job;
    ModelContext context(&job.progress);
    ASSERT_TRUE(context.createModel(tempPath("gone.glb").c_str()));
    TifImporter importer(&job.debugFlag, &job.systems);
    SectionRecord* section = allocSectionRecord();
    std::snprintf(section->path, sizeof section->path, "%s", tempPath("gone.tif").c_str());
    const testsupport::SectionRun run = testsupport::runSection(importer, job, &context, section, 0);
    EXPECT_EQ(job.mapParameters.count, 0);
    EXPECT_EQ(run.outcome.reason, "file not found");
    context.saveAndClose();
}

} // namespace
