// The table of open pictures, the per-picture FileContext, and the memory primitives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pict/types.h"
#include "zedpict.h"

namespace zed {

// Random access to the bytes of a picture that another part of the library holds (see
// read/band.h): readAt reads up to n bytes at pos and answers the count read (fewer only at the
// end of the data), or -1 when the bytes cannot be had.
struct BandBytes {
    void *user;
    int64_t (*readAt)(void *user, int64_t pos, void *buf, size_t n);
};

// The state of the reading half's cursor over its source. One rule for reading n bytes: any
// other count is a short read; a failed seek is a failure; a failure stays.
struct SourceState {
    // The data ended: a read delivered fewer bytes than asked (the missing ones read as zero).
    // The scanner, the version detection and the band change clear it for a stretch of their
    // own and tell from it whether the file ended there.
    bool ended;
    // 0, or how the source failed: ZED_ERR_SHORT_READ when a read answered more than it was
    // asked for (a failed read, 0xFFFF), ZED_ERR_SEEK when a seek failed. Unlike `ended`, this
    // stays: later reads and moves relative to the current position do nothing and fail, until
    // a move to an absolute position succeeds (ZEDSEEK's start again at the first band).
    uint8_t failure;
    // The source's own position, when it is known: every seek so far answered the position it
    // was asked for (hosts that answer 0 for a move leave it unknown).
    int64_t pos;
    bool posKnown;
};

// The position a seek from the start or from `current` asks for; -1 for any other origin (a
// move from the end needs the file) and for a position before the start.
inline int64_t seekTarget(int32_t offset, int16_t origin, int64_t current) {
    int64_t target = -1;
    if (origin == ZED_SEEK_SET) target = offset;
    if (origin == ZED_SEEK_CUR) target = current + offset;
    return target < 0 ? -1 : target;
}

// A band as the row index keeps it: its first line and the bottom of its srcRect.
struct BandMark {
    int16_t firstLine;
    int16_t bottom;
};

inline constexpr int kSlotCount = 4;
// The permission both opens ask IoVector.open for: read and write for everyone (octal 666).
inline constexpr int16_t kOpenPermissions = 438;
inline constexpr uint32_t kRowStartsPerBlock = 16383;
inline constexpr uint32_t kRowBufferBytes = 65535;  // reading: one unpacked or packed row
inline constexpr uint16_t kColorTableEntries = 256;

// How a decoded row in rowBuffer becomes one host line: fixed by the pixel map, the width, the
// horizontal stretch and the line mode, so worked out once when one of them changes (at open
// and at each line mode change), not per line. `convert` is the conversion chosen then.
struct LineGeometry;
using LineConverter = void (*)(const LineGeometry &g, const uint8_t *row, uint8_t *dst);
struct LineGeometry {
    LineConverter convert;
    uint32_t lineBytes;    // host line bytes (hostLineBytes)
    uint32_t pixelBytes;   // host bytes per pixel of a direct line
    uint32_t pixels;       // pixels (or samples) converted; the line is zero beyond them
    uint32_t rowBytes;     // bytes at the start of rowBuffer the conversion reads
    uint32_t planeStride;  // distance between component planes (packType 4)
    uint32_t planes[4];    // offsets of the red, green, blue and alpha planes in rowBuffer
    int16_t pixelSize;
    int16_t lineMode;
};

struct FileContext {
    int16_t fileHandle;  // -1 when no file is open
    int16_t openMode;    // 0 reading, 1 writing
    int16_t width;
    int16_t height;
    int16_t lineMode;     // ZED_LINE_*, +4096 for inversion; stored as the host gives it
    int16_t currentLine;  // next line delivered or accepted
    IoVector io;
    ImageInfo *info;
    int16_t swapBytes;
    PixMap pixMap;
    int32_t ctSeed;
    uint16_t ctFlags;
    uint16_t ctSize;
    ColorSpec *colorTable;
    Rect srcRect;
    Rect dstRect;
    Rect picFrame;
    uint16_t packedRowBytes;
    uint16_t pixelOpcode;
    uint8_t *rowBuffer;
    uint8_t *workBuffer;
    int16_t hasColorTable;
    uint16_t hostLineBytes;  // up to 65535
    uint8_t pictVersion;
    uint8_t bitsPerComponent;
    uint8_t componentCount;
    int16_t stretchX;
    int16_t stretchY;

