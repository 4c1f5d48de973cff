// The step after a section's terrain is built: its picture (IMAGE) draped on the groups it
// made, each group with a texture of its own and texture coordinates at its vertices (the
// vertices it kept, so HOLES and MAXERROR drape alike). The groups that joined it to earlier
// sections were made with it and take its picture too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ModelContext;
class ModelReference;

struct DrapeRequest {
    std::string imagePath; // empty: nothing to drape
    std::string imageCrs;  // the IMAGECRS text; empty: the picture's own system
    std::int32_t index = 0; // the section's position in the configuration
};

struct DrapeOutcome {
    std::int32_t groupsDraped = 0;
    std::string failure; // why nothing was draped, as a log clause; empty when all went well
    bool noMemory = false; // the model answered out of memory for a group's texture
};

// Drapes the root groups of the model from firstGroup on. Logs "WARNING: The image of file
// section %d is not draped: %s.\n" whatever the debug flag when it could not, and with debug
// "INFO: Image of file section %d draped on %d groups (%s).\n".
// reference: the model's, whose frame the vertices are in.
DrapeOutcome drapeSection(ModelContext& context, const ModelReference& reference, const DrapeRequest& request,
                          std::size_t firstGroup, bool debug);

// The number of groups in the model's root entities (0 without a model).
std::size_t rootGroupCount(ModelContext& context);
