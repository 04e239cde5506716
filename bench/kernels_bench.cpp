// Row kernels, each timed on one row of a 6000-pixel picture beside a memcpy of the same size.
//   zedpict_bench_kernels [--iterations=N] [Google Benchmark flags]
// The table printed at the end gives each kernel's time as a multiple of that memcpy. Kernels
// are called as the codecs call them, with plain pointers; "/plain" is the plain version of a
// kernel that has a vector one (the vector one runs on what the processor has).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_data.h"
#include "instructions.h"
#include "pict/kernels.h"
#include "pict/packbits.h"
#include "ratio_reporter.h"
#include "read/convert.h"
#include "write/rows.h"
#include "zedpict.h"

namespace zedbench {

using namespace zed;

namespace {

// A multiple of 8, so rows of 1, 2 and 4 bits fill whole bytes (750, 1500 and 3000) and the
// divisions by 8 below are exact.
constexpr int kWidth = 6000;
constexpr size_t kPlanarRowBytes = 3 * kWidth;  // a 32-bit row as three component planes
constexpr size_t kWordRowWords = kWidth;        // a 16-bit row
constexpr Content kContents[] = {Content::Flat, Content::Noise, Content::Mixed};

// Zero leaves the iteration count to Google Benchmark. It is read while kernels are registered, so
// main sets it before that.
int fixedIterations = 0;
bool checksFailed = false;
std::set<size_t> kernelSizes;  // every size a kernel handles gets its memcpy

// Registers a body to be run later, after the registering function has returned. The body is
// copied into the benchmark, so whatever it uses must be captured by value, held by a shared_ptr
// or static.
void registerKernel(const std::string &name, size_t bytes, std::function<void()> body) {
    kernelSizes.insert(bytes);
    benchmark::internal::Benchmark *b =
        benchmark::RegisterBenchmark(name.c_str(), [bytes, body](benchmark::State &state) {
            // A toggle flips the state of collection, so the two calls must stay paired around the
            // loop; setup and the counters below then stay out of the instruction count.
            ZEDBENCH_TOGGLE_COLLECT();
            for (auto _ : state) {
                body();
                // Makes the compiler treat the written memory as used, so that the stores of the
                // body are not removed.
                benchmark::ClobberMemory();
            }
            ZEDBENCH_TOGGLE_COLLECT();
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
            // The matching memcpy carries the same number in this counter, which ties a kernel to
            // its floor.
            state.counters[kBytesCounter] = static_cast<double>(bytes);
        });
    if (fixedIterations > 0) b->Iterations(fixedIterations);
}

// Reports a kernel whose output is not what it must be: its figures would mean nothing.
void check(bool ok, const std::string &what) {
    // A failure does not stop the run: the message goes to stderr, the benchmarks still run, and
    // main turns the flag into exit status 1.
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what.c_str());
    checksFailed = true;
}

// The floor: a memcpy of every size a kernel handles.
void registerMemcpy(size_t bytes) {
    // Noise is as good as any content here, since the time of a memcpy does not depend on the
    // values.
    auto src = std::make_shared<std::vector<uint8_t>>(channelBytes(bytes, Content::Noise, 1));
    auto dst = std::make_shared<std::vector<uint8_t>>(bytes);
    registerKernel(kMemcpyName + std::to_string(bytes), bytes, [src, dst, bytes] {
        std::memcpy(dst->data(), src->data(), bytes);
        benchmark::DoNotOptimize(dst->data());
    });
}

// A 16-bit row as stored: two bytes a pixel, high byte first.
std::vector<uint8_t> wordRow(Content content, uint32_t seed) {
    const std::vector<uint8_t> rgb = rgbLine(kWidth, content, seed);
    std::vector<uint8_t> words(2 * size_t{kWidth});
    for (int x = 0; x < kWidth; ++x) {
        // Keeps the top five bits of each channel: red in bits 14 to 10, green in 9 to 5, blue in
        // 4 to 0, with bit 15 clear. For example 255, 128, 8 gives 0x7C00 | 0x0200 | 0x0001 =
        // 0x7E01, stored as 7E 01.
        const auto word = static_cast<uint16_t>(
            ((rgb[3 * x] & 0xF8) << 7) | ((rgb[3 * x + 1] & 0xF8) << 2) | (rgb[3 * x + 2] >> 3));
        words[2 * x] = static_cast<uint8_t>(word >> 8);
        words[2 * x + 1] = static_cast<uint8_t>(word);
    }
    return words;
}

void registerPackBits() {
    for (Content content : kContents) {
        const std::string suffix = std::string("/") + contentName(content);

        auto bytes =
            std::make_shared<std::vector<uint8_t>>(channelBytes(kPlanarRowBytes, content, 7));
        // Sized for the worst case, because noise can come out longer than it went in.
        auto packed = std::make_shared<std::vector<uint8_t>>(packBitsBound(kPlanarRowBytes));
        // Packed once at registration, so the decoder has its input and length even when a filter
        // leaves the encoder benchmarks out. Those benchmarks write to this same buffer and the
        // decoder then reads it with the length taken here, so both encoder versions must produce
        // the same stream.
        const uint32_t packedBytes = packBitsBytes(kPlanarRowBytes, packed->data(), bytes->data());
        registerKernel("packBitsBytes" + suffix, kPlanarRowBytes, [bytes, packed] {
            benchmark::DoNotOptimize(packBitsBytes(kPlanarRowBytes, packed->data(), bytes->data()));
        });
        registerKernel("packBitsBytes" + suffix + "/plain", kPlanarRowBytes, [bytes, packed] {
            benchmark::DoNotOptimize(
                scalar::packBitsBytes(kPlanarRowBytes, packed->data(), bytes->data()));
        });

        auto unpacked = std::make_shared<std::vector<uint8_t>>(kPlanarRowBytes);
        const uint32_t got =
            unpackBits(unpacked->data(), kPlanarRowBytes, packed->data(), packedBytes, 1);
        // Both the count and the content must survive the round trip; the count alone would miss
        // wrong bytes.
        check(got == kPlanarRowBytes && *unpacked == *bytes, "unpackBits by byte" + suffix);
        registerKernel(
            "unpackBits/byte" + suffix, kPlanarRowBytes, [unpacked, packed, packedBytes] {
                benchmark::DoNotOptimize(
                    unpackBits(unpacked->data(), kPlanarRowBytes, packed->data(), packedBytes, 1));
            });

        auto words = std::make_shared<std::vector<uint8_t>>(wordRow(content, 11));
        // The bound is taken in words, then doubled for two bytes a word.
        auto wordPacked = std::make_shared<std::vector<uint8_t>>(2 * packBitsBound(kWordRowWords));
        const uint32_t wordPackedBytes =
            packBitsWords(kWordRowWords, wordPacked->data(), words->data());
        registerKernel("packBitsWords" + suffix, 2 * kWordRowWords, [words, wordPacked] {
            benchmark::DoNotOptimize(
                packBitsWords(kWordRowWords, wordPacked->data(), words->data()));
        });
        registerKernel("packBitsWords" + suffix + "/plain", 2 * kWordRowWords, [words, wordPacked] {
            benchmark::DoNotOptimize(
                scalar::packBitsWords(kWordRowWords, wordPacked->data(), words->data()));
        });

        // Words decode in file order, high byte first, as they were given.
        const std::vector<uint8_t> expected(words->begin(), words->begin() + 2 * kWordRowWords);
        auto wordUnpacked = std::make_shared<std::vector<uint8_t>>(2 * kWordRowWords);
        // The last argument is the size of a unit: 2 here for words, 1 above for bytes. The
        // capacity stays in bytes, 12000 for a row.
        const uint32_t wordGot = unpackBits(wordUnpacked->data(), 2 * kWordRowWords,
                                            wordPacked->data(), wordPackedBytes, 2);
        check(wordGot == 2 * kWordRowWords && *wordUnpacked == expected,
              "unpackBits by word" + suffix);
        registerKernel(
            "unpackBits/word" + suffix, 2 * kWordRowWords,
            [wordUnpacked, wordPacked, wordPackedBytes] {
                benchmark::DoNotOptimize(unpackBits(wordUnpacked->data(), 2 * kWordRowWords,
                                                    wordPacked->data(), wordPackedBytes, 2));
            });
    }
}

// A kernel from `in` bytes of a row or line to `out` bytes, timed on kWidth pixels of mixed
// content; the plain version beside the vector one when there is one, which must agree.
struct PixelKernel {
    std::string name;
    // outBytes is the size of the destination buffer and also the byte count reported, which
    // selects the memcpy that the kernel is compared with.
    size_t inBytes, outBytes;  // per row of kWidth pixels
    std::function<void(uint8_t *dst, const uint8_t *src)> run;
    // Left empty for a kernel without a separate plain version; registerPixelKernel then skips the
    // comparison and the second benchmark.
    std::function<void(uint8_t *dst, const uint8_t *src)> plain;
};

// Registers the kernel, then, if there is a plain version, runs both once on the same input,
// compares the outputs and registers the plain one too. The comparison happens during
// registration, so it is made whatever benchmarks are filtered out.
void registerPixelKernel(const PixelKernel &k) {
    auto src = std::make_shared<std::vector<uint8_t>>(channelBytes(k.inBytes, Content::Mixed, 21));
    auto dst = std::make_shared<std::vector<uint8_t>>(k.outBytes);
    // Copied out of k because the list that holds k is gone by the time the benchmark runs;
    // capturing k by reference would dangle.
    auto run = k.run;
    registerKernel(k.name, k.outBytes, [src, dst, run] {
        run(dst->data(), src->data());
        benchmark::DoNotOptimize(dst->data());
    });
    if (!k.plain) return;
    std::vector<uint8_t> expected(k.outBytes);
    // The plain result goes to its own buffer. Both buffers start zeroed, so bytes that neither
    // version writes compare equal.
    k.plain(expected.data(), src->data());
    k.run(dst->data(), src->data());
    check(*dst == expected, k.name + ": the vector kernel differs from the plain one");
    auto plain = k.plain;
    registerKernel(k.name + "/plain", k.outBytes, [src, dst, plain] {
        plain(dst->data(), src->data());
        benchmark::DoNotOptimize(dst->data());
    });
}

// Adapts a kernel that takes a pixel count to the two-pointer form of PixelKernel. The kernel is a
// template argument, so it needs no capture.
template <void (*F)(uint8_t *, const uint8_t *, uint32_t)>
void intoWords(uint8_t *dst, const uint8_t *src) {
    F(dst, src, kWidth);
}

void registerConversions() {
    // A constant, so the lambdas below can use it without capturing it.
    constexpr uint32_t w = kWidth;
    // The last entry adds two mode values to time inversion and scaling together.
    constexpr int16_t kModes[] = {ZED_LINE_PACKED, ZED_LINE_INDEX, ZED_LINE_HIGH, ZED_LINE_SCALED,
                                  ZED_LINE_INVERT + ZED_LINE_SCALED};
    std::vector<PixelKernel> kernels;
    // Reading: decoded rows into host lines. Bytes counted are the host line's.
    for (int bits : {1, 2, 4}) {
        for (int16_t mode : kModes) {
            // Rounds up to whole bytes: 6000 pixels of 2 bits take 1500. Packed mode keeps this
            // size for the output, while the other modes give one byte a pixel.
            const size_t packed = (size_t{w} * bits + 7) / 8;
            kernels.push_back(
                {"expandSamples/" + std::to_string(bits) + "bit/mode" + std::to_string(mode),
                 packed,
                 mode == ZED_LINE_PACKED ? packed : w,
                 [bits, mode](uint8_t *d, const uint8_t *s) { expandSamples(d, s, w, bits, mode); },
                 {}});
        }
    }
    // The sample widening of line mode 3 alone (whole bytes), plain beside vector.
    static constexpr uint8_t kScaled[3][16] = {
        {0, 255},
        {0, 85, 170, 255},
        {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}};
    for (int bits : {1, 2, 4}) {
        const uint32_t bytes = w * uint32_t(bits) / 8;
        // Maps 1, 2 and 4 bits to tables 0, 1 and 2. An entry is v * 255 / (2^bits - 1), so the
        // 2-bit sample 2 becomes 170. The tables are static, so the pointer copied into the
        // lambdas remains valid when they run.
        const uint8_t *values = kScaled[bits == 4 ? 2 : bits - 1];
        kernels.push_back(
            {"expandSampleBytes/" + std::to_string(bits) + "bit", bytes, w,
             [=](uint8_t *d, const uint8_t *s) { expandSampleBytes(d, s, bytes, bits, values); },
             [=](uint8_t *d, const uint8_t *s) {
                 scalar::expandSampleBytes(d, s, bytes, bits, values);
             }});
        // The reverse direction of the kernel above, so the input and output sizes change places.
        kernels.push_back(
            {"packSampleBytes/" + std::to_string(bits) + "bit", w, bytes,
             [=](uint8_t *d, const uint8_t *s) { packSampleBytes(d, s, bytes, bits, 8 - bits); },
             [=](uint8_t *d, const uint8_t *s) {
                 scalar::packSampleBytes(d, s, bytes, bits, 8 - bits);
             }});
    }
    // Static because the lambdas below use it without a capture, long after this function has
    // returned. The source bytes are arbitrary indices, so the table must cover all 256 values;
    // 1024 bytes allow four for each.
    static const std::vector<uint8_t> palette = channelBytes(1024, Content::Noise, 3);
    kernels.push_back(
        {"indexToPixels/rgb", w, 3 * w,
         [](uint8_t *d, const uint8_t *s) { indexToPixels(d, 3, s, w, palette.data()); },
         [](uint8_t *d, const uint8_t *s) { scalar::indexToPixels(d, 3, s, w, palette.data()); }});
    kernels.push_back({"rgbToRgba", 3 * w, 4 * w,
                       [](uint8_t *d, const uint8_t *s) { rgbToRgba(d, s, w, 255); },
                       [](uint8_t *d, const uint8_t *s) { scalar::rgbToRgba(d, s, w, 255); }});
    kernels.push_back({"wordsToPixels/rgb", 2 * w, 3 * w,
                       [](uint8_t *d, const uint8_t *s) { wordsToPixels(d, 3, s, w); },
                       [](uint8_t *d, const uint8_t *s) { scalar::wordsToPixels(d, 3, s, w); }});
    // The source row is three planes laid end to end, starting at 0, 6000 and 12000. The kernel
    // takes four plane pointers; this row has no fourth plane, so the first is passed again.
    kernels.push_back(
        {"planesToPixels/rgb", 3 * w, 3 * w,
         [](uint8_t *d, const uint8_t *s) { planesToPixels(d, 3, s, s + w, s + 2 * w, s, w); },
         [](uint8_t *d, const uint8_t *s) {
             scalar::planesToPixels(d, 3, s, s + w, s + 2 * w, s, w);
         }});
    // Here the row has four planes and its first one is passed last: the planes at 6000, 12000 and
    // 18000 come before the one at 0.
    kernels.push_back({"planesToPixels/rgba", 4 * w, 4 * w,
                       [](uint8_t *d, const uint8_t *s) {
                           planesToPixels(d, 4, s + w, s + 2 * w, s + 3 * w, s, w);
                       },
                       [](uint8_t *d, const uint8_t *s) {
                           scalar::planesToPixels(d, 4, s + w, s + 2 * w, s + 3 * w, s, w);
                       }});
    kernels.push_back({"argbToPixels/rgb", 4 * w, 3 * w,
                       [](uint8_t *d, const uint8_t *s) { argbToPixels(d, 3, s, w); },
                       [](uint8_t *d, const uint8_t *s) { scalar::argbToPixels(d, 3, s, w); }});
    // Writing: host lines into stored rows. Bytes counted are the host line's.
    for (unsigned bits : {1u, 2u, 4u}) {
        // The output size is given as w so that the host line is what gets counted; it also leaves
        // ample room for the packed samples.
        kernels.push_back({"packSamples/" + std::to_string(bits) + "bit",
                           w,
                           w,
                           [bits](uint8_t *d, const uint8_t *s) {
                               // The return value is consumed too, so the compiler cannot drop the
                               // work that computes it.
                               benchmark::DoNotOptimize(
                                   packSamples(d, s, w, bits, ZED_LINE_SCALED));
                           },
                           {}});
    }
    kernels.push_back(
        {"wordsFromRgb", 3 * w, 3 * w, intoWords<wordsFromRgb>, intoWords<scalar::wordsFromRgb>});
    // The same number of bytes in and out: interleaved pixels are only rearranged into planes.
    kernels.push_back({"splitPlanes", 3 * w, 3 * w,
                       [](uint8_t *d, const uint8_t *s) { splitPlanes(d, s, w); },
                       [](uint8_t *d, const uint8_t *s) { scalar::splitPlanes(d, s, w); }});
    for (const PixelKernel &k : kernels) registerPixelKernel(k);
}

}  // namespace

}  // namespace zedbench

int main(int argc, char **argv) {
    using namespace zedbench;
    // Has to come first: --iterations is not a Google Benchmark flag, so it must be taken out
    // before unrecognized arguments are rejected, and registerKernel reads the value at
    // registration.
    fixedIterations = takeFixedIterations(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    registerPackBits();
    registerConversions();
    // Runs after the kernels are registered, when all sizes are known; the set leaves one memcpy
    // for each size. The loop walks a copy because registerKernel inserts into kernelSizes.
    for (size_t bytes : std::set<size_t>(kernelSizes)) registerMemcpy(bytes);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The checks ran during registration, but their outcome is reported here so that the table is
    // still printed.
    return checksFailed ? 1 : 0;
}