    // Reading: the cursor over the source (pict/fields.h: sourceRead, sourceSeek,
    // readExactly), which every read and move of the reading half goes through.
    SourceState source;
    // Reading: first picture line of the first band (its srcRect.top); lines are counted from
    // here when bands change.
    int16_t firstLine;
    // Reading: rows are used up (no further band); later lines are delivered as zero rows.
    bool pastEnd;
    // Reading: where backward positioning starts the opcode stream again, the first opcode
    // behind the version and a leading HeaderOp (552 and 524 in a file without extra zero
    // bytes); set by the first scan, 0 when unknown.
    int32_t streamStart;
    // Reading: the host file's offset of the position the reader calls 0, where the 512-byte
    // file header would start. 0 for a picture in the usual layout; found by the open with
    // ZED_MODE_FIND_PICTURE (-512 for a picture without the header, 128 or -384 behind a
    // MacBinary header). Every seek of the reading half goes through seekFile, which adds it.
    int32_t fileOrigin;
    // Reading: where each line's stored row starts in the source (0: not passed yet), and the
    // bands met so far in line order, so that a backward ZEDSEEK goes straight to its row.
    // Allocated as rows are first passed; without them ZEDSEEK starts again at the top.
    // In blocks of kRowStartsPerBlock lines, so that no block is larger than a row buffer.
    uint32_t *rowStarts[3];
    BandMark *bands;
    uint32_t bandCount;
    uint32_t bandRoom;
    // Reading: a move straight to a line left the file at its row, past any band change the
    // line needed: the next row is read without looking at the band first.
    bool rowReady;
    // Reading a band for another part of the library: the bytes come from `band` at `bandPos`
    // instead of through the IoVector (see read/band.h).
    const BandBytes *band;
    int64_t bandPos;
    // Reading: the first pixel opcode carries a BitMap header (rowBytes and bounds, no colour
    // table): always in version 1; in version 2 when its rowBytes' top bit is clear.
    bool bitMapHeader;
    // Reading: the line geometry for the current line mode (read/convert.h: setLineGeometry).
    LineGeometry geometry;
};

// Slot table. Handles are slot indices 0..3.
[[nodiscard]] int16_t allocSlot();
[[nodiscard]] FileContext *getContext(int16_t handle);
void freeSlot(int16_t handle);

// Heap blocks, zero-filled when allocated so no uninitialised byte can reach a host.
// A request of 0xFFFF asks for 65535 bytes.
[[nodiscard]] void *allocBuffer(uint32_t bytes);
void freeBuffer(void *p);

// Bytes of one host pixel in every line mode but packed 1-bit lines: red, green, blue for three
// components; red, green, blue, alpha for four 8-bit ones; one byte otherwise.
[[nodiscard]] uint32_t hostBytesPerPixel(const PixMap &pm);
// Bytes of one host line for the context's width, lineMode and pixel map.
[[nodiscard]] uint16_t hostLineSize(const FileContext &ctx);

// The host line size as a byte count.
inline uint32_t hostLineLength(const FileContext &ctx) {
    return ctx.hostLineBytes;
}

// Releases the row buffers and the colour table, setting the pointers to null.
void releaseBuffers(FileContext &ctx);

namespace testhooks {
// Makes the nth allocation from now (1 = the next one) fail; 0 turns failures off. Counts both
// context blocks and buffers.
void failAllocation(int nth);
// Number of blocks currently held by the library (contexts and buffers).
int liveAllocations();
// Number of blocks asked for since the library was loaded, failed ones included.
int allocationsAskedFor();
// Bytes of the largest block asked for since the previous call (0 when none was).
size_t takeLargestAllocation();
}  // namespace testhooks

}  // namespace zed
