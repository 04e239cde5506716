/* zedpict renderer: draws a whole Macintosh PICT picture (QuickDraw version 1 and 2: shapes,
 * regions, patterns, text, pixel data placed and scaled in the frame, QuickTime images) and
 * hands it out line by line as RGB or RGBA, or writes it as SVG or PDF.
 *
 * Usage, as with other small codecs: make a context, set options, give it the picture, ask for
 * its description, read lines top to bottom, free it.
 *
 *     ZedRender *r = zedRenderNew();
 *     if (zedRenderOpenFile(r, "picture.pict") != ZED_RENDER_OK) {
 *         fprintf(stderr, "%s\n", zedRenderMessage(r));
 *     }
 *     ZedRenderInfo info;
 *     zedRenderGetInfo(r, &info);
 *     uint8_t *line = malloc((size_t)info.width * 3);
 *     for (int32_t y = 0; y < info.height; y++) zedRenderReadLines(r, ZED_RENDER_RGB, line, 0, 1);
 *     zedRenderFree(r);
 *
 * Threads: different contexts may be used from different threads at once; one context is used
 * by one thread at a time. */
#ifndef ZEDPICT_RENDER_H
#define ZEDPICT_RENDER_H

#include <stddef.h>
#include <stdint.h>

/* Entry points: exported from the DLL while it is built (ZEDPICT_BUILDING), imported by its
 * hosts, or plain for a host linking a static build (ZEDPICT_RENDER_STATIC); on other systems,
 * the only symbols of default visibility. */
#if defined(_WIN32)
#if defined(ZEDPICT_BUILDING)
#define ZEDPICT_RENDER_API __declspec(dllexport)
#elif defined(ZEDPICT_RENDER_STATIC)
#define ZEDPICT_RENDER_API
#else
#define ZEDPICT_RENDER_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZEDPICT_RENDER_API __attribute__((visibility("default")))
#else
#define ZEDPICT_RENDER_API
#endif

