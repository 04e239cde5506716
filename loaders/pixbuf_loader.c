/* gdk-pixbuf loader for Macintosh PICT pictures, a host of the zedpict renderer.
 *
 * The renderer checks the whole opcode stream before it draws, so the incremental loader keeps
 * the bytes it is fed and draws when the last piece has arrived; it then hands the picture out
 * in bands of lines, announcing each band, so a large picture appears as it is drawn.
 *
 * Every load has its own renderer context and nothing is shared between loads, so gdk-pixbuf
 * may run several loads at once. */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <gmodule.h>
#include <stdio.h>
#include <string.h>

#include "zedpict_archive.h"
#include "zedpict_render.h"

/* Lines drawn between two area-updated calls. */
enum { kBandLines = 64 };

typedef struct PictLoad {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer userData;
    GByteArray *bytes;
} PictLoad;

static GdkPixbufError pixbufErrorFor(int status) {
    switch (status) {
        case ZED_RENDER_ERR_NO_MEMORY:
        case ZED_RENDER_ERR_TOO_LARGE:
            return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
        case ZED_RENDER_ERR_NOT_PICT:
            return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
        case ZED_RENDER_ERR_UNSUPPORTED:
            return GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION;
        case ZED_RENDER_ERR_IO:
        case ZED_RENDER_ERR_ARGUMENT:
            return GDK_PIXBUF_ERROR_FAILED;
        default:
            return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    }
}

/* The renderer's own words for what went wrong: its detailed message, or the meaning of the
 * status when it left none. */
static void setRenderError(GError **error, const ZedRender *r, int status) {
    const char *message = r ? zedRenderMessage(r) : "";
    if (message[0] == '\0') message = zedRenderStatusText(status);
    g_set_error_literal(error, GDK_PIXBUF_ERROR, pixbufErrorFor(status), message);
}

/* The loader's bounds on what a picture may cost, whatever the host: pixels of the pixbuf
 * (32 Mi: 128 MiB of RGBA) and the renderer's work units (a few seconds of drawing). A
 * thumbnailer meets hostile files: a few bytes may declare a frame of 32767 x 32767 pixels or a
 * flood of shapes across it. */
#define PICT_MAX_PIXELS ((int64_t)1 << 25)
#define PICT_MAX_WORK ((int64_t)1 << 32)
#define PICT_OWN_SIZE_PIXELS ((int64_t)1 << 20)

/* Opens the picture in data[0, size): drawn to fit inside fitWidth x fitHeight (0, 0: at its
 * own size), within the loader's bounds when `bounded`. Returns the context, or NULL with
 * error set. A picture whose opcode stream is damaged fails here, before anything is allocated
 * or drawn. */
static ZedRender *openPicture(const guint8 *data, gsize size, gint fitWidth, gint fitHeight,
                              gboolean bounded, ZedRenderInfo *info, GError **error) {
    ZedRender *r = zedRenderNew();
    if (r == NULL) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            zedRenderStatusText(ZED_RENDER_ERR_NO_MEMORY));
        return NULL;
    }
    int status = zedRenderSetFitSize(r, fitWidth, fitHeight);
    /* Drawn smaller than its own size, a picture is drawn with smooth edges: its pixels then
     * hold the share of each shape they cover, as a picture scaled down would. */
    if (status == ZED_RENDER_OK && fitWidth > 0)
        status = zedRenderSetFlags(r, ZED_RENDER_ANTIALIAS);
    if (status == ZED_RENDER_OK && bounded) status = zedRenderSetMaxPixels(r, PICT_MAX_PIXELS);
    if (status == ZED_RENDER_OK && bounded) status = zedRenderSetWorkLimit(r, PICT_MAX_WORK);
    if (status == ZED_RENDER_OK) status = zedRenderOpenMemory(r, data, size);
    if (status == ZED_RENDER_OK) status = zedRenderGetInfo(r, info);
    if (status == ZED_RENDER_OK && zedRenderHasWarning(r)) status = ZED_RENDER_ERR_DAMAGED;
    if (status != ZED_RENDER_OK) {
        setRenderError(error, r, status);
        zedRenderFree(r);
        return NULL;
    }
    return r;
}

/* Draws the picture held in data[0, size) into a new pixbuf. The size, prepared and updated
 * callbacks are called when given: the size callback learns the picture's own size and may ask
 * for another, at which the picture is then drawn (a 128-pixel thumbnail costs 128 x 128
 * pixels, whatever the frame). Returns the pixbuf, or NULL with error set. */
