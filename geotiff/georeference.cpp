#include "geotiff/georeference.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <strings.h>

#include "core/gdal_pam.h"
#include "platform/os/path.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One number of [p, end), which must be all of it; locale-independent.
bool parseNumber(const char* p, const char* end, double* value)
{
    if (p < end && *p == '+')
        ++p;
    double parsed = 0.0;
    const std::from_chars_result r = std::from_chars(p, end, parsed);
    if (r.ec != std::errc{} || r.ptr != end || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}


// A rotation or shear term below 1e-10 of the pixel size is the rounding of whatever wrote
// the file, not a rotation.
bool sheared(double term, double pixelSize) { return std::fabs(term) > 1e-10 * std::fabs(pixelSize); }

} // namespace

bool placementFromTransformation(const double* m, std::uint32_t count, AffinePlacement* placement)
{
    if (!m || count < 16)
        return false;
    for (const int i : {0, 1, 3, 4, 5, 7})
        if (!std::isfinite(m[i]))
            return false;
    *placement = AffinePlacement{m[0], -m[5], m[3], m[7], sheared(m[1], m[0]) || sheared(m[4], m[5])};
    return true;
}

bool parseWorldFile(const std::string& text, AffinePlacement* placement)
{
    double v[6];
    int n = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (n < 6) {
        while (p < end && isSpace(*p))
            ++p;
        if (p >= end)
            return false;
        const char* token = p;
        while (p < end && !isSpace(*p))
            ++p;
        if (!parseNumber(token, p, &v[n]))
            return false;
        ++n;
    }
    // A, D, B, E, C, F.
    *placement = AffinePlacement{v[0], -v[3], v[4], v[5], sheared(v[2], v[0]) || sheared(v[1], v[3])};
    return true;
}

std::string findWorldFile(const std::string& imagePath)
{
    namespace fs = std::filesystem;
    const fs::path image(imagePath);
    const std::string stem = image.stem().string();
    const std::string extension = image.extension().string();
    std::vector<std::string> wanted{".tfw", ".tifw", ".wld"};
    if (strcasecmp(extension.c_str(), ".tiff") == 0)
        wanted.insert(wanted.begin() + 2, ".tiffw");
    fs::path folder = image.parent_path();
    if (folder.empty())
        folder = ".";
    // In the order of wanted, so that the choice does not depend on the folder's order. Any kind
    // of entry counts: a folder or FIFO by the image's name is refused, not passed by.
    const std::string base = (folder / stem).string();
    for (const std::string& w : wanted)
        if (std::string path = vendral::os::findExtensionInAnyCase(base, w, true); !path.empty())
            return path;
    return {};
}

HeightScale heightScaleFromMetadata(const char* xml)
{
    const BandScale band = bandScaleFromMetadata(xml);
    return HeightScale{band.scale, band.offset};
}

TiePoint firstPixelCentre(const TiePoint& t, const PixelScale& s, bool pixelIsPoint)
{
    double x = t.X - t.I * s.x;
    double y = t.Y + t.J * s.y;
    if (!pixelIsPoint) {
        x += s.x / 2.0;
        y -= s.y / 2.0;
    }
    return TiePoint{0.0, 0.0, t.K, x, y, t.Z};
}
