// What the two reader targets share: the input's prefix describes the section, the rest is
// the raster file; one section is read into an in-memory model that is never saved.
//
// Prefix (kPrefixSize bytes): flags, then CORNERS x1, y1, x2, y2 as little-endian int32, then
// the CORNERS of a second section of the same file.
// Flags: bit 0 debug lines on; bit 1 a NODATA value; bits 2-4 SEGMENTS (0: defaults); bit 5
// the second section is read too, after the first (placed relative to it, checked for overlap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/section_record.h"
#include "fuzz/fuzz_common.h"
#include "job/import_job.h"
#include "model/model_context.h"

namespace fuzzsupport {

constexpr std::size_t kPrefixSize = 33;

struct SectionInput {
    bool debug = false;
    SectionRecord* sections[2] = {nullptr, nullptr}; // the second may be null
};

inline std::int32_t readInt32(const std::uint8_t* at)
{
    return static_cast<std::int32_t>(std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
                                     std::uint32_t{at[3]} << 24);
}

inline SectionRecord* makeSection(std::uint8_t flags, const std::uint8_t* corners, const std::string& path)
{
    SectionRecord* section = allocSectionRecord();
    if (!section)
        return nullptr;
    section->corners =
        PixelCorners{readInt32(corners), readInt32(corners + 4), readInt32(corners + 8), readInt32(corners + 12)};
    section->cornersCount = 4;
    if (flags & 2) {
        section->noDataValue = -32768.0;
        section->noDataCount = 1;
    }
    if (const int segments = (flags >> 2) & 7) {
        section->segmentsX = segments;
        section->segmentsY = segments;
        section->segmentsCount = 2;
    }
    std::snprintf(section->path, sizeof(section->path), "%s", path.c_str());
    return section;
}

// Writes the raster behind the prefix to path and fills the sections naming it; false
// (nothing allocated) when the input is shorter than the prefix or the file cannot be written.
inline bool prepareSection(const std::uint8_t* data, std::size_t size, const std::string& path, SectionInput* input)
{
    if (size < kPrefixSize || path.size() >= kSectionTextSize)
        return false;
    if (!writeFile(path, data + kPrefixSize, size - kPrefixSize))
        return false;
    const std::uint8_t flags = data[0];
    input->debug = (flags & 1) != 0;
    input->sections[0] = makeSection(flags, data + 1, path);
    if (input->sections[0] && (flags & 32))
        input->sections[1] = makeSection(flags, data + 17, path);
    return input->sections[0] != nullptr;
}

// Runs reader.processSection and the section pipeline on each section, as the import run
// does, and releases everything: the records the job holds (with their sections), and the model.
template <class Reader>
void importSections(const SectionInput& input)
{
    ImportJob job;
    job.setDebugFlag(input.debug);
    ModelContext context(&job.progress);
    const bool created = context.createModel("");
    for (std::int32_t index = 0; index < 2; ++index) {
        SectionPtr section(input.sections[index]);
        if (!section || !created)
            continue;
        Reader reader(&job.debugFlag, &job.systems);
        SectionRaster raster = reader.processSection(*section, index);
        placeAndBuildSection(job, &context, std::move(section), index, std::move(raster));
    }
    job.releaseMapParameters();
    context.saveAndClose();
}

} // namespace fuzzsupport
