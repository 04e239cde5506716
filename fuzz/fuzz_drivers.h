// The bodies of the fuzz targets, shared with the regression test that replays the inputs that
// once failed. Each driver runs one input through the public entry points, checks every
// invariant the library promises a host, and returns an empty string when all of them held,
// else a description of the first one that did not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zedfuzz {

// An exactly sized heap block filled with 0xA5, so that AddressSanitizer sees any byte written
// past it and a check sees any byte left unwritten.
struct HostBuffer {
    explicit HostBuffer(size_t n) : bytes(new uint8_t[n == 0 ? 1 : n]), size(n) {
        std::memset(bytes.get(), 0xA5, n == 0 ? 1 : n);
    }
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
};

// A reading input is a picture followed by these many bytes of choices: the lineMode, two
// lines to seek to, and the number of lines per ZEDGETLINE call with a few switches.
inline constexpr size_t kReadChoiceBytes = 4;

struct ReadChoices {
    uint8_t lineMode = 3;  // see lineModeFor
    uint8_t seekA = 0;     // 0..253 spread over 0..height; 254: -1; 255: height + 1
    uint8_t seekB = 0;
    uint8_t flags = 0;  // low 4 bits: lines per call - 1; 0x10: second lineMode afterwards;
                        // 0x80: IoVector call 1 + seekB fails, of the kind in bits 0x60 (any
                        // call, a read giving one byte, a seek, the close)
};

// Opens `data` (choices included) as a picture through a memory IoVector, queries it, reads
// its lines, seeks, closes.
std::string driveRead(const uint8_t *data, size_t size);

// Creates a picture described by `data`, writes its lines, closes it, reads it back and
// compares every sample, the palette, the resolution and the ImageInfo.
std::string driveWrite(const uint8_t *data, size_t size);

// Empty when no block the library asked for since the previous call was larger than its
// fixed row buffers, else a description.
std::string checkBoundedMemory();

// The lineMode a choice byte stands for: 0..3, +4096 with bit 2, or with bit 3 one of the
// values outside the documented set (which convert as mode 3).
int16_t lineModeFor(uint8_t choice);

// A reading input: the picture bytes and the choices behind them.
std::vector<uint8_t> readInput(const std::vector<uint8_t> &picture, const ReadChoices &c);

// Layout of a writing input (the rest, cycled, gives the palette and then the host lines).
struct WriteHeader {
    uint8_t depth = 3;        // 0..5: 1, 2, 4, 8-bit indexed, 16-bit, 32-bit direct; +8: the
                              // other colorType the depth accepts
    uint8_t compression = 2;  // modulo 3
    uint16_t width = 8;       // 1 + width modulo the widest row the depth allows
    uint8_t height = 4;       // 1 + height modulo what the pixel budget leaves
    uint8_t writeMode = 3;    // lineModeFor
    uint8_t readMode = 3;
    uint8_t flags = 0;  // see WriteFlag
    uint16_t hDpi = 72;
    uint16_t vDpi = 72;
    uint8_t writeMode2 = 1;  // after the switch
    uint8_t readMode2 = 1;
    uint8_t extra = 0;  // low 4 bits: lines per call - 1; high 4: early close / seek line
};
inline constexpr size_t kWriteHeaderBytes = 15;

enum WriteFlag : uint8_t {
    kSetPalette = 0x01,
    kSetResolution = 0x02,
    kCloseEarly = 0x04,   // write only part of the lines: ZEDCLOSE adds blank rows
    kExtraLine = 0x08,    // one line beyond the height, which must be refused
    kSwitchWrite = 0x10,  // writeMode2 from the middle line on
    kSwitchRead = 0x20,   // readMode2 from the middle line on
    // IoVector call 1 + readMode2 fails: any call (0x40), a write accepting one byte (0x80),
    // a seek (both). The picture written is then only read for crashes and leaks.
    kFaultAnyCall = 0x40,
    kFaultWrite = 0x80,
};

std::vector<uint8_t> writeInput(const WriteHeader &h, const std::vector<uint8_t> &rest);

// A valid picture and a name for it.
struct NamedPicture {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Pictures of every depth and compression at several widths, as the library writes them,
// and fixture pictures (named fixture-...) of what it never writes (bands, masks, planes,
// stretch, patterns).
// The written ones are missing when creating fails.
std::vector<NamedPicture> seedPictures();

// The pictures of a corpus folder (named corpus-FILE): every regular file but the manifest and
// the README, each cut to its first 64 KiB (large files slow every execution down; their
// opening bytes still seed the headers and opcodes). Empty when the folder cannot be read.
std::vector<NamedPicture> corpusPictures(const std::string &dir);

// Writes a seed file; false when it could not be written whole.
bool saveSeed(const std::string &path, const std::vector<uint8_t> &bytes);

// A picture written through the entry points with pseudo-random lines; empty on failure.
std::vector<uint8_t> writtenPicture(int16_t bitsPerSample, int16_t colorType, int16_t compression,
                                    int16_t width, int16_t height, uint32_t seed);

}  // namespace zedfuzz
