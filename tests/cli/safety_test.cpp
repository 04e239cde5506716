// What a user migrating an archive relies on: nothing lost (inputs kept, collisions and
// existing files respected, no partial output whatever ends the program), hostile inputs
// refused, colours as the picture meant them, and batches that give the same result however
// many files run at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "patterns.h"
#include "support/pict_builder.h"

#ifndef ZEDPICT_CLI
#define ZEDPICT_CLI "zedpict"
#endif

namespace {

using namespace clitest;

// The sample PICT comes from the converter itself: a generated colour pattern is written as PPM,
// encoded, and the path of the result handed back. EXPECT is used because ASSERT can only return
// from a void function, so a failed encode is reported here and the caller still goes on with a
// path that may name no file.
std::string picture(const TempDir &dir, const std::string &name, int w = 40, int h = 12) {
    writeBytes(dir.file(name + ".ppm"), makePnm(colourPattern(w, h)));
    const RunResult r = runZedpict({"encode", dir.file(name + ".ppm"), dir.file(name + ".pict")});
    EXPECT_EQ(r.status, 0) << r.err;
    // The PPM source goes away so that directory listings hold the picture alone.
    // LongOutputNamesWork counts entries in the same directory and would be one off if it stayed.
    unlink(dir.file(name + ".ppm").c_str());
    return dir.file(name + ".pict");
}

// ---------------------------------------------------------------------------------------
// Nothing lost

TEST(CliKeepsInputs, OutputThatIsTheInputIsRefusedByIdentityNotName) {
    TempDir dir;
    const std::string pict = picture(dir, "p");
    const std::vector<uint8_t> before = readBytes(pict);
    // A hard link gives the same file a second name with another extension. Comparing path strings
    // would not see that the two are one, only device and inode do.
    ASSERT_EQ(link(pict.c_str(), dir.file("alias.png").c_str()), 0);
    // Each case overwrites its own input. The --format options are there because the output's
    // extension contradicts the command: without them the run would end as a usage error with
    // status 2, as in ExtensionThatContradictsTheFormatIsRefused, and never reach the identity
    // check that gives 1.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"decode", "--format", "png", pict, pict},
          std::vector<std::string>{"decode", pict, dir.file("alias.png")},
          std::vector<std::string>{"encode", "--format", "pict", pict, dir.file("alias.png")}}) {
        SCOPED_TRACE(args[args.size() - 1]);
        const RunResult r = runZedpict(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(linesOf(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("input"), std::string::npos) << r.err;
        // The bytes are compared after every round, since a refusal that came after the output was
        // opened for truncation would print the right message over an emptied input.
        EXPECT_TRUE(readBytes(pict) == before);
    }
}

TEST(CliKeepsInputs, BatchNamesThatCollideFailNamingBoth) {
    // With -o the output name is the input's base name with the new extension, so img.png and
    // img.ppm both claim img.pict. Neither may win: both fail, img.pict is not made, and other.ppm
    // is still converted.
    TempDir in, out;
    writeBytes(in.file("img.ppm"), makePnm(colourPattern(8, 8)));
    writePngFile(in.file("img.png"), colourPattern(8, 8));
    writeBytes(in.file("other.ppm"), makePnm(colourPattern(8, 8)));
    const RunResult r = runZedpict(
        {"encode", "-o", out.path(), in.file("img.png"), in.file("img.ppm"), in.file("other.ppm")});
    EXPECT_EQ(r.status, 1);
    const auto lines = linesOf(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    // Both lines must hold both paths, so that either one read alone tells the user which two
    // files are in conflict. The third line is the batch's summary.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(lines[i].find(in.file("img.png")), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(in.file("img.ppm")), std::string::npos) << lines[i];
    }
    EXPECT_EQ(lines[2], "1 converted, 2 failed");
    EXPECT_EQ(out.entries(), std::vector<std::string>{"other.pict"});
}

TEST(CliKeepsInputs, NoClobberKeepsExistingOutputsAsSkipped) {
    TempDir in, out;
    const std::string a = picture(in, "a"), b = picture(in, "b");
    // Four bytes that are no PNG serve as the existing output. That makes both outcomes visible:
    // equal bytes mean the file was kept, and a successful readPngFile at the end means it was
    // replaced.
    const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
    writeBytes(out.file("a.png"), mine);
    const RunResult r = runZedpict({"decode", "--no-clobber", "-o", out.path(), a, b});
    // A skipped file is not a failure, so the batch ends with 0 although it converted only one of
    // its two inputs.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesOf(r.err), std::vector<std::string>{"1 converted, 0 failed, 1 skipped"});
    EXPECT_TRUE(readBytes(out.file("a.png")) == mine);
    Raster png;
    EXPECT_TRUE(readPngFile(out.file("b.png"), png));
    // One conversion says it kept the file.
    const RunResult one = runZedpict({"decode", "--no-clobber", a, out.file("a.png")});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(linesOf(one.err), std::vector<std::string>{"zedpict: " + out.file("a.png") +
                                                         ": exists; kept (--no-clobber)"});
    EXPECT_TRUE(readBytes(out.file("a.png")) == mine);
    // Replacing stays the default, as with cp.
    ASSERT_EQ(runZedpict({"decode", "-o", out.path(), a}).status, 0);
    EXPECT_TRUE(readPngFile(out.file("a.png"), png));
}

TEST(CliKeepsInputs, ExtensionThatContradictsTheFormatIsRefused) {
    TempDir dir;
    writeBytes(dir.file("rose.ppm"), makePnm(colourPattern(8, 8)));
    const RunResult r = runZedpict({"encode", dir.file("rose.ppm"), dir.file("x.png")});
    // Status 2 stands for a command line that is refused, where a conversion that was tried and
    // failed gives 1. The tests here keep the two apart throughout.
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fileExists(dir.file("x.png")));
    const RunResult forced =
        runZedpict({"encode", "--format", "PICT", dir.file("rose.ppm"), dir.file("x.png")});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // The file x.png now holds a PICT, put there by the explicit --format. That info and the
    // decodes below read it shows that an input is judged by its content and not by its extension.
    const RunResult info = runZedpict({"info", dir.file("x.png")});
    EXPECT_EQ(info.status, 0) << info.err;
    // Formats in any case; unknown ones named.
    EXPECT_EQ(runZedpict({"decode", "--format", "Ppm", dir.file("x.png"), dir.file("o")}).status,
              0);
    // The output name "o" has no extension, so the format can only have come from "Ppm". P6 is the
    // signature of a binary PPM.
    const std::vector<uint8_t> ppm = readBytes(dir.file("o"));
    ASSERT_GE(ppm.size(), 2u);
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + 2), "P6");
    const RunResult gif = runZedpict({"decode", dir.file("x.png"), dir.file("o.gif")});
    EXPECT_EQ(gif.status, 2);
    EXPECT_NE(gif.err.find("unsupported output format 'gif'"), std::string::npos) << gif.err;
}

