// How an image becomes the pixels of an indexed picture: the colour table, and the index each
// pixel takes. Chosen once for both ways an image arrives (one pass when the image's own
// palette fits or the grey palette serves, two when its colours must be looked at first).
#ifndef ZEDPICT_TOOLS_PALETTE_H
#define ZEDPICT_TOOLS_PALETTE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lines.h"

namespace zedcli {

// A set of up to kCapacity 24-bit colours, each with an index: open addressing in a fixed
// table, so that a lookup per pixel is a multiply and a probe or two.
class ColourIndex {
  public:
    static constexpr size_t kCapacity = 257;
    static constexpr size_t kSlots = 1024;  // a quarter full at most
    // The slot that holds `colour`, inserted when new; -1 when the set is full without it.
    int insert(uint32_t colour);
    // The colour in a slot that insert() answered.
    [[nodiscard]] uint32_t colourAt(int slot) const { return keys_[slot]; }
    // Whether a slot, 0 to kSlots - 1, holds a colour.
    [[nodiscard]] bool holds(int slot) const { return used_[slot]; }
    // The index of `colour`, or -1 when it is not in the set.
    [[nodiscard]] int find(uint32_t colour) const {
        for (size_t slot = hash(colour);; slot = (slot + 1) & (kSlots - 1)) {
            if (!used_[slot]) return -1;
            if (keys_[slot] == colour) return index_[slot];
        }
    }
    [[nodiscard]] size_t size() const { return size_; }
    // The colours in increasing order, each given its rank as index.
    std::vector<uint32_t> rankInOrder();

  private:
    static size_t hash(uint32_t colour) { return (colour * 2654435761u) >> 22; }
    uint32_t keys_[kSlots] = {};
    uint8_t index_[kSlots] = {};
    bool used_[kSlots] = {};
    size_t size_ = 0;
};

// Up to 256 colours, each with an index, in a table where no two of them share a slot: a
// pixel's index is one multiply and one load, with no probing, so that eight pixels can be
// looked up at once. Each entry holds its colour's bytes as they lie in memory (red lowest)
// above the index; an empty one is 0, so a colour not in the table gets index 0.
struct ExactTable {
    static constexpr unsigned kBits = 16;
    static constexpr size_t kSlots = size_t{1} << kBits;
    // False when none of the multipliers tried keeps the colours apart (or there are too
    // many).
    bool build(const std::vector<uint32_t> &colours);
    [[nodiscard]] size_t slot(uint32_t lanes) const { return (lanes * multiplier) >> (32 - kBits); }
    // The index of the RGB pixel at p.
    [[nodiscard]] uint8_t index(const uint8_t *p) const {
        const uint32_t lanes = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
        const uint32_t entry = entries[slot(lanes)];
        return entry >> 8 == lanes ? static_cast<uint8_t>(entry) : 0;
    }
    uint32_t multiplier = 0;
    std::vector<uint32_t> entries;  // empty when not built
};

// What a first pass over the rows learns.
class ColourSurvey {
  public:
    // Pixels less than opaque count as composited over `background`.
    ColourSurvey(const LineLayout &layout, Rgb background);
    void add(const uint8_t *row);
    // What a survey of the rows that follow these learnt, added: the same as if this one had
    // been given those rows after its own.
    void merge(const ColourSurvey &later);

    [[nodiscard]] bool bilevel() const { return bilevel_; }  // only black and white
    [[nodiscard]] bool allGrey() const { return allGrey_; }
    // The distinct colours, counted up to one more than 256.
    [[nodiscard]] const ColourIndex &colours() const { return colours_; }
    // Pixel counts by colour reduced to 5 bits a component, with the sums of their colours.
    struct Bin {
        uint64_t r = 0, g = 0, b = 0;
        uint32_t count = 0;
    };
    [[nodiscard]] const std::vector<Bin> &histogram() const;

  private:
    // `count` pixels of one colour, one after another in a row.
    void addRun(uint32_t colour, uint32_t count);
    void addToHistogram(uint32_t colour, uint64_t count) const;
    // The colours counted in their slots, into the histogram.
    void countsToHistogram() const;

    LineLayout layout_;
    std::vector<uint8_t> rgb_;
    std::unique_ptr<RowConverter> converter_;
    bool bilevel_ = true;
    bool allGrey_ = true;
    ColourIndex colours_;
    // While the colours are few, each is counted in its slot and the histogram is made only
    // when asked for; past that, every run goes to the histogram.
    bool few_ = true;
    std::vector<uint64_t> slotCounts_;
    std::vector<uint32_t> starts_;  // where each run of a row begins
    mutable std::vector<Bin> histogram_;
};

// Whether choosing the indices at `depth` (1, 2, 4 or 8) for rows of `layout` needs a survey.
[[nodiscard]] bool paletteNeedsSurvey(const LineLayout &layout, int depth);

// Turns rows into indices for one depth.
class IndexPlan {
  public:
    // `survey` may be null when paletteNeedsSurvey said no. `dither` spreads the error of a
    // chosen (not exact) palette over the neighbouring pixels. False with `error` set when
    // the palette cannot be chosen.
    [[nodiscard]] bool choose(const LineLayout &layout, int depth, const ColourSurvey *survey,
                              bool dither, Rgb background, std::string &error);

    // The colour table: 3 << depth bytes, unused entries black. Empty for 1 bit (no table).
    [[nodiscard]] const std::vector<uint8_t> &table() const { return table_; }

    // One row of the layout into width indices.
    void map(const uint8_t *row, uint8_t *indices);

    // Whether pixels less than opaque were composited over the background.
    [[nodiscard]] bool composited() const { return converter_ && converter_->composited(); }

    // Whether each row's indices depend on that row alone (all but dithering, which carries
    // errors to the next row): then copies of the plan map rows apart, on other threads, to
    // the same indices.
    [[nodiscard]] bool mapsEachRowAlone() const { return !(rule_ == Rule::Quantised && dither_); }

    // How the palette was chosen, for messages: "own", "grey", "quantised".
    [[nodiscard]] const char *rule() const;

  private:
    enum class Rule { Bilevel, OwnIndices, GreyValue, OwnColours, GreyLevels, Quantised };
    uint8_t nearest(int r, int g, int b);

    Rule rule_ = Rule::Bilevel;
    bool fromGrey_ = false;  // rows of grey bytes
    int depth_ = 1;
    size_t width_ = 0;
    size_t paletteSize_ = 0;
    bool dither_ = false;
    std::vector<uint8_t> table_;
    ColourIndex own_;
    ExactTable exact_;            // OwnColours: the same colours for eight pixels at a time
    std::vector<int16_t> cache_;  // Quantised: nearest entry by 6-bit components, -1 unknown
    std::vector<int> errors_;     // Quantised with dither: this row's and the next row's error
    std::vector<uint8_t> rgb_;
    std::optional<RowConverter> converter_;
    std::vector<uint32_t> starts_;  // OwnColours: where each run of a row begins
    std::vector<uint8_t> filled_;   // OwnColours: a row's indices, with room past its end
};

// Once per process, before any palette is chosen: libimagequant's quantiser runs on the
// calling thread alone. Its OpenMP worker threads spin while they wait, which on a histogram
// of at most 32768 colours costs several times the work (and takes cores from a batch's
// other workers).
void useOneQuantiserThread();

}  // namespace zedcli

#endif
