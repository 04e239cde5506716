/*
 * Walks a picture's opcode stream from its first opcode to its end and turns it into regions, text
 * and images for a Painter. readPictureHeader comes first: the version, frame and stream start it
 * finds decide how opcodes are read and where coordinates land. drawPicture then makes one
 * Interpreter, whose run() loop lets state opcodes change the pen, patterns, colours, text, origin
 * and clip that later drawing opcodes use, so operands are consumed in order even where nothing is
 * drawn. A painter with an empty window gets the same walk, but only to check the stream and add
 * up its work. Pixel opcodes hand CanvasPainter::image a callback through which it pulls source
 * rows, strictly forwards.
 */
#include "render/interp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "pict/bytes.h"
#include "pict/opcodes.h"
#include "render/cursor.h"
#include "render/pixels.h"
#include "render/quicktime.h"
#include "render/smooth.h"
#include "render/text.h"
#include "render/vector.h"

namespace zed::render {

namespace {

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
    kOpPnLocHFrac = 0x15,
    kOpChExtra = 0x16,
    kOpRGBFgCol = 0x1A,
    kOpRGBBkCol = 0x1B,
    kOpHiliteMode = 0x1C,
    kOpHiliteColor = 0x1D,
    kOpDefHilite = 0x1E,
    kOpOpColor = 0x1F,
    kOpLine = 0x20,
    kOpLineFrom = 0x21,
    kOpShortLine = 0x22,
    kOpShortLineFrom = 0x23,
    kOpLongText = 0x28,
    kOpDHText = 0x29,
    kOpDVText = 0x2A,
    kOpDHDVText = 0x2B,
    kOpFontName = 0x2C,
    // From here the six shape families start 16 opcodes apart, which lets run() compute the
    // family, the verb and the reuse flag from the opcode's bits instead of naming each opcode.
    kOpFrameRect = 0x30,
    kOpFrameRRect = 0x40,
    kOpFrameOval = 0x50,
    kOpFrameArc = 0x60,
    kOpFramePoly = 0x70,
    kOpFrameRgn = 0x80,
};

// The values are the low three bits of a shape opcode, so they must not be renumbered: 0x31 & 7 is
// 1, which paints a rectangle.
enum Verb { kFrame = 0, kPaint = 1, kErase = 2, kInvert = 3, kFill = 4 };

struct Pattern {
    uint8_t bits[8];
    std::shared_ptr<PixPattern> pix;  // a pixel pattern's colours, or null
};

// Maps the eight colour numbers of the old FgColor and BkColor opcodes to RGB. An unknown number
// becomes black and does not fail the picture.
Rgb oldColor(uint32_t c) {
    switch (c) {
        case 33:
            return {0, 0, 0};
        case 30:
            return {255, 255, 255};
        case 205:
            return {255, 0, 0};  // redColor
        case 341:
            return {0, 255, 0};
        case 409:
            return {0, 0, 255};
        case 273:
            return {0, 255, 255};
        case 137:
            return {255, 0, 255};
        case 69:
            return {255, 255, 0};
        default:
            return {0, 0, 0};
    }
}

// Keeps the high byte of each 16-bit component, so 0x8000 becomes 128. The reads are separate
// declarators because those run left to right; as function arguments their order would be open and
// the components could be swapped.
Rgb rgbWords(Cursor &c) {
    const uint16_t r = c.u16(), g = c.u16(), b = c.u16();
    return {static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(g >> 8),
            static_cast<uint8_t>(b >> 8)};
}

// Picture coordinates are 16 bits wide, but the pen and text locations add offsets to them and may
// leave that range, hence 32 bits.
struct Point {
    int32_t h = 0, v = 0;
};

// One pass over one picture. The header, painter and options are held by reference and must
// outlive the object; the cursor and the report are not reset, so an instance serves for a single
// run().
class Interpreter {
  public:
    Interpreter(ByteSource &src, const PictureHeader &h, Painter &p, const DrawOptions &o)
        : c_(src, h.streamStart, INT64_MAX), h_(h), p_(p), o_(o), win_(p.window()) {
        std::memset(pnPat_.bits, 0xFF, 8);
        std::memset(fillPat_.bits, 0xFF, 8);
        std::memset(bkPat_.bits, 0x00, 8);
        // Must come before dev(), which reads t_. The output rectangle is fixed here, with the
        // origin still at (0, 0), and does not follow later Origin opcodes.
        updateTransform();
        out_ = dev(h_.space());
        clip_ = Region::rect(0, win_.top, p_.width(), win_.bottom, win_);
        if (o_.antialias) workScale_ = kSmoothFactor;
        // Every opcode is read again by each band of a large output.
        bands_ = std::max<int64_t>(1, outputArea(out_) / (int64_t{4} << 20));
    }

    DrawReport run();

  private:
    // Geometry.
    void updateTransform() {
        // The origin is added to the frame's corner, so a coordinate raised by the same amount
        // stays on its pixel: with frame left 0, scale 1 and originH_ 10, local h 15 lands on
        // device column 5. Call this again after each change to originH_ or originV_.
        t_.sx = o_.scaleX;
        t_.sy = o_.scaleY;
        t_.ox = h_.space().left + originH_;
        t_.oy = h_.space().top + originV_;
    }
    // Each edge is rounded on its own, so two rectangles that share an edge in the picture share
    // it on the device too, without a gap or an overlap.
    [[nodiscard]] DevRect dev(const Rect &r) const {
        DevRect d{t_.x(r.left), t_.y(r.top), t_.x(r.right), t_.y(r.bottom)};
        return d;
    }
    // An empty window marks the pass that only checks and measures. It draws nothing, and it is
    // the one in which charge() applies the work limit.
    [[nodiscard]] bool building() const { return win_.top < win_.bottom; }
    // Whether device rows [top, bottom) lie outside the window: such a shape is not built
    // (a band pays only the parsing of what lies in other bands).
    [[nodiscard]] bool outside(int32_t top, int32_t bottom) const {
        // Both ranges are half-open: a shape whose bottom is 100 is outside a window whose top is
        // 100.
        return bottom <= win_.top || top >= win_.bottom;
    }
    // Reads the top and bottom words of a stored bounding rectangle, at bytes 0 and 4, so the
    // caller must have checked that those six bytes exist. `grow` adds device rows below it.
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
    [[nodiscard]] const Region &clip() const { return clip_; }
    // A pen of no or negative width draws nothing, but a positive one never scales away: width 1
    // at scale 0.25 rounds to 0 and is raised to 1.
    [[nodiscard]] int32_t penW() const {
        return pnW_ <= 0 ? 0 : std::max(1, static_cast<int32_t>(std::lround(pnW_ * o_.scaleX)));
    }
    [[nodiscard]] int32_t penH() const {
        return pnH_ <= 0 ? 0 : std::max(1, static_cast<int32_t>(std::lround(pnH_ * o_.scaleY)));
    }
    // The ink borrows the pixel pattern through a raw pointer, so `pat` must stay alive and
    // unchanged until the fill is done. orgX and orgY are the unrounded device position of local
    // (0, 0), which moves with the origin.
    [[nodiscard]] Ink inkOf(const Pattern &pat, int mode) const {
        Ink k;
        std::memcpy(k.bits, pat.bits, 8);
        k.pix = pat.pix.get();
        k.fg = fg_;
        k.bk = bk_;
        k.hilite = hilite_;
        k.mode = mode;
        k.scaleX = o_.scaleX;
        k.scaleY = o_.scaleY;
        k.orgX = t_.fx(0);
        k.orgY = t_.fy(0);
        return k;
    }

