// Parsing of the QuickTime opcodes' data and the standard palettes their indexed images use.
#include "render/quicktime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pict/bytes.h"
#include "pict/colortable.h"

namespace zed::render {

namespace {

// A cursor over the opcode's data that never reads past its end: a read or move past it marks
// the cursor as failed and delivers zeros, so parsing checks ok() where it matters.
class DataCursor {
  public:
    DataCursor(const uint8_t *p, size_t n) : p_(p), end_(p + n) {}
    [[nodiscard]] size_t left() const { return static_cast<size_t>(end_ - p_); }
    [[nodiscard]] const uint8_t *here() const { return p_; }
    [[nodiscard]] bool ok() const { return ok_; }
    void skip(size_t n) { (void)take(n); }
    uint16_t u16() {
        const uint8_t *at = take(2);
        return at ? loadBE16(at) : 0;
    }
    uint32_t u32() {
        const uint8_t *at = take(4);
        return at ? loadBE32(at) : 0;
    }
    Rect rect() {
        const uint8_t *at = take(8);
        if (!at) return Rect{};
        return {static_cast<int16_t>(loadBE16(at)), static_cast<int16_t>(loadBE16(at + 2)),
                static_cast<int16_t>(loadBE16(at + 4)), static_cast<int16_t>(loadBE16(at + 6))};
    }

  private:
    // The n bytes at the cursor, which then moves behind them; null (and failed) when fewer
    // are left.
    const uint8_t *take(size_t n) {
        if (left() < n) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t *at = p_;
        p_ += n;
        return at;
    }

    const uint8_t *p_;
    const uint8_t *end_;
    bool ok_ = true;
};

// Version word, matrix, matte size and rectangle, mode, source rectangle, accuracy, mask size.
constexpr size_t kFixedHeaderBytes = 2 + 36 + 4 + 8 + 2 + 8 + 4 + 4;
// Version word, matrix, matte size and rectangle.
constexpr size_t kMatteHeaderBytes = 2 + 36 + 4 + 8;

void setCodec(char out[5], const uint8_t *type) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(type[i]);
    out[4] = 0;
}

// The image description's colour table, its high bytes kept. Entries go in by their value
// unless the flags mark a device table, whose entries stand in order.
bool parseColorTable(const uint8_t *p, size_t n, QuickTimeImage &img) {
    if (n < kColorTableHeadBytes) return false;
    const ColorTableHead table = decodeColorTableHead(p);
    const uint32_t entries = table.entries();
    if (entries > 256 || (n - kColorTableHeadBytes) / kColorSpecBytes < entries) return false;
    uint16_t highest = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const ColorSpec e = decodeColorSpec(p + kColorTableHeadBytes + size_t{kColorSpecBytes} * i);
        const uint16_t index = table.device() ? static_cast<uint16_t>(i) : (e.value & 0xFF);
        img.colorTable[index][0] = static_cast<uint8_t>(e.red >> 8);
        img.colorTable[index][1] = static_cast<uint8_t>(e.green >> 8);
        img.colorTable[index][2] = static_cast<uint8_t>(e.blue >> 8);
        if (index + 1 > highest) highest = static_cast<uint16_t>(index + 1);
    }
    img.colorCount = highest;
    return true;
}

}  // namespace

