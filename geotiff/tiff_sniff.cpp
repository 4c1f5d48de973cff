/*
 * Decides whether a file is a TIFF, and whether its samples suit the TIFF reader, and teaches
 * libtiff the GeoTIFF and GDAL tags. isPlainTiff() starts with the cheap test of isTiffFile() on
 * four bytes and has libtiff open the file only when that gives 1. The tags come in through a
 * process-wide callback, which libtiff runs as it sets up a directory.
 */
#include "geotiff/tiff_sniff.h"

#include <string>

#include "geotiff/image_tags.h"
#include "geotiff/tiff_handle.h"

#include <cerrno>

#include <unistd.h>

#include "core/log.h"
#include "platform/os/input_file.h"

namespace {

// libtiff keeps the field names it is given, so they must outlive every handle.
char kNameModelPixelScale[] = "ModelPixelScale";
char kNameModelTiePoints[] = "ModelTiePoints";
char kNameGeoKeyDirectory[] = "GeoKeyDirectory";
char kNameGeoDoubleParams[] = "GeoDoubleParams";
char kNameGeoAsciiParams[] = "GeoASCIIParams";
char kNameGdalNoData[] = "GDAL_NODATA";
char kNameGdalMetadata[] = "GDAL_METADATA";
char kNameModelTransformation[] = "ModelTransformation";

// Process-wide; only the import thread touches them.
bool firstTime = true;
TIFFExtendProc previousExtender = nullptr;

} // namespace

// The number before the name says whether a count is passed. With 1, TIFFGetField wants a pointer
// for the count before the one for the data; with 0, only the one for the text. Callers must match
// this, since the compiler cannot check variadic arguments.
const TIFFFieldInfo geoTiffFields[8] = {
    {kTagModelPixelScale, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, kNameModelPixelScale},
    {kTagModelTiePoints, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, kNameModelTiePoints},
    {kTagGeoKeyDirectory, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_SHORT, FIELD_CUSTOM, 1, 1, kNameGeoKeyDirectory},
    {kTagGeoDoubleParams, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, kNameGeoDoubleParams},
    {kTagGeoAsciiParams, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, kNameGeoAsciiParams},
    {kTagGdalNoData, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, kNameGdalNoData},
    {kTagGdalMetadata, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, kNameGdalMetadata},
    {kTagModelTransformation, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, kNameModelTransformation},
};

int isTiffFile(const char* path)
{
    // Only a regular file, checked on what was opened: a FIFO would block, a device may never end.
    const int fd = vendral::os::openInput(path, vendral::os::InputKind::regularFile, nullptr);
    if (fd < 0)
        return -1;
    unsigned char header[4];
    std::size_t got = 0;
    // read() may give fewer bytes than asked for, so the loop collects them. End of file or a read
    // error leaves got short, and the answer is then 0, not -1.
    while (got < sizeof header) {
        const ssize_t n = ::read(fd, header + got, sizeof header - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got < sizeof header)
        return 0;

    // Both bytes of a mark are equal, so it can be compared before the byte order is known. The
    // version then needs that order: 2A 00 after II and 00 2A after MM both give 42.
    const unsigned mark = header[0] | (header[1] << 8);
    unsigned version = 0;
    if (mark == 0x4949)
        version = header[2] | (header[3] << 8);
    else if (mark == 0x4D4D)
        version = (header[2] << 8) | header[3];
    else
        return 0;
    // 43: BigTIFF, which libtiff reads as well.
    if (version != 42 && version != 43)
        return 0;

    logPrint(L"File is TIFF (0x%0x %d)\n", mark, static_cast<int>(version));
    return 1;
}

int isPlainTiff(const char* path)
{
    const int tiff = isTiffFile(path);
    if (tiff != 1)
        return tiff;
    std::string failure;
    const TiffHandle handle = TiffHandle::openRaster(path, &failure);
    // A file libtiff cannot open stays the TIFF reader's, which says why.
    if (!handle)
        return 1;
    BaselineTags baseline{};
    readBaselineTags(handle.get(), &baseline);
    return sampleTypeOf(baseline) != SampleType::unsupported ? 1 : 0;
}

void installGeoTiffTagExtender()
{
    // A second installation would get geoTiffTagExtender itself back as previousExtender, and the
    // callback would then call itself without end.
    if (!firstTime)
        return;
    firstTime = false;
    previousExtender = TIFFSetTagExtender(geoTiffTagExtender);
}

void geoTiffTagExtender(TIFF* tif)
{
    TIFFMergeFieldInfo(tif, geoTiffFields, sizeof geoTiffFields / sizeof geoTiffFields[0]);
    if (previousExtender)
        previousExtender(tif);
}
