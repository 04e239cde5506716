// The vector versions of the pixel kernels and the PackBits encoders, compiled through
// Highway's operations once for each instruction set it targets (SSSE3 up to AVX-512 on x86)
// and chosen at the first call by what the processor has. Each loop handles whole vectors; the few
// pixels left over go to the plain version (pict/kernels.cpp), which gives the same bytes. Without
// Highway at build time (ZEDPICT_PLAIN_KERNELS) the entry points call the plain versions.
#ifndef ZEDPICT_PLAIN_KERNELS
// Highway's debug checks (on in builds without NDEBUG and under the sanitizers) report through
// libhwy, which the library does not link: the kernels' own tests check them instead.
#ifndef HWY_IS_DEBUG_BUILD
#define HWY_IS_DEBUG_BUILD 0
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pict/kernels_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// The line above includes this file again once per target.
#include <hwy/highway.h>

#include <atomic>
#include <bit>
#include <cstring>
#if HWY_ARCH_X86
#include <cpuid.h>
#endif

#include "pict/kernels.h"
#include "pict/packbits.h"
#include "pict/short_copy.h"

HWY_BEFORE_NAMESPACE();
namespace zed {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D8 = hn::ScalableTag<uint8_t>;
using D16 = hn::ScalableTag<uint16_t>;

// The kernels below take whole vectors; the last vector of a row that is not a multiple ends
// at the row's end and overlaps the one before, rewriting the same bytes (sources and
// destinations never overlap). Rows shorter than a vector go to the plain versions.
// Start of the vector for step k (a multiple of lanes) of a row of n >= lanes elements.
HWY_INLINE size_t VectorAt(size_t k, size_t lanes, size_t n) {
    return k + lanes <= n ? k : n - lanes;
}

void PlanesToPixels(uint8_t *HWY_RESTRICT dst, uint32_t out, const uint8_t *HWY_RESTRICT r,
                    const uint8_t *HWY_RESTRICT g, const uint8_t *HWY_RESTRICT b,
                    const uint8_t *HWY_RESTRICT a, uint32_t n) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    if (out != 3 && out != 4) {
        std::memcpy(dst, r, n);
        return;
    }
    if (n < lanes) return scalar::planesToPixels(dst, out, r, g, b, a, n);
    for (size_t k = 0; k < n; k += lanes) {
        const size_t j = VectorAt(k, lanes, n);
        if (out == 3) {
            hn::StoreInterleaved3(hn::LoadU(d, r + j), hn::LoadU(d, g + j), hn::LoadU(d, b + j), d,
                                  dst + 3 * j);
        } else {
            hn::StoreInterleaved4(hn::LoadU(d, r + j), hn::LoadU(d, g + j), hn::LoadU(d, b + j),
                                  hn::LoadU(d, a + j), d, dst + 4 * j);
        }
    }
}

void ArgbToPixels(uint8_t *HWY_RESTRICT dst, uint32_t out, const uint8_t *HWY_RESTRICT argb,
                  uint32_t n) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    if (n < lanes) return scalar::argbToPixels(dst, out, argb, n);
    hn::Vec<D8> a, r, g, b;
    for (size_t k = 0; k < n; k += lanes) {
        const size_t j = VectorAt(k, lanes, n);
        hn::LoadInterleaved4(d, argb + 4 * j, a, r, g, b);
        if (out == 3) {
            hn::StoreInterleaved3(r, g, b, d, dst + 3 * j);
        } else if (out == 4) {
            hn::StoreInterleaved4(r, g, b, a, d, dst + 4 * j);
        } else {
            hn::StoreU(r, d, dst + j);
        }
    }
}

void WordsToPixels(uint8_t *HWY_RESTRICT dst, uint32_t out, const uint8_t *HWY_RESTRICT row,
                   uint32_t n) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    if (n < lanes) return scalar::wordsToPixels(dst, out, row, n);
    const auto top5 = hn::Set(d, 0xF8);
    // p = hi << 8 | lo: red is bits 14..10 (hi << 1), green bits 9..5 (hi << 6 | lo >> 2),
    // blue bits 4..0 (lo << 3), each then in the top five bits of a byte.
    hn::Vec<D8> hi, lo;
    for (size_t k = 0; k < n; k += lanes) {
        const size_t j = VectorAt(k, lanes, n);
        hn::LoadInterleaved2(d, row + 2 * j, hi, lo);
        const auto red = hn::And(hn::ShiftLeft<1>(hi), top5);
        const auto green = hn::And(hn::Or(hn::ShiftLeft<6>(hi), hn::ShiftRight<2>(lo)), top5);
        const auto blue = hn::ShiftLeft<3>(lo);
        if (out == 3) {
            hn::StoreInterleaved3(red, green, blue, d, dst + 3 * j);
        } else if (out == 4) {
            hn::StoreInterleaved4(red, green, blue, hn::Zero(d), d, dst + 4 * j);
        } else {
            hn::StoreU(red, d, dst + j);
        }
    }
}