bool parseImageDescription(const uint8_t *desc, uint32_t descBytes, QuickTimeImage &img,
                           std::string &error) {
    if (descBytes < kImageDescriptionBytes || loadBE32(desc) != descBytes) {
        error = "QuickTime image description is damaged";
        return false;
    }
    img.desc = desc;
    img.descBytes = descBytes;
    setCodec(img.codec, desc + 4);
    // Size, type, two reserved fields, data reference, version, revision, vendor, temporal
    // and spatial quality: 32 bytes before the width.
    img.width = loadBE16(desc + 32);
    img.height = loadBE16(desc + 34);
    img.declaredDataBytes = loadBE32(desc + 44);
    img.frameCount = loadBE16(desc + 48);
    const uint8_t nameLength = desc[50] < 31 ? desc[50] : 31;
    std::memcpy(img.codecName, desc + 51, nameLength);
    img.codecName[nameLength] = 0;
    img.depth = static_cast<int16_t>(loadBE16(desc + 82));
    img.colorTableId = static_cast<int16_t>(loadBE16(desc + 84));
    img.colorCount = 0;
    // Id 0 says the description carries its own colour table behind the fixed fields. Only
    // indexed depths use one; a table that does not parse leaves the standard one in force
    // (writers put 0 there for direct depths too, with other extensions behind).
    const bool indexed = img.depth <= 8 || (img.depth > 32 && img.depth <= 40);
    if (img.colorTableId == 0 && indexed && descBytes > kImageDescriptionBytes &&
        !parseColorTable(desc + kImageDescriptionBytes, descBytes - kImageDescriptionBytes, img)) {
        img.colorCount = 0;
    }
    if (img.width == 0 || img.height == 0) {
        error = "QuickTime image is empty";
        return false;
    }
    if (uint64_t{img.width} * img.height > kMaxQuickTimePixels) {
        error = "QuickTime image of " + std::to_string(img.width) + " x " +
                std::to_string(img.height) + " pixels exceeds the canvas limits";
        return false;
    }
    return true;
}

namespace {

// The matte: its own image description, then its data. The matte size counts either both or
// the data alone; the description's own data size tells which.
bool readMatte(DataCursor &c, QuickTimeImage &out, std::string &error) {
    const size_t left = c.left();
    uint32_t matteDescBytes = 0;
    if (left < 4 || (matteDescBytes = loadBE32(c.here())) > left ||
        matteDescBytes < kImageDescriptionBytes) {
        error = "QuickTime matte description does not fit in the opcode";
        return false;
    }
    const uint32_t matteDataSize = loadBE32(c.here() + 44);
    uint32_t matteData = 0;
    if (out.matteBytes >= matteDescBytes && out.matteBytes <= left &&
        (matteDataSize == 0 || matteDataSize <= out.matteBytes - matteDescBytes)) {
        matteData = out.matteBytes - matteDescBytes;
    } else if (out.matteBytes <= left - matteDescBytes) {
        matteData = out.matteBytes;
    } else {
        error = "QuickTime matte data does not fit in the opcode";
        return false;
    }
    out.matteDesc = c.here();
    out.matteDescBytes = matteDescBytes;
    c.skip(matteDescBytes);
    out.matte = c.here();
    out.matteBytes = matteData;
    c.skip(matteData);
    return true;
}

// The mask region, of maskBytes.
bool readMask(DataCursor &c, uint32_t maskBytes, QuickTimeImage &out, std::string &error) {
    // A region's own size word must agree with the space it is given.
    if (maskBytes > c.left() || maskBytes < 10 || loadBE16(c.here()) > maskBytes) {
        error = "QuickTime mask region does not fit in the opcode";
        return false;
    }
    out.mask = c.here();
    out.maskBytes = maskBytes;
    c.skip(maskBytes);
    return true;
}

// The image's data behind its description. The description's data size is what the codec
// gets. Writers that leave it 0 mean the rest of the opcode. Data that runs past the opcode's
// end is an inconsistent header unless the picture itself was cut, when the part that is there
// is decoded.
bool readImageData(DataCursor &c, QuickTimeImage &out, std::string &error) {
    size_t dataBytes = out.declaredDataBytes != 0 ? out.declaredDataBytes : c.left();
    if (dataBytes > c.left()) {
        if (!out.truncated) {
            error = "QuickTime '" + std::string(out.codec) + "' data of " +
                    std::to_string(out.declaredDataBytes) + " bytes does not fit in the " +
                    std::to_string(c.left()) + " bytes left in the opcode";
            return false;
        }
        dataBytes = c.left();
    }
    out.data = c.here();
    out.dataBytes = static_cast<uint32_t>(dataBytes);
    if (out.dataBytes == 0) {
        error = "QuickTime '" + std::string(out.codec) + "' image holds no data";
        return false;
    }
    return true;
}

}  // namespace

