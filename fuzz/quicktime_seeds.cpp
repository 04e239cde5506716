// QuickTime seed pictures: each codec's data from libavcodec's encoder (or made here), wrapped
// in a 0x8200 opcode inside a version-2 picture.
#include "quicktime_seeds.h"

#include <cstring>
#include <utility>

#include "support/pict_builder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace zedfuzz {

namespace {

using zed::Rect;
using zedtest::Bytes;
using zedtest::PictBuilder;

// A smooth RGB test image, 3 bytes a pixel.
Bytes rgbImage(int w, int h) {
    Bytes px(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t *p = px.data() + (size_t(y) * w + x) * 3;
            // Dividing by w - 1 and h - 1 makes the ramps reach 255 at the last column and row, so
            // both sides must be at least 2. With w = 17, x = 8 gives 255 * 8 / 16 = 127.
            p[0] = uint8_t(255 * x / (w - 1));
            p[1] = uint8_t(255 * y / (h - 1));
            p[2] = uint8_t((x / 4 + y / 4) % 2 ? 200 : 40);
        }
    }
    return px;
}

// The constructor takes the five values that differ from image to image. The other members start
// as an identity matrix, no mask, no matte and the compressed opcode, and callers overwrite them
// for the variants.
struct SeedImage {
    SeedImage(const char *c, uint16_t w, uint16_t h, int16_t d, Bytes bytes)
        : codec(c), width(w), height(h), depth(d), data(std::move(bytes)) {}
    // Borrowed, so it must outlive this object. Exactly four characters are read from it, and no
    // terminator is needed.
    const char *codec;
    uint16_t width, height;
    int16_t depth;
    Bytes data;
    // Row by row, in 16.16 fixed point except the last column, which is 2.30: 0x10000 and
    // 0x40000000 are both 1.0. Items 0 and 4 scale x and y, items 6 and 7 move them.
    int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    Bytes mask;
    Bytes matte;
    // Written to the header separately from the matte's bytes, so whoever fills matte must set
    // this to its full size.
    uint32_t matteSize = 0;
    bool compressed = true;
};

// Builds an image description of 86 bytes, which its first field states. A field added or removed
// here must change that number too.
Bytes description(const char *codec, uint16_t w, uint16_t h, int16_t depth, size_t dataSize) {
    PictBuilder d(2);
    d.u32(86);
    for (int i = 0; i < 4; ++i) d.u8(uint8_t(codec[i]));
    d.u32(0).u16(0).u16(0).u16(0).u16(0).u32(0x6170706C).u32(0).u32(0x200);
    d.u16(w).u16(h).u32(0x480000).u32(0x480000).u32(uint32_t(dataSize)).u16(1);
    d.zeros(32).u16(uint16_t(depth)).u16(0xFFFF);
    return d.bytes();
}

// The opcode's data from its length on; the source rectangle is the whole image.
Bytes opcodeData(const SeedImage &s) {
    const Rect whole{0, 0, int16_t(s.height), int16_t(s.width)};
    PictBuilder body(2);
    body.u16(0);
    for (int32_t m : s.matrix) body.u32(uint32_t(m));
    // The matte size and, at the end, the mask size tell a reader how to split the bytes that
    // follow. The matte must therefore come first, then the mask, then the description and the
    // image data.
    body.u32(s.matteSize).rect({}).u16(64).rect(whole).u32(0x200).u32(uint32_t(s.mask.size()));
    body.raw(s.matte).raw(s.mask);
    body.raw(description(s.codec, s.width, s.height, s.depth, s.data.size())).raw(s.data);
    PictBuilder out(2);
    // The body is built on its own because its length goes in front of it. That length does not
    // count its own four bytes.
    return out.u32(uint32_t(body.size())).raw(body.bytes()).bytes();
}

// The picture: frame the image's size, a clip, the opcode, an optional fallback 1-bit bitmap
// of the same size, the end.
Bytes picture(const SeedImage &s, bool fallback) {
    const Rect frame{0, 0, int16_t(s.height), int16_t(s.width)};
    PictBuilder p;
    p.header(frame).version2().headerOp(frame).clip(frame);
    // Version-2 opcodes start at even offsets, and image data can have an odd length: the 45 pixel
    // bytes of qt-raw-8 need a pad byte. The pad stays outside the length that opcodeData wrote.
    p.op(s.compressed ? 0x8200 : 0x8201).raw(opcodeData(s)).padEven();
    if (fallback) {
        // Bitmap rows are whole 16-bit words: a width of 24 gives 39 / 16 * 2 = 4 bytes.
        const uint16_t rowBytes = uint16_t((s.width + 15) / 16 * 2);
        p.bitMapOp(zed::kOpBitsRect, rowBytes, frame, frame, frame);
        p.zeros(size_t(rowBytes) * s.height);
    }
    return p.end().bytes();
}