void SplitPlanes(uint8_t *HWY_RESTRICT dst, const uint8_t *HWY_RESTRICT src, uint32_t pixels) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    if (pixels < lanes) return scalar::splitPlanes(dst, src, pixels);
    uint8_t *red = dst;
    uint8_t *green = dst + pixels;
    uint8_t *blue = dst + 2 * size_t{pixels};
    hn::Vec<D8> r, g, b;
    for (size_t k = 0; k < pixels; k += lanes) {
        const size_t i = VectorAt(k, lanes, pixels);
        hn::LoadInterleaved3(d, src + 3 * i, r, g, b);
        hn::StoreU(r, d, red + i);
        hn::StoreU(g, d, green + i);
        hn::StoreU(b, d, blue + i);
    }
}

void WordsFromRgb(uint8_t *HWY_RESTRICT row, const uint8_t *HWY_RESTRICT line, uint32_t width) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    if (width < lanes) return scalar::wordsFromRgb(row, line, width);
    hn::Vec<D8> r, g, b;
    // Red's five bits go to bits 6..2 of the high byte, green's top two to its bits 1..0 and
    // the next three to bits 7..5 of the low byte, blue's five to its bits 4..0.
    for (size_t k = 0; k < width; k += lanes) {
        const size_t i = VectorAt(k, lanes, width);
        hn::LoadInterleaved3(d, line + 3 * i, r, g, b);
        const auto high =
            hn::Or(hn::ShiftRight<1>(hn::And(r, hn::Set(d, 0xF8))), hn::ShiftRight<6>(g));
        const auto low =
            hn::Or(hn::And(hn::ShiftLeft<2>(g), hn::Set(d, 0xE0)), hn::ShiftRight<3>(b));
        hn::StoreInterleaved2(high, low, d, row + 2 * i);
    }
}

// Copies n bytes (a PackBits literal, at most 256) without a library call: whole vectors, the
// last one ending at the end; below a vector, the plain short copy.
HWY_INLINE void CopyShort(uint8_t *HWY_RESTRICT dst, const uint8_t *HWY_RESTRICT src, size_t n) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    if (n >= lanes) {
        size_t k = 0;
        for (; k + lanes < n; k += lanes) hn::StoreU(hn::LoadU(d, src + k), d, dst + k);
        hn::StoreU(hn::LoadU(d, src + n - lanes), d, dst + n - lanes);
    } else {
        copyShort(dst, src, n);
    }
}

// Samples of 1 bit: each output vector takes lanes / 8 source bytes, each spread over 8
// lanes (within a 128-bit block, where byte shuffles work) and tested against its bit.
void ExpandBits1(uint8_t *HWY_RESTRICT dst, const uint8_t *HWY_RESTRICT src, size_t bytes,
                 const uint8_t *values) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    const size_t per = lanes / 8;  // source bytes per vector
    alignas(64) static constexpr uint8_t kSpread[64] = {
        0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
        2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,
        5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7};
    alignas(64) static constexpr uint8_t kBit[64] = {
        128, 64, 32, 16, 8, 4, 2, 1, 128, 64, 32, 16, 8, 4, 2, 1, 128, 64, 32, 16, 8, 4, 2, 1,
        128, 64, 32, 16, 8, 4, 2, 1, 128, 64, 32, 16, 8, 4, 2, 1, 128, 64, 32, 16, 8, 4, 2, 1,
        128, 64, 32, 16, 8, 4, 2, 1, 128, 64, 32, 16, 8, 4, 2, 1};
    const auto spread = hn::Load(d, kSpread);
    const auto bit = hn::Load(d, kBit);
    const auto one = hn::Set(d, values[1]);
    const auto zero = hn::Set(d, values[0]);
    size_t i = 0;
    // Sixteen source bytes are loaded at a time, of which `per` are used.
    for (; i + 16 <= bytes; i += per) {
        const auto in = hn::TableLookupBytes(hn::LoadDup128(d, src + i), spread);
        hn::StoreU(hn::IfThenElse(hn::TestBit(in, bit), one, zero), d, dst + 8 * i);
    }
    if (i < bytes && bytes >= 16) {
        // The rest, from the last sixteen bytes: the last vector ends at the end.
        const size_t window = bytes - 16;
        const auto last = hn::LoadDup128(d, src + window);
        for (size_t k = i; k < bytes; k += per) {
            const size_t at = k + per <= bytes ? k : bytes - per;
            const auto from = hn::Add(spread, hn::Set(d, static_cast<uint8_t>(at - window)));
            const auto in = hn::TableLookupBytes(last, from);
            hn::StoreU(hn::IfThenElse(hn::TestBit(in, bit), one, zero), d, dst + 8 * at);
        }
        i = bytes;
    }
    scalar::expandSampleBytes(dst + 8 * i, src + i, static_cast<uint32_t>(bytes - i), 1, values);
}

