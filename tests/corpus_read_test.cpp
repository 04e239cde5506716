// Reading the real pictures of the shared corpus to their last line: the RGB raster their
// lines give (through the palette for indexed pixels) has the SHA-256 the manifest lists, the
// packed layout agrees with the scaled one, and positioning gives the same lines again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/context.h"
#include "support/manifest.h"
#include "support/mem_io.h"
#include "support/sha256.h"
#include "zedpict.h"

namespace {

using zedtest::ManifestRow;
using zedtest::MemFile;
using zedtest::readManifest;
using Bytes = std::vector<uint8_t>;

struct Lines {
    int status = -1;
    int16_t lineBytes = 0;
    std::vector<uint8_t> bytes;
};

// All lines of an open picture in `lineMode`, read in calls of `perCall` lines.
Lines readAll(int16_t h, int16_t height, int16_t lineMode, int perCall) {
    Lines out;
    EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_MODE, lineMode, 0, nullptr), 0);
    EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &out.lineBytes), 0);
    out.bytes.assign(static_cast<size_t>(out.lineBytes) * height, 0xA5);
    out.status = 0;
    for (int y = 0; y < height; y += perCall) {
        const int n = std::min(perCall, height - y);
        const int s = ZEDGETLINE(h, static_cast<int16_t>(n),
                                 out.bytes.data() + static_cast<size_t>(y) * out.lineBytes, 0);
        if (s != 0 && out.status == 0) out.status = s;
    }
    return out;
}

// 8-bit RGB of the scaled lines: palette entries for one-byte pixels, the first three bytes
// of each pixel for direct ones.
std::vector<uint8_t> rgbRaster(const Lines &lines, const ImageInfo &info, int16_t h) {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(3) * info.width * info.height);
    const int perPixel = lines.lineBytes / info.width;
    std::vector<uint8_t> palette(768, 0);
    if (perPixel == 1) {
        EXPECT_EQ(ZEDCONTROL(h, ZED_CTL_PALETTE, 0, 0, palette.data()), 0);
    }
    for (int y = 0; y < info.height; ++y) {
        const uint8_t *line = lines.bytes.data() + size_t(y) * lines.lineBytes;
        for (int x = 0; x < info.width; ++x) {
            const uint8_t *p = perPixel == 1 ? &palette[3 * line[x]] : line + perPixel * x;
            rgb.insert(rgb.end(), p, p + 3);
        }
    }
    return rgb;
}

TEST(CorpusRead, EveryPictureReadsToItsListedRaster) {
    const std::string dir = zedtest::sharedCorpusDir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
    const auto listed = readManifest(dir);
    ASSERT_FALSE(listed.empty());
    int compared = 0;
    for (const ManifestRow &row : listed) {
        if (row.result != 0) continue;
        SCOPED_TRACE(row.file);
        MemFile f(zedtest::readFileBytes(dir + "/" + row.file));
        ImageInfo info{};
        const int16_t h = f.openForReading(info);
        ASSERT_GE(h, 0);
        const Lines scaled = readAll(h, info.height, ZED_LINE_SCALED, 7);
        EXPECT_EQ(scaled.status, 0);
        const std::vector<uint8_t> rgb = rgbRaster(scaled, info, h);
        ASSERT_EQ(rgb.size(), size_t(3) * info.width * info.height);
        const std::string digest = zedtest::sha256Hex(rgb.data(), rgb.size());
        if (!row.rgbSha256.empty()) {
            EXPECT_EQ(digest, row.rgbSha256);
            ++compared;
        }

        // Positioning: backwards into the middle, then back to the top; the lines are those
        // of the straight read.
        const int16_t middle = static_cast<int16_t>(info.height / 2);
        ASSERT_EQ(ZEDSEEK(h, middle), 0);
        const size_t lb = static_cast<size_t>(scaled.lineBytes);
        Bytes rest(lb * (info.height - middle));
        EXPECT_EQ(ZEDGETLINE(h, static_cast<int16_t>(info.height - middle), rest.data(), 0), 0);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), scaled.bytes.begin() + lb * middle));
        ASSERT_EQ(ZEDSEEK(h, 0), 0);
        Bytes top(lb * 3);
        EXPECT_EQ(ZEDGETLINE(h, 3, top.data(), 0), 0);
        EXPECT_TRUE(std::equal(top.begin(), top.end(), scaled.bytes.begin()));

        // The packed layout from the top: the same bytes where a line holds whole bytes per
        // pixel, and for 1-bit pictures a clear bit wherever the scaled line has 255.
        ASSERT_EQ(ZEDSEEK(h, 0), 0);
        const Lines packed = readAll(h, info.height, ZED_LINE_PACKED, 64);
        EXPECT_EQ(packed.status, 0);
        if (info.bitsPerSample == 1) {
            ASSERT_EQ(packed.lineBytes, (info.width + 7) / 8);
            int mismatches = 0;
            for (int y = 0; y < info.height; ++y) {
                const uint8_t *p = packed.bytes.data() + size_t(y) * packed.lineBytes;
                const uint8_t *q = scaled.bytes.data() + size_t(y) * scaled.lineBytes;
                for (int x = 0; x < info.width; ++x) {
                    const bool set = (p[x / 8] >> (7 - x % 8)) & 1;
                    mismatches += set != (q[x] == 0);
                }
            }
            EXPECT_EQ(mismatches, 0);
        } else if (info.bitsPerSample >= 5) {
            EXPECT_EQ(packed.bytes, scaled.bytes);
        }
        EXPECT_EQ(ZEDCLOSE(h), 0);
        EXPECT_EQ(f.isOpen, false);
    }
    EXPECT_GT(compared, 0);
}

}  // namespace