bool parseQuickTime(const uint8_t *p, size_t avail, bool compressed, QuickTimeImage &out,
                    size_t &consumed, std::string &error) {
    out = QuickTimeImage{};
    out.compressed = compressed;
    consumed = 0;
    error.clear();
    if (avail < 4) {
        error = "QuickTime opcode is truncated";
        return false;
    }
    uint32_t length = loadBE32(p);
    if (length > avail - 4) {
        // A cut file: what is there is used, and the caller warns.
        out.truncated = true;
        error = "QuickTime data of " + std::to_string(length) + " bytes runs " +
                std::to_string(length - (avail - 4)) + " bytes past the end of the picture";
        length = static_cast<uint32_t>(avail - 4);
    }
    consumed = size_t{4} + length;
    DataCursor c(p + 4, length);
    // The uncompressed opcode may stop behind the matte: its image is the pixel opcode that
    // follows.
    const size_t shortestHeader = compressed ? kFixedHeaderBytes : kMatteHeaderBytes;
    if (c.left() < shortestHeader) {
        error = "QuickTime header is truncated";
        return false;
    }
    c.skip(2);  // version
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const uint32_t v = c.u32();
            // The first two columns are 16.16 fixed point, the last 2.30 fractions.
            const double scale = col < 2 ? 65536.0 : 1073741824.0;
            out.matrix[row][col] = static_cast<int32_t>(v) / scale;
        }
    }
    out.matteBytes = c.u32();
    out.matteRect = c.rect();
    uint16_t mode = 0;
    uint32_t maskBytes = 0;
    const bool fullHeader = c.left() >= kFixedHeaderBytes - kMatteHeaderBytes;
    if (fullHeader) {
        mode = c.u16();
        out.srcRect = c.rect();
        out.accuracy = c.u32();
        maskBytes = c.u32();
    }
    out.mode = static_cast<int16_t>(mode);

    if (out.matteBytes != 0 && !readMatte(c, out, error)) return false;
    if (maskBytes != 0 && !readMask(c, maskBytes, out, error)) return false;

    if (c.left() < 4) {
        if (!compressed) return true;  // the image follows as an ordinary pixel opcode
        error = "QuickTime image description is missing";
        return false;
    }
    const uint32_t descBytes = loadBE32(c.here());
    if (descBytes > c.left()) {
        error = "QuickTime image description does not fit in the opcode";
        return false;
    }
    std::string descError;
    if (!parseImageDescription(c.here(), descBytes, out, descError)) {
        error = descError;
        return false;
    }
    c.skip(descBytes);
    out.hasImage = true;

    return readImageData(c, out, error);
}

std::string quickTimeFailure(const QuickTimeImage &img) {
    std::string codec;
    for (int i = 0; i < 4; ++i) {
        const char ch = img.codec[i];
        codec += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
    }
    return "QuickTime '" + codec + "' data could not be decoded";
}

namespace {

// The standard 8-bit table: the 6 x 6 x 6 cube of 0xFF, 0xCC ... 0x00 without black, then
// ramps of red, green, blue and grey in the 16 levels between the cube's, then black.
void standard8(uint8_t rgb[256][3]) {
    int n = 0;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                if (n == 215) break;
                rgb[n][0] = static_cast<uint8_t>(0xFF - 0x33 * r);
                rgb[n][1] = static_cast<uint8_t>(0xFF - 0x33 * g);
                rgb[n][2] = static_cast<uint8_t>(0xFF - 0x33 * b);
                ++n;
            }
        }
    }
    static constexpr uint8_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88,
                                          0x77, 0x55, 0x44, 0x22, 0x11};
    for (int channel = 0; channel < 4; ++channel) {
        for (uint8_t level : kRamp) {
            for (int k = 0; k < 3; ++k) rgb[n][k] = (channel == 3 || channel == k) ? level : 0;
            ++n;
        }
    }
    rgb[255][0] = rgb[255][1] = rgb[255][2] = 0;
}

