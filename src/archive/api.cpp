// The archive's C entry points: open a file or a buffer, list its pictures, copy one out.
// (Opening one in the renderer is the renderer's: render/archive_entry.cpp.)
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "archive/archive.h"
#include "archive/context.h"
#include "zedpict_archive.h"

namespace {

using namespace zed::archive;

// Length of the zeroed header that ZED_ARCHIVE_FILE_HEADER puts before a picture's bytes.
constexpr uint64_t kFileHeaderBytes = 512;

// Scans the source that the caller has already set and turns the scan's verdict into a result
// code. a.kind is set only on success.
int openArchive(ZedArchive &a) {
    const View whole(*a.source);
    int kind = ZED_ARCHIVE_PICTURE;
    const Found f = scanFile(whole, FileInfo{}, Depth::Top, a.scan, kind);
    switch (f) {
        case Found::No:
            return a.failWith(ZED_RENDER_ERR_NOT_PICT,
                              "neither a PICT picture nor a container of pictures");
        case Found::Damaged:
            return a.failWith(ZED_RENDER_ERR_DAMAGED, a.scan.why);
        case Found::Unsupported:
            return a.failWith(ZED_RENDER_ERR_UNSUPPORTED, a.scan.why);
        case Found::Yes:
            break;
    }
    const auto &w = a.scan.warnings;
    // Damage that left nothing to show fails the open; beside pictures found, it is a warning.
    if (a.scan.entries.empty() && !w.empty()) return a.failWith(ZED_RENDER_ERR_DAMAGED, w.front());
    a.kind = kind;
    if (!w.empty()) {
        // The open still succeeds. The message holds the first warning and a count of the others:
        // three warnings give the first plus " (and 2 more)".
        a.message = w.front();
        if (w.size() > 1) a.message += " (and " + std::to_string(w.size() - 1) + " more)";
        a.warning = true;
    }
    return ZED_RENDER_OK;
}

// Runs the body of an entry point so that no exception crosses the C boundary. A null archive is
// refused first, as there is nowhere to keep a message.
template <typename F>
int guarded(ZedArchive *a, F f) {
    if (!a) return ZED_RENDER_ERR_ARGUMENT;
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return a->failWith(ZED_RENDER_ERR_NO_MEMORY, "memory could not be had");
    } catch (...) {
        return a->failWith(ZED_RENDER_ERR_NO_MEMORY, "an internal failure");
    }
}

int beginOpen(ZedArchive &a) {
    // An archive that has its source takes no second one; when fileSource gave none, another open
    // may be tried.
    if (a.source) return a.failWith(ZED_RENDER_ERR_ARGUMENT, "a file was given already");
    a.message.clear();
    a.warning = false;
    return ZED_RENDER_OK;
}

