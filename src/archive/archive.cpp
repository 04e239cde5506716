// Which kind of file an archive is, tried from the surest signature to the weakest.
#include "archive/archive.h"

#include "pict/bytes.h"
#include "read/find.h"
#include "render/macroman.h"

namespace zed::archive {

namespace {

constexpr uint64_t kFileHeaderBytes = 512;

}  // namespace

std::string utf8Name(const uint8_t *text, size_t count) {
    return render::macRomanToUtf8(text, count);
}

std::string codeText(uint32_t code) {
    if (code == 0) return {};
    uint8_t b[4];
    storeBE32(b, code);
    return utf8Name(b, 4);
}

uint16_t crc16(const uint8_t *p, size_t n, uint16_t crc) {
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

bool addDataFork(const View &fork, const FileInfo &file, Scan &scan) {
    uint8_t probe[kPictureProbeBytes];
    const int64_t got = fork.readSome(0, probe, sizeof probe);
    if (got <= 0) return false;
    PictureLocation start{};
    uint64_t at;
    if (findPictureStart(probe, static_cast<size_t>(got), start) &&
        start.header != LeadingHeader::MacBinary) {
        at = start.picSizeOffset;
    } else if (file.type == fourCC("PICT") && fork.size() > kFileHeaderBytes) {
        // Marked a picture by the Finder: the picture file's layout, whatever is in it.
        at = kFileHeaderBytes;
    } else {
        return false;
    }
    Entry e;
    e.file = file;
    e.fork = ZED_ARCHIVE_DATA_FORK;
    if (!fork.sub(at, fork.size() - at, e.picture)) return false;
    scan.entries.push_back(std::move(e));
    return true;
}

Found scanFile(const View &file, const FileInfo &info, Depth depth, Scan &scan, int &kind) {
    const size_t entriesBefore = scan.entries.size(), warningsBefore = scan.warnings.size();
    // A picture file, as the line module's own search finds it (MacBinary data forks whose
    // header is damaged included): what a signature that leads nowhere falls back to.
    const auto plainPicture = [&]() {
        if (depth != Depth::Top) return false;
        uint8_t probe[kPictureProbeBytes];
        const int64_t got = file.readSome(0, probe, sizeof probe);
        PictureLocation start{};
        if (got <= 0 || !findPictureStart(probe, static_cast<size_t>(got), start)) return false;
        Entry e;
        e.file = info;
        if (!file.sub(start.picSizeOffset, file.size() - start.picSizeOffset, e.picture))
            return false;
        scan.entries.resize(entriesBefore);
        scan.warnings.resize(warningsBefore);
        scan.entries.push_back(std::move(e));
        kind = ZED_ARCHIVE_PICTURE;
        return true;
    };
    // A container that failed, or held no picture, in a file that is also a picture file
    // (its signature there by chance): the picture.
    const auto settle = [&](Found f) {
        if ((f != Found::Yes || scan.entries.size() == entriesBefore) && plainPicture())
            return Found::Yes;
        if (f != Found::Yes) scan.entries.resize(entriesBefore);
        return f;
    };
    // Signatures first: AppleSingle and AppleDouble, BinHex's text mark, volumes and disks.
    Found f = readAppleSingle(file, info, depth, scan, kind);
    if (f != Found::No) return settle(f);
    kind = ZED_ARCHIVE_BINHEX;
    f = readBinHex(file, info, depth, scan);
    if (f != Found::No) return settle(f);
    if (depth != Depth::Nested) {
        f = readDisk(file, info, depth, scan, kind);
        if (f != Found::No) return settle(f);
    }
    // A MacBinary header before a plain picture: a MacBinary file's data fork may be a
    // picture while its resource fork holds more.
    kind = ZED_ARCHIVE_MACBINARY;
    f = readMacBinary(file, info, depth, scan);
    if (f != Found::No) return settle(f);
    if (plainPicture()) return Found::Yes;
    kind = ZED_ARCHIVE_RESOURCE_FORK;
    FileInfo fork = info;
    fork.container = ZED_ARCHIVE_RESOURCE_FORK;
    return settle(readResourceFork(file, fork, scan));
}

}  // namespace zed::archive
