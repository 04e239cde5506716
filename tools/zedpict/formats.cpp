/*
 * Translates between Format values, the words and extensions a user types, and the first bytes of
 * a file. Lookups from text or bytes give an empty optional when nothing matches, while lookups
 * from a Format return string literals that nobody has to free. extensionOf() keeps the case it
 * finds and formatFromName() folds case itself, so the result of the first can be passed straight
 * to the second.
 */
#include "formats.h"

#include <cctype>
#include <cstring>

namespace zedcli {

std::optional<Format> formatFromName(const std::string &name) {
    std::string word = name;
    // tolower() is undefined for negative values other than EOF, which bytes above 127 would be
    // where char is signed.
    for (char &c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Entry {
        const char *word;
        Format format;
    };
    static constexpr Entry kNames[] = {
        {"png", Format::Png},   {"ppm", Format::Ppm},  {"pgm", Format::Pgm},
        {"pbm", Format::Pbm},   {"pam", Format::Pam},  {"jpg", Format::Jpeg},
        {"jpeg", Format::Jpeg}, {"tif", Format::Tiff}, {"tiff", Format::Tiff},
        {"webp", Format::Webp}, {"svg", Format::Svg},  {"pdf", Format::Pdf},
        {"pict", Format::Pict}, {"pct", Format::Pict}, {"pic", Format::Pict}};
    for (const Entry &e : kNames)
        if (word == e.word) return e.format;
    return std::nullopt;
}

std::string extensionOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    // Cut to the last component first, so that the dot in "a.b/c" is not taken for the start of an
    // extension.
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    // "x.tar.gz" gives "gz"; a name ending in its dot passes this test and gives "" from substr().
    if (dot == std::string::npos || dot == 0) return {};
    return base.substr(dot + 1);
}

const char *extensionFor(Format format) {
    switch (format) {
        case Format::Png:
            return "png";
        case Format::Ppm:
            return "ppm";
        case Format::Pgm:
            return "pgm";
        case Format::Pbm:
            return "pbm";
        case Format::Pam:
            return "pam";
        case Format::Jpeg:
            return "jpg";
        case Format::Tiff:
            return "tif";
        case Format::Webp:
            return "webp";
        case Format::Svg:
            return "svg";
        case Format::Pdf:
            return "pdf";
        case Format::Pict:
            return "pict";
    }
    return "png";
}

const char *labelOf(Format format) {
    switch (format) {
        case Format::Png:
            return "PNG";
        case Format::Ppm:
            return "PPM";
        case Format::Pgm:
            return "PGM";
        case Format::Pbm:
            return "PBM";
        case Format::Pam:
            return "PAM";
        case Format::Jpeg:
            return "JPEG";
        case Format::Tiff:
            return "TIFF";
        case Format::Webp:
            return "WebP";
        case Format::Svg:
            return "SVG";
        case Format::Pdf:
            return "PDF";
        case Format::Pict:
            return "PICT";
    }
    return "";
}

// Each test checks n before it touches b, so a short or empty buffer matches nothing instead of
// being read past its end.
std::optional<Format> sniffImage(const unsigned char *b, size_t n) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(b, kPng, 8) == 0) return Format::Png;
    // "P1" to "P7" all answer Pam, so Ppm, Pgm and Pbm never come out of here.
    if (n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return Format::Pam;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::Jpeg;
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42)))
        return Format::Tiff;
    return std::nullopt;
}

}  // namespace zedcli
