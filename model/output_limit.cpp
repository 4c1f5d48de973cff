#include "model/output_limit.h"

#include "terrain/segment_plan.h"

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
    const SegmentPlan plan = planSegments(width, height, segmentsX, segmentsY);
    std::uint64_t total = 0;
    for (const SegmentRange& row : plan.rows)
        for (const SegmentRange& column : plan.columns) {
            const auto c = static_cast<std::uint64_t>(column.end - column.begin);
            const auto r = static_cast<std::uint64_t>(row.end - row.begin);
            const std::uint64_t vertices = c * r;
            const std::uint64_t indexBytes = 6 * (c - 1) * (r - 1) * suapi::glbIndexBytes(vertices);
            const std::uint64_t align = suapi::kGlbIndexAlignment;
            total += vertices * suapi::kGlbVertexBytes + (indexBytes + align - 1) / align * align +
                     suapi::kGlbLeastJsonPerGroup;
        }
    return total;
}
