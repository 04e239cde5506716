// The single-file wrappers of a file's forks: MacBinary, AppleSingle and AppleDouble, BinHex.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "pict/bytes.h"

namespace zed::archive {

namespace {

// Both the header and the padding behind it are measured in 128-byte blocks, so this start of the
// optional secondary header is itself on a block boundary.
constexpr uint32_t kMacBinaryHeaderBytes = 128;

// Integer division drops the remainder after 127 is added: 0 stays 0, 1 becomes 128, 128 stays 128
// and 129 becomes 256. The 64-bit result lets the caller add up fork offsets without wrapping.
uint64_t roundUp128(uint64_t n) {
    return (n + 127) / 128 * 128;
}

// The forks of a wrapped file, as they lie in the wrapper; absent forks are empty. A data fork
// that is no picture is looked into when the wrapper is the file itself: a disk image or a
// resource file passed around as MacBinary or BinHex.
Found addForks(const View *data, const View *resource, const FileInfo &file, Depth depth,
               Scan &scan) {
    // The order of the tests matters: addDataFork runs first and may add entries, and the inner
    // scan starts only when it answers false at the top level. That scan is given Depth::InVolume,
    // so this branch is not taken again for a depth passed on from it.
    if (data && data->size() > 0 && !addDataFork(*data, file, scan) && depth == Depth::Top) {
        int kind;
        const Found inner = scanFile(*data, file, Depth::InVolume, scan, kind);
        // Trouble inside the data fork becomes a warning and not the result, since the wrapper
        // itself was read and the resource fork is still to come.
        if (inner == Found::Damaged || inner == Found::Unsupported)
            scan.warnings.push_back("the data fork: " + scan.why);
    }
    if (resource && resource->size() > 0) {
        // A damaged resource fork does not hide the data fork's picture.
        const size_t before = scan.entries.size();
        const Found f = readResourceFork(*resource, file, scan);
        // Entries added before the resource fork gave out are cut off again. Those of the data
        // fork lie below `before` and stay.
        if (f != Found::Yes) scan.entries.resize(before);
        if (f == Found::Damaged) scan.warnings.push_back(scan.why);
        if (f == Found::No) scan.warnings.push_back("the resource fork is not a resource fork");
    }
    // Yes means that the wrapper was recognised, even when both forks are empty or neither gave an
    // entry.
    return Found::Yes;
}

}  // namespace

Found readMacBinary(const View &file, const FileInfo &outer, Depth depth, Scan &scan) {
    uint8_t h[kMacBinaryHeaderBytes];
    if (!file.read(0, h, sizeof h)) return Found::No;
    // The name length is held to 1 to 63 because the name starts at byte 2: at 63 it ends at byte
    // 64, just before the type at byte 65. A header that breaks one of these rules is answered
    // with No, not as damage.
    if (h[0] != 0 || h[1] < 1 || h[1] > 63 || h[74] != 0 || h[82] != 0) return Found::No;
    const uint32_t dataLength = loadBE32(h + 83), resourceLength = loadBE32(h + 87);
    if (dataLength > 0x7FFFFFFF || resourceLength > 0x7FFFFFFF) return Found::No;
    // MacBinary II and III carry a CRC of the header; MacBinary I leaves those bytes zero.
    const bool crcMatches = crc16(h, 124) == loadBE16(h + 124);
    uint64_t secondary = 0;
    // A secondary header is counted only when the CRC matches and byte 122 is at least 129. In the
    // other cases, a matching CRC with a smaller byte 122 among them, bytes 99 to 127 must all be
    // zero.
    if (crcMatches && h[122] >= 129) {
        secondary = roundUp128(loadBE16(h + 120));
    } else if (!std::all_of(h + 99, h + 128, [](uint8_t b) { return b == 0; })) {
        return Found::No;
    }
    const uint64_t dataStart = kMacBinaryHeaderBytes + secondary;
    // The data fork is padded to a full block before the resource fork. With no secondary header
    // and 200 data bytes, the data starts at 128 and the resource fork at 128 + 256 = 384.
    const uint64_t resourceStart = dataStart + roundUp128(dataLength);
    // The last fork's padding may be missing.
    const bool fits = resourceLength > 0 ? resourceStart + resourceLength <= file.size()
                                         : dataStart + dataLength <= file.size();
    if (!fits) {
        // The CRC decides what a bad length means: without a match the header was only a likeness
        // and the file is something else, with a match it is a MacBinary file that lost its end.
        if (!crcMatches) return Found::No;
        return scan.damaged("the MacBinary file is cut short: its forks run past its end");
    }
    FileInfo info = outer;
    info.container = ZED_ARCHIVE_MACBINARY;
    // Inside a volume the path from `outer` is kept, and only a file standing alone takes the name
    // stored in its header.
    if (!info.inVolume) info.path = utf8Name(h + 2, h[1]);
    info.type = loadBE32(h + 65);
    info.creator = loadBE32(h + 69);
    View data, resource;
    // An empty resource fork is placed at 0 because resourceStart may lie past the end when the
    // data fork's padding is missing: 200 data bytes in a 328-byte file would put it at 384.
    if (!file.sub(dataStart, dataLength, data) ||
        !file.sub(resourceLength ? resourceStart : 0, resourceLength, resource))
        return scan.damaged("the MacBinary file is cut short");
    return addForks(&data, &resource, info, depth, scan);
}

Found readAppleSingle(const View &file, const FileInfo &outer, Depth depth, Scan &scan, int &kind) {
    constexpr uint32_t kSingle = 0x00051600, kDouble = 0x00051607;
    constexpr uint32_t kHeaderBytes = 26, kEntryBytes = 12;
    enum : uint32_t { kDataFork = 1, kResourceFork = 2, kRealName = 3, kFinderInfo = 9 };
    uint8_t h[kHeaderBytes];
    if (!file.read(0, h, sizeof h)) return Found::No;
    const uint32_t magic = loadBE32(h), version = loadBE32(h + 4);
    if ((magic != kSingle && magic != kDouble) || (version != 0x00010000 && version != 0x00020000))
        return Found::No;
    // Set as soon as the magic and version fit, so the caller has the kind even when damage is
    // reported below. On No it is left untouched.
    kind = magic == kSingle ? ZED_ARCHIVE_APPLESINGLE : ZED_ARCHIVE_APPLEDOUBLE;
    const char *what = magic == kSingle ? "AppleSingle" : "AppleDouble";
    const uint32_t count = loadBE16(h + 24);
    // The subtraction cannot wrap, since the header read above succeeded and the file thus has at
    // least 26 bytes. The 16-bit count also bounds the list to 65535 * 12 = 786420 bytes.
    if (uint64_t{count} * kEntryBytes > file.size() - kHeaderBytes)
        return scan.damaged(std::string("the ") + what + " entry list runs past the file's end");
    std::vector<uint8_t> list(size_t{count} * kEntryBytes);
    if (!file.read(kHeaderBytes, list.data(), list.size()))
        return scan.damaged(std::string("the ") + what + " entry list could not be read");
    FileInfo info = outer;
    info.container = kind;
    View data, resource;
    bool haveData = false, haveResource = false;
    // The first data fork and the first resource fork win, and later ones fall through unused.
    // Names and Finder info work the other way: a later readable entry replaces an earlier one. An
    // entry of any id that lies outside the file fails the whole file, even if its id is not used
    // here.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *e = list.data() + i * kEntryBytes;
        const uint32_t id = loadBE32(e), offset = loadBE32(e + 4), length = loadBE32(e + 8);
        View part;
        if (!file.sub(offset, length, part))
            return scan.damaged(std::string("an ") + what + " entry (id " + std::to_string(id) +
                                ") lies outside the file");
        if (id == kDataFork && !haveData) {
            data = part;
            haveData = true;
        } else if (id == kResourceFork && !haveResource) {
            resource = part;
            haveResource = true;
        } else if (id == kRealName && !info.inVolume && length > 0) {
            std::vector<uint8_t> name(std::min<uint32_t>(length, 255));
            if (part.read(0, name.data(), name.size()))
                info.path = utf8Name(name.data(), name.size());
        } else if (id == kFinderInfo && length >= 8) {
            uint8_t fi[8];
            if (part.read(0, fi, 8)) {
                info.type = loadBE32(fi);
                info.creator = loadBE32(fi + 4);
            }
        }
    }
    // A null pointer stands for a fork with no entry in the list; addForks passes over it just as
    // it does over an empty one.
    return addForks(haveData ? &data : nullptr, haveResource ? &resource : nullptr, info, depth,
                    scan);
}

