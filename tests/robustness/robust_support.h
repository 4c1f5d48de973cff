// Helpers of the robustness tests: whole imports in this process or through the real host
// program (with its peak memory and an address-space limit), and the vertices of a written
// .obj file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace robust {

// The shared temporary folder and file helpers.
using Folder = testsupport::TempFolder;
using testsupport::fileExists;
using testsupport::listFolder;
using testsupport::readFile;

// A section of the .cfg dialect: DIR, FILE and CORNERS, then extra lines.
std::string cfgSection(const std::string& dir, const std::string& file, const std::string& corners,
                       const std::string& extra = "");
// An ASCII grid of ncols x nrows values (row * 100 + column) with its lower-left corner at a
// UTM position of zone 33.
std::string ascGrid(int ncols, int nrows);

struct Import {
    int sections = 0;     // what loadConfiguration gave
    bool result = false;  // what run gave (false when nothing was loaded)
    std::string log;      // stdout of both
    std::string errors;   // stderr of both: what libtiff reports through its own handler
};
// loadConfiguration and, when it found sections, run, in this process.
Import importInProcess(const std::string& cfgPath, const std::string& outputPath, bool debug = true);

struct HostRun {
    int status = -1;       // exit status, or 128 + signal
    std::string output;    // stdout and stderr
    long peakRssKb = 0;    // the child's peak resident set
};
// Runs VENDRAL_BIN_DIR/vendral-import with args. addressSpaceLimit (bytes, 0: none) limits
// the child's allocations: through the address space, or with the address sanitizer's own
// allocation limit when this build is sanitized.
HostRun runHost(const std::vector<std::string>& args, std::uint64_t addressSpaceLimit = 0);
bool hostAvailable();

// The "v" lines of an .obj file, three numbers each, in the model's axes (x east, y north, z up).
std::vector<double> objVertices(const std::string& path);
// The number of "g" lines of an .obj file.
int objGroups(const std::string& path);

} // namespace robust