    // The pen's mode for one drawing: an inverting mode turns into the hilite mode after
    // HiliteMode.
    [[nodiscard]] int penMode() const {
        const bool inverts = pnMode_ == kSrcXor || pnMode_ == kSrcXor + kPatCopy;
        return hiliteNext_ && inverts ? kHilite : pnMode_;
    }
    void verb(int v, const Region &interior, const Region *frame);
    void shapeRect(int v, const Rect &r);
    void shapeRRect(int v, const Rect &r);
    void shapeOval(int v, const Rect &r);
    void shapeArc(int v, const Rect &r, int16_t start, int16_t extent);
    void shapePoly(int v, const std::vector<uint8_t> &data);
    void shapeRgn(int v, const std::vector<uint8_t> &data);
    void line(Point from, Point to);
    void text(std::string_view bytes);
    bool pixels(uint16_t op, int64_t at);
    bool pixPat(Pattern &pat);
    bool quickTime(uint16_t op, int64_t at);
    [[nodiscard]] bool reachesWindow(const QuickTimeImage &img, const QuickTimeAffine &a) const;
    bool readSized(std::vector<uint8_t> &out);  // size word counting itself, then data
    void fail(int64_t at, const char *what);
    void countDrawing() { ++report_.drawingOpcodes; }
    // Work: the output pixels of a device rectangle, and what a shape's verb touches of it.
    [[nodiscard]] int64_t outputArea(const DevRect &d) const {
        // Both differences may be negative when the rectangle misses the output; they must be
        // tested before multiplying, as two negatives would give a positive area.
        const int64_t w = std::min(d.right, out_.right) - std::max(d.left, out_.left);
        const int64_t h = std::min(d.bottom, out_.bottom) - std::max(d.top, out_.top);
        return w > 0 && h > 0 ? w * h : 0;
    }
    // Building a row of a region, combining it with the clip and laying it on cost about as
    // much as drawing this many pixels.
    static constexpr int64_t kRowWork = 32;
    // A filled shape costs its clipped box, a frame only a band of the pen's width around it,
    // capped at the box. For 100 x 50 pixels inside the output, painting costs 5000 + 32 * 50 =
    // 6600; framing with a one-pixel pen costs 2 * 150 + 2 * 32 * 50 = 3500, the rows counting
    // twice because an outer and an inner region are built.
    [[nodiscard]] int64_t shapeWork(int v, const DevRect &d) const {
        const int64_t w = std::min(d.right, out_.right) - std::max(d.left, out_.left);
        const int64_t h = std::min(d.bottom, out_.bottom) - std::max(d.top, out_.top);
        if (w <= 0 || h <= 0) return 0;
        if (v != kFrame) return w * h + kRowWork * h;
        const int64_t pen = std::max(penW(), penH());
        return std::min(w * h, 2 * (w + h) * pen) + 2 * kRowWork * h;
    }
    void charge(int64_t units) {
        // An operation pays bands_ for being parsed by each band, plus its own units scaled for
        // smoothing; negative units count as none. The sum sticks at INT64_MAX instead of
        // overflowing. A workLimit of 0 means no limit, and a pass that draws is never stopped
        // here.
        const int64_t u = bands_ + std::max<int64_t>(units, 0) * workScale_;
        report_.work = report_.work > INT64_MAX - u ? INT64_MAX : report_.work + u;
        if (!building() && o_.workLimit > 0 && report_.work > o_.workLimit) report_.overWork = true;
    }
    [[nodiscard]] int64_t polyWork(const std::vector<uint8_t> &data) const;
    [[nodiscard]] int64_t regionWork(const std::vector<uint8_t> &data) const;

    // The only reading position. Each opcode must leave it just behind its own operands, drawn or
    // not, or the next opcode is read from the middle of data.
    Cursor c_;
    const PictureHeader &h_;
    Painter &p_;
    const DrawOptions &o_;
    RowWindow win_;
    Transform t_;
    DevRect out_{};          // the output, in device pixels
    int64_t workScale_ = 1;  // units a pixel: smoothing builds its shapes at finer rows
    // Output pixels divided by 4 Mi, at least 1: an output of 8192 x 2048 is 16 Mi pixels and
    // gives 4.
    int64_t bands_ = 1;      // bands the output is drawn in, each reading every opcode
    DrawReport report_;

