// Pictures for timing the renderer: a drawing-heavy one (shapes of every kind, patterns, text,
// pixel data) and the inputs that would blow up a renderer whose work is not bounded by the
// picture's size and the canvas (many tiny opcodes, a polygon of thousands of points, a region
// of many inversion points, a huge frame with few shapes). Whole version-2 PICT files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zedbench {

using Picture = std::vector<uint8_t>;

// 800 x 600 points: a few thousand shapes in each verb and pattern, lines, polygons, regions,
// clip changes, a few hundred text runs in several fonts and faces, scaled pixel data.
Picture drawingHeavyPicture();

// side x side (512 x 512 by default): n opcodes, each drawing a rectangle of one or two pixels
// or a short line. In a large frame every band of the canvas meets all of them.
Picture tinyOpcodesPicture(int n, int side = 512);
// 1000 x 1000: one painted polygon of n points (a star; at most 16381, the size word's limit).
Picture hugePolygonPicture(int n);
// 1000 x 1000: one painted region of about n inversion points (a checkerboard of rows; the
// size word keeps it below 32 Ki points), then the same region as the clip of a painted frame.
Picture regionPicture(int n);
// side x side points with five shapes over the whole frame.
Picture hugeFramePicture(int side);

// A picture by name: "heavy", "tiny:N", "tinyframe:N" (in a 16384 x 16384 frame), "poly:N",
// "region:N", "frame:SIDE"; empty when the name is none of these.
Picture renderPictureByName(const std::string &name);

}  // namespace zedbench
