// The opcode interpreter: reads a picture's whole opcode stream (version 1 and 2), keeps
// QuickDraw's drawing state, and hands what each opcode draws to a Painter as regions of
// device pixels, pixel images and text runs. The same run, with a painter whose window is
// empty, checks the stream and counts what it holds without drawing.
#pragma once

#include <cstdint>
#include <string>

#include "pict/types.h"
#include "render/painter.h"
#include "render/quicktime_memo.h"
#include "render/source.h"

namespace zed::render {

// What the picture's header says.
struct PictureHeader {
    PictureStart start{};
    Rect frame{};
    int version = 0;
    int64_t streamStart = 0;  // source position of the first opcode behind the version
    bool extended = false;    // a version-2 HeaderOp of the extended form (-2)
    double hRes = 72, vRes = 72;
    Rect srcRect{};  // of the extended header: the frame at hRes, vRes
    // The rectangle the opcodes' coordinates cover: the extended header's source rectangle
    // (its opcodes are at its resolution), else the frame.
    [[nodiscard]] const Rect &space() const { return extended ? srcRect : frame; }
};

// Reads picSize, picFrame and the version; for version 2 also a leading HeaderOp. False
// when the bytes at start are not a picture of version 1 or 2.
[[nodiscard]] bool readPictureHeader(ByteSource &src, const PictureStart &start, PictureHeader &h);

struct DrawOptions {
    double scaleX = 1, scaleY = 1;  // device pixels per picture unit
    bool antialias = false;
    uint64_t maxImagePixels = 0;  // largest QuickTime image decoded; 0: the decoder's own bound
    QuickTimeMemo *quickTimeMemo = nullptr;  // shared by the runs over one picture, or null
    // Work a run without a window (the checking pass) may count before it stops with
    // DrawReport::overWork; 0: no bound. A unit is about one pixel drawn (see DrawReport::work).
    int64_t workLimit = 0;
};

// What a run found.
struct DrawReport {
    bool damaged = false;
    int64_t damageOffset = 0;  // byte offset in the source where the damage was met
    bool ended = false;        // OpEndPic reached
    int pixelBands = 0;
    int drawingOpcodes = 0;
    int textRuns = 0;  // of the drawing opcodes, those that draw text
    int quickTimeImages = 0;
    bool quickTimeFailed = false;  // a QuickTime image could not be drawn and had no fallback
    std::string quickTimeCodec;
    std::string message;  // the first problem met
    // The single pixel opcode, when the picture holds exactly one and nothing else draws.
    bool onlyBand = false;
    uint16_t bandOpcode = 0;
    int64_t bandData = 0;  // source position of its data, behind the opcode
    Rect bandSrc{}, bandDst{}, bandBounds{};
    uint16_t bandMode = 0;
    int bandPixelSize = 0;
    bool bandHasMask = false;
    bool clipped = false;  // a clip region smaller than the frame was set before it
    // What drawing the picture costs, in units of about one pixel: each opcode counts the
    // output pixels it touches (a frame its outline, a polygon also its edges on each row, a
    // pixel opcode its stored pixels, a QuickTime image its decoded ones), smoothing's
    // sub-pixels included. The same for every run with the same options.
    int64_t work = 0;
    bool overWork = false;  // the count passed DrawOptions::workLimit; the run stopped there
};

// Interprets the picture once, from its first opcode to OpEndPic or the damage.
DrawReport drawPicture(ByteSource &src, const PictureHeader &h, Painter &p, const DrawOptions &o);

}  // namespace zed::render
