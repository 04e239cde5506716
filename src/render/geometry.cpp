#include "render/geometry.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "pict/bytes.h"

namespace zed::render {

namespace {

int32_t roundEdge(double v) {
    const double f = std::floor(v + 0.5);
    if (f > 1e9) return 1000000000;
    if (f < -1e9) return -1000000000;
    return static_cast<int32_t>(f);
}

RowWindow clampWindow(RowWindow w, int32_t top, int32_t bottom) {
    return {std::max(w.top, top), std::min(w.bottom, bottom)};
}

// Half the width of the ellipse inscribed in a w x h box, on the row whose centre lies dy
// below the box's top.
double halfWidthAt(double w, double h, double dy) {
    const double a = w / 2, b = h / 2;
    const double t = (dy - b) / b;
    const double u = 1 - t * t;
    return u > 0 ? a * std::sqrt(u) : 0;
}

}  // namespace

int32_t Transform::x(double h) const {
    return roundEdge(fx(h));
}
int32_t Transform::y(double v) const {
    return roundEdge(fy(v));
}

Region ovalRegion(DevRect r, RowWindow win) {
    if (r.empty()) return {};
    const RowWindow w = clampWindow(win, r.top, r.bottom);
    if (w.top >= w.bottom) return {};
    const double width = r.right - r.left, height = r.bottom - r.top;
    const double cx = r.left + width / 2;
    Region::Builder b(w.top);
    for (int32_t y = w.top; y < w.bottom; ++y) {
        const double hw = halfWidthAt(width, height, y - r.top + 0.5);
        b.addSpan(roundEdge(cx - hw), roundEdge(cx + hw));
        b.endRow();
    }
    return b.finish();
}

Region roundRectRegion(DevRect r, int32_t ovalW, int32_t ovalH, RowWindow win) {
    if (r.empty()) return {};
    ovalW = std::clamp(ovalW, 0, r.right - r.left);
    ovalH = std::clamp(ovalH, 0, r.bottom - r.top);
    if (ovalW < 2 || ovalH < 2) return Region::rect(r.left, r.top, r.right, r.bottom, win);
    const RowWindow w = clampWindow(win, r.top, r.bottom);
    if (w.top >= w.bottom) return {};
    const double half = ovalH / 2.0;
    Region::Builder b(w.top);
    for (int32_t y = w.top; y < w.bottom; ++y) {
        double inset = 0;
        const double fromTop = y - r.top + 0.5;
        const double fromBottom = r.bottom - y - 0.5;
        if (fromTop < half) {
            inset = ovalW / 2.0 - halfWidthAt(ovalW, ovalH, fromTop);
        } else if (fromBottom < half) {
            inset = ovalW / 2.0 - halfWidthAt(ovalW, ovalH, ovalH - fromBottom);
        }
        b.addSpan(roundEdge(r.left + inset), roundEdge(r.right - inset));
        b.endRow();
    }
    return b.finish();
}

Region wedgeOf(const Region &area, DevRect r, int startAngle, int arcAngle) {
    if (area.empty() || arcAngle == 0) return {};
    if (arcAngle >= 360 || arcAngle <= -360) return area;
    if (arcAngle < 0) {
        startAngle += arcAngle;
        arcAngle = -arcAngle;
    }
    startAngle %= 360;
    if (startAngle < 0) startAngle += 360;
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double hw = std::max(1.0, (r.right - r.left) / 2.0);
    const double hh = std::max(1.0, (r.bottom - r.top) / 2.0);
    constexpr double kDegrees = 180.0 / 3.14159265358979323846;
    // The angle of a pixel centre, clockwise from 12 o'clock. Along a row it changes one way
    // only: above the centre it rises through 0 (taken in -180..180), below it falls through
    // 180 (taken in 0..360); so each row's wedge is found from a few bisections, not pixel by
    // pixel.
    auto angleOf = [&](int32_t x, double ny, bool below) {
        const double nx = (x + 0.5 - cx) / hw;
        const double a = std::atan2(nx, -ny) * kDegrees;
        return below && a < 0 ? a + 360 : a;
    };
    auto inside = [&](double a) {
        double d = std::fmod(a - startAngle, 360.0);
        if (d < 0) d += 360;
        return d < arcAngle;
    };
    std::vector<int32_t> cuts;
    Region::Builder b(area.top());
    for (int32_t y = area.top(); y < area.bottom(); ++y) {
        const double ny = (y + 0.5 - cy) / hh;
        const bool below = ny > 0;
        const Region::Spans s = area.row(y);
        for (const int32_t *p = s.begin; p != s.end; p += 2) {
            const int32_t x0 = p[0], x1 = p[1] - 1;
            const double a0 = angleOf(x0, ny, below), a1 = angleOf(x1, ny, below);
            const double lo = std::min(a0, a1), hi = std::max(a0, a1);
            // Pixels where the inside state changes: the first pixel past each wedge edge
            // that lies within the row's range of angles.
            cuts.assign(1, x0);
            for (const double edge0 : {double(startAngle), double(startAngle + arcAngle)}) {
                for (double edge = edge0 - 720; edge <= hi; edge += 360) {
                    if (edge <= lo) continue;
                    // Smallest x whose angle has passed edge (in the row's direction).
                    const bool rising = a1 >= a0;
                    int32_t l = x0, r = x1;
                    while (l < r) {
                        const int32_t m = l + (r - l) / 2;
                        const double am = angleOf(m, ny, below);
                        if (rising ? am >= edge : am < edge) {
                            r = m;
                        } else {
                            l = m + 1;
                        }
                    }
                    cuts.push_back(l);
                }
            }
            std::sort(cuts.begin(), cuts.end());
            cuts.push_back(x1 + 1);
            for (size_t k = 0; k + 1 < cuts.size(); ++k) {
                if (cuts[k] >= cuts[k + 1]) continue;
                if (inside(angleOf(cuts[k], ny, below))) b.addSpan(cuts[k], cuts[k + 1]);
            }
        }
        b.endRow();
    }
    return b.finish();
}

namespace {
// Rows crossed by more edges than this have their spans built within the output's columns
// only (a hostile polygon's thousands of edges); fewer, as they fall.
constexpr size_t kManyCrossings = 256;
}  // namespace

Region polygonRegion(const std::vector<DevPoint> &pts, RowWindow win, int32_t width) {
    if (pts.size() < 3) return {};
    double minY = pts[0].y, maxY = pts[0].y;
    for (const DevPoint &p : pts) {
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const RowWindow w = clampWindow(win, roundEdge(std::floor(minY)), roundEdge(std::ceil(maxY)));
    if (w.top >= w.bottom) return {};
    // Edges sorted by their upper end; the active ones are those crossing the row's centre.
    struct Edge {
        double y0, y1, x0, slope;
    };
    std::vector<Edge> edges;
    edges.reserve(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        DevPoint a = pts[i], b = pts[(i + 1) % pts.size()];
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        edges.push_back({a.y, b.y, a.x, (b.x - a.x) / (b.y - a.y)});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge &l, const Edge &r) { return l.y0 < r.y0; });
    std::vector<const Edge *> active;
    std::vector<int32_t> xs, inside;
    size_t next = 0;
    Region::Builder b(w.top);
    for (int32_t y = w.top; y < w.bottom; ++y) {
        const double yc = y + 0.5;
        while (next < edges.size() && edges[next].y0 <= yc) active.push_back(&edges[next++]);
        std::erase_if(active, [&](const Edge *e) { return e->y1 <= yc; });
        xs.clear();
        for (const Edge *e : active) {
            if (e->y0 > yc) continue;
            // A pixel is inside when its centre is: the span starts at ceil(x - 0.5).
            xs.push_back(roundEdge(std::ceil(e->x0 + (yc - e->y0) * e->slope - 0.5)));
        }
        if (xs.size() > kManyCrossings && width > 0) {
            // A pixel is inside when an odd number of crossings lie at or left of it: the
            // crossings left of the columns count only by their parity, those right of them
            // not at all.
            size_t left = 0;
            inside.clear();
            for (int32_t x : xs) {
                if (x <= 0) {
                    ++left;
                } else if (x < width) {
                    inside.push_back(x);
                }
            }
            std::sort(inside.begin(), inside.end());
            bool in = (left & 1) != 0;
            int32_t from = 0;
            for (int32_t x : inside) {
                if (in) {
                    b.addSpan(from, x);
                } else {
                    from = x;
                }
                in = !in;
            }
            if (in) b.addSpan(from, width);
        } else {
            std::sort(xs.begin(), xs.end());
            for (size_t i = 0; i + 1 < xs.size(); i += 2) b.addSpan(xs[i], xs[i + 1]);
        }
        b.endRow();
    }
    return b.finish();
}

namespace {

// Cuts a segment to a box far larger than any canvas, so that the pen's walk along it stays
// bounded; segments inside the box (every one a real picture draws) are left exactly as
// they are. False when nothing of it is inside.
bool cutToBox(int32_t &x0, int32_t &y0, int32_t &x1, int32_t &y1, double left, double top,
              double right, double bottom) {
    if (x0 >= left && x0 <= right && x1 >= left && x1 <= right && y0 >= top && y0 <= bottom &&
        y1 >= top && y1 <= bottom)
        return true;
    double t0 = 0, t1 = 1;
    const double dx = double(x1) - x0, dy = double(y1) - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return false;
    }
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy, bx = x0 + t1 * dx, by = y0 + t1 * dy;
    x0 = static_cast<int32_t>(std::lround(ax));
    y0 = static_cast<int32_t>(std::lround(ay));
    x1 = static_cast<int32_t>(std::lround(bx));
    y1 = static_cast<int32_t>(std::lround(by));
    return true;
}

// The corners of a Bresenham line from (x0, y0) to (x1, y1) whose error starts at half the
// major length: after n steps along the major axis, the minor one has moved
// ceil((n * minor - half) / major) times. Only the rows firstRow to lastRow are visited, each
// at its first and last corner, so a long line costs the rows it crosses, not its length.
template <class Visit>
void bresenhamCorners(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t firstRow,
                      int32_t lastRow, Visit visit) {
    const int64_t dx = std::abs(int64_t{x1} - x0), dy = std::abs(int64_t{y1} - y0);
    const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    if (dx >= dy) {
        const int64_t half = dx / 2;
        // The first step at which the minor axis has moved j times (j >= 1).
        auto stepOf = [&](int64_t j) { return ((j - 1) * dx + half) / dy + 1; };
        if (dy == 0) {
            visit(x0, y0);
            visit(x1, y0);
        } else {
            const int64_t moves = (dx * dy - half + dx - 1) / dx;  // after the last step
            const int64_t jFrom = std::max<int64_t>(0, sy > 0 ? firstRow - y0 : y0 - lastRow);
            const int64_t jTo = std::min<int64_t>(moves, sy > 0 ? lastRow - y0 : y0 - firstRow);
            for (int64_t j = jFrom; j <= jTo; ++j) {
                const int64_t first = j == 0 ? 0 : stepOf(j);
                const int64_t last = std::min<int64_t>(dx, stepOf(j + 1) - 1);
                const auto y = static_cast<int32_t>(y0 + sy * j);
                visit(static_cast<int32_t>(x0 + sx * first), y);
                visit(static_cast<int32_t>(x0 + sx * last), y);
            }
        }
    } else {
        const int64_t half = dy / 2;
        const int64_t nFrom = std::max<int64_t>(0, sy > 0 ? firstRow - y0 : y0 - lastRow);
        const int64_t nTo = std::min<int64_t>(dy, sy > 0 ? lastRow - y0 : y0 - firstRow);
        for (int64_t n = nFrom; n <= nTo; ++n) {
            const int64_t t = n * dx - half;
            const int64_t moved = t <= 0 ? 0 : (t + dy - 1) / dy;
            visit(static_cast<int32_t>(x0 + sx * moved), static_cast<int32_t>(y0 + sy * n));
        }
    }
}

// The rows of the pen's sweep from (x0, y0) to (x1, y1): emit(y, left, right) for each row of
// the window the sweep reaches, top to bottom, with left >= right for a row it misses.
// minX and maxX are scratch, kept by the caller across lines.
template <class Emit>
void penLineRows(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t penW, int32_t penH,
                 RowWindow win, std::vector<int32_t> &minX, std::vector<int32_t> &maxX, Emit emit) {
    if (penW <= 0 || penH <= 0) return;
    constexpr double kMargin = 1 << 16;
    if (!cutToBox(x0, y0, x1, y1, -kMargin * 16, win.top - kMargin - penH, kMargin * 16,
                  win.bottom + kMargin))
        return;
    const int32_t top = std::min(y0, y1), bottom = std::max(y0, y1) + penH;
    const RowWindow w = clampWindow(win, top, bottom);
    if (w.top >= w.bottom) return;
    // The pen's corner visits the points of a Bresenham line; each row of the result joins
    // the pen rectangles of the corners at most penH - 1 rows above it. Those corners form a
    // connected run, so the row is one span.
    const int64_t dy = std::abs(int64_t{y1} - y0);
    // Only the corners' rows that reach the window matter: from penH - 1 rows above it to its
    // last row.
    const int32_t lineTop = std::min(y0, y1);
    const int32_t keepTop = std::max(lineTop, w.top - penH + 1);
    const int32_t keepBottom = std::min(static_cast<int32_t>(lineTop + dy), w.bottom - 1);
    if (keepTop > keepBottom) return;
    // A row of the result reads the corners' extremes at two rows only: its own (or the last
    // one) and the one penH - 1 above (or the first one). Those rows are kept, nothing else,
    // so a tall pen costs no table of its height.
    const int32_t rows = w.bottom - w.top;
    const int32_t above = w.top - penH + 1;
    minX.assign(2 * static_cast<size_t>(rows) + 2, INT32_MAX);
    maxX.assign(minX.size(), INT32_MIN);
    auto each = [&](int32_t y, auto f) {
        if (y >= w.top && y < w.bottom) f(static_cast<size_t>(y - w.top));
        if (y >= above && y < above + rows) f(static_cast<size_t>(rows + (y - above)));
        if (y == keepTop) f(2 * static_cast<size_t>(rows));
        if (y == keepBottom) f(2 * static_cast<size_t>(rows) + 1);
    };
    auto visit = [&](int32_t x, int32_t y) {
        if (y < keepTop || y > keepBottom) return;
        each(y, [&](size_t i) {
            minX[i] = std::min(minX[i], x);
            maxX[i] = std::max(maxX[i], x);
        });
    };
    auto slot = [&](int32_t y) {
        size_t found = 0;
        bool have = false;
        each(y, [&](size_t i) {
            if (!have) found = i;
            have = true;
        });
        return found;
    };
    bresenhamCorners(x0, y0, x1, y1, keepTop, keepBottom, visit);
    for (int32_t y = w.top; y < w.bottom; ++y) {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        const int32_t from = std::max(keepTop, y - penH + 1), to = std::min(keepBottom, y);
        // Along a straight line x moves one way only, so the extremes of the rows from..to
        // are those of its two end rows.
        if (from <= to) {
            const size_t a = slot(from), z = slot(to);
            lo = std::min(minX[a], minX[z]);
            hi = std::max(maxX[a], maxX[z]);
        }
        if (lo <= hi) {
            emit(y, lo, hi + penW);
        } else {
            emit(y, 0, 0);
        }
    }
}

}  // namespace

