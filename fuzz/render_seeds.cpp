// Drawing seed pictures for the renderer's fuzz target: each opcode family of QuickDraw in a
// small picture, assembled field by field so that every form of an opcode's data appears.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "render_driver.h"
#include "support/pict_builder.h"

namespace zedfuzz {

namespace {

using zed::Rect;
using zedtest::Bytes;
using zedtest::PictBuilder;
using zedtest::Rgb16;

constexpr Rect kFrame{0, 0, 120, 160};

// Opcodes with their data in the picture's version: words are aligned in version 2.
class Draw {
  public:
    explicit Draw(int version, Rect frame = kFrame) : version_(version) {
        b_.header(frame);
        if (version == 1) {
            b_.version1();
        } else {
            b_.version2().headerOp(frame);
        }
        b_.clip(frame);
    }
    PictBuilder &b() { return b_; }
    Draw &op(uint16_t opcode) {
        if (version_ == 2) b_.padEven();
        b_.op(opcode);
        return *this;
    }
    Draw &u8(uint8_t v) {
        b_.u8(v);
        return *this;
    }
    Draw &u16(uint16_t v) {
        b_.u16(v);
        return *this;
    }
    Draw &pt(int16_t v, int16_t h) { return u16(uint16_t(v)).u16(uint16_t(h)); }
    Draw &rect(Rect r) {
        b_.rect(r);
        return *this;
    }
    Draw &text(const std::string &s) {
        b_.u8(uint8_t(s.size()));
        for (char c : s) b_.u8(uint8_t(c));
        return *this;
    }
    Draw &pattern(uint64_t bits) {
        for (int i = 7; i >= 0; --i) b_.u8(uint8_t(bits >> (8 * i)));
        return *this;
    }
    Draw &rgb(uint16_t opcode, Rgb16 c) { return op(opcode).u16(c.red).u16(c.green).u16(c.blue); }
    // A region of rectangles' rows: each row band [v0, v1) covering [h0, h1), given as the
    // inversion points of the scan lines where the covered set changes.
    Draw &region(const std::vector<std::pair<int16_t, std::vector<int16_t>>> &lines, Rect box) {
        size_t words = 0;
        for (const auto &l : lines) words += 2 + l.second.size();
        u16(uint16_t(10 + 2 * words + 2)).rect(box);
        for (const auto &l : lines) {
            u16(uint16_t(l.first));
            for (int16_t h : l.second) u16(uint16_t(h));
            u16(0x7FFF);
        }
        return u16(0x7FFF);
    }
    Draw &polygon(const std::vector<std::pair<int16_t, int16_t>> &points) {
        int16_t top = 32767, left = 32767, bottom = -32768, right = -32768;
        for (auto [v, h] : points) {
            top = std::min(top, v), bottom = std::max(bottom, v);
            left = std::min(left, h), right = std::max(right, h);
        }
        u16(uint16_t(10 + 4 * points.size())).rect({top, left, bottom, right});
        for (auto [v, h] : points) pt(v, h);
        return *this;
    }
    Bytes end() {
        b_.end();
        return b_.bytes();
    }

