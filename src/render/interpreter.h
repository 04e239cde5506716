// The interpreter's own declaration, shared by its rooms: interp.cpp holds the loop and the
// dispatch over the opcode table, interp_state.cpp the opcodes that set the port's state,
// interp_shapes.cpp shapes and lines, interp_text.cpp text, interp_pixels.cpp pixel opcodes
// and QuickTime images. Only those files include it.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pict/bytes.h"
#include "render/cairo_bridge.h"
#include "render/cursor.h"
#include "render/geometry.h"
#include "render/grafport.h"
#include "render/interp.h"
#include "render/pixels.h"
#include "render/quicktime.h"

namespace zed::render {

// Opcodes the interpreter acts on, beyond those the line module names.
enum : uint16_t {
    kOpBkPat = 0x02,
    kOpTxFont = 0x03,
    kOpTxFace = 0x04,
    kOpTxMode = 0x05,
    kOpSpExtra = 0x06,
    kOpPnSize = 0x07,
    kOpPnMode = 0x08,
    kOpPnPat = 0x09,
    kOpFillPat = 0x0A,
    kOpOvSize = 0x0B,
    kOpOrigin = 0x0C,
    kOpTxSize = 0x0D,
    kOpFgColor = 0x0E,
    kOpBkColor = 0x0F,
    kOpTxRatio = 0x10,
    kOpChExtra = 0x16,
    kOpRGBFgCol = 0x1A,
    kOpRGBBkCol = 0x1B,
    kOpHiliteMode = 0x1C,
    kOpHiliteColor = 0x1D,
    kOpDefHilite = 0x1E,
    kOpLine = 0x20,
    kOpLineFrom = 0x21,
    kOpShortLine = 0x22,
    kOpShortLineFrom = 0x23,
    kOpLongText = 0x28,
    kOpDHText = 0x29,
    kOpDVText = 0x2A,
    kOpDHDVText = 0x2B,
    kOpFontName = 0x2C,
    kOpFrameRect = 0x30,
    kOpFrameRRect = 0x40,
    kOpFrameOval = 0x50,
    kOpFrameArc = 0x60,
    kOpFramePoly = 0x70,
    kOpFrameRgn = 0x80,
};

// The shape verbs, the low three bits of a shape opcode.
enum Verb { kFrame = 0, kPaint = 1, kErase = 2, kInvert = 3, kFill = 4 };

class Interpreter {
  public:
    Interpreter(ByteSource &src, const PictureHeader &h, Painter &p, const DrawOptions &o);

    DrawReport run();

    // An opcode's handler: reads its data at the cursor and acts on it. False when its data is
    // damaged (a handler that says why has called fail()).
    using Handler = bool (Interpreter::*)(uint16_t op, int64_t at);

  private:
    [[nodiscard]] static Handler handlerOf(uint16_t op);
    [[nodiscard]] static std::array<Handler, 0x100> byteHandlers();
    // The handlers, by family.
    bool opSkip(uint16_t op, int64_t at);  // passed over by its rule in the opcode table
    bool opNop(uint16_t op, int64_t at);
    bool opClipRgn(uint16_t op, int64_t at);
    bool opBitPattern(uint16_t op, int64_t at);
    bool opPixPattern(uint16_t op, int64_t at);
    bool opPen(uint16_t op, int64_t at);
    bool opOrigin(uint16_t op, int64_t at);
    bool opColour(uint16_t op, int64_t at);
    bool opTextState(uint16_t op, int64_t at);
    bool opFontName(uint16_t op, int64_t at);
    bool opText(uint16_t op, int64_t at);
    bool opLine(uint16_t op, int64_t at);
    bool opShape(uint16_t op, int64_t at);
    bool opPixels(uint16_t op, int64_t at);
    bool opQuickTime(uint16_t op, int64_t at);

    // Geometry.
    void updateTransform() {
        t_.sx = o_.scaleX;
        t_.sy = o_.scaleY;
        t_.ox = h_.space().left + port_.originH;
        t_.oy = h_.space().top + port_.originV;
    }
    [[nodiscard]] DevRect dev(const Rect &r) const {
        return {t_.x(r.left), t_.y(r.top), t_.x(r.right), t_.y(r.bottom)};
    }
    [[nodiscard]] bool building() const { return win_.top < win_.bottom; }
    // Whether device rows [top, bottom) lie outside the window: such a shape is not built
    // (a strip pays only the parsing of what lies in other strips).
    [[nodiscard]] bool outside(int32_t top, int32_t bottom) const {
        return bottom <= win_.top || top >= win_.bottom;
    }
    [[nodiscard]] bool outside(const uint8_t *bbox, int32_t grow) const {
        const auto t = static_cast<int16_t>(loadBE16(bbox)),
                   b = static_cast<int16_t>(loadBE16(bbox + 4));
        return outside(t_.y(t), t_.y(b) + grow);
    }
    // Whether what opcodes draw reaches the painter: not behind a QuickTime image that was
    // drawn, whose followers up to the next QuickTime image stand in for it on systems
    // without QuickTime.
    [[nodiscard]] bool drawing() const { return building() && !suppress_; }
    // The clip in device pixels, built when it is set.
    [[nodiscard]] const Region &clip() const { return port_.clip; }
    [[nodiscard]] int32_t penW() const {
        return port_.pnW <= 0
                   ? 0
                   : std::max(1, static_cast<int32_t>(std::lround(port_.pnW * o_.scaleX)));
    }
    [[nodiscard]] int32_t penH() const {
        return port_.pnH <= 0
                   ? 0
                   : std::max(1, static_cast<int32_t>(std::lround(port_.pnH * o_.scaleY)));
    }
    [[nodiscard]] Ink inkOf(const Pattern &pat, int mode) const;
    [[nodiscard]] int penMode() const { return port_.highlighted(port_.pnMode); }

