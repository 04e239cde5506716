// QuickTime images inside pictures: the opcode's parse with its hostile-data checks, decoding
// by codec type of images made here with libavcodec's own encoders (and by hand for the
// uncompressed and 8BPS layouts), the matrix, mask and matte, and failures that name the codec.
#include "render/quicktime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/pict_builder.h"
#include "zedpict_render.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

using zed::Rect;
using zed::render::QuickTimeImage;
using zedtest::Bytes;
using zedtest::PictBuilder;

// An RGB image, 3 bytes a pixel, rows top to bottom.
struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    const uint8_t *at(int x, int y) const { return px.data() + (size_t(y) * width + x) * 3; }
};

// Smooth ramps in red and green, a bright square in blue: colour order, orientation and
// offsets all show, and lossy codecs keep it well.
Rgb testImage(int w, int h) {
    Rgb img{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t *p = img.px.data() + (size_t(y) * w + x) * 3;
            p[0] = static_cast<uint8_t>(255 * x / (w - 1));
            p[1] = static_cast<uint8_t>(255 * y / (h - 1));
            const bool square = x >= w / 4 && x < w / 2 && y >= h / 4 && y < h / 2;
            p[2] = square ? 230 : 40;
        }
    }
    return img;
}

// Mean and largest absolute difference of the RGB samples; alpha must be opaque. The largest
// leaves out pixels within edgeMargin of the test image's square: a colour edge there is
// blurred by any codec that subsamples chroma, by up to half its step.
struct Diff {
    double mean = 0;
    int max = 0;
    bool opaque = true;
};
bool nearSquareEdge(const Rgb &img, int x, int y, int margin) {
    if (margin == 0) return false;
    const int l = img.width / 4, r = img.width / 2, t = img.height / 4, b = img.height / 2;
    const bool nearX = std::abs(x - l) < margin || std::abs(x - r) < margin;
    const bool nearY = std::abs(y - t) < margin || std::abs(y - b) < margin;
    return (nearX && y > t - margin && y < b + margin) ||
           (nearY && x > l - margin && x < r + margin);
}
Diff compare(const Rgb &want, const std::vector<uint8_t> &rgba, int edgeMargin = 0) {
    Diff d;
    if (rgba.size() != size_t(want.width) * want.height * 4) {
        d.mean = 1e9;
        d.max = 1 << 30;
        return d;
    }
    double sum = 0;
    for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
            const size_t i = size_t(y) * want.width + x;
            const bool edge = nearSquareEdge(want, x, y, edgeMargin);
            for (int k = 0; k < 3; ++k) {
                const int e = std::abs(int(rgba[i * 4 + k]) - int(want.px[i * 3 + k]));
                sum += e;
                if (!edge) d.max = std::max(d.max, e);
            }
            d.opaque = d.opaque && rgba[i * 4 + 3] == 255;
        }
    }
    d.mean = sum / (double(want.width) * want.height * 3);
    return d;
}

