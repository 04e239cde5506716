// Every container kind: the pictures found are exactly those put in, and each draws as the
// same picture alone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "archive/hfs.h"
#include "fixtures.h"

namespace {

using namespace archivetest;
using zedtest::MacBinaryVersion;
using zedtest::Resource;

// Pictures of several kinds: pixels streamed by the line module, pixels drawn on a canvas
// (too wide to stream unscaled is not needed: a drawn picture is), shapes.
struct Set {
    // These sizes and third arguments make the pictures differ from one another, so an entry
    // matched with the wrong picture has different pixels. Each picture is used in two forms:
    // `file`, with the 512-byte file header, and `bare`, the same bytes without it, as a resource
    // stores them.
    Picture title = indexedPicture(40, 30, 1);
    Picture second = indexedPicture(17, 9, 2);
    Picture named = drawnPicture(50, 40);
    Picture dataFork = indexedPicture(24, 24, 3);
    Picture big = indexedPicture(320, 330, 4);  // over 100 KB: many extents in a volume
};
// Built on the first call and kept until the program ends. The expected lists hold plain pointers
// into this set, so it must not become a temporary or a per-test copy.
const Set &pictures() {
    static const Set s;
    return s;
}

// A fork with 'PICT' resources among others; a MacRoman name ("Côte", 0x99 for ô).
Bytes gameFork() {
    // The pictures stand in the order 128, 129, -4000, with a TEXT and a 'snd ' resource between
    // them that must not be listed. Tests address entries by index in this order: 0 is `title`,
    // and 3 is one past the end.
    const Set &p = pictures();
    return zedtest::resourceFork({
        {"TEXT", 128, "", 0, Bytes{'h', 'i'}},
        {"PICT", 128, "Title", 0, p.title.bare},
        {"snd ", 5, "beep", 0, Bytes(30, 7)},
        {"PICT", 129, "", 0, p.second.bare},
        {"PICT", -4000, "C\x99te", 0x20, p.named.bare},
    });
}

// The listing that gameFork() must give, so the two change together. Names are expected in UTF-8:
// the MacRoman byte 0x99 comes back as the two bytes C3 B4.
std::vector<Expected> gameEntries(const std::string &path, int container) {
    const Set &p = pictures();
    return {{ZED_ARCHIVE_RESOURCE, 128, "Title", &p.title, path, container},
            {ZED_ARCHIVE_RESOURCE, 129, "", &p.second, path, container},
            {ZED_ARCHIVE_RESOURCE, -4000, "C\xC3\xB4te", &p.named, path, container}};
}

// Takes the list by value, so the caller's temporary is extended and handed back. The data fork
// has no resource id or name, hence 0 and an empty string.
std::vector<Expected> withDataFork(std::vector<Expected> v, const std::string &path,
                                   int container) {
    v.push_back({ZED_ARCHIVE_DATA_FORK, 0, "", &pictures().dataFork, path, container});
    return v;
}

// A picture whose frame is empty: no picture by its content, listed by its Finder type alone,
// and drawn (or refused) as the renderer would the same bytes as a file.
const Picture &oddPicture() {
    // Made once by a lambda run in the initializer, because `p` is const and the bytes have to be
    // patched first. The entries that point to it rely on its static lifetime.
    static const Picture p = [] {
        Picture q = indexedPicture(10, 10, 5);
        // After the 512-byte header come picSize (bytes 0-1), then top, left, bottom and right at
        // 2, 4, 6 and 8. Copying bytes 2-3 over 6-7 makes the height 0 and leaves the width alone.
        q.file[512 + 6] = q.file[512 + 2];  // bottom = top
        q.file[512 + 7] = q.file[512 + 3];
        // `bare` was filled before the patch, so it is cut again from `file`; otherwise the two
        // forms would show different frames.
        q.bare.assign(q.file.begin() + 512, q.file.end());
        return q;
    }();
    return p;
}

// `make` and `expected` are functions, not values, so a container is built only when its case
// runs. `kind` is the outermost container, as zedArchiveKind reports it.
struct FileCase {
    const char *name;
    std::function<Bytes()> make;
    int kind;
    std::function<std::vector<Expected>()> expected;
};

// The lambdas run after this function has returned. That works because what they capture through
// `p` is the static set; capturing a local object the same way would leave them with a dangling
// reference.
std::vector<FileCase> fileCases() {
    const Set &p = pictures();
    return {
        {"picture file", [&] { return p.title.file; }, ZED_ARCHIVE_PICTURE,
         [&] {
             return std::vector<Expected>{{0, 0, "", &p.title, "", ZED_ARCHIVE_PICTURE}};
         }},
        {"picture without its file header", [&] { return p.named.bare; }, ZED_ARCHIVE_PICTURE,
         [&] {
             // The listing is the same as for a file with its header: the missing 512 bytes change
             // neither the kind nor the entry.
             return std::vector<Expected>{{0, 0, "", &p.named, "", ZED_ARCHIVE_PICTURE}};
         }},
        {"resource fork", gameFork, ZED_ARCHIVE_RESOURCE_FORK,
         [] { return gameEntries("", ZED_ARCHIVE_RESOURCE_FORK); }},
        {"MacBinary I",
         [&] {
             return zedtest::macBinary("Game", "APPL", "GAME", p.dataFork.file, gameFork(),
                                       MacBinaryVersion::I);
         },
         ZED_ARCHIVE_MACBINARY,
         [] {
             // All three MacBinary cases with both forks expect this same list, so neither the
             // header version nor a secondary header may change what is found. The path "Game" is
             // the name given to the MacBinary header.
             return withDataFork(gameEntries("Game", ZED_ARCHIVE_MACBINARY), "Game",
                                 ZED_ARCHIVE_MACBINARY);
         }},
        {"MacBinary II",
         [&] { return zedtest::macBinary("Game", "APPL", "GAME", p.dataFork.file, gameFork()); },
         ZED_ARCHIVE_MACBINARY,
         [] {
             return withDataFork(gameEntries("Game", ZED_ARCHIVE_MACBINARY), "Game",
                                 ZED_ARCHIVE_MACBINARY);
         }},
        {"MacBinary II with a secondary header",
         [&] {
             // MacBinary pads its parts to multiples of 128 bytes. A secondary header of 200 bytes
             // therefore takes 256, and the data fork starts at 128 + 256 = 384; a reader that
             // skips exactly 200 bytes, or none, misses both forks.
             return zedtest::macBinary("Game", "APPL", "GAME", p.dataFork.file, gameFork(),
                                       MacBinaryVersion::II, 200);
         },
         ZED_ARCHIVE_MACBINARY,
         [] {
             return withDataFork(gameEntries("Game", ZED_ARCHIVE_MACBINARY), "Game",
                                 ZED_ARCHIVE_MACBINARY);
         }},
        {"MacBinary III, resource fork only",
         [&] {
             // The empty data fork must not produce an entry, so only the three resources are
             // expected. The byte 0xA5 in the file name is the MacRoman bullet, E2 80 A2 in UTF-8.
             return zedtest::macBinary("Glider \xA5 Rsrc", "rsrc", "RSED", {}, gameFork(),
                                       MacBinaryVersion::III);
         },
         ZED_ARCHIVE_MACBINARY,
         [] { return gameEntries("Glider \xE2\x80\xA2 Rsrc", ZED_ARCHIVE_MACBINARY); }},
        {"MacBinary data fork without its file header",
         [&] { return zedtest::macBinary("Art", "PICT", "ttxt", p.named.bare, {}); },
         ZED_ARCHIVE_MACBINARY,
         [&] {
             return std::vector<Expected>{{0, 0, "", &p.named, "Art", ZED_ARCHIVE_MACBINARY}};
         }},
        {"MacBinary data fork marked 'PICT' whose content is no picture",
         [&] { return zedtest::macBinary("Odd", "PICT", "ttxt", oddPicture().file, {}); },
         ZED_ARCHIVE_MACBINARY,
         [&] {
             // Contrast with the case before: there the content is recognised as a picture, here
             // only the Finder type 'PICT' puts the entry in the list.
             return std::vector<Expected>{
                 {0, 0, "", &oddPicture(), "Odd", ZED_ARCHIVE_MACBINARY, false}};
         }},
        {"AppleSingle",
         [&] { return zedtest::appleSingle("Game", "APPL", "GAME", p.dataFork.file, gameFork()); },
         ZED_ARCHIVE_APPLESINGLE,
         [] {
             return withDataFork(gameEntries("Game", ZED_ARCHIVE_APPLESINGLE), "Game",
                                 ZED_ARCHIVE_APPLESINGLE);
         }},
        {"AppleDouble",
         [&] { return zedtest::appleSingle("Game", "APPL", "GAME", {}, gameFork(), true); },
         ZED_ARCHIVE_APPLEDOUBLE, [] { return gameEntries("Game", ZED_ARCHIVE_APPLEDOUBLE); }},
    };
}

TEST(Archive, EveryFileKindListsAndDrawsItsPictures) {
    // A failed ASSERT leaves the whole test, so the cases after it do not run; the trace names the
    // one that failed. A failed EXPECT lets the loop go on.
    for (const FileCase &c : fileCases()) {
        SCOPED_TRACE(c.name);
        // Declared before the archive and in scope until after zedArchiveFree, so the test holds
        // whether the archive copies the bytes or keeps a pointer to them.
        const Bytes bytes = c.make();
        ZedArchive *a = zedArchiveNew();
        ASSERT_EQ(zedArchiveOpenMemory(a, bytes.data(), bytes.size()), ZED_RENDER_OK)
            << zedArchiveMessage(a);
        EXPECT_EQ(zedArchiveKind(a), c.kind);
        EXPECT_EQ(zedArchiveHasWarning(a), 0) << zedArchiveMessage(a);
        expectEntries(a, c.expected());
        zedArchiveFree(a);
    }
}

TEST(Archive, FinderCodesAndKindTexts) {
    const Bytes mb = zedtest::macBinary("Game", "APPL", "GA\xA9M", {}, gameFork());
    ZedArchive *a = zedArchiveNew();
    ASSERT_EQ(zedArchiveOpenMemory(a, mb.data(), mb.size()), ZED_RENDER_OK);
    ZedArchiveEntry e;
    ASSERT_EQ(zedArchiveGetEntry(a, 0, &e), ZED_RENDER_OK);
    // The four characters as one big-endian number: 'A' 0x41, 'P' 0x50, 'P' 0x50, 'L' 0x4C. The
    // text forms are converted to UTF-8, so the creator's MacRoman 0xA9 becomes C2 A9 and its text
    // is five bytes long.
    EXPECT_EQ(e.type, 0x4150504Cu);
    EXPECT_STREQ(e.typeText, "APPL");
    EXPECT_STREQ(e.creatorText, "GA\xC2\xA9M");
    // The fork holds three pictures and the data fork is empty, so 2 is the last valid index.
    EXPECT_EQ(zedArchiveGetEntry(a, 3, &e), ZED_RENDER_ERR_ARGUMENT);
    EXPECT_STREQ(zedArchiveKindText(zedArchiveKind(a)), "MacBinary");
    EXPECT_STREQ(zedArchiveKindText(99), "unknown kind");
    zedArchiveFree(a);
}

TEST(Archive, AppleDoubleFileBesideItsDataFork) {
    Scratch s;
    s.write("._Game", zedtest::appleSingle("Game", "APPL", "GAME", {}, gameFork(), true));
    ZedArchive *a = zedArchiveNew();
    // No data fork file is written beside "._Game"; the resources must be listed without one.
    ASSERT_EQ(zedArchiveOpenFile(a, s.path("._Game").c_str()), ZED_RENDER_OK);
    EXPECT_EQ(zedArchiveKind(a), ZED_ARCHIVE_APPLEDOUBLE);
    expectEntries(a, gameEntries("Game", ZED_ARCHIVE_APPLEDOUBLE));
    // An archive context can be opened once. The second open is refused even though the file is
    // the same and readable, which is why the missing-file check below starts from a new context.
    EXPECT_EQ(zedArchiveOpenFile(a, s.path("._Game").c_str()), ZED_RENDER_ERR_ARGUMENT);
    zedArchiveFree(a);
    a = zedArchiveNew();
    EXPECT_EQ(zedArchiveOpenFile(a, s.path("missing").c_str()), ZED_RENDER_ERR_IO);
    EXPECT_STRNE(zedArchiveMessage(a), "");
    zedArchiveFree(a);
}

TEST(Archive, BinHexFromMacutils) {
    if (!haveTool("binhex")) GTEST_SKIP() << "macutils' binhex is not installed";
    Scratch s;
    s.write("Game.bin",
            zedtest::macBinary("Game", "APPL", "GAME", pictures().dataFork.file, gameFork()));
    ASSERT_TRUE(s.run("binhex Game.bin > Game.hqx"));
    const Bytes hqx = s.read("Game.hqx");
    // The shell creates Game.hqx even when binhex prints nothing, so the size is checked before
    // the archive code is blamed.
    ASSERT_GT(hqx.size(), 100u);
    ZedArchive *a = zedArchiveNew();
    ASSERT_EQ(zedArchiveOpenFile(a, s.path("Game.hqx").c_str()), ZED_RENDER_OK)
        << zedArchiveMessage(a);
    EXPECT_EQ(zedArchiveKind(a), ZED_ARCHIVE_BINHEX);
    expectEntries(
        a, withDataFork(gameEntries("Game", ZED_ARCHIVE_BINHEX), "Game", ZED_ARCHIVE_BINHEX));
    zedArchiveFree(a);
}

TEST(Archive, CompressedResourceListedNotDrawn) {
    Bytes squeezed{0xA8, 0x9F, 0x65, 0x72, 0, 18, 8, 1, 0, 0, 4, 0};
    // The rest is filler: the entry is meant to be refused before its data matters, so it need not
    // decompress to anything.
    squeezed.resize(64, 0x55);
    const Bytes fork = zedtest::resourceFork(
        {{"PICT", 300, "", 0x01, squeezed}, {"PICT", 301, "", 0, pictures().title.bare}});
    ZedArchive *a = zedArchiveNew();
    ASSERT_EQ(zedArchiveOpenMemory(a, fork.data(), fork.size()), ZED_RENDER_OK);
    // Both resources count. A compressed picture stays in the list with its id, so that a user can
    // see it is there, and is refused only when it is opened for drawing.
    ASSERT_EQ(zedArchiveCount(a), 2u);
    ZedArchiveEntry e;
    ASSERT_EQ(zedArchiveGetEntry(a, 0, &e), ZED_RENDER_OK);
    EXPECT_EQ(e.compressed, 1);
    EXPECT_EQ(e.resourceId, 300);
    ZedRender *r = zedRenderNew();
    EXPECT_EQ(zedRenderOpenArchiveEntry(r, a, 0), ZED_RENDER_ERR_UNSUPPORTED);
    EXPECT_NE(std::strstr(zedRenderMessage(r), "compressed"), nullptr);
    zedRenderFree(r);
    // The refusal concerns one entry; its uncompressed neighbour in the same archive still draws.
    EXPECT_EQ(drawEntry(a, 1).status, ZED_RENDER_OK);
    zedArchiveFree(a);
}

TEST(Archive, ReadEntryCopiesRangesAndRefusesMisuse) {
    const Bytes fork = gameFork();
    ZedArchive *a = zedArchiveNew();
    ASSERT_EQ(zedArchiveOpenMemory(a, fork.data(), fork.size()), ZED_RENDER_OK);
    const Bytes &bare = pictures().title.bare;
    uint8_t buf[600];
    size_t got = 0;
    // From inside the header across into the picture.
    ASSERT_EQ(zedArchiveReadEntry(a, 0, ZED_ARCHIVE_FILE_HEADER, 500, buf, 40, &got),
              ZED_RENDER_OK);
    ASSERT_EQ(got, 40u);
    EXPECT_EQ(Bytes(buf, buf + 12), Bytes(12, 0));
    EXPECT_EQ(Bytes(buf + 12, buf + 40), Bytes(bare.begin(), bare.begin() + 28));
    // Without the flag, offsets count from the picture itself. Asking for more than is left is no
    // error: five bytes before the end, a request for 100 succeeds with `got` = 5, and an offset
    // past the end succeeds with 0. Callers must look at `got`, not only at the status.
    ASSERT_EQ(zedArchiveReadEntry(a, 0, 0, bare.size() - 5, buf, 100, &got), ZED_RENDER_OK);
    EXPECT_EQ(got, 5u);
    ASSERT_EQ(zedArchiveReadEntry(a, 0, 0, bare.size() + 5, buf, 100, &got), ZED_RENDER_OK);
    EXPECT_EQ(got, 0u);
    // Misuse is an error, unlike reading past the end: an index out of range, an unknown flag
    // value (4) and a null archive.
    EXPECT_EQ(zedArchiveReadEntry(a, 9, 0, 0, buf, 1, &got), ZED_RENDER_ERR_ARGUMENT);
    EXPECT_EQ(zedArchiveReadEntry(a, 0, 4, 0, buf, 1, &got), ZED_RENDER_ERR_ARGUMENT);
    EXPECT_EQ(zedArchiveReadEntry(nullptr, 0, 0, 0, buf, 1, &got), ZED_RENDER_ERR_ARGUMENT);
    ZedRender *r = zedRenderNew();
    // An open refused for its index leaves the render context usable, so the next open succeeds.
    // After that success the context is taken, and a further valid index is refused.
    EXPECT_EQ(zedRenderOpenArchiveEntry(r, a, 3), ZED_RENDER_ERR_ARGUMENT);
    EXPECT_EQ(zedRenderOpenArchiveEntry(r, a, 0), ZED_RENDER_OK);
    EXPECT_EQ(zedRenderOpenArchiveEntry(r, a, 1), ZED_RENDER_ERR_ARGUMENT);  // opened already
    zedRenderFree(r);
    zedArchiveFree(a);
    // The query functions accept a null archive and answer as for one with nothing open: kind -1,
    // no entries, an empty message.
    EXPECT_EQ(zedArchiveKind(nullptr), -1);
    EXPECT_EQ(zedArchiveCount(nullptr), 0u);
    EXPECT_STREQ(zedArchiveMessage(nullptr), "");
}

TEST(Archive, ContainerWithoutPicturesOpensEmpty) {
    const Bytes text =
        zedtest::macBinary("Notes", "TEXT", "ttxt", Bytes(700, 'n'),
                           zedtest::resourceFork({{"STR ", 1, "", 0, Bytes{1, 'a'}}}));
    ZedArchive *a = zedArchiveNew();
    // A container that is recognised but holds no picture opens successfully with zero entries and
    // no warning. Input that is not recognised at all gives ZED_RENDER_ERR_NOT_PICT and kind -1,
    // as the next test checks.
    ASSERT_EQ(zedArchiveOpenMemory(a, text.data(), text.size()), ZED_RENDER_OK);
    EXPECT_EQ(zedArchiveKind(a), ZED_ARCHIVE_MACBINARY);
    EXPECT_EQ(zedArchiveCount(a), 0u);
    EXPECT_EQ(zedArchiveHasWarning(a), 0);
    zedArchiveFree(a);
}

TEST(Archive, NeitherPictureNorContainer) {
    // Three ways to have nothing to recognise: no bytes at all, plain letters long enough to reach
    // past offset 1024, and zeros too few for a 128-byte MacBinary header.
    for (const Bytes &b : {Bytes(), Bytes(3000, 0x41), Bytes(100, 0)}) {
        ZedArchive *a = zedArchiveNew();
        EXPECT_EQ(zedArchiveOpenMemory(a, b.data(), b.size()), ZED_RENDER_ERR_NOT_PICT);
        EXPECT_STRNE(zedArchiveMessage(a), "");
        EXPECT_EQ(zedArchiveCount(a), 0u);
        EXPECT_EQ(zedArchiveKind(a), -1);
        zedArchiveFree(a);
    }
}

// An HFS volume made by hfsutils: a picture file with no extension marked 'PICT', a file with
// a resource fork (copied in from MacBinary), a MacBinary file kept as it is (looked into), a
// text file, and a picture over many extents, in a folder.
class HfsVolumeTest : public ::testing::Test {
  protected:
    // Runs once for the suite, because filling a volume is slow work to repeat for each test.
    // Returning early leaves `scratch_` null, which is how SetUp tells missing tools from commands
    // that failed.
    static void SetUpTestSuite() {
        if (!haveTool("hformat") || !haveTool("hcopy")) return;
        scratch_ = new Scratch();
        Scratch &s = *scratch_;
        const Set &p = pictures();
        s.write("title.pict", p.title.file);
        s.write("big.pict", p.big.file);
        s.write("game.bin",
                zedtest::macBinary("Game", "APPL", "GAME", p.dataFork.file, gameFork()));
        s.write("art.bin", zedtest::macBinary("Art", "PICT", "ttxt", p.named.file, {}));
        s.write("readme", Bytes(3000, 'x'));
        s.write("filler", Bytes(20000, 0xEE));
        // Filled with 20 KB files, every other one then deleted: the big picture takes the
        // gaps, more than three extents.
        const std::string fill =
            "i=0; while hcopy -r filler :f$i; do i=$((i+1)); done; "
            "j=0; while [ $j -lt $i ]; do hdel :f$j; j=$((j+2)); done";
        // The order matters: the big picture is copied directly after the gaps are made, before
        // smaller files can take them. The fill loop ends when hcopy fails on a full volume, so
        // the comma operator discards its status. `-r` copies raw bytes, while `-m` splits
        // game.bin into two real forks. humount comes last so that vol.img is complete when it is
        // read.
        ok_ = s.run("dd if=/dev/zero of=vol.img bs=1k count=800") &&
              s.run("hformat -l 'Mac Disk' vol.img") && s.run("hmkdir :Art") &&
              (s.run(fill), true) && s.run("hcopy -r big.pict :Art:Big") &&
              s.run("hattrib -t PICT -c ttxt :Art:Big") && s.run("hcopy -r title.pict :Title") &&
              s.run("hattrib -t PICT -c ttxt :Title") && s.run("hcopy -m game.bin :Game") &&
              s.run("hcopy -r art.bin :Art:Art.bin") && s.run("hcopy -r readme :ReadMe") &&
              s.run("hcopy -r title.pict ':Art:1/2 Size'") && s.run("humount");
        if (ok_) volume_ = new Bytes(s.read("vol.img"));
    }
    static void TearDownTestSuite() {
        // Deleting null is harmless when the tools were missing. The pointers are reset because
        // SetUp takes a non-null `scratch_` to mean that the suite was set up, also when the tests
        // are repeated in one process.
        delete scratch_;
        delete volume_;
        scratch_ = nullptr;
        volume_ = nullptr;
    }
    void SetUp() override {
        if (!scratch_) GTEST_SKIP() << "hfsutils are not installed";
        // A fatal failure here keeps the test body from running, so the tests can dereference
        // `volume_` without checking it: it is set whenever `ok_` is true.
        ASSERT_TRUE(ok_) << "hfsutils could not make the volume";
    }
    static std::vector<Expected> volumeEntries() {
        const Set &p = pictures();
        // Game lists as HFS because its forks are real forks of the volume. Art.bin, copied raw,
        // is still a MacBinary file, so its entry names that container, and its path is the file's
        // own name in the volume instead of the "Art" inside its header.
        std::vector<Expected> v = gameEntries("Game", ZED_ARCHIVE_HFS);
        v.push_back({ZED_ARCHIVE_DATA_FORK, 0, "", &p.dataFork, "Game", ZED_ARCHIVE_HFS});
        v.push_back({ZED_ARCHIVE_DATA_FORK, 0, "", &p.title, "Title", ZED_ARCHIVE_HFS});
        // Found by its content alone (no Finder type); the '/' of its name shown as ':'.
        v.push_back({ZED_ARCHIVE_DATA_FORK, 0, "", &p.title, "Art/1:2 Size", ZED_ARCHIVE_HFS});
        v.push_back({ZED_ARCHIVE_DATA_FORK, 0, "", &p.big, "Art/Big", ZED_ARCHIVE_HFS});
        v.push_back({ZED_ARCHIVE_DATA_FORK, 0, "", &p.named, "Art/Art.bin", ZED_ARCHIVE_MACBINARY});
        return v;
    }
    // The ASSERTs here return only from this helper, not from the calling test, so a caller should
    // not do more work that depends on its success.
    static void expectVolume(const Bytes &image, int kind) {
        ZedArchive *a = zedArchiveNew();
        ASSERT_EQ(zedArchiveOpenMemory(a, image.data(), image.size()), ZED_RENDER_OK)
            << zedArchiveMessage(a);
        EXPECT_EQ(zedArchiveKind(a), kind);
        EXPECT_EQ(zedArchiveHasWarning(a), 0) << zedArchiveMessage(a);
        expectEntries(a, volumeEntries());
        // The volume name and the in-volume mark must be set on every entry, including those found
        // inside Game and Art.bin.
        for (size_t i = 0; i < zedArchiveCount(a); ++i) {
            ZedArchiveEntry e;
            ASSERT_EQ(zedArchiveGetEntry(a, i, &e), ZED_RENDER_OK);
            EXPECT_STREQ(e.volume, "Mac Disk");
            EXPECT_EQ(e.inVolume, 1);
        }
        zedArchiveFree(a);
    }
    static Scratch *scratch_;
    static Bytes *volume_;
    static bool ok_;
};
Scratch *HfsVolumeTest::scratch_ = nullptr;
Bytes *HfsVolumeTest::volume_ = nullptr;
bool HfsVolumeTest::ok_ = false;

TEST_F(HfsVolumeTest, RawVolume) {
    expectVolume(*volume_, ZED_ARCHIVE_HFS);
}

TEST_F(HfsVolumeTest, BehindDiskCopyHeader) {
    // Only the archive's kind changes with the wrapper. The expected entries still name
    // ZED_ARCHIVE_HFS, the container that directly holds them.
    expectVolume(zedtest::diskCopy42(*volume_), ZED_ARCHIVE_DISKCOPY);
}

TEST_F(HfsVolumeTest, InPartitionMap) {
    expectVolume(zedtest::partitioned(*volume_), ZED_ARCHIVE_PARTITIONED);
}

// Disk images passed around in MacBinary and BinHex: the wrapper's data fork is looked into,
// one level (the MacBinary file kept in the volume is not).
TEST_F(HfsVolumeTest, DiskImageInsideMacBinaryAndBinHex) {
    std::vector<Expected> expected;
    // Drops the Art.bin entry. The wrapper has already used up the one level of looking inside, so
    // a MacBinary file in the volume is an ordinary file here; the other entries stay as they are.
    for (const Expected &e : volumeEntries())
        if (e.container != ZED_ARCHIVE_MACBINARY) expected.push_back(e);
    const Bytes mb =
        zedtest::macBinary("Disk.image", "dImg", "dCpy", zedtest::diskCopy42(*volume_), {});
    ZedArchive *a = zedArchiveNew();
    ASSERT_EQ(zedArchiveOpenMemory(a, mb.data(), mb.size()), ZED_RENDER_OK) << zedArchiveMessage(a);
    EXPECT_EQ(zedArchiveKind(a), ZED_ARCHIVE_MACBINARY);
    expectEntries(a, expected);
    zedArchiveFree(a);
    // Skipping here marks the whole test as skipped although its MacBinary half has run; failures
    // already recorded there still count.
    if (!haveTool("binhex")) GTEST_SKIP() << "macutils' binhex is not installed";
    scratch_->write("disk.bin", mb);
    ASSERT_TRUE(scratch_->run("binhex disk.bin > disk.hqx"));
    a = zedArchiveNew();
    ASSERT_EQ(zedArchiveOpenFile(a, scratch_->path("disk.hqx").c_str()), ZED_RENDER_OK)
        << zedArchiveMessage(a);
    EXPECT_EQ(zedArchiveKind(a), ZED_ARCHIVE_BINHEX);
    expectEntries(a, expected);
    zedArchiveFree(a);
}

TEST_F(HfsVolumeTest, HfsPlusInsideAnHfsWrapperIsRefused) {
    // Works on a copy, since the other tests of the suite share `volume_`.
    Bytes b = *volume_;
    // An HFS volume's master directory block starts at byte 1024, and its field at offset 124
    // holds the signature of an embedded volume. The block's own signature stays that of plain
    // HFS, so the refusal has to come from this field; otherwise the wrapper's files would be
    // listed.
    b[1024 + 124] = 'H';
    b[1024 + 125] = '+';
    ZedArchive *a = zedArchiveNew();
    EXPECT_EQ(zedArchiveOpenMemory(a, b.data(), b.size()), ZED_RENDER_ERR_UNSUPPORTED);
    EXPECT_NE(std::strstr(zedArchiveMessage(a), "HFS Plus"), nullptr) << zedArchiveMessage(a);
    zedArchiveFree(a);
}

TEST_F(HfsVolumeTest, ReadFromFileInPlace) {
    ZedArchive *a = zedArchiveNew();
    ASSERT_EQ(zedArchiveOpenFile(a, scratch_->path("vol.img").c_str()), ZED_RENDER_OK);
    expectEntries(a, volumeEntries());
    zedArchiveFree(a);
}

// Once open, an archive is only read: several threads draw its entries at once, each in a
// context of its own, and each gets the pixels one thread alone gets.
TEST_F(HfsVolumeTest, EntriesDrawnFromSeveralThreadsAtOnce) {
    ZedArchive *a = zedArchiveNew();
    ASSERT_EQ(zedArchiveOpenFile(a, scratch_->path("vol.img").c_str()), ZED_RENDER_OK);
    const size_t n = zedArchiveCount(a);
    std::vector<Bytes> alone(n);
    // Drawn before the threads start, as the reference that each of them compares with.
    for (size_t i = 0; i < n; ++i) alone[i] = drawEntry(a, i).rgb;
    // One counter per thread, allocated before the threads start, so no lock is needed. The
    // threads only count; the check comes after the joins.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < n; ++k) {
                // Each thread begins at another entry and goes round once: with n = 8, thread 2
                // draws 2, 3, ..., 7, 0, 1. Different entries are thus read from the same archive
                // at the same time.
                const size_t i = (k + t) % n;
                if (drawEntry(a, i).rgb != alone[i]) ++mismatches[t];
            }
        });
    }
    // The joins must come before the counters are read and before the archive is freed.
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    zedArchiveFree(a);
}