Region penLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t penW, int32_t penH,
               RowWindow win) {
    std::vector<int32_t> minX, maxX;
    std::optional<Region::Builder> b;
    penLineRows(x0, y0, x1, y1, penW, penH, win, minX, maxX, [&](int32_t y, int32_t l, int32_t r) {
        if (!b) b.emplace(y);
        b->addSpan(l, r);
        b->endRow();
    });
    return b ? b->finish() : Region{};
}

namespace {

// A row's spans of a polyline, sorted and joined where they overlap or touch: the same union.
constexpr size_t kJoinSpansAt = 64;

void joinSpans(std::vector<std::pair<int32_t, int32_t>> &row) {
    std::sort(row.begin(), row.end());
    size_t kept = 0;
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i].first <= row[kept].second) {
            row[kept].second = std::max(row[kept].second, row[i].second);
        } else {
            row[++kept] = row[i];
        }
    }
    row.resize(kept + 1);
}

}  // namespace

// The rows of the window where the pen along a segment can reach the columns 0 to `width`: a
// segment that runs far outside them (a hostile polygon's thousands of long ones) is followed
// only where it passes them. Rows left out hold only spans outside the columns.
RowWindow segmentRows(int32_t xa, int32_t ya, int32_t xb, int32_t yb, int32_t penW, int32_t penH,
                      int32_t width, RowWindow w) {
    const double left = -double(penW) - 2, right = double(width) + 2;
    if (std::max(xa, xb) < left || std::min(xa, xb) > right) return {w.top, w.top};
    if (xa == xb) return w;
    // Along the line x is monotonic in y: the columns are passed between y(left) and
    // y(right), give or take the corners' rounding and the pen's height.
    const double slope = double(yb - ya) / double(xb - xa);
    const double y0 =
        ya + (std::clamp(left, double(std::min(xa, xb)), double(std::max(xa, xb))) - xa) * slope;
    const double y1 =
        ya + (std::clamp(right, double(std::min(xa, xb)), double(std::max(xa, xb))) - xa) * slope;
    const double margin = double(penH) + 2;
    const double top = std::floor(std::min(y0, y1) - margin),
                 bottom = std::ceil(std::max(y0, y1) + margin) + 1;
    RowWindow r = w;
    if (top > r.top) r.top = static_cast<int32_t>(std::min<double>(top, r.bottom));
    if (bottom < r.bottom) r.bottom = static_cast<int32_t>(std::max<double>(bottom, r.top));
    return r;
}