// Encodes one frame with libavcodec's encoder for the codec, from RGB through swscale into the
// encoder's format (or the palette's indices for PAL8). Empty when there is no such encoder.
Bytes encode(AVCodecID id, AVPixelFormat format, const Rgb &img,
             const std::vector<uint32_t> &palette = {},
             const std::function<void(AVCodecContext *)> &tune = {}) {
    const AVCodec *codec = avcodec_find_encoder(id);
    if (!codec) return {};
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->width = img.width;
    ctx->height = img.height;
    ctx->pix_fmt = format;
    ctx->time_base = {1, 25};
    ctx->framerate = {25, 1};
    ctx->gop_size = 1;
    ctx->thread_count = 1;
    if (tune) tune(ctx);
    Bytes out;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVFrame *frame = av_frame_alloc();
    frame->format = format;
    frame->width = img.width;
    frame->height = img.height;
    if (av_frame_get_buffer(frame, 0) < 0) return out;
    if (format == AV_PIX_FMT_PAL8) {
        for (int y = 0; y < img.height; ++y) {
            for (int x = 0; x < img.width; ++x) {
                const uint8_t *p = img.at(x, y);
                const uint32_t argb =
                    0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                size_t index = 0;
                while (index + 1 < palette.size() && palette[index] != argb) ++index;
                frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(index);
            }
        }
        std::memcpy(frame->data[1], palette.data(), palette.size() * 4);
    } else {
        SwsContext *sws = sws_getContext(
            img.width, img.height, AV_PIX_FMT_RGB24, img.width, img.height, format,
            SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        const uint8_t *src[4] = {img.px.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {img.width * 3, 0, 0, 0};
        sws_scale(sws, src, srcStride, 0, img.height, frame->data, frame->linesize);
        sws_freeContext(sws);
    }
    frame->pts = 0;
    AVPacket *packet = av_packet_alloc();
    avcodec_send_frame(ctx, frame);
    avcodec_send_frame(ctx, nullptr);
    if (avcodec_receive_packet(ctx, packet) >= 0)
        out.assign(packet->data, packet->data + packet->size);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

// The fields of one QuickTime opcode's data, from which bytes() writes it from the long data
// length on, as a picture holds it behind the opcode word.
struct QtOpcode {
    std::string codec = "raw ";
    uint16_t width = 0, height = 0;
    int16_t depth = 24;
    Bytes data;
    // 16.16 for the first two columns, 2.30 for the last: the identity by default.
    int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    Rect srcRect{};
    uint16_t mode = 64;
    Bytes mask;   // region bytes
    Bytes matte;  // matte description and data
    uint32_t matteSize = 0;
    int16_t colorTableId = -1;
    Bytes descExtra;        // colour table or extensions behind the 86 bytes
    int64_t dataSize = -1;  // the description's data size; -1 writes data.size()
    int64_t length = -1;    // the opcode's data length; -1 writes the true one

    Bytes description() const {
        PictBuilder d(2);
        d.u32(uint32_t(86 + descExtra.size()));
        for (int i = 0; i < 4; ++i) d.u8(uint8_t(codec[i]));
        d.u32(0).u16(0).u16(0);           // reserved, data reference index
        d.u16(0).u16(0).u32(0x6170706C);  // version, revision, vendor 'appl'
        d.u32(0).u32(0x200);              // temporal, spatial quality
        d.u16(width).u16(height).u32(0x480000).u32(0x480000);
        d.u32(uint32_t(dataSize < 0 ? data.size() : size_t(dataSize))).u16(1);
        Bytes name(32, 0);
        name[0] = 4;
        std::memcpy(name.data() + 1, "test", 4);
        d.raw(name).u16(uint16_t(depth)).u16(uint16_t(colorTableId)).raw(descExtra);
        return d.bytes();
    }
    Bytes bytes() const {
        PictBuilder b(2);
        b.u16(0);
        for (int32_t m : matrix) b.u32(uint32_t(m));
        b.u32(matteSize).rect(Rect{}).u16(mode).rect(srcRect).u32(0x200);
        b.u32(uint32_t(mask.size()));
        b.raw(matte).raw(mask).raw(description()).raw(data);
        Bytes body = b.bytes();
        PictBuilder out(2);
        out.u32(uint32_t(length < 0 ? body.size() : size_t(length))).raw(body);
        return out.bytes();
    }
};

// An uncompressed 24-bit image of the given size, every byte `fill`.
QtOpcode rawOpcode(uint16_t width, uint16_t height, uint8_t fill = 0) {
    QtOpcode op;
    op.width = width;
    op.height = height;
    op.data = Bytes(size_t(width) * height * 3, fill);
    return op;
}

// A 16 x 8 image of the codec type whose data is no image: 64 bytes of 0x33.
QtOpcode undecodable(const char *type) {
    QtOpcode op;
    op.codec = type;
    op.width = 16;
    op.height = 8;
    op.data = Bytes(64, 0x33);
    return op;
}

// A colour table as a description carries it: seed, flags, size (entries - 1), entries.
Bytes colorTable(const std::vector<uint32_t> &argb) {
    PictBuilder t(2);
    t.u32(0).u16(0).u16(uint16_t(argb.size() - 1));
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint8_t r = uint8_t(argb[i] >> 16), g = uint8_t(argb[i] >> 8), b = uint8_t(argb[i]);
        t.u16(uint16_t(i)).u16(uint16_t(r * 257)).u16(uint16_t(g * 257)).u16(uint16_t(b * 257));
    }
    return t.bytes();
}

// The parse of a copy of the opcode's bytes, which it keeps: the image points into them. It
// moves (the bytes stay where they are) but does not copy.
struct Parsed {
    Parsed() = default;
    Parsed(Parsed &&) = default;
    Parsed &operator=(Parsed &&) = default;
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;
    Bytes bytes;
    bool ok = false;
    QuickTimeImage img;
    size_t consumed = 0;
    std::string error;
};
Parsed parse(const Bytes &op, bool compressed = true) {
    Parsed p;
    p.bytes = op;
    p.ok = zed::render::parseQuickTime(p.bytes.data(), p.bytes.size(), compressed, p.img,
                                       p.consumed, p.error);
    return p;
}

// Parse and decode; the decode's message in error when it fails.
bool decode(const Bytes &op, std::vector<uint8_t> &rgba, std::string &error,
            bool compressed = true) {
    Parsed p = parse(op, compressed);
    if (!p.ok) {
        error = p.error;
        return false;
    }
    return zed::render::decodeQuickTime(p.img, rgba, error);
}

// ---- Decoding by codec type: images made by libavcodec's encoders -----------------------

struct CodecCase {
    const char *type;
    AVCodecID encoder;
    AVPixelFormat format;
    int width, height;
    double meanLimit;  // 0: lossless, every sample exact
    int maxLimit;
};

// Lossy limits: each codec's error on this smooth image as measured with Debian's libavcodec
// 59 (mean/max away from the square's edges: jpeg 0.8/3, mjpa 4:2:0 2.1/10, cvid 3.5/12,
// rpza 1.9/6, SVQ1 5.1/20, h263 1.2/5, h261 1.1/6, mjp2 0.5/2, mp4v 1.6/7, dvc 0.7/5, apcn
// 0.4/3, 2vuy and yuv2 1.2/4) with room for other encoder versions; far below what a swapped
// channel, a flipped or shifted image or a wrong range gives (a mean of 40 or more on this
// image).
const CodecCase kCodecCases[] = {
    {"png ", AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, 37, 23, 0, 0},
    {"tiff", AV_CODEC_ID_TIFF, AV_PIX_FMT_RGB24, 37, 23, 0, 0},
    {"WRLE", AV_CODEC_ID_BMP, AV_PIX_FMT_BGR24, 37, 23, 0, 0},
    {"rle ", AV_CODEC_ID_QTRLE, AV_PIX_FMT_RGB24, 37, 23, 0, 0},
    {"jpeg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ444P, 48, 32, 1.5, 8},
    {"mjpa", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 48, 32, 3.5, 24},
    {"cvid", AV_CODEC_ID_CINEPAK, AV_PIX_FMT_RGB24, 64, 48, 5, 30},
    {"rpza", AV_CODEC_ID_RPZA, AV_PIX_FMT_RGB555, 64, 48, 3, 12},
    {"SVQ1", AV_CODEC_ID_SVQ1, AV_PIX_FMT_YUV410P, 64, 48, 7, 40},
    {"h263", AV_CODEC_ID_H263, AV_PIX_FMT_YUV420P, 128, 96, 2.5, 12},
    {"h261", AV_CODEC_ID_H261, AV_PIX_FMT_YUV420P, 176, 144, 2, 14},
    {"tga ", AV_CODEC_ID_TARGA, AV_PIX_FMT_BGR24, 37, 23, 0, 0},
    {"SGI ", AV_CODEC_ID_SGI, AV_PIX_FMT_RGB24, 37, 23, 0, 0},
    {"mjp2", AV_CODEC_ID_JPEG2000, AV_PIX_FMT_RGB24, 48, 32, 1, 8},
    {"mp4v", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 64, 48, 3, 14},
    {"dvc ", AV_CODEC_ID_DVVIDEO, AV_PIX_FMT_YUV411P, 720, 480, 1.5, 12},
    {"apcn", AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV422P10, 64, 48, 1, 8},
    {"2vuy", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_UYVY422, 36, 23, 2.5, 12},
    {"yuv2", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUYV422, 36, 23, 2.5, 12},
};

class QuickTimeCodec : public ::testing::TestWithParam<CodecCase> {};

TEST_P(QuickTimeCodec, DecodesTheEncodersImage) {
    const CodecCase &c = GetParam();
    const Rgb want = testImage(c.width, c.height);
    QtOpcode op;
    op.codec = c.type;
    op.width = uint16_t(c.width);
    op.height = uint16_t(c.height);
    op.data = encode(c.encoder, c.format, want, {}, [](AVCodecContext *ctx) {
        // Best quality for the JPEG encoder, so the limit tests decoding, not the encoder.
        if (ctx->codec_id == AV_CODEC_ID_MJPEG) {
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = FF_QP2LAMBDA * 2;
            ctx->color_range = AVCOL_RANGE_JPEG;
        } else if (ctx->codec_id != AV_CODEC_ID_PNG && ctx->codec_id != AV_CODEC_ID_TIFF &&
                   ctx->codec_id != AV_CODEC_ID_BMP && ctx->codec_id != AV_CODEC_ID_QTRLE) {
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = FF_QP2LAMBDA * 2;
        }
    });
    if (op.data.empty()) GTEST_SKIP() << "libavcodec has no encoder for " << c.type;
    // 'yuv2' stores its chroma signed: the encoder's unsigned bytes, their top bit flipped.
    if (op.codec == "yuv2") {
        for (size_t i = 1; i < op.data.size(); i += 2) op.data[i] ^= 0x80;
    }
    ASSERT_TRUE(zed::render::quickTimeCodecKnown(op.codec.c_str()));
    std::vector<uint8_t> rgba;
    std::string error;
    ASSERT_TRUE(decode(op.bytes(), rgba, error)) << error;
    // Subsampled chroma spreads over up to 4 pixels (SVQ1's 4:1:0).
    const Diff d = compare(want, rgba, c.meanLimit == 0 ? 0 : 4);
    EXPECT_TRUE(d.opaque);
    if (c.meanLimit == 0) {
        EXPECT_EQ(d.max, 0) << "mean " << d.mean;
    } else {
        EXPECT_LE(d.mean, c.meanLimit) << "max " << d.max;
        EXPECT_LE(d.max, c.maxLimit) << "mean " << d.mean;
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, QuickTimeCodec, ::testing::ValuesIn(kCodecCases),
                         [](const ::testing::TestParamInfo<CodecCase> &info) {
                             std::string name;
                             for (const char *p = info.param.type; *p; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

// A 16-colour picture whose colours are not any standard table's: the palette codecs must
// take the description's own colour table.
std::vector<uint32_t> oddPalette() {
    std::vector<uint32_t> pal;
    for (int i = 0; i < 16; ++i) {
        pal.push_back(0xFF000000u | uint32_t((i * 37 + 11) & 0xFF) << 16 |
                      uint32_t((i * 91 + 70) & 0xFF) << 8 | uint32_t((250 - i * 13) & 0xFF));
    }
    return pal;
}
Rgb paletteImage(int w, int h, const std::vector<uint32_t> &pal) {
    Rgb img{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Flat 4 x 4 blocks, each of one colour: every block codec keeps it exactly.
            const uint32_t c = pal[((x / 4) + 3 * (y / 4)) % pal.size()];
            uint8_t *p = img.px.data() + (size_t(y) * w + x) * 3;
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
        }
    }
    return img;
}

// The 8-bit codecs that code indices, each made from a picture of the odd palette's
// colours: they must draw through the description's own colour table (GIF carries its own
// as well). 'smc ' and GIF encode a PAL8 frame; qtrle writes 8-bit rows from a GRAY8 frame,
// inverted (QuickTime's grey runs from white at 0), so there the inverted grey levels are
// the indices.
TEST(QuickTimePalette, IndexedCodecsTakeTheDescriptionsColourTable) {
    const std::vector<uint32_t> pal = oddPalette();
    std::vector<uint32_t> full = pal;
    full.resize(256, 0xFF000000u);
    const Rgb want = paletteImage(32, 24, pal);
    Rgb inverted = want;
    for (size_t i = 0; i < want.px.size(); i += 3) {
        const uint32_t argb = 0xFF000000u | uint32_t(want.px[i]) << 16 |
                              uint32_t(want.px[i + 1]) << 8 | want.px[i + 2];
        const auto index = uint8_t(std::find(pal.begin(), pal.end(), argb) - pal.begin());
        std::memset(inverted.px.data() + i, 255 - index, 3);
    }
    struct Case {
        const char *type;
        AVCodecID encoder;
        AVPixelFormat format;
        const Rgb &frame;
    } cases[] = {{"smc ", AV_CODEC_ID_SMC, AV_PIX_FMT_PAL8, want},
                 {"rle ", AV_CODEC_ID_QTRLE, AV_PIX_FMT_GRAY8, inverted},
                 {"gif ", AV_CODEC_ID_GIF, AV_PIX_FMT_PAL8, want}};
    for (const Case &c : cases) {
        QtOpcode op;
        op.codec = c.type;
        op.width = 32;
        op.height = 24;
        op.depth = 8;
        op.colorTableId = 0;
        op.descExtra = colorTable(pal);
        op.data = encode(c.encoder, c.format, c.frame, full);
        ASSERT_FALSE(op.data.empty()) << c.type;
        std::vector<uint8_t> rgba;
        std::string error;
        ASSERT_TRUE(decode(op.bytes(), rgba, error)) << c.type << ": " << error;
        EXPECT_EQ(compare(want, rgba).max, 0) << c.type;
    }
}

TEST(QuickTimeWindowsBitmap, WithoutItsFileHeader) {
    // Some writers leave the 14-byte file header off: the info header, colour table and rows
    // alone. 24-bit, and 8-bit with a colour table that sets where the rows start.
    const std::vector<uint32_t> pal = oddPalette();
    std::vector<uint32_t> full = pal;
    full.resize(256, 0xFF000000u);
    struct Case {
        AVPixelFormat format;
        Rgb image;
    } cases[] = {{AV_PIX_FMT_BGR24, testImage(13, 7)}, {AV_PIX_FMT_PAL8, paletteImage(12, 8, pal)}};
    for (const Case &c : cases) {
        QtOpcode op;
        op.codec = "WRLE";
        op.width = uint16_t(c.image.width);
        op.height = uint16_t(c.image.height);
        op.depth = c.format == AV_PIX_FMT_PAL8 ? 8 : 24;
        const Bytes file = encode(AV_CODEC_ID_BMP, c.format, c.image, full);
        ASSERT_GT(file.size(), 54u);
        ASSERT_EQ(file[0], 'B');
        op.data.assign(file.begin() + 14, file.end());
        std::vector<uint8_t> rgba;
        std::string error;
        ASSERT_TRUE(decode(op.bytes(), rgba, error)) << error;
        EXPECT_EQ(compare(c.image, rgba).max, 0) << op.depth;
    }
}

TEST(QuickTimeJpeg, BothDecodersAgree) {
    // 'jpeg' goes through libjpeg-turbo when the build has it, 'mjpa' always through
    // libavcodec: on a 4:4:4 image (no chroma to upsample) they differ by their inverse DCTs'
    // rounding only.
    const Rgb img = testImage(48, 32);
    QtOpcode op;
    op.width = 48;
    op.height = 32;
    op.data = encode(AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ444P, img, {}, [](AVCodecContext *ctx) {
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = FF_QP2LAMBDA * 4;
    });
    ASSERT_FALSE(op.data.empty());
    std::vector<uint8_t> viaJpeg, viaLibav;
    std::string error;
    op.codec = "jpeg";
    ASSERT_TRUE(decode(op.bytes(), viaJpeg, error)) << error;
    op.codec = "mjpa";
    ASSERT_TRUE(decode(op.bytes(), viaLibav, error)) << error;
    ASSERT_EQ(viaJpeg.size(), viaLibav.size());
    int worst = 0;
    for (size_t i = 0; i < viaJpeg.size(); ++i) {
        worst = std::max(worst, std::abs(int(viaJpeg[i]) - int(viaLibav[i])));
    }
    EXPECT_LE(worst, 3);
}

// 8BPS: the row lengths of every plane (words), then each plane's rows in PackBits. Planes
// are red, green, blue for 24 bits.
TEST(QuickTime8BPS, PlanarPackBitsRows) {
    const Rgb want = testImage(20, 9);
    PictBuilder b(2);
    std::vector<Bytes> packed;
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < want.height; ++y) {
            Bytes row;
            for (int x = 0; x < want.width; ++x) row.push_back(want.at(x, y)[plane]);
            packed.push_back(zedtest::literalPackBits(row));
        }
    }
    for (const Bytes &row : packed) b.u16(uint16_t(row.size()));
    for (const Bytes &row : packed) b.raw(row);
    QtOpcode op;
    op.codec = "8BPS";
    op.width = 20;
    op.height = 9;
    op.data = b.bytes();
    std::vector<uint8_t> rgba;
    std::string error;
    ASSERT_TRUE(decode(op.bytes(), rgba, error)) << error;
    EXPECT_EQ(compare(want, rgba).max, 0);
}

// ---- Uncompressed pixels ----------------------------------------------------------------

// Rows of the test image in a depth's big-endian layout, padded to rowBytes.
Bytes rawRows(const Rgb &img, int depth, size_t rowBytes) {
    Bytes out;
    for (int y = 0; y < img.height; ++y) {
        Bytes row;
        for (int x = 0; x < img.width; ++x) {
            const uint8_t *p = img.at(x, y);
            if (depth == 16) {
                const uint16_t v = uint16_t((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
                row.push_back(uint8_t(v >> 8));
                row.push_back(uint8_t(v));
            } else if (depth == 24) {
                row.insert(row.end(), p, p + 3);
            } else {
                row.push_back(0);
                row.insert(row.end(), p, p + 3);
            }
        }
        row.resize(rowBytes, 0);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// 5-bit samples widened as the decoder does: the top bits repeated below.
Rgb as555(const Rgb &img) {
    Rgb out = img;
    for (uint8_t &v : out.px) v = uint8_t((v & 0xF8) | (v >> 5));
    return out;
}

struct RawCase {
    int depth;
    size_t padding;   // bytes behind each row
    size_t trailing;  // bytes behind the last row, fewer than the rows
};
class QuickTimeRaw : public ::testing::TestWithParam<RawCase> {};

TEST_P(QuickTimeRaw, DirectDepths) {
    const RawCase c = GetParam();
    const Rgb img = testImage(13, 7);
    const size_t rowBytes = size_t(13) * (c.depth / 8) + c.padding;
    for (bool compressedOpcode : {true, false}) {
        QtOpcode op;
        op.codec = "raw ";
        op.width = 13;
        op.height = 7;
        op.depth = int16_t(c.depth);
        op.data = rawRows(img, c.depth, rowBytes);
        op.data.resize(op.data.size() + c.trailing, 0xEE);
        std::vector<uint8_t> rgba;
        std::string error;
        ASSERT_TRUE(decode(op.bytes(), rgba, error, compressedOpcode)) << error;
        const Rgb want = c.depth == 16 ? as555(img) : img;
        const Diff d = compare(want, rgba);
        EXPECT_EQ(d.max, 0) << "depth " << c.depth << " padding " << c.padding;
        EXPECT_TRUE(d.opaque);
    }
}
INSTANTIATE_TEST_SUITE_P(Depths, QuickTimeRaw,
                         ::testing::Values(RawCase{16, 0, 0}, RawCase{16, 2, 0}, RawCase{24, 0, 0},
                                           RawCase{24, 1, 0}, RawCase{24, 2, 6}, RawCase{32, 0, 0},
                                           RawCase{32, 4, 0}, RawCase{32, 0, 3}));

TEST(QuickTimeRawIndexed, EightBitsThroughTheColourTable) {
    const std::vector<uint32_t> pal = oddPalette();
    const Rgb want = paletteImage(10, 6, pal);
    QtOpcode op;
    op.width = 10;
    op.height = 6;
    op.depth = 8;
    op.colorTableId = 0;
    op.descExtra = colorTable(pal);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) op.data.push_back(uint8_t(((x / 4) + 3 * (y / 4)) % 16));
    }
    std::vector<uint8_t> rgba;
    std::string error;
    ASSERT_TRUE(decode(op.bytes(), rgba, error)) << error;
    EXPECT_EQ(compare(want, rgba).max, 0);
}

TEST(QuickTimeRawIndexed, OneBitAndGreyTablesWithoutAColourTable) {
    // 1 bit: 0 white, 1 black. Grey 4 bits (depth 36): 0 white to 15 black.
    QtOpcode op;
    op.width = 9;
    op.height = 2;
    op.depth = 1;
    op.data = {0xA5, 0x80, 0x00, 0x00};  // rows of 2 bytes: 1010 0101 1, then white
    std::vector<uint8_t> rgba;
    std::string error;
    ASSERT_TRUE(decode(op.bytes(), rgba, error)) << error;
    const int bits[9] = {1, 0, 1, 0, 0, 1, 0, 1, 1};
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(rgba[x * 4], bits[x] ? 0 : 255) << x;
        EXPECT_EQ(rgba[(9 + x) * 4], 255) << x;
    }
    op.depth = 36;
    op.width = 4;
    op.height = 1;
    op.data = {0x0F, 0x5A};
    ASSERT_TRUE(decode(op.bytes(), rgba, error)) << error;
    const int grey[4] = {255, 0, 255 - 5 * 17, 255 - 10 * 17};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(rgba[x * 4 + 1], grey[x]) << x;
}

// ---- The header: matrix, source rectangle, mask, matte -----------------------------------

TEST(QuickTimeHeader, OffsetAndScaledMatrix) {
    QtOpcode op = rawOpcode(4, 3, 0x80);
    // x' = 2x + 10, y' = 3y + 20 (16.16 scale and translation).
    op.matrix[0] = 2 << 16;
    op.matrix[4] = 3 << 16;
    op.matrix[6] = 10 << 16;
    op.matrix[7] = 20 << 16;
    op.srcRect = {0, 0, 3, 4};
    Parsed p = parse(op.bytes());
    ASSERT_TRUE(p.ok) << p.error;
    zed::render::QuickTimeAffine a;
    ASSERT_TRUE(zed::render::quickTimeAffine(p.img, a));
    EXPECT_DOUBLE_EQ(a.xx, 2);
    EXPECT_DOUBLE_EQ(a.yy, 3);
    EXPECT_DOUBLE_EQ(a.xy, 0);
    EXPECT_DOUBLE_EQ(a.yx, 0);
    EXPECT_DOUBLE_EQ(a.x0, 10);
    EXPECT_DOUBLE_EQ(a.y0, 20);
    int dx = 0, dy = 0;
    EXPECT_FALSE(zed::render::quickTimeIsPlainCopy(p.img, dx, dy));

    // Unit scale and a whole-pixel offset: a plain copy to (10, 20); half a pixel is not.
    op.matrix[0] = op.matrix[4] = 1 << 16;
    p = parse(op.bytes());
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_TRUE(zed::render::quickTimeIsPlainCopy(p.img, dx, dy));
    EXPECT_EQ(dx, 10);
    EXPECT_EQ(dy, 20);
    op.matrix[6] = (10 << 16) + 0x8000;
    p = parse(op.bytes());
    EXPECT_FALSE(zed::render::quickTimeIsPlainCopy(p.img, dx, dy));

    // A 90° rotation: (x, y) -> (-y + 30, x).
    op.matrix[0] = 0;
    op.matrix[1] = 1 << 16;
    op.matrix[3] = -(1 << 16);
    op.matrix[4] = 0;
    op.matrix[6] = 30 << 16;
    op.matrix[7] = 0;
    p = parse(op.bytes());
    ASSERT_TRUE(zed::render::quickTimeAffine(p.img, a));
    EXPECT_DOUBLE_EQ(a.xx * 1 + a.xy * 2 + a.x0, 28);  // the point (1, 2)
    EXPECT_DOUBLE_EQ(a.yx * 1 + a.yy * 2 + a.y0, 1);

    // A matrix without an inverse is refused.
    std::fill(std::begin(op.matrix), std::end(op.matrix), 0);
    p = parse(op.bytes());
    EXPECT_FALSE(zed::render::quickTimeAffine(p.img, a));
}

TEST(QuickTimeHeader, SourceAreaClippedToTheImage) {
    QtOpcode op = rawOpcode(8, 5);
    op.srcRect = {1, 2, 50, 6};
    Parsed p = parse(op.bytes());
    ASSERT_TRUE(p.ok) << p.error;
    const Rect r = zed::render::quickTimeSourceArea(p.img);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.bottom, 5);
    EXPECT_EQ(r.right, 6);
    op.srcRect = {};
    p = parse(op.bytes());
    const Rect all = zed::render::quickTimeSourceArea(p.img);
    EXPECT_EQ(all.bottom, 5);
    EXPECT_EQ(all.right, 8);
}

TEST(QuickTimeHeader, MaskRegionAndModeAreHandedOn) {
    QtOpcode op = rawOpcode(2, 2);
    op.mode = 36;
    // A region of two rectangles: size, bounds, scan lines.
    PictBuilder rgn(2);
    rgn.u16(28).rect({0, 0, 4, 4}).u16(0).u16(0).u16(2).u16(0x7FFF);
    rgn.u16(2).u16(0).u16(2).u16(0x7FFF).u16(0x7FFF);
    op.mask = rgn.bytes();
    ASSERT_EQ(op.mask.size(), 28u);
    const Bytes bytes = op.bytes();
    Parsed p = parse(bytes);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.img.mode, 36);
    ASSERT_EQ(p.img.maskBytes, 28u);
    EXPECT_EQ(std::memcmp(p.img.mask, op.mask.data(), 28), 0);
    // The image behind the mask is still found.
    EXPECT_STREQ(p.img.codec, "raw ");
    EXPECT_EQ(p.img.dataBytes, 12u);
    EXPECT_EQ(p.consumed, bytes.size());
}

TEST(QuickTimeHeader, MatteBecomesTheAlpha) {
    const Rgb img = testImage(6, 4);
    // The matte: an 8-bit grey raw image (depth 40), as a deep mask: black shows the image,
    // white the picture behind it. Index 0 is white in the grey table, 255 black.
    QtOpcode matte;
    matte.width = 6;
    matte.height = 4;
    matte.depth = 40;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) matte.data.push_back(x < 3 ? 0 : 255);
    }
    const Bytes matteDesc = matte.description();
    for (bool countsDescription : {true, false}) {
        QtOpcode op;
        op.width = 6;
        op.height = 4;
        op.data = rawRows(img, 24, 18);
        op.matte = matteDesc;
        op.matte.insert(op.matte.end(), matte.data.begin(), matte.data.end());
        op.matteSize = uint32_t(countsDescription ? op.matte.size() : matte.data.size());
        std::vector<uint8_t> rgba;
        std::string error;
        ASSERT_TRUE(decode(op.bytes(), rgba, error)) << error;
        for (int x = 0; x < 6; ++x) {
            // Left half white: the image is transparent there; right half black: opaque.
            EXPECT_EQ(rgba[x * 4 + 3], x < 3 ? 0 : 255) << x << " " << countsDescription;
        }
        EXPECT_EQ(compare(img, rgba).max, 0);
    }
}

// ---- Failures -----------------------------------------------------------------------------

TEST(QuickTimeFailure, UnknownCodecIsNamed) {
    const QtOpcode op = undecodable("zzzz");
    EXPECT_FALSE(zed::render::quickTimeCodecKnown("zzzz"));
    std::vector<uint8_t> rgba;
    std::string error;
    EXPECT_FALSE(decode(op.bytes(), rgba, error));
    EXPECT_NE(error.find("QuickTime 'zzzz' data could not be decoded"), std::string::npos) << error;
    EXPECT_TRUE(rgba.empty());
}

TEST(QuickTimeFailure, DamagedDataOfEachCodecIsAnErrorNamingIt) {
    // Noise is no image for any of these decoders (a Windows bitmap's noise behind its "BM");
    // each failure names the codec.
    for (const char *type : {"SVQ3", "png ", "tiff", "jpeg", "WRLE", "mjpb"}) {
        QtOpcode op;
        op.codec = type;
        op.width = 16;
        op.height = 16;
        op.data = zedtest::randomRows(1, 64, 5)[0];
        if (op.codec == "WRLE") op.data[0] = 'B', op.data[1] = 'M';
        std::vector<uint8_t> rgba;
        std::string error;
        EXPECT_FALSE(decode(op.bytes(), rgba, error)) << type;
        EXPECT_EQ(error.rfind(std::string("QuickTime '") + type + "' data could not be decoded", 0),
                  0u)
            << error;
    }
}

TEST(QuickTimeFailure, DataSizeBeyondTheOpcode) {
    QtOpcode op = rawOpcode(4, 4, 1);
    op.dataSize = 49;
    const Parsed p = parse(op.bytes());
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find("does not fit"), std::string::npos) << p.error;
    EXPECT_EQ(p.consumed, op.bytes().size());  // the opcode can still be passed over
}

