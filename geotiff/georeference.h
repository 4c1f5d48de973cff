// Where an image's pixels lie when it is georeferenced by other means than pixel scale and
// tie points: a ModelTransformation matrix, or a world file beside the image; and GDAL's
// scale and offset of the heights, and the move of a tie point to the first pixel's centre.
#pragma once

#include <cstdint>
#include <string>

#include "core/placement.h"

// An axis-aligned placement: model units per column and per row (rows run south, so
// scaleY is positive for a north-up image), and the model position of one point of pixel
// (0, 0): its upper-left corner (from a ModelTransformation) or its centre (world file).
// rotated: the source had rotation or shear terms, which are not read.
struct AffinePlacement {
    double scaleX;
    double scaleY;
    double x;
    double y;
    bool rotated;
};

// The 16 values of ModelTransformation (row-major 4 x 4: X = m0·I + m1·J + m3,
// Y = m4·I + m5·J + m7). false when there are fewer than 16 values or they are not finite.
bool placementFromTransformation(const double* values, std::uint32_t count, AffinePlacement* placement);

// The six numbers of a world file, one a line: A (X per column), D and B (rotation terms),
// E (Y per row, negative for north-up), C and F (the centre of the upper-left pixel).
// false when the text does not begin with six finite numbers.
bool parseWorldFile(const std::string& text, AffinePlacement* placement);

// The world file beside imagePath: the image's name with its extension replaced by
// .tfw, .tifw (.tiffw for a .tiff) or .wld, each in any case; empty when there is none.
std::string findWorldFile(const std::string& imagePath);

// GDAL's linear mapping of raw samples to heights: height = raw x scale + offset.
struct HeightScale {
    double scale = 1.0;
    double offset = 0.0;
};

// The items of a GDAL_METADATA text with role "scale" and "offset" for sample 0 (the
// first band); 1 and 0 for what it does not give (or gives as no finite number).
HeightScale heightScaleFromMetadata(const char* xml);

// GTRasterTypeGeoKey (1025) values.
enum RasterType : std::int32_t {
    kRasterPixelIsArea = 1,
    kRasterPixelIsPoint = 2,
};

// The tie point moved to the centre of pixel (0, 0): a tie point at raster position (I, J)
// other than (0, 0) is taken back to the image's corner (X − I·sx, Y + J·sy), and, unless
// the position is a pixel's centre already (PixelIsPoint), moved half a pixel in
// (+sx/2, −sy/2). K and Z are kept.
TiePoint firstPixelCentre(const TiePoint& tiePoint, const PixelScale& scale, bool pixelIsPoint);
