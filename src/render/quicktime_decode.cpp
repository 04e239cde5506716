// Decoding of QuickTime image data: libavcodec for the compressed codecs, small code of its
// own for uncompressed pixels ('raw ' and the uncompressed opcode), libswscale to bring the
// decoders' pixel formats to RGBA. libavcodec, libavutil and libswscale are not linked: they
// are opened on the first image that needs them, so that the many pictures without QuickTime
// data (and every program's start) do not pay for loading them.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "pict/bytes.h"
#include "render/quicktime.h"
#include "render/quicktime_jpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zed::render {

namespace {

// Images given to a decoder, in this process: the tests see that one is decoded once.
std::atomic<uint64_t> decodeCount{0};

// The functions used here, each with the library that holds it.
#define ZED_LIBAV_FUNCTIONS(X)            \
    X(kAvutil, av_frame_alloc)            \
    X(kAvutil, av_frame_free)             \
    X(kAvutil, av_log_get_level)          \
    X(kAvutil, av_log_set_level)          \
    X(kAvutil, av_mallocz)                \
    X(kAvutil, av_pix_fmt_desc_get)       \
    X(kAvcodec, av_new_packet)            \
    X(kAvcodec, av_packet_alloc)          \
    X(kAvcodec, av_packet_free)           \
    X(kAvcodec, av_packet_new_side_data)  \
    X(kAvcodec, avcodec_alloc_context3)   \
    X(kAvcodec, avcodec_find_decoder)     \
    X(kAvcodec, avcodec_free_context)     \
    X(kAvcodec, avcodec_open2)            \
    X(kAvcodec, avcodec_receive_frame)    \
    X(kAvcodec, avcodec_send_packet)      \
    X(kSwscale, sws_freeContext)          \
    X(kSwscale, sws_getCoefficients)      \
    X(kSwscale, sws_getColorspaceDetails) \
    X(kSwscale, sws_getContext)           \
    X(kSwscale, sws_isSupportedInput)     \
    X(kSwscale, sws_scale)                \
    X(kSwscale, sws_setColorspaceDetails)

#define ZED_STRINGIFY_(x) #x
#define ZED_STRINGIFY(x) ZED_STRINGIFY_(x)

// The libraries by the major versions of the headers this file is built with: their ABI.
enum LibavLibrary { kAvutil, kAvcodec, kSwscale, kLibavLibraries };
constexpr const char *kLibavNames[kLibavLibraries] = {
    "libavutil.so." ZED_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." ZED_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libswscale.so." ZED_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)};

// The entry points, found once; the libraries stay loaded for the life of the process.
struct Libav {
#define ZED_LIBAV_MEMBER(library, name) decltype(&::name) name = nullptr;
    ZED_LIBAV_FUNCTIONS(ZED_LIBAV_MEMBER)
#undef ZED_LIBAV_MEMBER
    std::string failure;  // why they could not be had; empty when they were
};