TEST(QuickTimeFailure, CutPictureDecodesWhatThereIs) {
    // The opcode's length says more than the picture holds: a cut file. PNG cannot do
    // without its end; raw rows that are there are drawn, the rest left transparent.
    const Rgb img = testImage(8, 6);
    QtOpcode op;
    op.width = 8;
    op.height = 6;
    op.data = rawRows(img, 24, 24);
    Bytes bytes = op.bytes();
    bytes.resize(bytes.size() - 24 * 2 - 5);
    Parsed p = parse(bytes);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.img.truncated);
    EXPECT_NE(p.error.find("past the end of the picture"), std::string::npos) << p.error;
    EXPECT_EQ(p.consumed, bytes.size());
    std::vector<uint8_t> rgba;
    std::string error;
    ASSERT_TRUE(zed::render::decodeQuickTime(p.img, rgba, error)) << error;
    // 91 bytes of 24-byte rows: rows 0 to 2 are whole and drawn, row 3 is cut short.
    Rgb top = img;
    top.height = 3;
    top.px.resize(8 * 3 * 3);
    EXPECT_EQ(compare(top, Bytes(rgba.begin(), rgba.begin() + 8 * 3 * 4)).max, 0);
    for (int y = 3; y < 6; ++y) EXPECT_EQ(rgba[(8 * y + 7) * 4 + 3], 0) << y;

    // Less than a quarter of the rows is no image.
    Bytes stub = op.bytes();
    stub.resize(stub.size() - 24 * 5 - 5);
    p = parse(stub);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(zed::render::decodeQuickTime(p.img, rgba, error));

    QtOpcode png;
    png.codec = "png ";
    png.width = 8;
    png.height = 6;
    png.data = encode(AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, img);
    ASSERT_FALSE(png.data.empty());
    bytes = png.bytes();
    bytes.resize(bytes.size() - png.data.size() / 2);
    p = parse(bytes);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(zed::render::decodeQuickTime(p.img, rgba, error));
    EXPECT_EQ(error, "QuickTime 'png ' data could not be decoded");
}

