// The file formats the CLI reads and writes, by name and by first bytes.
#ifndef ZEDPICT_TOOLS_FORMATS_H
#define ZEDPICT_TOOLS_FORMATS_H

#include <cstddef>
#include <optional>
#include <string>

namespace zedcli {

enum class Format { Png, Ppm, Pgm, Pbm, Pam, Jpeg, Tiff, Webp, Svg, Pdf, Pict };

// A format's name or one of its usual extensions, in any case ("PNG", "jpg", "tif", "pct");
// nothing for any other word.
[[nodiscard]] std::optional<Format> formatFromName(const std::string &name);

// The extension of the last component of `path`, as written; "" when it has none (a name
// like ".profile" has none).
[[nodiscard]] std::string extensionOf(const std::string &path);

// The extension a batch gives files of `format`.
[[nodiscard]] const char *extensionFor(Format format);

// "PNG", "JPEG", "PICT": for messages.
[[nodiscard]] const char *labelOf(Format format);

// The raster formats decode writes a line at a time.
[[nodiscard]] inline bool isVector(Format f) {
    return f == Format::Svg || f == Format::Pdf;
}
[[nodiscard]] inline bool canHoldAlpha(Format f) {
    return f == Format::Png || f == Format::Pam || f == Format::Tiff || f == Format::Webp;
}

// The image formats encode reads, told by their first bytes (at least 8 of them when the
// file has that many): Png, Pam (any Netpbm file), Jpeg or Tiff; nothing otherwise.
[[nodiscard]] std::optional<Format> sniffImage(const unsigned char *bytes, size_t size);

}  // namespace zedcli

#endif
