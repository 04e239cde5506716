#include "palette.h"

#include <dlfcn.h>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif
#include <libimagequant.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace zedcli {
namespace {

uint32_t key(const uint8_t *p) {
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// Loops made for AVX2 as well, the one to run chosen when the program loads by what the
// processor has. Not under ThreadSanitizer, whose instrumented resolvers crash when they run
// before its runtime is set up.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEDCLI_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZEDCLI_THREAD_SANITIZER 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !ZEDCLI_THREAD_SANITIZER
#define ZEDCLI_WITH_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define ZEDCLI_WITH_AVX2
#endif

// 1 where an RGB pixel's luma() is below 128, else 0, without luma()'s division. The
// compilers turn this loop into vector code for AVX2, three to four times as fast.
ZEDCLI_WITH_AVX2
void darkPixels(const uint8_t *rgb, size_t width, uint8_t *dark) {
    for (size_t x = 0; x < width; ++x) {
        const uint8_t *p = rgb + 3 * x;
        dark[x] = 299u * p[0] + 587u * p[1] + 114u * p[2] < 127500u ? 1 : 0;
    }
}

// The same for grey pixels: dark below the middle grey.
ZEDCLI_WITH_AVX2
void darkGreys(const uint8_t *__restrict grey, size_t width, uint8_t *__restrict dark) {
    for (size_t x = 0; x < width; ++x) dark[x] = static_cast<uint8_t>((grey[x] >> 7) ^ 1);
}

// The first pixel of every run of one colour in a row of RGB pixels, in order, into `starts`
// (room for width + 8), followed by `width`; answers the number of runs. Branch-free, since
// runs of a few pixels make every branch on their ends a guess.
// The runs from pixel x on, n found before it, `previous` the key of the pixel before x.
size_t runStartsFrom(const uint8_t *rgb, size_t x, size_t width, uint32_t previous,
                     uint32_t *starts, size_t n) {
    for (; x < width; ++x) {
        const uint32_t k = key(rgb + 3 * x);
        starts[n] = static_cast<uint32_t>(x);
        n += k != previous;
        previous = k;
    }
    starts[n] = static_cast<uint32_t>(width);
    return n;
}

size_t runStartsScalar(const uint8_t *rgb, size_t width, uint32_t *starts) {
    return runStartsFrom(rgb, 0, width, width ? ~key(rgb) : 0, starts, 0);
}

void exactIndicesScalar(const uint8_t *rgb, size_t width, const ExactTable &table,
                        uint8_t *indices) {
    for (size_t x = 0; x < width; ++x) indices[x] = table.index(rgb + 3 * x);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The positions of the set bits of every byte value, lowest first.
struct BitPositions {
    uint8_t at[256][8] = {};
    constexpr BitPositions() {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned n = 0;
            for (unsigned b = 0; b < 8; ++b)
                if (m >> b & 1) at[m][n++] = static_cast<uint8_t>(b);
        }
    }
};
constexpr BitPositions kBitPositions;

// Eight pixels from p, each widened to a lane of its own.
__attribute__((target("avx2"))) inline __m256i eightPixels(const uint8_t *p) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    return _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, lanes), spread);
}

// Eight pixels at a time: compared with the pixels one before, the unequal lanes' positions
// stored through a table.
__attribute__((target("avx2"))) size_t runStartsAvx2(const uint8_t *rgb, size_t width,
                                                     uint32_t *starts) {
    if (width < 12) return runStartsScalar(rgb, width, starts);
    starts[0] = 0;
    size_t n = 1, x = 1;
    // 32 bytes read from pixel x stay in the row while x + 11 <= width.
    for (; x + 11 <= width; x += 8) {
        const __m256i same =
            _mm256_cmpeq_epi32(eightPixels(rgb + 3 * x), eightPixels(rgb + 3 * x - 3));
        const unsigned differ =
            ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(same))) & 0xFF;
        const __m128i at =
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kBitPositions.at[differ]));
        const __m256i positions =
            _mm256_add_epi32(_mm256_cvtepu8_epi32(at), _mm256_set1_epi32(static_cast<int>(x)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(starts + n), positions);
        n += static_cast<size_t>(__builtin_popcount(differ));
    }
    return runStartsFrom(rgb, x, width, key(rgb + 3 * (x - 1)), starts, n);
}

