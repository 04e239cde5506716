/*
 * Builds reproducible rows of bytes from a seed. The three row builders share one scheme: each
 * makes its own Random, then repeats the same cycle until the row is full, drawing a stretch
 * length, whether it is flat, and a base value. All draws come from one generator, so adding,
 * removing or reordering a draw changes the bytes that a seed yields.
 */
#include "bench_data.h"

#include <algorithm>

namespace zedbench {

namespace {

// Stretches of 8 to 400 pixels; three in four are flat.
constexpr uint32_t kShortestStretch = 8;
constexpr uint32_t kLongestStretch = 400;
constexpr uint32_t kFlatInFour = 3;

// Draws a number for Mixed alone. Remainders 0, 1 and 2 mean flat and 3 means textured.
bool flatStretch(Content content, Random &rng) {
    if (content == Content::Flat) return true;
    if (content == Content::Noise) return false;
    return rng.next() % 4 < kFlatInFour;
}

// Flat and Noise get everything that is left, without a draw. A Mixed length is clipped to the
// row, so the last stretch can be shorter than 8: a drawn 120 with 5 left gives 5.
uint32_t stretchLength(Content content, Random &rng, size_t left) {
    if (content != Content::Mixed) return static_cast<uint32_t>(left);
    const uint32_t len = rng.between(kShortestStretch, kLongestStretch);
    return static_cast<uint32_t>(std::min<size_t>(len, left));
}

// A textured byte: a slope plus noise of +-16, so neighbours almost never repeat three times.
uint8_t textured(uint32_t base, uint32_t i, Random &rng) {
    // The slope rises by one every two steps and the cast wraps modulo 256: base 250, i 20 and
    // noise 10 make 270, stored as 14.
    return static_cast<uint8_t>(base + i / 2 + rng.between(0, 32));
}

}  // namespace

std::vector<uint8_t> rgbLine(int width, Content content, uint32_t seed) {
    Random rng(seed);
    std::vector<uint8_t> line(static_cast<size_t>(width) * 3);
    size_t x = 0;
    while (x < static_cast<size_t>(width)) {
        const uint32_t len = stretchLength(content, rng, width - x);
        const bool flat = flatStretch(content, rng);
        const uint32_t colour = rng.next();
        for (uint32_t i = 0; i < len; ++i, ++x) {
            for (int c = 0; c < 3; ++c) {
                // Channel c starts at bit 8 * c of the colour; the higher bits still in base are
                // dropped by the casts below.
                const uint32_t base = colour >> (8 * c);
                line[3 * x + c] = flat ? static_cast<uint8_t>(base) : textured(base, i, rng);
            }
        }
    }
    return line;
}

std::vector<uint8_t> channelBytes(size_t n, Content content, uint32_t seed) {
    Random rng(seed);
    std::vector<uint8_t> out(n);
    size_t k = 0;
    while (k < n) {
        const uint32_t len = stretchLength(content, rng, n - k);
        const bool flat = flatStretch(content, rng);
        const uint32_t base = rng.next();
        for (uint32_t i = 0; i < len; ++i, ++k)
            out[k] = flat ? static_cast<uint8_t>(base) : textured(base, i, rng);
    }
    return out;
}

std::vector<uint8_t> bitRow(size_t bytes, Content content, uint32_t seed) {
    Random rng(seed);
    std::vector<uint8_t> out(bytes);
    size_t k = 0;
    while (k < bytes) {
        // A stretch of pixels is a stretch of bytes divided by eight.
        const uint32_t len = std::max<uint32_t>(1, stretchLength(content, rng, bytes - k) / 8);
        const bool flat = flatStretch(content, rng);
        const uint8_t fill = (rng.next() & 1) ? 0xFF : 0x00;
        for (uint32_t i = 0; i < len && k < bytes; ++i, ++k)
            out[k] = flat ? fill : static_cast<uint8_t>(rng.next());
    }
    return out;
}

// These words end up in the benchmark names; "?" answers a value outside the enum.
const char *contentName(Content content) {
    switch (content) {
        case Content::Flat:
            return "flat";
        case Content::Noise:
            return "noise";
        case Content::Mixed:
            return "mixed";
    }
    return "?";
}

}  // namespace zedbench