namespace {

// Writers end the line differently ("with BinHex 4.0", "; you knew that already").
constexpr std::string_view kBinHexMark = "(This file must be converted";
// A character's place in this string is its 6-bit value, from '!' for 0 to 'r' for 63, so the
// order must not change.
constexpr char kBinHexAlphabet[] =
    "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

// Decodes the 6-bit characters and the run-length coding into bytes, a chunk of the text at
// a time.
class BinHexDecoder {
  public:
    BinHexDecoder() {
        // 0xFF marks characters outside the alphabet; it cannot clash with a real value, as these
        // end at 63.
        std::memset(value_, 0xFF, sizeof value_);
        for (int i = 0; i < 64; ++i)
            value_[static_cast<uint8_t>(kBinHexAlphabet[i])] = static_cast<uint8_t>(i);
    }
    enum class Step { More, End, BadCharacter, TooLarge };
    // The bit buffer and the run-length state live in the object, so a byte or a marker and its
    // count may be split between two calls. At ':' any bits still short of a byte are dropped.
    Step feed(const uint8_t *text, size_t n, uint64_t budget) {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t c = text[i];
            if (c == ':') return Step::End;
            if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
            const uint8_t v = value_[c];
            if (v == 0xFF) return Step::BadCharacter;
            // Four characters make three bytes: the count of waiting bits goes 6, then 12 (a byte
            // out, 4 left), 10 (a byte out, 2 left) and 8 (a byte out, none left). Used bits
            // remain higher up in bits_, and the cast to a byte cuts them off.
            bits_ = bits_ << 6 | v;
            nbits_ += 6;
            if (nbits_ >= 8) {
                nbits_ -= 8;
                if (!byte(static_cast<uint8_t>(bits_ >> nbits_), budget)) return Step::TooLarge;
            }
        }
        return Step::More;
    }
    std::vector<uint8_t> &bytes() { return out_; }