TEST_F(HfsVolumeTest, BigPictureUsesExtentsOverflowTree) {
    // `source` is declared before the view and the volume built on it, so it is destroyed after
    // them.
    auto source = zed::archive::memorySource(volume_->data(), volume_->size());
    const zed::archive::View whole(*source);
    zed::archive::Scan scan;
    zed::archive::HfsVolume v;
    ASSERT_EQ(v.open(whole, scan), zed::archive::Found::Yes) << scan.why;
    EXPECT_GT(v.overflowRecords(), 0u);
    bool seen = false;
    for (const auto &f : v.files()) {
        if (f.name != "Big") continue;
        seen = true;
        zed::archive::View fork;
        std::string why;
        ASSERT_TRUE(v.forkView(f.data, fork, why)) << why;
        // A catalog record has room for three extents of a fork. A fourth can only have come from
        // the extents overflow tree, so this shows that the tree was read for this file.
        EXPECT_GT(fork.extents().size(), 3u);
        // The view must end at the fork's logical size, not at the end of its last allocation
        // block.
        EXPECT_EQ(fork.size(), pictures().big.file.size());
    }
    // Without this, a listing that lacks Big would pass, since the checks in the loop would never
    // run.
    EXPECT_TRUE(seen);
}

TEST_F(HfsVolumeTest, VolumeNestedInAFileOfAVolumeIsLookedInto) {
    // The image copied into another volume as a plain file.
    Scratch &s = *scratch_;
    ASSERT_TRUE(
        s.run("dd if=/dev/zero of=outer.img bs=1k count=2000 && "
              "hformat -l Outer outer.img && hcopy -r vol.img :Disk.img && humount"));
    const Bytes outer = s.read("outer.img");
    ZedArchive *a = zedArchiveNew();
    ASSERT_EQ(zedArchiveOpenMemory(a, outer.data(), outer.size()), ZED_RENDER_OK)
        << zedArchiveMessage(a);
    // Its files' own data forks are pictures found; containers inside them are not looked into.
    ZedArchiveEntry e;
    // Holds the index plus one, so that 0 can mean "not found" although 0 is a valid index; the
    // drawing below takes the one off again.
    size_t big = 0;
    for (size_t i = 0; i < zedArchiveCount(a); ++i) {
        ASSERT_EQ(zedArchiveGetEntry(a, i, &e), ZED_RENDER_OK);
        // Entries found in the inner image also report the outer volume. The image itself shows up
        // only as the path step "Disk.img".
        EXPECT_STREQ(e.volume, "Outer");
        if (std::string(e.path) == "Disk.img/Art/Big") big = i + 1;
    }
    ASSERT_NE(big, 0u);
    EXPECT_EQ(drawEntry(a, big - 1).rgb, drawAlone(pictures().big.file).rgb);
    zedArchiveFree(a);
}