void ExpandSampleBytes(uint8_t *HWY_RESTRICT dst, const uint8_t *HWY_RESTRICT src, uint32_t bytes,
                       int bits, const uint8_t *values) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    // Byte shuffles need blocks of 16 lanes.
    if (lanes < 16 || bits < 1 || bits > 4 || bits == 3) {
        return scalar::expandSampleBytes(dst, src, bytes, bits, values);
    }
    if (bits == 1) return ExpandBits1(dst, src, bytes, values);
    if (bytes < lanes) return scalar::expandSampleBytes(dst, src, bytes, bits, values);
    // Sample values are table indices: one 16-entry table in every block.
    alignas(16) uint8_t table[16] = {};
    for (int v = 0; v < (1 << bits); ++v) table[v] = values[v];
    const auto t = hn::LoadDup128(d, table);
    for (size_t k = 0; k < bytes; k += lanes) {
        const size_t j = VectorAt(k, lanes, bytes);
        const auto v = hn::LoadU(d, src + j);
        if (bits == 4) {
            const auto high = hn::TableLookupBytes(t, hn::ShiftRight<4>(v));
            const auto low = hn::TableLookupBytes(t, hn::And(v, hn::Set(d, 0x0F)));
            hn::StoreInterleaved2(high, low, d, dst + 2 * j);
        } else {
            const auto three = hn::Set(d, 3);
            const auto s0 = hn::TableLookupBytes(t, hn::ShiftRight<6>(v));
            const auto s1 = hn::TableLookupBytes(t, hn::And(hn::ShiftRight<4>(v), three));
            const auto s2 = hn::TableLookupBytes(t, hn::And(hn::ShiftRight<2>(v), three));
            const auto s3 = hn::TableLookupBytes(t, hn::And(v, three));
            hn::StoreInterleaved4(s0, s1, s2, s3, d, dst + 4 * j);
        }
    }
}

// Samples of 1 bit: the lanes of each group of eight reversed (so that the first pixel lands
// in the top bit), tested for the sample's bit, and the mask stored as bits.
void PackBits1(uint8_t *HWY_RESTRICT dst, const uint8_t *HWY_RESTRICT src, size_t bytes,
               int shift) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    const size_t per = lanes / 8;  // output bytes per vector
    alignas(16) static constexpr uint8_t kReverse[16] = {7,  6,  5,  4,  3,  2,  1, 0,
                                                         15, 14, 13, 12, 11, 10, 9, 8};
    const auto reverse = hn::LoadDup128(d, kReverse);
    const auto bit = hn::Set(d, static_cast<uint8_t>(1u << shift));
    for (size_t k = 0; k < bytes; k += per) {
        const size_t j = VectorAt(k, per, bytes);
        const auto v = hn::TableLookupBytes(hn::LoadU(d, src + 8 * j), reverse);
        hn::StoreMaskBits(d, hn::TestBit(v, bit), dst + j);
    }
}

// Shifts right by a constant that may be 0.
template <int kBits, class V>
HWY_INLINE V ShiftDown(V v) {
    if constexpr (kBits == 0) {
        return v;
    } else {
        return hn::ShiftRight<kBits>(v);
    }
}

