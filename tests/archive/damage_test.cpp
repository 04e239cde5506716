// Damaged containers: links that loop, maps that point outside their forks, files cut short.
// Each fails with a clear message, or lists fewer pictures with a warning; none hangs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures.h"

namespace {

using namespace archivetest;

uint32_t get16(const Bytes &b, size_t at) {
    return uint32_t{b[at]} << 8 | b[at + 1];
}
uint32_t get32(const Bytes &b, size_t at) {
    return get16(b, at) << 16 | get16(b, at + 2);
}
void put32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

Bytes pictFork() {
    return zedtest::resourceFork({{"PICT", 128, "One", 0, indexedPicture(20, 10, 7).bare},
                                  {"PICT", 129, "Two", 0, drawnPicture(30, 20).bare}});
}

struct Outcome {
    int status;
    std::string message;
    size_t count;
};

// Opens the bytes and draws every entry: whatever the damage, each call returns.
Outcome openAndDraw(const Bytes &b) {
    ZedArchive *a = zedArchiveNew();
    Outcome o{zedArchiveOpenMemory(a, b.data(), b.size()), zedArchiveMessage(a),
              zedArchiveCount(a)};
    for (size_t i = 0; i < o.count; ++i) (void)drawEntry(a, i);
    zedArchiveFree(a);
    return o;
}

void expectDamaged(const Bytes &b, const char *words) {
    const Outcome o = openAndDraw(b);
    EXPECT_EQ(o.status, ZED_RENDER_ERR_DAMAGED) << o.message;
    EXPECT_NE(o.message.find(words), std::string::npos) << o.message;
    EXPECT_EQ(o.count, 0u);
}

TEST(ArchiveDamage, ResourceMapPointingOutsideItsFork) {
    const Bytes fork = pictFork();
    const zedtest::ForkLayout l = zedtest::forkLayout(fork);
    const size_t ref = l.mapOffset + l.firstReference;
    struct Case {
        const char *name;
        size_t at;
        uint32_t value;
        const char *words;
    };
    for (const Case &c : {
             Case{"data offset past the data", ref + 4, 0x00FFFFF0, "outside"},
             Case{"name offset past the map", ref, (128u << 16) | 0x7000,
                  "outside the resource map"},
             Case{"map length past the fork", 12, 0x00100000, "cut short"},
             Case{"type list offset past the map", l.mapOffset + 24, 0x7FF00000, "type list"},
         }) {
        SCOPED_TRACE(c.name);
        Bytes b = fork;
        put32(b, c.at, c.value);
        expectDamaged(b, c.words);
    }
    // A resource's length running past the data.
    Bytes b = fork;
    put32(b, l.dataOffset, 0x01000000);
    expectDamaged(b, "runs past");
}

TEST(ArchiveDamage, MacBinaryAndBinHexChecks) {
    const Bytes mb = zedtest::macBinary("Game", "APPL", "GAME", {}, pictFork());
    // Forks running past the end, with the header's CRC right.
    expectDamaged(Bytes(mb.begin(), mb.begin() + 300), "cut short");
    // A wrong CRC and nonzero MacBinary II fields: not MacBinary at all.
    Bytes bad = mb;
    bad[125] ^= 1;
    EXPECT_EQ(openAndDraw(bad).status, ZED_RENDER_ERR_NOT_PICT);
    // A damaged resource fork beside a data fork picture: the picture, with a warning.
    Bytes fork = pictFork();
    put32(fork, zedtest::forkLayout(fork).mapOffset + zedtest::forkLayout(fork).firstReference + 4,
          0x00FFFFF0);
    const Bytes both =
        zedtest::macBinary("Game", "APPL", "GAME", indexedPicture(8, 8, 9).file, fork);
    ZedArchive *a = zedArchiveNew();
    ASSERT_EQ(zedArchiveOpenMemory(a, both.data(), both.size()), ZED_RENDER_OK);
    EXPECT_EQ(zedArchiveCount(a), 1u);
    EXPECT_EQ(zedArchiveHasWarning(a), 1);
    EXPECT_NE(std::string(zedArchiveMessage(a)).find("outside"), std::string::npos);
    zedArchiveFree(a);

    if (!haveTool("binhex")) GTEST_SKIP() << "macutils' binhex is not installed";
    Scratch s;
    s.write("g.bin", mb);
    ASSERT_TRUE(s.run("binhex g.bin > g.hqx"));
    const Bytes hqx = s.read("g.hqx");
    // A character changed inside the data: a CRC (or the coding) catches it.
    const size_t start = std::string(hqx.begin(), hqx.end()).find(':');
    ASSERT_NE(start, std::string::npos);
    for (const size_t at : {start + 3, start + 40, hqx.size() / 2, hqx.size() - 12}) {
        Bytes b = hqx;
        b[at] = b[at] == 'a' ? 'b' : 'a';
        if (b[at - 1] == '\n' || hqx[at] == '\n' || hqx[at] == ':') continue;
        const Outcome o = openAndDraw(b);
        EXPECT_EQ(o.status, ZED_RENDER_ERR_DAMAGED) << at << ": " << o.message;
    }
    expectDamaged(Bytes(hqx.begin(), hqx.begin() + static_cast<long>(hqx.size() * 2 / 3)),
                  "BinHex");
}

TEST(ArchiveDamage, TruncatedAtManyPointsNeverHangs) {
    const Bytes fork = pictFork();
    const std::vector<Bytes> containers{
        fork,
        zedtest::macBinary("Game", "APPL", "GAME", indexedPicture(9, 9, 1).file, fork),
        zedtest::appleSingle("Game", "APPL", "GAME", indexedPicture(9, 9, 1).file, fork),
        zedtest::appleSingle("Game", "APPL", "GAME", {}, fork, true),
    };
    for (const Bytes &c : containers) {
        for (size_t n = 0; n < c.size(); n += 1 + c.size() / 97) {
            const Outcome o = openAndDraw(Bytes(c.begin(), c.begin() + static_cast<long>(n)));
            // A cut that leaves a picture found whole is fine; a cut fork never lists a picture
            // that runs past its end.
            if (o.status == ZED_RENDER_OK) {
                EXPECT_LE(o.count, 3u) << n;
            } else {
                EXPECT_STRNE(o.message.c_str(), "") << n;
            }
        }
    }
}

// HFS damage on an image made by hfsutils.
class HfsDamage : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveTool("hformat")) GTEST_SKIP() << "hfsutils are not installed";
        s_.write("one.pict", indexedPicture(30, 20, 5).file);
        s_.write("two.pict", drawnPicture(40, 30).file);
        ASSERT_TRUE(
            s_.run("dd if=/dev/zero of=v.img bs=1k count=800 && hformat -l D v.img && "
                   "hcopy -r one.pict :One && hcopy -r two.pict :Two && humount"));
        image_ = s_.read("v.img");
        // The catalog file's first extent, from the Master Directory Block.
        const uint32_t blockSize = get32(image_, 1024 + 20);
        const uint32_t firstBlock = get16(image_, 1024 + 28) * 512;
        catalog_ = firstBlock + get16(image_, 1024 + 150) * blockSize;
        firstLeaf_ = get32(image_, catalog_ + 14 + 10);
        ASSERT_GT(firstLeaf_, 0u);
    }
    size_t node(uint32_t n) const { return catalog_ + size_t{n} * 512; }
    Scratch s_;
    Bytes image_;
    size_t catalog_ = 0;
    uint32_t firstLeaf_ = 0;
};

