// Helpers shared by the ASCII grid reader's tests: a grid read straight from text and the
// debug lines a call prints (the temporary folder is the tests' shared one).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ascgrid/asc_importer.h"
#include "core/section_record.h"
#include "tests/support/temp_folder.h"

namespace asctest {

// The shared temporary folder.
using TempFolder = testsupport::TempFolder;

// An anonymous file holding text, positioned at its start.
inline std::FILE* fileWith(const std::string& text)
{
    std::FILE* file = std::tmpfile();
    if (file) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
    }
    return file;
}

// readGrid on text: the number of values stored; the reader keeps header and grid.
inline std::int32_t readText(AscImporter& reader, const std::string& text)
{
    std::FILE* file = fileWith(text);
    EXPECT_NE(file, nullptr);
    if (!file)
        return -1;
    const std::int32_t count = reader.readGrid(file);
    std::fclose(file);
    return count;
}

// The grid as a vector (ncols x nrows values), empty without a grid.
inline std::vector<float> gridValues(const AscImporter& reader)
{
    if (!reader.grid)
        return {};
    return std::vector<float>(reader.grid,
                              reader.grid + static_cast<std::size_t>(reader.header.ncols) * reader.header.nrows);
}

// A zero-filled section whose path is path and CORNERS the given rectangle.
inline SectionRecord* makeSection(const std::string& path, PixelCorners corners)
{
    SectionRecord* section = allocSectionRecord();
    std::snprintf(section->path, sizeof(section->path), "%s", path.c_str());
    section->corners = corners;
    section->cornersCount = 4;
    return section;
}

} // namespace asctest
