#include "model/output_limit.h"

#include <vector>

namespace {

// The sample counts of the segments along one axis, as the terrain builder cuts them:
// segments share their border samples, the last one takes the rest.
std::vector<std::int64_t> segmentSamples(std::int32_t samples, std::int32_t segments)
{
    std::vector<std::int64_t> out;
    if (samples < 2)
        return out;
    if (segments == 0 || samples / segments < 1)
        segments = samples - 1;
    const std::int32_t per = segments == 1 ? samples : samples / segments + 1;
    std::int32_t a = 0, b = per;
    for (std::int32_t i = 0;;) {
        out.push_back(b - a);
        if (++i == segments)
            break;
        a = b - 1;
        b = a + per;
        if (b >= samples) {
            b = samples;
            if (samples - a <= 1)
                break;
        } else if (i + 1 == segments) {
            b = samples;
        }
    }
    return out;
}

} // namespace

bool isGlbPath(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".glb";
}

std::uint64_t glbTerrainBytes(std::int32_t width, std::int32_t height, std::int32_t segmentsX,
                              std::int32_t segmentsY)
{
    // A group's node, mesh, accessors and views take more than this in the scene description.
    constexpr std::uint64_t kLeastJsonPerGroup = 300;
    const auto columns = segmentSamples(width, segmentsX);
    const auto rows = segmentSamples(height, segmentsY);
    std::uint64_t total = 0;
    for (const std::int64_t r : rows)
        for (const std::int64_t c : columns) {
            const auto vertices = static_cast<std::uint64_t>(c * r);
            const auto indices = static_cast<std::uint64_t>(6 * (c - 1) * (r - 1));
            const std::uint64_t indexBytes = indices * (vertices <= 0xffff ? 2 : 4);
            total += vertices * 24 + ((indexBytes + 3) & ~std::uint64_t{3}) + kLeastJsonPerGroup;
        }
    return total;
}
