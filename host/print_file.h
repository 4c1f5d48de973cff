// Print files (.stl binary, .3mf) as the host reads them back: the triangles in millimetres,
// for the summary's printed size and volume and for the contour layers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PrintTriangles {
    std::vector<float> corners; // nine floats per triangle: three corners x, y, z
    std::size_t count() const { return corners.size() / 9; }
};

// Whether path ends in .stl or .3mf, in any case.
bool isPrintPath(const std::string& path);

// A binary STL, or every build item's mesh of a 3MF (read through lib3mf, millimetres).
// false with *error set when the file cannot be read or is not of its format.
bool readPrintFile(const std::string& path, PrintTriangles* out, std::string* error);

struct PrintExtent {
    double lower[3] = {0, 0, 0}, upper[3] = {0, 0, 0}; // millimetres
    double volume = 0;                                 // cubic millimetres, outward faces positive
};

PrintExtent printExtent(const PrintTriangles& triangles);

// The extent and triangle count of a print file, a binary STL read in place rather than copied.
bool readPrintExtent(const std::string& path, PrintExtent* extent, std::size_t* triangles, std::string* error);

// "site.stl: 76796 triangles, printed 200.0 x 150.0 x 25.3 mm, volume 412.70 cm³"
std::string formatPrintSummary(const std::string& path, const PrintExtent& extent, std::size_t triangles);
