#include "source.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace zedcli {
namespace {

constexpr int64_t kFileHeaderBytes = 512;
constexpr int64_t kMacBinaryHeaderBytes = 128;
constexpr size_t kProbeBytes =
    1024;  // covers a MacBinary header, a file header and a picture start

uint16_t be16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A picture starts with picSize, a non-empty picFrame and the version opcode: bytes 0x11 0x01
// for version 1, the words 0x0011 0x02FF for version 2.
bool pictureStartsAt(const uint8_t *bytes, size_t prefixSize, int64_t at) {
    if (at < 0 || static_cast<uint64_t>(at) + 14 > prefixSize) return false;
    const uint8_t *p = bytes + at;
    auto top = static_cast<int16_t>(be16(p + 2)), left = static_cast<int16_t>(be16(p + 4));
    auto bottom = static_cast<int16_t>(be16(p + 6)), right = static_cast<int16_t>(be16(p + 8));
    if (bottom <= top || right <= left) return false;
    if (p[10] == 0x11 && p[11] == 0x01) return true;
    return be16(p + 10) == 0x0011 && be16(p + 12) == 0x02FF;
}

// MacBinary: byte 0 and the bytes at 74 and 82 are zero, the file name is 1 to 63 bytes, and
// the data fork, whose length is the big-endian long at 83, fits behind the header.
bool isMacBinary(const uint8_t *bytes, size_t prefixSize, int64_t totalSize, int64_t &forkLength) {
    if (prefixSize < kMacBinaryHeaderBytes) return false;
    if (bytes[0] != 0 || bytes[1] < 1 || bytes[1] > 63 || bytes[74] != 0 || bytes[82] != 0)
        return false;
    forkLength = be32(bytes + 83);
    return forkLength > 0 && kMacBinaryHeaderBytes + forkLength <= totalSize;
}

// The host IoVector. Handles index a small table of open positions, one per open picture.
struct OpenView {
    PictSource::View *view = nullptr;
    int64_t position = 0;
};
std::array<OpenView, 16> openViews{};

OpenView *viewOf(int16_t handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= openViews.size()) return nullptr;
    return openViews[handle].view ? &openViews[handle] : nullptr;
}

int16_t viewOpen(const void *name, uint16_t oflag, int16_t) {
    if (oflag & ZED_O_RDWR) return -1;  // the CLI's inputs are read-only
    for (size_t i = 0; i < openViews.size(); ++i) {
        if (!openViews[i].view) {
            // The name is the address of the View, whose first member is the IoVector.
            openViews[i].view = static_cast<PictSource::View *>(const_cast<void *>(name));
            openViews[i].position = 0;
            return static_cast<int16_t>(i);
        }
    }
    return -1;
}

int16_t viewClose(int16_t handle) {
    OpenView *v = viewOf(handle);
    if (!v) return -1;
    *v = OpenView{};
    return 0;
}

uint16_t viewRead(int16_t handle, void *buffer, uint16_t count) {
    OpenView *v = viewOf(handle);
    if (!v) return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    const int64_t end = kFileHeaderBytes + v->view->length;
    uint16_t done = 0;
    while (done < count && v->position < end) {
        if (v->position < kFileHeaderBytes) {
            const int64_t n = std::min<int64_t>(count - done, kFileHeaderBytes - v->position);
            std::memset(out + done, 0, static_cast<size_t>(n));
            done = static_cast<uint16_t>(done + n);
            v->position += n;
            continue;
        }
        const int64_t n = std::min<int64_t>(count - done, end - v->position);
        const int64_t from = v->view->offset + (v->position - kFileHeaderBytes);
        Input &in = *v->view->input;
        if (!in.seek(from)) break;
        const int64_t got = in.read(out + done, static_cast<size_t>(n));
        if (got <= 0) break;
        done = static_cast<uint16_t>(done + got);
        v->position += got;
    }
    return done;
}

uint16_t viewWrite(int16_t, const void *, uint16_t) {
    return 0;
}