template <int kShift>
void PackCrumbsAndNibbles(uint8_t *HWY_RESTRICT dst, const uint8_t *HWY_RESTRICT src, size_t bytes,
                          int bits) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    hn::Vec<D8> a, b, c, e;
    for (size_t k = 0; k < bytes; k += lanes) {
        const size_t j = VectorAt(k, lanes, bytes);
        if (bits == 4) {
            const auto m = hn::Set(d, 0x0F);
            hn::LoadInterleaved2(d, src + 2 * j, a, b);
            constexpr int kS = kShift == 0 ? 0 : 4;
            const auto high = hn::ShiftLeft<4>(hn::And(ShiftDown<kS>(a), m));
            const auto low = hn::And(ShiftDown<kS>(b), m);
            hn::StoreU(hn::Or(high, low), d, dst + j);
        } else {
            const auto m = hn::Set(d, 3);
            hn::LoadInterleaved4(d, src + 4 * j, a, b, c, e);
            constexpr int kS = kShift == 0 ? 0 : 6;
            const auto s0 = hn::ShiftLeft<6>(hn::And(ShiftDown<kS>(a), m));
            const auto s1 = hn::ShiftLeft<4>(hn::And(ShiftDown<kS>(b), m));
            const auto s2 = hn::ShiftLeft<2>(hn::And(ShiftDown<kS>(c), m));
            const auto s3 = hn::And(ShiftDown<kS>(e), m);
            hn::StoreU(hn::Or(hn::Or(s0, s1), hn::Or(s2, s3)), d, dst + j);
        }
    }
}

void PackSampleBytes(uint8_t *HWY_RESTRICT dst, const uint8_t *HWY_RESTRICT src, uint32_t bytes,
                     int bits, int shift) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    const bool valid = (bits == 1 || bits == 2 || bits == 4) && (shift == 0 || shift == 8 - bits);
    if (lanes < 16 || !valid) return scalar::packSampleBytes(dst, src, bytes, bits, shift);
    if (bits == 1) {
        if (bytes < lanes / 8) return scalar::packSampleBytes(dst, src, bytes, bits, shift);
        return PackBits1(dst, src, bytes, shift);
    }
    if (bytes < lanes) return scalar::packSampleBytes(dst, src, bytes, bits, shift);
    if (shift == 0) {
        PackCrumbsAndNibbles<0>(dst, src, bytes, bits);
    } else {
        PackCrumbsAndNibbles<1>(dst, src, bytes, bits);
    }
}

// Palette lookups have no vector form worth it (no byte gather): each pixel is one 4-byte
// load and one 4-byte store, the stores overlapping by a byte for 3-byte pixels; the last
// pixel is written as its 3 bytes.
// Rows whose indices are all below 16 (every row of a 1-, 2- or 4-bit picture): each component
// by a byte lookup in a 16-entry table repeated in every 128-bit block.
HWY_INLINE bool SmallIndicesToPixels(uint8_t *HWY_RESTRICT dst, uint32_t out,
                                     const uint8_t *HWY_RESTRICT index, uint32_t n,
                                     const uint8_t *HWY_RESTRICT table) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    if (lanes < 16 || n < lanes) return false;
    auto top = hn::Zero(d);
    for (size_t k = 0; k < n; k += lanes)
        top = hn::Max(top, hn::LoadU(d, index + VectorAt(k, lanes, n)));
    if (!hn::AllTrue(d, hn::Lt(top, hn::Set(d, 16)))) return false;
    alignas(16) uint8_t planes[4][16];
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) planes[c][i] = table[4 * i + c];
    const auto r = hn::LoadDup128(d, planes[0]), g = hn::LoadDup128(d, planes[1]);
    const auto b = hn::LoadDup128(d, planes[2]), a = hn::LoadDup128(d, planes[3]);
    for (size_t k = 0; k < n; k += lanes) {
        const size_t j = VectorAt(k, lanes, n);
        const auto v = hn::LoadU(d, index + j);
        if (out == 3) {
            hn::StoreInterleaved3(hn::TableLookupBytes(r, v), hn::TableLookupBytes(g, v),
                                  hn::TableLookupBytes(b, v), d, dst + 3 * j);
        } else {
            hn::StoreInterleaved4(hn::TableLookupBytes(r, v), hn::TableLookupBytes(g, v),
                                  hn::TableLookupBytes(b, v), hn::TableLookupBytes(a, v), d,
                                  dst + 4 * j);
        }
    }
    return true;
}