// 8BPS rows: the row lengths of each plane, then PackBits literals plane by plane.
Bytes planar8bps(int w, int h) {
    const Bytes px = rgbImage(w, h);
    std::vector<Bytes> rows;
    // Planes are the outer loop, so all red rows come before the green and blue ones. The length
    // table and the row data below both keep this order; a 12 x 6 image has 18 entries in each.
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < h; ++y) {
            Bytes row;
            for (int x = 0; x < w; ++x) row.push_back(px[(size_t(y) * w + x) * 3 + plane]);
            rows.push_back(zedtest::literalPackBits(row));
        }
    }
    PictBuilder b(2);
    for (const Bytes &r : rows) b.u16(uint16_t(r.size()));
    for (const Bytes &r : rows) b.raw(r);
    return b.bytes();
}

}  // namespace

// Every failure ends in an empty result, which callers take as "no such seed". Once the context
// exists, control always reaches the three free calls at the end, and these accept null pointers.
std::vector<uint8_t> encodeTestFrame(int codecId, int pixelFormat, int w, int h, int qscale) {
    const auto id = static_cast<AVCodecID>(codecId);
    const auto format = static_cast<AVPixelFormat>(pixelFormat);
    const AVCodec *codec = avcodec_find_encoder(id);
    if (!codec) return {};
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx) return {};
    ctx->width = w;
    ctx->height = h;
    ctx->pix_fmt = format;
    ctx->time_base = {1, 25};
    ctx->framerate = {25, 1};
    // Each frame is coded without reference to others, so the single packet can be decoded alone.
    ctx->gop_size = 1;
    ctx->thread_count = 1;
    if (qscale > 0) {
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        // The encoder takes its quality in lambda units, hence the conversion from a quantiser.
        ctx->global_quality = FF_QP2LAMBDA * qscale;
    }
    Bytes out;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    if (frame && packet && avcodec_open2(ctx, codec, nullptr) >= 0) {
        frame->format = format;
        frame->width = w;
        frame->height = h;
        // The buffer's layout comes from the format, width and height, so these are set first.
        // Rows may be padded, which is why pixels are addressed through linesize and not w.
        if (av_frame_get_buffer(frame, 0) >= 0) {
            const Bytes px = rgbImage(w, h);
            // swscale does not write PAL8, so the indices and the palette are filled by hand.
            // Palette entries are 32-bit ARGB in native byte order; entry 5 is 0xFF050505.
            if (format == AV_PIX_FMT_PAL8) {
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        frame->data[0][y * frame->linesize[0] + x] = px[(size_t(y) * w + x) * 3];
                    }
                }
                for (uint32_t i = 0; i < 256; ++i) {
                    const uint32_t argb = 0xFF000000u | i << 16 | i << 8 | i;
                    std::memcpy(frame->data[1] + 4 * i, &argb, 4);
                }
            } else if (SwsContext *sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, format,
                                                        SWS_POINT, nullptr, nullptr, nullptr)) {
                const uint8_t *src[4] = {px.data(), nullptr, nullptr, nullptr};
                const int stride[4] = {w * 3, 0, 0, 0};
                sws_scale(sws, src, stride, 0, h, frame->data, frame->linesize);
                sws_freeContext(sws);
            }
            frame->pts = 0;
            // The null frame starts draining, so an encoder that holds frames back still gives up
            // its packet. Only the first packet is kept.
            if (avcodec_send_frame(ctx, frame) >= 0 && avcodec_send_frame(ctx, nullptr) >= 0 &&
                avcodec_receive_packet(ctx, packet) >= 0) {
                out.assign(packet->data, packet->data + packet->size);
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

std::vector<uint8_t> quickTimeOpcodeData(const char codec[4], uint16_t width, uint16_t height,
                                         int16_t depth, const std::vector<uint8_t> &data) {
    return opcodeData(SeedImage{codec, width, height, depth, data});
}

std::vector<NamedPicture> quickTimeSeedPictures() {
    std::vector<NamedPicture> out;
    struct Encoded {
        const char *codec;
        AVCodecID id;
        AVPixelFormat format;
        uint16_t w, h;
        int16_t depth;
    };
    // The depth is the one written in the image description, not derived from the pixel format.
    // H.263 and H.261 have standard picture sizes, so their entries use 128 x 96 and 176 x 144.
    static const Encoded kEncoded[] = {
        {"jpeg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 24, 16, 24},
        {"mjpa", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ422P, 24, 16, 24},
        {"png ", AV_CODEC_ID_PNG, AV_PIX_FMT_RGBA, 17, 9, 32},
        {"tiff", AV_CODEC_ID_TIFF, AV_PIX_FMT_RGB24, 17, 9, 24},
        {"WRLE", AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24, 17, 9, 24},
        {"rle ", AV_CODEC_ID_QTRLE, AV_PIX_FMT_RGB24, 17, 9, 24},
        {"rpza", AV_CODEC_ID_RPZA, AV_PIX_FMT_RGB555, 16, 8, 16},
        {"cvid", AV_CODEC_ID_CINEPAK, AV_PIX_FMT_RGB24, 16, 8, 24},
        {"smc ", AV_CODEC_ID_SMC, AV_PIX_FMT_PAL8, 16, 8, 8},
        {"SVQ1", AV_CODEC_ID_SVQ1, AV_PIX_FMT_YUV410P, 16, 16, 24},
        {"h263", AV_CODEC_ID_H263, AV_PIX_FMT_YUV420P, 128, 96, 24},
        {"h261", AV_CODEC_ID_H261, AV_PIX_FMT_YUV420P, 176, 144, 24},
        {"tga ", AV_CODEC_ID_TARGA, AV_PIX_FMT_BGR24, 17, 9, 24},
        {"SGI ", AV_CODEC_ID_SGI, AV_PIX_FMT_RGB24, 17, 9, 24},
        {"mjp2", AV_CODEC_ID_JPEG2000, AV_PIX_FMT_RGB24, 16, 8, 24},
        {"mp4v", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 32, 16, 24},
        {"apcn", AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV422P10, 16, 16, 24},
        {"2vuy", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_UYVY422, 16, 8, 24},
    };
    for (const Encoded &e : kEncoded) {
        SeedImage s{e.codec, e.w, e.h, e.depth, encodeTestFrame(e.id, e.format, e.w, e.h)};
        // Which encoders exist depends on the libavcodec build, so the number of seeds can vary.
        if (s.data.empty()) continue;
        // Codes are padded to four characters with spaces, which the name drops: "rle " becomes
        // qt-rle.
        std::string name = std::string("qt-") + std::string(e.codec, 4);
        while (name.back() == ' ') name.pop_back();
        out.push_back({name, picture(s, false)});
        if (std::strcmp(e.codec, "jpeg") == 0) {
            out.push_back({name + "-fallback", picture(s, true)});
            SeedImage scaled = s;
            // Doubles x, triples y, then moves by 5 and 1, so the corner (24, 16) lands on (53,
            // 49). The picture's frame stays 24 x 16.
            scaled.matrix[0] = 2 << 16;
            scaled.matrix[4] = 3 << 16;
            scaled.matrix[6] = 5 << 16;
            scaled.matrix[7] = 1 << 16;
            out.push_back({name + "-matrix", picture(scaled, false)});
            SeedImage masked = s;
            PictBuilder rgn(2);
            // An 8 x 8 square in 28 bytes. Row 0 switches coverage on between 0 and 8, and the
            // same points at row 8 switch it off. 0x7FFF ends each row, and one more ends the
            // region.
            rgn.u16(28).rect({0, 0, 8, 8}).u16(0).u16(0).u16(8).u16(0x7FFF);
            rgn.u16(8).u16(0).u16(8).u16(0x7FFF).u16(0x7FFF);
            masked.mask = rgn.bytes();
            out.push_back({name + "-mask", picture(masked, false)});
        }
    }
    // Codecs without an encoder: hand-made 8BPS; noise for SVQ3 and mjpb (their failure path).
    out.push_back({"qt-8BPS", picture(SeedImage{"8BPS", 12, 6, 24, planar8bps(12, 6)}, false)});
    for (const char *codec : {"SVQ3", "mjpb"}) {
        Bytes noise(96);
        // The factor is odd, so the 96 bytes all differ modulo 256, and they are the same on every
        // run.
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 97 + 13);
        out.push_back(
            {std::string("qt-") + codec, picture(SeedImage{codec, 16, 16, 24, noise}, true)});
    }
    // Uncompressed pixels: 'raw ' at each direct depth, and the uncompressed opcode with a
    // grey matte.
    for (int16_t depth : {1, 8, 16, 24, 32, 40}) {
        const int w = 9, h = 5;
        // Depths above 32 are grey, with 32 added to the bits per pixel, so 40 means 8. Rows round
        // up to whole bytes: 9 pixels take 2 bytes at depth 1 and 27 at depth 24.
        const size_t rowBytes = (size_t(w) * (depth > 32 ? depth - 32 : depth) + 7) / 8;
        Bytes data(rowBytes * h);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 29);
        out.push_back({"qt-raw-" + std::to_string(depth),
                       picture(SeedImage{"raw ", uint16_t(w), uint16_t(h), depth, data}, false)});
    }
    {
        SeedImage s{"raw ", 6, 4, 24, Bytes(6 * 4 * 3, 0x55)};
        s.compressed = false;
        Bytes matteData(6 * 4);
        for (size_t i = 0; i < matteData.size(); ++i) matteData[i] = uint8_t(i * 10);
        // A matte is an image in its own right, a description followed by pixels. Its size covers
        // both, 86 + 24 = 110 bytes, so it is taken after the pixels are appended.
        s.matte = description("raw ", 6, 4, 40, matteData.size());
        s.matte.insert(s.matte.end(), matteData.begin(), matteData.end());
        s.matteSize = uint32_t(s.matte.size());
        out.push_back({"qt-uncompressed-matte", picture(s, false)});
    }
    return out;
}

}  // namespace zedfuzz
