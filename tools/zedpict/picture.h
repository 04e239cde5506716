// Pictures as line sources: drawn by the renderer (every opcode, the picture as it looked), or
// read by the line module (the pixel data of the picture's band as stored, `--raw`).
#ifndef ZEDPICT_TOOLS_PICTURE_H
#define ZEDPICT_TOOLS_PICTURE_H

#include <cstdint>
#include <memory>
#include <string>

#include "input.h"
#include "lines.h"

namespace zedcli {

struct PictureOptions {
    bool raw = false;          // the line module's samples exactly, not the drawn picture
    bool keepIndices = false;  // an indexed picture as palette indices (for PNG output)
    bool keepAlpha = false;    // a fourth component kept as alpha
    double dpi = 0;            // drawing resolution; 0 is the picture's own
    int fitWidth = 0;          // drawn to fit inside fitWidth x fitHeight, keeping its
    int fitHeight = 0;         // proportions; 0 leaves a side free, 0 x 0 its own size
    bool antialias = false;
    bool strict = false;  // a damaged opcode stream fails instead of warning
    // Drawing bounded in work: kWorkPerPixel units for each output pixel, at least kWorkFloor
    // (a unit is about a pixel drawn), so that a small file of a hundred thousand shapes over
    // the whole frame fails at once rather than drawing for minutes.
    bool workBound = false;
};

inline constexpr int64_t kWorkPerPixel = 16;
inline constexpr int64_t kWorkFloor = int64_t{1} << 32;

// Whether this build has the renderer.
[[nodiscard]] bool haveRenderer();

// Opens the picture in `input` as a line source. Null with `error` set when it cannot be
// opened; `warning` receives a note about the picture that still drew (a damaged opcode
// stream, with its byte offset), or stays empty. `notes` receives remarks about the
// conversion (an all-zero fourth plane taken as opaque).
[[nodiscard]] std::unique_ptr<LineSource> openPicture(Input &input, const PictureOptions &options,
                                                      std::string &error, std::string &warning,
                                                      std::string &note);

// What only a walk over the whole opcode stream tells: false when this build has no renderer
// or the renderer cannot take the picture.
enum class HeaderKind { Unknown, None, File, MacBinary };

struct DrawingFacts {
    int width = 0, height = 0;        // of the drawing, as decode writes it
    double dpiX = 0, dpiY = 0;        // its resolution
    int version = 0;                  // 1 or 2
    int16_t frame[4] = {0, 0, 0, 0};  // picFrame: top, left, bottom, right
    HeaderKind headerKind = HeaderKind::Unknown;
    int pixelBands = -1;
    int drawingOpcodes = -1;  // shapes and text runs
    int textRuns = -1;
    int quickTimeImages = -1;
    std::string quickTimeCodec;  // of the first QuickTime image, "" when none
};
[[nodiscard]] bool drawingFacts(Input &input, DrawingFacts &facts);

// Writes the picture as SVG (`pdf` false) or PDF to the descriptor `fd`. False with `error`
// set; `warning` as above.
[[nodiscard]] bool writeVectorPicture(Input &input, const PictureOptions &options, bool pdf, int fd,
                                      std::string &error, std::string &warning);

// Warns, once per run, of each font family the renderer has found missing so far.
void reportMissingFonts();

}  // namespace zedcli

#endif
