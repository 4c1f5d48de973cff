// The texture of one group of terrain: the part of the picture under the group's vertices
// plus a border of one pixel, at the picture's own resolution up to a most side, reduced by
// an area filter above it, and each vertex's position on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/geo_picture.h"
#include "platform/pictures/picture_codec.h"

// What every viewer loads.
constexpr std::int32_t kMostTextureSide = 4096;

struct GroupTexture {
    pictures::Rgba pixels;
    std::vector<double> uv; // u from the left, v from the bottom, per vertex
};

// column[i], row[i]: vertex i in the picture's pixel space (0, 0 the upper-left corner of the
// first pixel; pixel centres at +0.5). Parts outside the picture take its edge colour. false
// with *error when the picture could not be read or a position is not finite. With a cursor
// the picture is read on the calling thread only, through it.
bool makeGroupTexture(const GeoPicture& picture, const double* column, const double* row, std::size_t count,
                      std::int32_t mostSide, GroupTexture* out, std::string* error,
                      GeoPicture::Cursor* cursor = nullptr);

// Rows [y0, y0 + rows) of a w-pixel-wide source, on demand: false to stop.
using SourceRows = bool (*)(void* context, std::int32_t y0, std::int32_t rows, pictures::Rgba* band);

// A source of sw x sh pixels reduced to tw x th (tw <= sw, th <= sh) by the share of each
// source pixel's area in each target pixel, reading the source a band of rows at a time so
// that memory stays at a band and the target. false when a read failed.
bool reduceByArea(std::int32_t sw, std::int32_t sh, std::int32_t tw, std::int32_t th, SourceRows read, void* context,
                  pictures::Rgba* out);
