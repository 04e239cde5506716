// Classic Macintosh fonts on this machine: font numbers and names as pictures give them, mapped
// to installed families through fontconfig, preferring metric-compatible ones.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "render/macroman.h"

namespace zed::render {

// The design a classic font stands for, used when none of its preferred families is installed.
enum class FontKind : uint8_t { kSans, kSerif, kMono, kScript, kSymbol, kDingbats };

// The classic name of a standard font number ("Chicago" for 0, "Helvetica" for 21); "" for a
// number with no standard name.
[[nodiscard]] std::string_view classicFontName(int16_t fontId);

// The kind of design a font name stands for. Names the table does not know are guessed from
// their words ("Mono", "Serif"), else sans.
[[nodiscard]] FontKind fontKindOf(std::string_view name);

// An installed face that stands for a classic font in one style. Lives as long as the process.
struct ResolvedFont {
    cairo_font_face_t *face = nullptr;  // never null; the cache holds the reference
    std::string family;                 // the installed family fontconfig chose
    std::string file;
    FontKind kind = FontKind::kSans;
    // How bytes become the characters looked up in the face. A symbol-encoded face (the
    // PostScript Symbol and Dingbats clones) is indexed by the byte itself.
    TextEncoding encoding = TextEncoding::kMacRoman;
    bool byteIndexed = false;
    bool syntheticBold = false;    // bold asked, the face is not: drawn emboldened
    bool syntheticItalic = false;  // italic asked, the face is upright: the caller slants it
};

// The face for a font name (a classic name, a FontName name, or any family) in a style.
// Resolved once per name and style, then cached; safe to call from several threads at once.
[[nodiscard]] const ResolvedFont &resolveFont(std::string_view name, bool bold, bool italic);

// A family the renderer wanted and found missing, the Debian package that brings it, and the
// installed family drawn in its place ("" when none was found at all).
struct MissingFamily {
    std::string family;
    std::string package;
    std::string standIn;
};

// Every family found missing so far in this process, by name.
[[nodiscard]] std::vector<MissingFamily> missingFontFamilies();

// The same as lines of text, one a family ("" when none is missing).
[[nodiscard]] std::string missingFontText();

// The face a font number stands for: the name given to it by a FontName opcode when there is
// one, else its classic name, else the application font.
[[nodiscard]] std::string_view fontNameFor(int16_t fontId, std::string_view givenName);

// The picture's own font table: FontName (0x2C) ties a number to a name for the rest of the
// picture.
class FontNames {
  public:
    // name is the opcode's MacRoman bytes.
    void set(int16_t fontId, std::string_view macRomanName);
    // The name given to fontId, or "" when the picture gave none.
    [[nodiscard]] std::string_view get(int16_t fontId) const;

  private:
    std::map<int16_t, std::string> names_;
};

}  // namespace zed::render