TEST(QuickTimeFailure, SizesBeyondTheLimitsAreRefusedBeforeDecoding) {
    QtOpcode op;
    op.width = 0xFFFF;
    op.height = 0xFFFF;
    op.data = Bytes(16, 0);
    Parsed p = parse(op.bytes());
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find("exceeds"), std::string::npos) << p.error;
    op.width = 0;
    op.height = 5;
    EXPECT_FALSE(parse(op.bytes()).ok);

    // Inside the limit, but more pixels than 100 bytes of any codec's data can hold: refused
    // by size, before the decoder makes its frame. 1024 x 1024 is decoded whatever the data.
    op.codec = "png ";
    op.width = 4000;
    op.height = 4000;
    op.data = Bytes(100, 0);
    p = parse(op.bytes());
    ASSERT_TRUE(p.ok) << p.error;
    std::vector<uint8_t> rgba;
    std::string error;
    EXPECT_FALSE(zed::render::decodeQuickTime(p.img, rgba, error));
    EXPECT_NE(error.find("100 bytes cannot hold an image of 4000 x 4000"), std::string::npos)
        << error;
    op.width = 1024;
    op.height = 1024;
    p = parse(op.bytes());
    EXPECT_FALSE(zed::render::decodeQuickTime(p.img, rgba, error));
    EXPECT_EQ(error, "QuickTime 'png ' data could not be decoded");  // the decoder said no

    // 2000 x 2000 from 1000 bytes: within what deflate reaches (1 Mi + 4 Mi pixels), beyond
    // what a JPEG can code (1 Mi + 1 Mi).
    op.width = 2000;
    op.height = 2000;
    op.data = Bytes(1000, 0);
    p = parse(op.bytes());
    EXPECT_FALSE(zed::render::decodeQuickTime(p.img, rgba, error));
    EXPECT_EQ(error, "QuickTime 'png ' data could not be decoded");
    op.codec = "jpeg";
    p = parse(op.bytes());
    EXPECT_FALSE(zed::render::decodeQuickTime(p.img, rgba, error));
    EXPECT_NE(error.find("1000 bytes cannot hold"), std::string::npos) << error;

    // The caller's own limit, below the layer's.
    const Rgb small = testImage(40, 30);
    QtOpcode png;
    png.codec = "png ";
    png.width = 40;
    png.height = 30;
    png.data = encode(AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, small);
    p = parse(png.bytes());
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(zed::render::decodeQuickTime(p.img, rgba, error, 1200)) << error;
    EXPECT_FALSE(zed::render::decodeQuickTime(p.img, rgba, error, 1199));
    EXPECT_NE(error.find("exceed the limit of 1199"), std::string::npos) << error;
    EXPECT_TRUE(rgba.empty());
}