Region penPolyline(const std::vector<DevPoint> &pts, int32_t penW, int32_t penH, int32_t width,
                   RowWindow w) {
    if (pts.empty() || penW <= 0 || penH <= 0 || w.top >= w.bottom) return {};
    if (pts.size() == 1) {
        const auto x = static_cast<int32_t>(pts[0].x), y = static_cast<int32_t>(pts[0].y);
        return penLine(x, y, x, y, penW, penH, w);
    }
    // Each segment gives at most one span a row; they are gathered per row, then joined.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> rows(
        static_cast<size_t>(w.bottom - w.top));
    std::vector<int32_t> minX, maxX;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const auto xa = static_cast<int32_t>(pts[i].x), ya = static_cast<int32_t>(pts[i].y);
        const auto xb = static_cast<int32_t>(pts[i + 1].x), yb = static_cast<int32_t>(pts[i + 1].y);
        const RowWindow reach = segmentRows(xa, ya, xb, yb, penW, penH, width, w);
        if (reach.top >= reach.bottom) continue;
        penLineRows(xa, ya, xb, yb, penW, penH, reach, minX, maxX,
                    [&](int32_t y, int32_t l, int32_t r) {
                        if (l >= r) return;
                        auto &row = rows[static_cast<size_t>(y - w.top)];
                        // Neighbouring segments mostly overlap on a row: one span then stands
                        // for both (the union is the same).
                        if (!row.empty() && l <= row.back().second && r >= row.back().first) {
                            row.back().first = std::min(row.back().first, l);
                            row.back().second = std::max(row.back().second, r);
                        } else {
                            row.emplace_back(l, r);
                            // Many segments crossing one row: the spans gathered are joined
                            // where they meet, so that a row holds no more spans than its
                            // union has (each time its count reaches a power of two).
                            const size_t n = row.size();
                            if (n >= kJoinSpansAt && (n & (n - 1)) == 0) joinSpans(row);
                        }
                    });
    }
    Region::Builder b(w.top);
    for (auto &r : rows) {
        std::sort(r.begin(), r.end());
        for (const auto &[x0, x1] : r) b.addSpan(x0, x1);
        b.endRow();
    }
    return b.finish();
}

