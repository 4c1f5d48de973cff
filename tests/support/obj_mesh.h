// The host's .obj read back as a mesh in the terrain's own axes (x east, y north, z up), for
// tests that check placement, winding and area.
#pragma once

#include <array>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

struct ObjMesh {
    std::vector<std::array<double, 3>> vertices;
    std::size_t faces = 0;
    std::vector<std::array<std::size_t, 3>> triangles; // 0-based vertex indices of the triangular faces
    bool hasGeolocation = false;
    double latitude = 0, longitude = 0;
};

inline ObjMesh readObjMesh(const std::string& path)
{
    ObjMesh m;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# geo reference: latitude ", 0) == 0) {
            std::istringstream s(line.substr(26));
            std::string word;
            s >> m.latitude >> word >> m.longitude;
            m.hasGeolocation = true;
        } else if (line.rfind("v ", 0) == 0) {
            std::istringstream s(line.substr(2));
            double x = 0, y = 0, z = 0;
            s >> x >> y >> z;
            m.vertices.push_back({x, -z, y}); // the file is y up, z south
        } else if (line.rfind("f ", 0) == 0) {
            ++m.faces;
            std::istringstream s(line.substr(2));
            std::vector<std::size_t> corners;
            for (std::string corner; s >> corner;)
                corners.push_back(std::stoul(corner.substr(0, corner.find('/'))) - 1);
            if (corners.size() == 3)
                m.triangles.push_back({corners[0], corners[1], corners[2]});
        }
    }
    return m;
}

} // namespace testsupport