TEST(QuickTimeFailure, HeaderSizesAreCheckedAgainstTheOpcode) {
    QtOpcode base = rawOpcode(2, 2);
    const Bytes good = base.bytes();
    ASSERT_TRUE(parse(good).ok);
    // Offsets from the data length on: matte size 42, mask size 68, the description's size 72.
    struct Case {
        size_t offset;
        uint32_t value;
        const char *what;
    } cases[] = {{42, 0x7FFFFFFF, "matte"},       {68, 0x7FFFFFFF, "mask"}, {68, 4, "mask"},
                 {72, 0x7FFFFFFF, "description"}, {72, 20, "description"},  {0, 10, "header"}};
    for (const Case &c : cases) {
        Bytes b = good;
        b[c.offset] = uint8_t(c.value >> 24);
        b[c.offset + 1] = uint8_t(c.value >> 16);
        b[c.offset + 2] = uint8_t(c.value >> 8);
        b[c.offset + 3] = uint8_t(c.value);
        if (c.offset == 0) b.resize(4 + c.value);
        const Parsed p = parse(b);
        EXPECT_FALSE(p.ok) << c.what;
        EXPECT_NE(p.error.find(c.what), std::string::npos) << p.error;
    }
    // A compressed opcode without an image description is an error; an uncompressed one is
    // an image that follows as a pixel opcode.
    PictBuilder bare(2);
    bare.u32(68).u16(0);
    for (int32_t m : base.matrix) bare.u32(uint32_t(m));
    bare.u32(0).rect({}).u16(0).rect({}).u32(0).u32(0);
    EXPECT_FALSE(parse(bare.bytes(), true).ok);
    const Parsed u = parse(bare.bytes(), false);
    EXPECT_TRUE(u.ok) << u.error;
    EXPECT_FALSE(u.img.hasImage);
}

