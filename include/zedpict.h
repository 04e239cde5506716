/* zedpict: read and write Macintosh PICT pictures (QuickDraw version 1 and 2) one raster line
 * at a time. Plain C interface; every entry point returns an integer status.
 *
 * Threads: every entry point may be called from any thread. The table of open pictures (four
 * slots for the whole process) is locked while a slot is taken or released, so opens on
 * different threads never get the same handle. One handle is used by one thread at a time: the
 * calls on one handle must not overlap; calls on different handles may. */
#ifndef ZEDPICT_H
#define ZEDPICT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(ZEDPICT_BUILDING)
#define ZEDPICT_API __declspec(dllexport)
#else
#define ZEDPICT_API
#endif
#elif defined(__GNUC__)
#define ZEDPICT_API __attribute__((visibility("default")))
#else
#define ZEDPICT_API
#endif

/* The library's version; the shared library's soname carries the major number. */
#define ZEDPICT_VERSION_MAJOR 0
#define ZEDPICT_VERSION_MINOR 1
#define ZEDPICT_VERSION_PATCH 0
/* The same as one number, (major << 16) | (minor << 8) | patch, as zedVersion returns it. */
#define ZEDPICT_VERSION_NUMBER \
    ((ZEDPICT_VERSION_MAJOR << 16) | (ZEDPICT_VERSION_MINOR << 8) | ZEDPICT_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* The host's description of an image: filled by ZEDOPEN when reading, supplied by the host when
 * creating. 16 bytes; the offsets are part of the interface. */
typedef struct ImageInfo {
    uint8_t reserved[4];   /* the host's; never read or written */
    int16_t width;         /* pixels per line */
    int16_t height;        /* number of lines */
    int16_t colorType;     /* 0 bilevel, 2 palette indices, 3 RGB, 5 other component layout */
    int16_t bitsPerSample; /* 1, 2, 4, 8; 5 for 16-bit direct pixels */
    int16_t compression;   /* 0 unpacked rows, 1 other packing, 2 PackBits */
    int16_t finalWord;     /* ZEDOPEN writes 0 here */
} ImageInfo;

/* Five file access callbacks. With mode bit ZED_MODE_HOST_IO the target given to ZEDOPEN is the
 * address of such a table; it is also what `open` receives as its name, so a host may embed the
 * table as the first member of a struct of its own. ZEDOPEN copies the table; it need not
 * outlive the call.
 *
 * Reading needs open, close, read and seek; creating needs write as well. A table that lacks
 * one of them (a null entry) is refused with -2 before any entry is called.
 *
 * open:  oflag is ZED_O_BINARY when reading (an existing file, read only) and ZED_O_RDWR |
 *        ZED_O_CREAT | ZED_O_TRUNC | ZED_O_BINARY when creating; pmode is 438 (octal 666).
 *        A negative handle is a failure (ZEDOPEN answers -8).
 * read:  answers the bytes read. Fewer than asked means the data ended (0 when nothing is
 *        left); the rest of the buffer may be anything, the library does not use it. A count
 *        above the one asked, such as 0xFFFF from an _lread-style call, is a failed read: no
 *        byte of the buffer counts. Reading then stops (no later read or relative seek is
 *        made) until ZEDSEEK starts again from a position: an open answers -10, ZEDGETLINE
 *        10, ZEDSEEK 1.
 * write: answers the bytes written; fewer than asked is a failed write (11).
 * seek:  origin is one of ZED_SEEK_SET, ZED_SEEK_CUR, ZED_SEEK_END; answers the new position
 *        counted from the start of the file, or a negative value for a failure (12; an open
 *        answers -12). A host whose seek answers 0 for every move still works, without the
 *        faster positioning that known positions allow.
 *
 * One picture's entries are called from the thread that makes the call on its handle; the
 * entries of different pictures may be called from different threads at once. */
typedef struct IoVector {
    int16_t (*open)(const void *name, uint16_t oflag, int16_t pmode);      /* < 0: failure */
    int16_t (*close)(int16_t handle);                                      /* 0: success */
    uint16_t (*read)(int16_t handle, void *buffer, uint16_t count);        /* bytes read */
    uint16_t (*write)(int16_t handle, const void *buffer, uint16_t count); /* bytes written */
    int32_t (*seek)(int16_t handle, int32_t offset, int16_t origin); /* new position; < 0 fails */
} IoVector;

/* Open modes for ZEDOPEN. */
enum {
    ZED_MODE_READ = 0,
    ZED_MODE_CREATE = 1,
    ZED_MODE_HOST_IO = 0x80,        /* target is an IoVector */
    ZED_MODE_FIND_PICTURE = 0x0100, /* reading: also a picture without the 512-byte file header
                                       or behind a MacBinary header */
    ZED_MODE_SOLE_IMAGE = 0x0200,   /* reading: only a picture that is exactly its pixel image
                                       (below); any other fails with ZED_ERR_UNSUPPORTED */
    ZED_MODE_BINARY = 0x8000        /* accepted, no effect */
};

/* Origins of IoVector.seek. */
enum { ZED_SEEK_SET = 0, ZED_SEEK_CUR = 1, ZED_SEEK_END = 2 };

/* Open flags passed to IoVector.open. */
enum { ZED_O_RDWR = 0x0002, ZED_O_CREAT = 0x0100, ZED_O_TRUNC = 0x0200, ZED_O_BINARY = 0x8000 };

/* ZEDCONTROL requests (request, flags, value, data); value is not used. Bit 15 of request is a
 * modifier for ZED_CTL_PALETTE and ignored by the others. A request that uses data answers 2
 * when data is null, and changes nothing.
 *
 * ZED_CTL_LINE_SIZE       data: uint16_t, receives the bytes of one host line.
 * ZED_CTL_PALETTE | ZED_CTL_PALETTE_SIZE_FLAG
 *                         data: uint16_t, receives 3 x 2^bitsPerSample (6 for a 1-bit picture,
 *                         768 for an 8-bit one): the number of colours times 3.
 * ZED_CTL_PALETTE, reading
 *                         data receives red, green, blue bytes per entry. In line modes 0 and 1
 *                         (ZED_LINE_PACKED, ZED_LINE_INDEX) one entry per sample value:
 *                         3 x 2^bitsPerSample bytes. In every other line mode 256 entries, each
 *                         sample value's colour repeated 256 / 2^bits times: 768 bytes, whatever
 *                         the size request answers. Size the buffer 768 bytes then, never from
 *                         the size answer. Without a colour table: greys from white (value 0)
 *                         to black.
 * ZED_CTL_PALETTE, writing
 *                         data holds red, green, blue bytes for each of the 2^bitsPerSample
 *                         entries of an indexed picture; each byte fills both halves of its
 *                         16-bit colour word (0xFF becomes 0xFFFF). Pictures without a colour
 *                         table (1-bit, direct colour) take the call and change nothing.
 * ZED_CTL_LINE_MODE       flags: the line mode (ZED_LINE_*); data is not used (may be null).
 * ZED_CTL_RESOLUTION      flags: ZED_RES_HORIZONTAL and/or ZED_RES_VERTICAL; data holds one
 *                         int32_t for each flag set, horizontal first. Reading: each receives the
 *                         whole dots per inch in its low 16 bits (72 for a version-1 picture).
 *                         Writing: the low 16 bits of each become the resolution. With no flag
 *                         set, data is not used.
 * Any other request answers 3. */
enum {
    ZED_CTL_LINE_SIZE = 1,
    ZED_CTL_PALETTE = 2,
    ZED_CTL_PALETTE_SIZE_FLAG = 0x8000, /* with ZED_CTL_PALETTE: 3 x 2^bits (see above) */
    ZED_CTL_LINE_MODE = 3,
    ZED_CTL_RESOLUTION = 7
};

/* Flags of ZED_CTL_RESOLUTION: which resolutions data holds, horizontal first. */
enum { ZED_RES_HORIZONTAL = 0x1, ZED_RES_VERTICAL = 0x2, ZED_RES_BOTH = 0x3 };

/* Line layouts for ZED_CTL_LINE_MODE. */
enum {
    ZED_LINE_PACKED = 0,   /* samples packed as in the file */
    ZED_LINE_INDEX = 1,    /* one sample value per byte */
    ZED_LINE_HIGH = 2,     /* one sample per byte, value in the high bits */
    ZED_LINE_SCALED = 3,   /* one sample per byte scaled to 0..255 (the default) */
    ZED_LINE_INVERT = 4096 /* added to any of the above: inverted samples when reading */
};

/* Status codes. ZEDOPEN returns a handle 0..3, -1 when all four slots are in use, or a code
 * negated; every other entry point returns 0 or a code. Values are only ever appended. */
typedef enum ErrorCode {
    ZED_OK = 0,
    ZED_ERR_SKIP_ROW = 1,     /* ZEDSEEK failed to pass over a row on its way forward */
    ZED_ERR_BAD_HANDLE = 2,   /* no such open file, wrong direction, bad line or compression;
                                 a null ImageInfo, target, IoVector entry, line buffer or
                                 control data (nothing is touched then) */
    ZED_ERR_UNSUPPORTED = 3,  /* unsupported picture, depth, mode or request */
    ZED_ERR_QUICKTIME = 4,    /* QuickTime-compressed picture data */
    ZED_ERR_NO_MEMORY = 5,    /* memory for a context or a buffer cannot be had */
    ZED_ERR_PUT_LINE = 6,     /* ZEDPUTLINE failed to store a line */
    ZED_ERR_NOT_PICT = 7,     /* not a PICT picture of version 1 or 2 */
    ZED_ERR_OPEN = 8,         /* the IoVector's open failed */
    ZED_ERR_CLOSE = 9,        /* the IoVector's close failed */
    ZED_ERR_SHORT_READ = 10,  /* a row's data ended early */
    ZED_ERR_SHORT_WRITE = 11, /* a write accepted fewer bytes than asked */
    ZED_ERR_SEEK = 12         /* a seek failed */
} ErrorCode;

#define ZED_TABLE_FULL (-1) /* ZEDOPEN: all four slots are in use */

/* Opens a picture. target: a file name (zero-terminated), or with ZED_MODE_HOST_IO the address
 * of the host's IoVector. mode: ZED_MODE_READ (3 reads as well) or ZED_MODE_CREATE, plus the
 * bits ZED_MODE_HOST_IO, ZED_MODE_FIND_PICTURE and ZED_MODE_SOLE_IMAGE (reading) and
 * ZED_MODE_BINARY. With ZED_MODE_SOLE_IMAGE the open also passes over the rows and the rest of
 * the opcode stream, and succeeds only when drawing the picture gives exactly its lines: one
 * BitsRect, PackBitsRect or DirectBitsRect copying its whole bounds in srcCopy (or ditherCopy)
 * onto the whole frame one pixel to one (the extended header's frame where there is one), at
 * the picture's resolution in whole dots per inch, any clip region a rectangle holding the
 * frame, and no other opcode but no-ops, comments, a leading HeaderOp and the settings of
 * patterns, pens and text; the picture ends with OpEndPic. It then stands at its first line as
 * any open does. Every other picture answers -3. info: filled when
 * reading, read when creating; its address is kept until ZEDCLOSE, its first four bytes are
 * never touched, its final word is set to 0 once a slot is taken.
 * Answers the handle 0..3; ZED_TABLE_FULL (-1) when four pictures are open; otherwise an
 * ErrorCode negated: -2 (null target or info, an IoVector entry missing, a compression outside
 * 0..2 when creating), -3 (unsupported picture or depth; mode 2 and operations above 3, which
 * take a slot and set the final word first), -4, -5, -7, -8, -10 or -12 (the file's read or
 * seek failed), -11. */
ZEDPICT_API int16_t ZEDOPEN(const void *target, uint16_t mode, ImageInfo *info);
/* Delivers the next count lines into buffer, which holds count x the line size
 * (ZED_CTL_LINE_SIZE) bytes; line i starts at i x the line size. Answers 0; 2 (no picture open
 * for reading, or a null buffer with count above 0); 3 (a pixel layout without a line
 * conversion: zero lines); 10 (rows ended early or the file failed: those lines are zero). */
ZEDPICT_API int16_t ZEDGETLINE(int16_t handle, int16_t count, uint8_t *buffer, uint16_t reserved);
/* Makes `line` (0 to the height) the next line ZEDGETLINE delivers. Lines passed before are
 * reached directly, so reading upwards costs about what reading downwards does. Answers 0; 1 (a
 * row could not be passed over); 2 (no picture open for reading, line out of range); 12 (a
 * seek failed). */
ZEDPICT_API int16_t ZEDSEEK(int16_t handle, int16_t line);
/* Stores the next count lines from buffer, which holds count x the line size bytes. Answers 0;
 * 2 (no picture open for writing, a null buffer with count above 0); 6 (a line could not be
 * stored). */
ZEDPICT_API int16_t ZEDPUTLINE(int16_t handle, int16_t count, const uint8_t *buffer,
                               uint16_t reserved);
/* Queries and settings of an open picture: see the ZED_CTL_* requests above. Answers 0, 2 or
 * 3. */
ZEDPICT_API int16_t ZEDCONTROL(int16_t handle, uint16_t request, int16_t flags, int32_t value,
                               void *data);
/* Completes a picture being written, releases everything and frees the slot. Answers 0; 2 (no
 * such picture); 9 (the file's close failed); 11 or 12 (completing the file failed). */
ZEDPICT_API int16_t ZEDCLOSE(int16_t handle);
ZEDPICT_API int16_t WEP(int16_t reserved); /* returns 1 */

/* Short English meaning of a status: an ErrorCode, or a negative ZEDOPEN result. Never null,
 * for every int (values without a meaning answer "unknown error"); the text is static. */
ZEDPICT_API const char *zedErrorText(int code);

/* The version of the library loaded at run time, as ZEDPICT_VERSION_NUMBER: a host built with
 * one version's header can tell which library it runs with. */
ZEDPICT_API int zedVersion(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(sizeof(ImageInfo) == 16, "ImageInfo is 16 bytes");
static_assert(offsetof(ImageInfo, width) == 4, "ImageInfo.width at 4");
static_assert(offsetof(ImageInfo, height) == 6, "ImageInfo.height at 6");
static_assert(offsetof(ImageInfo, colorType) == 8, "ImageInfo.colorType at 8");
static_assert(offsetof(ImageInfo, bitsPerSample) == 10, "ImageInfo.bitsPerSample at 10");
static_assert(offsetof(ImageInfo, compression) == 12, "ImageInfo.compression at 12");
static_assert(offsetof(ImageInfo, finalWord) == 14, "ImageInfo.finalWord at 14");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(ImageInfo) == 16, "ImageInfo is 16 bytes");
#endif

#endif /* ZEDPICT_H */
