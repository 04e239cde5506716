#include "palette.h"

#include <dlfcn.h>
#include <libimagequant.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace zedcli {
namespace {

uint32_t key(const uint8_t *p) {
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// 1 where an RGB pixel's luma() is below 128, else 0, without luma()'s division. Made for AVX2
// as well, and chosen when the program loads by what the processor has: the compilers turn
// this loop into vector code there, three to four times as fast.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target_clones("avx2", "default")))
#endif
void darkPixels(const uint8_t *rgb, size_t width, uint8_t *dark) {
    for (size_t x = 0; x < width; ++x) {
        const uint8_t *p = rgb + 3 * x;
        dark[x] = 299u * p[0] + 587u * p[1] + 114u * p[2] < 127500u ? 1 : 0;
    }
}

// The same for grey pixels: dark below the middle grey.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target_clones("avx2", "default")))
#endif
void darkGreys(const uint8_t *__restrict grey, size_t width, uint8_t *__restrict dark) {
    for (size_t x = 0; x < width; ++x) dark[x] = static_cast<uint8_t>((grey[x] >> 7) ^ 1);
}

// The end of the run of pixels of one colour that starts at pixel x of a row of RGB pixels.
// Four bytes at a time, leaving the fourth out, while that stays inside the row.
inline size_t runEnd(const uint8_t *rgb, size_t x, size_t width) {
    constexpr uint32_t kPixel =
        std::endian::native == std::endian::little ? 0x00FFFFFF : 0xFFFFFF00;
    size_t end = x + 1;
    if (end + 1 < width) {
        // Four bytes from pixel x and from each pixel after it but the last stay in the row.
        uint32_t first;
        std::memcpy(&first, rgb + 3 * x, 4);
        for (; end + 1 < width; ++end) {
            uint32_t next;
            std::memcpy(&next, rgb + 3 * end, 4);
            if ((next ^ first) & kPixel) return end;
        }
    }
    if (end < width && key(rgb + 3 * end) == key(rgb + 3 * x)) ++end;
    return end;
}

constexpr size_t kColourLimit = 256;

}  // namespace

int ColourIndex::insert(uint32_t colour) {
    size_t slot = hash(colour);
    for (; used_[slot]; slot = (slot + 1) & (kSlots - 1))
        if (keys_[slot] == colour) return static_cast<int>(slot);
    if (size_ >= kCapacity) return -1;
    used_[slot] = true;
    keys_[slot] = colour;
    ++size_;
    return static_cast<int>(slot);
}

std::vector<uint32_t> ColourIndex::rankInOrder() {
    std::vector<uint32_t> colours;
    for (size_t slot = 0; slot < kSlots; ++slot)
        if (used_[slot]) colours.push_back(keys_[slot]);
    std::sort(colours.begin(), colours.end());
    for (size_t slot = 0; slot < kSlots; ++slot) {
        if (!used_[slot]) continue;
        const auto at = std::lower_bound(colours.begin(), colours.end(), keys_[slot]);
        index_[slot] = static_cast<uint8_t>(at - colours.begin());
    }
    return colours;
}

ColourSurvey::ColourSurvey(const LineLayout &layout, Rgb background)
    : layout_(layout),
      rgb_(static_cast<size_t>(layout.width) * 3),
      converter_(std::make_unique<RowConverter>(layout, PixelKind::Rgb, background)),
      bilevel_(layout.kind == PixelKind::Grey),
      slotCounts_(ColourIndex::kSlots) {}

void ColourSurvey::add(const uint8_t *row) {
    const size_t width = static_cast<size_t>(layout_.width);
    if (bilevel_) {
        for (size_t x = 0; x < width && bilevel_; ++x) bilevel_ = row[x] == 0 || row[x] == 255;
    }
    const uint8_t *rgb = converter_->convert(row, rgb_.data());
    // Runs of one colour are common in the images people make indexed: each run is looked at
    // once.
    for (size_t x = 0; x < width;) {
        const size_t end = runEnd(rgb, x, width);
        addRun(key(rgb + 3 * x), static_cast<uint32_t>(end - x));
        x = end;
    }
}

void ColourSurvey::addRun(uint32_t colour, uint32_t count) {
    allGrey_ =
        allGrey_ && colour >> 16 == (colour >> 8 & 0xFF) && (colour >> 8 & 0xFF) == (colour & 0xFF);
    if (!few_) {
        addToHistogram(colour, count);
        return;
    }
    // Counted up to one more than a palette holds; at that one the counts so far go to the
    // histogram.
    // (The set holds one more than that, so the insert always finds a slot.)
    const int slot = colours_.insert(colour);
    if (slot >= 0) slotCounts_[static_cast<size_t>(slot)] += count;
    if (colours_.size() <= kColourLimit) return;
    countsToHistogram();
    few_ = false;
}

void ColourSurvey::countsToHistogram() const {
    for (size_t s = 0; s < ColourIndex::kSlots; ++s)
        if (slotCounts_[s]) addToHistogram(colours_.colourAt(static_cast<int>(s)), slotCounts_[s]);
}

void ColourSurvey::addToHistogram(uint32_t colour, uint64_t count) const {
    if (histogram_.empty()) histogram_.resize(size_t{1} << 15);
    const uint32_t r = colour >> 16, g = colour >> 8 & 0xFF, b = colour & 0xFF;
    Bin &bin = histogram_[(r >> 3) << 10 | (g >> 3) << 5 | b >> 3];
    bin.r += r * count, bin.g += g * count, bin.b += b * count;
    bin.count += static_cast<uint32_t>(count);
}

const std::vector<ColourSurvey::Bin> &ColourSurvey::histogram() const {
    if (few_ && histogram_.empty()) {
        histogram_.resize(size_t{1} << 15);
        countsToHistogram();
    }
    return histogram_;
}

void useOneQuantiserThread() {
    // libimagequant brings the OpenMP runtime; its setter is looked up so that the CLI does
    // not depend on which runtime that is.
    using SetThreads = void (*)(int);
    if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
}

bool paletteNeedsSurvey(const LineLayout &layout, int depth) {
    if (depth == 1) return false;
    if (layout.kind == PixelKind::Indexed && layout.palette.size() <= (size_t{1} << depth))
        return false;
    return !(layout.kind == PixelKind::Grey && depth == 8);
}

const char *IndexPlan::rule() const {
    switch (rule_) {
        case Rule::OwnIndices:
        case Rule::OwnColours:
            return "own";
        case Rule::GreyValue:
        case Rule::GreyLevels:
            return "grey";
        case Rule::Quantised:
            return "quantised";
        default:
            return "bilevel";
    }
}

bool IndexPlan::choose(const LineLayout &layout, int depth, const ColourSurvey *survey, bool dither,
                       Rgb background, std::string &error) {
    depth_ = depth;
    width_ = static_cast<size_t>(layout.width);
    dither_ = dither;
    converter_ = std::make_unique<RowConverter>(layout, PixelKind::Rgb, background);
    fromGrey_ = layout.kind == PixelKind::Grey;
    rgb_.assign(width_ * 3, 0);
    const size_t levels = size_t{1} << depth;
    table_.clear();
    if (depth == 1) {
        // 1-bit pictures carry no colour table: a set bit is black.
        rule_ = Rule::Bilevel;
        return true;
    }
    // The colour table has an entry for every pixel value; unused ones are black.
    table_.assign(3 * levels, 0);
    auto setEntry = [&](size_t k, uint8_t r, uint8_t g, uint8_t b) {
        table_[3 * k] = r, table_[3 * k + 1] = g, table_[3 * k + 2] = b;
    };
    if (layout.kind == PixelKind::Indexed && layout.palette.size() <= levels) {
        rule_ = Rule::OwnIndices;
        paletteSize_ = layout.palette.size();
        for (size_t k = 0; k < layout.palette.size(); ++k)
            setEntry(k, layout.palette[k].r, layout.palette[k].g, layout.palette[k].b);
        return true;
    }
    if (layout.kind == PixelKind::Grey && depth == 8) {
        // The grey palette: pixel value v is the grey v.
        rule_ = Rule::GreyValue;
        for (size_t k = 0; k < levels; ++k) {
            const auto v = static_cast<uint8_t>(k);
            setEntry(k, v, v, v);
        }
        return true;
    }
    if (!survey) {
        error = "internal: the palette needs a survey of the image";
        return false;
    }
    if (survey->colours().size() <= levels) {
        rule_ = Rule::OwnColours;
        own_ = survey->colours();
        const std::vector<uint32_t> ordered = own_.rankInOrder();
        for (size_t k = 0; k < ordered.size(); ++k)
            setEntry(k, uint8_t(ordered[k] >> 16), uint8_t(ordered[k] >> 8), uint8_t(ordered[k]));
        return true;
    }
    if (survey->allGrey()) {
        rule_ = Rule::GreyLevels;
        const unsigned top = static_cast<unsigned>(levels - 1);
        for (size_t k = 0; k < levels; ++k) {
            const auto v = static_cast<uint8_t>(k * 255 / top);
            setEntry(k, v, v, v);
        }
        return true;
    }
    // More colours than entries: libimagequant chooses them from the histogram.
    rule_ = Rule::Quantised;
    std::vector<liq_histogram_entry> entries;
    for (const ColourSurvey::Bin &bin : survey->histogram()) {
        if (!bin.count) continue;
        liq_histogram_entry e{};
        e.color.r = static_cast<unsigned char>((bin.r + bin.count / 2) / bin.count);
        e.color.g = static_cast<unsigned char>((bin.g + bin.count / 2) / bin.count);
        e.color.b = static_cast<unsigned char>((bin.b + bin.count / 2) / bin.count);
        e.color.a = 255;
        e.count = bin.count;
        entries.push_back(e);
    }
    liq_attr *attr = liq_attr_create();
    liq_histogram *histogram = attr ? liq_histogram_create(attr) : nullptr;
    liq_result *result = nullptr;
    bool ok = histogram && liq_set_max_colors(attr, static_cast<int>(levels)) == LIQ_OK &&
              liq_histogram_add_colors(histogram, attr, entries.data(),
                                       static_cast<int>(entries.size()), 0) == LIQ_OK &&
              liq_histogram_quantize(histogram, attr, &result) == LIQ_OK;
    if (ok) {
        const liq_palette *palette = liq_get_palette(result);
        paletteSize_ = std::min<size_t>(palette->count, levels);
        for (size_t k = 0; k < paletteSize_; ++k)
            setEntry(k, palette->entries[k].r, palette->entries[k].g, palette->entries[k].b);
        ok = paletteSize_ > 0;
    }
    if (result) liq_result_destroy(result);
    if (histogram) liq_histogram_destroy(histogram);
    if (attr) liq_attr_destroy(attr);
    if (!ok) {
        error = "cannot choose a palette for the image";
        return false;
    }
    cache_.assign(size_t{1} << 18, -1);
    if (dither_) errors_.assign(2 * 3 * (width_ + 2), 0);
    return true;
}

uint8_t IndexPlan::nearest(int r, int g, int b) {
    const size_t slot = static_cast<size_t>((r >> 2) << 12 | (g >> 2) << 6 | (b >> 2));
    if (cache_[slot] >= 0) return static_cast<uint8_t>(cache_[slot]);
    // The cell's centre stands for every colour in it.
    const int cr = (r & ~3) + 2, cg = (g & ~3) + 2, cb = (b & ~3) + 2;
    int best = 0;
    long bestDistance = -1;
    for (size_t k = 0; k < paletteSize_; ++k) {
        const int dr = cr - table_[3 * k], dg = cg - table_[3 * k + 1], db = cb - table_[3 * k + 2];
        const long d = 2L * dr * dr + 4L * dg * dg + 3L * db * db;
        if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = static_cast<int>(k);
    }
    cache_[slot] = static_cast<int16_t>(best);
    return static_cast<uint8_t>(best);
}

void IndexPlan::map(const uint8_t *row, uint8_t *indices) {
    if (rule_ == Rule::OwnIndices) {
        for (size_t x = 0; x < width_; ++x) indices[x] = row[x] < paletteSize_ ? row[x] : 0;
        return;
    }
    if (rule_ == Rule::Bilevel && fromGrey_) {
        // The luma of a grey is the grey itself.
        darkGreys(row, width_, indices);
        return;
    }
    const uint8_t *rgb = converter_->convert(row, rgb_.data());
    const size_t levels = size_t{1} << depth_;
    const unsigned top = static_cast<unsigned>(levels - 1);
    if (rule_ == Rule::Quantised && dither_) {
        // Floyd-Steinberg: 7/16 right, 3/16 below left, 5/16 below, 1/16 below right.
        int *current = errors_.data();
        int *below = errors_.data() + 3 * (width_ + 2);
        std::fill(below, below + 3 * (width_ + 2), 0);
        for (size_t x = 0; x < width_; ++x) {
            int want[3];
            for (int c = 0; c < 3; ++c)
                want[c] = std::clamp(rgb[3 * x + c] + current[3 * (x + 1) + c] / 16, 0, 255);
            const uint8_t index = nearest(want[0], want[1], want[2]);
            indices[x] = index;
            for (int c = 0; c < 3; ++c) {
                const int e = want[c] - table_[3 * index + c];
                current[3 * (x + 2) + c] += 7 * e;
                below[3 * x + c] += 3 * e;
                below[3 * (x + 1) + c] += 5 * e;
                below[3 * (x + 2) + c] += e;
            }
        }
        std::copy(below, below + 3 * (width_ + 2), current);
        return;
    }
    switch (rule_) {
        case Rule::Bilevel:
            darkPixels(rgb, width_, indices);
            break;
        case Rule::GreyValue:
            for (size_t x = 0; x < width_; ++x) indices[x] = rgb[3 * x];
            break;
        case Rule::OwnColours:
            // Neighbouring pixels mostly share a colour: the last one looked up is kept.
            for (size_t x = 0; x < width_;) {
                const size_t end = runEnd(rgb, x, width_);
                const uint32_t k = key(rgb + 3 * x);
                if (k != lastKey_) {
                    const int found = own_.find(k);
                    lastIndex_ = found < 0 ? 0 : static_cast<uint8_t>(found);
                    lastKey_ = k;
                }
                // Most runs are short: a call to memset is worth it for long ones only.
                if (end - x < 32) {
                    for (; x < end; ++x) indices[x] = lastIndex_;
                } else {
                    std::memset(indices + x, lastIndex_, end - x);
                    x = end;
                }
            }
            break;
        case Rule::GreyLevels:
            for (size_t x = 0; x < width_; ++x) {
                const uint8_t *p = rgb + 3 * x;
                indices[x] = static_cast<uint8_t>((luma(p[0], p[1], p[2]) * top + 127) / 255);
            }
            break;
        case Rule::Quantised:
            for (size_t x = 0; x < width_; ++x) {
                const uint8_t *p = rgb + 3 * x;
                indices[x] = nearest(p[0], p[1], p[2]);
            }
            break;
        default:
            std::fill(indices, indices + width_, uint8_t{0});
            break;
    }
}

}  // namespace zedcli
