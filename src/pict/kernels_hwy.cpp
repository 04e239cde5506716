// The vector versions of the pixel kernels and the PackBits encoders, compiled once for each
// instruction set Highway targets (SSE2 up to AVX-512 on x86) and chosen at the first call by
// what the processor has. Each loop handles whole vectors; the few pixels left over go to the
// plain version (pict/kernels.cpp), which gives the same bytes. Without Highway at build time
// (ZEDPICT_PLAIN_KERNELS) the entry points call the plain versions.
#ifndef ZEDPICT_PLAIN_KERNELS
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pict/kernels_hwy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// The line above includes this file again once per target.
#include <hwy/highway.h>

#include <bit>
#include <cstring>

#include "pict/kernels.h"
#include "pict/packbits.h"

HWY_BEFORE_NAMESPACE();
namespace zed {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D8 = hn::ScalableTag<uint8_t>;
using D16 = hn::ScalableTag<uint16_t>;

void PlanesToPixels(uint8_t *HWY_RESTRICT dst, uint32_t out, const uint8_t *HWY_RESTRICT r,
                    const uint8_t *HWY_RESTRICT g, const uint8_t *HWY_RESTRICT b,
                    const uint8_t *HWY_RESTRICT a, uint32_t n) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    size_t j = 0;
    if (out == 3) {
        for (; j + lanes <= n; j += lanes) {
            hn::StoreInterleaved3(hn::LoadU(d, r + j), hn::LoadU(d, g + j), hn::LoadU(d, b + j), d,
                                  dst + 3 * j);
        }
    } else if (out == 4) {
        for (; j + lanes <= n; j += lanes) {
            hn::StoreInterleaved4(hn::LoadU(d, r + j), hn::LoadU(d, g + j), hn::LoadU(d, b + j),
                                  hn::LoadU(d, a + j), d, dst + 4 * j);
        }
    } else {
        std::memcpy(dst, r, n);
        return;
    }
    scalar::planesToPixels(dst + out * j, out, r + j, g + j, b + j, a + j,
                           static_cast<uint32_t>(n - j));
}

void ArgbToPixels(uint8_t *HWY_RESTRICT dst, uint32_t out, const uint8_t *HWY_RESTRICT argb,
                  uint32_t n) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    size_t j = 0;
    hn::Vec<D8> a, r, g, b;
    if (out == 3) {
        for (; j + lanes <= n; j += lanes) {
            hn::LoadInterleaved4(d, argb + 4 * j, a, r, g, b);
            hn::StoreInterleaved3(r, g, b, d, dst + 3 * j);
        }
    } else if (out == 4) {
        for (; j + lanes <= n; j += lanes) {
            hn::LoadInterleaved4(d, argb + 4 * j, a, r, g, b);
            hn::StoreInterleaved4(r, g, b, a, d, dst + 4 * j);
        }
    } else {
        for (; j + lanes <= n; j += lanes) {
            hn::LoadInterleaved4(d, argb + 4 * j, a, r, g, b);
            hn::StoreU(r, d, dst + j);
        }
    }
    scalar::argbToPixels(dst + out * j, out, argb + 4 * j, static_cast<uint32_t>(n - j));
}

void WordsToPixels(uint8_t *HWY_RESTRICT dst, uint32_t out, const uint8_t *HWY_RESTRICT row,
                   uint32_t n) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    const auto top5 = hn::Set(d, 0xF8);
    size_t j = 0;
    // p = hi << 8 | lo: red is bits 14..10 (hi << 1), green bits 9..5 (hi << 6 | lo >> 2),
    // blue bits 4..0 (lo << 3), each then in the top five bits of a byte.
    hn::Vec<D8> hi, lo;
    for (; j + lanes <= n; j += lanes) {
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
    scalar::wordsToPixels(dst + out * j, out, row + 2 * j, static_cast<uint32_t>(n - j));
}

void SplitPlanes(uint8_t *HWY_RESTRICT dst, const uint8_t *HWY_RESTRICT src, uint32_t pixels) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    uint8_t *red = dst;
    uint8_t *green = dst + pixels;
    uint8_t *blue = dst + 2 * size_t{pixels};
    size_t i = 0;
    hn::Vec<D8> r, g, b;
    for (; i + lanes <= pixels; i += lanes) {
        hn::LoadInterleaved3(d, src + 3 * i, r, g, b);
        hn::StoreU(r, d, red + i);
        hn::StoreU(g, d, green + i);
        hn::StoreU(b, d, blue + i);
    }
    for (; i < pixels; ++i) {
        red[i] = src[3 * i];
        green[i] = src[3 * i + 1];
        blue[i] = src[3 * i + 2];
    }
}