int32_t viewSeek(int16_t handle, int32_t offset, int16_t origin) {
    OpenView *v = viewOf(handle);
    if (!v) return -1;
    int64_t base = 0;
    if (origin == 1)
        base = v->position;
    else if (origin == 2)
        base = kFileHeaderBytes + v->view->length;
    else if (origin != 0)
        return -1;
    const int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    v->position = target;
    return static_cast<int32_t>(target);
}

}  // namespace

const char *containerName(Container c) {
    switch (c) {
        case Container::Headerless:
            return "no file header";
        case Container::MacBinary:
            return "MacBinary";
        default:
            return "PICT file";
    }
}

Placement locatePicture(const uint8_t *bytes, size_t prefixSize, int64_t knownSize) {
    // An input of unknown size (a stream) is taken to run as far as a picture can.
    const int64_t totalSize = knownSize >= 0 ? knownSize : INT32_MAX - kFileHeaderBytes;
    // The usual layout is tried first, so a normal file is never taken for anything else.
    if (pictureStartsAt(bytes, prefixSize, kFileHeaderBytes))
        return {Container::Plain, kFileHeaderBytes, totalSize - kFileHeaderBytes};
    int64_t fork = 0;
    if (isMacBinary(bytes, prefixSize, totalSize, fork)) {
        // The data fork is a PICT file in its own right, usually with its 512-byte header.
        const int64_t withHeader = kMacBinaryHeaderBytes + kFileHeaderBytes;
        if (fork > kFileHeaderBytes && pictureStartsAt(bytes, prefixSize, withHeader))
            return {Container::MacBinary, withHeader, fork - kFileHeaderBytes};
        if (pictureStartsAt(bytes, prefixSize, kMacBinaryHeaderBytes))
            return {Container::MacBinary, kMacBinaryHeaderBytes, fork};
    }
    if (pictureStartsAt(bytes, prefixSize, 0)) return {Container::Headerless, 0, totalSize};
    return {Container::Plain, kFileHeaderBytes, std::max<int64_t>(0, totalSize - kFileHeaderBytes)};
}

const char *headerKindName(Container c) {
    switch (c) {
        case Container::Headerless:
            return "none";
        case Container::MacBinary:
            return "MacBinary";
        default:
            return "512 bytes";
    }
}

bool PictSource::load(Input &input, std::string &error) {
    uint8_t probe[kProbeBytes];
    size_t have = 0;
    if (!input.seek(0)) {
        error = input.error();
        return false;
    }
    while (have < sizeof probe) {
        const int64_t got = input.read(probe + have, sizeof probe - have);
        if (got < 0) {
            error = input.error();
            return false;
        }
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    // A stream's size is known only at its end; the picture then runs to wherever it ends.
    int64_t total = -1;
    if (!input.isStream()) {
        total = input.size();
        if (total < 0) {
            error = input.error();
            return false;
        }
        // The IoVector's positions are 32-bit.
        if (total > INT32_MAX - kFileHeaderBytes) {
            error = "file too large for a PICT picture";
            return false;
        }
    }
    placement_ = locatePicture(probe, have, total);
    start_ = PictureStart{};
    // A stream with no picture start where one can be is not read on to its end for the
    // library's verdict: it may not have one.
    if (input.isStream() && !pictureStartsAt(probe, have, placement_.offset)) {
        error = "no PICT picture at byte 0, 128 or 512 of the stream";
        return false;
    }
    if (pictureStartsAt(probe, have, placement_.offset)) {
        const uint8_t *p = probe + placement_.offset;
        start_.version = p[10] == 0x11 && p[11] == 0x01 ? 1 : 2;
        for (int i = 0; i < 4; ++i) start_.frame[i] = static_cast<int16_t>(be16(p + 2 + 2 * i));
    }
    view_.io = IoVector{viewOpen, viewClose, viewRead, viewWrite, viewSeek};
    view_.input = &input;
    view_.offset = placement_.offset;
    view_.length = placement_.length;
    return true;
}

zedpict::Status PictSource::openPicture(zedpict::Reader &reader) {
    return reader.open(view_.io);
}

}  // namespace zedcli