  private:
    PictBuilder b_;
    int version_;
};

// A rectangle, a rounded one, an oval and an arc in every verb, then a polygon and a region,
// then the same-shape opcodes.
Bytes shapes(int version) {
    Draw d(version);
    d.op(0x0B).pt(12, 20);  // OvSize
    d.op(0x07).pt(2, 3);    // PnSize
    if (version == 2) d.rgb(0x1A, {0xFFFF, 0x2000, 0x1000}).rgb(0x1B, {0x1000, 0x8000, 0xE000});
    d.op(0x0A).pattern(0x8822882288228822ull);  // FillPat
    for (int verb = 0; verb < 5; ++verb) {
        const int16_t y = int16_t(4 + 22 * verb);
        d.op(uint16_t(0x30 + verb)).rect({y, 4, int16_t(y + 18), 34});
        d.op(uint16_t(0x40 + verb)).rect({y, 40, int16_t(y + 18), 70});
        d.op(uint16_t(0x50 + verb)).rect({y, 76, int16_t(y + 18), 106});
        d.op(uint16_t(0x60 + verb))
            .rect({y, 112, int16_t(y + 18), 156})
            .u16(uint16_t(45 * verb))
            .u16(uint16_t(verb % 2 ? -120 : 200));
    }
    for (int verb = 0; verb < 5; ++verb) {
        d.op(uint16_t(0x38 + verb)).op(uint16_t(0x48 + verb)).op(uint16_t(0x58 + verb));
        d.op(uint16_t(0x68 + verb)).u16(uint16_t(-90 + 30 * verb)).u16(270);
    }
    d.op(0x08).u16(10);  // PnMode patXor
    for (int verb = 0; verb < 5; ++verb) {
        d.op(uint16_t(0x70 + verb))
            .polygon({{10, 10}, {100, 30}, {20, 150}, {90, 140}, {int16_t(60 + verb), 5}});
        d.op(uint16_t(0x80 + verb))
            .region({{20, {20, 60, 90, 130}},
                     {50, {40, 60, 90, 110}},
                     {80, {20, 40, 110, 130}},
                     {100, {20, 130}}},
                    {20, 20, 100, 130});
    }
    for (int verb = 0; verb < 5; ++verb) d.op(uint16_t(0x78 + verb)).op(uint16_t(0x88 + verb));
    return d.end();
}

// Lines of every form in the pen's sizes and modes.
Bytes lines(int version) {
    Draw d(version);
    int16_t y = 6;
    for (uint16_t mode = 8; mode < 16; ++mode) {
        d.op(0x08).u16(mode).op(0x07).pt(int16_t(1 + mode % 3), int16_t(1 + mode % 4));
        d.op(0x09).pattern(mode % 2 ? 0xFF00FF00FF00FF00ull : 0xAA55AA55AA55AA55ull);
        d.op(0x20).pt(y, 4).pt(int16_t(y + 9), 150);                        // Line
        d.op(0x21).pt(int16_t(y + 2), 8);                                   // LineFrom
        d.op(0x22).pt(int16_t(y + 4), 60).u8(uint8_t(30)).u8(uint8_t(-3));  // ShortLine
        d.op(0x23).u8(uint8_t(-20)).u8(uint8_t(5));                         // ShortLineFrom
        y = int16_t(y + 14);
    }
    d.op(0x07).pt(0, 0).op(0x20).pt(2, 2).pt(118, 158);  // an empty pen draws nothing
    d.op(0x07).pt(40, 1).op(0x20).pt(60, 10).pt(60, 10);
    return d.end();
}

// Bit patterns, a dither pixel pattern and a full 8-bit pixel pattern as pen, fill and
// background.
Bytes patterns() {
    Draw d(2);
    d.op(0x02).pattern(0x0102040810204080ull);  // BkPat
    d.op(0x32).rect({0, 0, 60, 80});            // EraseRect
    d.op(0x09).pattern(0xF0F0F0F00F0F0F0Full);
    d.op(0x31).rect({0, 80, 60, 160});
    d.b().ditherPat(0x13, {0x8000, 0x4000, 0xC000});  // PnPixPat
    d.op(0x51).rect({60, 0, 120, 80});
    zed::PixMap pm = zedtest::makePixMap(8, 8, 8, 0);
    std::vector<Rgb16> palette;
    for (uint16_t i = 0; i < 4; ++i) palette.push_back({uint16_t(i * 0x5555), 0x3000, 0xFFFF});
    std::vector<Bytes> rows;
    for (int y = 0; y < 8; ++y) {
        Bytes row(pm.rowBytes & 0x7FFF);
        for (int x = 0; x < 8; ++x) row[x] = uint8_t((x + y) % 4);
        rows.push_back(row);
    }
    d.b().pixPat(0x14, pm, palette, rows);  // FillPixPat
    d.op(0x54).rect({60, 80, 120, 160});    // FillOval
    d.b().pixPat(0x12, pm, palette, rows);  // BkPixPat
    d.op(0x62).rect({10, 10, 110, 150}).u16(30).u16(100);
    d.op(0x0E).u16(0).u16(205).op(0x0F).u16(0).u16(69);  // FgColor red, BkColor yellow
    d.op(0x09).pattern(0x55AA55AA55AA55AAull).op(0x30).rect({20, 20, 100, 140});
    return d.end();
}

// Text in several fonts, sizes, faces and modes, with spacing and ratio.
Bytes text(int version) {
    Draw d(version);
    d.op(0x2C).u16(uint16_t(3 + 9)).u16(2000).text("Helvetica");  // FontName
    d.op(0x03).u16(2000).op(0x0D).u16(12);
    d.op(0x28).pt(16, 4).text("QuickDraw text 123");  // LongText
    static constexpr uint8_t kFaces[] = {1, 2, 4, 8, 16, 32, 64, 7};
    int16_t font = 0;
    for (uint8_t face : kFaces) {
        d.op(0x04).u8(face);
        d.op(0x03).u16(uint16_t(font));
        font = int16_t(font == 0 ? 20 : font + 1);
        d.op(0x0D).u16(uint16_t(9 + face % 13));
        d.op(0x2A).u8(12).text("Line");  // DVText
        d.op(0x29).u8(40).text("more");  // DHText
    }
    d.op(0x04).u8(0).op(0x05).u16(0);                                 // TxMode srcCopy
    d.op(0x06).u16(2).u16(0x8000).op(0x16).u16(1);                    // SpExtra 2.5, ChExtra 1
    d.op(0x10).pt(2, 3).pt(1, 2);                                     // TxRatio 3/2 by 2/1
    d.op(0x2B).u8(4).u8(8).text("spread and scaled");                 // DHDVText
    d.op(0x05).u16(2).op(0x28).pt(110, 2).text("\xA9 Xor \x8A\xD0");  // srcXor, MacRoman bytes
    d.op(0x03).u16(23).op(0x28).pt(60, 100).text("abgdp");            // Symbol
    d.op(0x05).u16(49).op(0x28).pt(80, 100).text("grey");             // grayishTextOr
    d.op(0x0D).u16(0).op(0x28).pt(100, 100).text("");                 // empty run
    return d.end();
}

// Origin moves and a clip region of several rectangles, shapes drawn through both.
Bytes originAndClip() {
    Draw d(2);
    d.op(0x01).region(
        {{10, {10, 70, 90, 150}}, {60, {10, 70, 90, 150}}, {70, {30, 130}}, {110, {30, 130}}},
        {10, 10, 110, 150});
    d.op(0x09).pattern(~0ull).op(0x31).rect({0, 0, 120, 160});
    d.op(0x0C).pt(-20, -30);  // Origin dh, dv: the coordinates move
    d.op(0x50).rect({20, 30, 80, 120});
    d.op(0x0C).pt(20, 30);
    d.op(0x01).u16(10).rect({40, 40, 80, 120});
    d.op(0x33).rect({0, 0, 120, 160});  // InvertRect
    d.op(0x01).u16(10).rect({0, 0, 0, 0});
    d.op(0x31).rect({0, 0, 120, 160});  // clipped away
    return d.end();
}

// Pixel opcodes placed, scaled, cut by their source rectangle and masked, in several modes.
Bytes pixels() {
    Draw d(2);
    PictBuilder &b = d.b();
    // A 1-bit bitmap stretched to twice its size, in srcOr.
    b.bitMapOp(0x90, 2, {0, 0, 8, 16}, {0, 0, 8, 16}, {4, 4, 20, 36}, 1);
    for (int y = 0; y < 8; ++y) b.u8(uint8_t(0xF0 >> (y % 4))).u8(uint8_t(0x0F << (y % 4)));
    // 8-bit indexed, only a part of it, shrunk, with a mask region.
    zed::PixMap pm = zedtest::makePixMap(8, 20, 10, 0);
    std::vector<Rgb16> palette;
    for (uint16_t i = 0; i < 16; ++i) palette.push_back({uint16_t(i << 12), uint16_t(~i << 12), 0});
    b.padEven();
    b.pixMapOp(0x98, pm, palette, {2, 3, 9, 17}, {30, 10, 40, 60}, 0);
    std::vector<Bytes> rows;
    for (int y = 0; y < 10; ++y) {
        Bytes row(pm.rowBytes & 0x7FFF);
        for (int x = 0; x < 20; ++x) row[x] = uint8_t((x ^ y) & 15);
        rows.push_back(row);
    }
    b.packedRows(rows, pm.rowBytes & 0x7FFF);
    b.padEven();
    pm = zedtest::makePixMap(8, 20, 10, 0);
    b.op(0x99);
    b.pixMapRecord(pm);
    b.u32(0).u16(0).u16(uint16_t(palette.size() - 1));
    for (size_t i = 0; i < palette.size(); ++i) {
        b.u16(uint16_t(i)).u16(palette[i].red).u16(palette[i].green).u16(palette[i].blue);
    }
    b.rect({0, 0, 10, 20}).rect({50, 80, 90, 150}).u16(2);
    b.u16(28).rect({50, 80, 90, 150}).u16(50).u16(80).u16(150).u16(0x7FFF);
    b.u16(70).u16(80).u16(150).u16(0x7FFF).u16(0x7FFF);
    b.packedRows(rows, pm.rowBytes & 0x7FFF);
    // 32-bit direct colour, component-packed, scaled up, in a blend mode.
    b.padEven();
    pm = zedtest::makePixMap(32, 12, 6, 4, 3);
    b.pixMapOp(0x9A, pm, {}, {0, 0, 6, 12}, {60, 0, 118, 70}, 32);
    rows.clear();
    for (int y = 0; y < 6; ++y) {
        Bytes row(36);
        for (int x = 0; x < 12; ++x) {
            row[x] = uint8_t(20 * x), row[12 + x] = uint8_t(40 * y), row[24 + x] = 0x80;
        }
        rows.push_back(row);
    }
    b.packedRows(rows, 48);
    // 16-bit direct colour, unpacked, transparent mode over the rest.
    b.padEven();
    pm = zedtest::makePixMap(16, 8, 4, 1);
    d.rgb(0x1B, {0xFFFF, 0xFFFF, 0xFFFF});
    b.pixMapOp(0x9A, pm, {}, {0, 0, 4, 8}, {70, 90, 110, 150}, 36);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) b.u16(uint16_t(x % 2 ? 0x7FFF : (x * 4) << 10 | y << 5));
    }
    return d.end();
}