// Signatures met by chance in a picture file's bytes: the picture is what the file is.
TEST(Archive, PictureFileWithAContainerSignatureByChance) {
    for (const char *sig : {"BD", "H+"}) {
        SCOPED_TRACE(sig);
        Picture p = indexedPicture(40, 40, 11);
        // Makes sure that the two bytes overwritten at 1024 and 1025, where an HFS or HFS Plus
        // volume has its signature, lie inside the picture.
        ASSERT_GT(p.file.size(), 1100u);
        p.file[1024] = static_cast<uint8_t>(sig[0]);
        p.file[1025] = static_cast<uint8_t>(sig[1]);
        // The patched bytes belong to the picture, so `bare` is rebuilt and the entry is compared
        // with the picture as patched.
        p.bare.assign(p.file.begin() + 512, p.file.end());
        ZedArchive *a = zedArchiveNew();
        ASSERT_EQ(zedArchiveOpenMemory(a, p.file.data(), p.file.size()), ZED_RENDER_OK)
            << zedArchiveMessage(a);
        EXPECT_EQ(zedArchiveKind(a), ZED_ARCHIVE_PICTURE);
        EXPECT_EQ(zedArchiveHasWarning(a), 0);
        expectEntries(a, {{ZED_ARCHIVE_DATA_FORK, 0, "", &p, "", ZED_ARCHIVE_PICTURE}});
        zedArchiveFree(a);
    }
}

