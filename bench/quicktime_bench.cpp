// QuickTime image decoding: a Photo - JPEG image through the renderer's 'jpeg' path
// (libjpeg-turbo when the build links it) and the same bytes as 'mjpa' (libavcodec's decoder
// and libswscale's conversion, always), plus a PNG and an Animation image. Images are made
// with libavcodec's encoders (the fuzz seeds' test image, 1024 x 768).
// ../shared/corpus/qt_jpeg.pict joins when present.
//   zedpict_bench_quicktime [--benchmark_filter=Jpeg]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quicktime_seeds.h"
#include "render/quicktime.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 1024, kHeight = 768;

Bytes frame(AVCodecID id, AVPixelFormat format) {
    return zedfuzz::encodeTestFrame(id, format, kWidth, kHeight, 3);
}
Bytes opcode(const char *codec, const Bytes &data) {
    return zedfuzz::quickTimeOpcodeData(codec, kWidth, kHeight, 24, data);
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
    static const Bytes d = frame(AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P);
    return d;
}

void BM_JpegAsJpeg(benchmark::State &s) {
    decodeBench(s, opcode("jpeg", jpegData()));
}
void BM_JpegThroughLibavcodec(benchmark::State &s) {
    decodeBench(s, opcode("mjpa", jpegData()));
}
void BM_Png(benchmark::State &s) {
    static const Bytes d = frame(AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24);
    decodeBench(s, opcode("png ", d));
}
void BM_Animation(benchmark::State &s) {
    static const Bytes d = frame(AV_CODEC_ID_QTRLE, AV_PIX_FMT_RGB24);
    decodeBench(s, opcode("rle ", d));
}

// The corpus picture's own opcode, found behind its opcode word, under the codec type given.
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
