// The ASCII grid reader: the prefix of fuzz_section.h, then the .asc file's bytes, read by
// AscImporter into an in-memory model.
#include <cstdint>
#include <cstdlib>

#include "ascgrid/asc_importer.h"
#include "fuzz/fuzz_section.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
#ifdef VENDRAL_FUZZ_THREADS
    ::setenv("VENDRAL_THREADS", VENDRAL_FUZZ_THREADS, 1);
#endif
    fuzzsupport::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = fuzzsupport::TempFolder::get().file("fuzz.asc");
    fuzzsupport::SectionInput input;
    if (!fuzzsupport::prepareSection(data, size, path, &input))
        return 0;
    fuzzsupport::importSections<AscImporter>(input);
    return 0;
}