// Two byte vectors as host-order 16-bit words, `high` holding the high bytes.
inline void StoreWords(hn::Vec<D8> high, hn::Vec<D8> low, uint16_t *HWY_RESTRICT row) {
    const D8 d;
    auto *bytes = reinterpret_cast<uint8_t *>(row);
    if constexpr (std::endian::native == std::endian::little) {
        hn::StoreInterleaved2(low, high, d, bytes);
    } else {
        hn::StoreInterleaved2(high, low, d, bytes);
    }
}

void WordsFromRgb(uint16_t *HWY_RESTRICT row, const uint8_t *HWY_RESTRICT line, uint32_t width) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    size_t i = 0;
    hn::Vec<D8> r, g, b;
    // Red's five bits go to bits 6..2 of the high byte, green's top two to its bits 1..0 and
    // the next three to bits 7..5 of the low byte, blue's five to its bits 4..0.
    for (; i + lanes <= width; i += lanes) {
        hn::LoadInterleaved3(d, line + 3 * i, r, g, b);
        const auto high =
            hn::Or(hn::ShiftRight<1>(hn::And(r, hn::Set(d, 0xF8))), hn::ShiftRight<6>(g));
        const auto low =
            hn::Or(hn::And(hn::ShiftLeft<2>(g), hn::Set(d, 0xE0)), hn::ShiftRight<3>(b));
        StoreWords(high, low, row + i);
    }
    scalar::wordsFromRgb(row + i, line + 3 * i, static_cast<uint32_t>(width - i));
}

void WordsFromBytes(uint16_t *HWY_RESTRICT row, const uint8_t *HWY_RESTRICT line, uint32_t width) {
    const D8 d;
    const size_t lanes = hn::Lanes(d);
    size_t i = 0;
    hn::Vec<D8> high, low;
    for (; i + lanes <= width; i += lanes) {
        hn::LoadInterleaved2(d, line + 2 * i, high, low);
        StoreWords(high, low, row + i);
    }
    scalar::wordsFromBytes(row + i, line + 2 * i, static_cast<uint32_t>(width - i));
}

// PackBits units scanned a vector at a time: bytes, or host-order words written high byte
// first. The plan of the encoder is the plain one's (pict/packbits_encoder.inc).
template <class Unit>
struct VectorUnits {
    using D = hn::ScalableTag<Unit>;
    const Unit *src;

    // The first i at or after `from` where units i, i + 1 and i + 2 are equal, or n.
    uint32_t nextRepeat(uint32_t from, uint32_t n) const {
        const D d;
        const size_t lanes = hn::Lanes(d);
        size_t i = from;
        for (; i + lanes + 2 <= n; i += lanes) {
            const auto here = hn::LoadU(d, src + i);
            const auto next = hn::LoadU(d, src + i + 1);
            const auto after = hn::LoadU(d, src + i + 2);
            const auto threes = hn::And(hn::Eq(here, next), hn::Eq(next, after));
            const intptr_t k = hn::FindFirstTrue(d, threes);
            if (k >= 0) return static_cast<uint32_t>(i + static_cast<size_t>(k));
        }
        if (n >= lanes + 2 && i + 2 < n) {
            // The last triples: one vector ending at the row's end, overlapping the one
            // before; lanes before i are masked off.
            const size_t last = n - lanes - 2;
            const auto here = hn::LoadU(d, src + last);
            const auto next = hn::LoadU(d, src + last + 1);
            const auto after = hn::LoadU(d, src + last + 2);
            const auto threes = hn::AndNot(hn::FirstN(d, i - last),
                                           hn::And(hn::Eq(here, next), hn::Eq(next, after)));
            const intptr_t k = hn::FindFirstTrue(d, threes);
            return k >= 0 ? static_cast<uint32_t>(last + static_cast<size_t>(k)) : n;
        }
        for (; i + 2 < n; ++i) {
            if (src[i] == src[i + 1] && src[i] == src[i + 2]) return static_cast<uint32_t>(i);
        }
        return n;
    }

    // Length of the run of units equal to unit i, at most `limit` (limit >= 1).
    uint32_t runLength(uint32_t i, uint32_t limit) const {
        const D d;
        const size_t lanes = hn::Lanes(d);
        const Unit unit = src[i];
        const auto pattern = hn::Set(d, unit);
        size_t r = 1;
        for (; r + lanes <= limit; r += lanes) {
            const intptr_t k = hn::FindFirstTrue(d, hn::Ne(hn::LoadU(d, src + i + r), pattern));
            if (k >= 0) return static_cast<uint32_t>(r + static_cast<size_t>(k));
        }
        if (r < limit && limit >= lanes) {
            // The rest: one vector ending at the limit; the units before r are known equal.
            const size_t last = limit - lanes;
            const intptr_t k = hn::FindFirstTrue(d, hn::Ne(hn::LoadU(d, src + i + last), pattern));
            return static_cast<uint32_t>(k >= 0 ? last + static_cast<size_t>(k) : limit);
        }
        while (r < limit && src[i + r] == unit) ++r;
        return static_cast<uint32_t>(r);
    }