    // Shapes.
    void verb(int v, const Region &interior, const Region *frame);
    void shapeRect(int v, const Rect &r);
    void shapeRRect(int v, const Rect &r);
    void shapeOval(int v, const Rect &r);
    void shapeArc(int v, const Rect &r, int16_t start, int16_t extent);
    void shapePoly(int v, const std::vector<uint8_t> &data);
    void shapeRgn(int v, const std::vector<uint8_t> &data);
    void line(Point from, Point to);
    void text(std::string_view bytes);
    bool pixPat(Pattern &pat);
    [[nodiscard]] ImageDraw imageOf(const PixelHeader &ph, const DevRect &d,
                                    const Region &cl) const;
    void reportFirstBand(uint16_t op, int64_t data, const PixelHeader &ph);
    [[nodiscard]] bool readQuickTime(int64_t at, std::vector<uint8_t> &data);
    enum class Decoding { Decoded, Failed, PainterFull };
    [[nodiscard]] Decoding decodedQuickTime(int64_t at, const QuickTimeImage &img,
                                            const QuickTimeAffine &a, bool parsed, bool placed,
                                            SurfacePtr &s, std::string &err);
    void placeQuickTime(const QuickTimeImage &img, const QuickTimeAffine &a, SurfacePtr s);
    [[nodiscard]] bool reachesWindow(const QuickTimeImage &img, const QuickTimeAffine &a) const;
    bool readSized(std::vector<uint8_t> &out);  // size word counting itself, then data
    void fail(int64_t at, const char *what);
    void countDrawing() { ++report_.drawingOpcodes; }

    // Work: the output pixels of a device rectangle, and what a shape's verb touches of it.
    [[nodiscard]] int64_t outputArea(const DevRect &d) const {
        const int64_t w = std::min(d.right, out_.right) - std::max(d.left, out_.left);
        const int64_t h = std::min(d.bottom, out_.bottom) - std::max(d.top, out_.top);
        return w > 0 && h > 0 ? w * h : 0;
    }
    // Building a row of a region, combining it with the clip and laying it on cost about as
    // much as drawing this many pixels.
    static constexpr int64_t kRowWork = 32;
    [[nodiscard]] int64_t shapeWork(int v, const DevRect &d) const;
    void charge(int64_t units) {
        const int64_t u = strips_ + std::max<int64_t>(units, 0) * workScale_;
        report_.work = report_.work > INT64_MAX - u ? INT64_MAX : report_.work + u;
        if (!building() && o_.workLimit > 0 && report_.work > o_.workLimit) report_.overWork = true;
    }
    [[nodiscard]] int64_t polyWork(const std::vector<uint8_t> &data) const;
    [[nodiscard]] int64_t regionWork(const std::vector<uint8_t> &data) const;

    Cursor c_;
    const PictureHeader &h_;
    Painter &p_;
    const DrawOptions &o_;
    RowWindow win_;
    Transform t_;
    DevRect out_{};          // the output, in device pixels
    int64_t workScale_ = 1;  // units a pixel: smoothing builds its shapes at finer rows
    int64_t strips_ = 1;     // strips the output is drawn in, each reading every opcode
    DrawReport report_;

    GrafPort port_;
    int drawnSeen_ = 0;  // drawing operations counted when the last opcode began
    // The shapes the "same" opcodes draw again.
    Rect lastRect_{};
    int16_t lastStart_ = 0, lastExtent_ = 0;
    std::vector<uint8_t> lastPoly_, lastRgn_;
    bool suppress_ = false;
    // A QuickTime image could not be drawn; a pixel opcode behind it stands in for it.
    bool qtFailed_ = false;
    bool qtFallbackSeen_ = false;
    std::vector<uint32_t> rowColours_;
    std::vector<uint8_t> rowBits_;
};

}  // namespace zed::render
