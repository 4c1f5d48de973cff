// The GeoTIFF reader: the prefix of fuzz_section.h, then the .tif file's bytes, sniffed and
// read by TifImporter into an in-memory model, as the import run does.
#include <cstdint>
#include <cstdlib>

#include <tiffio.h>

#include "fuzz/fuzz_section.h"
#include "geotiff/tif_importer.h"
#include "geotiff/tiff_sniff.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
#ifdef VENDRAL_FUZZ_THREADS
    ::setenv("VENDRAL_THREADS", VENDRAL_FUZZ_THREADS, 1);
#endif
    fuzzsupport::silenceStdout();
    // libtiff's own messages go to stderr, which libFuzzer keeps for its reports.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    installGeoTiffTagExtender();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = fuzzsupport::TempFolder::get().file("fuzz.tif");
    fuzzsupport::SectionInput input;
    if (!fuzzsupport::prepareSection(data, size, path, &input))
        return 0;
    if (isTiffFile(path.c_str()) <= 0) {
        releaseSectionRecord(input.sections[0]);
        releaseSectionRecord(input.sections[1]);
        return 0;
    }
    fuzzsupport::importSections<TifImporter>(input);
    return 0;
}