// Colours of the old eight-colour model, comments, highlight and operation colours; an
// extended header at 144 dpi.
Bytes stateAndComments() {
    PictBuilder b;
    b.header(kFrame).version2().headerOp({0, 0, 240, 320}, 144 << 16, 144 << 16);
    b.clip({0, 0, 240, 320});
    b.op(0xA0).u16(130).op(0xA1).u16(100).u16(6).u32(0x41424344).u16(0);
    b.op(0x1C).op(0x1E).op(0x1D).u16(0xFFFF).u16(0).u16(0xFFFF);
    b.op(0x1F).u16(0x8000).u16(0x8000).u16(0x8000);
    b.op(0x0E).u32(409).op(0x0F).u32(341);  // blue on green
    b.op(0x0A).u32(0xCCCC3333).u32(0xCCCC3333);
    b.op(0x34).rect({10, 10, 230, 310});  // FillRect
    b.op(0x08).u16(32 + 2);               // addOver on a shape
    b.op(0x1A).u16(0x4000).u16(0x8000).u16(0xC000);
    b.op(0x31).rect({50, 50, 190, 270});
    b.op(0x15).u16(0x8000);  // PnLocHFrac
    b.op(0x20).u16(0).u16(0).u16(240).u16(320);
    b.op(0x00).op(0x02FF).u16(0);  // a reserved opcode of 2 bytes
    b.op(0x7F10).zeros(254);       // reserved 254-byte data
    return b.end().bytes();
}

