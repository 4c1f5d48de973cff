// Helpers shared by the ASCII grid reader's tests: fixture files in a private temporary
// folder, a grid read straight from text, and the debug lines a call prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ascgrid/asc_importer.h"
#include "core/section_record.h"

namespace asctest {

// A fresh folder under the test temporary directory, removed with its files at the end.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = ::testing::TempDir() + "ascgrid_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()))
            path_ = buffer.data();
    }
    ~TempFolder()
    {
        for (const std::string& file : files_)
            std::remove(file.c_str());
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

    // Writes bytes into name (inside the folder); its full path.
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string full = path_ + "/" + name;
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        files_.push_back(full);
        return full;
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

inline std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
