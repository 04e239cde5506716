// Writing rows as a PICT picture through the library, into an open file descriptor.
#ifndef ZEDPICT_TOOLS_ENCODE_H
#define ZEDPICT_TOOLS_ENCODE_H

#include <memory>
#include <string>

#include "lines.h"
#include "palette.h"

namespace zedcli {

struct EncodeOptions {
    int depth = 0;            // 1, 2, 4, 8, 16 or 32; 0 chooses from the image
    int compression = 2;      // the ImageInfo compression: 2 PackBits, 0 unpacked rows
    int dpi = 0;              // 0 keeps the image's resolution (72 when it has none)
    bool dither = false;      // error diffusion for a chosen palette
    Rgb background = kWhite;  // what transparent pixels are composited over
};

// The widest line the writer takes at `depth`.
[[nodiscard]] int widestLine(int depth);

// The depth an image gets when none is asked for: a palette image the smallest indexed depth
// holding its palette (1 only for a black-and-white palette, since 1-bit pictures have no
// colour table), greyscale 8 (1 when `bilevel`), colour 32. Grey images need the survey's
// word on bilevel; `bilevel` is ignored otherwise.
[[nodiscard]] int defaultDepth(const LineLayout &layout, bool bilevel);

// Writes the rows it is given as a picture of `depth` into `fd` (from its start). For
// indexed depths `plan` maps the rows (it is chosen by the caller from the same layout).
class PictSink : public LineSink {
  public:
    PictSink(int fd, int depth, const EncodeOptions &options, IndexPlan *plan);
    ~PictSink() override;
    [[nodiscard]] bool start(const LineLayout &layout, std::string &error) override;
    [[nodiscard]] bool put(const uint8_t *row, std::string &error) override;
    // In place of put(): a line as the writer takes it, mapped or converted already (at
    // indexed depths width indices, as the plan or a copy of it maps a row).
    [[nodiscard]] bool putLine(const uint8_t *line, std::string &error);
    [[nodiscard]] bool finish(std::string &error) override;
    // Whether pixels less than opaque were composited over the background.
    [[nodiscard]] bool composited() const { return converter_ && converter_->composited(); }

  private:
    struct State;
    std::unique_ptr<State> state_;
    int depth_;
    EncodeOptions options_;
    IndexPlan *plan_;
    std::unique_ptr<RowConverter> converter_;
    std::vector<uint8_t> line_;
};

}  // namespace zedcli

#endif
