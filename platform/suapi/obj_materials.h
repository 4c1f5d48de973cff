// What a textured .obj needs beside it: its .mtl file and the textures' pictures in a folder
// named after the model ("site.obj": "site.mtl" and "site_textures/NAME.jpg" or ".png").
#pragma once

#include <string>
#include <deque>

#include "platform/suapi/glb_pictures.h"

#pragma GCC visibility push(hidden)

namespace suapi {

// The .mtl file's name (no folder) for the model at objPath.
std::string objMaterialFileName(const std::string& objPath);

// Encodes the pictures and writes them and the .mtl file (names[i] is material i's).
SUResult writeObjMaterials(GlbPictures& pictures, const std::deque<std::string>& names, const std::string& objPath);

} // namespace suapi

#pragma GCC visibility pop