/* The renderer's version; the shared library's soname carries the major number. */
#define ZEDPICT_RENDER_VERSION_MAJOR 0
#define ZEDPICT_RENDER_VERSION_MINOR 1
#define ZEDPICT_RENDER_VERSION_PATCH 0
/* The same as one number, (major << 16) | (minor << 8) | patch, as zedRenderVersion returns it. */
#define ZEDPICT_RENDER_VERSION_NUMBER                                             \
    ((ZEDPICT_RENDER_VERSION_MAJOR << 16) | (ZEDPICT_RENDER_VERSION_MINOR << 8) | \
     ZEDPICT_RENDER_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. 0 is success; values are only ever appended. zedRenderMessage gives the
 * detailed text of the last failure or warning of a context ("QuickTime 'SVQ3' data could not
 * be decoded", "damaged opcode stream at byte 1234"). */
typedef enum ZedRenderStatus {
    ZED_RENDER_OK = 0,
    ZED_RENDER_ERR_ARGUMENT = 1,    /* a null pointer, an unknown format, a call out of order */
    ZED_RENDER_ERR_IO = 2,          /* the file or stream could not be opened, read or seeked */
    ZED_RENDER_ERR_NOT_PICT = 3,    /* not a PICT picture of version 1 or 2 */
    ZED_RENDER_ERR_EMPTY = 4,       /* the picture holds nothing that can be drawn */
    ZED_RENDER_ERR_DAMAGED = 5,     /* the opcode stream is damaged (with ZED_RENDER_STRICT) */
    ZED_RENDER_ERR_QUICKTIME = 6,   /* QuickTime data that could not be decoded, no fallback */
    ZED_RENDER_ERR_NO_MEMORY = 7,   /* memory could not be had */
    ZED_RENDER_ERR_TOO_LARGE = 8,   /* the output size exceeds the limits */
    ZED_RENDER_ERR_UNSUPPORTED = 9, /* a request this build or this picture cannot serve */
    ZED_RENDER_ERR_WRITE = 10,      /* the vector output's write failed */
    ZED_RENDER_ERR_END = 11         /* more lines asked for than the picture has */
} ZedRenderStatus;

/* Option flags for zedRenderSetFlags. */
enum {
    ZED_RENDER_ANTIALIAS = 1, /* smooth edges (default: hard edges, as QuickDraw drew) */
    ZED_RENDER_STRICT = 2     /* a damaged opcode stream fails the open instead of a warning */
};

/* Pixel formats for zedRenderReadLines. */
enum {
    ZED_RENDER_RGB = 0,  /* 3 bytes a pixel */
    ZED_RENDER_RGBA = 1, /* 4 bytes a pixel, not premultiplied; 255 is opaque */
    ZED_RENDER_INDEX = 2 /* 1 byte a pixel, an index into the palette: only when the info's
                            model is ZED_RENDER_MODEL_INDEXED or ZED_RENDER_MODEL_BILEVEL */
};

/* What the picture's pixels are, as a host would best hold them. */
enum {
    ZED_RENDER_MODEL_RGB = 0,     /* drawn colour */
    ZED_RENDER_MODEL_RGBA = 1,    /* colour with a meaningful fourth plane */
    ZED_RENDER_MODEL_INDEXED = 2, /* one band of indexed pixels covering the frame: palette */
    ZED_RENDER_MODEL_BILEVEL = 3  /* one band of 1-bit pixels covering the frame: 2 entries */
};

/* Vector output formats for zedRenderWriteVector. */
enum { ZED_RENDER_SVG = 0, ZED_RENDER_PDF = 1 };

/* Where the picture lay in its file. */
enum {
    ZED_RENDER_HEADER_NONE = 0,     /* picture at byte 0 (from a resource or the clipboard) */
    ZED_RENDER_HEADER_FILE = 1,     /* behind the 512-byte file header */
    ZED_RENDER_HEADER_MACBINARY = 2 /* in the data fork behind a MacBinary header */
};

typedef struct ZedRenderInfo {
    int32_t width;          /* output pixels per line */
    int32_t height;         /* output lines */
    double xDpi, yDpi;      /* resolution of the output */
    int32_t version;        /* picture version, 1 or 2 */
    int32_t model;          /* ZED_RENDER_MODEL_* */
    int32_t bitsPerSample;  /* of a single band: 1, 2, 4, 8, or 5 for 16-bit pixels; else 8 */
    int32_t paletteSize;    /* palette entries (INDEXED, BILEVEL), else 0 */
    int32_t pixelBands;     /* pixel opcodes in the picture */
    int32_t drawingOpcodes; /* opcodes that draw shapes or text */
    int32_t headerKind;     /* ZED_RENDER_HEADER_* */
    char quickTimeCodec[8]; /* codec type of the first QuickTime image ("jpeg"), or "" */
    int16_t frame[4];       /* picFrame: top, left, bottom, right */

    /* What a description of the picture counts. */
    int32_t textRuns;        /* of the drawing opcodes, those that draw text */
    int32_t quickTimeImages; /* QuickTime images */
    int32_t reserved[6];     /* zero */
} ZedRenderInfo;

/* Byte source for zedRenderOpenStream. read returns the bytes read (0 at the end, < 0 on
 * failure); seek sets the absolute position and returns 0, or < 0 on failure. The renderer may
 * read a picture more than once (large drawings are drawn in bands). */
typedef struct ZedRenderStream {
    int64_t (*read)(void *user, void *buffer, size_t count);
    int (*seek)(void *user, int64_t position);
} ZedRenderStream;

/* Writes len bytes of vector output; returns 0, or nonzero to stop with ZED_RENDER_ERR_WRITE. */
typedef int (*ZedRenderWriteFn)(void *user, const uint8_t *data, size_t len);

typedef struct ZedRender ZedRender;

/* A new context, or NULL when memory cannot be had. */
ZEDPICT_RENDER_API ZedRender *zedRenderNew(void);
ZEDPICT_RENDER_API void zedRenderFree(ZedRender *r);

/* Options, before the picture is given. dpi 0 draws the picture at its own resolution. */
ZEDPICT_RENDER_API int zedRenderSetDpi(ZedRender *r, double dpi);
ZEDPICT_RENDER_API int zedRenderSetFlags(ZedRender *r, unsigned flags);
/* Largest output a host accepts, in pixels (width times height); a picture whose output is
 * larger fails the open with ZED_RENDER_ERR_TOO_LARGE. 0, the default, accepts any output up
 * to 32767 pixels a side. */
ZEDPICT_RENDER_API int zedRenderSetMaxPixels(ZedRender *r, int64_t pixels);
/* Draws the picture to fit inside width x height pixels, keeping its proportions: scaled up or
 * down from the size it would have at its own (or the set) resolution, and drawn at that size,
 * not resampled after. 0 for a side leaves that side free; 0, 0 (the default) draws the picture
 * at its own size. The resolution reported in the info is scaled with it. */
ZEDPICT_RENDER_API int zedRenderSetFitSize(ZedRender *r, int32_t width, int32_t height);
/* Largest work a host accepts for drawing the picture, in units of about one output pixel
 * drawn (a nanosecond or a few): each opcode counts the pixels it touches (a frame its outline,
 * a polygon also its edges on each row, pixel data its stored pixels, a QuickTime image its
 * decoded ones; smooth edges 4 a pixel) and a few dozen for each row it spans, and a unit for
 * each band it is read in. A picture that would take more fails the open with
 * ZED_RENDER_ERR_TOO_LARGE, before anything is drawn. 0, the default, accepts any work. */
ZEDPICT_RENDER_API int zedRenderSetWorkLimit(ZedRender *r, int64_t units);
/* A work bound that grows with the output: perPixel units for each output pixel, so that a
 * picture drawn larger may take more. With both set, the larger of the two bounds holds.
 * 0, the default, adds no bound. */
ZEDPICT_RENDER_API int zedRenderSetWorkPerPixel(ZedRender *r, int64_t perPixel);

/* Give the picture: a file name, bytes in memory (kept by the caller until the context is
 * freed), or a stream. Pictures are found behind a 512-byte header, a MacBinary header or no
 * header at all. The whole opcode stream is checked here: the status tells whether the picture
 * can be drawn. A damaged stream succeeds with a warning in zedRenderMessage (unless
 * ZED_RENDER_STRICT); zedRenderHasWarning tells. */
ZEDPICT_RENDER_API int zedRenderOpenFile(ZedRender *r, const char *path);
ZEDPICT_RENDER_API int zedRenderOpenMemory(ZedRender *r, const void *data, size_t size);
ZEDPICT_RENDER_API int zedRenderOpenStream(ZedRender *r, const ZedRenderStream *stream, void *user);

ZEDPICT_RENDER_API int zedRenderGetInfo(const ZedRender *r, ZedRenderInfo *info);

/* Palette of an INDEXED or BILEVEL picture: paletteSize entries of red, green, blue bytes
 * (768 bytes hold any palette). */
ZEDPICT_RENDER_API int zedRenderGetPalette(const ZedRender *r, uint8_t *rgb, size_t capacity);

/* The next count lines, top to bottom, in the given pixel format. stride is the distance
 * between lines in buffer (0: width times the bytes of a pixel). */
ZEDPICT_RENDER_API int zedRenderReadLines(ZedRender *r, int format, uint8_t *buffer, size_t stride,
                                          int32_t count);

/* The whole picture as SVG or PDF, its page the picture's size in points. Shapes stay paths,
 * text stays text, pixel data is embedded at its own resolution. Independent of ReadLines. */
ZEDPICT_RENDER_API int zedRenderWriteVector(ZedRender *r, int format, ZedRenderWriteFn write,
                                            void *user);
ZEDPICT_RENDER_API int zedRenderWriteVectorFile(ZedRender *r, int format, const char *path);

/* The detailed text of the context's last failure, or its warning; "" when there is none.
 * Never null. Valid until the next call on the context. */
ZEDPICT_RENDER_API const char *zedRenderMessage(const ZedRender *r);
ZEDPICT_RENDER_API int zedRenderHasWarning(const ZedRender *r);

/* The font families this process has wanted for text and found missing, one line each:
 * the family, the Debian package that installs it and the family drawn instead. Pictures
 * still draw; the text comes out in the stand-in. "" when none is missing. Never null. Valid
 * until the next call on the same thread. */
ZEDPICT_RENDER_API const char *zedRenderMissingFonts(void);

/* Short English meaning of a status. Never null. */
ZEDPICT_RENDER_API const char *zedRenderStatusText(int status);

/* The version of the renderer loaded at run time, as ZEDPICT_RENDER_VERSION_NUMBER: a host built
 * with one version's header can tell which library it runs with. */
ZEDPICT_RENDER_API int zedRenderVersion(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZEDPICT_RENDER_H */
