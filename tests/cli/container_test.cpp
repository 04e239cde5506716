// Containers through the converter: every picture an old Mac file holds (resource forks,
// MacBinary, AppleSingle/Double, BinHex, HFS volumes) decoded, listed and extracted, each
// the same picture as when written alone; folders walked by content; Mac names made safe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "support/mac_containers.h"
#include "support/pict_builder.h"

namespace {

using namespace clitest;
using zedtest::Bytes;

// A PICT resource holds the picture data without the 512 bytes that open a picture file, so this
// cuts them off to make resource contents. The input must be at least 512 bytes long, since the
// iterator would otherwise start past the end.
Bytes bareOf(const Bytes &file) {
    return Bytes(file.begin() + 512, file.end());
}

// Three distinct pictures: two indexed, one drawn by opcodes.
struct Pictures {
    Bytes title, named, drawn;  // picture files, with the 512-byte header
    // The two indexed pictures differ in size (30 by 12 and 17 by 9), so an output that holds the
    // wrong one already fails on width and height, before the pixels are compared.
    Pictures() {
        title = zedtest::simpleIndexed8(30, 12, zedtest::randomRows(12, 30, 7));
        named = zedtest::simpleIndexed8(17, 9, zedtest::randomRows(9, 17, 11));
        zedtest::PictBuilder b;
        const zed::Rect frame{0, 0, 20, 24};
        b.header(frame).version1().clip(frame);
        b.op(0x31).rect({2, 3, 16, 12});  // paintRect
        b.op(0x51).rect({1, 8, 19, 22});  // paintOval
        b.end();
        drawn = b.bytes();
    }
};
// Built on the first call and kept for the whole run, so the addresses of its members stay fixed.
// Kind::outputs stores those addresses and the parameterized test uses them as map keys. The first
// call may come before main, because the suite's instantiation calls kinds(); a local static is
// ready whenever that happens.
const Pictures &pictures() {
    static const Pictures p;
    return p;
}

// A game's resource fork: two pictures (one named), and a resource of another type.
Bytes gameFork() {
    // The sound resource sits between the two pictures, so a reader has to choose by type and not
    // by position. The drawn picture is left out: the containers with two forks carry it in the
    // data fork, which tells the forks apart in the results.
    const Pictures &p = pictures();
    return zedtest::resourceFork({{"PICT", 128, "Title Screen", 0, bareOf(p.title)},
                                  {"snd ", 1, "", 0, Bytes(40, 3)},
                                  {"PICT", 129, "", 0, bareOf(p.named)}});
}

// The name goes into the shell command unquoted, so pass plain command names only. Tests call this
// to skip themselves where a tool isn't installed.
bool haveTool(const char *name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command in `dir`, with HOME there (hfsutils keep their current volume in it).
bool shell(const TempDir &dir, const std::string &command) {
    // The parentheses make the redirection cover each command in a chain, not just the last one,
    // and the && after cd keeps the command from running in some other folder if cd fails.
    const std::string full = "cd '" + dir.path() + "' && export HOME='" + dir.path() + "' && (" +
                             command + ") >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
}

// What decode makes of a picture written alone.
Raster drawnAlone(const TempDir &dir, const Bytes &file, const std::string &name) {
    // The name is the stem of both files written here, so calls that share a folder need different
    // names, or a later picture overwrites an earlier one.
    writeBytes(dir.file(name + ".pict"), file);
    const RunResult r = runZedpict({"decode", dir.file(name + ".pict"), dir.file(name + ".png")});
    EXPECT_EQ(r.status, 0) << r.err;
    Raster raster;
    EXPECT_TRUE(readPngFile(dir.file(name + ".png"), raster));
    return raster;
}

void expectSamePicture(const std::string &png, const Raster &want) {
    Raster got;
    // The assertion returns from this helper only; the calling test carries on with its next
    // picture. Stopping here avoids comparing against a raster that was never read.
    ASSERT_TRUE(readPngFile(png, got)) << png;
    EXPECT_EQ(got.width, want.width) << png;
    EXPECT_EQ(got.height, want.height) << png;
    // Compared inside EXPECT_TRUE so that a mismatch reports the file's name instead of printing
    // both pixel buffers.
    EXPECT_TRUE(got.pixels == want.pixels) << png;
}

// The PNG's text chunks: keyword to text (tEXt as Latin-1 bytes, iTXt as UTF-8).
std::map<std::string, std::string> pngText(const std::string &path) {
    const Bytes b = readBytes(path);
    std::map<std::string, std::string> text;
    // Chunks begin after the 8-byte PNG signature.
    size_t at = 8;
    // A chunk takes 12 bytes besides its data: 4 of length, 4 of type and 4 of checksum. Fewer
    // than 12 bytes left means there is no further chunk, and the test also keeps the reads of
    // length and type inside the file. The checksum is not verified.
    while (at + 12 <= b.size()) {
        // Each of the upper bytes is widened before its shift, so a high byte of 128 or more can't
        // run into the sign bit of an int.
        const size_t length =
            size_t{b[at]} << 24 | size_t{b[at + 1]} << 16 | size_t{b[at + 2]} << 8 | b[at + 3];
        const std::string type(b.begin() + at + 4, b.begin() + at + 8);
        // A length that reaches past the end of the file stops the walk; the texts found so far
        // are still returned.
        if (at + 12 + length > b.size()) break;
        const std::string data(b.begin() + at + 8, b.begin() + at + 8 + length);
        // The keyword ends at the first zero byte. A text chunk without one is passed over.
        const size_t zero = data.find('\0');
        if (type == "tEXt" && zero != std::string::npos) {
            text[data.substr(0, zero)] = data.substr(zero + 1);
        } else if (type == "iTXt" && zero != std::string::npos) {
            // keyword, compression flag and method, language, translated keyword, text
            size_t p = zero + 3;
            // The two flag bytes are skipped by number, the language and the translated keyword by
            // their closing zeros. For the keyword "Title" with both strings empty, zero is 5, p
            // starts at 8, moves to 9 and then to 10, where the text begins. The text is taken as
            // stored, without decompression.
            p = data.find('\0', p) + 1;
            p = data.find('\0', p) + 1;
            text[data.substr(0, zero)] = data.substr(p);
        }
        // A chunk with 13 bytes of data at offset 8 is followed by one at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
    return text;
}

// Every file under `root`, relative to it, sorted.
std::set<std::string> filesUnder(const std::string &root) {
    std::set<std::string> found;
    const std::string list = root + "/.list";
    // The shell creates .list before find starts, so find has to leave it out by name. The sed
    // step removes the leading "./", which turns "./Art/Title.png" into "Art/Title.png".
    std::system(
        ("cd '" + root + "' && find . -type f ! -name .list | sed 's|^\\./||' > .list").c_str());
    const Bytes b = readBytes(list);
    std::string line;
    for (uint8_t c : b) {
        // Names are split at newlines only, so those with spaces, such as "Old Mac/My
        // Drawing.png", stay whole.
        if (c == '\n') {
            found.insert(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // Removed so that the listing leaves nothing behind in a folder whose exact contents are being
    // checked.
    std::remove(list.c_str());
    return found;
}

// A container kind as a test case: how its file is made, its name, and what decode -o gives.
struct Kind {
    // Labels may repeat, as the three MacBinary versions do; the index added to the test name
    // tells them apart.
    const char *label;
    const char *file;
    // False means the file could not be made, and the test is then skipped, not failed.
    std::function<bool(const TempDir &)> make;  // writes `file` into the folder
    // Output name (relative to DIR, without extension) to the picture it must be.
    std::map<std::string, const Bytes *> outputs;
};

// The tests carry only an index and call this again to get their kind, so the order must be the
// same on every call. Nothing is written to disk here; the files appear when a test runs make.
std::vector<Kind> kinds() {
    const Pictures &p = pictures();
    // A picture in a resource fork is named after the container's stem, the resource type and the
    // ID, so the resource's own name plays no part in the file name.
    const std::map<std::string, const Bytes *> game = {{"Game-PICT-128", &p.title},
                                                       {"Game-PICT-129", &p.named}};
    // Takes the map by value, so adding the data fork's picture leaves the shared map as it was
    // for the kinds that have no such picture.
    auto withData = [&](std::map<std::string, const Bytes *> m, const std::string &name) {
        m[name] = &p.drawn;
        return m;
    };
    // The returned function runs after kinds() has returned, so it copies the name pointer and the
    // byte maker. The pointer must refer to a string that outlives the call, which the literals
    // passed here do.
    auto write = [](const char *name, std::function<Bytes()> bytes) {
        return [name, bytes](const TempDir &d) {
            writeBytes(d.file(name), bytes());
            return true;
        };
    };
    std::vector<Kind> v;
    v.push_back({"resource fork", "Game.rsrc", write("Game.rsrc", gameFork), game});
    for (auto version : {zedtest::MacBinaryVersion::I, zedtest::MacBinaryVersion::II,
                         zedtest::MacBinaryVersion::III}) {
        // The version is captured by value because the loop variable is gone by the time the file
        // is made.
        v.push_back({"MacBinary", "Game.bin",
                     write("Game.bin",
                           [version] {
                               return zedtest::macBinary("Game", "APPL", "GAME", pictures().drawn,
                                                         gameFork(), version);
                           }),
                     withData(game, "Game")});
    }
    v.push_back({"AppleSingle", "Game.as",
                 write("Game.as",
                       [] {
                           return zedtest::appleSingle("Game", "APPL", "GAME", pictures().drawn,
                                                       gameFork());
                       }),
                 withData(game, "Game")});
    // The data fork is empty here, so only the two resources are expected. Their names start with
    // "Game": the "._" prefix of the file does not reach the output.
    v.push_back(
        {"AppleDouble", "._Game",
         write("._Game",
               [] { return zedtest::appleSingle("Game", "APPL", "GAME", {}, gameFork(), true); }),
         game});
    v.push_back({"BinHex", "Game.hqx",
                 [](const TempDir &d) {
                     // The binhex tool reads a MacBinary file, so one is written first as its
                     // input. It is deleted afterwards, which leaves only the .hqx file in the
                     // folder.
                     writeBytes(
                         d.file("Game.bin"),
                         zedtest::macBinary("Game", "APPL", "GAME", pictures().drawn, gameFork()));
                     return haveTool("binhex") && shell(d, "binhex Game.bin > Game.hqx") &&
                            shell(d, "rm Game.bin");
                 },
                 withData(game, "Game")});
    // An HFS volume: a picture file in a folder, a file with both forks, a text file.
    auto volume = [](const TempDir &d) {
        writeBytes(d.file("title.pict"), pictures().title);
        writeBytes(d.file("game.bin"),
                   zedtest::macBinary("Game", "APPL", "GAME", pictures().drawn, gameFork()));
        writeBytes(d.file("readme"), Bytes(3000, 'x'));
        // Each step is joined by &&, so ok is true only if the whole volume was built. The
        // commands after hformat name no image: they work on the current volume. With hcopy, -r
        // copies raw bytes into the data fork, while -m unpacks a MacBinary file into both forks.
        // The raw copy has its type set to PICT by hattrib.
        const bool ok = haveTool("hformat") &&
                        shell(d,
                              "dd if=/dev/zero of=vol.img bs=1k count=800 && "
                              "hformat -l 'Mac Disk' vol.img && hmkdir :Art && "
                              "hcopy -r title.pict :Art:Title && "
                              "hattrib -t PICT -c ttxt :Art:Title && "
                              "hcopy -m game.bin :Game && hcopy -r readme :ReadMe && humount");
        // The source files go whether or not the build worked, because on success the folder
        // should hold the image alone.
        shell(d, "rm -f title.pict game.bin readme");
        return ok;
    };
    // Folders in the volume become folders in the output. The volume therefore gives four
    // pictures: the data fork of Game, its two resources and Art/Title. ReadMe must give none.
    std::map<std::string, const Bytes *> inVolume = withData(game, "Game");
    inVolume["Art/Title"] = &p.title;
    v.push_back({"HFS volume", "vol.img", volume, inVolume});
    v.push_back({"DiskCopy 4.2", "vol.dc42",
                 [volume](const TempDir &d) {
                     // Wraps the same volume, so the expected outputs are the same too. The bare
                     // image is removed once it has been read back.
                     if (!volume(d)) return false;
                     writeBytes(d.file("vol.dc42"),
                                zedtest::diskCopy42(readBytes(d.file("vol.img"))));
                     return shell(d, "rm vol.img");
                 },
                 inVolume});
    v.push_back({"partition map", "disk.img",
                 [volume](const TempDir &d) {
                     if (!volume(d)) return false;
                     writeBytes(d.file("disk.img"),
                                zedtest::partitioned(readBytes(d.file("vol.img"))));
                     return shell(d, "rm vol.img");
                 },
                 inVolume});
    return v;
}

// The parameter is an index into kinds().
class ContainerKinds : public ::testing::TestWithParam<size_t> {};

TEST_P(ContainerKinds, DecodeInfoAndExtractEveryPicture) {
    if (!kRenderer) GTEST_SKIP() << "containers are read through the renderer";
    const Kind kind = kinds()[GetParam()];
    SCOPED_TRACE(kind.label);
    // The folders are kept apart because out and back are compared as complete listings, where a
    // stray file would count as an error.
    TempDir in, out, back, alone;
    if (!kind.make(in)) GTEST_SKIP() << "the tools making a " << kind.label << " are missing";
    const std::string file = in.file(kind.file);

    // decode -o: exactly the pictures put in, each the same as drawn alone.
    RunResult r = runZedpict({"decode", "-o", out.path(), file});
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> want;
    for (const auto &[name, picture] : kind.outputs) want.insert(name + ".png");
    // Comparing whole sets catches extra files as well as missing ones, for instance a PNG made
    // from the sound resource or the text file.
    EXPECT_EQ(filesUnder(out.path()), want);
    std::map<const Bytes *, Raster> drawn;
    int n = 0;
    for (const auto &[name, picture] : kind.outputs) {
        // Each distinct picture is decoded alone once, under its own name p0, p1 and so on. In the
        // HFS volume the title picture appears twice, so four outputs need three such decodes.
        if (!drawn.count(picture))
            drawn[picture] = drawnAlone(alone, *picture, "p" + std::to_string(n++));
        expectSamePicture(out.file(name + ".png"), drawn[picture]);
    }
    // The named resource's name is the PNG's title; the others have none.
    EXPECT_EQ(pngText(out.file("Game-PICT-128.png"))["Title"], "Title Screen");
    EXPECT_EQ(pngText(out.file("Game-PICT-129.png")).count("Title"), 0u);

    // info: a line per picture, with its place and description.
    r = runZedpict({"info", file});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    // One summary line comes before the pictures: three lines for a bare resource fork, five for
    // the HFS volume. This has to be an assertion, because the next check reads lines[0].
    ASSERT_EQ(lines.size(), kind.outputs.size() + 1) << r.out;
    EXPECT_NE(lines[0].find(std::to_string(kind.outputs.size()) + " pictures"), std::string::npos)
        << lines[0];
    EXPECT_NE(r.out.find("PICT 128 \"Title Screen\"]: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" bytes; an indexed image of 256 colours, 30 \u00d7 12"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("30 \u00d7 12 at 72 dpi"), std::string::npos) << r.out;
    r = runZedpict({"info", "--json", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"resourceId\": 128, \"resourceName\": \"Title Screen\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"compressed\": false"), std::string::npos);
    EXPECT_NE(r.out.find("\"container\": null"), std::string::npos);  // no file of its own
    EXPECT_NE(r.out.find("\"width\": 30, \"height\": 12"), std::string::npos);

    // extract: picture files with the header, which decode alone as the same pictures.
    r = runZedpict({"extract", "-o", back.path(), file});
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> wantPict;
    for (const auto &[name, picture] : kind.outputs) wantPict.insert(name + ".pict");
    EXPECT_EQ(filesUnder(back.path()), wantPict);
    for (const auto &[name, picture] : kind.outputs) {
        // The resources were stored without the header and the data fork's picture with it, yet
        // both must come back byte for byte as the original files, the first 512 bytes included.
        EXPECT_TRUE(readBytes(back.file(name + ".pict")) == *picture) << name;
        // The new PNGs go into the folder whose listing was compared above, so this loop must stay
        // after that comparison.
        const RunResult d =
            runZedpict({"decode", back.file(name + ".pict"), back.file(name + "-again.png")});
        EXPECT_EQ(d.status, 0) << d.err;
        expectSamePicture(back.file(name + "-again.png"), drawn[picture]);
    }
}

// The range is worked out when the tests are registered, so a kind added to kinds() gets its test
// without a change here.
INSTANTIATE_TEST_SUITE_P(Cli, ContainerKinds, ::testing::Range<size_t>(0, kinds().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             std::string name = kinds()[info.param].label;
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique. "DiskCopy 4.2" at index 8 becomes "DiskCopy_4_2_8". The
                             // cast is needed because isalnum is undefined for negative values.
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name + "_" + std::to_string(info.param);
                         });

TEST(Containers, PlainPictureConvertsAsBefore) {
    if (!kRenderer) GTEST_SKIP();
    TempDir in, out;
    writeBytes(in.file("a.pict"), pictures().title);
    ASSERT_EQ(runZedpict({"decode", in.file("a.pict"), in.file("single.png")}).status, 0);
    const RunResult r = runZedpict({"decode", "-o", out.path(), in.file("a.pict")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out.entries(), std::vector<std::string>{"a.png"});
    // The whole PNG files are compared, not just their pixels, so a plain picture may not gain so
    // much as an extra chunk from the batch path.
    EXPECT_TRUE(readBytes(out.file("a.png")) == readBytes(in.file("single.png")));
    EXPECT_TRUE(pngText(out.file("a.png")).empty());
}

TEST(Containers, RecursiveFindsPicturesByContent) {
    if (!kRenderer) GTEST_SKIP();
    TempDir in, out;
    ASSERT_EQ(mkdir(in.file("Old Mac").c_str(), 0755), 0);
    writeBytes(in.file("Old Mac/My Drawing"), bareOf(pictures().drawn));  // no header either
    // The data fork is empty, so this file adds two pictures, and with My Drawing the walk
    // converts three. The two files written next make up the "2 not pictures" of the summary.
    writeBytes(in.file("Old Mac/Game.bin"),
               zedtest::macBinary("Game", "APPL", "GAME", {}, gameFork()));
    writeBytes(in.file("Old Mac/notes.txt"), Bytes(2000, 'a'));
    writeBytes(in.file("Old Mac/Letter"),
               zedtest::macBinary("Letter", "TEXT", "ttxt", Bytes(100, 'b'), {}));
    RunResult r = runZedpict({"decode", "-r", "-o", out.path(), in.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesUnder(out.path()),
              (std::set<std::string>{"Old Mac/My Drawing.png", "Old Mac/Game-PICT-128.png",
                                     "Old Mac/Game-PICT-129.png"}));
    EXPECT_NE(r.err.find("3 converted, 0 failed, 2 not pictures"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("notes.txt"), std::string::npos) << r.err;
    // -v names them.
    TempDir out2;
    r = runZedpict({"decode", "-r", "-v", "-o", out2.path(), in.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("notes.txt: not a picture"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Letter: a MacBinary holding no pictures"), std::string::npos) << r.err;
    // Named directly, the same file is an error with status 1, whereas in the walk above it was
    // only counted and the status stayed 0.
    const RunResult info = runZedpict({"info", in.file("Old Mac/Letter")});
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.err.find("Letter: a MacBinary holding no pictures"), std::string::npos)
        << info.err;
    // A file named as a picture that is none still fails, as it always did.
    writeBytes(in.file("Old Mac/broken.pict"), Bytes(700, 0));
    TempDir out3;
    r = runZedpict({"decode", "-r", "-o", out3.path(), in.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("broken.pict"), std::string::npos) << r.err;
}

// Disk images and BinHex files found in a walk, whatever their names, mirrored under DIR.
TEST(Containers, RecursiveLooksIntoDiskImagesAndBinHex) {
    if (!kRenderer) GTEST_SKIP();
    if (!haveTool("hformat") || !haveTool("binhex")) GTEST_SKIP() << "hfsutils or macutils missing";
    TempDir in, out;
    writeBytes(in.file("title.pict"), pictures().title);
    writeBytes(in.file("game.bin"), zedtest::macBinary("Game", "APPL", "GAME", {}, gameFork()));
    // Neither name has an extension, so the walk can recognise the files only by content. The
    // sources are removed at the end, or they would be converted as well.
    ASSERT_TRUE(shell(in,
                      "mkdir -p 'Backup/Disks' && dd if=/dev/zero of='Backup/Disks/Old Disk' "
                      "bs=1k count=800 && hformat -l Old 'Backup/Disks/Old Disk' && "
                      "hmkdir :Art && hcopy -r title.pict :Art:Title && humount && "
                      "binhex game.bin > 'Backup/Game archive' && rm title.pict game.bin"));
    const RunResult r = runZedpict({"decode", "-r", "-o", out.path(), in.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The disk image's own name is not part of the output path: Art lands directly in
    // Backup/Disks. The BinHex file's name does appear, as the stem for its resources.
    EXPECT_EQ(filesUnder(out.path()), (std::set<std::string>{"Backup/Disks/Art/Title.png",
                                                             "Backup/Game archive-PICT-128.png",
                                                             "Backup/Game archive-PICT-129.png"}));
    EXPECT_NE(r.err.find("3 converted, 0 failed"), std::string::npos) << r.err;
}

TEST(Containers, MacNamesBecomeSafeFileNames) {
    if (!kRenderer) GTEST_SKIP();
    if (!haveTool("hformat")) GTEST_SKIP() << "hfsutils are not installed";
    TempDir in, out;
    writeBytes(in.file("title.pict"), pictures().title);
    // HFS separates folders with colons, so a slash is an ordinary character in a name and ".." an
    // ordinary folder. The printf puts a control character, byte 7, into the second name.
    ASSERT_TRUE(shell(in,
                      "dd if=/dev/zero of=vol.img bs=1k count=800 && hformat -l V vol.img && "
                      "hmkdir :Art && hcopy -r title.pict ':Art:1/2 Size' && "
                      "hcopy -r title.pict \":Art:Bell$(printf '\\007')Name\" && "
                      "hmkdir ':..' && hcopy -r title.pict ':..:Up' && humount"));
    const RunResult r = runZedpict({"decode", "-o", out.path(), in.file("vol.img")});
    EXPECT_EQ(r.status, 0) << r.err;
    // The slash turns into a colon, so it doesn't create a folder; the control character turns
    // into an underscore. The folder ".." becomes "_", which keeps Up.png under the output folder
    // instead of beside it.
    EXPECT_EQ(filesUnder(out.path()),
              (std::set<std::string>{"Art/1:2 Size.png", "Art/Bell_Name.png", "_/Up.png"}));
}

TEST(Containers, ResourceNamesOutsideLatin1AreUtf8Titles) {
    if (!kRenderer) GTEST_SKIP();
    TempDir in, out;
    // MacRoman: 0x8E is e acute (in Latin-1), 0xF0 the Apple logo (not), 0x2F a slash.
    writeBytes(in.file("Names.rsrc"),
               zedtest::resourceFork({{"PICT", 1, "Caf\x8e/1", 0, bareOf(pictures().title)},
                                      {"PICT", 2, "\xf0 Mac", 0, bareOf(pictures().named)}}));
    const RunResult r = runZedpict({"decode", "-o", out.path(), in.file("Names.rsrc")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out.entries(), (std::vector<std::string>{"Names-PICT-1.png", "Names-PICT-2.png"}));
    // The title keeps its slash, since it is text and not a file name; the file itself is named by
    // the resource ID.
    EXPECT_EQ(pngText(out.file("Names-PICT-1.png"))["Title"], "Caf\xe9/1");   // tEXt, Latin-1
    // U+F8FF is the private-use code point for the Apple logo. It has no Latin-1 byte, so this
    // title needs the UTF-8 chunk.
    EXPECT_EQ(pngText(out.file("Names-PICT-2.png"))["Title"], "\uf8ff Mac");  // iTXt, UTF-8
}

TEST(Containers, CollisionsNameBothAndConvertNeither) {
    if (!kRenderer) GTEST_SKIP();
    TempDir in, out;
    writeBytes(in.file("Game.rsrc"), gameFork());
    writeBytes(in.file("Game.bin"), zedtest::macBinary("Game", "APPL", "GAME", {}, gameFork()));
    writeBytes(in.file("Game-PICT-129.pict"), pictures().drawn);
    // Both containers have the stem "Game", so they clash on 128 and on 129, and the plain picture
    // asks for the 129 name as well. All five pictures fail (2 + 2 + 1), and the folder stays
    // empty: no input wins by coming first.
    const RunResult r = runZedpict({"decode", "-o", out.path(), in.file("Game.rsrc"),
                                    in.file("Game.bin"), in.file("Game-PICT-129.pict")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(out.entries().empty());
    EXPECT_NE(
        r.err.find(in.file("Game.rsrc") + " [PICT 128 \"Title Screen\"]: would be written to " +
                   out.file("Game-PICT-128.png") + ", as " + in.file("Game.bin") +
                   " [PICT 128 \"Title Screen\"] would"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(in.file("Game-PICT-129.pict") + ": would be written to"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("0 converted, 5 failed"), std::string::npos) << r.err;
}

TEST(Containers, CompressedResourceIsNamedAndCountedFailed) {
    if (!kRenderer) GTEST_SKIP();
    TempDir in, out;
    Bytes squeezed{0xA8, 0x9F, 0x65, 0x72, 0, 18, 8, 1, 0, 0, 4, 0};
    // Padded to 64 bytes, the size that the info line below reports.
    squeezed.resize(64, 0x55);
    writeBytes(in.file("Packed.rsrc"),
               zedtest::resourceFork({{"PICT", 300, "Big", 0x01, squeezed},
                                      {"PICT", 301, "", 0, bareOf(pictures().title)}}));
    RunResult r = runZedpict({"decode", "-o", out.path(), in.file("Packed.rsrc")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(out.entries(), std::vector<std::string>{"Packed-PICT-301.png"});
    EXPECT_NE(r.err.find(in.file("Packed.rsrc") + " [PICT 300 \"Big\"]: a compressed resource"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 converted, 1 failed"), std::string::npos) << r.err;
    r = runZedpict({"info", in.file("Packed.rsrc")});
    EXPECT_NE(r.out.find("[PICT 300 \"Big\"]: no Finder type, 64 bytes, compressed (not drawn)"),
              std::string::npos)
        << r.out;
    r = runZedpict({"info", "--json", in.file("Packed.rsrc")});
    EXPECT_NE(r.out.find("\"compressed\": true"), std::string::npos) << r.out;
}

TEST(Containers, BatchOptionsApplyToEntries) {
    if (!kRenderer) GTEST_SKIP();
    TempDir in, out;
    writeBytes(in.file("Game.rsrc"), gameFork());
    // --name carries the resource in %n and %f.
    RunResult r = runZedpict(
        {"decode", "-j", "3", "--name", "%f-%x.%e", "-o", out.path(), in.file("Game.rsrc")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out.entries(), (std::vector<std::string>{"Game.rsrc-PICT-128-rsrc.png",
                                                       "Game.rsrc-PICT-129-rsrc.png"}));
    // --dry-run writes nothing and says what it would.
    TempDir dry;
    r = runZedpict({"decode", "--dry-run", "-o", dry.path(), in.file("Game.rsrc")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(dry.entries().empty());
    // Resource 129 has no name, so the bracket closes right after the ID, with no empty quotes.
    EXPECT_NE(r.out.find("[PICT 129] -> " + dry.file("Game-PICT-129.png")), std::string::npos)
        << r.out;
    // --no-clobber keeps what is there.
    TempDir kept;
    // Three bytes that are no PNG, so any rewrite of the file would show. The skipped picture
    // doesn't count as a failure, and its neighbour is still written.
    writeBytes(kept.file("Game-PICT-128.png"), Bytes{1, 2, 3});
    r = runZedpict({"decode", "--no-clobber", "-o", kept.path(), in.file("Game.rsrc")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readBytes(kept.file("Game-PICT-128.png")) == (Bytes{1, 2, 3}));
    EXPECT_TRUE(fileExists(kept.file("Game-PICT-129.png")));
    EXPECT_NE(r.err.find("1 converted, 0 failed, 1 skipped"), std::string::npos) << r.err;
}

TEST(Containers, OneFileDecodeOfAContainer) {
    if (!kRenderer) GTEST_SKIP();
    TempDir in;
    writeBytes(in.file("Game.rsrc"), gameFork());
    // Two pictures can't go into one output file, so the command refuses and points to -o. With a
    // single picture inside, as in One.rsrc below, the container decodes like a plain file.
    RunResult r = runZedpict({"decode", in.file("Game.rsrc"), in.file("out.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holding 2 pictures; 'zedpict decode -o DIR"), std::string::npos) << r.err;
    writeBytes(in.file("One.rsrc"),
               zedtest::resourceFork({{"PICT", 5, "", 0, bareOf(pictures().title)}}));
    r = runZedpict({"decode", in.file("One.rsrc"), in.file("one.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    TempDir alone;
    expectSamePicture(in.file("one.png"), drawnAlone(alone, pictures().title, "t"));
}

// Picture files come out of extract as picture files with the header, whatever wrapped them.
TEST(Containers, ExtractGivesPictureFilesTheHeader) {
    if (!kRenderer) GTEST_SKIP();
    TempDir in, out;
    const Bytes &file = pictures().title;
    writeBytes(in.file("My Drawing"), bareOf(file));
    writeBytes(in.file("wrapped.bin"),
               zedtest::macBinary("wrapped", "PICT", "ttxt", bareOf(file), {}));
    writeBytes(in.file("whole.pct"), file);
    const RunResult r = runZedpict({"extract", "-o", out.path(), in.file("My Drawing"),
                                    in.file("wrapped.bin"), in.file("whole.pct")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out.entries(),
              (std::vector<std::string>{"My Drawing.pict", "whole.pict", "wrapped.pict"}));
    // The file that already had its header must not get a second one, and the two bare ones must
    // gain it, so all three end up equal to the same bytes.
    for (const char *name : {"My Drawing.pict", "whole.pict", "wrapped.pict"})
        EXPECT_TRUE(readBytes(out.file(name)) == file) << name;
}

// Damaged containers and HFS Plus volumes fail with the container layer's words, in every
// command, and the batch goes on with the next file.
TEST(Containers, DamagedContainersAndHfsPlusFailClearly) {
    if (!kRenderer) GTEST_SKIP();
    TempDir in, out;
    Bytes outside = gameFork();
    // The layout gives the position of the first reference entry, so the test can damage one field
    // and leave the rest of the fork valid.
    const zedtest::ForkLayout l = zedtest::forkLayout(outside);
    const size_t ref = l.mapOffset + l.firstReference;
    // Writes 00 FF FF F0, high byte first. In a reference entry, byte 4 holds the attributes and
    // bytes 5 to 7 the data offset, so the attributes stay 0 and the offset becomes 0xFFFFF0.
    for (int i = 0; i < 4; ++i)  // the first picture's data offset, far past the data
        outside[ref + 4 + i] = static_cast<uint8_t>(0x00FFFFF0u >> (24 - 8 * i));
    writeBytes(in.file("outside.rsrc"), outside);
    Bytes plus(4096, 0);
    // The volume header starts at byte 1024, and "H+" is the HFS Plus signature. The other bytes
    // are zero, so this signature alone identifies the file.
    plus[1024] = 'H';
    plus[1025] = '+';
    writeBytes(in.file("plus.dsk"), plus);
    writeBytes(in.file("good.rsrc"), gameFork());
    struct Case {
        const char *file;
        const char *words;
    };
    // The good file comes last, so its two pictures are converted only if the batch gets past both
    // failures. The two commands can share the output folder because one writes .png and the other
    // .pict.
    for (const char *command : {"decode", "extract"}) {
        const RunResult r = runZedpict({command, "-o", out.path(), in.file("outside.rsrc"),
                                        in.file("plus.dsk"), in.file("good.rsrc")});
        EXPECT_EQ(r.status, 1) << command;
        for (const Case &c : {Case{"outside.rsrc", "outside"}, Case{"plus.dsk", "HFS Plus"}}) {
            const std::string line = "zedpict: " + in.file(c.file) + ": ";
            const size_t at = r.err.find(line);
            ASSERT_NE(at, std::string::npos) << r.err;
            EXPECT_NE(r.err.substr(at, r.err.find('\n', at) - at).find(c.words), std::string::npos)
                << r.err;
        }
        EXPECT_NE(r.err.find("2 converted, 2 failed"), std::string::npos) << r.err;
    }
    const RunResult info = runZedpict({"info", in.file("plus.dsk"), in.file("good.rsrc")});
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.err.find("HFS Plus"), std::string::npos) << info.err;
    EXPECT_NE(info.out.find("good.rsrc: resource fork, 2 pictures"), std::string::npos) << info.out;
}

TEST(Containers, ExtractNeverReplacesItsInput) {
    if (!kRenderer) GTEST_SKIP();
    TempDir in;
    writeBytes(in.file("a.pict"), pictures().title);
    // Extracting a.pict into its own folder gives the output the same path as the input. The
    // command has to refuse and leave the file's bytes as they were.
    const RunResult r = runZedpict({"extract", "-o", in.path(), in.file("a.pict")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
    EXPECT_TRUE(readBytes(in.file("a.pict")) == pictures().title);
}

}  // namespace