Libav openLibav() {
    Libav lib;
    void *handles[kLibavLibraries] = {};
    auto fail = [&](std::string why) {
        for (void *h : handles) {
            if (h) dlclose(h);
        }
        lib = Libav{};
        lib.failure = std::move(why);
        return lib;
    };
    for (int i = 0; i < kLibavLibraries; ++i) {
        handles[i] = dlopen(kLibavNames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) return fail(std::string(kLibavNames[i]) + " could not be loaded");
    }
#define ZED_LIBAV_FIND(library, name)                                               \
    lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handles[library], #name)); \
    if (!lib.name) {                                                                \
        return fail(std::string(kLibavNames[library]) + " lacks " #name);           \
    }
    ZED_LIBAV_FUNCTIONS(ZED_LIBAV_FIND)
#undef ZED_LIBAV_FIND
    // libavcodec reports damaged data on its log; a renderer reports it through its own
    // status. The level is lowered only when the host has left it at libavutil's default.
    if (lib.av_log_get_level() == AV_LOG_INFO) lib.av_log_set_level(AV_LOG_QUIET);
    return lib;
}

// Opened on the first call, from whichever thread comes first; the others wait for it.
const Libav &libav() {
    static const Libav lib = openLibav();
    return lib;
}

// Codec types and the decoder each maps to. 'WRLE' holds a Windows bitmap: a whole file
// ("BM"), the file without its 14-byte header, or, from some writers, bare run-length rows.
struct CodecEntry {
    char type[5];
    AVCodecID id;
    bool alpha;               // the codec's alpha plane is meant: kept, else the image is opaque
    AVPixelFormat rawFormat;  // the layout of uncompressed video (the decoder cannot tell)
};
constexpr AVPixelFormat kNone = AV_PIX_FMT_NONE;
constexpr CodecEntry kCodecs[] = {
    {"jpeg", AV_CODEC_ID_MJPEG, false, kNone},
    {"mjpa", AV_CODEC_ID_MJPEG, false, kNone},
    {"mjpb", AV_CODEC_ID_MJPEGB, false, kNone},
    {"tiff", AV_CODEC_ID_TIFF, true, kNone},
    {"png ", AV_CODEC_ID_PNG, true, kNone},
    {"WRLE", AV_CODEC_ID_BMP, false, kNone},
    {"BMP ", AV_CODEC_ID_BMP, false, kNone},
    {"rpza", AV_CODEC_ID_RPZA, false, kNone},
    {"cvid", AV_CODEC_ID_CINEPAK, false, kNone},
    {"h261", AV_CODEC_ID_H261, false, kNone},
    {"h263", AV_CODEC_ID_H263, false, kNone},
    {"SVQ1", AV_CODEC_ID_SVQ1, false, kNone},
    {"SVQ3", AV_CODEC_ID_SVQ3, false, kNone},
    {"rle ", AV_CODEC_ID_QTRLE, false, kNone},
    {"smc ", AV_CODEC_ID_SMC, false, kNone},
    {"8BPS", AV_CODEC_ID_8BPS, false, kNone},
    {"gif ", AV_CODEC_ID_GIF, true, kNone},
    {"tga ", AV_CODEC_ID_TARGA, true, kNone},
    {"SGI ", AV_CODEC_ID_SGI, true, kNone},
    {"mjp2", AV_CODEC_ID_JPEG2000, true, kNone},
    {"mp4v", AV_CODEC_ID_MPEG4, false, kNone},
    {"dvc ", AV_CODEC_ID_DVVIDEO, false, kNone},
    {"dvcp", AV_CODEC_ID_DVVIDEO, false, kNone},
    {"apcn", AV_CODEC_ID_PRORES, false, kNone},
    {"apch", AV_CODEC_ID_PRORES, false, kNone},
    {"apcs", AV_CODEC_ID_PRORES, false, kNone},
    {"apco", AV_CODEC_ID_PRORES, false, kNone},
    {"ap4h", AV_CODEC_ID_PRORES, true, kNone},
    {"icod", AV_CODEC_ID_AIC, false, kNone},
    // Component video: 4:2:2 as Cb Y Cr Y bytes, and as Y Cb Y Cr with signed chroma.
    {"2vuy", AV_CODEC_ID_RAWVIDEO, false, AV_PIX_FMT_UYVY422},
    {"yuv2", AV_CODEC_ID_RAWVIDEO, false, AV_PIX_FMT_YUYV422},
};

const CodecEntry *findCodec(const char type[5]) {
    for (const CodecEntry &e : kCodecs) {
        if (std::memcmp(e.type, type, 4) == 0) return &e;
    }
    return nullptr;
}

bool isRaw(const QuickTimeImage &img) {
    return !img.compressed || std::memcmp(img.codec, "raw ", 4) == 0;
}

// The depth without the grey flag (33 to 40 are grey tables of 1 to 8 bits).
int bitsOf(const QuickTimeImage &img) {
    return img.depth > 32 ? img.depth - 32 : img.depth;
}

struct CodecContextFree {
    void operator()(AVCodecContext *c) const { libav().avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { libav().av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { libav().av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext *s) const { libav().sws_freeContext(s); }
};

// Uncompressed rows at the description's depth: indexed 1 to 8 bits through the palette,
// 16-bit xRGB 1-5-5-5, 24-bit RGB, 32-bit xRGB, all big-endian. Rows are as long as the data
// divides into (writers pad them), at least the packed length. A cut image keeps the rows
// that are there; the rest stays transparent.
bool decodeRaw(const QuickTimeImage &img, std::vector<uint8_t> &rgba, std::string &error) {
    const int bits = bitsOf(img);
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 &&
        bits != 32) {
        error = quickTimeFailure(img) + ": depth " + std::to_string(img.depth);
        return false;
    }
    const size_t w = img.width, h = img.height;
    const size_t packed = (w * static_cast<size_t>(bits) + 7) / 8;
    // The rows share the data out evenly; a few bytes over (fewer than one a row) trail the
    // last row.
    const size_t rowBytes = std::max(packed, img.dataBytes / h);
    const size_t rows = std::min(h, img.dataBytes / rowBytes);
    // A cut picture keeps what it has of the rows, when that is a fair part of them.
    if (rows < h && (!img.truncated || rows * 4 < h)) {
        error = quickTimeFailure(img) + ": " + std::to_string(img.dataBytes) +
                " bytes hold less than the image";
        return false;
    }
    uint8_t palette[256][3] = {};
    if (bits <= 8) quickTimePalette(img, palette);
    rgba.assign(w * h * 4, 0);
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t *src = img.data + y * rowBytes;
        uint8_t *out = rgba.data() + y * w * 4;
        for (size_t x = 0; x < w; ++x, out += 4) {
            switch (bits) {
                case 16: {
                    const uint16_t v = loadBE16(src + 2 * x);
                    const int r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                    out[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
                    out[1] = static_cast<uint8_t>((g << 3) | (g >> 2));
                    out[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
                    break;
                }
                case 24:
                    std::memcpy(out, src + 3 * x, 3);
                    break;
                case 32:
                    std::memcpy(out, src + 4 * x + 1, 3);
                    break;
                default: {
                    const size_t bit = x * static_cast<size_t>(bits);
                    const int shift = 8 - bits - static_cast<int>(bit % 8);
                    const int index = (src[bit / 8] >> shift) & ((1 << bits) - 1);
                    std::memcpy(out, palette[index], 3);
                    break;
                }
            }
            out[3] = 255;
        }
    }
    return true;
}

// One frame of the codec to RGBA at the description's size (the frame is resampled only when
// the codec's size differs from the description's).
bool frameToRgba(const AVFrame &frame, const QuickTimeImage &img, bool keepAlpha,
                 uint64_t maxPixels, std::vector<uint8_t> &rgba) {
    const Libav &av = libav();
    auto format = static_cast<AVPixelFormat>(frame.format);
    bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
    // The full-range names are deprecated in swscale: the plain layout with the range said.
    static constexpr AVPixelFormat kFullRange[][2] = {{AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
                                                      {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
                                                      {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P},
                                                      {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
                                                      {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P}};
    for (const auto &names : kFullRange) {
        if (format == names[0]) {
            format = names[1];
            fullRange = true;
        }
    }
    if (frame.width <= 0 || frame.height <= 0 || !av.sws_isSupportedInput(format)) return false;
    if (uint64_t(frame.width) * uint64_t(frame.height) > maxPixels) return false;
    const int w = img.width, h = img.height;
    // At the same size, the filter only upsamples subsampled chroma: bilinear, as JPEG's
    // chroma samples lie between the luma samples. Other sizes are resampled bicubic.
    const int flags = (frame.width == w && frame.height == h)
                          ? SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT
                          : SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    std::unique_ptr<SwsContext, SwsFree> sws(av.sws_getContext(frame.width, frame.height, format, w,
                                                               h, AV_PIX_FMT_RGBA, flags, nullptr,
                                                               nullptr, nullptr));
    if (!sws) return false;
    const AVPixFmtDescriptor *desc = av.av_pix_fmt_desc_get(format);
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
        int *inv, *table, srcRange, dstRange, brightness, contrast, saturation;
        if (av.sws_getColorspaceDetails(sws.get(), &inv, &srcRange, &table, &dstRange, &brightness,
                                        &contrast, &saturation) >= 0) {
            // The matrix the stream names (ProRes and later codecs say BT.709), else BT.601,
            // which JPEG and the video codecs of QuickTime's time use.
            int space = frame.colorspace;
            if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RGB || space >= AVCOL_SPC_NB) {
                space = SWS_CS_ITU601;
            }
            av.sws_setColorspaceDetails(sws.get(), av.sws_getCoefficients(space), fullRange ? 1 : 0,
                                        table, 1, brightness, contrast, saturation);
        }
    }
    rgba.assign(size_t(w) * size_t(h) * 4, 0);
    uint8_t *dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 4, 0, 0, 0};
    if (av.sws_scale(sws.get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride) != h)
        return false;
    const bool hasAlpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
    if (!keepAlpha || !hasAlpha) {
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    }
    return true;
}

// A Windows bitmap may come without its 14-byte file header, as the bare info header, colour
// table and pixels. Writes the file header such data lacks into out and returns 14, or 0 when
// the data is not a bare bitmap.
size_t bitmapFileHeader(const QuickTimeImage &img, uint8_t out[14]) {
    const uint8_t *d = img.data;
    const size_t n = img.dataBytes;
    auto le16 = [d](size_t at) { return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8; };
    auto le32 = [&](size_t at) { return le16(at) | le16(at + 2) << 16; };
    if (n < 16) return 0;
    const uint32_t header = le32(0);
    uint32_t table = 0;
    if (header == 12) {
        const uint32_t bits = le16(10);
        table = bits <= 8 ? 3u << bits : 0;
    } else if (header == 40 || header == 52 || header == 56 || header == 108 || header == 124) {
        if (n < 36) return 0;
        const uint32_t bits = le16(14), compression = le32(16), used = le32(32);
        const uint32_t entries =
            used != 0 ? std::min<uint32_t>(used, 256) : (bits <= 8 ? 1u << bits : 0);
        table = 4 * entries;
        // Channel masks behind the short info header.
        if (header == 40 && compression == 3) table += 12;
        if (header == 40 && compression == 6) table += 16;
    } else {
        return 0;
    }
    const uint32_t fileSize = static_cast<uint32_t>(14 + n);
    const uint32_t pixels = 14 + header + table;
    auto put32 = [](uint8_t *p, uint32_t v) {
        for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, fileSize);
    put32(out + 6, 0);
    put32(out + 10, pixels);
    return 14;
}

// The decoder's context for the image: its size, depth, codec tag and pixel bound, and the
// description's extensions as setup data.
bool setUpContext(const Libav &av, AVCodecContext &ctx, const QuickTimeImage &img,
                  const CodecEntry &entry, uint64_t maxPixels, std::string &error) {
    const int bits = bitsOf(img);
    ctx.width = img.width;
    ctx.height = img.height;
    ctx.bits_per_coded_sample = bits > 0 ? bits : 24;
    ctx.codec_tag = MKTAG(img.codec[0], img.codec[1], img.codec[2], img.codec[3]);
    ctx.thread_count = 1;
    // libavcodec counts the frame with its rows padded for alignment (up to 64 pixels more a
    // row): room for that, while the frame itself is held to maxPixels when it comes out.
    ctx.max_pixels = static_cast<int64_t>(maxPixels + maxPixels / 4 + 65536);
    if (entry.rawFormat != AV_PIX_FMT_NONE) ctx.pix_fmt = entry.rawFormat;
    // The description's extensions ('SMI ' with SVQ3's sequence header, 'fiel', 'gama') are
    // the codec's setup data; the decoders that need it search it for their atom.
    if (img.descBytes > kImageDescriptionBytes && img.descBytes < uint32_t{INT32_MAX} - 64) {
        const size_t n = img.descBytes - kImageDescriptionBytes;
        ctx.extradata = static_cast<uint8_t *>(av.av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx.extradata) {
            error = quickTimeFailure(img) + ": out of memory";
            return false;
        }
        std::memcpy(ctx.extradata, img.desc + kImageDescriptionBytes, n);
        ctx.extradata_size = static_cast<int>(n);
    }
    return true;
}

// An indexed image's colours, as the packet's palette.
void attachPalette(const Libav &av, AVPacket &packet, const QuickTimeImage &img) {
    uint8_t rgb[256][3];
    const int entries = quickTimePalette(img, rgb);
    uint8_t *side = av.av_packet_new_side_data(&packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    if (side) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t argb = i < entries ? (0xFFu << 24) | (uint32_t{rgb[i][0]} << 16) |
                                                    (uint32_t{rgb[i][1]} << 8) | rgb[i][2]
                                              : 0xFF000000u;
            std::memcpy(side + 4 * i, &argb, 4);
        }
    }
}

bool decodeWithLibav(const QuickTimeImage &img, const CodecEntry &entry, uint64_t maxPixels,
                     std::vector<uint8_t> &rgba, std::string &error) {
    const Libav &av = libav();
    if (!av.failure.empty()) {
        error = quickTimeFailure(img) + ": " + av.failure;
        return false;
    }
    AVCodecID id = entry.id;
    uint8_t fileHeader[14];
    size_t prefix = 0;
    if (std::memcmp(img.codec, "WRLE", 4) == 0) {
        prefix = bitmapFileHeader(img, fileHeader);
        // Neither a bitmap file nor a bare bitmap: run-length rows alone.
        if (prefix == 0 && !(img.dataBytes >= 2 && img.data[0] == 'B' && img.data[1] == 'M')) {
            id = AV_CODEC_ID_MSRLE;
        }
    }
    const AVCodec *codec = av.avcodec_find_decoder(id);
    if (!codec) {
        error = quickTimeFailure(img) + ": this build has no decoder for it";
        return false;
    }
    std::unique_ptr<AVCodecContext, CodecContextFree> ctx(av.avcodec_alloc_context3(codec));
    std::unique_ptr<AVPacket, PacketFree> packet(av.av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av.av_frame_alloc());
    if (!ctx || !packet || !frame) {
        error = quickTimeFailure(img) + ": out of memory";
        return false;
    }
    const int bits = bitsOf(img);
    if (!setUpContext(av, *ctx, img, entry, maxPixels, error)) return false;
    if (av.avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        error = quickTimeFailure(img);
        return false;
    }
    // Exactly the opcode's bytes (behind a bitmap's file header when it came without), in a
    // copy that carries the padding decoders read ahead into. A packet's size is an int.
    if (img.dataBytes > uint32_t{INT32_MAX} - 64 ||
        av.av_new_packet(packet.get(), static_cast<int>(prefix + img.dataBytes)) < 0) {
        error = quickTimeFailure(img) + ": out of memory";
        return false;
    }
    std::memcpy(packet->data, fileHeader, prefix);
    std::memcpy(packet->data + prefix, img.data, img.dataBytes);
    packet->flags |= AV_PKT_FLAG_KEY;
    if (bits >= 1 && bits <= 8) attachPalette(av, *packet, img);
    int rc = av.avcodec_send_packet(ctx.get(), packet.get());
    if (rc >= 0) {
        rc = av.avcodec_receive_frame(ctx.get(), frame.get());
        if (rc == AVERROR(EAGAIN)) {
            // A decoder that holds a frame back gives it up at the end of the stream.
            av.avcodec_send_packet(ctx.get(), nullptr);
            rc = av.avcodec_receive_frame(ctx.get(), frame.get());
        }
    }
    if (rc < 0 || !frameToRgba(*frame, img, entry.alpha, maxPixels, rgba)) {
        rgba.clear();
        error = quickTimeFailure(img);
        return false;
    }
    return true;
}

// How many pixels a byte of the codec's data can stand for at most in a still image: the
// lossless compressors reach further (deflate, fax coding and runs on near-blank line art)
// than the transform and vector-quantising codecs, whose every block costs a few bits.
uint64_t pixelsPerByte(const QuickTimeImage &img) {
    static constexpr char kLossless[][5] = {"png ", "tiff", "gif ", "tga ", "SGI ",
                                            "WRLE", "BMP ", "rle ", "8BPS"};
    for (const char *type : kLossless) {
        if (std::memcmp(type, img.codec, 4) == 0) return kQuickTimePixelsPerByte;
    }
    return kQuickTimePixelsPerByte / 4;
}

// Whether the image is one decodeImage takes to its decoder: data, a size within the bounds
// and a codec this build has. Nothing is decoded.
bool imageAcceptable(const QuickTimeImage &img, uint64_t maxPixels, std::string &error) {
    if (!img.hasImage || img.data == nullptr || img.dataBytes == 0) {
        error = quickTimeFailure(img) + ": no image data";
        return false;
    }
    // No codec makes a still image of more than a few thousand pixels a byte: a size that
    // claims more is hostile, and is refused before the decoder allocates its frame.
    const uint64_t pixels = uint64_t{img.width} * img.height;
    if (pixels > maxPixels) {
        error = quickTimeFailure(img) + ": " + std::to_string(img.width) + " x " +
                std::to_string(img.height) + " pixels exceed the limit of " +
                std::to_string(maxPixels);
        return false;
    }
    if (pixels > kFreeQuickTimePixels + uint64_t{img.dataBytes} * pixelsPerByte(img)) {
        error = quickTimeFailure(img) + ": " + std::to_string(img.dataBytes) +
                " bytes cannot hold an image of " + std::to_string(img.width) + " x " +
                std::to_string(img.height) + " pixels";
        return false;
    }
    if (isRaw(img) || std::memcmp(img.codec, "jpeg", 4) == 0) return true;
    if (!quickTimeCodecKnown(img.codec)) {
        error = quickTimeFailure(img) + ": the codec is not known";
        return false;
    }
    return true;
}

bool decodeImage(const QuickTimeImage &img, uint64_t maxPixels, std::vector<uint8_t> &rgba,
                 std::string &error) {
    if (!imageAcceptable(img, maxPixels, error)) return false;
    decodeCount.fetch_add(1, std::memory_order_relaxed);
    if (isRaw(img)) return decodeRaw(img, rgba, error);
    // Photo - JPEG through libjpeg-turbo when the build has it; what it does not take, or
    // fails on, libavcodec tries.
    if (std::memcmp(img.codec, "jpeg", 4) == 0 && decodeWithLibjpeg(img, rgba)) return true;
    const CodecEntry *entry = findCodec(img.codec);
    if (!entry) {
        error = quickTimeFailure(img) + ": the codec is not known";
        return false;
    }
    return decodeWithLibav(img, *entry, maxPixels, rgba, error);
}

// The matte is an image of its own, a grey level per pixel: black shows the image, white
// the picture behind it, greys blend. It is stretched over the image when the sizes differ.
void applyMatte(const QuickTimeImage &img, uint64_t maxPixels, std::vector<uint8_t> &rgba) {
    if (img.matteDesc == nullptr || img.matte == nullptr || img.matteBytes == 0) return;
    QuickTimeImage matte;
    std::string ignored;
    if (!parseImageDescription(img.matteDesc, img.matteDescBytes, matte, ignored)) return;
    matte.hasImage = true;
    matte.data = img.matte;
    matte.dataBytes = img.matteBytes;
    std::vector<uint8_t> m;
    if (!decodeImage(matte, maxPixels, m, ignored)) return;
    const size_t w = img.width, h = img.height, mw = matte.width, mh = matte.height;
    for (size_t y = 0; y < h; ++y) {
        const size_t my = y * mh / h;
        for (size_t x = 0; x < w; ++x) {
            const uint8_t *s = m.data() + (my * mw + x * mw / w) * 4;
            const unsigned grey = (299u * s[0] + 587u * s[1] + 114u * s[2] + 500u) / 1000u;
            uint8_t &a = rgba[(y * w + x) * 4 + 3];
            a = static_cast<uint8_t>(a * (255u - grey) / 255u);
        }
    }
}

}  // namespace

bool quickTimeAcceptable(const QuickTimeImage &img, std::string &error, uint64_t maxPixels) {
    return imageAcceptable(img, std::min(maxPixels, kMaxQuickTimePixels), error);
}

uint64_t quickTimeDecodes() {
    return decodeCount.load(std::memory_order_relaxed);
}

bool quickTimeCodecKnown(const char codec[5]) {
    if (std::memcmp(codec, "raw ", 4) == 0) return true;
    const CodecEntry *entry = findCodec(codec);
    if (entry == nullptr || !libav().failure.empty()) return false;
    return libav().avcodec_find_decoder(entry->id) != nullptr;
}

bool decodeQuickTime(const QuickTimeImage &img, std::vector<uint8_t> &rgba, std::string &error,
                     uint64_t maxPixels) {
    rgba.clear();
    maxPixels = std::min(maxPixels, kMaxQuickTimePixels);
    if (!decodeImage(img, maxPixels, rgba, error)) {
        rgba.clear();
        return false;
    }
    applyMatte(img, maxPixels, rgba);
    return true;
}

}  // namespace zed::render