    // The sum of all Origin opcodes so far, in picture units. It takes effect through
    // updateTransform().
    int32_t originH_ = 0, originV_ = 0;
    bool clipAll_ = true;  // no clip region set yet: the whole canvas
    // Already in device pixels and cut to the window, so a later Origin does not move it.
    Region clip_;
    Pattern pnPat_{}, fillPat_{}, bkPat_{};
    int16_t pnW_ = 1, pnH_ = 1;
    int pnMode_ = kPatCopy;
    int32_t penH0_ = 0, penV0_ = 0;  // pen location, local coordinates
    Point ovSize_{0, 0};
    Rgb fg_{0, 0, 0}, bk_{255, 255, 255};
    Rgb hilite_ = kDefaultHilite;
    // HiliteMode was given: the next drawing operation, when it inverts, highlights instead.
    bool hiliteNext_ = false;
    int drawnSeen_ = 0;  // drawing operations counted when the last opcode began
    TextStyle txt_;
    Point txLoc_{0, 0};
    // One rectangle shared by the rectangle, rounded rectangle, oval and arc families: an opcode
    // of one family may reuse what another left here.
    Rect lastRect_{};
    int16_t lastStart_ = 0, lastExtent_ = 0;
    // The operands as readSized() returns them, without the size word. Both are empty until the
    // first polygon or region, which the shape methods must cope with when a reusing opcode comes
    // first.
    std::vector<uint8_t> lastPoly_, lastRgn_;
    std::vector<std::pair<int16_t, std::string>> fontNames_;
    bool clipSmallerThanFrame_ = false;
    bool suppress_ = false;
    // A QuickTime image could not be drawn; a pixel opcode behind it stands in for it.
    bool qtFailed_ = false;
    // Tells whether a pixel opcode has followed the failed image. If none has by the next
    // QuickTime image or the end of the picture, the failure is reported.
    bool qtFallbackSeen_ = false;
    // Buffers for one source row, kept across pixel opcodes to save allocations and resized to
    // each image's width.
    std::vector<uint32_t> rowColours_;
    std::vector<uint8_t> rowBits_;
};

void Interpreter::fail(int64_t at, const char *what) {
    // `at` is the offset of the opcode, not of the byte at which reading stopped. The message
    // replaces any earlier one, such as the error of a QuickTime image that did not decode.
    report_.damaged = true;
    report_.damageOffset = at;
    report_.message =
        std::string("damaged opcode stream at byte ") + std::to_string(at) + ": " + what;
}

bool Interpreter::readSized(std::vector<uint8_t> &out) {
    // The size word counts itself, so the smallest size accepted, 10, gives 8 bytes: a bounding
    // rectangle and nothing more. The size has 16 bits, so the buffer cannot exceed 65533 bytes.
    // On failure `out` may hold partial data and must not be used.
    const uint16_t size = c_.u16();
    if (!c_.ok() || size < 10) return false;
    out.resize(size - 2u);
    c_.bytes(out.data(), out.size());
    return c_.ok();
}

// Picks ink and region for a verb and cuts the region to the clip. `frame` is read for kFrame
// only, where null draws nothing; the other verbs use `interior`, so callers pass null for `frame`
// there.
void Interpreter::verb(int v, const Region &interior, const Region *frame) {
    if (!drawing()) return;
    const Region &cl = clip();
    switch (v) {
        case kFrame:
            if (frame) p_.fill(*frame & cl, inkOf(pnPat_, penMode()));
            break;
        case kPaint:
            p_.fill(interior & cl, inkOf(pnPat_, penMode()));
            break;
        case kErase:
            p_.fill(interior & cl, inkOf(bkPat_, kPatCopy));
            break;
        case kInvert:
            // Highlighting needs an ink, unlike a plain inversion. A solid pattern is used so that
            // the pen's pattern has no influence on which pixels of the interior change.
            if (hiliteNext_) {
                Pattern solid{};
                std::memset(solid.bits, 0xFF, 8);
                p_.fill(interior & cl, inkOf(solid, kHilite));
            } else {
                p_.invert(interior & cl);
            }
            break;
        case kFill:
            p_.fill(interior & cl, inkOf(fillPat_, kPatCopy));
            break;
        default:
            break;  // the reserved verbs 5 to 7 draw nothing
    }
}

void Interpreter::shapeRect(int v, const Rect &r) {
    // Stored before any early return: a band that does not draw this shape may still draw a later
    // one that reuses its rectangle.
    lastRect_ = r;
    if (!drawing()) return;
    const DevRect d = dev(r);
    if (outside(d.top, d.bottom)) return;
    const Region in = Region::rect(d.left, d.top, d.right, d.bottom, win_);
    if (v == kFrame) {
        const int32_t w = penW(), ht = penH();
        if (w == 0 || ht == 0) return;
        // The pen lies inside the rectangle, so the hole is inset by the pen on all four sides.
        // For a 10 x 10 rectangle and a 3 x 3 pen the hole is 4 x 4.
        const Region inner = Region::rect(d.left + w, d.top + ht, d.right - w, d.bottom - ht, win_);
        const Region f = in - inner;
        verb(v, in, &f);
    } else {
        verb(v, in, nullptr);
    }
}

void Interpreter::shapeRRect(int v, const Rect &r) {
    lastRect_ = r;
    if (!drawing()) return;
    const DevRect d = dev(r);
    if (outside(d.top, d.bottom)) return;
    // Unlike the pen, the corner oval has no minimum size: when it scales below 2 pixels either
    // way, roundRectRegion gives square corners.
    const int32_t ow = static_cast<int32_t>(std::lround(ovSize_.h * o_.scaleX));
    const int32_t oh = static_cast<int32_t>(std::lround(ovSize_.v * o_.scaleY));
    const Region in = roundRectRegion(d, ow, oh, win_);
    if (v == kFrame) {
        const int32_t w = penW(), ht = penH();
        if (w == 0 || ht == 0) return;
        const DevRect i{d.left + w, d.top + ht, d.right - w, d.bottom - ht};
        // The inner corner oval loses the pen on both of its sides, so the frame follows the outer
        // curve. With an oval 6 wide and a pen of 3 nothing is left, 6 - 2 * 3 = 0, and the inner
        // corners are square.
        const Region f = in - roundRectRegion(i, ow - 2 * w, oh - 2 * ht, win_);
        verb(v, in, &f);
    } else {
        verb(v, in, nullptr);
    }
}

void Interpreter::shapeOval(int v, const Rect &r) {
    lastRect_ = r;
    if (!drawing()) return;
    const DevRect d = dev(r);
    if (outside(d.top, d.bottom)) return;
    const Region in = ovalRegion(d, win_);
    if (v == kFrame) {
        const int32_t w = penW(), ht = penH();
        if (w == 0 || ht == 0) return;
        // When the pen is at least half the oval's width or height, the inner rectangle is empty
        // or inverted, ovalRegion returns nothing, and the frame becomes the whole oval.
        const Region f =
            in - ovalRegion({d.left + w, d.top + ht, d.right - w, d.bottom - ht}, win_);
        verb(v, in, &f);
    } else {
        verb(v, in, nullptr);
    }
}

void Interpreter::shapeArc(int v, const Rect &r, int16_t start, int16_t extent) {
    lastRect_ = r;
    lastStart_ = start;
    lastExtent_ = extent;
    if (!drawing()) return;
    const DevRect d = dev(r);
    if (outside(d.top, d.bottom)) return;
    const Region oval = ovalRegion(d, win_);
    if (v == kFrame) {
        const int32_t w = penW(), ht = penH();
        if (w == 0 || ht == 0) return;
        const Region ring =
            oval - ovalRegion({d.left + w, d.top + ht, d.right - w, d.bottom - ht}, win_);
        // Both the ring and the painted wedge take their angles from the outer rectangle d, so a
        // framed and a painted arc start and end at the same angles. Only the curved band is
        // framed, not the two straight sides of the wedge.
        const Region f = wedgeOf(ring, d, start, extent);
        verb(v, f, &f);
    } else {
        verb(v, wedgeOf(oval, d, start, extent), nullptr);
    }
}

// Rows times edges of a polygon region built at once when the painter would not take it whole.
constexpr int64_t kSliceEdgeRows = int64_t{1} << 20;

// A polygon's bounding box, and its rows with its edges on each.
int64_t Interpreter::polyWork(const std::vector<uint8_t> &data) const {
    if (data.size() < 8) return 0;
    const size_t n = (data.size() - 8) / 4;
    if (n == 0) return 0;
    // The box is taken from the points, in unrounded device coordinates; the bounding rectangle
    // stored in front of them is not consulted.
    double top = 0, bottom = 0, left = 0, right = 0;
    for (size_t i = 0; i < n; ++i) {
        const double y = t_.fy(static_cast<int16_t>(loadBE16(data.data() + 8 + 4 * i)));
        const double x = t_.fx(static_cast<int16_t>(loadBE16(data.data() + 10 + 4 * i)));
        top = i ? std::min(top, y) : y;
        bottom = i ? std::max(bottom, y) : y;
        left = i ? std::min(left, x) : x;
        right = i ? std::max(right, x) : x;
    }
    const DevRect d{static_cast<int32_t>(std::floor(left)), static_cast<int32_t>(std::floor(top)),
                    static_cast<int32_t>(std::ceil(right)) + 1,
                    static_cast<int32_t>(std::ceil(bottom)) + 1};
    const int64_t rows = std::min(d.bottom, out_.bottom) - std::max(d.top, out_.top);
    // Each row pays for every edge, as an upper bound on the crossings. Three points spanning 100
    // x 50 at scale 1 within the output give a box of 101 x 51, so 5151 + 51 * (32 + 16 * 3) =
    // 9231 units.
    return outputArea(d) + (rows > 0 ? rows * (kRowWork + 16 * static_cast<int64_t>(n)) : 0);
}

// A region's bounding box, and its data.
int64_t Interpreter::regionWork(const std::vector<uint8_t> &data) const {
    if (data.size() < 8) return 0;
    const auto t = static_cast<int16_t>(loadBE16(data.data())),
               l = static_cast<int16_t>(loadBE16(data.data() + 2)),
               b = static_cast<int16_t>(loadBE16(data.data() + 4)),
               r = static_cast<int16_t>(loadBE16(data.data() + 6));
    // The data's length is added because all scan lines are parsed even when the box is small or
    // lies outside the output.
    return outputArea(dev(Rect{t, l, b, r})) + static_cast<int64_t>(data.size());
}

void Interpreter::shapePoly(int v, const std::vector<uint8_t> &data) {
    if (!drawing()) return;
    // Bounding rectangle, then points (v, h).
    if (data.size() < 8) return;
    // Four bytes a point after the 8-byte rectangle; loose bytes at the end are dropped. A polygon
    // without a point ends at the pts.empty() test below, before pts[0] is read.
    const size_t n = (data.size() - 8) / 4;
    std::vector<DevPoint> pts;
    std::vector<Point> local;
    pts.reserve(n);
    local.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const auto pv = static_cast<int16_t>(loadBE16(data.data() + 8 + 4 * i));
        const auto ph = static_cast<int16_t>(loadBE16(data.data() + 10 + 4 * i));
        local.push_back({ph, pv});
        pts.push_back({t_.fx(ph), t_.fy(pv)});
    }
    if (pts.empty()) return;
    double top = pts[0].y, bottom = pts[0].y;
    for (const DevPoint &p : pts) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // One row of slack on each side covers the rounding of the points, and penH() is added because
    // the pen hangs below its location: a frame whose points all lie above the window may still
    // reach into it.
    if (outside(static_cast<int32_t>(std::floor(top)) - 1,
                static_cast<int32_t>(std::ceil(bottom)) + 1 + penH()))
        return;
    if (v == kFrame) {
        if (penW() == 0 || penH() == 0) return;
        std::vector<DevPoint> corners;
        corners.reserve(local.size());
        for (const Point &q : local) corners.push_back({double(t_.x(q.h)), double(t_.y(q.v))});
        const Region f = penPolyline(corners, penW(), penH(), win_);
        verb(v, f, &f);
        return;
    }
    // Points land on pixel corners: a polygon along a rectangle's corners fills the rectangle.
    for (DevPoint &p : pts) {
        p.x = std::floor(p.x + 0.5);
        p.y = std::floor(p.y + 0.5);
    }
    // Its region holds up to a span for every two edges crossing a row. One that a painter
    // would not take whole (a document's page is one window) is built and drawn a slice of
    // rows at a time, so that its region stays bounded, until the painter is full.
    int64_t crossings = 0;
    // Adds up the window rows each edge spans; horizontal edges add none. Two crossings make a
    // span, so half the sum estimates the spans: the two upright sides of a 200-row rectangle give
    // 400 crossings, or 200 spans.
    for (size_t i = 0; i < pts.size(); ++i) {
        const DevPoint &a = pts[i], &b = pts[(i + 1) % pts.size()];
        const double y0 = std::max<double>(std::min(a.y, b.y), win_.top);
        const double y1 = std::min<double>(std::max(a.y, b.y), win_.bottom);
        if (y1 > y0) crossings += static_cast<int64_t>(y1 - y0);
    }
    if (p_.admits(crossings / 2)) {
        verb(v, polygonRegion(pts, win_), nullptr);
        return;
    }
    // Fewer rows at a time the more edges there are: 4096 points give 1048576 / 4096 = 256 rows.
    // At least one row is taken, so the loop below moves on.
    const int64_t slice = std::max<int64_t>(1, kSliceEdgeRows / static_cast<int64_t>(n));
    const int64_t from = std::max<int64_t>(win_.top, static_cast<int64_t>(std::floor(top)) - 1);
    const int64_t to = std::min<int64_t>(win_.bottom, static_cast<int64_t>(std::ceil(bottom)) + 2);
    // The slices are half-open and meet exactly. No row may be drawn twice, since inverting it a
    // second time would undo the first. The painter is asked before each slice whether it has
    // stopped.
    for (int64_t y = from; y < to && !p_.stopped(); y += slice) {
        const RowWindow part{static_cast<int32_t>(y),
                             static_cast<int32_t>(std::min<int64_t>(to, y + slice))};
        verb(v, polygonRegion(pts, part), nullptr);
    }
}