void IndexToPixels(uint8_t *HWY_RESTRICT dst, uint32_t out, const uint8_t *HWY_RESTRICT index,
                   uint32_t n, const uint8_t *HWY_RESTRICT table) {
    if (out != 3 && out != 4) return scalar::indexToPixels(dst, out, index, n, table);
    if (SmallIndicesToPixels(dst, out, index, n, table)) return;
    const uint32_t whole = out == 4 ? n : (n > 0 ? n - 1 : 0);
    for (uint32_t j = 0; j < whole; ++j) std::memcpy(dst + out * j, table + 4 * index[j], 4);
    scalar::indexToPixels(dst + out * whole, out, index + whole, n - whole, table);
}

void RgbToRgba(uint8_t *HWY_RESTRICT dst, const uint8_t *HWY_RESTRICT rgb, uint32_t n,
               uint8_t alpha) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    if (n < lanes) return scalar::rgbToRgba(dst, rgb, n, alpha);
    const auto a = hn::Set(d, alpha);
    hn::Vec<D8> r, g, b;
    for (size_t k = 0; k < n; k += lanes) {
        const size_t j = VectorAt(k, lanes, n);
        hn::LoadInterleaved3(d, rgb + 3 * j, r, g, b);
        hn::StoreInterleaved4(r, g, b, a, d, dst + 4 * j);
    }
}

// Fills n bytes with an 8-byte pattern whose period (1 or 2) divides n: whole vectors, the
// last one ending at the end (it starts on a period, as n and the vector are even); below a
// vector, the plain short fill.
HWY_INLINE void FillShort(uint8_t *HWY_RESTRICT dst, uint64_t pattern, size_t n) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    if (n >= lanes && lanes >= 8) {
        const hn::Repartition<uint64_t, D8> d64;
        const auto v = hn::BitCast(d, hn::Set(d64, pattern));
        size_t k = 0;
        for (; k + lanes < n; k += lanes) hn::StoreU(v, d, dst + k);
        hn::StoreU(v, d, dst + n - lanes);
    } else {
        fillShort(dst, pattern, n);
    }
}

HWY_INLINE void copyPacket(uint8_t *HWY_RESTRICT dst, const uint8_t *HWY_RESTRICT src, uint32_t n) {
    CopyShort(dst, src, n);
}

HWY_INLINE void fillPacket(uint8_t *dst, uint64_t pattern, uint32_t n) {
    FillShort(dst, pattern, n);
}

#include "pict/unpackbits_decoder.inc"

uint32_t UnpackBits(uint8_t *dst, uint32_t dstCapacity, const uint8_t *src, uint32_t srcCount,
                    int unitSize) {
    return unpackRuns(dst, dstCapacity, src, srcCount, unitSize);
}

// PackBits units scanned a vector at a time: bytes, or 16-bit words of two bytes in file
// order, compared as they lie in memory and copied unchanged. The plan of the encoder is the
// plain one's (pict/packbits_encoder.inc).
template <class Unit>
struct VectorUnits {
    using D = hn::ScalableTag<Unit>;
    const uint8_t *src;

    Unit unit(size_t i) const {
        Unit u;
        std::memcpy(&u, src + sizeof(Unit) * i, sizeof u);
        return u;
    }

    // The lanes of units i onwards, loaded as bytes (one unit for the plain target).
    hn::Vec<D> load(size_t i) const {
        const D d;
        if constexpr (sizeof(Unit) == 1) {
            return hn::LoadU(d, src + i);
        } else {
#if HWY_TARGET == HWY_SCALAR
            return hn::Set(d, unit(i));
#else
            const hn::Repartition<uint8_t, D> d8;
            return hn::BitCast(d, hn::LoadU(d8, src + sizeof(Unit) * i));
#endif
        }
    }