static GdkPixbuf *renderPicture(const guint8 *data, gsize size, PictLoad *load, GError **error) {
    ZedRenderInfo info;
    gint fitWidth = 0, fitHeight = 0;
    /* The picture's own size, from an open that draws nothing and allocates no pixels; a
     * damaged picture fails here, whatever its size. */
    ZedRender *probe = openPicture(data, size, 0, 0, FALSE, &info, error);
    if (probe == NULL) return NULL;
    zedRenderFree(probe);
    if (load != NULL && load->sizeFunc != NULL) {
        gint width = info.width, height = info.height;
        load->sizeFunc(&width, &height, load->userData);
        /* A zero size asks for the picture's size alone (gdk_pixbuf_get_file_info). */
        if (width == 0 || height == 0) return NULL;
        /* Smaller than a million pixels, a picture is drawn at its own size and scaled by
         * gdk-pixbuf, which averages its pixel images; larger ones at the size asked. */
        const int64_t own = (int64_t)info.width * info.height;
        if (width > 0 && height > 0 && width < info.width && height < info.height &&
            own > PICT_OWN_SIZE_PIXELS) {
            fitWidth = MIN(width, 32767);
            fitHeight = MIN(height, 32767);
        }
    }
    ZedRender *r = openPicture(data, size, fitWidth, fitHeight, TRUE, &info, error);
    if (r == NULL) return NULL;
    int status = ZED_RENDER_OK;
    const gboolean alpha = info.model == ZED_RENDER_MODEL_RGBA;
    GdkPixbuf *pixbuf =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, (int)info.width, (int)info.height);
    if (pixbuf == NULL) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "%d x %d pixels do not fit in memory", (int)info.width, (int)info.height);
        zedRenderFree(r);
        return NULL;
    }
    if (load != NULL && load->preparedFunc != NULL)
        load->preparedFunc(pixbuf, NULL, load->userData);

    guint8 *pixels = gdk_pixbuf_get_pixels(pixbuf);
    const size_t stride = (size_t)gdk_pixbuf_get_rowstride(pixbuf);
    const int format = alpha ? ZED_RENDER_RGBA : ZED_RENDER_RGB;
    for (int32_t y = 0; y < info.height; y += kBandLines) {
        const int32_t lines = MIN(kBandLines, info.height - y);
        status = zedRenderReadLines(r, format, pixels + (size_t)y * stride, stride, lines);
        if (status != ZED_RENDER_OK) break;
        if (load != NULL && load->updatedFunc != NULL)
            load->updatedFunc(pixbuf, 0, (int)y, (int)info.width, (int)lines, load->userData);
    }
    if (status != ZED_RENDER_OK) setRenderError(error, r, status);
    zedRenderFree(r);
    if (status != ZED_RENDER_OK) {
        g_object_unref(pixbuf);
        return NULL;
    }
    return pixbuf;
}

/* The first drawable picture of a container (a resource fork, MacBinary, AppleSingle or
 * AppleDouble, BinHex, an HFS disk image), copied out as a picture file of its own; NULL when
 * the data is a picture file itself or holds no picture (the renderer then tells why). */
static GByteArray *firstPictureOf(const guint8 *data, gsize size) {
    ZedArchive *archive = zedArchiveNew();
    GByteArray *picture = NULL;
    if (archive != NULL && zedArchiveOpenMemory(archive, data, size) == ZED_RENDER_OK &&
        zedArchiveKind(archive) != ZED_ARCHIVE_PICTURE) {
        for (size_t i = 0; i < zedArchiveCount(archive) && picture == NULL; i++) {
            ZedArchiveEntry entry;
            size_t got = 0;
            if (zedArchiveGetEntry(archive, i, &entry) != ZED_RENDER_OK || entry.compressed ||
                entry.size > G_MAXUINT - 512)
                continue;
            picture = g_byte_array_sized_new((guint)entry.size + 512);
            g_byte_array_set_size(picture, (guint)entry.size + 512);
            if (zedArchiveReadEntry(archive, i, ZED_ARCHIVE_FILE_HEADER, 0, picture->data,
                                    picture->len, &got) != ZED_RENDER_OK ||
                got != picture->len) {
                g_byte_array_unref(picture);
                picture = NULL;
            }
        }
    }
    zedArchiveFree(archive);
    return picture;
}

/* A picture file, or the first picture of a container. */
static GdkPixbuf *renderFile(const guint8 *data, gsize size, PictLoad *load, GError **error) {
    GByteArray *picture = firstPictureOf(data, size);
    if (picture == NULL) return renderPicture(data, size, load, error);
    GdkPixbuf *pixbuf = renderPicture(picture->data, picture->len, load, error);
    g_byte_array_unref(picture);
    return pixbuf;
}