void Interpreter::shapeRgn(int v, const std::vector<uint8_t> &data) {
    // The size test must stand before outside(), which reads the first bytes without checking. It
    // also catches a reusing opcode that comes before any region was stored.
    if (!drawing() || data.size() < 8 || outside(data.data(), 0)) return;
    const Region in = pictureRegion(data.data(), data.size(), t_, win_);
    if (v == kFrame) {
        const int32_t w = penW(), ht = penH();
        if (w == 0 || ht == 0) return;
        // The frame is what erosion by the pen's size takes off the region, so it lies inside the
        // region and follows its holes as well.
        const Region f = in - in.eroded(w, ht);
        verb(v, in, &f);
    } else {
        verb(v, in, nullptr);
    }
}

void Interpreter::line(Point from, Point to) {
    // The pen moves before any early return, because LineFrom and ShortLineFrom start where it
    // stands, whether or not this line was drawn.
    penH0_ = to.h;
    penV0_ = to.v;
    {
        const int64_t dx = std::abs(t_.x(to.h) - t_.x(from.h)),
                      dy = std::abs(t_.y(to.v) - t_.y(from.v));
        charge((dx + dy + 1) * std::max(penW(), penH()));
    }
    if (!drawing()) return;
    const int32_t w = penW(), ht = penH();
    if (w == 0 || ht == 0) return;
    const int32_t y0 = t_.y(from.v), y1 = t_.y(to.v);
    // The pen hangs below the line's points by its height, hence ht on the lower end only.
    if (outside(std::min(y0, y1), std::max(y0, y1) + ht)) return;
    const Region r = penLine(t_.x(from.h), y0, t_.x(to.h), y1, w, ht, win_);
    p_.fill(r & clip(), inkOf(pnPat_, penMode()));
}

// Draws the run at the text location, or only measures it where it would not show; either way the
// pen ends behind it. The location itself is set by the caller, and the run's style is a copy, so
// the changes to it below do not last.
void Interpreter::text(std::string_view bytes) {
    countDrawing();
    ++report_.textRuns;
    {
        // About a square of the text's size for each character.
        const double em = (txt_.size > 0 ? txt_.size : 12) * std::max(o_.scaleX, o_.scaleY);
        // Size 12 at scale 2 with 10 characters costs 24 * 24 * 10 = 5760. The square is capped
        // before the cast so that a huge scale cannot exceed the integer's range.
        charge(static_cast<int64_t>(std::min(em * em, 1e12)) * static_cast<int64_t>(bytes.size()));
    }
    // The measuring pass ends here, before any font is needed for measuring.
    if (!building() || bytes.empty()) return;
    TextStyle st = txt_;
    // The table holds a font number at most once, as FontName removes an older entry first.
    // Without a match the style keeps its own name.
    for (const auto &[id, name] : fontNames_)
        if (id == st.fontId) st.fontName = name;
    // After HiliteMode, text that would invert under its ink highlights there instead.
    if (hiliteNext_ && (st.mode == kSrcXor || st.mode == kSrcXor + kPatCopy)) st.mode = kHilite;
    // The pen moves on by the text's width, the text location stays (DHText and DVText are
    // measured from it).
    auto movePen = [&](double advance) {
        penH0_ = txLoc_.h + static_cast<int32_t>(std::lround(advance));
        penV0_ = txLoc_.v;
    };
    const TextBounds tb = textBounds(st, txLoc_.h, txLoc_.v, bytes);
    // The bounds are in local coordinates and are widened to whole units before they are mapped,
    // plus one device row, so text that barely touches the window is not dropped.
    const bool seen = !outside(t_.y(std::floor(tb.top)), t_.y(std::ceil(tb.bottom)) + 1);
    cairo_t *cr = drawing() && seen ? p_.cairo() : nullptr;
    if (cr && st.mode == kHilite) {
        const Region reach =
            Region::rect(t_.x(std::floor(tb.left)), t_.y(std::floor(tb.top)),
                         t_.x(std::ceil(tb.right)) + 1, t_.y(std::ceil(tb.bottom)) + 1, win_) &
            clip();
        // Highlighting depends on the pixels already there. If the painter declines to have that
        // area read, the run is only measured.
        if (!p_.readsPixels(reach)) cr = nullptr;
    }
    // Text that is not drawn must still move the pen, or a following LineFrom would start at
    // different points in different bands.
    if (!cr) {
        movePen(measureText(st, bytes));
        return;
    }
    cairo_save(cr);
    // Clip to the picture's clip, in device pixels.
    p_.deviceSpace(cr);
    cairo_new_path(cr);
    const Region &cl = clip();
    int32_t l, t, r, b;
    cl.bounds(l, t, r, b);
    // Without a clip region the clip is one rectangle and its bounds describe it exactly;
    // otherwise each span of each row becomes a rectangle one pixel high.
    if (clipAll_) {
        cairo_rectangle(cr, l, t, r - l, b - t);
    } else {
        for (int32_t y = cl.top(); y < cl.bottom(); ++y) {
            const Region::Spans s = cl.row(y);
            for (const int32_t *p = s.begin; p != s.end; p += 2)
                cairo_rectangle(cr, p[0], y, p[1] - p[0], 1);
        }
    }
    cairo_clip(cr);
    // The clip was laid in device pixels, so the scale may only come after it. Cairo applies the
    // later call first to a point: with ox 10 and scale 2, h 15 goes to (15 - 10) * 2 = 10, as
    // Transform does.
    cairo_scale(cr, o_.scaleX, o_.scaleY);
    cairo_translate(cr, -t_.ox, -t_.oy);
    TextPaint paint;
    paint.fg[0] = fg_.r / 255.0;
    paint.fg[1] = fg_.g / 255.0;
    paint.fg[2] = fg_.b / 255.0;
    paint.bg[0] = bk_.r / 255.0;
    paint.bg[1] = bk_.g / 255.0;
    paint.bg[2] = bk_.b / 255.0;
    paint.hilite[0] = hilite_.r / 255.0;
    paint.hilite[1] = hilite_.g / 255.0;
    paint.hilite[2] = hilite_.b / 255.0;
    paint.antialias = o_.antialias;
    movePen(drawText(cr, st, txLoc_.h, txLoc_.v, bytes, paint));
    cairo_restore(cr);
    p_.done();
}