    // The first i at or after `from` where units i, i + 1 and i + 2 are equal, or n.
    uint32_t nextRepeat(uint32_t from, uint32_t n) const {
        const D d;
        const size_t lanes = hn::Lanes(d);
        size_t i = from;
        for (; i + lanes + 2 <= n; i += lanes) {
            const auto here = load(i);
            const auto next = load(i + 1);
            const auto after = load(i + 2);
            const auto threes = hn::And(hn::Eq(here, next), hn::Eq(next, after));
            const intptr_t k = hn::FindFirstTrue(d, threes);
            if (k >= 0) return static_cast<uint32_t>(i + static_cast<size_t>(k));
        }
        if (n >= lanes + 2 && i + 2 < n) {
            // The last triples: one vector ending at the row's end, overlapping the one
            // before; lanes before i are masked off.
            const size_t last = n - lanes - 2;
            const auto here = load(last);
            const auto next = load(last + 1);
            const auto after = load(last + 2);
            const auto threes = hn::AndNot(hn::FirstN(d, i - last),
                                           hn::And(hn::Eq(here, next), hn::Eq(next, after)));
            const intptr_t k = hn::FindFirstTrue(d, threes);
            return k >= 0 ? static_cast<uint32_t>(last + static_cast<size_t>(k)) : n;
        }
        for (; i + 2 < n; ++i) {
            if (unit(i) == unit(i + 1) && unit(i) == unit(i + 2)) return static_cast<uint32_t>(i);
        }
        return n;
    }

    // Length of the run of units equal to unit i, at most `limit` (limit >= 1).
    uint32_t runLength(uint32_t i, uint32_t limit) const {
        const D d;
        const size_t lanes = hn::Lanes(d);
        const Unit first = unit(i);
        const auto pattern = hn::Set(d, first);
        size_t r = 1;
        for (; r + lanes <= limit; r += lanes) {
            const intptr_t k = hn::FindFirstTrue(d, hn::Ne(load(i + r), pattern));
            if (k >= 0) return static_cast<uint32_t>(r + static_cast<size_t>(k));
        }
        if (r < limit && limit >= lanes) {
            // The rest: one vector ending at the limit; the units before r are known equal.
            const size_t last = limit - lanes;
            const intptr_t k = hn::FindFirstTrue(d, hn::Ne(load(i + last), pattern));
            return static_cast<uint32_t>(k >= 0 ? last + static_cast<size_t>(k) : limit);
        }
        while (r < limit && unit(i + r) == first) ++r;
        return static_cast<uint32_t>(r);
    }

    uint8_t *putUnit(uint8_t *out, uint32_t i) const {
        std::memcpy(out, src + sizeof(Unit) * i, sizeof(Unit));
        return out + sizeof(Unit);
    }

    uint8_t *putLiteral(uint8_t *out, uint32_t first, uint32_t count) const {
        CopyShort(out, src + sizeof(Unit) * first, sizeof(Unit) * count);
        return out + sizeof(Unit) * count;
    }
};

#include "pict/packbits_encoder.inc"

uint32_t PackBitsBytes(uint32_t n, uint8_t *dst, const uint8_t *src) {
    return packUnits(VectorUnits<uint8_t>{src}, n, dst);
}