TEST(QuickTimeFailure, EveryCutAndDamagedCopyIsHandled) {
    // Every prefix and every single-byte change of a small JPEG opcode: parse and decode
    // either succeed with a whole image or fail with a message (the sanitizers watch the
    // reads).
    QtOpcode op;
    op.codec = "jpeg";
    op.width = 16;
    op.height = 8;
    op.data = encode(AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, testImage(16, 8));
    ASSERT_FALSE(op.data.empty());
    const Bytes good = op.bytes();
    auto check = [](const Bytes &b) {
        Parsed p = parse(b);
        if (!p.ok) {
            EXPECT_FALSE(p.error.empty());
            return;
        }
        ASSERT_LE(p.img.data + p.img.dataBytes, p.bytes.data() + p.bytes.size());
        std::vector<uint8_t> rgba;
        std::string error;
        if (zed::render::decodeQuickTime(p.img, rgba, error)) {
            EXPECT_EQ(rgba.size(), size_t(p.img.width) * p.img.height * 4);
        } else {
            EXPECT_FALSE(error.empty());
        }
    };
    for (size_t n = 0; n < good.size(); n += 7) check(Bytes(good.begin(), good.begin() + n));
    for (size_t i = 0; i < good.size(); i += 3) {
        Bytes b = good;
        b[i] ^= 0xA5;
        check(b);
    }
}

// ---- Whole pictures through the renderer's C API ------------------------------------------

// A version-2 picture of the frame: the QuickTime opcode, then what follows it, then the end.
Bytes quickTimePicture(Rect frame, const QtOpcode &op, const Bytes &after = {}) {
    PictBuilder p;
    p.header(frame).version2().headerOp(frame).clip(frame);
    p.op(zed::render::kOpCompressedQuickTime).raw(op.bytes()).padEven().raw(after);
    return p.end().bytes();
}

// A 1-bit BitsRect over the rectangle, every pixel black: the fallback image.
Bytes blackBitmap(Rect r) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    const uint16_t rowBytes = uint16_t((w + 15) / 16 * 2);
    PictBuilder b(2);
    b.bitMapOp(zed::kOpBitsRect, rowBytes, r, r, r);
    b.raw(Bytes(size_t(rowBytes) * h, 0xFF));
    return b.bytes();
}

struct Rendered {
    int status = -1;
    std::string message;
    ZedRenderInfo info{};
    Rgb rgb;
};
// Opens, describes and reads the whole picture as RGB; maxPixels > 0 is the host's bound.
Rendered render(const Bytes &pict, int64_t maxPixels = 0) {
    Rendered out;
    ZedRender *r = zedRenderNew();
    if (maxPixels > 0) zedRenderSetMaxPixels(r, maxPixels);
    out.status = zedRenderOpenMemory(r, pict.data(), pict.size());
    out.message = zedRenderMessage(r);
    if (out.status == ZED_RENDER_OK && zedRenderGetInfo(r, &out.info) == ZED_RENDER_OK) {
        out.rgb = {out.info.width, out.info.height,
                   std::vector<uint8_t>(size_t(out.info.width) * out.info.height * 3)};
        const int rs = zedRenderReadLines(r, ZED_RENDER_RGB, out.rgb.px.data(), 0, out.info.height);
        if (rs != ZED_RENDER_OK) out.status = rs;
        // The open describes QuickTime images without decoding them: a decoder's refusal is
        // told with the lines.
        if (out.message.empty() || rs != ZED_RENDER_OK) out.message = zedRenderMessage(r);
    }
    zedRenderFree(r);
    return out;
}

