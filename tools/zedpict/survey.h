// The colour survey of an image whose rows lie as they are in a regular file, in ranges of
// rows surveyed at once by threads of their own.
#ifndef ZEDPICT_TOOLS_SURVEY_H
#define ZEDPICT_TOOLS_SURVEY_H

#include "lines.h"
#include "palette.h"

namespace zedcli {

// Surveys the layout.height rows stored at `rows` in up to `threads` ranges at once, each
// read with pread by a thread of its own, and merges them in order into `survey` (made for
// `layout` and `background`, given no rows yet): the same survey as one of every row in
// turn. False, with `survey` untouched, when the file does not hold every row or a read or
// an allocation fails; the caller then surveys through the source, which tells why.
[[nodiscard]] bool surveyStoredRows(const LineSource::StoredRows &rows, const LineLayout &layout,
                                    Rgb background, int threads, ColourSurvey &survey);

}  // namespace zedcli

#endif