TEST(CliKeepsInputs, LongOutputNamesWork) {
    TempDir dir;
    const std::string pict = picture(dir, "p");
    // Common Linux file systems allow 255 bytes in a name, which leaves five here. A temporary
    // file named by adding a longer suffix to the output's name would fail to open.
    const std::string name = std::string(246, 'n') + ".png";  // 250 bytes
    const RunResult r = runZedpict({"decode", pict, dir.file(name)});
    EXPECT_EQ(r.status, 0) << r.err;
    Raster png;
    EXPECT_TRUE(readPngFile(dir.file(name), png));
    // The two entries are p.pict and the output, so no temporary file stayed behind.
    EXPECT_EQ(dir.entries().size(), 2u);
}

// Runs the binary with `rlimitFsize` as its file size limit (0: none), standard input from
// `in`; gives its exit status and standard error.
RunResult runLimited(const std::vector<std::string> &args, rlim_t fileSize,
                     const std::string &errPath) {
    // The limit is set between fork and exec, so it binds the converter alone and the test can go
    // on writing files of any size. Setting the hard limit along with the soft one keeps the child
    // from raising it again.
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{fileSize, fileSize};
        setrlimit(RLIMIT_FSIZE, &limit);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        std::vector<char *> argv = {const_cast<char *>(ZEDPICT_CLI)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZEDPICT_CLI, argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffered output that the
        // child copied from the test process, and 127 cannot be mistaken for the converter's own
        // 0, 1 or 2.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    // Death by a signal becomes -1. This matters for the size limit: the default action of SIGXFSZ
    // kills the process, so a converter that leaves it in place shows up as -1 and not as an
    // ordinary failure with status 1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::vector<uint8_t> err = readBytes(errPath);
    r.err.assign(err.begin(), err.end());
    return r;
}

// The standard error log lives in a directory of its own, away from the outputs. It is under the
// same 4096 byte limit as they are, which leaves ample room for the single line expected.
TEST(CliKeepsInputs, FullDiskGivesOneLineWithTheSystemsReason) {
    TempDir dir, logs;
    const std::string pict = picture(dir, "p", 300, 200);
    for (const char *name : {"big.ppm", "big.png", "big.pict"}) {
        SCOPED_TRACE(name);
        const std::string out = dir.file(name);
        const bool encode = std::string(name).ends_with(".pict");
        // The source is written by the unlimited test process. At 300 x 200 x 3 it has 180,000
        // bytes of pixels, far above the limit that the converter then gets for its own output.
        if (encode) writeBytes(dir.file("src.ppm"), makePnm(colourPattern(300, 200)));
        const std::vector<std::string> args =
            encode ? std::vector<std::string>{"encode", dir.file("src.ppm"), out}
                   : std::vector<std::string>{"decode", pict, out};
        const RunResult r = runLimited(args, 4096, logs.file("err"));
        EXPECT_EQ(r.status, 1);
        const auto lines = linesOf(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].rfind("zedpict: " + out + ": ", 0), 0u) << lines[0];
        // This is the system's text for EFBIG, which write returns only when SIGXFSZ does not end
        // the process first. The message has to name the output, since that is the file that could
        // not be written.
        EXPECT_NE(lines[0].find("File too large"), std::string::npos) << lines[0];
        EXPECT_FALSE(fileExists(out));
    }
}

// A conversion that is stopped while it writes leaves no file, whichever signal ends it. The
// input is a FIFO that delivers half an image and then waits.
TEST(CliKeepsInputs, DeathBySignalLeavesNoPartialFile) {
    // SIGKILL runs no handler, so cleaning up inside the dying process cannot be what passes that
    // round. The others could be caught, and must leave the directory just as empty.
    for (int sig : {SIGKILL, SIGTERM, SIGINT, SIGPIPE, SIGXFSZ, SIGALRM, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        const std::string fifo = dir.file("in.ppm");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string out = dir.file("out.pict");
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(ZEDPICT_CLI, ZEDPICT_CLI, "encode", fifo.c_str(), out.c_str(), nullptr);
            _exit(127);
        }
        // Opening a FIFO for writing blocks until a reader opens it, so from here on the converter
        // is known to have started and opened its input.
        const int w = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        const std::vector<uint8_t> ppm = makePnm(colourPattern(200, 400));
        // Half of 200 x 400 x 3 bytes is about 120,000, more than the 65,536 a Linux pipe holds by
        // default. The write therefore returns only after the converter has taken in a good part
        // of the image, which puts it in mid-conversion when the signal comes.
        ASSERT_EQ(write(w, ppm.data(), ppm.size() / 2), static_cast<ssize_t>(ppm.size() / 2));
        usleep(200 * 1000);
        kill(pid, sig);
        usleep(100 * 1000);
        close(w);  // a signal the program outlives: its image then ends early
        int status = 0;
        waitpid(pid, &status, 0);
        // Either a death by signal or a failing exit status is accepted; only success is wrong,
        // because the image was never complete.
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The one entry is the FIFO itself. Neither out.pict nor a temporary file under another
        // name may be left.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.ppm"});
    }
}

