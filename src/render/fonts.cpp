#include "render/fonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "zedpict_render.h"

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

// Every family the renderer draws with, and the Debian package that installs it. No other
// installed family is ever chosen while one of these is there, so a picture comes out the
// same whatever else a machine has.
struct FamilyPackage {
    const char *family;
    const char *package;
};
constexpr FamilyPackage kFamilies[] = {
    {"DejaVu Sans", "fonts-dejavu-core"},
    {"DejaVu Serif", "fonts-dejavu-core"},
    {"DejaVu Sans Mono", "fonts-dejavu-core"},
    {"DejaVu Sans Condensed", "fonts-dejavu-extra"},
    {"Liberation Sans", "fonts-liberation2"},
    {"Liberation Serif", "fonts-liberation2"},
    {"Liberation Mono", "fonts-liberation2"},
    {"Liberation Sans Narrow", "fonts-liberation"},
    {"Nimbus Roman", "fonts-urw-base35"},
    {"Nimbus Sans", "fonts-urw-base35"},
    {"Nimbus Sans Narrow", "fonts-urw-base35"},
    {"Nimbus Mono PS", "fonts-urw-base35"},
    {"Standard Symbols PS", "fonts-urw-base35"},
    {"D050000L", "fonts-urw-base35"},
    {"Z003", "fonts-urw-base35"},
    {"P052", "fonts-urw-base35"},
    {"C059", "fonts-urw-base35"},
    {"URW Bookman", "fonts-urw-base35"},
    {"URW Gothic", "fonts-urw-base35"},
};

// The families a kind of design falls back to, best first, behind a name's own.
std::array<const char *, 3> kindFamilies(FontKind kind) {
    switch (kind) {
        case FontKind::kSerif:
            return {"DejaVu Serif", "Liberation Serif", "Nimbus Roman"};
        case FontKind::kMono:
            return {"DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS"};
        case FontKind::kScript:
            return {"Z003", "DejaVu Serif", "Liberation Serif"};
        case FontKind::kSans:
        case FontKind::kSymbol:
        case FontKind::kDingbats:
            break;
    }
    return {"DejaVu Sans", "Liberation Sans", "Nimbus Sans"};
}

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

// One of the renderer's own families by name, or null.
const FamilyPackage *ownFamily(std::string_view name) {
    const std::string key = foldName(name);
    for (const FamilyPackage &f : kFamilies) {
        if (foldName(f.family) == key) return &f;
    }
    return nullptr;
}

// The families tried for a name, best first: the table's stand-ins for it (or the name itself
// when it is one of the renderer's families), then those of its kind. "" gives the kind's.
std::vector<const char *> candidatesFor(std::string_view name, FontKind kind) {
    std::vector<const char *> out;
    auto add = [&](const char *family) {
        if (family == nullptr) return;
        for (const char *f : out) {
            if (std::strcmp(f, family) == 0) return;
        }
        out.push_back(family);
    };
    if (!name.empty()) {
        if (const FontEntry *entry = findEntry(name)) {
            for (const char *family : entry->families) add(family);
        } else if (const FamilyPackage *own = ownFamily(name)) {
            add(own->family);
        } else if (const FamilyPackage *part = ownFamily(familyPart(name))) {
            add(part->family);
        }
    }
    for (const char *family : kindFamilies(kind)) add(family);
    return out;
}

bool hasFamily(const FcPattern *p, const char *family) {
    const std::string key = foldName(family);
    FcChar8 *value = nullptr;
    for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &value) == FcResultMatch; ++n) {
        if (foldName(reinterpret_cast<const char *>(value)) == key) return true;
    }
    return false;
}

// The best face of one installed family in a style, or null. Only the family, weight, slant
// and scalability are asked for: the machine's fontconfig rules cannot swap the family.
PatternPtr matchFamily(const char *family, bool bold, bool italic) {
    PatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    if (match == nullptr || !hasFamily(match.get(), family)) return nullptr;
    return match;
}

// None of the renderer's families is installed: whatever fontconfig gives for the kind.
PatternPtr matchGeneric(FontKind kind, bool bold, bool italic) {
    PatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8 *>(genericFamily(kind)));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    return PatternPtr(FcFontMatch(nullptr, pattern.get(), &result));
}

// Families a resolution wanted and did not find, each with the one drawn instead.
struct MissingFamilies {
    std::mutex mutex;
    std::map<std::string, MissingFamily, std::less<>> byFamily;
    std::string text;  // the notes as zedRenderMissingFonts gives them
};

MissingFamilies &missingFamilies() {
    static MissingFamilies *missing = new MissingFamilies;
    return *missing;
}

void noteMissing(const char *family, const std::string &standIn) {
    MissingFamilies &m = missingFamilies();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.byFamily.count(family) != 0) return;
    const FamilyPackage *own = ownFamily(family);
    m.byFamily.emplace(family, MissingFamily{family, own ? own->package : "", standIn});
}

// name is a name of the table or one of the renderer's families, or "" for the kind's.
ResolvedFont resolveUncached(std::string_view name, FontKind kind, bool bold, bool italic,
                             int &index) {
    ResolvedFont font;
    index = 0;
    font.kind = kind;

    std::vector<const char *> missed;
    PatternPtr match;
    for (const char *family : candidatesFor(name, kind)) {
        if (installedFamilies().count(foldName(family)) != 0)
            match = matchFamily(family, bold, italic);
        if (match != nullptr) {
            font.family = family;
            break;
        }
        missed.push_back(family);
    }
    if (match == nullptr) {
        match = matchGeneric(kind, bold, italic);
        if (match != nullptr) font.family = patternString(match.get(), FC_FAMILY);
    }
    for (const char *family : missed) noteMissing(family, font.family);
    if (match != nullptr) {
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

    // A name neither in the table nor one of the renderer's families comes out as its kind's
    // families: all such names share one resolution per kind and style.
    const FontKind kind = fontKindOf(name);
    const bool known = findEntry(name) != nullptr || ownFamily(name) != nullptr ||
                       ownFamily(familyPart(name)) != nullptr;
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

std::vector<MissingFamily> missingFontFamilies() {
    MissingFamilies &m = missingFamilies();
    std::lock_guard<std::mutex> lock(m.mutex);
    std::vector<MissingFamily> out;
    for (const auto &[family, note] : m.byFamily) out.push_back(note);
    return out;
}

std::string missingFontText() {
    std::string text;
    for (const MissingFamily &m : missingFontFamilies()) {
        if (!text.empty()) text += '\n';
        text += "font family \"" + m.family + "\" is not installed";
        if (!m.package.empty()) text += " (Debian package " + m.package + ")";
        text += m.standIn.empty() ? "; no font stands in for it"
                                  : "; drawn with \"" + m.standIn + "\" instead";
    }
    return text;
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

extern "C" ZEDPICT_RENDER_API const char *zedRenderMissingFonts(void) {
    static thread_local std::string text;
    text = zed::render::missingFontText();
    return text.c_str();
}