    uint8_t *putUnit(uint8_t *out, uint32_t i) const {
        if constexpr (sizeof(Unit) == 1) {
            *out = src[i];
        } else {
            out[0] = static_cast<uint8_t>(src[i] >> 8);
            out[1] = static_cast<uint8_t>(src[i]);
        }
        return out + sizeof(Unit);
    }

    uint8_t *putLiteral(uint8_t *out, uint32_t first, uint32_t count) const {
        if constexpr (sizeof(Unit) == 1) {
            std::memcpy(out, src + first, count);
        } else {
            const D d;
            const size_t lanes = hn::Lanes(d);
            size_t k = 0;
            for (; k + lanes <= count; k += lanes) {
                auto v = hn::LoadU(d, src + first + k);
                if constexpr (std::endian::native == std::endian::little) {
                    v = hn::Or(hn::ShiftLeft<8>(v), hn::ShiftRight<8>(v));
                }
                hn::StoreU(v, d, reinterpret_cast<Unit *>(out + 2 * k));
            }
            for (; k < count; ++k) {
                out[2 * k] = static_cast<uint8_t>(src[first + k] >> 8);
                out[2 * k + 1] = static_cast<uint8_t>(src[first + k]);
            }
        }
        return out + sizeof(Unit) * count;
    }
};

#include "pict/packbits_encoder.inc"

uint32_t PackBitsBytes(uint32_t n, uint8_t *dst, const uint8_t *src) {
    return packUnits(VectorUnits<uint8_t>{src}, n, dst);
}

uint32_t PackBitsWords(uint32_t n, uint8_t *dst, const uint16_t *src) {
    return packUnits(VectorUnits<uint16_t>{src}, n, dst);
}

}  // namespace HWY_NAMESPACE
}  // namespace zed
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zed {

HWY_EXPORT(PlanesToPixels);
HWY_EXPORT(ArgbToPixels);
HWY_EXPORT(WordsToPixels);
HWY_EXPORT(SplitPlanes);
HWY_EXPORT(WordsFromRgb);
HWY_EXPORT(WordsFromBytes);
HWY_EXPORT(PackBitsBytes);
HWY_EXPORT(PackBitsWords);

void planesToPixels(uint8_t *dst, uint32_t out, const uint8_t *r, const uint8_t *g,
                    const uint8_t *b, const uint8_t *a, uint32_t n) {
    HWY_DYNAMIC_DISPATCH(PlanesToPixels)(dst, out, r, g, b, a, n);
}

void argbToPixels(uint8_t *dst, uint32_t out, const uint8_t *argb, uint32_t n) {
    HWY_DYNAMIC_DISPATCH(ArgbToPixels)(dst, out, argb, n);
}

void wordsToPixels(uint8_t *dst, uint32_t out, const uint8_t *row, uint32_t n) {
    HWY_DYNAMIC_DISPATCH(WordsToPixels)(dst, out, row, n);
}

void splitPlanes(uint8_t *dst, const uint8_t *src, uint32_t pixels) {
    HWY_DYNAMIC_DISPATCH(SplitPlanes)(dst, src, pixels);
}

void wordsFromRgb(uint16_t *row, const uint8_t *line, uint32_t width) {
    HWY_DYNAMIC_DISPATCH(WordsFromRgb)(row, line, width);
}

void wordsFromBytes(uint16_t *row, const uint8_t *line, uint32_t width) {
    HWY_DYNAMIC_DISPATCH(WordsFromBytes)(row, line, width);
}

uint32_t packBitsBytes(uint32_t n, uint8_t *dst, const uint8_t *src) {
    return HWY_DYNAMIC_DISPATCH(PackBitsBytes)(n, dst, src);
}

uint32_t packBitsWords(uint32_t n, uint8_t *dst, const uint16_t *src) {
    return HWY_DYNAMIC_DISPATCH(PackBitsWords)(n, dst, src);
}

}  // namespace zed
#endif  // HWY_ONCE

#else  // ZEDPICT_PLAIN_KERNELS: built without Highway, the plain versions serve.
#include "pict/kernels.h"
#include "pict/packbits.h"

namespace zed {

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

void wordsFromRgb(uint16_t *row, const uint8_t *line, uint32_t width) {
    scalar::wordsFromRgb(row, line, width);
}

void wordsFromBytes(uint16_t *row, const uint8_t *line, uint32_t width) {
    scalar::wordsFromBytes(row, line, width);
}

uint32_t packBitsBytes(uint32_t n, uint8_t *dst, const uint8_t *src) {
    return scalar::packBitsBytes(n, dst, src);
}

uint32_t packBitsWords(uint32_t n, uint8_t *dst, const uint16_t *src) {
    return scalar::packBitsWords(n, dst, src);
}

}  // namespace zed
#endif  // ZEDPICT_PLAIN_KERNELS