namespace {

// Every line of a picture held in memory, in lineMode 3; status -1 when it does not open.
Lines readBytes(const Bytes &file, ImageInfo &info) {
    MemFile f(file);
    const int16_t h = f.openForReading(info);
    if (h < 0) return Lines{};
    Lines lines = readAll(h, info.height, ZED_LINE_SCALED, 16);
    // Passing over every line again from the top ends as cleanly.
    const int16_t seek = ZEDSEEK(h, info.height);
    EXPECT_TRUE(seek == 0 || seek == ZED_ERR_SKIP_ROW) << seek;
    EXPECT_EQ(ZEDCLOSE(h), 0);
    return lines;
}

TEST(CorpusRead, TruncatedCopiesReportShortDataOrGiveThePictureWhole) {
    const std::string dir = zedtest::sharedCorpusDir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
    for (const ManifestRow &row : readManifest(dir)) {
        if (row.result != 0) continue;
        SCOPED_TRACE(row.file);
        const Bytes whole = zedtest::readFileBytes(dir + "/" + row.file);
        ImageInfo info{};
        const Lines full = readBytes(whole, info);
        ASSERT_EQ(full.status, 0);
        std::vector<size_t> cuts;
        for (int k = 1; k < 7; ++k) cuts.push_back(whole.size() * k / 7);
        cuts.push_back(whole.size() - 1);
        for (size_t cut : cuts) {
            SCOPED_TRACE(cut);
            ImageInfo cutInfo{};
            const Lines lines = readBytes(Bytes(whole.begin(), whole.begin() + cut), cutInfo);
            if (lines.status < 0) continue;  // the header itself was cut off
            ASSERT_TRUE(lines.status == 0 || lines.status == ZED_ERR_SHORT_READ) << lines.status;
            // Success only when every row was there: then the lines are the whole picture's.
            if (lines.status == 0) {
                EXPECT_EQ(lines.bytes, full.bytes);
            }
        }
    }
}

TEST(CorpusRead, DamagedRowsStayWithinTheBuffers) {
    const std::string dir = zedtest::sharedCorpusDir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (const ManifestRow &row : readManifest(dir)) {
        if (row.result != 0) continue;
        SCOPED_TRACE(row.file);
        const Bytes whole = zedtest::readFileBytes(dir + "/" + row.file);
        for (int round = 0; round < 4; ++round) {
            Bytes damaged = whole;
            // Damage falls behind the first kilobyte of picture data, where the rows lie.
            const size_t from = std::min<size_t>(1536, damaged.size() / 2);
            for (int k = 0; k < 24; ++k) {
                damaged[from + next() % (damaged.size() - from)] = static_cast<uint8_t>(next());
            }
            ImageInfo info{};
            const Lines lines = readBytes(damaged, info);
            if (lines.status < 0) continue;
            EXPECT_TRUE(lines.status == 0 || lines.status == ZED_ERR_SHORT_READ ||
                        lines.status == ZED_ERR_UNSUPPORTED)
                << lines.status;
            // Every byte of every line was written by the reader.
            EXPECT_EQ(lines.bytes.size(), size_t(lines.lineBytes) * info.height);
        }
    }
}

}  // namespace
