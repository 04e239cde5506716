// The colour survey of an image whose rows lie as they are in a regular file, in ranges of
// rows surveyed at once by threads of their own.
#ifndef ZEDPICT_TOOLS_SURVEY_H
#define ZEDPICT_TOOLS_SURVEY_H

#include "lines.h"
#include "palette.h"

namespace zedcli {

// Threads worth starting for the rows of an image of `bytes`, of `threads` to be had: one for
// every kThreadBytes; 0 when fewer than two would be, since a thread costs more than it
// saves on a smaller image (its start, and the copies of what it works with: a 1200 x 900
// PPM took 8.7 ms on three threads and 7.1 ms on none, a 2000 x 1500 one 11.2 ms on four and
// 13.8 ms on none).
inline constexpr int64_t kThreadBytes = int64_t{2} << 20;
[[nodiscard]] int threadsWorthStarting(int64_t bytes, int threads);

// Reads `rows` rows of `rowBytes` from row `first` of those stored at `offset` of `fd` into
// `out`, whole. False when the file ends first or a read fails; `err` is then its errno, or 0
// at the end of the file.
[[nodiscard]] bool readStoredRows(int fd, int64_t offset, size_t rowBytes, int first, size_t rows,
                                  uint8_t *out, int &err);

// Surveys the layout.height rows stored at `rows` in up to `threads` ranges at once, each
// read with pread by a thread of its own, and merges them in order into `survey` (made for
// `layout` and `background`, given no rows yet): the same survey as one of every row in
// turn. False, with `survey` untouched, when the image is too small for threads to pay, the
// file does not hold every row, or a read or an allocation fails; the caller then surveys
// through the source, which tells why.
[[nodiscard]] bool surveyStoredRows(const LineSource::StoredRows &rows, const LineLayout &layout,
                                    Rgb background, int threads, ColourSurvey &survey);

}  // namespace zedcli

#endif