// The eight pattern bytes follow the type word in every form; only what comes behind them depends
// on the type. False means the data could not be read, and the run ends there.
bool Interpreter::pixPat(Pattern &pat) {
    const uint16_t patType = c_.u16();
    c_.bytes(pat.bits, 8);
    pat.pix.reset();
    if (!c_.ok()) return false;
    if (patType == 2) {
        // A dither pattern: the RGB colour it stands for.
        const Rgb col = rgbWords(c_);
        auto pp = std::make_shared<PixPattern>();
        // A single pixel, repeated, gives the flat colour. The shown colour is used directly, and
        // the eight bytes read before stay in pat.bits.
        pp->width = pp->height = 1;
        pp->pixels = {col.pixel()};
        pat.pix = pp;
        return c_.ok();
    }
    if (patType != 1) return true;  // an old-style pattern alone
    auto pp = std::make_shared<PixPattern>();
    if (!readPatternPixels(c_, pp->width, pp->height, pp->pixels)) return false;
    pat.pix = pp;
    return true;
}

bool Interpreter::pixels(uint16_t op, int64_t at) {
    // The offset just behind the opcode, before the header moves the cursor; it goes into the
    // report as the place where the first band's data begins.
    const int64_t data = c_.pos();
    PixelHeader ph;
    if (!readPixelHeader(c_, h_.version, op, ph)) {
        fail(at, "pixel data header cannot be read");
        return false;
    }
    ++report_.pixelBands;
    // Only the first pixel opcode is described. run() sets onlyBand at the end to tell whether
    // that description covers the whole picture.
    if (report_.pixelBands == 1) {
        report_.bandOpcode = op;
        report_.bandData = data;
        report_.bandSrc = ph.band.srcRect;
        report_.bandDst = ph.band.dstRect;
        report_.bandBounds = ph.pixMap().bounds;
        report_.bandMode = ph.band.mode;
        report_.bandPixelSize = ph.pixMap().pixelSize;
        report_.bandHasMask = ph.hasMask;
        report_.clipped = !clipAll_ && clipSmallerThanFrame_;
    }
    // Made even when nothing is drawn: the length of the pixel data is known only by going through
    // its rows.
    PixelRows rows(c_, ph);
    if (qtFailed_) qtFallbackSeen_ = true;
    const DevRect d = dev(ph.band.dstRect);
    // Destination pixels plus source pixels, since every source row is read whatever is shown. A
    // 100 x 100 image stretched to 200 x 200 within the output costs 40000 + 10000.
    charge(outputArea(d) + int64_t{ph.width()} * ph.height());
    if (drawing() && !outside(d.top, d.bottom)) {
        Region cl = clip() & Region::rect(d.left, d.top, d.right, d.bottom, win_);
        // The mask passes through the same transform as the destination rectangle, so it is read
        // as a region in the picture's coordinates, not in the image's.
        if (ph.hasMask) cl = cl & pictureRegion(ph.mask.data(), ph.mask.size(), t_, win_);
        ImageDraw img;
        img.srcWidth = ph.width();
        img.srcHeight = ph.height();
        const Rect &sr = ph.band.srcRect;
        // Source positions count from the pixel map's own corner: with bounds.left 10 and
        // srcRect.left 15, drawing starts at column 5.
        img.srcLeft = sr.left - ph.pixMap().bounds.left;
        img.srcTop = sr.top - ph.pixMap().bounds.top;
        img.srcRectWidth = sr.right - sr.left;
        img.srcRectHeight = sr.bottom - sr.top;
        img.dst = d;
        img.clip = &cl;
        img.isBit = ph.bitMap();
        img.mode = ph.band.mode;
        if (hiliteNext_ && (img.mode == kSrcXor || img.mode == kSrcXor + kPatCopy))
            img.mode = kHilite;
        img.fg = fg_;
        img.bk = bk_;
        img.hilite = hilite_;
        rowColours_.resize(static_cast<size_t>(ph.width()));
        rowBits_.resize(static_cast<size_t>(ph.width()));
        int32_t nextIndex = 0;
        // Rows come out of the stream in order, so the wanted index must rise from call to call; a
        // lower one would get whichever row is next. The two pointers lead to shared buffers and
        // hold good until the next call. False means that the data ended.
        img.row = [&](int32_t index, const uint32_t *&colours, const uint8_t *&bits) {
            while (nextIndex < index) {
                if (!rows.skip()) return false;
                ++nextIndex;
            }
            if (!rows.next(rowColours_.data(), rowBits_.data())) return false;
            ++nextIndex;
            colours = rowColours_.data();
            bits = rowBits_.data();
            return true;
        };
        // The clip and the row callback refer to locals of this method, so the painter may use
        // them only during this call.
        if (img.srcRectWidth > 0 && img.srcRectHeight > 0 && !cl.empty()) p_.image(img);
    }
    // Reads past the rows the painter did not ask for, which is all of them in a band the image
    // misses. Without this the next opcode would be taken from pixel data.
    if (!rows.skipAll() || !c_.ok()) {
        fail(at, "pixel data ends early");
        return false;
    }
    return true;
}

// The decoded image as a Cairo surface, premultiplied in place: the surface takes the decoded
// pixels over, and lets them go when it is destroyed. Null when memory cannot be had.
cairo_surface_t *imageSurface(const QuickTimeImage &img, std::vector<uint8_t> &rgba) {
    // Cairo tells user data apart by the address of the key, so the key must be static.
    static cairo_user_data_key_t pixelsKey;
    auto *pixels = new (std::nothrow) std::vector<uint8_t>(std::move(rgba));
    if (!pixels) return nullptr;
    const size_t count = static_cast<size_t>(img.width) * img.height;
    uint8_t *p = pixels->data();
    for (size_t i = 0; i < count; ++i, p += 4) {
        // ARGB32 wants a native-endian word with premultiplied colour, while the decoded bytes are
        // in the order red, green, blue, alpha. Red 200 at alpha 128 becomes 200 * 128 / 255 =
        // 100. The word replaces the same four bytes, so no second buffer is needed.
        const uint32_t a = p[3];
        const uint32_t px =
            (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
        std::memcpy(p, &px, 4);
    }
    // Four bytes a pixel is always a stride Cairo takes for ARGB32.
    cairo_surface_t *s = cairo_image_surface_create_for_data(pixels->data(), CAIRO_FORMAT_ARGB32,
                                                             img.width, img.height, img.width * 4);
    // On either failure the deleter has not been attached to the surface, so the pixels are freed
    // here by hand, after the surface that points to them. Once attached, they belong to the
    // surface alone.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &pixelsKey, pixels, [](void *d) {
            delete static_cast<std::vector<uint8_t> *>(d);
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        delete pixels;
        return nullptr;
    }
    return s;
}

// Whether the image's source area, through its matrix, reaches the painter's rows.
bool Interpreter::reachesWindow(const QuickTimeImage &img, const QuickTimeAffine &a) const {
    const Rect sa = quickTimeSourceArea(img);
    double top = 0, bottom = 0;
    for (int i = 0; i < 4; ++i) {
        // The two bits of i choose the corner. All four are needed, because a matrix that turns or
        // flips the image can make any of them the highest or lowest.
        const double x = i & 1 ? sa.right : sa.left, y = i & 2 ? sa.bottom : sa.top;
        const double dy = t_.fy(a.yx * x + a.yy * y + a.y0);
        top = i == 0 ? dy : std::min(top, dy);
        bottom = i == 0 ? dy : std::max(bottom, dy);
    }
    // Written as a negation so that a NaN bound ends here too. Bounds too large for the casts
    // below count as reaching the window.
    if (!(top > -1e9 && bottom < 1e9)) return true;
    return !outside(static_cast<int32_t>(std::floor(top)) - 1,
                    static_cast<int32_t>(std::ceil(bottom)) + 1);
}

