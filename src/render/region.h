// Regions as QuickDraw keeps them: for each row, the sorted, disjoint spans of pixels inside.
// Coordinates are device pixels; a span [x0, x1) holds the pixels x0 to x1 - 1. Every
// constructor is limited to a window of rows, so a strip of the canvas costs only its rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zed::render {

struct RowWindow {
    int32_t top;     // first row
    int32_t bottom;  // one past the last row
};

class Region {
  public:
    Region() = default;
    [[nodiscard]] static Region rect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                     RowWindow w);

    [[nodiscard]] bool empty() const { return xs_.empty(); }
    [[nodiscard]] int32_t top() const { return top_; }
    [[nodiscard]] int32_t bottom() const { return top_ + static_cast<int32_t>(rows()); }
    [[nodiscard]] size_t rows() const { return start_.empty() ? 0 : start_.size() - 1; }
    // Spans of row y as pairs x0, x1 in [begin, end); empty outside the region's rows.
    struct Spans {
        const int32_t *begin;
        const int32_t *end;
    };
    [[nodiscard]] Spans row(int32_t y) const;
    // Smallest rectangle holding every span; all zero when empty.
    void bounds(int32_t &left, int32_t &top, int32_t &right, int32_t &bottom) const;
    [[nodiscard]] size_t spanCount() const { return xs_.size() / 2; }

    void offset(int32_t dx);

    // The part inside the rectangle [left, right) x [top, bottom): the same region as the
    // intersection with Region::rect, without building the rectangle's rows.
    [[nodiscard]] Region clippedTo(int32_t left, int32_t top, int32_t right, int32_t bottom) const;

    enum class Op { Intersect, Union, Subtract, Xor };
    [[nodiscard]] static Region combine(const Region &a, const Region &b, Op op);
    [[nodiscard]] Region operator&(const Region &b) const {
        return combine(*this, b, Op::Intersect);
    }
    [[nodiscard]] Region operator|(const Region &b) const { return combine(*this, b, Op::Union); }
    [[nodiscard]] Region operator-(const Region &b) const {
        return combine(*this, b, Op::Subtract);
    }

    // Shrinks by dx on the left and right of every span and keeps a pixel only when the rows
    // dy above and below hold it too: InsetRgn with positive insets.
    [[nodiscard]] Region eroded(int32_t dx, int32_t dy) const;

    // Building row by row, top to bottom.
    class Builder {
      public:
        explicit Builder(int32_t top) : top_(top) {}
        // Appends row `top + rows so far`; spans are pairs, sorted and disjoint.
        void addSpan(int32_t x0, int32_t x1);  // to the current row, left to right
        void endRow();
        // Adds rows that repeat the last one n times (n >= 0).
        void repeatLast(int32_t n);
        [[nodiscard]] Region finish();

      private:
        int32_t top_;
        std::vector<uint32_t> start_{0};
        std::vector<int32_t> xs_;
    };

  private:
    int32_t top_ = 0;
    std::vector<uint32_t> start_;  // rows + 1 offsets into xs_
    std::vector<int32_t> xs_;
};

// Spans of one row from a sorted list of inversion points (even-odd), merged where they touch.
void spansFromToggles(std::vector<int32_t> &toggles);

}  // namespace zed::render