static GdkPixbuf *pictLoad(FILE *file, GError **error) {
    GByteArray *bytes = g_byte_array_new();
    guint8 chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) g_byte_array_append(bytes, chunk, got);
    GdkPixbuf *pixbuf = NULL;
    if (ferror(file)) {
        g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_IO,
                            zedRenderStatusText(ZED_RENDER_ERR_IO));
    } else {
        pixbuf = renderFile(bytes->data, bytes->len, NULL, error);
    }
    g_byte_array_unref(bytes);
    return pixbuf;
}

static gpointer pictBeginLoad(GdkPixbufModuleSizeFunc sizeFunc,
                              GdkPixbufModulePreparedFunc preparedFunc,
                              GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData,
                              GError **error) {
    (void)error;
    PictLoad *load = g_new0(PictLoad, 1);
    load->sizeFunc = sizeFunc;
    load->preparedFunc = preparedFunc;
    load->updatedFunc = updatedFunc;
    load->userData = userData;
    load->bytes = g_byte_array_new();
    return load;
}

static gboolean pictLoadIncrement(gpointer context, const guchar *buf, guint size, GError **error) {
    (void)error;
    PictLoad *load = context;
    g_byte_array_append(load->bytes, buf, size);
    return TRUE;
}

static gboolean pictStopLoad(gpointer context, GError **error) {
    PictLoad *load = context;
    GError *failure = NULL;
    GdkPixbuf *pixbuf = renderFile(load->bytes->data, load->bytes->len, load, &failure);
    /* The loader holds its own reference to the pixbuf it was handed through prepared. */
    if (pixbuf != NULL) g_object_unref(pixbuf);
    g_byte_array_unref(load->bytes);
    g_free(load);
    if (failure != NULL) {
        g_propagate_error(error, failure);
        return FALSE;
    }
    return TRUE;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module) {
    module->load = pictLoad;
    module->begin_load = pictBeginLoad;
    module->load_increment = pictLoadIncrement;
    module->stop_load = pictStopLoad;
}

/* Content signatures. A picture starts with its size word and frame (10 bytes), then either the
 * version-1 opcode 0x11 0x01, or the version-2 opcode 0x0011 0x02FF followed by the header
 * opcode 0x0C00. Files put a 512-byte header of the application's before it; a MacBinary copy
 * puts its own 128 bytes before that. */
enum { kSignatureOffsets = 4, kSignatureKinds = 2, kLongestPrefix = 128 + 512 + 16 };
static const int kHeaderOffsets[kSignatureOffsets] = {0, 512, 128, 128 + 512};
static char prefixes[kSignatureOffsets * kSignatureKinds][kLongestPrefix + 1];
static char masks[kSignatureOffsets * kSignatureKinds][kLongestPrefix + 1];
static GdkPixbufModulePattern signature[kSignatureOffsets * kSignatureKinds + 1];

/* A prefix that ignores `offset` bytes, then matches `bytes` (where mask holds ' ') and zero
 * bytes (where mask holds 'z'; the prefix cannot hold a zero itself). */
static void setPattern(int index, int offset, const char *bytes, const char *mask, int relevance) {
    const size_t n = strlen(mask);
    memset(prefixes[index], 'x', (size_t)offset);
    memset(masks[index], 'x', (size_t)offset);
    memcpy(prefixes[index] + offset, bytes, n);
    memcpy(masks[index] + offset, mask, n);
    prefixes[index][offset + n] = '\0';
    masks[index][offset + n] = '\0';
    signature[index].prefix = prefixes[index];
    signature[index].mask = masks[index];
    signature[index].relevance = relevance;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info) {
    static gchar *mimeTypes[] = {"image/x-pict", NULL};
    static gchar *extensions[] = {"pict", "pct", "pic", NULL};
    for (int i = 0; i < kSignatureOffsets; i++) {
        const int offset = kHeaderOffsets[i] + 10;
        /* The header's own 512 bytes are the likelier place than a bare picture's start. */
        const int bonus = kHeaderOffsets[i] == 512 ? 10 : 0;
        setPattern(2 * i, offset, "x\x11\x02\xff\x0cx", "z    z", 80 + bonus);
        setPattern(2 * i + 1, offset, "\x11\x01", "  ", 20 + bonus);
    }
    signature[kSignatureOffsets * kSignatureKinds].prefix = NULL;

    info->name = "pict";
    info->signature = signature;
    info->description = "Macintosh PICT picture";
    info->mime_types = mimeTypes;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
}