// A polygon of many points (a star) and a region of many inversion points (a comb).
Bytes manyPoints() {
    Draw d(2);
    std::vector<std::pair<int16_t, int16_t>> star;
    for (int i = 0; i < 200; ++i) {
        const int r = i % 2 ? 55 : 20;
        const double a = 6.2831853 * i / 200;
        star.push_back({int16_t(60 + r * std::sin(a)), int16_t(80 + r * std::cos(a))});
    }
    d.op(0x71).polygon(star);
    std::vector<std::pair<int16_t, std::vector<int16_t>>> comb;
    for (int16_t y = 0; y < 120; y += 4) {
        std::vector<int16_t> xs;
        for (int16_t x = int16_t(y % 8); x < 160; x += 8) xs.push_back(x);
        if (xs.size() % 2) xs.pop_back();
        comb.push_back({y, xs});
    }
    comb.push_back({120, {}});
    d.op(0x83).region(comb, {0, 0, 120, 160});
    return d.end();
}

}  // namespace

std::vector<NamedPicture> drawingSeedPictures() {
    return {{"draw-shapes-v2", shapes(2)},     {"draw-shapes-v1", shapes(1)},
            {"draw-lines-v2", lines(2)},       {"draw-lines-v1", lines(1)},
            {"draw-patterns", patterns()},     {"draw-text-v2", text(2)},
            {"draw-text-v1", text(1)},         {"draw-origin-clip", originAndClip()},
            {"draw-pixels", pixels()},         {"draw-state-comments", stateAndComments()},
            {"draw-many-points", manyPoints()}};
}

}  // namespace zedfuzz