uint32_t PackBitsWords(uint32_t n, uint8_t *dst, const uint8_t *src) {
    return packUnits(VectorUnits<uint16_t>{src}, n, dst);
}

}  // namespace HWY_NAMESPACE
}  // namespace zed
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zed {

namespace {

// One instruction set's kernels. Chosen here, not through Highway's library: linking libhwy
// costs every process that loads zedpict about 4 ms at start (its timer calibration).
struct KernelSet {
    const char *name;
    bool (*runsHere)();
    decltype(&HWY_NAMESPACE::PlanesToPixels) planesToPixels;
    decltype(&HWY_NAMESPACE::ArgbToPixels) argbToPixels;
    decltype(&HWY_NAMESPACE::WordsToPixels) wordsToPixels;
    decltype(&HWY_NAMESPACE::SplitPlanes) splitPlanes;
    decltype(&HWY_NAMESPACE::WordsFromRgb) wordsFromRgb;
    decltype(&HWY_NAMESPACE::PackBitsBytes) packBitsBytes;
    decltype(&HWY_NAMESPACE::PackBitsWords) packBitsWords;
    decltype(&HWY_NAMESPACE::ExpandSampleBytes) expandSampleBytes;
    decltype(&HWY_NAMESPACE::PackSampleBytes) packSampleBytes;
    decltype(&HWY_NAMESPACE::IndexToPixels) indexToPixels;
    decltype(&HWY_NAMESPACE::RgbToRgba) rgbToRgba;
    decltype(&HWY_NAMESPACE::UnpackBits) unpackBits;
};

#define ZED_KERNEL_SET(name, runsHere, ns)                                                    \
    KernelSet {                                                                               \
        name, runsHere, &ns::PlanesToPixels, &ns::ArgbToPixels, &ns::WordsToPixels,           \
            &ns::SplitPlanes, &ns::WordsFromRgb, &ns::PackBitsBytes, &ns::PackBitsWords,      \
            &ns::ExpandSampleBytes, &ns::PackSampleBytes, &ns::IndexToPixels, &ns::RgbToRgba, \
            &ns::UnpackBits                                                                   \
    }

#if HWY_ARCH_X86
// What the processor and the operating system offer, as Highway's x86 targets need it.
struct X86 {
    bool ssse3 = false, sse4 = false, avx2 = false, avx512 = false;
    X86() {
        unsigned a, b, c, d;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return;
        const unsigned c1 = c;
        auto bit = [](unsigned r, int k) { return (r >> k & 1) != 0; };
        ssse3 = bit(c1, 9);
        sse4 = ssse3 && bit(c1, 19) && bit(c1, 20) && bit(c1, 1) && bit(c1, 25);  // + pclmul, aes
        if (!bit(c1, 27) || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return;     // osxsave
        uint32_t lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        const bool ymm = (lo & 0x6) == 0x6, zmm = (lo & 0xE6) == 0xE6;
        // avx, fma, f16c; bmi1, avx2, bmi2
        avx2 = sse4 && ymm && bit(c1, 28) && bit(c1, 12) && bit(c1, 29) && bit(b, 3) && bit(b, 5) &&
               bit(b, 8);
        // avx512f, dq, bw, vl
        avx512 = avx2 && zmm && bit(b, 16) && bit(b, 17) && bit(b, 30) && bit(b, 31);
    }
};
const X86 &x86() {
    static const X86 features;
    return features;
}
#endif

bool always() {
    return true;
}

// Best first; the last, the compiler's own target, runs everywhere.
const KernelSet kSets[] = {
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX3)
    ZED_KERNEL_SET(
        "AVX-512", [] { return x86().avx512; }, N_AVX3),
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2)
    ZED_KERNEL_SET(
        "AVX2", [] { return x86().avx2; }, N_AVX2),
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_SSE4)
    ZED_KERNEL_SET(
        "SSE4", [] { return x86().sse4; }, N_SSE4),
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_SSSE3)
    ZED_KERNEL_SET(
        "SSSE3", [] { return x86().ssse3; }, N_SSSE3),
#endif
    ZED_KERNEL_SET(hwy::TargetName(HWY_STATIC_TARGET), always, HWY_NAMESPACE),
};
constexpr int kSetCount = sizeof kSets / sizeof kSets[0];

int bestSet() {
    int i = 0;
    while (i + 1 < kSetCount && !kSets[i].runsHere()) ++i;
    return i;
}

// The set in use: the best one, unless a test asked for another.
std::atomic<const KernelSet *> chosen{nullptr};

const KernelSet &set() {
    const KernelSet *k = chosen.load(std::memory_order_relaxed);
    if (k) return *k;
    static const KernelSet *best = &kSets[bestSet()];
    return *best;
}

}  // namespace

int kernelTargetCount() {
    int n = 0;
    for (const KernelSet &k : kSets) n += k.runsHere() ? 1 : 0;
    return n;
}

const char *kernelTargetName(int i) {
    for (const KernelSet &k : kSets) {
        if (k.runsHere() && i-- == 0) return k.name;
    }
    return nullptr;
}

void useKernelTarget(int i) {
    const KernelSet *pick = nullptr;
    for (const KernelSet &k : kSets) {
        if (k.runsHere() && i-- == 0) pick = &k;
    }
    chosen.store(pick, std::memory_order_relaxed);
}

void planesToPixels(uint8_t *dst, uint32_t out, const uint8_t *r, const uint8_t *g,
                    const uint8_t *b, const uint8_t *a, uint32_t n) {
    set().planesToPixels(dst, out, r, g, b, a, n);
}

void argbToPixels(uint8_t *dst, uint32_t out, const uint8_t *argb, uint32_t n) {
    set().argbToPixels(dst, out, argb, n);
}

void wordsToPixels(uint8_t *dst, uint32_t out, const uint8_t *row, uint32_t n) {
    set().wordsToPixels(dst, out, row, n);
}

