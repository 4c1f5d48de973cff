// Test support: print files read by tools that share nothing with ours, admesh for STL and a
// small Python reader (the standard library's zip and XML) for 3MF.
#pragma once

#include <string>

namespace testsupport {

struct AdmeshReport {
    bool ran = false; // admesh was there and read the file
    long facets = -1;
    long disconnectedFacets = -1; // with one, two or three edges no other facet shares
    long parts = -1;
    long backwardsEdges = -1;
    long degenerateFacets = -1;
    long facetsReversed = -1;
    double volume = 0; // cubic millimetres
    std::string text;  // admesh's own report
};

// Whether admesh is installed (scripts/setup.sh installs it).
bool admeshAvailable();
AdmeshReport admeshReport(const std::string& stlPath);

struct ThreeMfReport {
    bool ran = false;
    std::string unit;
    long objects = -1, items = -1, vertices = -1, triangles = -1;
    bool indicesInRange = false;
    bool closed = false; // every edge of every object used once each way
    double volume = 0;   // cubic units of the file, summed over the objects
    double lower[3] = {0, 0, 0}, upper[3] = {0, 0, 0};
    std::string text;
};

bool pythonAvailable();
ThreeMfReport threeMfReport(const std::string& path);

} // namespace testsupport
