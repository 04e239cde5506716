/* zedpict archives: the pictures that old Macintosh files keep, found in a plain picture file,
 * a resource fork ('PICT' resources), MacBinary I/II/III, AppleSingle, AppleDouble, BinHex 4.0
 * and HFS volumes (raw, behind a DiskCopy 4.2 header or in an Apple partition map), and
 * opened in the renderer one at a time.
 *
 *     ZedArchive *a = zedArchiveNew();
 *     if (zedArchiveOpenFile(a, "Game.rsrc.bin") != ZED_RENDER_OK) {
 *         fprintf(stderr, "%s\n", zedArchiveMessage(a));
 *     }
 *     for (size_t i = 0; i < zedArchiveCount(a); i++) {
 *         ZedArchiveEntry e;
 *         zedArchiveGetEntry(a, i, &e);
 *         ZedRender *r = zedRenderNew();
 *         if (zedRenderOpenArchiveEntry(r, a, i) == ZED_RENDER_OK) { ... read lines ... }
 *         zedRenderFree(r);
 *     }
 *     zedArchiveFree(a);
 *
 * Listing reads the containers' directories only (resource maps, catalog), never the pictures
 * themselves: a picture's bytes are read when it is opened or copied. A plain picture file is
 * an archive of one entry, so hosts may open every file this way.
 *
 * Status codes are the renderer's (ZedRenderStatus): ZED_RENDER_ERR_NOT_PICT for a file that is
 * neither a picture nor a container of pictures, ZED_RENDER_ERR_DAMAGED for a damaged container
 * (a map pointing outside its fork, a loop in a B-tree's links, a CRC that does not match, a
 * file cut short), ZED_RENDER_ERR_UNSUPPORTED for HFS Plus volumes and compressed resources.
 *
 * Threads: an archive is opened by one thread; once open, it is only read, and listing,
 * copying and opening entries (in different ZedRender contexts) may go on in several threads
 * at once. */
#ifndef ZEDPICT_ARCHIVE_H
#define ZEDPICT_ARCHIVE_H

#include <stddef.h>
#include <stdint.h>

#include "zedpict_render.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a file is, and what holds a picture's file: values only ever appended. */
enum {
    ZED_ARCHIVE_PICTURE = 0,       /* a picture file (with or without the 512-byte header) */
    ZED_ARCHIVE_RESOURCE_FORK = 1, /* a resource fork on its own */
    ZED_ARCHIVE_MACBINARY = 2,     /* MacBinary I, II or III */
    ZED_ARCHIVE_APPLESINGLE = 3,
    ZED_ARCHIVE_APPLEDOUBLE = 4, /* the header file (._NAME) of an AppleDouble pair */
    ZED_ARCHIVE_BINHEX = 5,      /* BinHex 4.0 */
    ZED_ARCHIVE_HFS = 6,         /* an HFS volume */
    ZED_ARCHIVE_DISKCOPY = 7,    /* an HFS volume behind a DiskCopy 4.2 header */
    ZED_ARCHIVE_PARTITIONED = 8  /* a disk with an Apple partition map, its HFS partitions */
};

/* Where an entry's picture lies in its file. */
enum {
    ZED_ARCHIVE_DATA_FORK = 0, /* the file's data fork is the picture */
    ZED_ARCHIVE_RESOURCE = 1   /* a 'PICT' resource of the file's resource fork */
};

typedef struct ZedArchiveEntry {
    int32_t fork;      /* ZED_ARCHIVE_DATA_FORK or ZED_ARCHIVE_RESOURCE */
    int32_t container; /* ZED_ARCHIVE_*: what holds the file's forks (the innermost) */
    int32_t inVolume;  /* 1 when the file lies in an HFS volume */
    int32_t resourceId;
    int32_t hasName;    /* the resource has a name */
    int32_t compressed; /* a compressed resource: listed, not drawn */
    /* UTF-8, valid until the archive is freed. path: the file's folders inside the volume and
     * its name, joined with '/' ("Art/Title"; a '/' in a Mac name shows as ':'), or the name a
     * MacBinary, AppleSingle or BinHex file carries; "" when the container names no file.
     * volume: the volume's name, or "". */
    const char *path;
    const char *volume;
    const char *resourceName; /* "" when the resource has none, and for data forks */
    uint32_t type, creator;   /* Finder type and creator codes, 0 when unknown */
    char typeText[16];        /* the codes as UTF-8 text ("PICT", "ttxt"), "" when unknown */
    char creatorText[16];
    uint64_t size;       /* bytes of the picture (without any file header) */
    int32_t reserved[8]; /* zero */
} ZedArchiveEntry;

typedef struct ZedArchive ZedArchive;

/* A new archive, or NULL when memory cannot be had. */
ZEDPICT_RENDER_API ZedArchive *zedArchiveNew(void);
ZEDPICT_RENDER_API void zedArchiveFree(ZedArchive *a);

/* Finds the pictures in a file, or in bytes in memory (kept by the caller until the archive
 * is freed). The file is read in place, never copied whole (a BinHex file is decoded into
 * memory). Damage in one file of a volume does not fail the others: the open succeeds with a
 * warning (zedArchiveHasWarning) as long as some picture was found. A container that holds no
 * picture at all (a MacBinary text file) opens with a count of 0. */
ZEDPICT_RENDER_API int zedArchiveOpenFile(ZedArchive *a, const char *path);
ZEDPICT_RENDER_API int zedArchiveOpenMemory(ZedArchive *a, const void *data, size_t size);

/* ZED_ARCHIVE_*: what the file is; -1 before a successful open. */
ZEDPICT_RENDER_API int zedArchiveKind(const ZedArchive *a);
ZEDPICT_RENDER_API size_t zedArchiveCount(const ZedArchive *a);
ZEDPICT_RENDER_API int zedArchiveGetEntry(const ZedArchive *a, size_t index,
                                          ZedArchiveEntry *entry);

/* Copies count bytes of an entry's picture from offset into buffer; *got (when not NULL) is
 * set to the bytes copied, fewer than count only at the picture's end. With
 * ZED_ARCHIVE_FILE_HEADER the picture is shown as a picture file: 512 zero bytes, then the
 * picture. Failures are told by the status alone (the archive's message is not changed). */
enum { ZED_ARCHIVE_FILE_HEADER = 1 };
ZEDPICT_RENDER_API int zedArchiveReadEntry(ZedArchive *a, size_t index, unsigned flags,
                                           uint64_t offset, void *buffer, size_t count,
                                           size_t *got);

/* Opens an entry's picture in a new renderer context, as zedRenderOpenFile opens a file. The
 * archive must outlive the context. A compressed resource fails with
 * ZED_RENDER_ERR_UNSUPPORTED. */
ZEDPICT_RENDER_API int zedRenderOpenArchiveEntry(ZedRender *r, ZedArchive *a, size_t index);

/* The detailed text of the archive's last failure or its warning; "" when there is none. */
ZEDPICT_RENDER_API const char *zedArchiveMessage(const ZedArchive *a);
ZEDPICT_RENDER_API int zedArchiveHasWarning(const ZedArchive *a);

/* Short English name of a ZED_ARCHIVE_* kind ("MacBinary", "HFS volume"). Never null. */
ZEDPICT_RENDER_API const char *zedArchiveKindText(int kind);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZEDPICT_ARCHIVE_H */
