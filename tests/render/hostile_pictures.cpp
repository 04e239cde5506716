/*
 * Builds PICT byte vectors that stay small while asking for a great deal of drawing or decoding.
 * The single-picture builders take an opened picture from start, append opcodes to that
 * PictBuilder, and call end before taking the bytes. QuickTime pictures go through quickTimeOp,
 * which wraps the image data in a matrix and an image description; for PNG, one flat image is
 * compressed once and the same bytes are repeated in each opcode. hostilePictures calls the
 * builders with their full-size arguments and pairs each result with a name.
 */
#include "render/hostile_pictures.h"

#include <png.h>

#include <cstring>

#include "support/pict_builder.h"

namespace zedtest {

namespace {

constexpr uint16_t kOpPnPat = 0x09;
constexpr uint16_t kOpFillPat = 0x0A;
constexpr uint16_t kOpFrameRect = 0x30;
constexpr uint16_t kOpPaintRect = 0x31;
constexpr uint16_t kOpFillRect = 0x34;
constexpr uint16_t kOpPaintOval = 0x51;
constexpr uint16_t kOpPaintPoly = 0x71;
constexpr uint16_t kOpLongComment = 0xA1;
constexpr uint16_t kOpLongReserved = 0x8100;  // a reserved opcode with a long length

// One rectangle serves as header bounds and clip, so drawing is confined to the square frame. The
// picture is left open: the caller adds its opcodes and then calls end.
PictBuilder start(int16_t side) {
    const Rect frame{0, 0, side, side};
    PictBuilder p;
    p.header(frame).version2().headerOp(frame).clip(frame);
    return p;
}

// One image description of 86 bytes for the codec type, size and depth.
void imageDescription(PictBuilder &d, const char *codec, uint16_t w, uint16_t h, int16_t depth,
                      uint32_t dataBytes) {
    // The size counts itself: 16 bytes up to the data reference index, 8 to the vendor, 8 of
    // quality, 12 of dimensions, 6 to the count, 32 of name and 4 at the end make 86. Adding a
    // field means changing it.
    d.u32(86);
    for (int i = 0; i < 4; ++i) d.u8(static_cast<uint8_t>(codec[i]));
    d.u32(0).u16(0).u16(0);           // reserved, data reference index
    d.u16(0).u16(0).u32(0x6170706C);  // version, revision, vendor 'appl'
    d.u32(0).u32(0x200);              // temporal, spatial quality
    d.u16(w).u16(h).u32(0x480000).u32(0x480000);
    d.u32(dataBytes).u16(1);
    Bytes name(32, 0);
    d.raw(name).u16(static_cast<uint16_t>(depth)).u16(0xFFFF);
}

// A CompressedQuickTime opcode with its data: a matrix scaling by `scale` (16.16), the image
// description and the image data.
void quickTimeOp(PictBuilder &p, const char *codec, uint16_t w, uint16_t h, int16_t depth,
                 const Bytes &data, int32_t scale) {
    // The body is built apart because its byte length must be written before it.
    PictBuilder b(2);
    b.u16(0);  // version
    const int32_t m[9] = {scale, 0, 0, 0, scale, 0, 0, 0, 0x40000000};
    for (int32_t v : m) b.u32(static_cast<uint32_t>(v));
    // Rect runs top, left, bottom, right, so the height comes before the width here, unlike in the
    // image description.
    b.u32(0).rect(Rect{}).u16(64).rect(Rect{0, 0, int16_t(h), int16_t(w)}).u32(0x200);
    b.u32(0);  // no mask
    imageDescription(b, codec, w, h, depth, static_cast<uint32_t>(data.size()));
    b.raw(data);
    p.op(0x8200).u32(static_cast<uint32_t>(b.size())).raw(b.bytes()).padEven();
}

void writeToVector(png_structp png, png_bytep data, png_size_t n) {
    auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// A PNG of side x side RGB pixels of one colour, at the strongest compression.
Bytes flatPng(uint32_t side) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here; the caller then gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, writeToVector, nullptr);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    // One row buffer serves every line, since all pixels are equal; the size is computed in
    // size_t, such as 5792 * 3 = 17376 bytes.
    std::vector<uint8_t> row(size_t{side} * 3);
    for (size_t i = 0; i < row.size(); i += 3) {
        row[i] = 40;
        row[i + 1] = 120;
        row[i + 2] = 200;
    }
    for (uint32_t y = 0; y < side; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

HostileBytes hostileFrame(int16_t side) {
    PictBuilder p = start(side);
    p.op(kOpPaintRect)
        .rect({int16_t(side / 4), int16_t(side / 4), int16_t(side / 2), int16_t(side / 2)});
    p.op(kOpPaintOval).rect({0, 0, side, side});
    return p.end().bytes();
}

HostileBytes hostileQuickTimeScale(int16_t side, int32_t scale) {
    PictBuilder p = start(side);
    Bytes pixels(16 * 16 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    // The shift turns a whole factor into 16.16, so scale must stay below 32768. At 4000 the
    // 16-pixel image spans 64000 pixels, wider than the largest frame.
    quickTimeOp(p, "raw ", 16, 16, 24, pixels, scale << 16);
    return p.end().bytes();
}

HostileBytes hostilePolygons(int16_t side, int count, int points) {
    PictBuilder p = start(side);
    for (int k = 0; k < count; ++k) {
        const auto n = static_cast<uint16_t>(points);
        // The size word counts itself, the 8-byte bounds and 4 bytes a point. With 16381 points it
        // is 65534; one more would give 65538 and no longer fit 16 bits.
        p.op(kOpPaintPoly).u16(static_cast<uint16_t>(10 + 4 * n)).rect({0, 0, side, side});
        for (int i = 0; i < n; ++i) {
            // Spreads the points evenly from 0 to side - 1, so points must be at least 2. For side
            // 32767 and 16381 points the step is about 2 pixels. Odd k swaps top and bottom.
            const auto h = static_cast<int16_t>(int64_t{i} * (side - 1) / (n - 1));
            const auto v = static_cast<int16_t>((i + k) % 2 ? side - 1 : 0);
            p.u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(h));
        }
    }
    return p.end().bytes();
}

HostileBytes hostileQuickTimePng(int16_t side, int images) {
    const Bytes png = flatPng(static_cast<uint32_t>(side));
    PictBuilder p = start(side);
    for (int i = 0; i < images; ++i)
        quickTimeOp(p, "png ", uint16_t(side), uint16_t(side), 24, png, 1 << 16);
    return p.end().bytes();
}

HostileBytes hostileRectangles(int16_t side, int count, bool frames) {
    PictBuilder p = start(side);
    const uint8_t checks[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    // The pattern is set once, ahead of the flood, so each rectangle costs only its opcode and 8
    // bytes.
    p.op(frames ? kOpPnPat : kOpFillPat).raw(Bytes(checks, checks + 8));
    for (int i = 0; i < count; ++i) {
        // Rectangles that each cover most of the frame, moved a little each time.
        const auto d = static_cast<int16_t>(i % (side / 8));
        p.op(frames ? kOpFrameRect : kOpFillRect)
            .rect({d, d, static_cast<int16_t>(side - d), static_cast<int16_t>(side - d)});
    }
    return p.end().bytes();
}

HostileBytes hostileLongLength(uint32_t length) {
    PictBuilder p = start(64);
    p.op(kOpPaintRect).rect({8, 8, 56, 56});
    // Inside the first 64 KiB of a longer file, where a reader that buffers its input does not
    // yet know the end.
    p.op(kOpLongComment).u16(100).u16(60000).zeros(60000);
    // The zeros take the file past 64 KiB while staying far short of a large declared length.
    p.op(kOpLongReserved).u32(length).zeros(10000);
    return p.end().bytes();
}

std::vector<HostilePicture> hostilePictures() {
    return {
        {"frame-32767", hostileFrame(32767)},
        {"quicktime-scale", hostileQuickTimeScale(32767, 4000)},
        {"polygon-16381", hostilePolygons(32767, 1, 16381)},
        {"quicktime-png-5792", hostileQuickTimePng(5792, 1)},
        {"quicktime-png-5792x9", hostileQuickTimePng(5792, 9)},
        {"quicktime-png-4096x9", hostileQuickTimePng(4096, 9)},
        {"rectangles-80000", hostileRectangles(2048, 80000, false)},
        {"frames-100000", hostileRectangles(2048, 100000, true)},
        {"polygons-15x16381", hostilePolygons(2048, 15, 16381)},
        {"long-length", hostileLongLength(1727351073u)},
    };
}

}  // namespace zedtest
