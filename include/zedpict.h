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
 * table as the first member of a struct of its own. */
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
    ZED_MODE_BINARY = 0x8000        /* accepted, no effect */
};

/* Open flags passed to IoVector.open. */
enum { ZED_O_RDWR = 0x0002, ZED_O_CREAT = 0x0100, ZED_O_TRUNC = 0x0200, ZED_O_BINARY = 0x8000 };

/* ZEDCONTROL requests. */
enum {
    ZED_CTL_LINE_SIZE = 1,
    ZED_CTL_PALETTE = 2,
    ZED_CTL_PALETTE_SIZE_FLAG = 0x8000, /* with ZED_CTL_PALETTE: ask for the size in bytes */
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
    ZED_ERR_BAD_HANDLE = 2,   /* no such open file, wrong direction, bad line or compression */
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

ZEDPICT_API int16_t ZEDOPEN(const void *target, uint16_t mode, ImageInfo *info);
ZEDPICT_API int16_t ZEDGETLINE(int16_t handle, int16_t count, uint8_t *buffer, uint16_t reserved);
ZEDPICT_API int16_t ZEDSEEK(int16_t handle, int16_t line);
ZEDPICT_API int16_t ZEDPUTLINE(int16_t handle, int16_t count, const uint8_t *buffer,
                               uint16_t reserved);
ZEDPICT_API int16_t ZEDCONTROL(int16_t handle, uint16_t request, int16_t flags, int32_t value,
                               void *data);
ZEDPICT_API int16_t ZEDCLOSE(int16_t handle);
ZEDPICT_API int16_t WEP(int16_t reserved); /* returns 1 */

/* Short English meaning of a status: an ErrorCode, or a negative ZEDOPEN result. Never null. */
ZEDPICT_API const char *zedErrorText(int code);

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
