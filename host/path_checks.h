// What the host checks of its two paths before an import, so that a user learns at once,
// with the system's reason, why a run cannot work.
#pragma once

#include <string>

// Empty when the configuration (or raster) at path can be opened for reading, else the
// message: "cannot open the configuration PATH: REASON".
std::string configurationProblem(const std::string& path, const char* what);

// Empty when a model can be written at path (its folder exists, is a folder, and may be
// written), else the message naming the folder and the reason.
std::string outputProblem(const std::string& path);