// The indices of eight pixels at a time through an ExactTable: one gather of eight entries.
__attribute__((target("avx2"))) void exactIndicesAvx2(const uint8_t *rgb, size_t width,
                                                      const ExactTable &table, uint8_t *indices) {
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(table.multiplier));
    const __m256i low = _mm256_set1_epi32(0xFF);
    const __m256i firstBytes =
        _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const int *entries = reinterpret_cast<const int *>(table.entries.data());
    size_t x = 0;
    for (; x + 11 <= width; x += 8) {
        const __m256i lanes = eightPixels(rgb + 3 * x);
        const __m256i slots =
            _mm256_srli_epi32(_mm256_mullo_epi32(lanes, multiplier), 32 - ExactTable::kBits);
        const __m256i found = _mm256_i32gather_epi32(entries, slots, 4);
        const __m256i match = _mm256_cmpeq_epi32(_mm256_srli_epi32(found, 8), lanes);
        const __m256i index =
            _mm256_shuffle_epi8(_mm256_and_si256(found, _mm256_and_si256(match, low)), firstBytes);
        const __m128i eight =
            _mm_unpacklo_epi32(_mm256_castsi256_si128(index), _mm256_extracti128_si256(index, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(indices + x), eight);
    }
    for (; x < width; ++x) indices[x] = table.index(rgb + 3 * x);
}

// Asked while the program's objects are initialised, when the processor's features may not
// have been read yet.
bool haveAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

using RunStarts = size_t (*)(const uint8_t *, size_t, uint32_t *);
const RunStarts runStarts = haveAvx2() ? runStartsAvx2 : runStartsScalar;
using ExactIndices = void (*)(const uint8_t *, size_t, const ExactTable &, uint8_t *);
const ExactIndices exactIndices = haveAvx2() ? exactIndicesAvx2 : exactIndicesScalar;
#else
constexpr auto runStarts = runStartsScalar;
constexpr auto exactIndices = exactIndicesScalar;
#endif

constexpr size_t kColourLimit = 256;

}  // namespace