TEST_F(HfsDamage, WholeImageReads) {
    const Outcome o = openAndDraw(image_);
    ASSERT_EQ(o.status, ZED_RENDER_OK) << o.message;
    EXPECT_EQ(o.count, 2u);
}

TEST_F(HfsDamage, LeafLinkLoopingBack) {
    Bytes b = image_;
    put32(b, node(firstLeaf_), firstLeaf_);
    expectDamaged(b, "loop");
}

TEST_F(HfsDamage, LeafLinkPastTheTree) {
    Bytes b = image_;
    put32(b, node(firstLeaf_), 0x00FFFFFF);
    expectDamaged(b, "past its");
    // The header's first leaf no leaf at all: the header node itself.
    b = image_;
    put32(b, catalog_ + 14 + 10, 0);
    put32(b, node(firstLeaf_), 0);
    const Outcome o = openAndDraw(b);
    EXPECT_EQ(o.status, ZED_RENDER_OK);  // an empty catalog: a volume with no pictures
    EXPECT_EQ(o.count, 0u);
}

TEST_F(HfsDamage, RecordOffsetsOutsideTheNode) {
    Bytes b = image_;
    b[node(firstLeaf_) + 510] = 0x7F;
    expectDamaged(b, "record outside");
}

TEST_F(HfsDamage, ExtentsPastTheVolume) {
    Bytes b = image_;
    b[1024 + 150] = 0xFF;  // the catalog's first extent starts past the blocks
    expectDamaged(b, "catalog");
}

TEST_F(HfsDamage, TruncatedAtManyPoints) {
    for (size_t n = 0; n < image_.size(); n += image_.size() / 61 + 1) {
        const Outcome o = openAndDraw(Bytes(image_.begin(), image_.begin() + static_cast<long>(n)));
        if (o.status != ZED_RENDER_OK) {
            EXPECT_STRNE(o.message.c_str(), "") << n;
        }
    }
    // Cut inside the catalog: the volume is damaged.
    const Outcome o =
        openAndDraw(Bytes(image_.begin(), image_.begin() + static_cast<long>(catalog_ + 700)));
    EXPECT_EQ(o.status, ZED_RENDER_ERR_DAMAGED) << o.message;
}

}  // namespace
