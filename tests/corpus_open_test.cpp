// Opening the real pictures of the shared corpus: each opens with the result and ImageInfo its
// manifest lists, and every truncated copy opens or fails cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/context.h"
#include "support/manifest.h"
#include "support/mem_io.h"
#include "zedpict.h"

namespace {

using zedtest::ManifestRow;
using zedtest::MemFile;
using zedtest::readManifest;

// The open of a listed picture answers the listed result and, when it opens, the listed
// ImageInfo; an open picture is closed again.
void expectAsListed(int16_t h, const ImageInfo &info, const ManifestRow &row) {
    if (row.result == 0) {
        ASSERT_GE(h, 0);
        EXPECT_EQ(info.width, row.width);
        EXPECT_EQ(info.height, row.height);
        EXPECT_EQ(info.colorType, row.colorType);
        EXPECT_EQ(info.bitsPerSample, row.bitsPerSample);
        EXPECT_EQ(info.compression, row.compression);
        EXPECT_EQ(ZEDCLOSE(h), 0);
    } else {
        EXPECT_EQ(h, row.result);
    }
}

// A damaged copy opens with a size or fails with one of the open's refusals; either way the
// file is closed once and nothing stays allocated.
void expectOpensOrFailsCleanly(MemFile &f) {
    const int before = zed::testhooks::liveAllocations();
    ImageInfo info{};
    const int16_t h = f.openForReading(info);
    if (h >= 0) {
        EXPECT_GT(info.width, 0);
        EXPECT_GT(info.height, 0);
        EXPECT_EQ(ZEDCLOSE(h), 0);
    } else {
        EXPECT_TRUE(h == -ZED_ERR_NOT_PICT || h == -ZED_ERR_UNSUPPORTED || h == -ZED_ERR_QUICKTIME)
            << h;
    }
    ASSERT_EQ(f.closes(), 1);
    ASSERT_EQ(zed::testhooks::liveAllocations(), before);
}

TEST(CorpusOpen, EveryManifestFileOpensAsListed) {
    const std::string dir = zedtest::sharedCorpusDir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
    const auto rows = readManifest(dir);
    ASSERT_FALSE(rows.empty());
    for (const ManifestRow &row : rows) {
        SCOPED_TRACE(row.file);
        MemFile f(zedtest::readFileBytes(dir + "/" + row.file));
        ASSERT_FALSE(f.data.empty());
        const int before = zed::testhooks::liveAllocations();
        ImageInfo info{};
        const int16_t h = f.openForReading(info);
        ASSERT_NO_FATAL_FAILURE(expectAsListed(h, info, row));
        EXPECT_EQ(f.closes(), 1);
        EXPECT_EQ(zed::testhooks::liveAllocations(), before);
    }
}

// Every prefix of each file at a spread of lengths (all of the first 1200 bytes, where the
// headers are, then a coarser step) opens or fails; either way the file is closed once and
// nothing stays allocated.
TEST(CorpusOpen, TruncatedCopiesOpenOrFailCleanly) {
    const std::string dir = zedtest::sharedCorpusDir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
    for (const ManifestRow &row : readManifest(dir)) {
        SCOPED_TRACE(row.file);
        const auto whole = zedtest::readFileBytes(dir + "/" + row.file);
        const size_t step = whole.size() / 97 + 1;
        for (size_t len = 0; len < whole.size(); len += len < 1200 ? 1 : step) {
            SCOPED_TRACE(len);
            MemFile f(std::vector<uint8_t>(whole.begin(), whole.begin() + len));
            ASSERT_NO_FATAL_FAILURE(expectOpensOrFailsCleanly(f));
        }
    }
}

// The same through the default file access, from the files on disk.
TEST(CorpusOpen, EveryManifestFileOpensByNameAsListed) {
    const std::string dir = zedtest::sharedCorpusDir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
    for (const ManifestRow &row : readManifest(dir)) {
        SCOPED_TRACE(row.file);
        const std::string path = dir + "/" + row.file;
        const int before = zed::testhooks::liveAllocations();
        ImageInfo info{};
        const int16_t h = ZEDOPEN(path.c_str(), ZED_MODE_READ, &info);
        ASSERT_NO_FATAL_FAILURE(expectAsListed(h, info, row));
        EXPECT_EQ(zed::testhooks::liveAllocations(), before);
    }
}

// The open reads fields one at a time and passes over everything else by seeks: no read is
// larger than a PixMap record except the one of the colour table's entries.
TEST(CorpusOpen, OpenReadsOnlyHeaderFields) {
    const std::string dir = zedtest::sharedCorpusDir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
    for (const ManifestRow &row : readManifest(dir)) {
        SCOPED_TRACE(row.file);
        MemFile f(zedtest::readFileBytes(dir + "/" + row.file));
        ImageInfo info{};
        const int16_t h = f.openForReading(info);
        if (h >= 0) {
            EXPECT_EQ(ZEDCLOSE(h), 0);
        }
        ASSERT_FALSE(f.log.empty());
        EXPECT_EQ(f.log[0].op, zedtest::IoOp::Open);
        EXPECT_EQ(f.log[0].arg, ZED_O_BINARY);
        EXPECT_EQ(f.opens(), 1);
        int large = 0;
        for (const zedtest::IoCall &c : f.log) {
            if (c.op != zedtest::IoOp::Read) continue;
            EXPECT_LE(c.arg, 2048);
            if (c.arg > 46) ++large;
        }
        EXPECT_LE(large, 1);
        EXPECT_EQ(f.count(zedtest::IoOp::Write), 0);
    }
}

// Single bytes of the header region overwritten: every copy opens or fails with one of the
// open's codes, closes its file once and releases everything (the sanitizer build checks
// that no copy makes the open reach outside its buffers).
TEST(CorpusOpen, CorruptedHeaderBytesOpenOrFailCleanly) {
    const std::string dir = zedtest::sharedCorpusDir();
    if (dir.empty()) GTEST_SKIP() << "shared corpus not present";
    for (const ManifestRow &row : readManifest(dir)) {
        SCOPED_TRACE(row.file);
        const auto whole = zedtest::readFileBytes(dir + "/" + row.file);
        // The header region: up to the first row of a picture that opens, else a window.
        size_t end = std::min<size_t>(whole.size(), 512 + 1024);
        {
            MemFile f(whole);
            ImageInfo info{};
            const int16_t h = f.openForReading(info);
            if (h >= 0) {
                end = std::min<size_t>(end, static_cast<size_t>(f.pos));
                EXPECT_EQ(ZEDCLOSE(h), 0);
            }
        }
        for (size_t at = 512; at < end; ++at) {
            for (uint8_t value :
                 {uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(whole[at] ^ 0x81)}) {
                if (value == whole[at]) continue;
                SCOPED_TRACE(std::to_string(at) + " = " + std::to_string(value));
                std::vector<uint8_t> bytes = whole;
                bytes[at] = value;
                MemFile f(std::move(bytes));
                ASSERT_NO_FATAL_FAILURE(expectOpensOrFailsCleanly(f));
            }
        }
    }
}

}  // namespace
