// QuickTime image data inside pictures: the CompressedQuickTime (0x8200) and
// UncompressedQuickTime (0x8201) opcodes. Parsing is a pure function over the opcode's bytes;
// decoding goes through libavcodec (and small code of its own for uncompressed pixels);
// placement maps the decoded image into picture coordinates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pict/types.h"

namespace zed::render {

inline constexpr uint16_t kOpCompressedQuickTime = 0x8200;
inline constexpr uint16_t kOpUncompressedQuickTime = 0x8201;

// The largest image the decoder is asked for. A whole frame is decoded at once (codecs work on
// frames), so this bounds the memory of one QuickTime image: 16 Mi pixels of RGBA (64 MiB), the
// decoder's own frame and the image surface drawn from it stay inside the renderer's budget of
// 256 MiB.
inline constexpr uint64_t kMaxQuickTimePixels = uint64_t{1} << 24;
inline constexpr uint16_t kImageDescriptionBytes = 86;
// Below the limit, an image is decoded only when its data could code it: up to this many
// pixels whatever the data, and this many more for each byte (a quarter of it for the lossy
// and video codecs). Still images stay inside it (JPEG codes at most about 60 pixels a
// byte, deflate about 350 of 24-bit pixels and a few thousand of 1-bit line art); a header
// that claims more would make a few bytes cost a frame of the largest size.
inline constexpr uint64_t kFreeQuickTimePixels = uint64_t{1} << 20;
inline constexpr uint64_t kQuickTimePixelsPerByte = 4096;

struct QuickTimeImage {
    bool compressed = true;  // 0x8200; 0x8201 holds raw pixels at the description's depth
    bool hasImage = false;   // false: no image description (0x8201: the image follows as an
                             // ordinary pixel opcode, drawn through the matrix)
    // The opcode's data length ran past the end of the picture: what there is of it was
    // taken (a cut file still shows most of its image). The parse's message says so.
    bool truncated = false;
    // [row][column]: a point (x, y) of the image lands on (x * m[0][0] + y * m[1][0] + m[2][0],
    // x * m[0][1] + y * m[1][1] + m[2][1]) in picture coordinates (divided by
    // x * m[0][2] + y * m[1][2] + m[2][2] when the matrix is a projection).
    double matrix[3][3] = {};
    uint32_t matteBytes = 0;  // the matte's data, behind its own image description
    Rect matteRect{};
    const uint8_t *matteDesc = nullptr;
    uint32_t matteDescBytes = 0;
    const uint8_t *matte = nullptr;
    int16_t mode = 0;
    Rect srcRect{};  // the part of the image drawn, in image coordinates
    uint32_t accuracy = 0;
    const uint8_t *mask = nullptr;  // a QuickDraw region (size word, bounds, scan lines) in
    uint32_t maskBytes = 0;         // picture coordinates
    const uint8_t *desc = nullptr;  // the whole image description, extensions included
    uint32_t descBytes = 0;
    char codec[5] = {};  // codec type, NUL-terminated ("jpeg", "rle ")
    uint16_t width = 0;
    uint16_t height = 0;
    int16_t depth = 0;
    int16_t colorTableId = 0;
    uint16_t frameCount = 0;
    uint32_t declaredDataBytes = 0;  // the description's data size
    char codecName[32] = {};         // the description's Pascal name as a C string
    uint16_t colorCount = 0;         // entries of colorTable; 0 when the description holds none
    uint8_t colorTable[256][3] = {};
    const uint8_t *data = nullptr;
    uint32_t dataBytes = 0;  // what the decoder gets: the data size, or less when cut
};

// p points just behind the opcode, at the long data length; avail is what the stream holds
// from there. consumed is 4 + the data length (a version-2 stream's pad byte is the caller's),
// or avail when the data runs past the end of the picture (then img.truncated is set and
// error holds a warning). Every length and size inside is checked against the data length,
// and the image's size against kMaxQuickTimePixels, before anything is used. Returns false
// with a message when the data does not fit; consumed is still set whenever p holds the
// length itself.
[[nodiscard]] bool parseQuickTime(const uint8_t *p, size_t avail, bool compressed,
                                  QuickTimeImage &out, size_t &consumed, std::string &error);

// Parses an image description of descBytes bytes (the matte's, or the image's) into img's
// description fields. Returns false with a message when it is malformed.
[[nodiscard]] bool parseImageDescription(const uint8_t *desc, uint32_t descBytes,
                                         QuickTimeImage &img, std::string &error);

// Decodes the image to 8-bit RGBA, width * height * 4 bytes, top to bottom, not
// premultiplied. Codecs without alpha come out opaque; a matte becomes the alpha. On failure
// the message names the codec: "QuickTime 'SVQ3' data could not be decoded". An image (or a
// frame the codec makes) of more than maxPixels, or than kMaxQuickTimePixels, is refused
// before the decoder allocates it.
[[nodiscard]] bool decodeQuickTime(const QuickTimeImage &img, std::vector<uint8_t> &rgba,
                                   std::string &error, uint64_t maxPixels = kMaxQuickTimePixels);

// Whether decodeQuickTime would take the image to a decoder (its data, its size against the
// bounds, the codec), without decoding it; false with decodeQuickTime's message when not. A
// decoder may still fail on the data.
[[nodiscard]] bool quickTimeAcceptable(const QuickTimeImage &img, std::string &error,
                                       uint64_t maxPixels = kMaxQuickTimePixels);

// Images taken to a decoder so far in this process.
uint64_t quickTimeDecodes();

// Whether this build has a decoder for the codec type.
bool quickTimeCodecKnown(const char codec[5]);

// The palette an indexed image of the given depth draws with: its own colour table when the
// description holds one, else the standard Macintosh table for the depth (1, 2, 4, 8 bits;
// 33 to 40 are the grey tables of 1 to 8 bits). Returns the number of entries (0 for a direct
// depth).
int quickTimePalette(const QuickTimeImage &img, uint8_t rgb[256][3]);

// "QuickTime 'xxxx' data could not be decoded"; non-printing codec bytes as '?'.
std::string quickTimeFailure(const QuickTimeImage &img);

// The image-to-picture mapping as an affine transform in Cairo's order:
// x' = xx * x + xy * y + x0, y' = yx * x + yy * y + y0. A projective matrix is reduced to its
// affine part, normalised by m[2][2]. Returns false when the transform is not invertible.
struct QuickTimeAffine {
    double xx, yx, xy, yy, x0, y0;
};
bool quickTimeAffine(const QuickTimeImage &img, QuickTimeAffine &out);

// True when the matrix is a whole-pixel translation with unit scale: the decoded pixels are
// copied to (dx, dy) in picture coordinates without resampling.
bool quickTimeIsPlainCopy(const QuickTimeImage &img, int &dx, int &dy);

// The source rectangle, clipped to the image (all of it when the source rectangle is empty).
Rect quickTimeSourceArea(const QuickTimeImage &img);

}  // namespace zed::render
