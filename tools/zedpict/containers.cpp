/*
 * Lists the pictures a file holds and opens any one of them as an Input. listPictures opens the
 * file through archiveLibrary() and makes an Item for each entry it can read; these Items share
 * one Container, so the open archive lasts as long as any of them. openItem later copies such an
 * entry to a scratch file with copyEntry and hands over the descriptor, while an Item without a
 * container is opened by its path. Built without ZEDPICT_HAVE_RENDER, listPictures reports a
 * picture with no items and copyEntry fails.
 */
#include "containers.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "render_library.h"

namespace zedcli {

#ifdef ZEDPICT_HAVE_RENDER
// Sole owner of one archive handle: a copy would free it twice, so copying is deleted. The handle
// can be null, which listPictures checks, and it makes a Container only once the library is
// loaded.
class Container {
  public:
    Container() : archive_(archiveLibrary().zedArchiveNew()) {}
    ~Container() {
        if (archive_) archiveLibrary().zedArchiveFree(archive_);
    }
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;
    [[nodiscard]] ZedArchive *get() const { return archive_; }

  private:
    ZedArchive *archive_;
};
#else
class Container {};
#endif

namespace {

#ifdef ZEDPICT_HAVE_RENDER
// Prefers the archive's own message; with no archive, or a null or empty message, the general text
// for the status is used.
std::string statusText(const ZedArchive *a, int status) {
    const char *message = a ? archiveLibrary().zedArchiveMessage(a) : "";
    return message && *message ? message : archiveLibrary().zedRenderStatusText(status);
}

// Null strings become empty ones, as std::string cannot be built from a null pointer. `index` is
// the library's number for the entry, which copyEntry passes back to read it.
Entry entryOf(const ZedArchiveEntry &e, size_t index) {
    Entry entry;
    entry.index = index;
    entry.resource = e.fork == ZED_ARCHIVE_RESOURCE;
    entry.inVolume = e.inVolume != 0;
    entry.compressed = e.compressed != 0;
    entry.kind = e.container;
    entry.id = e.resourceId;
    entry.resourceName = e.hasName && e.resourceName ? e.resourceName : "";
    entry.path = e.path ? e.path : "";
    entry.volume = e.volume ? e.volume : "";
    entry.type = e.typeText;
    entry.creator = e.creatorText;
    entry.size = e.size;
    return entry;
}
#endif

// Memory is tried first, then an unnamed temporary; the result is negative only when both fail.
int scratchFile() {
    const int fd = memfd_create("zedpict-entry", MFD_CLOEXEC);
    return fd >= 0 ? fd : unnamedTemporary();
}

}  // namespace

bool haveContainers() {
#ifdef ZEDPICT_HAVE_RENDER
    return archiveLibrary().loaded;
#else
    return false;
#endif
}

std::string kindText(int kind) {
#ifdef ZEDPICT_HAVE_RENDER
    return archiveLibrary().loaded ? archiveLibrary().zedArchiveKindText(kind) : "picture";
#else
    (void)kind;
    return "picture";
#endif
}

Item plainItem(const std::string &path) {
    Item item;
    item.path = path;
    item.name = path == "-" ? "standard input" : path;
    return item;
}

// An entry "Art" in a volume, with resource 128 named "Logo", gives `Art, PICT 128 "Logo"`; a data
// fork outside a volume gives "data fork".
std::string entryLabel(const Entry &entry) {
    std::string label;
    if (entry.inVolume) label = entry.path;
    if (entry.resource) {
        if (!label.empty()) label += ", ";
        label += "PICT " + std::to_string(entry.id);
        if (!entry.resourceName.empty()) label += " \"" + entry.resourceName + "\"";
    } else if (label.empty()) {
        label = "data fork";
    }
    return label;
}

std::string safeFileName(const std::string &name) {
    std::string safe;
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would pass as control
        // characters; the cast keeps UTF-8 names whole.
        const auto u = static_cast<unsigned char>(c);
        safe += u < 0x20 || u == 0x7f || c == '/' ? '_' : c;
    }
    if (safe.empty() || safe == "." || safe == "..") return "_";
    return safe;
}

