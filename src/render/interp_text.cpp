// Text: the text opcodes move the text location and hand the run to the painter.
#include "render/interpreter.h"

namespace zed::render {

bool Interpreter::opText(uint16_t op, int64_t) {
    Point &loc = port_.txLoc;
    if (op == kOpLongText) {
        loc.v = c_.s16();
        loc.h = c_.s16();
    } else if (op == kOpDHText) {
        loc.h += c_.u8();
    } else if (op == kOpDVText) {
        loc.v += c_.u8();
    } else {
        loc.h += c_.u8();
        loc.v += c_.u8();
    }
    const uint8_t n = c_.u8();
    std::string s(n, '\0');
    c_.bytes(s.data(), n);
    if (c_.ok()) text(s);
    return true;
}

void Interpreter::text(std::string_view bytes) {
    countDrawing();
    ++report_.textRuns;
    {
        // About a square of the text's size for each character.
        const double size = port_.txt.size > 0 ? port_.txt.size : 12;
        const double em = size * std::max(o_.scaleX, o_.scaleY);
        charge(static_cast<int64_t>(std::min(em * em, 1e12)) * static_cast<int64_t>(bytes.size()));
    }
    if (!building() || bytes.empty()) return;
    TextDraw t;
    t.style = port_.txt;
    for (const auto &[id, name] : port_.fontNames)
        if (id == t.style.fontId) t.style.fontName = name;
    // After HiliteMode, text that would invert under its ink highlights there instead.
    t.style.mode = static_cast<int16_t>(port_.highlighted(t.style.mode));
    t.x = port_.txLoc.h;
    t.y = port_.txLoc.v;
    t.bytes = bytes;
    const TextBounds tb = textBounds(t.style, t.x, t.y, bytes);
    t.bounds = tb;
    const bool seen = !outside(t_.y(std::floor(tb.top)), t_.y(std::ceil(tb.bottom)) + 1);
    bool drawn = drawing() && seen;
    if (drawn && t.style.mode == kHilite) {
        const Region reach =
            Region::rect(t_.x(std::floor(tb.left)), t_.y(std::floor(tb.top)),
                         t_.x(std::ceil(tb.right)) + 1, t_.y(std::ceil(tb.bottom)) + 1, win_) &
            clip();
        drawn = p_.readsPixels(reach);
    }
    double advance;
    if (drawn) {
        const Rgb &fg = port_.fg, &bk = port_.bk;
        t.paint.fg[0] = fg.r / 255.0;
        t.paint.fg[1] = fg.g / 255.0;
        t.paint.fg[2] = fg.b / 255.0;
        t.paint.bg[0] = bk.r / 255.0;
        t.paint.bg[1] = bk.g / 255.0;
        t.paint.bg[2] = bk.b / 255.0;
        const Rgb &hi = port_.hilite;
        t.paint.hilite[0] = hi.r / 255.0;
        t.paint.hilite[1] = hi.g / 255.0;
        t.paint.hilite[2] = hi.b / 255.0;
        t.paint.antialias = o_.antialias;
        t.clip = &clip();
        t.wholeClip = port_.clipAll;
        t.space = t_;
        advance = p_.text(t);
    } else {
        advance = measureText(t.style, bytes);
    }
    // The pen moves on by the text's width, the text location stays (DHText and DVText are
    // measured from it).
    port_.pnLoc = {port_.txLoc.h + static_cast<int32_t>(std::lround(advance)), port_.txLoc.v};
}

}  // namespace zed::render