bool Interpreter::quickTime(uint16_t op, int64_t at) {
    const uint32_t len = c_.u32();
    if (!c_.ok() || len > static_cast<uint64_t>(c_.remaining())) {
        fail(at, "QuickTime data runs past the end");
        return false;
    }
    // Read a piece at a time: the length is the file's word, and the bytes behind it may be
    // far fewer (memory grows with the data found, not with the length claimed).
    constexpr uint32_t kPiece = uint32_t{1} << 20;
    // The length word already consumed is put back in front, so the parser sees the data as it
    // stands in the file.
    std::vector<uint8_t> data(4);
    storeBE32(data.data(), len);
    for (uint32_t left = len; left > 0 && c_.ok();) {
        const uint32_t n = std::min(left, kPiece);
        const size_t end = data.size();
        data.resize(end + n);
        c_.bytes(data.data() + end, n);
        left -= n;
    }
    if (!c_.ok()) {
        fail(at, "QuickTime data runs past the end");
        return false;
    }
    ++report_.quickTimeImages;
    // A new image closes the previous one's chance of a fallback, so an earlier failure without a
    // pixel opcode is recorded before the flags are cleared.
    if (qtFailed_ && !qtFallbackSeen_) report_.quickTimeFailed = true;
    qtFailed_ = false;
    suppress_ = false;
    QuickTimeImage img;
    size_t consumed = 0;
    std::string err;
    const bool parsed =
        parseQuickTime(data.data(), data.size(), op == kOpCompressedQuickTime, img, consumed, err);
    // The codec's four characters may lack a terminator, so the copy is bounded. The first image
    // with a codec names it for the whole report.
    if (report_.quickTimeCodec.empty())
        report_.quickTimeCodec = std::string(img.codec, strnlen(img.codec, 4));
    // suppress_ was cleared above, so the pixel opcode that carries the image is drawn.
    if (parsed && !img.hasImage) return true;  // the image follows as a pixel opcode
    if (parsed) charge(int64_t{img.width} * img.height);
    const uint64_t limit = o_.maxImagePixels ? o_.maxImagePixels : kMaxQuickTimePixels;
    QuickTimeAffine a;
    const bool placed = parsed && quickTimeAffine(img, a);
    // An image is decoded only where it is drawn, and once for all the bands that draw it. The
    // checking pass and the bands it does not reach learn only whether a decoder takes it, or
    // what an earlier band's decoding found.
    QuickTimeMemo *memo = o_.quickTimeMemo;
    cairo_surface_t *s = nullptr;
    bool decoded = false;
    if (placed && building() && reachesWindow(img, a)) {
        const uint64_t pixels = uint64_t{img.width} * img.height;
        if (cairo_surface_t *kept = memo ? memo->image(at) : nullptr) {
            // Takes a reference of its own, because the end of this method drops one; without it
            // the memo's image would be released on first use.
            s = cairo_surface_reference(kept);
            decoded = true;
        } else if (!p_.admitsImage(pixels)) {
            return true;  // the painter is full, and stops the run
        } else {
            if (memo) memo->makeRoom(pixels, kMaxQuickTimePixels);
            std::vector<uint8_t> rgba;
            decoded = decodeQuickTime(img, rgba, err, limit);
            if (decoded) s = imageSurface(img, rgba);
            if (memo) memo->remember(at, decoded, err, s, pixels, kMaxQuickTimePixels);
        }
    } else if (parsed) {
        // Reached by the measuring pass, by bands the image misses, and when the matrix places
        // nothing. The memo is keyed by the opcode's offset, so what one band found holds for the
        // others, and all bands agree on whether the fallback is drawn.
        const QuickTimeMemo::Outcome *known = memo ? memo->outcome(at) : nullptr;
        decoded = known ? known->decoded : quickTimeAcceptable(img, err, limit);
        if (known && !known->decoded) err = known->error;
    }
    if (!decoded) {
        // What follows is drawn; a pixel opcode among it is the image's fallback, and without
        // one the picture fails.
        if (report_.message.empty()) report_.message = err;
        // A failed decoding is no damage to the stream: the cursor stands behind the image's data,
        // so true is returned and the run goes on.
        qtFailed_ = true;
        qtFallbackSeen_ = false;
        return true;
    }
    // What follows, up to the next QuickTime image, stands in for this one elsewhere.
    suppress_ = true;
    if (!placed) return true;  // a matrix that maps the image to nothing
    // s is null when the image lies outside the window or when its surface could not be made; the
    // image still counts as decoded and what follows stays suppressed.
    cairo_t *cr = s && building() ? p_.cairo() : nullptr;
    if (cr) {
        cairo_save(cr);
        p_.deviceSpace(cr);
        // The picture's clip and the image's mask region, in device pixels.
        Region cl = clip();
        // pictureRegion expects the bytes from the bounding rectangle on, so the mask's two-byte
        // size word is stepped over.
        if (img.mask && img.maskBytes > 2)
            cl = cl & pictureRegion(img.mask + 2, img.maskBytes - 2, t_, win_);
        cairo_new_path(cr);
        for (int32_t y = cl.top(); y < cl.bottom(); ++y) {
            const Region::Spans sp = cl.row(y);
            for (const int32_t *p = sp.begin; p != sp.end; p += 2)
                cairo_rectangle(cr, p[0], y, p[1] - p[0], 1);
        }
        cairo_clip(cr);
        cairo_scale(cr, o_.scaleX, o_.scaleY);
        cairo_translate(cr, -t_.ox, -t_.oy);
        cairo_matrix_t m;
        // Cairo takes the matrix as xx, yx, xy, yy, not row by row. Being added last, it is
        // applied first: image pixels go to picture coordinates, and from there to the device.
        cairo_matrix_init(&m, a.xx, a.yx, a.xy, a.yy, a.x0, a.y0);
        cairo_transform(cr, &m);
        shortenImage(cr, img.width, img.height);
        // Only the image's source rectangle is drawn.
        const Rect sa = quickTimeSourceArea(img);
        cairo_rectangle(cr, sa.left, sa.top, sa.right - sa.left, sa.bottom - sa.top);
        cairo_clip(cr);
        cairo_set_source_surface(cr, s, 0, 0);
        // The filter belongs to the source pattern, so it can be set only after
        // cairo_set_source_surface has made that pattern.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
        p_.done();
    }
    cairo_surface_destroy(s);
    return true;
}

