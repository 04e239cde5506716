// QuickDraw's transfer modes by value: the Boolean source modes 0-7, their pattern forms 8-15,
// the arithmetic modes, and the text and copy variants.
#pragma once

namespace zed::render {

enum : int {
    kSrcCopy = 0,
    kSrcOr = 1,
    kSrcXor = 2,
    kSrcBic = 3,
    kNotSrcCopy = 4,
    kNotSrcOr = 5,
    kNotSrcXor = 6,
    kNotSrcBic = 7,
    kPatCopy = 8,
    kNotPatBic = 15,
    kBlend = 32,
    kAddPin = 33,
    kAddOver = 34,
    kSubPin = 35,
    kTransparent = 36,
    kAddMax = 37,
    kSubOver = 38,
    kAdMin = 39,
    kGrayishTextOr = 49,
    kHilite = 50,
    kDitherCopy = 64
};

}  // namespace zed::render
