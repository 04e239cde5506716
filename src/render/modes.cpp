// The transfer-mode table: the Boolean modes built from their source form and whether the
// source is inverted, the arithmetic modes, hilite, and the copy that every other value makes.
#include "render/modes.h"

#include <algorithm>

namespace zed::render {

namespace {

constexpr uint32_t kColour = 0x00FFFFFFu;
constexpr uint32_t kOpaque = 0xFF000000u;

// The Boolean modes on colour sources: white is where a one-bit source would hold 0 bits.
template <int Source, bool Inverted>
uint32_t booleanColour(uint32_t dst, uint32_t src, const ModeColours &) {
    const uint32_t s = Inverted ? (src ^ kColour) : src;
    switch (Source) {
        case kSrcCopy:
            return s | kOpaque;
        case kSrcOr:
            return (dst & s) | kOpaque;
        case kSrcXor:
            return (dst ^ (~s & kColour)) | kOpaque;
        default:
            return (dst | (~s & kColour)) | kOpaque;
    }
}

// Applies f to the three colour channels, pinned to 0..255.
template <typename F>
uint32_t perChannel(uint32_t d, uint32_t s, F f) {
    uint32_t out = kOpaque;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int v = std::clamp(
            f(int{static_cast<uint8_t>(d >> shift)}, int{static_cast<uint8_t>(s >> shift)}), 0,
            255);
        out |= uint32_t(v) << shift;
    }
    return out;
}

// The arithmetic modes, on a colour; a one-bit source gives fg or bk.
uint32_t blend(uint32_t d, uint32_t s, const ModeColours &) {
    return perChannel(d, s, [](int a, int b) { return (a + b + 1) / 2; });
}
uint32_t addPin(uint32_t d, uint32_t s, const ModeColours &) {
    return perChannel(d, s, [](int a, int b) { return a + b; });
}
uint32_t addOver(uint32_t d, uint32_t s, const ModeColours &) {
    return perChannel(d, s, [](int a, int b) { return (a + b) & 0xFF; });
}
uint32_t subPin(uint32_t d, uint32_t s, const ModeColours &) {
    return perChannel(d, s, [](int a, int b) { return a - b; });
}
uint32_t transparent(uint32_t d, uint32_t s, const ModeColours &c) {
    return (s & kColour) == (c.bk & kColour) ? d : (s | kOpaque);
}
uint32_t addMax(uint32_t d, uint32_t s, const ModeColours &) {
    return perChannel(d, s, [](int a, int b) { return std::max(a, b); });
}
uint32_t subOver(uint32_t d, uint32_t s, const ModeColours &) {
    return perChannel(d, s, [](int a, int b) { return (a - b) & 0xFF; });
}
uint32_t adMin(uint32_t d, uint32_t s, const ModeColours &) {
    return perChannel(d, s, [](int a, int b) { return std::min(a, b); });
}
uint32_t grayishTextOr(uint32_t d, uint32_t s, const ModeColours &) {
    return (d & s) | kOpaque;
}
uint32_t copy(uint32_t, uint32_t s, const ModeColours &) {
    return s | kOpaque;
}

// A one-bit source in a mode that works on colours: its bit as fg or bk.
template <Combiner F>
uint32_t asColour(uint32_t d, uint32_t bit, const ModeColours &c) {
    return F(d, bit ? c.fg : c.bk, c);
}

// Inside the source's ink the background colour and the highlight colour trade places; every
// other colour stays. A one-bit source's ink is its 1 bits, a colour source's what is not the
// background colour.
uint32_t hiliteAt(uint32_t dst, bool ink, const ModeColours &c) {
    if (!ink) return dst;
    const uint32_t d = dst & kColour;
    if (d == (c.bk & kColour)) return c.hilite;
    if (d == (c.hilite & kColour)) return c.bk;
    return dst;
}
uint32_t hiliteBit(uint32_t d, uint32_t bit, const ModeColours &c) {
    return hiliteAt(d, bit != 0, c);
}
uint32_t hiliteColour(uint32_t d, uint32_t s, const ModeColours &c) {
    return hiliteAt(d, (s & kColour) != (c.bk & kColour), c);
}

template <int Source, bool Inverted>
constexpr TransferMode booleanMode() {
    return {booleanBit<Source, Inverted>,
            booleanColour<Source, Inverted>,
            true,
            Source,
            Inverted,
            false,
            Source == kSrcXor ? CAIRO_OPERATOR_DIFFERENCE : CAIRO_OPERATOR_OVER,
            Source + (Inverted ? kNotSrcCopy : 0)};
}

// A mode that is not Boolean: its combiners, whether it reads the pixels beneath, its Cairo
// operator and the mode text draws it as.
constexpr TransferMode otherMode(Combiner bit, Combiner colour, bool readsBeneath,
                                 cairo_operator_t op, int text) {
    return {bit, colour, false, kSrcCopy, false, readsBeneath, op, text};
}

template <Combiner F>
constexpr TransferMode arithmetic(bool readsBeneath) {
    return otherMode(asColour<F>, F, readsBeneath, CAIRO_OPERATOR_OVER, kSrcOr);
}

constexpr TransferMode kBoolean[8] = {
    booleanMode<kSrcCopy, false>(), booleanMode<kSrcOr, false>(),  booleanMode<kSrcXor, false>(),
    booleanMode<kSrcBic, false>(),  booleanMode<kSrcCopy, true>(), booleanMode<kSrcOr, true>(),
    booleanMode<kSrcXor, true>(),   booleanMode<kSrcBic, true>(),
};

constexpr TransferMode kArithmetic[8] = {
    arithmetic<blend>(true),   arithmetic<addPin>(true),       arithmetic<addOver>(true),
    arithmetic<subPin>(true),  arithmetic<transparent>(false), arithmetic<addMax>(true),
    arithmetic<subOver>(true), arithmetic<adMin>(true),
};

constexpr TransferMode kGrayish = arithmetic<grayishTextOr>(true);
// Where the pixels beneath cannot be read, hilite is an inversion, as on a black and white
// screen.
constexpr TransferMode kHiliteMode =
    otherMode(hiliteBit, hiliteColour, true, CAIRO_OPERATOR_DIFFERENCE, kHilite);
constexpr TransferMode kDither =
    otherMode(asColour<copy>, copy, false, CAIRO_OPERATOR_OVER, kSrcCopy);
constexpr TransferMode kOther = otherMode(asColour<copy>, copy, false, CAIRO_OPERATOR_OVER, kSrcOr);

}  // namespace

const TransferMode &transferMode(int mode) {
    if (mode >= 0 && mode <= kNotPatBic) return kBoolean[mode & 7];
    if (mode >= kBlend && mode <= kAdMin) return kArithmetic[mode - kBlend];
    if (mode == kGrayishTextOr) return kGrayish;
    if (mode == kHilite) return kHiliteMode;
    if (mode == kDitherCopy) return kDither;
    return kOther;  // the rest copy
}

}  // namespace zed::render
