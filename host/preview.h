// A picture of a written model seen from straight above, north up: the faces' textures
// where they have them, else a hillshade of the terrain (light from the north-west, 45
// degrees above the horizon), transparent where there is no terrain; at most 2048 pixels on
// its long side. Read back from the model file, .glb or .obj (with its .mtl and pictures).
#pragma once

#include <string>

constexpr int kMostPreviewSide = 2048;

// Writes the PNG at pngPath; false with *error set when the model cannot be read, holds no
// faces, or the picture cannot be written.
bool writePreview(const std::string& modelPath, const std::string& pngPath, std::string* error,
                  int mostSide = kMostPreviewSide);
