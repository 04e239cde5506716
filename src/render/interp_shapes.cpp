// Shapes and lines: the rectangle, rounded rectangle, oval, arc, polygon and region opcodes
// in their five verbs, and the line opcodes, with the work each counts.
#include "render/interpreter.h"

namespace zed::render {

// The box is first cut to out_, so parts of a shape beyond the output cost nothing. A filled verb
// counts its area plus kRowWork a row. A frame counts its outline, but no more than the area,
// since a thick pen on a small box would otherwise count pixels twice: 100 by 50 with a pen of 2
// gives min(5000, 600) = 600, plus 100 times kRowWork.
int64_t Interpreter::shapeWork(int v, const DevRect &d) const {
    const int64_t w = std::min(d.right, out_.right) - std::max(d.left, out_.left);
    const int64_t h = std::min(d.bottom, out_.bottom) - std::max(d.top, out_.top);
    if (w <= 0 || h <= 0) return 0;
    if (v != kFrame) return w * h + kRowWork * h;
    const int64_t pen = std::max(penW(), penH());
    return std::min(w * h, 2 * (w + h) * pen) + 2 * kRowWork * h;
}

// The opcode number holds three fields: the shape family from bit 4 up, a "same shape as before"
// flag in bit 3 and the verb in bits 0 to 2. Opcode 0x59 thus gives family 2, same, verb 1: paint
// the last oval again. Operands are read before the verb is judged, so a reserved verb still
// leaves the stream at the next opcode.
bool Interpreter::opShape(uint16_t op, int64_t at) {
    const int family = (op - kOpFrameRect) >> 4;  // 0 rect .. 5 rgn
    const int v = op & 7;
    const bool same = op & 8;
    bool good = true;
    if (v <= kFill) countDrawing();
    switch (family) {
        case 0:
        case 1:
        case 2: {
            const Rect r = same ? lastRect_ : c_.rect();
            if (!c_.ok()) break;
            if (v > kFill) break;
            // Charged here and not in the shape methods, which return early when nothing is drawn:
            // the checking pass must count the same work as a drawing run.
            charge(shapeWork(v, dev(r)));
            if (family == 0) shapeRect(v, r);
            if (family == 1) shapeRRect(v, r);
            if (family == 2) shapeOval(v, r);
            break;
        }
        case 3: {
            Rect r = lastRect_;
            if (!same) r = c_.rect();
            // The "same" form reuses only the rectangle; both angles are in the stream either way.
            const int16_t start = c_.s16(), extent = c_.s16();
            if (!c_.ok() || v > kFill) break;
            charge(shapeWork(v, dev(r)));
            shapeArc(v, r, start, extent);
            break;
        }
        default: {
            // Polygons and regions are kept as their raw bytes, so the "same" forms run through
            // the same parsing as fresh data.
            std::vector<uint8_t> &last = family == 4 ? lastPoly_ : lastRgn_;
            if (!same) {
                std::vector<uint8_t> data;
                if (!readSized(data)) {
                    good = false;
                    break;
                }
                // Swapped in only after a complete read, so a failed one leaves the previous shape
                // untouched.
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
        return false;
    }
    return true;
}

bool Interpreter::opLine(uint16_t op, int64_t) {
    // The line starts at the pen location unless the opcode brings its own start, which the two
    // "from" forms do not.
    Point from = port_.pnLoc, to;
    if (op == kOpLine) {
        from.v = c_.s16();
        from.h = c_.s16();
    }
    if (op == kOpLine || op == kOpLineFrom) {
        to.v = c_.s16();
        to.h = c_.s16();
    } else {
        if (op == kOpShortLine) {
            from.v = c_.s16();
            from.h = c_.s16();
        }
        // Short lines hold signed byte offsets, horizontal first, whereas full points come
        // vertical first. From h 100, v 50 the bytes FE 03 lead to h 98, v 53.
        const auto dh = static_cast<int8_t>(c_.u8()), dv = static_cast<int8_t>(c_.u8());
        to = {from.h + dh, from.v + dv};
    }
    // On a short read the points are incomplete, so nothing is counted or drawn and the pen
    // location stays as it was.
    if (!c_.ok()) return true;
    countDrawing();
    line(from, to);
    return true;
}

// The common last step of the closed shapes: it cuts the region to the clip and picks pattern and
// mode by verb. Frame and paint take the pen's pattern and mode; erase and fill copy their own
// pattern whatever the pen mode is. Only kFrame looks at frame, so the other verbs may pass null.
void Interpreter::verb(int v, const Region &interior, const Region *frame) {
    if (!drawing()) return;
    const Region &cl = clip();
    switch (v) {
        case kFrame:
            if (frame) p_.fill(*frame & cl, inkOf(port_.pnPat, penMode()));
            break;
        case kPaint:
            p_.fill(interior & cl, inkOf(port_.pnPat, penMode()));
            break;
        case kErase:
            p_.fill(interior & cl, inkOf(port_.bkPat, kPatCopy));
            break;
        case kInvert:
            // With hiliteNext set, an invert becomes a fill in the hilite mode, with a default
            // Pattern in place of one from the port.
            if (port_.hiliteNext) {
                p_.fill(interior & cl, inkOf(Pattern{}, kHilite));
            } else {
                p_.invert(interior & cl);
            }
            break;
        case kFill:
            p_.fill(interior & cl, inkOf(port_.fillPat, kPatCopy));
            break;
        default:
            break;  // the reserved verbs 5 to 7 draw nothing
    }
}

void Interpreter::shapeRect(int v, const Rect &r) {
    // Recorded before any early return: a later "same" opcode needs this rectangle even if this
    // one was outside the window or the run draws nothing.
    lastRect_ = r;
    if (!drawing()) return;
    const DevRect d = dev(r);
    if (outside(d.top, d.bottom)) return;
    const Region in = Region::rect(d.left, d.top, d.right, d.bottom, win_);
    if (v == kFrame) {
        const int32_t w = penW(), ht = penH();
        if (w == 0 || ht == 0) return;
        // The pen lies inside the rectangle: with a pen 3 wide, a box from 10 to 50 has its hole
        // from 13 to 47. The outer edge therefore matches that of the painted shape.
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
    const int32_t ow = static_cast<int32_t>(std::lround(port_.ovSize.h * o_.scaleX));
    const int32_t oh = static_cast<int32_t>(std::lround(port_.ovSize.v * o_.scaleY));
    const Region in = roundRectRegion(d, ow, oh, win_);
    if (v == kFrame) {
        const int32_t w = penW(), ht = penH();
        if (w == 0 || ht == 0) return;
        const DevRect i{d.left + w, d.top + ht, d.right - w, d.bottom - ht};
        // The hole's corner ovals shrink by the pen on both sides, so a corner oval 16 wide with a
        // pen of 3 leaves one of 10, and the ring keeps its thickness round the corners.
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
        const Region f =
            in - ovalRegion({d.left + w, d.top + ht, d.right - w, d.bottom - ht}, win_);
        verb(v, in, &f);
    } else {
        verb(v, in, nullptr);
    }
}

// Keeps the angles as well as the rectangle, then cuts a wedge out of the full oval or its ring.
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
        // The wedge is taken from the outer box d, not the hole's, so framed and painted arcs are
        // cut at the same angles. Cutting the ring leaves the straight sides of the wedge undrawn.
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
    // The first 8 bytes are the stored bounding rectangle and each point takes 4 more, so 28 bytes
    // hold 5 points; a remainder under 4 bytes is ignored. The box is worked out from the points
    // themselves, not from the stored rectangle.
    if (data.size() < 8) return 0;
    const size_t n = (data.size() - 8) / 4;
    if (n == 0) return 0;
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
    // Edges are charged on the rows within the output even where they lie beside it: 100 such rows
    // of a 5-point polygon add 100 * (kRowWork + 80) to the box's area.
    return outputArea(d) + (rows > 0 ? rows * (kRowWork + 16 * static_cast<int64_t>(n)) : 0);
}

// A region's bounding box, and its data.
int64_t Interpreter::regionWork(const std::vector<uint8_t> &data) const {
    if (data.size() < 8) return 0;
    // The data opens with the bounding box as top, left, bottom, right. The byte count added below
    // stands for the parsing, so an intricate region costs more than a plain one of the same size.
    const auto t = static_cast<int16_t>(loadBE16(data.data())),
               l = static_cast<int16_t>(loadBE16(data.data() + 2)),
               b = static_cast<int16_t>(loadBE16(data.data() + 4)),
               r = static_cast<int16_t>(loadBE16(data.data() + 6));
    return outputArea(dev(Rect{t, l, b, r})) + static_cast<int64_t>(data.size());
}

void Interpreter::shapePoly(int v, const std::vector<uint8_t> &data) {
    if (!drawing()) return;
    // Bounding rectangle, then points (v, h).
    if (data.size() < 8) return;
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
    // The margin allows for rounding to whole pixels, and penH() for the frame's pen, which hangs
    // below the corners.
    if (outside(static_cast<int32_t>(std::floor(top)) - 1,
                static_cast<int32_t>(std::ceil(bottom)) + 1 + penH()))
        return;
    if (v == kFrame) {
        if (penW() == 0 || penH() == 0) return;
        std::vector<DevPoint> corners;
        corners.reserve(local.size());
        // Frames use the transform's integer positions, as line() does, rather than the rounding
        // applied to filled polygons further down.
        for (const Point &q : local) corners.push_back({double(t_.x(q.h)), double(t_.y(q.v))});
        const Region f = penPolyline(corners, penW(), penH(), p_.width(), win_);
        verb(v, f, &f);
        return;
    }
    // Points land on pixel corners: a polygon along a rectangle's corners fills the rectangle.
    for (DevPoint &p : pts) {
        // Halves go up for negative values too: -2.5 becomes -2, where lround would give -3.
        p.x = std::floor(p.x + 0.5);
        p.y = std::floor(p.y + 0.5);
    }
    // Its region holds up to a span for every two edges crossing a row. One that a painter
    // would not take whole (a document's page is one window) is built and drawn a slice of
    // rows at a time, so that its region stays bounded, until the painter is full.
    int64_t crossings = 0;
    // Sums the window rows that the edges span, with the modulo closing the last point to the
    // first. An upright rectangle 100 rows high gives 200 from its two sides and nothing from its
    // level edges, hence about 100 spans.
    for (size_t i = 0; i < pts.size(); ++i) {
        const DevPoint &a = pts[i], &b = pts[(i + 1) % pts.size()];
        const double y0 = std::max<double>(std::min(a.y, b.y), win_.top);
        const double y1 = std::min<double>(std::max(a.y, b.y), win_.bottom);
        if (y1 > y0) crossings += static_cast<int64_t>(y1 - y0);
    }
    if (p_.admits(crossings / 2)) {
        verb(v, polygonRegion(pts, win_, p_.width()), nullptr);
        return;
    }
    // More edges mean fewer rows a slice: 1024 points give 1024 rows, and beyond 2^20 points it
    // would still be one row. n is not zero here, as an empty point list returned earlier.
    const int64_t slice = std::max<int64_t>(1, kSliceEdgeRows / static_cast<int64_t>(n));
    const int64_t from = std::max<int64_t>(win_.top, static_cast<int64_t>(std::floor(top)) - 1);
    const int64_t to = std::min<int64_t>(win_.bottom, static_cast<int64_t>(std::ceil(bottom)) + 2);
    // Slices meet without sharing a row. An overlap would show with invert, where drawing a row
    // twice restores it.
    for (int64_t y = from; y < to && !p_.stopped(); y += slice) {
        const RowWindow part{static_cast<int32_t>(y),
                             static_cast<int32_t>(std::min<int64_t>(to, y + slice))};
        verb(v, polygonRegion(pts, part, p_.width()), nullptr);
    }
}

void Interpreter::shapeRgn(int v, const std::vector<uint8_t> &data) {
    if (!drawing() || data.size() < 8 || outside(data.data(), 0)) return;
    const Region in = pictureRegion(data.data(), data.size(), t_, win_);
    if (v == kFrame) {
        const int32_t w = penW(), ht = penH();
        if (w == 0 || ht == 0) return;
        // The frame is the band that eroding by the pen size takes away, so it stays within the
        // region, like the frames of the other shapes.
        const Region f = in - in.eroded(w, ht);
        verb(v, in, &f);
    } else {
        verb(v, in, nullptr);
    }
}

void Interpreter::line(Point from, Point to) {
    // The pen moves even when nothing is drawn, since the next line opcode without its own start
    // begins here.
    port_.pnLoc = to;
    {
        const int64_t dx = std::abs(t_.x(to.h) - t_.x(from.h)),
                      dy = std::abs(t_.y(to.v) - t_.y(from.v));
        // Steps across and down are added, plus one so that a single point still costs a pen's
        // width: 30 across and 40 down with a pen of 2 count 71 * 2 = 142.
        charge((dx + dy + 1) * std::max(penW(), penH()));
    }
    if (!drawing()) return;
    const int32_t w = penW(), ht = penH();
    if (w == 0 || ht == 0) return;
    const int32_t y0 = t_.y(from.v), y1 = t_.y(to.v);
    // The pen hangs below the line's path, so only the lower bound grows by its height.
    if (outside(std::min(y0, y1), std::max(y0, y1) + ht)) return;
    const Region r = penLine(t_.x(from.h), y0, t_.x(to.h), y1, w, ht, win_);
    p_.fill(r & clip(), inkOf(port_.pnPat, penMode()));
}

}  // namespace zed::render
