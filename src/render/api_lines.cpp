// Lines handed out to the host: drawn a strip at a time on the canvas, or streamed from the
// one band through the line module's band reader in the host's layout.
#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pict/kernels.h"
#include "render/render_context.h"
#include "render/smooth.h"

namespace zed::render {

namespace {

// Line conversions with the pixel sizes fixed, so that the compiler unrolls them. An output of
// four bytes a pixel is opaque.
template <int In, int Out>
void repackLine(uint8_t *out, const uint8_t *in, int32_t w) {
    if constexpr (In == Out && Out == 3) {
        std::memcpy(out, in, static_cast<size_t>(w) * 3);
        return;
    }
    for (int32_t x = 0; x < w; ++x) {
        out[Out * x] = in[In * x];
        out[Out * x + 1] = in[In * x + 1];
        out[Out * x + 2] = in[In * x + 2];
        if constexpr (Out == 4) out[4 * x + 3] = 255;
    }
}

// Samples of 5 significant bits, in the top bits of their bytes, widened to the full range by
// repeating their top bits (31 << 3 becomes 255), eight at a time: each byte's top three bits
// shifted into its own low three.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Thirty-two at a time, where the processor has AVX2; answers the samples done.
__attribute__((target("avx2"))) size_t widenFiveBitSamplesAvx2(uint8_t *p, size_t n) {
    const __m256i low3 = _mm256_set1_epi8(7);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
        const __m256i top = _mm256_and_si256(_mm256_srli_epi16(v, 5), low3);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + i), _mm256_or_si256(v, top));
    }
    return i;
}
#endif

void widenFiveBitSamples(uint8_t *p, size_t n) {
    size_t i = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) i = widenFiveBitSamplesAvx2(p, n);
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        v |= (v >> 5) & 0x0707070707070707u;
        std::memcpy(p + i, &v, 8);
    }
    for (; i < n; ++i) p[i] = static_cast<uint8_t>(p[i] | p[i] >> 5);
}

template <int Out>
void canvasLine(uint8_t *out, const uint32_t *px, int32_t w) {
    for (int32_t x = 0; x < w; ++x) {
        out[Out * x] = static_cast<uint8_t>(px[x] >> 16);
        out[Out * x + 1] = static_cast<uint8_t>(px[x] >> 8);
        out[Out * x + 2] = static_cast<uint8_t>(px[x]);
        if constexpr (Out == 4) out[4 * x + 3] = 255;
    }
}

// The next line of the streamed band, in the host's layout of bpp bytes a pixel.
int streamedLine(ZedRender &r, int bpp, uint8_t *out) {
    const int32_t w = r.info.width;
    // Lines in the host's own layout go straight into its buffer (5-bit samples widened there).
    if (r.bytesPerPixel == bpp && bpp != 4) {
        (void)r.band->nextLine(r.lineMode, out);
        if (int s = lineStatus(r, nullptr)) return s;
        if (r.info.bitsPerSample == 5)
            widenFiveBitSamples(out, static_cast<size_t>(w) * static_cast<size_t>(bpp));
        return ZED_RENDER_OK;
    }
    (void)r.band->nextLine(r.lineMode, r.line.data());
    if (int s = lineStatus(r, nullptr)) return s;
    const uint8_t *l = r.line.data();
    if (r.bytesPerPixel == 1) {
        if (bpp == 1) {
            std::memcpy(out, l, static_cast<size_t>(w));
        } else {
            zed::indexToPixels(out, static_cast<uint32_t>(bpp), l, static_cast<uint32_t>(w),
                               r.pixelTable);
        }
    } else {
        const int n = r.bytesPerPixel;
        if (n == 3 && bpp == 4) {
            repackLine<3, 4>(out, l, w);
        } else if (n == 4 && bpp == 3) {
            repackLine<4, 3>(out, l, w);
        } else if (n == 4) {
            repackLine<4, 4>(out, l, w);
        } else {
            repackLine<3, 3>(out, l, w);
        }
        // 5-bit components come in the top bits; they are widened to the full
        // range by repeating their top bits, as the canvas does. (The alpha
        // written here is 255, which widening keeps.)
        if (r.info.bitsPerSample == 5) {
            widenFiveBitSamples(out, static_cast<size_t>(w) * static_cast<size_t>(bpp));
        }
    }
    return ZED_RENDER_OK;
}

}  // namespace

