#include "render/fonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <array>
#include <cctype>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace zed::render {

namespace {

struct ClassicNumber {
    int16_t id;
    const char *name;
};

// The standard font family numbers of the Macintosh, the LaserWriter faces included.
constexpr std::array<ClassicNumber, 24> kClassicNumbers = {{
    {0, "Chicago"},
    {1, "Geneva"},  // the application font
    {2, "New York"},
    {3, "Geneva"},
    {4, "Monaco"},
    {5, "Venice"},
    {6, "London"},
    {7, "Athens"},
    {8, "San Francisco"},
    {9, "Toronto"},
    {11, "Cairo"},
    {12, "Los Angeles"},
    {13, "Zapf Dingbats"},
    {14, "Bookman"},
    {15, "Helvetica Narrow"},
    {16, "Palatino"},
    {18, "Zapf Chancery"},
    {20, "Times"},
    {21, "Helvetica"},
    {22, "Courier"},
    {23, "Symbol"},
    {24, "Mobile"},
    {33, "Avant Garde"},
    {34, "New Century Schoolbook"},
}};

struct FontEntry {
    const char *key;  // the name folded: lower case, letters and digits only
    FontKind kind;
    std::array<const char *, 3> families;  // installed stand-ins, best first
};

// Classic and common names and the installed families that stand for them. Metric-compatible
// clones come first (Liberation for Helvetica and Courier, URW's base 35 for Times and the
// other LaserWriter faces); the bitmap-era screen fonts take the DejaVu design closest to them.
constexpr FontEntry kFonts[] = {
    {"chicago", FontKind::kSans, {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"charcoal", FontKind::kSans, {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"system", FontKind::kSans, {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"geneva", FontKind::kSans, {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"newyork", FontKind::kSerif, {"Liberation Serif", "DejaVu Serif", nullptr}},
    {"monaco", FontKind::kMono, {"DejaVu Sans Mono", "Liberation Mono", nullptr}},
    {"venice", FontKind::kScript, {"Z003", nullptr, nullptr}},
    {"london", FontKind::kSerif, {"Liberation Serif", "DejaVu Serif", nullptr}},
    {"athens", FontKind::kSerif, {"DejaVu Serif", "Liberation Serif", nullptr}},
    {"sanfrancisco", FontKind::kSans, {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"toronto", FontKind::kSerif, {"DejaVu Serif", "Liberation Serif", nullptr}},
    {"cairo", FontKind::kSans, {"DejaVu Sans", nullptr, nullptr}},
    {"losangeles", FontKind::kScript, {"Z003", nullptr, nullptr}},
    {"mobile", FontKind::kSans, {"DejaVu Sans", nullptr, nullptr}},
    {"taliesin", FontKind::kSans, {"DejaVu Sans", nullptr, nullptr}},
    // URW's clone of Times itself; Liberation Serif follows Times New Roman's widths and draws
    // heavier at the small sizes of screen text.
    {"times", FontKind::kSerif, {"Nimbus Roman", "Liberation Serif", "DejaVu Serif"}},
    {"timesroman", FontKind::kSerif, {"Nimbus Roman", "Liberation Serif", "DejaVu Serif"}},
    {"timesnewroman", FontKind::kSerif, {"Liberation Serif", "Nimbus Roman", "DejaVu Serif"}},
    {"helvetica", FontKind::kSans, {"Liberation Sans", "Nimbus Sans", "DejaVu Sans"}},
    {"arial", FontKind::kSans, {"Liberation Sans", "Nimbus Sans", "DejaVu Sans"}},
    {"helveticanarrow",
     FontKind::kSans,
     {"Liberation Sans Narrow", "Nimbus Sans Narrow", "DejaVu Sans Condensed"}},
    {"arialnarrow",
     FontKind::kSans,
     {"Liberation Sans Narrow", "Nimbus Sans Narrow", "DejaVu Sans Condensed"}},
    {"courier", FontKind::kMono, {"Liberation Mono", "Nimbus Mono PS", "DejaVu Sans Mono"}},
    {"couriernew", FontKind::kMono, {"Liberation Mono", "Nimbus Mono PS", "DejaVu Sans Mono"}},
    {"symbol", FontKind::kSymbol, {"Standard Symbols PS", "DejaVu Sans", nullptr}},
    {"zapfdingbats", FontKind::kDingbats, {"D050000L", "DejaVu Sans", nullptr}},
    {"dingbats", FontKind::kDingbats, {"D050000L", "DejaVu Sans", nullptr}},
    {"palatino", FontKind::kSerif, {"P052", "DejaVu Serif", nullptr}},
    {"palatinolinotype", FontKind::kSerif, {"P052", "DejaVu Serif", nullptr}},
    {"bookantiqua", FontKind::kSerif, {"P052", "DejaVu Serif", nullptr}},
    {"bookman", FontKind::kSerif, {"URW Bookman", "DejaVu Serif", nullptr}},
    {"bookmanoldstyle", FontKind::kSerif, {"URW Bookman", "DejaVu Serif", nullptr}},
    {"avantgarde", FontKind::kSans, {"URW Gothic", "DejaVu Sans", nullptr}},
    {"avantgardegothic", FontKind::kSans, {"URW Gothic", "DejaVu Sans", nullptr}},
    {"centurygothic", FontKind::kSans, {"URW Gothic", "DejaVu Sans", nullptr}},
    {"futura", FontKind::kSans, {"URW Gothic", "DejaVu Sans", nullptr}},
    {"newcenturyschoolbook", FontKind::kSerif, {"C059", "DejaVu Serif", nullptr}},
    {"newcenturyschlbk", FontKind::kSerif, {"C059", "DejaVu Serif", nullptr}},
    {"centuryschoolbook", FontKind::kSerif, {"C059", "DejaVu Serif", nullptr}},
    {"zapfchancery", FontKind::kScript, {"Z003", nullptr, nullptr}},
    {"monotypecorsiva", FontKind::kScript, {"Z003", nullptr, nullptr}},
    {"verdana", FontKind::kSans, {"DejaVu Sans", nullptr, nullptr}},
    {"tahoma", FontKind::kSans, {"DejaVu Sans", nullptr, nullptr}},
    {"lucidagrande", FontKind::kSans, {"DejaVu Sans", nullptr, nullptr}},
    {"georgia", FontKind::kSerif, {"DejaVu Serif", nullptr, nullptr}},
    {"menlo", FontKind::kMono, {"DejaVu Sans Mono", nullptr, nullptr}},
    {"andalemono", FontKind::kMono, {"DejaVu Sans Mono", nullptr, nullptr}},
    {"lucidaconsole", FontKind::kMono, {"DejaVu Sans Mono", nullptr, nullptr}},
};

// Lower case, letters and digits only: "New Century Schlbk", "NewCenturySchlbk" and
// "new-century-schlbk" are one name.
std::string foldName(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0) key.push_back(static_cast<char>(std::tolower(u)));
    }
    return key;
}

// A PostScript name carries its style after a hyphen ("Helvetica-Bold"); the family is the
// part before it.
std::string_view familyPart(std::string_view name) {
    const size_t dash = name.find('-');
    return dash == std::string_view::npos || dash == 0 ? name : name.substr(0, dash);
}

const FontEntry *findEntry(std::string_view name) {
    for (std::string_view candidate : {name, familyPart(name)}) {
        const std::string key = foldName(candidate);
        for (const FontEntry &entry : kFonts) {
            if (key == entry.key) return &entry;
        }
    }
    return nullptr;
}

const char *genericFamily(FontKind kind) {
    switch (kind) {
        case FontKind::kSerif:
            return "serif";
        case FontKind::kMono:
            return "monospace";
        case FontKind::kScript:
            return "cursive";
        case FontKind::kSans:
        case FontKind::kSymbol:
        case FontKind::kDingbats:
            break;
    }
    return "sans-serif";
}

struct FcPatternDeleter {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

std::string patternString(const FcPattern *p, const char *object) {
    FcChar8 *value = nullptr;
    if (FcPatternGetString(p, object, 0, &value) != FcResultMatch || value == nullptr) return {};
    return reinterpret_cast<const char *>(value);
}

bool charsetHas(const FcPattern *p, FcChar32 code) {
    FcCharSet *set = nullptr;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &set) != FcResultMatch || set == nullptr) {
        return false;
    }
    return FcCharSetHasChar(set, code) != FcFalse;
}

// The face with only the file, its index and the synthetic bold: the rendering options come
// from the drawing (antialiasing, hinting), not from the user's fontconfig preferences.
cairo_font_face_t *faceFor(const std::string &file, int index, bool embolden) {
    PatternPtr minimal(FcPatternCreate());
    FcPatternAddString(minimal.get(), FC_FILE, reinterpret_cast<const FcChar8 *>(file.c_str()));
    FcPatternAddInteger(minimal.get(), FC_INDEX, index);
    if (embolden) FcPatternAddBool(minimal.get(), FC_EMBOLDEN, FcTrue);
    return cairo_ft_font_face_create_for_pattern(minimal.get());
}

// The installed families, names folded. Read once.
const std::set<std::string> &installedFamilies() {
    static const std::set<std::string> *families = [] {
        auto *set = new std::set<std::string>;
        PatternPtr all(FcPatternCreate());
        FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet *fonts = FcFontList(nullptr, all.get(), objects);
        FcObjectSetDestroy(objects);
        for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
            FcChar8 *family = nullptr;
            for (int n = 0;
                 FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
                set->insert(foldName(reinterpret_cast<const char *>(family)));
            }
        }
        if (fonts != nullptr) FcFontSetDestroy(fonts);
        return set;
    }();
    return *families;
}

// name is a family of the table or an installed one, or "" for the kind's generic family.
ResolvedFont resolveUncached(std::string_view name, FontKind kind, bool bold, bool italic,
                             int &index) {
    ResolvedFont font;
    index = 0;
    const FontEntry *entry = findEntry(name);
    font.kind = kind;

    PatternPtr pattern(FcPatternCreate());
    auto addFamily = [&](const char *family) {
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    };
    if (entry != nullptr) {
        for (const char *family : entry->families) {
            if (family != nullptr) addFamily(family);
        }
    } else if (!name.empty()) {
        addFamily(std::string(familyPart(name)).c_str());
    }
    addFamily(genericFamily(font.kind));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    if (match != nullptr) {
        font.family = patternString(match.get(), FC_FAMILY);
        font.file = patternString(match.get(), FC_FILE);
        if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        int weight = FC_WEIGHT_REGULAR;
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
        // fontconfig's own synthetic-style rules may already have marked the match bold or
        // oblique; the face is synthetic then as well.
        FcBool embolden = FcFalse;
        FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &embolden);
        FcMatrix *matrix = nullptr;
        const bool sheared =
            FcPatternGetMatrix(match.get(), FC_MATRIX, 0, &matrix) == FcResultMatch &&
            matrix != nullptr && matrix->xy != 0;
        font.syntheticBold = bold && (weight < FC_WEIGHT_DEMIBOLD || embolden != FcFalse);
        font.syntheticItalic = italic && (slant == FC_SLANT_ROMAN || sheared);
        if (font.kind == FontKind::kSymbol) {
            font.encoding = TextEncoding::kSymbol;
            font.byteIndexed = !charsetHas(match.get(), 0x03B1) && charsetHas(match.get(), 'a');
        } else if (font.kind == FontKind::kDingbats) {
            font.encoding = TextEncoding::kDingbats;
            font.byteIndexed = !charsetHas(match.get(), 0x2701) && charsetHas(match.get(), 'a');
        }
    }
    return font;
}

// What makes two resolutions the same face: the file and face index, the synthetic styles,
// and the design kind with its encoding.
std::string faceKey(const ResolvedFont &font, int index, bool bold, bool italic) {
    std::string key = font.file;
    key.push_back('\0');
    key += std::to_string(index);
    key.push_back(static_cast<char>('0' + static_cast<int>(font.kind)));
    key.push_back(font.syntheticBold ? 'B' : '-');
    key.push_back(font.syntheticItalic ? 'I' : '-');
    if (font.file.empty()) {
        // The toy face stands in for a style asked, not one found.
        key.push_back(bold ? 'b' : '-');
        key.push_back(italic ? 'i' : '-');
    }
    return key;
}

cairo_font_face_t *createFace(const ResolvedFont &font, int index, bool bold, bool italic) {
    if (!font.file.empty()) return faceFor(font.file, index, font.syntheticBold);
    // No font file at all: cairo's own fallback face keeps text drawable.
    return cairo_toy_font_face_create(genericFamily(font.kind),
                                      italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                      bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
}

// Names are many (a picture may name any font) and faces few (the installed files). Faces are
// kept one per file and style; names point at them, up to a bound past which a name is
// resolved each time it is asked for, so that no stream of made-up names grows the cache.
constexpr size_t kMostCachedNames = 4096;

struct FontCache {
    std::mutex mutex;
    std::map<std::string, ResolvedFont, std::less<>> faces;  // nodes never move
    std::map<std::string, const ResolvedFont *, std::less<>> names;
};

FontCache &fontCache() {
    // Never destroyed: faces handed out stay valid until the process ends.
    static FontCache *cache = new FontCache;
    return *cache;
}

}  // namespace

std::string_view classicFontName(int16_t fontId) {
    for (const ClassicNumber &n : kClassicNumbers) {
        if (n.id == fontId) return n.name;
    }
    return {};
}

FontKind fontKindOf(std::string_view name) {
    if (const FontEntry *entry = findEntry(name)) return entry->kind;
    const std::string key = foldName(name);
    auto has = [&](const char *word) { return key.find(word) != std::string::npos; };
    if (has("mono") || has("courier") || has("typewriter") || has("console") || has("code")) {
        return FontKind::kMono;
    }
    if (has("dingbat")) return FontKind::kDingbats;
    if (has("symbol")) return FontKind::kSymbol;
    if (has("script") || has("chancery") || has("hand")) return FontKind::kScript;
    if (has("sans") || has("gothic") || has("grotesk")) return FontKind::kSans;
    if (has("serif") || has("roman") || has("times") || has("book") || has("garamond") ||
        has("century") || has("schoolbook")) {
        return FontKind::kSerif;
    }
    return FontKind::kSans;
}

const ResolvedFont &resolveFont(std::string_view name, bool bold, bool italic) {
    std::string key = foldName(name);
    key.push_back(bold ? 'B' : '-');
    key.push_back(italic ? 'I' : '-');
    FontCache &cache = fontCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (const auto it = cache.names.find(key); it != cache.names.end()) return *it->second;

    // A name neither in the table nor installed can only come out as its kind's generic
    // family: all such names share one resolution per kind and style.
    const FontKind kind = fontKindOf(name);
    const bool known = findEntry(name) != nullptr ||
                       installedFamilies().count(foldName(name)) != 0 ||
                       installedFamilies().count(foldName(familyPart(name))) != 0;
    if (!known) {
        key = std::string("\x01") + static_cast<char>('0' + static_cast<int>(kind));
        key.push_back(bold ? 'B' : '-');
        key.push_back(italic ? 'I' : '-');
        if (const auto it = cache.names.find(key); it != cache.names.end()) return *it->second;
    }

    int index = 0;
    ResolvedFont font =
        resolveUncached(known ? name : std::string_view{}, kind, bold, italic, index);
    const std::string fk = faceKey(font, index, bold, italic);
    auto face = cache.faces.find(fk);
    if (face == cache.faces.end()) {
        font.face = createFace(font, index, bold, italic);
        face = cache.faces.emplace(fk, std::move(font)).first;
    }
    if (cache.names.size() < kMostCachedNames) cache.names.emplace(std::move(key), &face->second);
    return face->second;
}

std::string_view fontNameFor(int16_t fontId, std::string_view givenName) {
    if (!givenName.empty()) return givenName;
    const std::string_view classic = classicFontName(fontId);
    return classic.empty() ? classicFontName(1) : classic;
}

void FontNames::set(int16_t fontId, std::string_view macRomanName) {
    names_[fontId] =
        macRomanToUtf8(reinterpret_cast<const uint8_t *>(macRomanName.data()), macRomanName.size());
}

std::string_view FontNames::get(int16_t fontId) const {
    const auto it = names_.find(fontId);
    return it == names_.end() ? std::string_view{} : std::string_view{it->second};
}

}  // namespace zed::render
