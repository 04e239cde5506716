// Row kernels, each timed on one row of a 6000-pixel picture beside a memcpy of the same size.
//   zedpict_bench_kernels [--iterations=N] [Google Benchmark flags]
// The table printed at the end gives each kernel's time as a multiple of that memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"
#include "instructions.h"
#include "pict/packbits.h"
#include "ratio_reporter.h"

namespace zedbench {

using namespace zed;

namespace {

constexpr int kWidth = 6000;
constexpr size_t kPlanarRowBytes = 3 * kWidth;  // a 32-bit row as three component planes
constexpr size_t kWordRowWords = kWidth;        // a 16-bit row
constexpr Content kContents[] = {Content::Flat, Content::Noise, Content::Mixed};

int fixedIterations = 0;
bool checksFailed = false;

void registerKernel(const std::string &name, size_t bytes, std::function<void()> body) {
    benchmark::internal::Benchmark *b =
        benchmark::RegisterBenchmark(name.c_str(), [bytes, body](benchmark::State &state) {
            ZEDBENCH_TOGGLE_COLLECT();
            for (auto _ : state) {
                body();
                benchmark::ClobberMemory();
            }
            ZEDBENCH_TOGGLE_COLLECT();
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
            state.counters[kBytesCounter] = static_cast<double>(bytes);
        });
    if (fixedIterations > 0) b->Iterations(fixedIterations);
}

// Reports a kernel whose output is not what it must be: its figures would mean nothing.
void check(bool ok, const std::string &what) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what.c_str());
    checksFailed = true;
}

// The floor: a memcpy of every size a kernel handles.
void registerMemcpy(size_t bytes) {
    auto src = std::make_shared<std::vector<uint8_t>>(channelBytes(bytes, Content::Noise, 1));
    auto dst = std::make_shared<std::vector<uint8_t>>(bytes);
    registerKernel(kMemcpyName + std::to_string(bytes), bytes, [src, dst, bytes] {
        std::memcpy(dst->data(), src->data(), bytes);
        benchmark::DoNotOptimize(dst->data());
    });
}

std::vector<uint16_t> wordRow(Content content, uint32_t seed) {
    const std::vector<uint8_t> rgb = rgbLine(kWidth, content, seed);
    std::vector<uint16_t> words(kWidth);
    for (int x = 0; x < kWidth; ++x) {
        words[x] = static_cast<uint16_t>(((rgb[3 * x] & 0xF8) << 7) |
                                         ((rgb[3 * x + 1] & 0xF8) << 2) | (rgb[3 * x + 2] >> 3));
    }
    return words;
}

void registerPackBits() {
    for (Content content : kContents) {
        const std::string suffix = std::string("/") + contentName(content);

        auto bytes =
            std::make_shared<std::vector<uint8_t>>(channelBytes(kPlanarRowBytes, content, 7));
        auto packed = std::make_shared<std::vector<uint8_t>>(packBitsBound(kPlanarRowBytes));
        const uint32_t packedBytes = packBitsBytes(kPlanarRowBytes, packed->data(), bytes->data());
        registerKernel("packBitsBytes" + suffix, kPlanarRowBytes, [bytes, packed] {
            benchmark::DoNotOptimize(packBitsBytes(kPlanarRowBytes, packed->data(), bytes->data()));
        });

        auto unpacked = std::make_shared<std::vector<uint8_t>>(kPlanarRowBytes);
        const uint32_t got =
            unpackBits(unpacked->data(), kPlanarRowBytes, packed->data(), packedBytes, 1);
        check(got == kPlanarRowBytes && *unpacked == *bytes, "unpackBits by byte" + suffix);
        registerKernel(
            "unpackBits/byte" + suffix, kPlanarRowBytes, [unpacked, packed, packedBytes] {
                benchmark::DoNotOptimize(
                    unpackBits(unpacked->data(), kPlanarRowBytes, packed->data(), packedBytes, 1));
            });

        auto words = std::make_shared<std::vector<uint16_t>>(wordRow(content, 11));
        auto wordPacked = std::make_shared<std::vector<uint8_t>>(2 * packBitsBound(kWordRowWords));
        const uint32_t wordPackedBytes =
            packBitsWords(kWordRowWords, wordPacked->data(), words->data());
        registerKernel("packBitsWords" + suffix, 2 * kWordRowWords, [words, wordPacked] {
            benchmark::DoNotOptimize(
                packBitsWords(kWordRowWords, wordPacked->data(), words->data()));
        });

        // Words decode in file order, high byte first.
        std::vector<uint8_t> expected(2 * kWordRowWords);
        for (size_t i = 0; i < kWordRowWords; ++i) {
            expected[2 * i] = static_cast<uint8_t>((*words)[i] >> 8);
            expected[2 * i + 1] = static_cast<uint8_t>((*words)[i]);
        }
        auto wordUnpacked = std::make_shared<std::vector<uint8_t>>(2 * kWordRowWords);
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

}  // namespace

}  // namespace zedbench

int main(int argc, char **argv) {
    using namespace zedbench;
    fixedIterations = takeFixedIterations(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    registerMemcpy(kPlanarRowBytes);
    registerMemcpy(2 * kWordRowWords);
    registerPackBits();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return checksFailed ? 1 : 0;
}
