// Archive driver: a container from untrusted bytes, listed, copied and drawn as a host would.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_driver.h"
#include "support/mac_containers.h"
#include "support/pict_builder.h"
#include "zedpict_archive.h"

namespace zedfuzz {

namespace {

// These deleters release the handles on every return path, including the early ones that report a
// fault.
struct ArchiveFree {
    void operator()(ZedArchive *a) const { zedArchiveFree(a); }
};
struct RenderFree {
    void operator()(ZedRender *r) const { zedRenderFree(r); }
};

// Damaged or foreign input may fail to open, but only with one of these codes; the driver reports
// any other status as a fault.
bool isOpenStatus(int s) {
    return s == ZED_RENDER_OK || s == ZED_RENDER_ERR_NOT_PICT || s == ZED_RENDER_ERR_DAMAGED ||
           s == ZED_RENDER_ERR_UNSUPPORTED || s == ZED_RENDER_ERR_NO_MEMORY;
}

// Draws one entry through a renderer of its own. An empty answer means nothing broke a promise,
// which includes an entry that would not open but said why.
std::string drawEntry(ZedArchive *a, size_t i) {
    std::unique_ptr<ZedRender, RenderFree> r(zedRenderNew());
    // Running out of memory here is no fault of the input, so the entry is passed over.
    if (!r) return {};
    (void)zedRenderSetMaxPixels(r.get(), kArchivePixelBudget);
    const int s = zedRenderOpenArchiveEntry(r.get(), a, i);
    if (s != ZED_RENDER_OK) {
        if (zedRenderMessage(r.get())[0] == 0) return "an entry's open failed with no message";
        return {};
    }
    ZedRenderInfo info;
    if (zedRenderGetInfo(r.get(), &info) != ZED_RENDER_OK) return "no description after an open";
    // Widened before multiplying, so that large dimensions cannot overflow 32 bits and slip under
    // the budget. 256 x 256 is exactly 65536 and passes; 257 x 256 does not.
    if (int64_t{info.width} * info.height > kArchivePixelBudget)
        return "an entry drew more pixels than the host accepts";
    // Room for one line at three bytes a pixel, reused for each line of the picture.
    std::vector<uint8_t> line(size_t{3} * static_cast<size_t>(info.width));
    for (int32_t y = 0; y < info.height; ++y)
        if (zedRenderReadLines(r.get(), ZED_RENDER_RGB, line.data(), 0, 1) != ZED_RENDER_OK)
            return "a line of an opened entry could not be read";
    return {};
}

}  // namespace

// Stops at the first broken promise and returns its description. The open's status is judged
// first, because the entry checks make sense only after a successful open.
std::string driveArchive(const uint8_t *data, size_t size) {
    std::unique_ptr<ZedArchive, ArchiveFree> a(zedArchiveNew());
    if (!a) return {};
    const int s = zedArchiveOpenMemory(a.get(), data, size);
    if (!isOpenStatus(s)) return "an open answered a status no open gives: " + std::to_string(s);
    const size_t count = zedArchiveCount(a.get());
    // A refused archive must look empty: no entries, a message that says why, and a kind of -1.
    if (s != ZED_RENDER_OK) {
        if (count != 0) return "a failed open listed entries";
        if (zedArchiveMessage(a.get())[0] == 0) return "a failed open gave no message";
        if (zedArchiveKind(a.get()) != -1) return "a failed open gave a kind";
        return {};
    }
    if (zedArchiveKind(a.get()) < ZED_ARCHIVE_PICTURE ||
        zedArchiveKind(a.get()) > ZED_ARCHIVE_PARTITIONED)
        return "an open gave an unknown kind";
    if (zedArchiveHasWarning(a.get()) && zedArchiveMessage(a.get())[0] == 0)
        return "a warning with no message";
    uint8_t buf[512];
    for (size_t i = 0; i < count; ++i) {
        ZedArchiveEntry e;
        if (zedArchiveGetEntry(a.get(), i, &e) != ZED_RENDER_OK) return "a listed entry is missing";
        // The pointers are tested before strlen walks them.
        if (!e.path || !e.volume || !e.resourceName) return "an entry's text is null";
        // Strings are read whole (the sanitizers check they end).
        (void)std::strlen(e.path);
        (void)std::strlen(e.volume);
        (void)std::strlen(e.resourceName);
        if (std::strlen(e.typeText) >= sizeof e.typeText) return "a type text not ended";
        // The start and the end of its bytes.
        size_t got = 0;
        // The header must fill the buffer exactly, 512 bytes, whatever the entry's own size.
        if (zedArchiveReadEntry(a.get(), i, ZED_ARCHIVE_FILE_HEADER, 0, buf, sizeof buf, &got) !=
                ZED_RENDER_OK ||
            got != sizeof buf)
            return "the file header of an entry could not be read";
        // Start of the last 512 bytes, or 0 for a shorter entry, which also keeps the unsigned
        // subtraction from wrapping. A size of 1300 gives 788 and expects 512 bytes back; a size
        // of 100 gives 0 and expects 100.
        const uint64_t tail = e.size > sizeof buf ? e.size - sizeof buf : 0;
        if (zedArchiveReadEntry(a.get(), i, 0, tail, buf, sizeof buf, &got) != ZED_RENDER_OK)
            return "the end of an entry could not be read";
        if (got != e.size - tail) return "an entry's end is not where its size says";
        // Drawing costs far more than listing, so only the first four entries are drawn, while the
        // reads above cover every entry.
        if (i < kArchiveDrawnEntries) {
            const std::string fault = drawEntry(a.get(), i);
            if (!fault.empty()) return fault;
        }
    }
    return {};
}

std::vector<NamedPicture> archiveSeeds(const std::vector<uint8_t> &volume) {
    using zedtest::Bytes;
    const Bytes pict = zedtest::simpleIndexed8(12, 7, zedtest::randomRows(7, 12, 3));
    // A PICT resource holds the picture without the 512-byte header that a PICT file starts with,
    // so both pictures lose it before they go into the fork.
    const Bytes bare(pict.begin() + 512, pict.end());
    zedtest::PictBuilder shapes;
    shapes.header({0, 0, 20, 20}).version1().clip({0, 0, 20, 20});
    shapes.op(0x31).rect({2, 2, 15, 18}).end();
    const Bytes drawn(shapes.bytes().begin() + 512, shapes.bytes().end());
    // Puts a resource of another type beside the pictures, and named pictures beside an unnamed
    // one, so that a reader has to choose by type and cope with missing names.
    const Bytes fork =
        zedtest::resourceFork({{"TEXT", 1, "", 0, Bytes{'a'}},
                               {"PICT", 128, "One", 0, bare},
                               {"PICT", 129, "", 0, drawn},
                               {"PICT", 130, "Packed", 1, Bytes{0xA8, 0x9F, 0x65, 0x72, 0, 0}}});
    // The same fork goes into each wrapper. Where the data fork is {}, pictures can come from the
    // resource fork alone; the others carry a whole picture file in the data fork as well.
    std::vector<NamedPicture> out{
        {"archive-fork", fork},
        {"archive-macbinary-1",
         zedtest::macBinary("A", "APPL", "GAME", pict, fork, zedtest::MacBinaryVersion::I)},
        {"archive-macbinary-2", zedtest::macBinary("A", "APPL", "GAME", pict, fork)},
        {"archive-macbinary-3",
         zedtest::macBinary("Rsrc", "rsrc", "RSED", {}, fork, zedtest::MacBinaryVersion::III)},
        {"archive-applesingle", zedtest::appleSingle("A", "APPL", "GAME", pict, fork)},
        {"archive-appledouble", zedtest::appleSingle("A", "APPL", "GAME", {}, fork, true)},
    };
    // Disk seeds need a volume from the caller; it is used bare, inside a DiskCopy image and
    // inside a partitioned disk.
    if (!volume.empty()) {
        out.push_back({"archive-hfs", volume});
        out.push_back({"archive-diskcopy", zedtest::diskCopy42(volume)});
        out.push_back({"archive-partitioned", zedtest::partitioned(volume)});
    }
    return out;
}

}  // namespace zedfuzz
