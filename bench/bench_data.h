// Deterministic picture content for the benchmarks: rows that look like the channels of a
// photograph cut into flat areas (which PackBits stores as repeats) and textured areas (which
// it stores as literals), so both halves of the codec are exercised in proportions like those
// of real pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zedbench {

// A small, fast, seeded generator (xorshift32); the same seed always gives the same bytes.
class Random {
  public:
    explicit Random(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Uniform in [lo, hi].
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + next() % (hi - lo + 1); }

  private:
    uint32_t state_;
};

// How a row is made up.
enum class Content {
    Flat,   // one value throughout: repeats only
    Noise,  // independent random bytes: literals only
    Mixed   // flat and textured stretches, about three quarters flat
};

// One interleaved RGB line of `width` pixels. Flat stretches have one colour, textured ones a
// gradient with noise in which neighbouring bytes are rarely equal.
std::vector<uint8_t> rgbLine(int width, Content content, uint32_t seed);

// `n` bytes of one channel made the same way (for 8-bit indices and for planes).
std::vector<uint8_t> channelBytes(size_t n, Content content, uint32_t seed);

// A packed row of 1-bit pixels: flat stretches of 0x00 or 0xFF, textured ones random.
std::vector<uint8_t> bitRow(size_t bytes, Content content, uint32_t seed);

const char *contentName(Content content);

}  // namespace zedbench