Listing listPictures(const std::string &path) {
    Listing listing;
#ifdef ZEDPICT_HAVE_RENDER
    if (!archiveLibrary().loaded) {
        // Without the renderer no container is read: the file is taken as a picture, and its
        // conversion tells what it lacks.
        listing.holds = Holds::Picture;
        return listing;
    }
    auto container = std::make_shared<Container>();
    ZedArchive *a = container->get();
    if (!a) {
        listing.holds = Holds::Failed;
        listing.error = "not enough memory";
        return listing;
    }
    const int status = archiveLibrary().zedArchiveOpenFile(a, path.c_str());
    // Not a failure: the listing goes back without items or error text.
    if (status == ZED_RENDER_ERR_NOT_PICT) return listing;
    if (status != ZED_RENDER_OK) {
        listing.holds = Holds::Failed;
        listing.error = statusText(a, status);
        return listing;
    }
    listing.kind = archiveLibrary().zedArchiveKind(a);
    listing.kindText = archiveLibrary().zedArchiveKindText(listing.kind);
    if (archiveLibrary().zedArchiveHasWarning(a))
        listing.warning = archiveLibrary().zedArchiveMessage(a);
    const size_t count = archiveLibrary().zedArchiveCount(a);
    struct stat st {};
    // A failed stat does not fail the listing; the items then carry zero for device and inode.
    if (stat(path.c_str(), &st) != 0) st = {};
    for (size_t i = 0; i < count; ++i) {
        ZedArchiveEntry e;
        // Skipped entries leave gaps: if entry 1 of 3 fails, the items hold indexes 0 and 2, so a
        // position in `items` is not an entry index.
        if (archiveLibrary().zedArchiveGetEntry(a, i, &e) != ZED_RENDER_OK) continue;
        Item item;
        item.path = path;
        item.container = container;
        item.entry = entryOf(e, i);
        item.name = path + " [" + entryLabel(item.entry) + "]";
        item.device = st.st_dev;
        item.inode = st.st_ino;
        listing.items.push_back(std::move(item));
    }
    // A picture file, alone or in MacBinary, which the readers find on their own.
    const bool onePicture = listing.kind == ZED_ARCHIVE_PICTURE ||
                            (listing.kind == ZED_ARCHIVE_MACBINARY && listing.items.size() == 1 &&
                             !listing.items[0].entry.resource);
    // The count is tested again because a picture archive may have yielded no items; items[0]
    // would not exist, and the result is NoPictures.
    if (onePicture && listing.items.size() == 1) {
        listing.holds = Holds::Picture;
        listing.items[0].name = path;
    } else {
        listing.holds = listing.items.empty() ? Holds::NoPictures : Holds::Pictures;
    }
#else
    (void)path;
    listing.holds = Holds::Picture;
#endif
    return listing;
}

// Needs an item with a container. Writing with pwrite leaves the descriptor's offset where it was,
// so a fresh scratch file still stands at its start.
bool copyEntry(const Item &item, int fd, std::string &error) {
#ifdef ZEDPICT_HAVE_RENDER
    ZedArchive *a = item.container->get();
    static thread_local std::vector<char> buffer(size_t{1} << 16);
    uint64_t at = 0;
    for (;;) {
        size_t got = 0;
        const int status = archiveLibrary().zedArchiveReadEntry(
            a, item.entry.index, ZED_ARCHIVE_FILE_HEADER, at, buffer.data(), buffer.size(), &got);
        if (status != ZED_RENDER_OK) {
            error = archiveLibrary().zedRenderStatusText(status);
            return false;
        }
        size_t done = 0;
        while (done < got) {
            const ssize_t put =
                pwrite(fd, buffer.data() + done, got - done, static_cast<off_t>(at + done));
            if (put < 0 && errno == EINTR) continue;
            // A write of zero bytes sets no errno, so it is reported as a full disk.
            if (put <= 0) {
                error = "cannot write: " + std::string(std::strerror(put < 0 ? errno : ENOSPC));
                return false;
            }
            done += static_cast<size_t>(put);
        }
        at += got;
        // A short read marks the end: 150000 bytes come as 65536, 65536 and 18928. An entry of
        // exactly 65536 takes a second read, which gets 0.
        if (got < buffer.size()) return true;
    }
#else
    (void)item, (void)fd;
    error = "containers need the renderer, which this build of zedpict lacks";
    return false;
#endif
}

bool openItem(Input &input, const Item &item, std::string &error) {
    if (!item.container) return input.open(item.path, error);
    // Refused before a scratch file is made, so there is nothing to close.
    if (item.entry.compressed) {
        error = "a compressed resource; zedpict does not expand compressed resources";
        return false;
    }
    const int fd = scratchFile();
    if (fd < 0) {
        error = "cannot make a temporary file: " + std::string(std::strerror(errno));
        return false;
    }
    if (!copyEntry(item, fd, error)) {
        close(fd);
        return false;
    }
    return input.adopt(fd, item.name, error);
}

}  // namespace zedcli
