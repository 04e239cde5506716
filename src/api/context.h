// The table of open pictures, the per-picture FileContext, and the memory primitives.
//
// A FileContext is the host's file (its IoVector and handle) and the reading or the writing of
// one picture through it, in parts: the field stream over the file (pict/fields.h), the
// picture's description, the host's lines, the reading state and the writing state.
// PictureReading is the parts reading uses: what the row reading and the line conversion work
// on, for a picture opened by the host and for a band of bytes another part of the library
// holds (read/band.h) alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pict/fields.h"
#include "pict/types.h"
#include "zedpict.h"

namespace zed {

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
    uint32_t lineBytes;    // hostLineBytes
    uint32_t pixelBytes;   // host bytes per pixel of a direct line
    uint32_t pixels;       // pixels (or samples) converted; the line is zero beyond them
    uint32_t rowBytes;     // bytes at the start of rowBuffer the conversion reads
    uint32_t planeStride;  // distance between component planes (packType 4)
    uint32_t planes[4];    // offsets of the red, green, blue and alpha planes in rowBuffer
    int16_t pixelSize;
    int16_t lineMode;
};

// What the picture is: read from its header and its first pixel opcode's, or given by the
// host when it is created.
struct PictureDescription {
    int16_t width;
    int16_t height;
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
    int16_t hasColorTable;
    uint8_t bitsPerComponent;
    uint8_t componentCount;
    int16_t stretchX;
    int16_t stretchY;
    // The first pixel opcode carries a BitMap header (rowBytes and bounds, no colour table):
    // always in version 1; in version 2 when its rowBytes' top bit is clear.
    bool bitMapHeader;
};

// The host's lines, for reading and writing alike: their layout, their size and the next one,
// and the row buffers a line passes through.
struct HostLines {
    int16_t lineMode;        // ZED_LINE_*, +4096 for inversion; stored as the host gives it
    int16_t currentLine;     // next line delivered or accepted
    uint16_t hostLineBytes;  // bytes of one host line, up to 65535 (see hostLineBytesFor)
    uint8_t *rowBuffer;      // one unpacked or packed row
    uint8_t *workBuffer;
};

// What only reading keeps: where the rows stand, and how a row becomes a line.
struct ReadingState {
    // First picture line of the first band (its srcRect.top); lines are counted from here
    // when bands change.
    int16_t firstLine;
    // Rows are used up (no further band); later lines are delivered as zero rows.
    bool pastEnd;
    // Where backward positioning starts the opcode stream again, the first opcode behind the
    // version and a leading HeaderOp (552 and 524 in a file without extra zero bytes); set by
    // the first scan, 0 when unknown.
    int32_t streamStart;
    // Where each line's stored row starts in the source (0: not passed yet), and the bands met
    // so far in line order, so that a backward ZEDSEEK goes straight to its row. Allocated as
    // rows are first passed; without them ZEDSEEK starts again at the top. In blocks of
    // kRowStartsPerBlock lines, so that no block is larger than a row buffer.
    uint32_t *rowStarts[3];
    BandMark *bands;
    uint32_t bandCount;
    uint32_t bandRoom;
    // A move straight to a line left the file at its row, past any band change the line
    // needed: the next row is read without looking at the band first.
    bool rowReady;
    // The line geometry for the current line mode (read/convert.h: setLineGeometry).
    LineGeometry geometry;
};

// A picture being read, from whatever source its field stream has.
struct PictureReading : FieldStream, PictureDescription, HostLines, ReadingState {};

// What only writing keeps: the host's record of the picture being created, whose
// compression the pixel data follows.
struct WritingState {
    ImageInfo *info;
};

// One slot's picture: the host's file, and the picture read from it or written to it (openMode
// tells which). Its field stream's source is the IoVector (useHostIo).
struct FileContext : PictureReading, WritingState {
    int16_t fileHandle;  // -1 when no file is open
    int16_t openMode;    // 0 reading, 1 writing
    IoVector io;
};

// Points the context's field stream at its IoVector and file handle.
void useHostIo(FileContext &ctx);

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
// Bytes of one host line for the picture's width, lineMode and pixel map: what hostLineBytes
// is set to whenever one of them changes.
[[nodiscard]] uint16_t hostLineBytesFor(const PictureReading &ctx);

// Releases the row buffers, the colour table and the row index, setting the pointers to null.
void releaseBuffers(PictureReading &ctx);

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