QtOpcode pngOpcode(const Rgb &img) {
    QtOpcode op;
    op.codec = "png ";
    op.width = uint16_t(img.width);
    op.height = uint16_t(img.height);
    op.srcRect = {0, 0, int16_t(img.height), int16_t(img.width)};
    op.data = encode(AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, img);
    return op;
}

TEST(QuickTimePicture, OneImageIsTheDecodersPixels) {
    // The picture is nothing but the image at 1:1: every pixel as the decoder gave it.
    const Rgb img = testImage(37, 23);
    const QtOpcode op = pngOpcode(img);
    ASSERT_FALSE(op.data.empty());
    const Rendered r = render(quickTimePicture({0, 0, 23, 37}, op));
    ASSERT_EQ(r.status, ZED_RENDER_OK) << r.message;
    EXPECT_STREQ(r.info.quickTimeCodec, "png ");
    ASSERT_EQ(r.rgb.width, 37);
    ASSERT_EQ(r.rgb.height, 23);
    EXPECT_EQ(r.rgb.px, img.px);
}

TEST(QuickTimePicture, OffsetAndScaledMatrixPlacesTheImage) {
    // A 4 x 3 image scaled 2 x 3 and moved to (10, 5) in a 30 x 20 frame.
    const Rgb img = testImage(4, 3);
    QtOpcode op = pngOpcode(img);
    op.matrix[0] = 2 << 16;
    op.matrix[4] = 3 << 16;
    op.matrix[6] = 10 << 16;
    op.matrix[7] = 5 << 16;
    const Rendered r = render(quickTimePicture({0, 0, 20, 30}, op));
    ASSERT_EQ(r.status, ZED_RENDER_OK) << r.message;
    ASSERT_EQ(r.rgb.width, 30);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            const bool inside = x >= 10 && x < 18 && y >= 5 && y < 14;
            const uint8_t *got = r.rgb.at(x, y);
            static const uint8_t white[3] = {255, 255, 255};
            const uint8_t *want = inside ? img.at((x - 10) / 2, (y - 5) / 3) : white;
            ASSERT_EQ(std::memcmp(got, want, 3), 0) << x << ", " << y;
        }
    }
}

TEST(QuickTimePicture, RotatedMatrixTurnsTheImage) {
    // A quarter turn clockwise: (x, y) -> (3 - y, x), so a 4 x 3 image fills a 3 x 4 frame
    // and output pixel (X, Y) shows image pixel (Y, 2 - X).
    const Rgb img = testImage(4, 3);
    QtOpcode op = pngOpcode(img);
    op.matrix[0] = 0;
    op.matrix[1] = 1 << 16;
    op.matrix[3] = -(1 << 16);
    op.matrix[4] = 0;
    op.matrix[6] = 3 << 16;
    const Rendered r = render(quickTimePicture({0, 0, 4, 3}, op));
    ASSERT_EQ(r.status, ZED_RENDER_OK) << r.message;
    ASSERT_EQ(r.rgb.width, 3);
    ASSERT_EQ(r.rgb.height, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 3; ++x) {
            ASSERT_EQ(std::memcmp(r.rgb.at(x, y), img.at(y, 2 - x), 3), 0) << x << ", " << y;
        }
    }
}

TEST(QuickTimePicture, MatteBlendsWithThePageBehind) {
    // A grey matte over a black image on the white page: white (index 0) keeps the page,
    // black (255) shows the image, mid-grey (index 128 of 255: grey 127) blends half and half.
    QtOpcode matte;
    matte.width = 3;
    matte.height = 1;
    matte.depth = 40;
    matte.data = {0, 255, 128};
    QtOpcode op = rawOpcode(3, 1);
    op.matte = matte.description();
    op.matte.insert(op.matte.end(), matte.data.begin(), matte.data.end());
    op.matteSize = uint32_t(op.matte.size());
    const Rendered r = render(quickTimePicture({0, 0, 1, 3}, op));
    ASSERT_EQ(r.status, ZED_RENDER_OK) << r.message;
    EXPECT_EQ(r.rgb.at(0, 0)[0], 255);
    EXPECT_EQ(r.rgb.at(1, 0)[0], 0);
    EXPECT_NEAR(r.rgb.at(2, 0)[0], 127, 2);
}

TEST(QuickTimePicture, MaskRegionLimitsTheImage) {
    // A mask of the left half (a rectangular region, picture coordinates): the right half
    // keeps the white page.
    const Rgb img = testImage(16, 8);
    QtOpcode op = pngOpcode(img);
    PictBuilder rgn(2);
    rgn.u16(10).rect({0, 0, 8, 8});
    op.mask = rgn.bytes();
    const Rendered r = render(quickTimePicture({0, 0, 8, 16}, op));
    ASSERT_EQ(r.status, ZED_RENDER_OK) << r.message;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            static const uint8_t white[3] = {255, 255, 255};
            ASSERT_EQ(std::memcmp(r.rgb.at(x, y), x < 8 ? img.at(x, y) : white, 3), 0)
                << x << ", " << y;
        }
    }
}

TEST(QuickTimePicture, SourceRectangleLimitsTheImage) {
    // Only rows 2 to 5 and columns 4 to 11 of the image are drawn, where the matrix puts them.
    const Rgb img = testImage(16, 8);
    QtOpcode op = pngOpcode(img);
    op.srcRect = {2, 4, 6, 12};
    const Rendered r = render(quickTimePicture({0, 0, 8, 16}, op));
    ASSERT_EQ(r.status, ZED_RENDER_OK) << r.message;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            static const uint8_t white[3] = {255, 255, 255};
            const bool inside = y >= 2 && y < 6 && x >= 4 && x < 12;
            ASSERT_EQ(std::memcmp(r.rgb.at(x, y), inside ? img.at(x, y) : white, 3), 0)
                << x << ", " << y;
        }
    }
}

TEST(QuickTimePicture, SingularMatrixSpoilsNothingAfterIt) {
    // An image whose matrix has no inverse has nowhere to go; the image after it still draws.
    const Rgb img = testImage(4, 3);
    QtOpcode flat = pngOpcode(img);
    std::fill(std::begin(flat.matrix), std::end(flat.matrix), 0);
    PictBuilder after(2);
    after.op(zed::render::kOpCompressedQuickTime).raw(pngOpcode(img).bytes()).padEven();
    const Rendered r = render(quickTimePicture({0, 0, 3, 4}, flat, after.bytes()));
    ASSERT_EQ(r.status, ZED_RENDER_OK) << r.message;
    EXPECT_EQ(r.rgb.px, img.px);
}