// ---------------------------------------------------------------------------------------
// Hostile inputs

TEST(CliHostileInput, EndlessAndLyingInputsFailWithOneLine) {
    TempDir dir;
    // A PPM header declaring 32767 x 32767 and nothing behind it; a PNG whose header declares
    // more than a picture line holds.
    const std::string huge = "P6\n32767 32767\n255\n";
    writeBytes(dir.file("huge.ppm"), std::vector<uint8_t>(huge.begin(), huge.end()));
    const std::string tall = "P6\n8000 32767\n255\n";
    writeBytes(dir.file("tall.ppm"), std::vector<uint8_t>(tall.begin(), tall.end()));
    struct Case {
        std::vector<std::string> args;
        const char *says;
    };
    // /dev/zero never ends, so those two runs finish only if the first bytes are enough to refuse
    // the input. The width of 32767 is over the 8191 that its message names. The width of 8000 is
    // under it, so that header passes and the run fails on the missing pixels, of which 8000 x
    // 32767 x 3 = 786,408,000 bytes were declared.
    for (const Case &c : {Case{{"encode", "/dev/zero", dir.file("z.pict")}, "not a PNG"},
                          Case{{"decode", "/dev/zero", dir.file("z.png")}, "PICT picture"},
                          Case{{"encode", dir.file("huge.ppm"), dir.file("h.pict")}, "8191"},
                          Case{{"encode", dir.file("tall.ppm"), dir.file("t.pict")}, "ends"}}) {
        SCOPED_TRACE(c.args[1]);
        const RunResult r = runZedpict(c.args);
        EXPECT_EQ(r.status, 1);
        const auto lines = linesOf(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_FALSE(fileExists(c.args[2]));
    }
}

// A PNG whose header declares 8191 x 32767 RGBA pixels and whose data is a few bytes: it
// fails where the data ends, and an interlaced image of that size (read whole) is refused
// before anything is read.
std::vector<uint8_t> lyingPng(bool interlaced) {
    // A real 1 x 1 PNG is written first and only its header is altered, so that everything but the
    // declared size is well formed. A width of 8191 stays within what the encoder accepts, which
    // lets the file get past the width check.
    TempDir dir;
    Raster small;
    small.width = 1, small.height = 1, small.channels = 4;
    small.pixels = {1, 2, 3, 4};
    writePngFile(dir.file("s.png"), small, 8, 0, interlaced);
    std::vector<uint8_t> bytes = readBytes(dir.file("s.png"));
    // IHDR's width and height at bytes 16 and 20; its CRC (at 29) made again.
    const uint32_t w = 8191, h = 32767;
    // PNG stores integers with the high byte first, hence the shifts by 24, 16, 8 and 0. Bytes 0
    // to 7 are the signature, 8 to 11 the length of IHDR and 12 to 15 its type, so the width
    // starts at 16.
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
        bytes[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
    }
    // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12,
    // ending just before 29. With the old CRC the file would be refused as corrupt and the
    // declared size would never be tried.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data() + 12, 17));
    for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return bytes;
}

TEST(CliHostileInput, LyingPngHeadersFailWithoutTakingTheirSize) {
    TempDir dir;
    writeBytes(dir.file("lying.png"), lyingPng(false));
    writeBytes(dir.file("interlaced.png"), lyingPng(true));
    for (const auto &[name, says] :
         {std::pair<std::string, std::string>{"lying.png", ""}, {"interlaced.png", "interlaced"}}) {
        SCOPED_TRACE(name);
        // Taken at its word the header asks for 8191 x 32767 x 4 bytes, about 1 GB. Both runs must
        // end in one line naming the input and leave no output.
        const RunResult r = runZedpict({"encode", dir.file(name), dir.file("o.pict")});
        EXPECT_EQ(r.status, 1);
        const auto lines = linesOf(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].rfind("zedpict: " + dir.file(name) + ": ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(says), std::string::npos) << lines[0];
        EXPECT_FALSE(fileExists(dir.file("o.pict")));
    }
}

TEST(CliColours, InterlacedPngReadsAsTheSamePixels) {
    TempDir dir;
    const Raster image = colourPattern(37, 23);
    writePngFile(dir.file("plain.png"), image);
    writePngFile(dir.file("adam7.png"), image, 8, 0, true);
    ASSERT_EQ(runZedpict({"encode", dir.file("adam7.png"), dir.file("a.pict")}).status, 0);
    ASSERT_EQ(runZedpict({"encode", dir.file("plain.png"), dir.file("p.pict")}).status, 0);
    // Comparing the encoded files is stricter than comparing pixels: the order in which the PNG
    // delivers its rows must leave no trace in the picture.
    EXPECT_TRUE(readBytes(dir.file("a.pict")) == readBytes(dir.file("p.pict")));
}

TEST(CliHostileInput, FifoAndStandardInputAreReadAsStreams) {
    TempDir dir;
    const Raster image = indexedPattern(50, 7, 12);
    // Twelve colours fit a depth of 4 bits, which holds 16. The file read by name is the reference
    // for the two runs that cannot seek or ask for a size.
    writePngFile(dir.file("in.png"), image, 4);
    ASSERT_EQ(runZedpict({"encode", dir.file("in.png"), dir.file("file.pict")}).status, 0);
    ASSERT_EQ(runZedpict({"encode", "-", dir.file("stdin.pict")}, dir.file("in.png")).status, 0);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer needs a process of its own, because opening the FIFO blocks until the converter
    // opens the other end, and the test itself is busy running the converter. When the feeder
    // exits its end closes, which the converter sees as the end of the input.
    const pid_t feeder = fork();
    if (feeder == 0) {
        const std::vector<uint8_t> bytes = readBytes(dir.file("in.png"));
        const int w = open(fifo.c_str(), O_WRONLY);
        (void)!write(w, bytes.data(), bytes.size());
        _exit(0);
    }
    const RunResult r = runZedpict({"encode", fifo, dir.file("fifo.pict")});
    // The feeder is reaped before the first ASSERT, which would otherwise return from the test and
    // leave it as a zombie.
    waitpid(feeder, nullptr, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readBytes(dir.file("fifo.pict")) == readBytes(dir.file("file.pict")));
    EXPECT_TRUE(readBytes(dir.file("stdin.pict")) == readBytes(dir.file("file.pict")));
}

// ---------------------------------------------------------------------------------------
// Colours

int pngSignificantBits(const std::string &path) {
    // Gives the red channel's significant bits from the sBIT chunk, 0 if the PNG has none or
    // cannot be read, and -1 if the file cannot be opened. Reading stops at the header, since sBIT
    // stands before the image data.
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    int bits = 0;
    // libpng reports errors by jumping back to this point with a value other than 0. The block is
    // then skipped and control falls through to the cleanup, so the read struct and the file are
    // released on both paths.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        png_color_8p sbit = nullptr;
        if (png_get_sBIT(png, info, &sbit) & PNG_INFO_sBIT) bits = sbit->red;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return bits;
}

TEST(CliColours, FiveBitSamplesWidenToTheFullRangeWithSbit) {
    TempDir dir;
    Raster white;
    white.width = 4, white.height = 2, white.channels = 3;
    // The samples are chosen to survive five bits unchanged when the top three bits are repeated
    // at the bottom: 132 is 10000100, its five bits are 10000, and filling up with 100 gives 132
    // again. A value such as 130 would come back as 132.
    white.pixels = {255, 255, 255, 0, 0, 0, 255, 0, 0, 8, 16, 132,
                    255, 255, 255, 0, 0, 0, 255, 0, 0, 8, 16, 132};
    writeBytes(dir.file("in.ppm"), makePnm(white));
    ASSERT_EQ(
        runZedpict({"encode", "--depth", "16", dir.file("in.ppm"), dir.file("p.pict")}).status, 0);
    ASSERT_EQ(runZedpict({"decode", dir.file("p.pict"), dir.file("wide.png")}).status, 0);
    ASSERT_EQ(runZedpict({"decode", "--raw", dir.file("p.pict"), dir.file("raw.png")}).status, 0);
    Raster wide, raw;
    ASSERT_TRUE(readPngFile(dir.file("wide.png"), wide));
    ASSERT_TRUE(readPngFile(dir.file("raw.png"), raw));
    // 5 bits: 31 (from 255) is 255 again, 1 (from 8) 8, 2 (from 16) 16, 16 (from 132) 132.
    EXPECT_TRUE(wide.pixels == white.pixels);
    EXPECT_EQ(pngSignificantBits(dir.file("wide.png")), 5);
    // The module's own samples: the five bits in the top of the byte, 31 as 248.
    ASSERT_EQ(raw.pixels.size(), white.pixels.size());
    // The mask clears the low three bits, so 255 becomes 248 and 132 becomes 128, while 0, 8 and
    // 16 stay. Only 255 and 132 tell the raw samples from the widened ones.
    for (size_t i = 0; i < raw.pixels.size(); ++i) EXPECT_EQ(raw.pixels[i], white.pixels[i] & 0xF8);
    EXPECT_EQ(pngSignificantBits(dir.file("raw.png")), 0);
}

TEST(CliColours, AlphaNeedsAnOutputThatHoldsIt) {
    TempDir dir;
    const std::string pict = picture(dir, "p");
    // PPM has no alpha channel, so asking for one is a usage error and not a silent loss.
    EXPECT_EQ(runZedpict({"decode", "--alpha", pict, dir.file("o.ppm")}).status, 2);
    EXPECT_EQ(runZedpict({"decode", "--alpha", pict, dir.file("o.png")}).status, 0);
}

// A 32-bit picture with four components, planes of `alpha` and a colour ramp.
std::vector<uint8_t> fourComponentPicture(int w, int h, uint8_t alpha) {
    using namespace zedtest;
    // Rect takes top, left, bottom, right, so the height comes before the width.
    const Rect frame{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    PictBuilder b;
    b.header(frame).version2().headerOp(frame).clip(frame);
    const zed::PixMap pm = makePixMap(32, static_cast<int16_t>(w), static_cast<int16_t>(h), 4, 4);
    b.pixMapOp(zed::kOpDirectBitsRect, pm, {}, frame, frame);
    std::vector<Bytes> rows;
    for (int y = 0; y < h; ++y) {
        // Each row is planar: w bytes of the fourth component first, then w bytes each of red,
        // green and blue, 4 x w in all. The ramp must stay within a byte, and for the 12 x 3
        // pictures used here its largest value is 11 x 20 + 2 + 3 = 225.
        Bytes row;
        for (int plane = 0; plane < 4; ++plane)
            for (int x = 0; x < w; ++x)
                row.push_back(plane == 0 ? alpha : static_cast<uint8_t>(x * 20 + y + plane));
        rows.push_back(row);
    }
    b.packedRows(rows, static_cast<uint16_t>(w * 4)).padEven().end();
    return b.bytes();
}

TEST(CliColours, AnAllZeroFourthPlaneIsOpaque) {
    TempDir dir;
    writeBytes(dir.file("zero.pict"), fourComponentPicture(12, 3, 0));
    writeBytes(dir.file("half.pict"), fourComponentPicture(12, 3, 128));
    const RunResult zero =
        runZedpict({"decode", "--alpha", dir.file("zero.pict"), dir.file("z.png")});
    ASSERT_EQ(zero.status, 0) << zero.err;
    Raster z;
    ASSERT_TRUE(readPngFile(dir.file("z.png"), z));
    // Taken as alpha the plane would hide the picture; it is taken as opaque instead.
    EXPECT_EQ(z.pngColorType, PNG_COLOR_TYPE_RGB);
    ASSERT_EQ(linesOf(zero.err).size(), 1u) << zero.err;
    EXPECT_NE(zero.err.find("taken as opaque"), std::string::npos) << zero.err;
    // The line module's samples stay as they are with --raw.
    ASSERT_EQ(
        runZedpict({"decode", "--raw", "--alpha", dir.file("zero.pict"), dir.file("r.png")}).status,
        0);
    Raster r;
    ASSERT_TRUE(readPngFile(dir.file("r.png"), r));
    EXPECT_EQ(r.pngColorType, PNG_COLOR_TYPE_RGB_ALPHA);
    // A plane that is not all zero stays alpha.
    const RunResult half =
        runZedpict({"decode", "--alpha", dir.file("half.pict"), dir.file("h.png")});
    ASSERT_EQ(half.status, 0) << half.err;
    EXPECT_TRUE(half.err.empty()) << half.err;
    Raster hp;
    ASSERT_TRUE(readPngFile(dir.file("h.png"), hp));
    EXPECT_EQ(hp.pngColorType, PNG_COLOR_TYPE_RGB_ALPHA);
    ASSERT_EQ(hp.channels, 4);
    // Index 3 is the first pixel's alpha, which must be the plane's 128 as it was stored.
    EXPECT_EQ(hp.pixels[3], 128);
}

TEST(CliColours, RgbaInputIsCompositedOverTheBackground) {
    TempDir dir;
    Raster clear;
    clear.width = 2, clear.height = 1, clear.channels = 4;
    // The first pixel is fully transparent, so its own 10, 20, 30 must vanish behind the
    // background 16, 32, 48. The second is opaque and must come through untouched. The colours
    // differ in every channel, so a mix-up cannot pass.
    clear.pixels = {10, 20, 30, 0, 200, 100, 50, 255};
    writePngFile(dir.file("in.png"), clear);
    const RunResult r =
        runZedpict({"encode", "--background", "#102030", dir.file("in.png"), dir.file("p.pict")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesOf(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("composited"), std::string::npos);
    Raster back;
    ASSERT_EQ(runZedpict({"decode", dir.file("p.pict"), dir.file("o.png")}).status, 0);
    ASSERT_TRUE(readPngFile(dir.file("o.png"), back));
    EXPECT_EQ(back.pixels, (std::vector<uint8_t>{0x10, 0x20, 0x30, 200, 100, 50}));
}

TEST(CliColours, JpegAndTiffBothWays) {
    TempDir dir;
    const Raster image = colourPattern(64, 24);
    writeBytes(dir.file("in.ppm"), makePnm(image));
    ASSERT_EQ(runZedpict({"encode", dir.file("in.ppm"), dir.file("p.pict")}).status, 0);
    // TIFF is lossless: the round trip gives the pixels back.
    ASSERT_EQ(runZedpict({"decode", dir.file("p.pict"), dir.file("p.tif")}).status, 0);
    ASSERT_EQ(runZedpict({"encode", dir.file("p.tif"), dir.file("t.pict")}).status, 0);
    Raster t;
    ASSERT_EQ(runZedpict({"decode", dir.file("t.pict"), dir.file("t.ppm")}).status, 0);
    ASSERT_TRUE(parsePnm(readBytes(dir.file("t.ppm")), t));
    EXPECT_TRUE(t.pixels == image.pixels);
    // JPEG at full quality stays close on the smooth part of the image.
    ASSERT_EQ(
        runZedpict({"decode", "--quality", "100", dir.file("p.pict"), dir.file("p.JPG")}).status,
        0);
    ASSERT_EQ(runZedpict({"encode", dir.file("p.JPG"), dir.file("j.pict")}).status, 0);
    Raster j;
    ASSERT_EQ(runZedpict({"decode", dir.file("j.pict"), dir.file("j.ppm")}).status, 0);
    ASSERT_TRUE(parsePnm(readBytes(dir.file("j.ppm")), j));
    ASSERT_EQ(j.pixels.size(), image.pixels.size());
    // The mean absolute difference per sample is taken over the left 16 of the 64 columns. That is
    // 16 x 24 = 384 pixels or 1152 samples, so the differences may add up to just under 3456. The
    // division by 3 is needed because counted goes up once per pixel.
    double error = 0;
    size_t counted = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 16; ++x, ++counted)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (static_cast<size_t>(y) * 64 + x) * 3 + c;
                error += std::abs(int{j.pixels[i]} - int{image.pixels[i]});
            }
    EXPECT_LT(error / (3 * counted), 3.0);
}

// A CMYK JPEG as Adobe's programs write it (inks inverted), of one colour.
void writeCmykJpeg(const std::string &path, int w, int h, const uint8_t cmyk[4]) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before jpeg_create_compress, which can already report an
    // error through it. The standard one ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    // Size, component count and colour space have to be set before jpeg_set_defaults, which
    // derives the file's colour space from them. For CMYK libjpeg then also writes the Adobe
    // marker.
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    // Ink is stored inverted, so full ink (255) is written as 0 and 128 as 127. All rows are alike
    // and one buffer serves for each of them.
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) row[4 * x + c] = static_cast<uint8_t>(255 - cmyk[c]);
    for (int y = 0; y < h; ++y) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

// libtiff is opened on the first TIFF: a converter whose libtiff cannot serve says which library
// for TIFF alone, and converts everything else as before.
TEST(CliColours, TiffWithoutItsLibraryFailsNamingItAndTheRestConverts) {
#ifndef ZEDPICT_HOLLOW_TIFF_DIR
    GTEST_SKIP() << "libtiff is linked into this converter";
#else
    TempDir dir;
    // The PICT and the TIFF are made with the real library first, so the failures below can only
    // come from the library directory that replaces it.
    writeBytes(dir.file("in.ppm"), makePnm(colourPattern(16, 8)));
    ASSERT_EQ(runZedpict({"encode", dir.file("in.ppm"), dir.file("p.pict")}).status, 0);
    ASSERT_EQ(runZedpict({"decode", dir.file("p.pict"), dir.file("p.tif")}).status, 0);
    const std::string hollow = ZEDPICT_HOLLOW_TIFF_DIR;
    const RunResult tiff =
        runZedpictWithLibraries(hollow, {"encode", dir.file("p.tif"), dir.file("t.pict")});
    const RunResult toTiff =
        runZedpictWithLibraries(hollow, {"decode", dir.file("p.pict"), dir.file("q.tif")});
    const RunResult ppm =
        runZedpictWithLibraries(hollow, {"encode", dir.file("in.ppm"), dir.file("q.pict")});
    for (const RunResult *r : {&tiff, &toTiff}) {
        EXPECT_EQ(r->status, 1);
        const auto lines = linesOf(r->err);
        ASSERT_EQ(lines.size(), 1u) << r->err;
        EXPECT_NE(lines[0].find(ZEDPICT_TIFF_SONAME " lacks TIFF"), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(fileExists(dir.file("t.pict")));
    EXPECT_FALSE(fileExists(dir.file("q.tif")));
    EXPECT_EQ(ppm.status, 0) << ppm.err;
    // Equal bytes show that the PPM conversion did not depend on libtiff in any way.
    EXPECT_TRUE(readBytes(dir.file("q.pict")) == readBytes(dir.file("p.pict")));
#endif
}

TEST(CliColours, CmykJpegBecomesRgb) {
    TempDir dir;
    // Full magenta and yellow, no cyan or black: red. Half black darkens it by half.
    const uint8_t red[4] = {0, 255, 255, 0}, darkRed[4] = {0, 255, 255, 128};
    for (const auto &[ink, want] : {std::pair{red, 255}, std::pair{darkRed, 127}}) {
        writeCmykJpeg(dir.file("in.jpg"), 16, 8, ink);
        ASSERT_EQ(runZedpict({"encode", dir.file("in.jpg"), dir.file("p.pict")}).status, 0);
        ASSERT_EQ(runZedpict({"decode", dir.file("p.pict"), dir.file("o.ppm")}).status, 0);
        Raster r;
        ASSERT_TRUE(parsePnm(readBytes(dir.file("o.ppm")), r));
        ASSERT_EQ(r.pixels.size(), 16u * 8 * 3);
        // Pixel 20 of a picture 16 wide is the fifth in the second row, away from the corner. The
        // tolerance of 3 allows for JPEG's rounding.
        EXPECT_NEAR(r.pixels[3 * 20], want, 3);
        EXPECT_NEAR(r.pixels[3 * 20 + 1], 0, 3);
        EXPECT_NEAR(r.pixels[3 * 20 + 2], 0, 3);
    }
}

// ---------------------------------------------------------------------------------------
// Batches

TEST(CliBatches, AnyNumberOfJobsGivesTheSameFilesAndReport) {
    TempDir in;
    std::vector<std::string> files;
    for (int i = 0; i < 24; ++i) {
        const std::string name = "f" + std::to_string(i);
        // Of 0 to 23 this picks 3, 10 and 17, hence the 21 converted and 3 failed expected below.
        // The broken files are spread among the good ones, so that failures and successes finish
        // interleaved when several jobs run. The good ones differ in width, which makes a swapped
        // output show.
        if (i % 7 == 3) {
            writeBytes(in.file(name + ".pict"), std::vector<uint8_t>(600, 9));
            files.push_back(in.file(name + ".pict"));
        } else {
            files.push_back(picture(in, name, 30 + i, 10));
        }
    }
    std::vector<std::string> reports;
    std::vector<std::vector<std::string>> listings;
    std::vector<std::vector<uint8_t>> sample;
    for (const char *jobs : {"1", "4", "16"}) {
        TempDir out;
        std::vector<std::string> args = {"decode", "-j", jobs, "-v", "-o", out.path()};
        args.insert(args.end(), files.begin(), files.end());
        const RunResult r = runZedpict(args);
        EXPECT_EQ(r.status, 1);
        // The same report, but for the folder's own name.
        std::string report = r.err;
        // Each round has its own temporary folder, so its path is replaced before the reports are
        // compared. The loop ends because the replacement does not contain the path.
        for (size_t at; (at = report.find(out.path())) != std::string::npos;)
            report.replace(at, out.path().size(), "OUT");
        reports.push_back(report);
        listings.push_back(out.entries());
        // f11 is one of the good files, since 11 % 7 is 4.
        sample.push_back(readBytes(out.file("f11.png")));
    }
    EXPECT_NE(reports[0].find("21 converted, 3 failed"), std::string::npos) << reports[0];
    EXPECT_EQ(listings[0].size(), 21u);
    EXPECT_FALSE(sample[0].empty());
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i], reports[0]);
        EXPECT_EQ(listings[i], listings[0]);
        EXPECT_TRUE(sample[i] == sample[0]);
    }
}

// A worker process that dies fails the file it was converting, and the batch goes on with a
// fresh worker.
TEST(CliBatches, AWorkerThatDiesFailsItsFileOnly) {
    TempDir in, out, logs;
    // The FIFO is given first and there is one job, so the worker gets stuck on it with good.pict
    // still waiting. That good.png appears in the end proves that the batch carried on after the
    // death.
    const std::string fifo = in.file("stuck.pict");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string good = picture(in, "good");
    const pid_t batch = fork();
    if (batch == 0) {
        const int err = open(logs.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        execl(ZEDPICT_CLI, ZEDPICT_CLI, "decode", "-j", "1", "-o", out.path().c_str(), fifo.c_str(),
              good.c_str(), nullptr);
        _exit(127);
    }
    // The worker blocks reading the FIFO, which gets a writer and no bytes.
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    usleep(200 * 1000);
    // Linux lists the children of a thread in this file, and the main thread's id equals the
    // process id. With one job the first number in it is taken as the worker.
    const std::string children =
        "/proc/" + std::to_string(batch) + "/task/" + std::to_string(batch) + "/children";
    const std::vector<uint8_t> list = readBytes(children);
    const int worker = std::atoi(std::string(list.begin(), list.end()).c_str());
    // This check must come before the kill: atoi gives 0 for an empty list, and kill(0, ...) would
    // signal the test's own process group.
    ASSERT_GT(worker, 0);
    kill(worker, SIGKILL);
    int status = 0;
    waitpid(batch, &status, 0);
    // The writer stays open until the batch has ended. Closed earlier, it would give the worker an
    // end of file and an ordinary failure in place of the death that is tested.
    close(writer);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<uint8_t> err = readBytes(logs.file("err"));
    const auto lines = linesOf(std::string(err.begin(), err.end()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "zedpict: " + fifo + ": the conversion ended by signal 9");
    EXPECT_EQ(lines[1], "1 converted, 1 failed");
    EXPECT_EQ(out.entries(), std::vector<std::string>{"good.png"});
}

TEST(CliBatches, RecursiveMirrorsTheTreeAndDryRunWritesNothing) {
    TempDir in, out;
    ASSERT_EQ(mkdir(in.file("a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(in.file("a/b").c_str(), 0700), 0);
    TempDir scratch;
    // The picture is made in a third directory, so that neither the tree being walked nor the
    // output folder gets an extra file.
    const std::vector<uint8_t> bytes = readBytes(picture(scratch, "p"));
    writeBytes(in.file("top.pict"), bytes);
    writeBytes(in.file("a/one.PICT"), bytes);
    writeBytes(in.file("a/b/two.pct"), bytes);
    writeBytes(in.file("a/b/notes.txt"), {'x'});
    // The target does not exist yet, and it lies inside the watched folder. The empty listing
    // after the dry run thus shows that not even the folder was made.
    const std::string target = out.file("mirror");
    const RunResult dry = runZedpict({"decode", "-r", "--dry-run", "-o", target, in.path()});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // One line for each planned conversion: .pict, .PICT and .pct are picked up, notes.txt is not.
    EXPECT_EQ(linesOf(dry.out).size(), 3u) << dry.out;
    EXPECT_NE(dry.out.find(target + "/a/b/two.png"), std::string::npos) << dry.out;
    EXPECT_TRUE(out.entries().empty());
    const RunResult r = runZedpict({"decode", "-r", "-q", "-o", target, in.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    Raster png;
    EXPECT_TRUE(readPngFile(target + "/top.png", png));
    EXPECT_TRUE(readPngFile(target + "/a/one.png", png));
    EXPECT_TRUE(readPngFile(target + "/a/b/two.png", png));
    EXPECT_FALSE(fileExists(target + "/a/b/notes.png"));
}

// ---------------------------------------------------------------------------------------
// Drawing through the renderer

std::string cutPicture(const TempDir &dir) {
    std::vector<uint8_t> bytes = readBytes(picture(dir, "whole", 64, 40));
    // Multiplying before dividing keeps the integer arithmetic from rounding early. Cutting from
    // the end leaves the headers at the front and loses at least the closing opcode.
    bytes.resize(bytes.size() * 2 / 3);
    writeBytes(dir.file("cut.pict"), bytes);
    return dir.file("cut.pict");
}

TEST(CliRenderer, DamagedPictureWarnsOnceNamingFileAndOffsetUnlessStrict) {
    if (!kRenderer) GTEST_SKIP() << "built without the renderer";
    TempDir dir;
    const std::string cut = cutPicture(dir);
    const RunResult r = runZedpict({"decode", cut, dir.file("cut.png")});
    // By default damage is only a warning: what could be read is drawn, the status is 0 and the
    // PNG is complete as a file. With --strict the same damage is an error and no output is left.
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = linesOf(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("zedpict: " + cut + ": warning: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("byte "), std::string::npos) << lines[0];
    Raster png;
    EXPECT_TRUE(readPngFile(dir.file("cut.png"), png));
    const RunResult strict = runZedpict({"decode", "--strict", cut, dir.file("strict.png")});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(linesOf(strict.err).size(), 1u) << strict.err;
    EXPECT_FALSE(fileExists(dir.file("strict.png")));
}

TEST(CliRenderer, VectorOutputsByExtensionOrFormat) {
    TempDir dir;
    const std::string pict = picture(dir, "p");
    struct Want {
        std::vector<std::string> args;
        std::string file, magic;
    };
    // The three cases choose the format by a lower case extension, by an upper case one, and by
    // --format for a name without any.
    for (const Want &w : {Want{{pict, dir.file("p.svg")}, dir.file("p.svg"), "<"},
                          Want{{pict, dir.file("p.PDF")}, dir.file("p.PDF"), "%PDF"},
                          Want{{"--format", "pdf", pict, dir.file("x")}, dir.file("x"), "%PDF"}}) {
        SCOPED_TRACE(w.file);
        std::vector<std::string> args = {"decode"};
        args.insert(args.end(), w.args.begin(), w.args.end());
        const RunResult r = runZedpict(args);
        if (!kRenderer) {
            // Without a renderer the request itself is still valid, so this is a failed conversion
            // with status 1 and not a usage error.
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("renderer"), std::string::npos) << r.err;
            EXPECT_FALSE(fileExists(w.file));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<uint8_t> bytes = readBytes(w.file);
        ASSERT_GE(bytes.size(), w.magic.size());
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text.rfind(w.magic, 0) == 0 || text.find("<svg") != std::string::npos, true)
            << text.substr(0, 40);
    }
}

TEST(CliRenderer, DrawingOptionsDoNotGoWithRaw) {
    for (const char *option : {"--antialias", "--strict"}) {
        // The test makes no a.pict. Status 2 therefore also shows that the options are checked
        // before the input is opened, which would fail with 1.
        const RunResult r = runZedpict({"decode", "--raw", option, "a.pict", "b.png"});
        EXPECT_EQ(r.status, 2) << option;
    }
    EXPECT_EQ(runZedpict({"decode", "--raw", "--dpi", "144", "a.pict", "b.png"}).status, 2);
    EXPECT_EQ(runZedpict({"decode", "--dpi", "0", "a.pict", "b.png"}).status, 2);
}

TEST(CliRenderer, DpiScalesTheDrawing) {
    if (!kRenderer) GTEST_SKIP() << "built without the renderer";
    TempDir dir;
    const std::string pict = picture(dir, "p", 40, 12);
    ASSERT_EQ(runZedpict({"decode", "--dpi", "144", pict, dir.file("big.png")}).status, 0);
    Raster png;
    ASSERT_TRUE(readPngFile(dir.file("big.png"), png));
    // The picture is 40 x 12 at 72 dpi, so 144 dpi doubles both sides.
    EXPECT_EQ(png.width, 80);
    EXPECT_EQ(png.height, 24);
    EXPECT_EQ(png.dpiX, 144);
}

// A picture of one painted rectangle and no pixel data: the line module refuses it, the
// renderer describes (and draws) it.
TEST(CliInfoFields, APictureOnlyTheRendererTakesIsDescribedByIt) {
    using namespace zedtest;
    TempDir dir;
    const Rect frame{0, 0, 20, 30};
    PictBuilder b;
    // The frame's bottom is 20 and its right 30, which is the width of 30 and height of 20
    // expected below. The single rectangle is the one drawing opcode counted.
    b.header(frame).version2().headerOp(frame).clip(frame).op(0x0031).rect(Rect{2, 3, 10, 20});
    b.end();
    writeBytes(dir.file("rect.pict"), b.bytes());
    const RunResult r = runZedpict({"info", "--json", dir.file("rect.pict")});
    if (!kRenderer) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(linesOf(r.err).size(), 1u) << r.err;
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // The line module's refusal is reported as a field in the JSON, while the status stays 0 and
    // standard error stays empty, because the renderer could describe the picture.
    EXPECT_NE(r.out.find("\"lineModuleError\": \""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"width\": 30, \"height\": 20"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"pixelBands\": 0, \"drawingOpcodes\": 1"), std::string::npos) << r.out;
    const RunResult text = runZedpict({"info", dir.file("rect.pict")});
    EXPECT_EQ(text.out, dir.file("rect.pict") +
                            ": a drawing of 1 shape, 30 × 20 at 72 dpi (frame 30 × 20 points)\n");
    ASSERT_EQ(runZedpict({"decode", dir.file("rect.pict"), dir.file("rect.png")}).status, 0);
    Raster png;
    ASSERT_TRUE(readPngFile(dir.file("rect.png"), png));
    EXPECT_EQ(png.width, 30);
}

TEST(CliInfoFields, VersionFrameHeaderKindAndOpcodes) {
    TempDir dir;
    const std::string pict = picture(dir, "p", 40, 12);
    std::vector<uint8_t> bytes = readBytes(pict);
    // A PICT file starts with 512 bytes that are not part of the picture. Dropping them gives the
    // bare form, which must be described alike except for headerKind.
    writeBytes(dir.file("bare.pict"), std::vector<uint8_t>(bytes.begin() + 512, bytes.end()));
    const RunResult r = runZedpict({"info", "--json", pict, dir.file("bare.pict")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = linesOf(r.out);
    // The JSON is an array with a bracket on the first and the last line and one object per line
    // between them, in the order of the arguments.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    for (const std::string &o : {lines[1], lines[2]}) {
        EXPECT_NE(o.find("\"pixelWidth\": 40, \"pixelHeight\": 12"), std::string::npos) << o;
        if (!kRenderer) {
            // Only the renderer's walk over the opcodes tells the rest.
            EXPECT_NE(o.find("\"version\": null"), std::string::npos) << o;
            EXPECT_NE(o.find("\"pixelBands\": null"), std::string::npos) << o;
            continue;
        }
        EXPECT_NE(o.find("\"version\": 2"), std::string::npos) << o;
        // The frame is given as top, left, bottom, right, so the height of 12 stands before the
        // width of 40.
        EXPECT_NE(o.find("\"frame\": [0, 0, 12, 40]"), std::string::npos) << o;
        EXPECT_NE(o.find("\"pixelBands\": 1, \"drawingOpcodes\": 0"), std::string::npos) << o;
    }
    if (kRenderer) {
        EXPECT_NE(lines[1].find("\"headerKind\": \"512 bytes\""), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find("\"headerKind\": \"none\""), std::string::npos) << lines[2];
    }
}

}  // namespace