Region pictureRegion(const uint8_t *data, size_t n, const Transform &t, RowWindow w,
                     bool *wellFormed) {
    if (wellFormed) *wellFormed = true;
    if (n < 8) {
        if (wellFormed) *wellFormed = false;
        return {};
    }
    const auto top = static_cast<int16_t>(loadBE16(data));
    const auto left = static_cast<int16_t>(loadBE16(data + 2));
    const auto bottom = static_cast<int16_t>(loadBE16(data + 4));
    const auto right = static_cast<int16_t>(loadBE16(data + 6));
    const Region box = Region::rect(t.x(left), t.y(top), t.x(right), t.y(bottom), w);
    if (n == 8) return box;
    // Scan lines: v, inversion points, 0x7FFF; the list ends with a further 0x7FFF. The
    // inside state of a row is the exclusive-or of the points of every line at or above it.
    std::vector<int32_t> state;  // picture h of the current inversion set, sorted
    std::vector<int32_t> toggles;
    Region::Builder b(w.top);
    int32_t nextRow = w.top;  // device row the builder expects next
    auto emitUntil = [&](int32_t devY) {
        // Rows from nextRow up to devY (exclusive) take the current state.
        devY = std::min(devY, w.bottom);
        if (devY <= nextRow) return;
        for (size_t i = 0; i + 1 < state.size(); i += 2) {
            b.addSpan(t.x(state[i]), t.x(state[i + 1]));
        }
        b.endRow();
        b.repeatLast(devY - nextRow - 1);
        nextRow = devY;
    };
    size_t i = 8;
    bool ok = false;
    int32_t lastV = INT32_MIN;
    while (i + 2 <= n) {
        const auto v = static_cast<int16_t>(loadBE16(data + i));
        i += 2;
        if (v == 0x7FFF) {
            ok = true;
            break;
        }
        if (v < lastV) break;  // scan lines go downwards
        lastV = v;
        const int32_t devV = t.y(v);
        emitUntil(devV);
        toggles = state;
        bool closed = false;
        while (i + 2 <= n) {
            const auto h = static_cast<int16_t>(loadBE16(data + i));
            i += 2;
            if (h == 0x7FFF) {
                closed = true;
                break;
            }
            toggles.push_back(h);
        }
        if (!closed) break;
        spansFromToggles(toggles);
        state.swap(toggles);
    }
    if (!ok) {
        if (wellFormed) *wellFormed = false;
        return box;
    }
    // Below the last scan line the state is empty in a well-formed region; whatever it holds
    // otherwise is kept to the bounds.
    emitUntil(w.bottom);
    Region r = b.finish();
    return r & box;
}

}  // namespace zed::render