constexpr uint8_t kStandard4[16][3] = {
    {0xFF, 0xFF, 0xFF}, {0xFC, 0xF3, 0x05}, {0xFF, 0x64, 0x02}, {0xDD, 0x08, 0x06},
    {0xF2, 0x08, 0x84}, {0x46, 0x00, 0xA5}, {0x00, 0x00, 0xD4}, {0x02, 0xAB, 0xEA},
    {0x1F, 0xB7, 0x14}, {0x00, 0x64, 0x11}, {0x56, 0x2C, 0x05}, {0x90, 0x71, 0x3A},
    {0xC0, 0xC0, 0xC0}, {0x80, 0x80, 0x80}, {0x40, 0x40, 0x40}, {0x00, 0x00, 0x00}};
constexpr uint8_t kStandard2[4] = {0xFF, 0xAC, 0x55, 0x00};

}  // namespace

int quickTimePalette(const QuickTimeImage &img, uint8_t rgb[256][3]) {
    const int depth = img.depth;
    int bits = 0;
    bool grey = false;
    if (depth == 1 || depth == 2 || depth == 4 || depth == 8) {
        bits = depth;
    } else if (depth == 33 || depth == 34 || depth == 36 || depth == 40) {
        bits = depth - 32;
        grey = true;
    } else {
        return 0;
    }
    const int entries = 1 << bits;
    if (img.colorCount != 0 && !grey) {
        std::memset(rgb, 0, 256 * 3);
        std::memcpy(rgb, img.colorTable, size_t{img.colorCount} * 3);
        return entries;
    }
    // Grey tables and the 1-bit table run from white at 0 to black at the top.
    if (grey || bits == 1) {
        for (int i = 0; i < entries; ++i) {
            const auto v = static_cast<uint8_t>(255 - (255 * i) / (entries - 1));
            rgb[i][0] = rgb[i][1] = rgb[i][2] = v;
        }
    } else if (bits == 2) {
        for (int i = 0; i < 4; ++i) rgb[i][0] = rgb[i][1] = rgb[i][2] = kStandard2[i];
    } else if (bits == 4) {
        std::memcpy(rgb, kStandard4, sizeof kStandard4);
    } else {
        standard8(rgb);
    }
    return entries;
}

bool quickTimeAffine(const QuickTimeImage &img, QuickTimeAffine &out) {
    const auto &m = img.matrix;
    const double w = m[2][2] != 0 ? m[2][2] : 1.0;
    out = {m[0][0] / w, m[0][1] / w, m[1][0] / w, m[1][1] / w, m[2][0] / w, m[2][1] / w};
    const double det = out.xx * out.yy - out.xy * out.yx;
    return std::isfinite(det) && std::fabs(det) > 1e-12;
}

bool quickTimeIsPlainCopy(const QuickTimeImage &img, int &dx, int &dy) {
    QuickTimeAffine a;
    if (!quickTimeAffine(img, a)) return false;
    if (img.matrix[0][2] != 0 || img.matrix[1][2] != 0) return false;
    if (a.xx != 1.0 || a.yy != 1.0 || a.xy != 0.0 || a.yx != 0.0) return false;
    if (a.x0 != std::floor(a.x0) || a.y0 != std::floor(a.y0)) return false;
    if (std::fabs(a.x0) > 1e9 || std::fabs(a.y0) > 1e9) return false;
    dx = static_cast<int>(a.x0);
    dy = static_cast<int>(a.y0);
    return true;
}

Rect quickTimeSourceArea(const QuickTimeImage &img) {
    const Rect whole{0, 0, static_cast<int16_t>(std::min<int>(img.height, INT16_MAX)),
                     static_cast<int16_t>(std::min<int>(img.width, INT16_MAX))};
    const Rect &s = img.srcRect;
    if (s.bottom <= s.top || s.right <= s.left) return whole;
    Rect r{std::max(s.top, whole.top), std::max(s.left, whole.left),
           std::min(s.bottom, whole.bottom), std::min(s.right, whole.right)};
    if (r.bottom <= r.top || r.right <= r.left) return Rect{0, 0, 0, 0};
    return r;
}

}  // namespace zed::render