bool ExactTable::build(const std::vector<uint32_t> &colours) {
    // Odd multipliers with well mixed bits; 256 colours in 65536 slots fall without a
    // collision under about every other one.
    static constexpr uint32_t kMultipliers[] = {0x9E3779B1u, 0x85EBCA6Bu, 0xC2B2AE35u, 0x27D4EB2Fu,
                                                0x165667B1u, 0xFD7046C5u, 0xB55A4F09u, 0x2545F491u,
                                                0x61C88647u, 0x94D049BBu, 0xBF58476Du, 0x7FEB352Du};
    if (colours.size() > 256) return false;
    std::vector<bool> taken(kSlots);
    for (const uint32_t m : kMultipliers) {
        multiplier = m;
        entries.assign(kSlots, 0);
        std::fill(taken.begin(), taken.end(), false);
        bool clash = false;
        for (size_t k = 0; k < colours.size() && !clash; ++k) {
            const uint32_t c = colours[k];
            const uint32_t lanes = (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16;
            const size_t slot = this->slot(lanes);
            clash = taken[slot];
            taken[slot] = true;
            entries[slot] = lanes << 8 | static_cast<uint32_t>(k);
        }
        if (!clash) return true;
    }
    return false;
}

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
      slotCounts_(ColourIndex::kSlots),
      starts_(static_cast<size_t>(layout.width) + 9) {}

void ColourSurvey::add(const uint8_t *row) {
    const size_t width = static_cast<size_t>(layout_.width);
    if (bilevel_) {
        for (size_t x = 0; x < width && bilevel_; ++x) bilevel_ = row[x] == 0 || row[x] == 255;
    }
    const uint8_t *rgb = converter_->convert(row, rgb_.data());
    // Runs of one colour are common in the images people make indexed: each run is looked at
    // once.
    const size_t runs = runStarts(rgb, width, starts_.data());
    size_t i = 0;
    // While the colours are few, the runs are counted here: no call a run, and whether the
    // image is grey asked once a row.
    if (few_) {
        uint32_t notGrey = 0;
        for (; i < runs; ++i) {
            const uint32_t colour = key(rgb + 3 * starts_[i]);
            notGrey |= (colour >> 16 ^ (colour >> 8 & 0xFF)) | ((colour >> 8 ^ colour) & 0xFF);
            const int slot = colours_.insert(colour);
            if (slot < 0 || colours_.size() > kColourLimit) break;
            slotCounts_[static_cast<size_t>(slot)] += starts_[i + 1] - starts_[i];
        }
        allGrey_ = allGrey_ && !notGrey;
        if (i == runs) return;
        // The 257th colour: from it on, addRun takes the runs to the histogram.
    }
    for (; i < runs; ++i) addRun(key(rgb + 3 * starts_[i]), starts_[i + 1] - starts_[i]);
}

void ColourSurvey::merge(const ColourSurvey &later) {
    bilevel_ = bilevel_ && later.bilevel_;
    allGrey_ = allGrey_ && later.allGrey_;
    if (later.few_) {
        // Its colours with their counts, as runs of this survey's.
        for (size_t s = 0; s < ColourIndex::kSlots; ++s)
            if (later.slotCounts_[s])
                addRun(later.colours_.colourAt(static_cast<int>(s)),
                       static_cast<uint32_t>(later.slotCounts_[s]));
        return;
    }
    // Past a palette's colours its histogram holds all its pixels, and its set one colour
    // too many: this survey's set fills up from it to the same.
    if (few_) {
        countsToHistogram();
        few_ = false;
    }
    const std::vector<Bin> &more = later.histogram();
    if (histogram_.empty()) histogram_.resize(more.size());
    for (size_t i = 0; i < more.size(); ++i) {
        histogram_[i].r += more[i].r, histogram_[i].g += more[i].g, histogram_[i].b += more[i].b;
        histogram_[i].count += more[i].count;
    }
    for (int s = 0; s < static_cast<int>(ColourIndex::kSlots); ++s)
        if (later.colours_.holds(s)) (void)colours_.insert(later.colours_.colourAt(s));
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
    converter_.emplace(layout, PixelKind::Rgb, background);
    fromGrey_ = layout.kind == PixelKind::Grey;
    rgb_.assign(width_ * 3, 0);
    starts_.assign(width_ + 9, 0);
    filled_.assign(width_ + 8, 0);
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
        if (!exact_.build(ordered)) exact_.entries.clear();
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
        case Rule::OwnColours: {
            if (!exact_.entries.empty()) {
                exactIndices(rgb, width_, exact_, indices);
                break;
            }
            // Neighbouring pixels mostly share a colour: one lookup a run, and the run filled
            // eight bytes at a time into a row with room past its end.
            const size_t runs = runStarts(rgb, width_, starts_.data());
            uint8_t *filled = filled_.data();
            for (size_t i = 0; i < runs; ++i) {
                const int found = own_.find(key(rgb + 3 * starts_[i]));
                const uint64_t eight =
                    uint64_t{found < 0 ? 0u : static_cast<uint8_t>(found)} * 0x0101010101010101u;
                for (size_t x = starts_[i]; x < starts_[i + 1]; x += 8)
                    std::memcpy(filled + x, &eight, 8);
            }
            std::memcpy(indices, filled, width_);
            break;
        }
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