DrawReport drawStrip(ZedRender &r, int32_t top) {
    const int32_t rows = std::min(r.stripRows, r.info.height - top);
    if (!r.canvas || r.canvas->rows() != rows) {
        r.canvas.reset();
        r.canvas = std::make_unique<Canvas>(r.info.width, top, rows);
    } else {
        r.canvas->clear();
    }
    // Canvas keeps its top fixed at construction: rebuild when the strip moves.
    if (r.canvas->top() != top) r.canvas = std::make_unique<Canvas>(r.info.width, top, rows);
    if (r.options.antialias) {
        // Regions are built at the smoothing's sub-pixels and laid on by coverage.
        DrawOptions o = r.options;
        o.scaleX *= kSmoothFactor;
        o.scaleY *= kSmoothFactor;
        SmoothPainter painter(*r.canvas);
        return drawPicture(*r.source, r.header, painter, o);
    }
    CanvasPainter painter(*r.canvas);
    return drawPicture(*r.source, r.header, painter, r.options);
}

int lineStatus(ZedRender &r, const DrawReport *d) {
    if (r.source->failures()) {
        r.broken = ZED_RENDER_ERR_IO;
        return r.failWith(ZED_RENDER_ERR_IO, r.source->failureText());
    }
    if (d && d->quickTimeFailed) {
        r.broken = ZED_RENDER_ERR_QUICKTIME;
        return r.failWith(ZED_RENDER_ERR_QUICKTIME,
                          d->message.empty() ? "QuickTime data could not be decoded" : d->message);
    }
    // A QuickTime image replaced by its fallback is told when the decoder first refuses it.
    if (d && !d->message.empty() && r.message.empty()) {
        r.message = d->message;
        r.warning = true;
    }
    return ZED_RENDER_OK;
}

}  // namespace zed::render

using namespace zed::render;

extern "C" {

int zedRenderReadLines(ZedRender *r, int format, uint8_t *buffer, size_t stride, int32_t count) {
    return guarded(r, [&] {
        if (!r->opened || !buffer || count < 0)
            return r->failWith(ZED_RENDER_ERR_ARGUMENT, "no picture, no buffer");
        if (r->broken) return r->broken;
        int bpp;
        switch (format) {
            case ZED_RENDER_RGB:
                bpp = 3;
                break;
            case ZED_RENDER_RGBA:
                bpp = 4;
                break;
            case ZED_RENDER_INDEX:
                if (r->info.paletteSize == 0)
                    return r->failWith(ZED_RENDER_ERR_UNSUPPORTED,
                                       "the picture's pixels are not palette indices");
                bpp = 1;
                break;
            default:
                return r->failWith(ZED_RENDER_ERR_ARGUMENT, "unknown pixel format");
        }
        if (count > r->info.height - r->nextLine)
            return r->failWith(ZED_RENDER_ERR_END, "more lines asked for than the picture has");
        if (stride == 0) stride = static_cast<size_t>(r->info.width) * bpp;
        if (stride < static_cast<size_t>(r->info.width) * bpp)
            return r->failWith(ZED_RENDER_ERR_ARGUMENT, "stride shorter than a line");
        const int32_t w = r->info.width;
        for (int32_t i = 0; i < count; ++i, ++r->nextLine) {
            uint8_t *out = buffer + static_cast<size_t>(i) * stride;
            if (r->streaming) {
                if (int st = streamedLine(*r, bpp, out)) return st;
                continue;
            }
            const int32_t y = r->nextLine;
            if (!r->canvas || y < r->canvas->top() || y >= r->canvas->top() + r->canvas->rows()) {
                const DrawReport d = drawStrip(*r, y - y % r->stripRows);
                if (int s = lineStatus(*r, &d)) return s;
            }
            if (bpp == 3) {
                canvasLine<3>(out, r->canvas->row(y), w);
            } else {
                canvasLine<4>(out, r->canvas->row(y), w);
            }
        }
        return int{ZED_RENDER_OK};
    });
}

}  // extern "C"