// Four MacRoman characters need at most 3 bytes each in UTF-8, 12 in all, so a code's text fits;
// anything longer is cut at 15 bytes and still terminated.
void copyText(char (&out)[16], const std::string &text) {
    const size_t n = std::min(text.size(), sizeof out - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

}  // namespace

extern "C" {

ZedArchive *zedArchiveNew(void) {
    // Yields null when memory is short, which the functions below accept as their archive.
    return new (std::nothrow) ZedArchive();
}

void zedArchiveFree(ZedArchive *a) {
    delete a;
}

int zedArchiveOpenFile(ZedArchive *a, const char *path) {
    return guarded(a, [&] {
        if (!path) return a->failWith(ZED_RENDER_ERR_ARGUMENT, "no file name");
        if (int s = beginOpen(*a)) return s;
        std::string why;
        a->source = fileSource(path, why);
        if (!a->source) return a->failWith(ZED_RENDER_ERR_IO, why);
        return openArchive(*a);
    });
}

int zedArchiveOpenMemory(ZedArchive *a, const void *data, size_t size) {
    return guarded(a, [&] {
        if (!data && size) return a->failWith(ZED_RENDER_ERR_ARGUMENT, "no data");
        if (int s = beginOpen(*a)) return s;
        static const uint8_t kNothing = 0;
        // An empty buffer may come as null with size 0; the static byte then gives memorySource a
        // real address.
        a->source = memorySource(data ? data : &kNothing, size);
        return openArchive(*a);
    });
}

int zedArchiveKind(const ZedArchive *a) {
    return a ? a->kind : -1;
}

size_t zedArchiveCount(const ZedArchive *a) {
    return a ? a->scan.entries.size() : 0;
}

// The path, volume and resource name are pointers into the archive, not copies, so they must not
// be used after zedArchiveFree.
int zedArchiveGetEntry(const ZedArchive *a, size_t index, ZedArchiveEntry *entry) {
    if (!a || !entry || index >= a->scan.entries.size()) return ZED_RENDER_ERR_ARGUMENT;
    const Entry &e = a->scan.entries[index];
    *entry = ZedArchiveEntry{};
    entry->fork = e.fork;
    entry->container = e.file.container;
    entry->inVolume = e.file.inVolume ? 1 : 0;
    entry->resourceId = e.resourceId;
    entry->hasName = e.hasName ? 1 : 0;
    entry->compressed = e.compressed ? 1 : 0;
    entry->path = e.file.path.c_str();
    entry->volume = e.file.volume.c_str();
    entry->resourceName = e.resourceName.c_str();
    entry->type = e.file.type;
    entry->creator = e.file.creator;
    copyText(entry->typeText, codeText(e.file.type));
    copyText(entry->creatorText, codeText(e.file.creator));
    // Counts from picSize on; reading with ZED_ARCHIVE_FILE_HEADER gives 512 bytes more.
    entry->size = e.picture.size();
    return ZED_RENDER_OK;
}

// A short count is still ZED_RENDER_OK, so callers must look at *got, which is 0 after a failure.
int zedArchiveReadEntry(ZedArchive *a, size_t index, unsigned flags, uint64_t offset, void *buffer,
                        size_t count, size_t *got) {
    if (got) *got = 0;
    if (!a || (!buffer && count) || index >= a->scan.entries.size() ||
        (flags & ~unsigned{ZED_ARCHIVE_FILE_HEADER}))
        return ZED_RENDER_ERR_ARGUMENT;
    const View &view = a->scan.entries[index].picture;
    auto *p = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    // With the flag, offset counts from the header's start. Offset 500 and count 100 give 12 zero
    // bytes here, then 88 bytes from the picture's first byte; offset 600 becomes 88 in the
    // picture.
    if (flags & ZED_ARCHIVE_FILE_HEADER) {
        if (offset < kFileHeaderBytes) {
            done = static_cast<size_t>(std::min<uint64_t>(count, kFileHeaderBytes - offset));
            std::memset(p, 0, done);
            offset = 0;
        } else {
            offset -= kFileHeaderBytes;
        }
    }
    if (done < count) {
        const int64_t n = view.readSome(offset, p + done, count - done);
        if (n < 0) return ZED_RENDER_ERR_IO;
        done += static_cast<size_t>(n);
    }
    if (got) *got = done;
    return ZED_RENDER_OK;
}

const char *zedArchiveMessage(const ZedArchive *a) {
    // The pointer is into the archive's own string, which a later open may change.
    return a ? a->message.c_str() : "";
}

int zedArchiveHasWarning(const ZedArchive *a) {
    return a && a->warning ? 1 : 0;
}

// The texts are literals and need no archive to stay valid.
const char *zedArchiveKindText(int kind) {
    switch (kind) {
        case ZED_ARCHIVE_PICTURE:
            return "picture file";
        case ZED_ARCHIVE_RESOURCE_FORK:
            return "resource fork";
        case ZED_ARCHIVE_MACBINARY:
            return "MacBinary";
        case ZED_ARCHIVE_APPLESINGLE:
            return "AppleSingle";
        case ZED_ARCHIVE_APPLEDOUBLE:
            return "AppleDouble";
        case ZED_ARCHIVE_BINHEX:
            return "BinHex";
        case ZED_ARCHIVE_HFS:
            return "HFS volume";
        case ZED_ARCHIVE_DISKCOPY:
            return "DiskCopy 4.2 image";
        case ZED_ARCHIVE_PARTITIONED:
            return "partitioned disk";
        default:
            return "unknown kind";
    }
}

}  // extern "C"
