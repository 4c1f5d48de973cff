// What the host tells the user about a written model file: groups, triangles and the
// geolocation, read back from the file itself (.glb or .obj).
#pragma once

#include <string>

#include "core/saved_model.h"

// The same facts a save reports, when they come from the file instead.
using ModelSummary = SavedModel;

// Reads the file at path by its extension (.glb or .obj, any case). false with *error set
// when it cannot be read or is not a file of that format.
bool readModelSummary(const std::string& path, ModelSummary* summary, std::string* error);

// The one summary line, without a line break: "out.glb: 2 groups, 512 triangles,
// latitude 47.000000 longitude 15.000000" (", no geolocation" when none).
std::string formatSummary(const std::string& path, const ModelSummary& summary);

// Whether path ends in .glb or .obj, in any case.
bool hasModelExtension(const std::string& path);
