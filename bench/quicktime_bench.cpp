// QuickTime image decoding: a Photo - JPEG image through the renderer's 'jpeg' path (libjpeg-turbo
// when the build links it) and the same bytes as 'mjpa' (libavcodec's decoder and libswscale's
// conversion, always), plus a PNG and an Animation image. Images are made here with libavcodec's
// encoders: 1024 x 768, smooth colour with detail. ../shared/corpus/qt_jpeg.pict joins when
// present.
//   zedpict_bench_quicktime [--benchmark_filter=Jpeg]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/quicktime.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 1024, kHeight = 768;

Bytes encodeFrame(AVCodecID id, AVPixelFormat format, int w, int h) {
    const AVCodec *codec = avcodec_find_encoder(id);
    if (!codec) return {};
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->width = w;
    ctx->height = h;
    ctx->pix_fmt = format;
    ctx->time_base = {1, 25};
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 3;
    Bytes out;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    if (avcodec_open2(ctx, codec, nullptr) >= 0) {
        frame->format = format;
        frame->width = w;
        frame->height = h;
        av_frame_get_buffer(frame, 0);
        Bytes rgb(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t *p = rgb.data() + (size_t(y) * w + x) * 3;
                p[0] = uint8_t(x * 255 / w);
                p[1] = uint8_t(y * 255 / h);
                p[2] = uint8_t(((x ^ y) & 31) * 8);
            }
        }
        SwsContext *sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, format, SWS_BILINEAR,
                                         nullptr, nullptr, nullptr);
        const uint8_t *src[4] = {rgb.data(), nullptr, nullptr, nullptr};
        const int stride[4] = {w * 3, 0, 0, 0};
        sws_scale(sws, src, stride, 0, h, frame->data, frame->linesize);
        sws_freeContext(sws);
        frame->pts = 0;
        if (avcodec_send_frame(ctx, frame) >= 0 && avcodec_send_frame(ctx, nullptr) >= 0 &&
            avcodec_receive_packet(ctx, packet) >= 0) {
            out.assign(packet->data, packet->data + packet->size);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

// The opcode's data from its length on: identity matrix, no matte or mask, the description,
// the image's bytes.
Bytes opcode(const char *codec, int w, int h, const Bytes &data) {
    Bytes b;
    auto u16 = [&b](uint32_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    };
    auto u32 = [&](uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    };
    u32(0);  // length, set below
    u16(0);
    const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t m : matrix) u32(m);
    u32(0);
    for (int i = 0; i < 4; ++i) u16(0);
    u16(64);
    u16(0), u16(0), u16(uint32_t(h)), u16(uint32_t(w));
    u32(0x200);
    u32(0);
    u32(86);
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(codec[i]));
    u32(0), u16(0), u16(0), u16(0), u16(0), u32(0), u32(0), u32(0x200);
    u16(uint32_t(w)), u16(uint32_t(h)), u32(0x480000), u32(0x480000);
    u32(uint32_t(data.size())), u16(1);
    b.insert(b.end(), 32, 0);
    u16(24), u16(0xFFFF);
    b.insert(b.end(), data.begin(), data.end());
    const uint32_t length = uint32_t(b.size() - 4);
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(length >> (24 - 8 * i));
    return b;
}

void decodeBench(benchmark::State &state, const Bytes &op) {
    zed::render::QuickTimeImage img;
    size_t consumed = 0;
    std::string error;
    if (op.empty() ||
        !zed::render::parseQuickTime(op.data(), op.size(), true, img, consumed, error)) {
        state.SkipWithError("no image");
        return;
    }
    std::vector<uint8_t> rgba;
    for (auto _ : state) {
        if (!zed::render::decodeQuickTime(img, rgba, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * img.width * img.height);
    state.counters["pixels"] = double(img.width) * img.height;
}

const Bytes &jpegData() {
    static const Bytes d = encodeFrame(AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, kWidth, kHeight);
    return d;
}

void BM_JpegAsJpeg(benchmark::State &s) {
    decodeBench(s, opcode("jpeg", kWidth, kHeight, jpegData()));
}
void BM_JpegThroughLibavcodec(benchmark::State &s) {
    decodeBench(s, opcode("mjpa", kWidth, kHeight, jpegData()));
}
void BM_Png(benchmark::State &s) {
    static const Bytes d = encodeFrame(AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, kWidth, kHeight);
    decodeBench(s, opcode("png ", kWidth, kHeight, d));
}
void BM_Animation(benchmark::State &s) {
    static const Bytes d = encodeFrame(AV_CODEC_ID_QTRLE, AV_PIX_FMT_RGB24, kWidth, kHeight);
    decodeBench(s, opcode("rle ", kWidth, kHeight, d));
}

// The corpus picture's own opcode: found by the codec type, 6 bytes into its description.
Bytes corpusOpcode(const char *codec) {
    const std::string path = std::string(ZEDPICT_SHARED_DIR) + "/corpus/qt_jpeg.pict";
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    Bytes file;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
    std::fclose(f);
    for (size_t i = 512; i + 2 < file.size(); i += 2) {
        if (file[i] == 0x82 && file[i + 1] == 0x00) {
            Bytes op(file.begin() + long(i + 2), file.end());
            // The same bytes under another codec type: the description's type lies 72 bytes
            // behind the length (68 of header, 4 of description size).
            if (op.size() > 80) std::memcpy(op.data() + 4 + 72, codec, 4);
            return op;
        }
    }
    return {};
}
void BM_CorpusJpegAsJpeg(benchmark::State &s) {
    decodeBench(s, corpusOpcode("jpeg"));
}
void BM_CorpusJpegThroughLibavcodec(benchmark::State &s) {
    decodeBench(s, corpusOpcode("mjpa"));
}

BENCHMARK(BM_JpegAsJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegThroughLibavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Animation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusJpegAsJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusJpegThroughLibavcodec)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