void splitPlanes(uint8_t *dst, const uint8_t *src, uint32_t pixels) {
    set().splitPlanes(dst, src, pixels);
}

void wordsFromRgb(uint8_t *row, const uint8_t *line, uint32_t width) {
    set().wordsFromRgb(row, line, width);
}

uint32_t packBitsBytes(uint32_t n, uint8_t *dst, const uint8_t *src) {
    return set().packBitsBytes(n, dst, src);
}

uint32_t packBitsWords(uint32_t n, uint8_t *dst, const uint8_t *src) {
    return set().packBitsWords(n, dst, src);
}

void expandSampleBytes(uint8_t *dst, const uint8_t *src, uint32_t bytes, int bits,
                       const uint8_t *values) {
    set().expandSampleBytes(dst, src, bytes, bits, values);
}

void packSampleBytes(uint8_t *dst, const uint8_t *src, uint32_t bytes, int bits, int shift) {
    set().packSampleBytes(dst, src, bytes, bits, shift);
}

void indexToPixels(uint8_t *dst, uint32_t out, const uint8_t *index, uint32_t n,
                   const uint8_t *table) {
    set().indexToPixels(dst, out, index, n, table);
}

void rgbToRgba(uint8_t *dst, const uint8_t *rgb, uint32_t n, uint8_t alpha) {
    set().rgbToRgba(dst, rgb, n, alpha);
}

uint32_t unpackBits(uint8_t *dst, uint32_t dstCapacity, const uint8_t *src, uint32_t srcCount,
                    int unitSize) {
    return set().unpackBits(dst, dstCapacity, src, srcCount, unitSize);
}

}  // namespace zed
#endif  // HWY_ONCE

#else  // ZEDPICT_PLAIN_KERNELS: built without Highway, the plain versions serve.
#include "pict/kernels.h"
#include "pict/packbits.h"

namespace zed {

int kernelTargetCount() {
    return 1;
}

const char *kernelTargetName(int i) {
    return i == 0 ? "plain" : nullptr;
}

void useKernelTarget(int) {}

void planesToPixels(uint8_t *dst, uint32_t out, const uint8_t *r, const uint8_t *g,
                    const uint8_t *b, const uint8_t *a, uint32_t n) {
    scalar::planesToPixels(dst, out, r, g, b, a, n);
}

void argbToPixels(uint8_t *dst, uint32_t out, const uint8_t *argb, uint32_t n) {
    scalar::argbToPixels(dst, out, argb, n);
}

void wordsToPixels(uint8_t *dst, uint32_t out, const uint8_t *row, uint32_t n) {
    scalar::wordsToPixels(dst, out, row, n);
}

void splitPlanes(uint8_t *dst, const uint8_t *src, uint32_t pixels) {
    scalar::splitPlanes(dst, src, pixels);
}

void wordsFromRgb(uint8_t *row, const uint8_t *line, uint32_t width) {
    scalar::wordsFromRgb(row, line, width);
}

uint32_t packBitsBytes(uint32_t n, uint8_t *dst, const uint8_t *src) {
    return scalar::packBitsBytes(n, dst, src);
}

uint32_t packBitsWords(uint32_t n, uint8_t *dst, const uint8_t *src) {
    return scalar::packBitsWords(n, dst, src);
}

void expandSampleBytes(uint8_t *dst, const uint8_t *src, uint32_t bytes, int bits,
                       const uint8_t *values) {
    scalar::expandSampleBytes(dst, src, bytes, bits, values);
}

void packSampleBytes(uint8_t *dst, const uint8_t *src, uint32_t bytes, int bits, int shift) {
    scalar::packSampleBytes(dst, src, bytes, bits, shift);
}

void indexToPixels(uint8_t *dst, uint32_t out, const uint8_t *index, uint32_t n,
                   const uint8_t *table) {
    scalar::indexToPixels(dst, out, index, n, table);
}

void rgbToRgba(uint8_t *dst, const uint8_t *rgb, uint32_t n, uint8_t alpha) {
    scalar::rgbToRgba(dst, rgb, n, alpha);
}

uint32_t unpackBits(uint8_t *dst, uint32_t dstCapacity, const uint8_t *src, uint32_t srcCount,
                    int unitSize) {
    return scalar::unpackBits(dst, dstCapacity, src, srcCount, unitSize);
}

}  // namespace zed
#endif  // ZEDPICT_PLAIN_KERNELS