TEST(QuickTimePicture, UncompressedOpcodeWithItsImageBehind) {
    // 0x8201 that stops behind its matte: the image is the ordinary pixel opcode after it,
    // drawn as such (not taken for a fallback).
    const Rect frame{0, 0, 8, 16};
    PictBuilder p;
    p.header(frame).version2().headerOp(frame).clip(frame);
    PictBuilder body(2);
    body.u16(0);
    for (int32_t m : QtOpcode{}.matrix) body.u32(uint32_t(m));
    body.u32(0).rect({});
    p.op(zed::render::kOpUncompressedQuickTime).u32(uint32_t(body.size())).raw(body.bytes());
    p.padEven().raw(blackBitmap(frame));
    const Rendered r = render(p.end().bytes());
    ASSERT_EQ(r.status, ZED_RENDER_OK) << r.message;
    EXPECT_EQ(r.message, "");  // drawn as the image, not as a failed image's stand-in
    EXPECT_EQ(r.rgb.px, Bytes(16 * 8 * 3, 0));
}

TEST(QuickTimePicture, HostsPixelBoundHoldsForTheImage) {
    // A 40 x 30 image drawn at a quarter of its size in a 10 x 8 frame: the output is within a
    // bound of 1000 pixels, the image (1200) is not, so it is refused before decoding and
    // the picture fails naming the codec. With room for it, it draws.
    const Rgb img = testImage(40, 30);
    QtOpcode op = pngOpcode(img);
    op.matrix[0] = op.matrix[4] = 1 << 14;
    const Bytes pict = quickTimePicture({0, 0, 8, 10}, op);
    const Rendered bounded = render(pict, 1000);
    EXPECT_EQ(bounded.status, ZED_RENDER_ERR_QUICKTIME);
    EXPECT_NE(bounded.message.find("QuickTime 'png ' data could not be decoded"), std::string::npos)
        << bounded.message;
    const Rendered roomy = render(pict, 1200);
    ASSERT_EQ(roomy.status, ZED_RENDER_OK) << roomy.message;
    // Output pixel (x, y) shows the image's 4 x 4 block at (4x, 4y) (sampled or averaged).
    for (const auto &[x, y] : {std::pair{0, 0}, std::pair{9, 6}, std::pair{5, 3}}) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(roomy.rgb.at(x, y)[k], img.at(4 * x + 2, 4 * y + 2)[k], 16) << x << y;
        }
    }
}

TEST(QuickTimePicture, FallbackIsNotDrawnOverTheImage) {
    // What stands in for the image on systems without QuickTime: a bitmap, or the text that
    // says a decompressor is needed (drawn in black over the frame), or both.
    const Rgb img = testImage(24, 16);
    const Rect frame{0, 0, 16, 24};
    PictBuilder text(2);
    text.op(0x0D).u16(12).op(0x28).u16(12).u16(0).u8(4).raw({'Q', 'T', '?', '!'}).padEven();
    const Bytes both = [&] {
        Bytes b = text.bytes();
        const Bytes bitmap = blackBitmap(frame);
        b.insert(b.end(), bitmap.begin(), bitmap.end());
        return b;
    }();
    for (const Bytes &after : {blackBitmap(frame), text.bytes(), both}) {
        const Rendered r = render(quickTimePicture(frame, pngOpcode(img), after));
        ASSERT_EQ(r.status, ZED_RENDER_OK) << r.message;
        EXPECT_EQ(r.rgb.px, img.px);
    }
    // The text itself draws where no QuickTime image stands before it.
    PictBuilder alone;
    alone.header(frame).version2().headerOp(frame).clip(frame).raw(text.bytes());
    const Rendered plain = render(alone.end().bytes());
    ASSERT_EQ(plain.status, ZED_RENDER_OK) << plain.message;
    EXPECT_NE(plain.rgb.px, Bytes(24 * 16 * 3, 255));
}

TEST(QuickTimePicture, FallbackBitmapStandsInForAnImageThatFails) {
    // A codec this build cannot decode, and one whose data is damaged: the bitmap behind is
    // drawn, and the message says why.
    const Rect frame{0, 0, 8, 16};
    for (const char *type : {"zzzz", "SVQ3"}) {
        const QtOpcode op = undecodable(type);
        const Rendered r = render(quickTimePicture(frame, op, blackBitmap(frame)));
        ASSERT_EQ(r.status, ZED_RENDER_OK) << r.message;
        EXPECT_EQ(r.rgb.px, Bytes(16 * 8 * 3, 0)) << type;
        EXPECT_NE(r.message.find(std::string("QuickTime '") + type + "' data could not be decoded"),
                  std::string::npos)
            << r.message;
        EXPECT_EQ(std::string(r.info.quickTimeCodec), type);
    }
}

TEST(QuickTimePicture, ImageThatFailsWithoutFallbackFailsThePicture) {
    const QtOpcode op = undecodable("SVQ3");
    // The placeholder text of pictures made by QuickTime is no image: still an error.
    PictBuilder text(2);
    text.op(0x28).u16(6).u16(2).u8(4).raw({'n', 'o', 'n', 'e'});
    for (const Bytes &after : {Bytes{}, text.bytes()}) {
        const Rendered r = render(quickTimePicture({0, 0, 8, 16}, op, after));
        EXPECT_EQ(r.status, ZED_RENDER_ERR_QUICKTIME);
        EXPECT_NE(r.message.find("QuickTime 'SVQ3' data could not be decoded"), std::string::npos)
            << r.message;
    }
}

TEST(QuickTimePicture, CutPayloadIsNoImage) {
    // The picture ends inside the image's data: nothing to draw and no crash.
    const Rgb img = testImage(16, 8);
    Bytes pict = quickTimePicture({0, 0, 8, 16}, pngOpcode(img));
    pict.resize(pict.size() - 40);
    const Rendered r = render(pict);
    EXPECT_NE(r.status, ZED_RENDER_OK);
    EXPECT_FALSE(r.message.empty());
}

TEST(QuickTimePicture, CorpusJpegMatchesThePeerRendering) {
    const std::string dir = ZEDPICT_SHARED_DIR "/corpus/";
    std::ifstream pictFile(dir + "qt_jpeg.pict", std::ios::binary);
    if (!pictFile) GTEST_SKIP() << "no shared corpus";
    const Bytes pict((std::istreambuf_iterator<char>(pictFile)), std::istreambuf_iterator<char>());
    const Rendered r = render(pict);
    ASSERT_EQ(r.status, ZED_RENDER_OK) << r.message;
    EXPECT_STREQ(r.info.quickTimeCodec, "jpeg");
    // The peer's PNG, decoded through the same layer's PNG path.
    std::ifstream pngFile(dir + "drawn/qt_jpeg.png", std::ios::binary);
    if (!pngFile) GTEST_SKIP() << "no peer rendering";
    const Bytes png((std::istreambuf_iterator<char>(pngFile)), std::istreambuf_iterator<char>());
    QtOpcode peer;
    peer.codec = "png ";
    peer.width = uint16_t(r.info.width);
    peer.height = uint16_t(r.info.height);
    peer.data = png;
    std::vector<uint8_t> rgba;
    std::string error;
    ASSERT_TRUE(decode(peer.bytes(), rgba, error)) << error;
    const Diff d = compare(r.rgb, rgba);
    EXPECT_LE(d.mean, 6.0);
}

}  // namespace