// Reads one opcode per turn until OpEndPic, damage, the work limit or a painter that has stopped.
// Pixel opcodes and shapes are taken first, by range, and the rest by the switch. The report is
// filled in whichever way the loop ends.
DrawReport Interpreter::run() {
    const bool v2 = h_.version == 2;
    const int64_t base = h_.start.offset;
    while (true) {
        // Version 2 opcodes start at an even distance from the picture's start, not from the
        // file's: after three bytes of data a padding byte is skipped. Version 1 has one-byte
        // opcodes and no padding.
        if (v2 && ((c_.pos() - base) & 1)) c_.skip(1);
        const int64_t at = c_.pos();
        const uint16_t op = v2 ? c_.u16() : c_.u8();
        if (!c_.ok()) {
            fail(at, "the picture ends before OpEndPic");
            break;
        }
        // The highlight lasts for one drawing operation, whichever it is.
        const int drawn = report_.drawingOpcodes + report_.pixelBands;
        // Checked when the next opcode begins, so the highlight holds through the whole opcode
        // that draws, and state opcodes between HiliteMode and the drawing leave it on.
        if (drawn != drawnSeen_) {
            hiliteNext_ = false;
            drawnSeen_ = drawn;
        }
        if (op == kOpEndPic) {
            report_.ended = true;
            break;
        }
        bool good = true;
        if (isPixelOpcode(op)) {
            if (!pixels(op, at) || report_.overWork || p_.stopped()) break;
            continue;
        }
        if (op >= kOpFrameRect && op < kOpFrameRgn + 16) {
            // For 0x59, (0x59 - 0x30) >> 4 is 2, an oval; the low three bits give 1, paint; bit 3
            // is set, so the last rectangle is used again.
            const int family = (op - kOpFrameRect) >> 4;  // 0 rect .. 5 rgn
            const int v = op & 7;
            const bool same = op & 8;
            if (v <= kFill) countDrawing();
            switch (family) {
                case 0:
                case 1:
                case 2: {
                    const Rect r = same ? lastRect_ : c_.rect();
                    // This break leaves only the switch; the cursor test behind the switch reports
                    // the damage.
                    if (!c_.ok()) break;
                    // A reserved verb has had its operand read, so the stream stays in step, but
                    // it neither draws nor replaces the last rectangle.
                    if (v > kFill) break;
                    charge(shapeWork(v, dev(r)));
                    if (family == 0) shapeRect(v, r);
                    if (family == 1) shapeRRect(v, r);
                    if (family == 2) shapeOval(v, r);
                    break;
                }
                case 3: {
                    Rect r = lastRect_;
                    // The reusing form of an arc omits only the rectangle; its two angles are in
                    // the stream in both forms.
                    if (!same) r = c_.rect();
                    const int16_t start = c_.s16(), extent = c_.s16();
                    if (!c_.ok() || v > kFill) break;
                    charge(shapeWork(v, dev(r)));
                    shapeArc(v, r, start, extent);
                    break;
                }
                case 4:
                case 5: {
                    std::vector<uint8_t> &last = family == 4 ? lastPoly_ : lastRgn_;
                    if (!same) {
                        // Read into a temporary and swapped in when complete, so the stored
                        // operand is never a partly read one.
                        std::vector<uint8_t> data;
                        if (!readSized(data)) {
                            good = false;
                            break;
                        }
                        last.swap(data);
                    }
                    if (v > kFill) break;
                    charge(family == 4 ? polyWork(last) : regionWork(last));
                    if (family == 4) shapePoly(v, last);
                    if (family == 5) shapeRgn(v, last);
                    break;
                }
            }
            if (!good || !c_.ok()) {
                fail(at, "shape data runs past the end");
                break;
            }
            if (report_.overWork || p_.stopped()) break;
            continue;
        }
        switch (op) {
            case kOpNop:
                break;
            case kOpClipRgn: {
                std::vector<uint8_t> data;
                if (!readSized(data)) {
                    good = false;
                    break;
                }
                if (data.size() >= 8) {
                    const Rect b{static_cast<int16_t>(loadBE16(data.data())),
                                 static_cast<int16_t>(loadBE16(data.data() + 2)),
                                 static_cast<int16_t>(loadBE16(data.data() + 4)),
                                 static_cast<int16_t>(loadBE16(data.data() + 6))};
                    // Measured in the coordinates before any Origin change, against the frame.
                    const Rect &f = h_.space();
                    // Any scan lines at all count as a smaller clip, without looking at their
                    // shape. Otherwise the rectangle is compared side by side: with originV_ 20
                    // and a frame top of 0, a clip top of 20 comes to 0 and cuts nothing off.
                    clipSmallerThanFrame_ =
                        data.size() > 8 || b.top - originV_ > f.top || b.left - originH_ > f.left ||
                        b.bottom - originV_ < f.bottom || b.right - originH_ < f.right;
                }
                clipAll_ = false;
                // The clip is cut with the transform of this moment. Malformed scan lines are no
                // error here: pictureRegion then yields the bounding rectangle.
                clip_ = building() ? pictureRegion(data.data(), data.size(), t_, win_) : Region{};
                break;
            }
            case kOpBkPat:
                c_.bytes(bkPat_.bits, 8);
                // The old-style pattern replaces the colour one; a pixel pattern left in place
                // would still be handed on by inkOf().
                bkPat_.pix.reset();
                break;
            case kOpTxFont:
                txt_.fontId = c_.s16();
                break;
            case kOpTxFace:
                txt_.face = c_.u8();
                break;
            case kOpTxMode:
                txt_.mode = c_.s16();
                break;
            case kOpSpExtra:
                // A signed 16.16 fixed-point number: 0x00018000 is 1.5.
                txt_.spaceExtra = c_.s32() / 65536.0;
                break;
            case kOpPnSize:
                // Height comes before width, as pairs in this stream mostly have the vertical
                // value first.
                pnH_ = c_.s16();
                pnW_ = c_.s16();
                break;
            case kOpPnMode:
                pnMode_ = c_.u16();
                break;
            case kOpPnPat:
                c_.bytes(pnPat_.bits, 8);
                pnPat_.pix.reset();
                break;
            case kOpFillPat:
                c_.bytes(fillPat_.bits, 8);
                fillPat_.pix.reset();
                break;
            case kOpOvSize:
                ovSize_.v = c_.s16();
                ovSize_.h = c_.s16();
                break;
            case kOpOrigin: {
                const int16_t dh = c_.s16(), dv = c_.s16();
                // Later coordinates are in the moved system; the pen stays where it was.
                originH_ += dh;
                originV_ += dv;
                // Moving the pen with the origin keeps it on its pixel: a pen at h 5 after an
                // Origin of 10 is at 15, and ox has grown by 10 as well.
                penH0_ += dh;
                penV0_ += dv;
                updateTransform();
                break;
            }
            case kOpTxSize:
                txt_.size = c_.s16();
                break;
            case kOpFgColor:
                fg_ = oldColor(c_.u32());
                break;
            case kOpBkColor:
                bk_ = oldColor(c_.u32());
                break;
            case kOpTxRatio: {
                // Both numerators come first, then both denominators, vertical before horizontal.
                // A zero denominator gives a ratio of 1; 3 over 2 gives 1.5.
                const int16_t nv = c_.s16(), nh = c_.s16(), dv = c_.s16(), dh = c_.s16();
                txt_.ratioH = dh ? double(nh) / dh : 1;
                txt_.ratioV = dv ? double(nv) / dv : 1;
                break;
            }
            case 0x0011:  // version: one byte
                c_.skip(1);
                break;
            case kOpBkPixPat:
                good = pixPat(bkPat_);
                break;
            case kOpPnPixPat:
                good = pixPat(pnPat_);
                break;
            case kOpFillPixPat:
                good = pixPat(fillPat_);
                break;
            case kOpPnLocHFrac:
                c_.skip(2);
                break;
            case kOpChExtra:
                txt_.charExtra = c_.s16();
                break;
            case kOpRGBFgCol:
                fg_ = rgbWords(c_);
                break;
            case kOpRGBBkCol:
                bk_ = rgbWords(c_);
                break;
            case kOpHiliteMode:
                hiliteNext_ = true;
                break;
            case kOpHiliteColor:
                hilite_ = rgbWords(c_);
                break;
            case kOpDefHilite:
                hilite_ = kDefaultHilite;
                break;
            case kOpOpColor:
                c_.skip(6);
                break;
            case kOpLine: {
                const int16_t v0 = c_.s16(), h0 = c_.s16(), v1 = c_.s16(), h1 = c_.s16();
                if (!c_.ok()) break;
                countDrawing();
                line({h0, v0}, {h1, v1});
                break;
            }
            case kOpLineFrom: {
                const int16_t v1 = c_.s16(), h1 = c_.s16();
                if (!c_.ok()) break;
                countDrawing();
                // The start point is passed by value, so it is not disturbed when line() moves the
                // pen to the end point.
                line({penH0_, penV0_}, {h1, v1});
                break;
            }
            case kOpShortLine: {
                const int16_t v0 = c_.s16(), h0 = c_.s16();
                // The short forms have the horizontal offset first, unlike full points. The bytes
                // are signed, so each offset lies between -128 and 127.
                const auto dh = static_cast<int8_t>(c_.u8()), dv = static_cast<int8_t>(c_.u8());
                if (!c_.ok()) break;
                countDrawing();
                line({h0, v0}, {h0 + dh, v0 + dv});
                break;
            }
            case kOpShortLineFrom: {
                const auto dh = static_cast<int8_t>(c_.u8()), dv = static_cast<int8_t>(c_.u8());
                if (!c_.ok()) break;
                countDrawing();
                line({penH0_, penV0_}, {penH0_ + dh, penV0_ + dv});
                break;
            }
            case kOpLongText:
            case kOpDHText:
            case kOpDVText:
            case kOpDHDVText: {
                if (op == kOpLongText) {
                    txLoc_.v = c_.s16();
                    txLoc_.h = c_.s16();
                } else if (op == kOpDHText) {
                    // The offsets are unsigned and add up from the last text location, not from
                    // the pen: DHText by 10 and then by 5 puts the text 15 to the right of where
                    // LongText left it.
                    txLoc_.h += c_.u8();
                } else if (op == kOpDVText) {
                    txLoc_.v += c_.u8();
                } else {
                    txLoc_.h += c_.u8();
                    txLoc_.v += c_.u8();
                }
                // The count is one byte, so a run has at most 255 characters.
                const uint8_t n = c_.u8();
                std::string s(n, '\0');
                c_.bytes(s.data(), n);
                if (!c_.ok()) break;
                text(s);
                break;
            }
            case kOpFontName: {
                const uint16_t len = c_.u16();
                // The length counts what follows it. A name reaching beyond that end is damage;
                // bytes left over behind a shorter name are passed by the seek below.
                const int64_t endAt = c_.pos() + len;
                const int16_t id = c_.s16();
                const uint8_t n = c_.u8();
                std::string name(n, '\0');
                c_.bytes(name.data(), n);
                if (!c_.ok() || c_.pos() > endAt) {
                    good = false;
                    break;
                }
                c_.seek(endAt);
                // A number named again takes the new name only, which keeps text() from finding
                // two.
                std::erase_if(fontNames_, [&](const auto &e) { return e.first == id; });
                fontNames_.emplace_back(id, std::move(name));
                break;
            }
            case kOpShortComment:
                c_.skip(2);
                break;
            case kOpLongComment: {
                c_.skip(2);
                const uint16_t len = c_.u16();
                c_.skip(len);
                break;
            }
            case kOpCompressedQuickTime:
            case kOpUncompressedQuickTime:
                if (!quickTime(op, at)) {
                    good = false;
                    report_.damaged = true;
                }
                break;
            default: {
                // Everything else is passed over by its rule in the opcode table.
                const OpcodeRule r = opcodeRule(op);
                int64_t n = 0;
                switch (r.data) {
                    case OpData::FixedBytes:
                        n = r.bytes;
                        break;
                    case OpData::LengthWord:
                        n = c_.u16();
                        break;
                    case OpData::Long32:
                        // Read as signed, so a length of 0x80000000 or more turns negative and is
                        // caught below.
                        n = c_.s32();
                        break;
                    case OpData::SizeWord:
                        // The size counts its own two bytes: 10 leaves 8 to skip. The cast keeps
                        // the result unsigned, so it never meets the test for negative lengths.
                        n = static_cast<uint16_t>(c_.u16() - 2u);
                        break;
                    case OpData::CountByte:
                        // Fixed bytes stand before the count and must be passed first.
                        c_.skip(r.bytes);
                        n = c_.u8();
                        break;
                    case OpData::LongComment:
                        c_.skip(2);
                        n = c_.u16();
                        break;
                    case OpData::PixPat:
                    case OpData::Stop:
                        break;  // every such opcode is acted on above
                }
                // A negative 32-bit length cannot be a real picture's: the stream is damaged.
                if (n < 0) {
                    good = false;
                    break;
                }
                c_.skip(n);
                break;
            }
        }
        if (!good || !c_.ok()) {
            // quickTime() has reported its own damage already, and this general message must not
            // replace the more exact one.
            if (!report_.damaged) fail(at, "opcode data runs past the end");
            break;
        }
        if (report_.overWork || p_.stopped()) break;
    }
    // The last QuickTime image has no successor to record its failure, so the same test is made
    // once more at the end.
    if (qtFailed_ && !qtFallbackSeen_) report_.quickTimeFailed = true;
    report_.onlyBand =
        report_.pixelBands == 1 && report_.drawingOpcodes == 0 && report_.quickTimeImages == 0;
    return report_;
}

}  // namespace

