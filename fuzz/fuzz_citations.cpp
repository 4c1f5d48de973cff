// The citation parser: a GeoASCIIParams text in, the zone, ellipsoid and spheroid out.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_common.h"
#include "geotiff/image_tags.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The tag's text ends at its first NUL, as libtiff hands it over.
    const std::string text(reinterpret_cast<const char*>(data), size);
    GeoTags tags;
    const CitationResult result = tags.evaluateCitations(text.c_str());
    if (result.ellipseId != 0 && result.ellipseId != 19 && result.ellipseId != 22)
        std::abort();
    if (result.utmZone.zone < 0)
        std::abort();
    parseLeadingDouble(text.c_str());
    return 0;
}