  private:
    // 0x90 n repeats the byte before it until it has appeared n times; 0x90 0 is 0x90 itself.
    bool byte(uint8_t b, uint64_t budget) {
        if (afterMarker_) {
            afterMarker_ = false;
            // The literal 0x90 goes through put and so becomes the byte a following run repeats:
            // 90 00 90 03 gives three 0x90 bytes.
            if (b == 0) return put(0x90, budget);
            if (!haveLast_) return true;  // a run of nothing: ignored
            // Counting starts at 1 because the byte is already in the output once: 41 90 05 writes
            // 0x41 and then four more.
            for (int k = 1; k < b; ++k)
                if (!put(last_, budget)) return false;
            return true;
        }
        if (b == 0x90) {
            afterMarker_ = true;
            return true;
        }
        return put(b, budget);
    }
    bool put(uint8_t b, uint64_t budget) {
        if (out_.size() >= budget) return false;
        out_.push_back(b);
        last_ = b;
        haveLast_ = true;
        return true;
    }
    uint8_t value_[256];
    uint32_t bits_ = 0;
    int nbits_ = 0;
    bool afterMarker_ = false, haveLast_ = false;
    uint8_t last_ = 0;
    std::vector<uint8_t> out_;
};

}  // namespace

Found readBinHex(const View &file, const FileInfo &outer, Depth depth, Scan &scan) {
    const uint64_t searchBytes = depth == Depth::Top ? 64 * 1024 : 4 * 1024;
    // The mark, in the text's first bytes; the data begins at the next ':'.
    std::vector<uint8_t> head(static_cast<size_t>(std::min(file.size(), searchBytes)));
    if (head.empty() || !file.read(0, head.data(), head.size())) return Found::No;
    const std::string_view text(reinterpret_cast<const char *>(head.data()), head.size());
    const size_t mark = text.find(kBinHexMark);
    if (mark == std::string_view::npos) return Found::No;
    // The colon must lie in the same searched stretch as the mark. That stretch starts at offset
    // 0, so the index found is also a file offset.
    const size_t colon = text.find(':', mark);
    if (colon == std::string_view::npos)
        return scan.damaged("the BinHex data's start (':') is missing");

    BinHexDecoder decoder;
    uint8_t chunk[16384];
    uint64_t at = colon + 1;
    for (;;) {
        const int64_t got = file.readSome(at, chunk, sizeof chunk);
        if (got < 0) return scan.damaged("the BinHex text could not be read");
        if (got == 0)
            return scan.damaged("the BinHex data is cut short (its closing ':' is missing)");
        const auto step = decoder.feed(chunk, static_cast<size_t>(got), scan.decodedBudget);
        if (step == BinHexDecoder::Step::End) break;
        if (step == BinHexDecoder::Step::BadCharacter)
            return scan.damaged("the BinHex data holds a character BinHex does not use");
        if (step == BinHexDecoder::Step::TooLarge) {
            scan.why = "the BinHex data decodes to more than the 256 MiB that are read";
            return Found::Unsupported;
        }
        at += static_cast<uint64_t>(got);
    }
    std::vector<uint8_t> &d = decoder.bytes();
    // Header: name length, name, 0, type, creator, flags, data length, resource length, CRC.
    if (d.empty() || d[0] < 1 || d[0] > 63 || d.size() < size_t{d[0]} + 22)
        return scan.damaged("the BinHex header is cut short");
    // The header without its CRC is the name plus 20 bytes: 1 length, 1 zero, 4 type, 4 creator, 2
    // flags and two lengths of 4. A 5-byte name gives 25, with the CRC at 25 and the data fork at
    // 27.
    const size_t headerBytes = size_t{d[0]} + 20;
    const uint8_t *p = d.data() + d[0] + 2;
    if (crc16(d.data(), headerBytes) != loadBE16(d.data() + headerBytes))
        return scan.damaged("the BinHex header's CRC does not match");
    FileInfo info = outer;
    info.container = ZED_ARCHIVE_BINHEX;
    if (!info.inVolume) info.path = utf8Name(d.data() + 1, d[0]);
    info.type = loadBE32(p);
    info.creator = loadBE32(p + 4);
    const uint64_t dataLength = loadBE32(p + 10), resourceLength = loadBE32(p + 14);
    const uint64_t dataStart = headerBytes + 2;
    const uint64_t resourceStart = dataStart + dataLength + 2;
    // This has to come before the fork CRCs, which read straight from the buffer at these offsets.
    // The 64-bit lengths keep the sum from wrapping, and bytes left over at the end are accepted.
    if (resourceStart + resourceLength + 2 > d.size())
        return scan.damaged("the BinHex data is cut short: its forks run past its end");
    if (crc16(d.data() + dataStart, dataLength) != loadBE16(d.data() + dataStart + dataLength))
        return scan.damaged("the BinHex data fork's CRC does not match");
    if (crc16(d.data() + resourceStart, resourceLength) !=
        loadBE16(d.data() + resourceStart + resourceLength))
        return scan.damaged("the BinHex resource fork's CRC does not match");
    // The size is taken before the move below empties `d`. It cannot exceed the budget, because
    // the decoder was stopped at that same number.
    scan.decodedBudget -= d.size();
    // The scan takes the decoded bytes over, so the fork views made from them do not hang on the
    // decoder, which ends with this function.
    scan.owned.push_back(ownedSource(std::move(d)));
    const View whole(*scan.owned.back());
    View data, resource;
    if (!whole.sub(dataStart, dataLength, data) ||
        !whole.sub(resourceStart, resourceLength, resource))
        return scan.damaged("the BinHex forks could not be placed");
    return addForks(&data, &resource, info, depth, scan);
}

}  // namespace zed::archive
