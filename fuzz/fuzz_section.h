// What the two reader targets share: the input's prefix describes the section, the rest is
// the raster file; one section is read into an in-memory model that is never saved.
//
// Prefix (kPrefixSize bytes): flags, then x1, y1, x2, y2 as little-endian int16.
// Flags: bit 0 debug lines on; bit 1 a NODATA value; bits 2-4 SEGMENTS (0: defaults).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/section_record.h"
#include "fuzz/fuzz_common.h"
#include "job/import_job.h"
#include "model/model_context.h"

namespace fuzzsupport {

constexpr std::size_t kPrefixSize = 9;

struct SectionInput {
    bool debug = false;
    SectionRecord* section = nullptr;
};

inline std::int16_t readInt16(const std::uint8_t* at)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

// Writes the raster behind the prefix to path and fills a new section naming it; false
// (nothing allocated) when the input is shorter than the prefix or the file cannot be written.
inline bool prepareSection(const std::uint8_t* data, std::size_t size, const std::string& path, SectionInput* input)
{
    if (size < kPrefixSize || path.size() >= kSectionTextSize)
        return false;
    if (!writeFile(path, data + kPrefixSize, size - kPrefixSize))
        return false;
    SectionRecord* section = allocSectionRecord();
    if (!section)
        return false;
    const std::uint8_t flags = data[0];
    input->debug = (flags & 1) != 0;
    section->corners = PixelCorners{readInt16(data + 1), readInt16(data + 3), readInt16(data + 5), readInt16(data + 7)};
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
    input->section = section;
    return true;
}

// Runs reader.processSection and releases everything: the records the job holds (with the
// section when a record took it) or the section itself, and the model.
template <class Reader>
void importSection(const SectionInput& input)
{
    ImportJob job;
    job.setDebugFlag(input.debug);
    ModelContext context(&job.progress);
    if (!context.createModel("")) {
        releaseSectionRecord(input.section);
        return;
    }
    {
        Reader reader(&job.debugFlag, &job, &context);
        reader.processSection(input.section, 0);
    }
    bool taken = false;
    for (ListLinks* links = job.mapParameters.first(); links; links = job.mapParameters.next(links))
        taken = taken || reinterpret_cast<MapParameters*>(links)->section == input.section;
    if (!taken)
        releaseSectionRecord(input.section);
    job.releaseMapParameters();
    context.saveAndClose();
}

} // namespace fuzzsupport
