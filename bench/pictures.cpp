/*
 * Describes one test picture per depth, builds seeded host lines for it and writes it out as a
 * picture file. A PictureKind supplies the colour type and sample size from which HostLines sizes
 * its rows and imageInfoFor fills the creation record; writePicture then brings the two together.
 * The parsing functions settle the size, which must be known before any lines are built.
 */
#include "pictures.h"

#include <cstdio>
#include <cstring>

#include "bench_data.h"

namespace zedbench {

const std::vector<PictureKind> &pictureKinds() {
    static const std::vector<PictureKind> kinds = {
        {1, 0, 1},   // bilevel
        {8, 2, 8},   // palette indices
        {16, 3, 5},  // 5 bits per component
        {32, 3, 8},  // 8 bits per component
    };
    return kinds;
}

const PictureKind *pictureKind(int depth) {
    for (const PictureKind &k : pictureKinds()) {
        if (k.depth == depth) return &k;
    }
    return nullptr;
}

HostLines::HostLines(const PictureKind &kind, int width)
    : kind_(kind), lineBytes_(static_cast<size_t>(width) * (kind.colorType == 3 ? 3 : 1)) {
    lines_.reserve(lineBytes_ * kDistinct);
    for (int y = 0; y < kDistinct; ++y) {
        const uint32_t seed = 1000 + y;
        std::vector<uint8_t> line;
        if (kind.depth == 1) {
            // One byte per pixel, 0 or 255, from a packed bilevel row.
            const std::vector<uint8_t> bits = bitRow((width + 7) / 8, Content::Mixed, seed);
            line.resize(width);
            // The leftmost pixel is the top bit: x = 10 tests 0x20 of byte 1.
            for (int x = 0; x < width; ++x) line[x] = (bits[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        } else if (kind.colorType == 3) {
            line = rgbLine(width, Content::Mixed, seed);
        } else {
            line = channelBytes(width, Content::Mixed, seed);
        }
        // line() finds a row by multiplying with lineBytes_, so each row added here must be
        // exactly that long.
        lines_.insert(lines_.end(), line.begin(), line.end());
    }
}

std::vector<uint8_t> HostLines::expectedRead(int y) const {
    std::vector<uint8_t> out(line(y), line(y) + lineBytes_);
    if (kind_.depth == 16) {
        for (uint8_t &b : out) b &= 0xF8;
    }
    return out;
}

ImageInfo imageInfoFor(const PictureKind &kind, int width, int height) {
    ImageInfo info{};
    info.width = static_cast<int16_t>(width);
    info.height = static_cast<int16_t>(height);
    info.colorType = kind.colorType;
    info.bitsPerSample = kind.bitsPerSample;
    info.compression = 2;
    return info;
}

int writePicture(const void *target, uint16_t mode, const PictureKind &kind, int width, int height,
                 const HostLines &lines) {
    ImageInfo info = imageInfoFor(kind, width, height);
    const int16_t handle = ZEDOPEN(target, mode | ZED_MODE_CREATE, &info);
    if (handle < 0) return handle;
    int status = 0;
    // The first failing line ends the loop, yet the handle is still closed, and the line's status
    // takes precedence over the close's.
    for (int y = 0; y < height && status == 0; ++y)
        status = ZEDPUTLINE(handle, 1, lines.line(y), 0);
    const int closed = ZEDCLOSE(handle);
    return status != 0 ? status : closed;
}

bool parseSize(const std::string &text, int &width, int &height) {
    char tail = 0;
    // %c matches only when something follows the height, so 640x480k gives three conversions and
    // is refused.
    if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &tail) != 2) return false;
    // The upper limit keeps both within the int16_t fields imageInfoFor casts to.
    return width > 0 && height > 0 && width < 32768 && height < 32768;
}

bool takePictureSize(int &argc, char **argv, int &width, int &height) {
    constexpr const char *kFlag = "--picture=";
    int kept = 1;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) {
            ok = parseSize(argv[i] + std::strlen(kFlag), width, height);
        } else {
            // kept never passes i, so no argument is overwritten before it has been looked at.
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return ok;
}

}  // namespace zedbench
