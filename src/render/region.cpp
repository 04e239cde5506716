/*
 * Builds, cuts and combines regions held in two flat arrays: xs_ lists the span ends of all rows
 * in turn, and start_ says where each row begins in it. Region::rect fills the arrays directly,
 * while clippedTo, combine and eroded feed a Builder, which needs its spans left to right, one
 * endRow per row and finish at the end. They read their inputs through row(), which answers with
 * no spans outside a region, so two regions need not cover the same rows. Both rect and finish
 * leave a non-empty region with spans in its first and last rows.
 */
#include "render/region.h"

#include <algorithm>

namespace zed::render {

Region Region::rect(int32_t left, int32_t top, int32_t right, int32_t bottom, RowWindow w) {
    // Only the rows are cut to the window; left and right stay as given, even beyond the canvas.
    top = std::max(top, w.top);
    bottom = std::min(bottom, w.bottom);
    if (left >= right || top >= bottom) return {};
    // One span a row: the rows written at once.
    Region r;
    const size_t rows = static_cast<size_t>(bottom - top);
    r.top_ = top;
    r.start_.resize(rows + 1);
    // Each row owns two entries of xs_, so three rows give the offsets 0, 2, 4, 6; the last one
    // closes the final row.
    for (size_t i = 0; i <= rows; ++i) r.start_[i] = static_cast<uint32_t>(2 * i);
    r.xs_.resize(2 * rows);
    for (size_t i = 0; i < rows; ++i) r.xs_[2 * i] = left, r.xs_[2 * i + 1] = right;
    return r;
}

Region Region::clippedTo(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    if (empty() || left >= right) return {};
    const int32_t from = std::max(top, top_);
    const int32_t to = std::min(bottom, this->bottom());
    if (from >= to) return {};
    const auto [lowest, highest] = std::minmax_element(xs_.begin(), xs_.end());
    // A rectangle that holds everything costs a copy and no rebuilding. The highest value is an
    // exclusive end, so it may equal right.
    if (from == top_ && to == this->bottom() && *lowest >= left && *highest <= right) return *this;
    Builder b(from);
    for (int32_t y = from; y < to; ++y) {
        const Spans s = row(y);
        // A span wholly outside comes out reversed or zero wide, and addSpan drops it: [2, 5) cut
        // at left 10 becomes 10, 5.
        for (const int32_t *p = s.begin; p != s.end; p += 2)
            b.addSpan(std::max(p[0], left), std::min(p[1], right));
        // Rows left without spans are closed too, or the rows below would move up.
        b.endRow();
    }
    return b.finish();
}

Region::Spans Region::row(int32_t y) const {
    if (y < top_ || y >= bottom()) return {nullptr, nullptr};
    const size_t i = static_cast<size_t>(y - top_);
    // The pointers lead into xs_, so they hold only while the region lives and its spans are not
    // rebuilt.
    return {xs_.data() + start_[i], xs_.data() + start_[i + 1]};
}

void Region::bounds(int32_t &left, int32_t &top, int32_t &right, int32_t &bottom) const {
    left = top = right = bottom = 0;
    if (empty()) return;
    bool first = true;
    for (size_t i = 0; i < rows(); ++i) {
        // Rows between the first and last may be empty and have no ends to read.
        if (start_[i] == start_[i + 1]) continue;
        const int32_t y = top_ + static_cast<int32_t>(i);
        const int32_t x0 = xs_[start_[i]];
        const int32_t x1 = xs_[start_[i + 1] - 1];
        if (first) {
            left = x0, right = x1, top = y, bottom = y + 1;
            first = false;
        } else {
            left = std::min(left, x0);
            right = std::max(right, x1);
            bottom = y + 1;
        }
    }
}

void Region::offset(int32_t dx) {
    for (int32_t &x : xs_) x += dx;
}

// The last offset in start_ marks where the open row begins; comparing against it keeps a span
// from joining one of the row above.
void Region::Builder::addSpan(int32_t x0, int32_t x1) {
    if (x1 <= x0) return;
    // Spans that touch the previous one of the row join it.
    if (xs_.size() > start_.back() && xs_.back() >= x0) {
        // The maximum matters when the new span ends inside the previous one: [0, 5) then [3, 4)
        // stays [0, 5).
        xs_.back() = std::max(xs_.back(), x1);
        return;
    }
    xs_.push_back(x0);
    xs_.push_back(x1);
}

void Region::Builder::endRow() {
    start_.push_back(static_cast<uint32_t>(xs_.size()));
}

// Call it straight after endRow: spans added since then would end up in the first copy. With no
// row closed yet it does nothing.
void Region::Builder::repeatLast(int32_t n) {
    if (n <= 0 || start_.size() < 2) return;
    const uint32_t b = start_[start_.size() - 2];
    const uint32_t e = start_.back();
    for (int32_t i = 0; i < n; ++i) {
        // Read by index, since push_back may move the array.
        for (uint32_t k = b; k < e; ++k) xs_.push_back(xs_[k]);
        endRow();
    }
}

Region Region::Builder::finish() {
    Region r;
    // Empty rows at the top and bottom are dropped.
    size_t first = 0;
    size_t last = start_.size() - 1;
    while (first < last && start_[first] == start_[first + 1]) ++first;
    while (last > first && start_[last - 1] == start_[last]) --last;
    if (first == last) return r;
    // Offsets 0, 0, 2, 4, 4 describe four rows, the outer two empty: first is 1 and last 3, so the
    // top moves down one row and 0, 2, 4 remain.
    r.top_ = top_ + static_cast<int32_t>(first);
    const uint32_t base = start_[first];
    r.start_.reserve(last - first + 1);
    for (size_t i = first; i <= last; ++i) r.start_.push_back(start_[i] - base);
    r.xs_.assign(xs_.begin() + base, xs_.begin() + start_[last]);
    return r;
}

namespace {

bool apply(Region::Op op, bool a, bool b) {
    switch (op) {
        case Region::Op::Intersect:
            return a && b;
        case Region::Op::Union:
            return a || b;
        case Region::Op::Subtract:
            return a && !b;
        case Region::Op::Xor:
            return a != b;
    }
    return false;
}

// Merges the boundaries of two rows of spans and emits the spans where op holds.
void combineRow(Region::Spans a, Region::Spans b, Region::Op op, Region::Builder &out) {
    bool inA = false, inB = false, inside = false;
    int32_t openAt = 0;
    const int32_t *pa = a.begin, *pb = b.begin;
    while (pa != a.end || pb != b.end) {
        int32_t x;
        if (pb == b.end || (pa != a.end && *pa <= *pb)) {
            x = *pa;
        } else {
            x = *pb;
        }
        // All ends at x are taken from both rows before op is tested, so [0, 5) and [5, 9) under
        // Union never leave the inside at 5 and give one span.
        while (pa != a.end && *pa == x) {
            inA = !inA;
            ++pa;
        }
        while (pb != b.end && *pb == x) {
            inB = !inB;
            ++pb;
        }
        // Taking [4, 6) from [0, 10) opens at 0, closes at 4, opens at 6 and closes at 10. No op
        // holds outside both rows, so the last end closes any open span.
        const bool now = apply(op, inA, inB);
        if (now != inside) {
            if (now) {
                openAt = x;
            } else {
                out.addSpan(openAt, x);
            }
            inside = now;
        }
    }
}

}  // namespace

Region Region::combine(const Region &a, const Region &b, Op op) {
    if (op == Op::Intersect && (a.empty() || b.empty())) return {};
    if (a.empty() && (op == Op::Subtract || op == Op::Intersect)) return {};
    if (b.empty() && op != Op::Intersect) return a;
    if (a.empty()) return b;  // Union, Xor
    int32_t top, bottom;
    if (op == Op::Intersect) {
        top = std::max(a.top(), b.top());
        bottom = std::min(a.bottom(), b.bottom());
    } else if (op == Op::Subtract) {
        // Rows that only b has cannot add anything to a difference.
        top = a.top();
        bottom = a.bottom();
    } else {
        // Rows in a gap between the two regions are walked as well and stay empty.
        top = std::min(a.top(), b.top());
        bottom = std::max(a.bottom(), b.bottom());
    }
    if (top >= bottom) return {};
    Builder out(top);
    for (int32_t y = top; y < bottom; ++y) {
        const Spans sa = a.row(y), sb = b.row(y);
        // The common case of a clip: one span on one side cuts the other side's spans.
        if (op == Op::Intersect && (sa.end - sa.begin == 2 || sb.end - sb.begin == 2)) {
            const bool oneInA = sa.end - sa.begin == 2;
            const Spans cut = oneInA ? sa : sb, spans = oneInA ? sb : sa;
            for (const int32_t *p = spans.begin; p != spans.end; p += 2)
                out.addSpan(std::max(p[0], cut.begin[0]), std::min(p[1], cut.begin[1]));
        } else {
            combineRow(sa, sb, op, out);
        }
        out.endRow();
    }
    return out.finish();
}

Region Region::eroded(int32_t dx, int32_t dy) const {
    if (empty()) return {};
    Builder b(top_);
    for (int32_t y = top_; y < bottom(); ++y) {
        const Spans s = row(y);
        // A span no wider than 2 * dx disappears: [0, 4) with dx 2 becomes [2, 2), which addSpan
        // ignores.
        for (const int32_t *p = s.begin; p != s.end; p += 2) b.addSpan(p[0] + dx, p[1] - dx);
        b.endRow();
    }
    Region h = b.finish();
    if (dy <= 0 || h.empty()) return h;
    // A pixel stays when every row from y - dy to y + dy holds it: the intersection of the
    // rows shifted up and down, built with a doubling of the reach to keep it O(log dy).
    auto shifted = [](const Region &r, int32_t by) {
        Region s = r;
        // Moving top_ shifts every row at once, as the offsets and spans do not depend on it.
        s.top_ += by;
        return s;
    };
    Region acc = h;
    int32_t reach = 0;  // acc holds the intersection over shifts -reach..reach
    while (reach < dy) {
        // A step of at most reach + 1 leaves no shift untested between the joined ranges. For dy =
        // 5 the steps are 1, 2, 2 and reach goes 1, 3, 5.
        const int32_t step = std::min(reach + 1, dy - reach);
        acc = combine(combine(acc, shifted(acc, step), Op::Intersect), shifted(acc, -step),
                      Op::Intersect);
        reach += step;
    }
    return acc;
}

void spansFromToggles(std::vector<int32_t> &t) {
    std::sort(t.begin(), t.end());
    // Pairs of equal points cancel; the rest alternate in and out.
    size_t w = 0;
    for (size_t i = 0; i < t.size();) {
        size_t j = i;
        while (j < t.size() && t[j] == t[i]) ++j;
        // An odd count leaves one point: 7, 3, 3, 5 sorts to 3, 3, 5, 7 and leaves 5, 7, the span
        // [5, 7). Since w never passes i, the list can be rewritten in place.
        if ((j - i) % 2) t[w++] = t[i];
        i = j;
    }
    t.resize(w);
}

}  // namespace zed::render