// A source that counts the bytes read from it.
class CountingSource final : public zed::archive::Source {
  public:
    // Keeps a reference, not a copy, so the bytes must outlive the source.
    explicit CountingSource(const Bytes &b) : b_(b) {}
    uint64_t size() const override { return b_.size(); }
    bool readAt(uint64_t pos, void *buffer, size_t n) const override {
        // Testing `pos` first keeps `size - pos` from wrapping below zero. With 10 bytes and pos
        // 8, n = 2 passes and n = 3 is refused; a refused read copies and counts nothing.
        if (pos > b_.size() || n > b_.size() - pos) return false;
        read_ += n;
        std::memcpy(buffer, b_.data() + pos, n);
        return true;
    }
    uint64_t bytesRead() const { return read_; }

  private:
    const Bytes &b_;
    // Mutable because readAt is const. It is updated without a lock, so this source is for one
    // thread.
    mutable uint64_t read_ = 0;
};

// Listing reads the map and each resource's length word, never the pictures themselves: of a
// 15 MB fork, some 68 KB (most of them the first 64 KiB, where BinHex's mark is looked for).
TEST(Archive, ListingReadsTheMapNotThePictures) {
    std::vector<Resource> many;
    for (int i = 0; i < 150; ++i)
        many.push_back({"PICT", static_cast<int16_t>(1000 + i), "", 0, pictures().big.bare});
    const Bytes fork = zedtest::resourceFork(many);
    ASSERT_GT(fork.size(), 15'000'000u);
    for (const bool macBinary : {false, true}) {
        // The second round puts the same fork behind a MacBinary header, so that listing through a
        // wrapper has to keep to the same limit.
        const Bytes file = macBinary ? zedtest::macBinary("Many", "rsrc", "RSED", {}, fork) : fork;
        CountingSource source(file);
        zed::archive::Scan scan;
        int kind = -1;
        // Calls the scanner directly, since only here can the test supply its own source and count
        // the reads.
        ASSERT_EQ(zed::archive::scanFile(zed::archive::View(source), {}, zed::archive::Depth::Top,
                                         scan, kind),
                  zed::archive::Found::Yes);
        EXPECT_EQ(scan.entries.size(), 150u);
        // The first 64 KiB are 65,536 bytes; 150 length words of 4 bytes add 600, and 150 map
        // references of 12 bytes add 1,800, about 68,000 in all. Reading even one picture, at over
        // 100 KB, would break the limit.
        EXPECT_LT(source.bytesRead(), 80'000u) << macBinary;
    }
}

TEST(Archive, HfsPlusIsRefused) {
    Bytes b(4096, 0);
    // Here the volume's own signature is HFS Plus, with no HFS wrapper around it. The other bytes
    // are zero, so the refusal rests on these two alone.
    b[1024] = 'H';
    b[1025] = '+';
    ZedArchive *a = zedArchiveNew();
    EXPECT_EQ(zedArchiveOpenMemory(a, b.data(), b.size()), ZED_RENDER_ERR_UNSUPPORTED);
    EXPECT_NE(std::strstr(zedArchiveMessage(a), "HFS Plus"), nullptr) << zedArchiveMessage(a);
    zedArchiveFree(a);
}

}  // namespace