bool readPictureHeader(ByteSource &src, const PictureStart &start, PictureHeader &h) {
    h = PictureHeader{};
    h.start = start;
    Cursor c(src, start.offset, INT64_MAX);
    c.skip(2);  // picSize: the low 16 bits of the size, not used
    h.frame = c.rect();
    uint8_t b = 0;
    // Passes over up to 4095 zero bytes to the version opcode. That also takes in the high byte of
    // version 2's two-byte opcode, so both versions are found by one loop.
    for (int i = 0; i < 4096 && c.ok(); ++i) {
        b = c.u8();
        if (b != 0) break;
    }
    if (!c.ok() || b != kOpVersion) return false;
    const uint8_t v = c.u8();
    if (v == 1) {
        h.version = 1;
        h.streamStart = c.pos();
    } else if (v == 2) {
        h.version = 2;
        c.skip(1);
        // Set before the look ahead at the HeaderOp, so run() meets that opcode again and passes
        // over it like any other.
        h.streamStart = c.pos();
        // A HeaderOp right behind the version: the extended form gives the picture's own
        // resolution and its frame at that resolution.
        const int64_t base = start.offset;
        if ((c.pos() - base) & 1) c.skip(1);
        if (c.u16() == kOpHeaderOp) {
            const auto kind = static_cast<int16_t>(c.u16());
            c.skip(2);
            if (kind == -2) {
                const int32_t hr = c.s32(), vr = c.s32();
                const Rect sr = c.rect();
                // Resolutions or a rectangle that make no sense leave the picture a plain one,
                // with `extended` false, instead of refusing it.
                if (c.ok() && hr > 0 && vr > 0 && sr.right > sr.left && sr.bottom > sr.top) {
                    h.extended = true;
                    // 16.16 fixed point: 0x00480000 is 72 dots per inch.
                    h.hRes = hr / 65536.0;
                    h.vRes = vr / 65536.0;
                    h.srcRect = sr;
                }
            }
        }
    } else {
        return false;
    }
    // An empty or inverted frame is refused along with a stream that ended early; h may be partly
    // filled in either case.
    return c.ok() && h.frame.right > h.frame.left && h.frame.bottom > h.frame.top;
}

void CanvasPainter::image(const ImageDraw &d) {
    const Region cl = c_.clipToStrip(*d.clip);
    if (cl.empty()) return;
    const int64_t dw = d.dst.right - d.dst.left, dh = d.dst.bottom - d.dst.top;
    if (dw <= 0 || dh <= 0) return;
    // Destination pixel to source pixel, as CopyBits stretches: nearest by pixel centres.
    std::vector<int32_t> colOf(static_cast<size_t>(c_.width()) + 1, -1);
    int32_t lastIndex = -1;
    const uint32_t *colours = nullptr;
    const uint8_t *bits = nullptr;
    for (int32_t y = cl.top(); y < cl.bottom(); ++y) {
        const Region::Spans s = cl.row(y);
        if (s.begin == s.end) continue;
        // Adding half the source height picks the source row nearest the destination row's centre:
        // 2 rows stretched to 4 give (2y + 1) / 4, which is 0, 0, 1, 1.
        const int64_t sy =
            d.srcTop + ((int64_t{y} - d.dst.top) * d.srcRectHeight + d.srcRectHeight / 2) / dh;
        // A source rectangle may reach beyond the image; destination rows that fall there keep
        // what they had.
        if (sy < 0 || sy >= d.srcHeight) continue;
        // A stretched image repeats rows, so a row is fetched only when the index changes. The
        // callback cannot go back, hence the test for a smaller index.
        if (sy != lastIndex) {
            if (sy < lastIndex) continue;
            // The data ended: the rest of the image stays undrawn, and the caller notices the
            // short data when it skips the remaining rows.
            if (!d.row(static_cast<int32_t>(sy), colours, bits)) return;
            lastIndex = static_cast<int32_t>(sy);
        }
        uint32_t *line = c_.row(y);
        for (const int32_t *p = s.begin; p != s.end; p += 2) {
            for (int32_t x = p[0]; x < p[1]; ++x) {
                // The same rule as for rows, in 64 bits so the product cannot overflow: 4 columns
                // shrunk to 2 give (4x + 2) / 2, so columns 1 and 3 are kept.
                const int64_t sx =
                    d.srcLeft +
                    ((int64_t{x} - d.dst.left) * d.srcRectWidth + d.srcRectWidth / 2) / dw;
                if (sx < 0 || sx >= d.srcWidth) continue;
                // bits is read only for one-bit images, because the && stops before it for others.
                line[x] = transfer(line[x], colours[sx], d.isBit, d.isBit && bits[sx], d.mode, d.fg,
                                   d.bk, d.hilite);
            }
        }
    }
}

// Each call starts from a fresh state, so bands drawn one after the other do not influence each
// other, except through the QuickTime memo the options may carry.
DrawReport drawPicture(ByteSource &src, const PictureHeader &h, Painter &p, const DrawOptions &o) {
    Interpreter in(src, h, p, o);
    return in.run();
}

}  // namespace zed::render
