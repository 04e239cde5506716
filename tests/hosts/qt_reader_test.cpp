// The Qt image plugin, tested as Qt programs use it: through QImageReader, with the plugin found
// in the build's plugin folder. Every shared corpus picture is read through it and compared,
// byte for byte, with what the renderer's own C host (render_dump) receives.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/mac_containers.h"
#include "support/pict_builder.h"
#include "zedpict_render.h"

namespace {

namespace fs = std::filesystem;
using zedtest::Bytes;

// Writes pictures to a temporary folder or a buffer, reads them back through QImageReader and
// checks size, pixels, resolution, errors and log messages. What is expected comes from
// render_dump run as a separate process, from the renderer called directly in this process, or
// from the known content of a drawing made here. Pictures built as Bytes pass through bytesOf,
// which copies them for Qt. The fixture makes sure that the plugin is loaded and gives each test
// its own folder, and main keeps a QCoreApplication alive while the tests run.
QByteArray bytesOf(const Bytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size()));
}

// A drawing of one painted rectangle in a frame of width x height at the given resolution.
Bytes drawing(int16_t width, int16_t height, int dpi = 72) {
    // A Rect is top, left, bottom, right, so height comes before width.
    const zed::Rect frame{0, 0, height, width};
    zedtest::PictBuilder b;
    // Resolutions are 16.16 fixed point, hence the shift: 72 becomes 0x00480000.
    b.header(frame).version2().headerOp(frame, dpi << 16, dpi << 16).clip(frame);
    // Only the top half is painted, rounded down for odd heights, so a test can tell a drawn image
    // from a blank one and top from bottom.
    b.op(0x0031).rect(zed::Rect{0, 0, static_cast<int16_t>(height / 2), width});  // PaintRect
    return b.end().bytes();
}

// What the renderer's C host receives: the header line of render_dump, its palette, its lines.
struct Reference {
    // Stays false on every early return of referenceOf, so a caller must look at it before using
    // the other fields.
    bool drawn = false;
    int width = 0, height = 0, model = 0, entries = 0;
    double xDpi = 0, yDpi = 0;
    QByteArray palette, pixels;
    QString message;
};

// Runs render_dump on the picture, lets it write to a file in dir and takes that file apart.
// Whatever goes wrong on the way, the result comes back with drawn false, and the test then
// expects the plugin to fail on the same picture.
Reference referenceOf(const QString &picture, const QTemporaryDir &dir) {
    Reference ref;
    const QString out = dir.filePath(QStringLiteral("ref.bin"));
    QProcess dump;
    dump.start(QStringLiteral(ZEDPICT_RENDER_DUMP), {picture, out});
    if (!dump.waitForFinished(120000)) return ref;
    ref.message = QString::fromUtf8(dump.readAllStandardError());
    // A crash or exit code 2 means there is no reference. With other exit codes the output file
    // decides, through its header line.
    if (dump.exitStatus() != QProcess::NormalExit || dump.exitCode() == 2) return ref;
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) return ref;
    const QByteArray all = f.readAll();
    const qsizetype eol = all.indexOf('\n');
    // The file begins with one line of text and goes on in binary, so only the part before the
    // newline is given to sscanf. All six values must be there.
    if (std::sscanf(all.left(eol).constData(), "ZEDREF %d %d %d %d %lf %lf", &ref.width,
                    &ref.height, &ref.model, &ref.entries, &ref.xDpi, &ref.yDpi) != 6) {
        return ref;
    }
    // Three bytes per palette entry follow the newline directly, and the pixels take the rest.
    // With the newline at 30 and 2 entries, the palette is bytes 31 to 36 and the pixels start at
    // 37.
    ref.palette = all.mid(eol + 1, 3 * ref.entries);
    ref.pixels = all.mid(eol + 1 + 3 * ref.entries);
    ref.drawn = true;
    return ref;
}

// An inch is 0.0254 m. The result is rounded, not cut off: 72 dpi is 2834.65 and becomes 2835, 144
// dpi becomes 5669.
int dotsPerMeter(double dpi) {
    return static_cast<int>(std::lround(dpi / 0.0254));
}

// The pixels of a picture drawn by the renderer in this process, to fit inside w x h, as RGBA.
QImage drawnToFit(const QByteArray &picture, int w, int h) {
    ZedRender *r = zedRenderNew();
    QImage out;
    ZedRenderInfo info{};
    // The size to fit is set before the picture is opened, so the info read afterwards is already
    // that of the fitted drawing and can size the image. The chain stops at the first call that
    // fails and leaves the image null.
    if (zedRenderSetFitSize(r, w, h) == ZED_RENDER_OK &&
        zedRenderOpenMemory(r, picture.constData(), static_cast<size_t>(picture.size())) ==
            ZED_RENDER_OK &&
        zedRenderGetInfo(r, &info) == ZED_RENDER_OK) {
        out = QImage(info.width, info.height, QImage::Format_RGBA8888);
        // The image's own line length is passed as the stride, so the renderer writes straight
        // into Qt's memory.
        if (zedRenderReadLines(r, ZED_RENDER_RGBA, out.bits(),
                               static_cast<size_t>(out.bytesPerLine()),
                               info.height) != ZED_RENDER_OK) {
            // Partly written lines are dropped: the caller sees a null image, whose size does not
            // match what it asserts.
            out = QImage();
        }
    }
    zedRenderFree(r);
    return out;
}

class QtPlugin : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, so a plugin that was not found is
    // reported as such and not as a string of read errors.
    void SetUp() override {
        ASSERT_TRUE(QImageReader::supportedImageFormats().contains("pict"))
            << "the plugin is not found in QT_PLUGIN_PATH";
        ASSERT_TRUE(dir_.isValid());
    }
    // Returns the full path of the file. The QFile closes as the function returns, so the data is
    // on disk before a reader opens it. Writing a name again replaces the earlier content.
    QString write(const char *name, const QByteArray &data) {
        const QString path = dir_.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    // Removed with everything in it when the test ends.
    QTemporaryDir dir_;
};

TEST_F(QtPlugin, NamesItsFormatsAndMimeType) {
    // All three suffixes are format names to Qt, although a reader reports "pict" as its format,
    // even for a file ending in .pic.
    for (const char *key : {"pict", "pct", "pic"}) {
        EXPECT_TRUE(QImageReader::supportedImageFormats().contains(key)) << key;
    }
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-pict"));
}

TEST_F(QtPlugin, EveryCorpusPictureReadsAsTheRenderersHostReceivesIt) {
    const fs::path corpus = fs::path(ZEDPICT_SHARED_DIR) / "corpus";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no shared corpus at " << corpus;
    std::vector<fs::path> pictures;
    for (const auto &entry : fs::directory_iterator(corpus)) {
        std::string ext = entry.path().extension().string();
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char may have.
        for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".pict" || ext == ".pct" || ext == ".pic") pictures.push_back(entry.path());
    }
    ASSERT_FALSE(pictures.empty());
    int drawn = 0;
    for (const fs::path &p : pictures) {
        SCOPED_TRACE(p.string());
        const QString path = QString::fromStdString(p.string());
        const Reference ref = referenceOf(path, dir_);
        QImageReader reader(path);
        // What the renderer's host could not draw must fail in the plugin too, with a null image,
        // a definite error code and a text.
        if (!ref.drawn) {
            const QImage image = reader.read();
            EXPECT_TRUE(image.isNull());
            EXPECT_NE(reader.error(), QImageReader::UnknownError);
            EXPECT_FALSE(reader.errorString().isEmpty());
            continue;
        }
        // Counted so that the test cannot pass when render_dump drew nothing at all, in which case
        // only the failure branch would have run.
        ++drawn;
        EXPECT_EQ(reader.format(), "pict");
        // The size is asked before read(), and must already be that of the finished image.
        EXPECT_EQ(reader.size(), QSize(ref.width, ref.height));
        EXPECT_EQ(reader.imageCount(), 1);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        ASSERT_EQ(image.size(), QSize(ref.width, ref.height));
        EXPECT_EQ(image.dotsPerMeterX(), dotsPerMeter(ref.xDpi));
        EXPECT_EQ(image.dotsPerMeterY(), dotsPerMeter(ref.yDpi));
        int pixelBytes = 3;
        // Bilevel pictures arrive like indexed ones, as one byte per pixel with a palette.
        if (ref.model == ZED_RENDER_MODEL_INDEXED || ref.model == ZED_RENDER_MODEL_BILEVEL) {
            ASSERT_EQ(image.format(), QImage::Format_Indexed8);
            ASSERT_EQ(image.colorCount(), ref.entries);
            for (int i = 0; i < ref.entries; ++i) {
                // The palette is held as char, which may be signed; read as uint8_t, a component
                // such as 200 stays 200.
                const auto *rgb =
                    reinterpret_cast<const uint8_t *>(ref.palette.constData()) + 3 * i;
                EXPECT_EQ(image.color(i), qRgb(rgb[0], rgb[1], rgb[2])) << i;
            }
            pixelBytes = 1;
        } else if (ref.model == ZED_RENDER_MODEL_RGBA) {
            ASSERT_EQ(image.format(), QImage::Format_RGBA8888);
            pixelBytes = 4;
        } else {
            ASSERT_EQ(image.format(), QImage::Format_RGB888);
        }
        const qsizetype stride = qsizetype{ref.width} * pixelBytes;
        // Must hold before the loop, which would otherwise compare beyond the end of the
        // reference.
        ASSERT_EQ(ref.pixels.size(), stride * ref.height);
        int differing = 0;
        for (int y = 0; y < ref.height; ++y) {
            // Only the pixel bytes of a line are compared, without the padding. Differing lines
            // are counted, so a bad picture gives one failure instead of one per line.
            if (std::memcmp(image.constScanLine(y), ref.pixels.constData() + y * stride,
                            static_cast<size_t>(stride)) != 0) {
                ++differing;
            }
        }
        EXPECT_EQ(differing, 0) << "lines differ from the renderer's";
    }
    EXPECT_GT(drawn, 0);
}

// The size comes from the opcode stream alone: a drawing too large to be drawn at its own size
// reports its size, is refused at that size, and is drawn at the size asked.
TEST_F(QtPlugin, SizeWithoutDrawingAndScaledSizeDrawsSmall) {
    // 16385 x 16384 is 2^28 pixels plus one column of 16384.
    const QString path = write("huge.pict", bytesOf(drawing(16385, 16384)));
    {
        QImageReader reader(path);
        reader.setAllocationLimit(0);  // the plugin's own bound alone
        EXPECT_EQ(reader.size(), QSize(16385, 16384));
        EXPECT_TRUE(reader.supportsOption(QImageIOHandler::Size));
        EXPECT_TRUE(reader.read().isNull());
        EXPECT_EQ(reader.error(), QImageReader::InvalidDataError);
    }
    QImageReader reader(path);
    reader.setAllocationLimit(0);
    reader.setScaledSize(QSize(256, 256));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(256, 256));
    // The top half is painted black, the bottom half left white.
    EXPECT_EQ(image.pixel(100, 60), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(100, 200), qRgb(255, 255, 255));
}

// A few hundred kilobytes of pattern fills over a 2048 x 2048 frame: refused at its own size by
// the plugin's work bound, at once; drawn as a thumbnail.
TEST_F(QtPlugin, AFloodOfShapesIsRefusedAtItsOwnSizeAndDrawnSmall) {
    const zedtest::Rect frame{0, 0, 2048, 2048};
    zedtest::PictBuilder b;
    b.header(frame).version2().headerOp(frame).clip(frame);
    b.op(0x0A);  // FillPat: a checkerboard
    // Eight rows of a pattern, alternating 10101010 and 01010101.
    for (int i = 0; i < 4; ++i) b.u8(0xAA).u8(0x55);
    for (int i = 0; i < 2000; ++i) {
        // Each rectangle is inset by d on all sides, and d starts again after 255. The smallest is
        // therefore 2048 - 510 = 1538 pixels wide and high, and 2000 of them ask for more than 4.7
        // billion pixels of filling.
        const auto d = static_cast<int16_t>(i % 256);
        b.op(0x34).rect({d, d, static_cast<int16_t>(2048 - d), static_cast<int16_t>(2048 - d)});
    }
    const QString path = write("flood.pict", bytesOf(b.end().bytes()));
    {
        QImageReader reader(path);
        // With Qt's limit switched off, the refusal has to come from the plugin.
        reader.setAllocationLimit(0);
        EXPECT_EQ(reader.size(), QSize(2048, 2048));
        EXPECT_TRUE(reader.read().isNull());
        EXPECT_EQ(reader.error(), QImageReader::InvalidDataError);
    }
    QImageReader reader(path);
    // At 128 x 128 a fill covers at most 16384 pixels, so the same 2000 shapes cost a small
    // fraction of the work. Qt's default limit stays on here and does not matter for so small an
    // image.
    reader.setScaledSize(QSize(128, 128));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(128, 128));
}

// Qt's own allocation limit holds as well, for the size the picture is drawn at.
TEST_F(QtPlugin, AllocationLimitAppliesToTheSizeDrawn) {
    const QString path = write("limit.pict", bytesOf(drawing(1200, 1000)));
    QImageReader whole(path);
    whole.setAllocationLimit(1);  // MB: 1200 x 1000 RGB pixels take more
    EXPECT_TRUE(whole.read().isNull());
    EXPECT_EQ(whole.error(), QImageReader::InvalidDataError);
    QImageReader small(path);
    small.setAllocationLimit(1);
    // 240 x 200 RGB pixels take 144000 bytes, well under the limit, although the picture's own
    // size still exceeds it.
    small.setScaledSize(QSize(240, 200));
    const QImage image = small.read();
    ASSERT_FALSE(image.isNull()) << small.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(240, 200));
}

// Scaled sizes of the picture's own proportions are drawn at that size by the renderer (the
// same pixels as zedRenderSetFitSize gives a C host); other proportions come out at the size
// asked all the same.
TEST_F(QtPlugin, ScaledSizeIsDrawnAtThatSize) {
    QFile sample(QStringLiteral(ZEDPICT_SOURCE_DIR "/examples/sample.pict"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray picture = sample.readAll();
    struct Case {
        int w, h;
        bool ownProportions;
    };
    // The sample is 80 x 60, so the first three sizes are 4:3 like it, one of them an enlargement.
    // Fitted inside 50 x 10 it would be only about 13 x 10, so for that case the renderer's fitted
    // drawing cannot serve as the reference.
    for (const Case c :
         {Case{40, 30, true}, Case{160, 120, true}, Case{8, 6, true}, Case{50, 10, false}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        QBuffer buffer;
        buffer.setData(picture);
        // A buffer has no file name, so the format is named here. QImageReader opens the device
        // itself when it is not open yet.
        QImageReader reader(&buffer, "pict");
        EXPECT_EQ(reader.size(), QSize(80, 60));
        reader.setScaledSize(QSize(c.w, c.h));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(c.w, c.h));
        if (!c.ownProportions) continue;
        const QImage expected = drawnToFit(picture, c.w, c.h);
        ASSERT_EQ(expected.size(), QSize(c.w, c.h));
        // Both sides are brought to one format first, since images of different formats do not
        // compare equal whatever their pixels.
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGBA8888), expected);
    }
}

TEST_F(QtPlugin, ResolutionBecomesDotsPerMeter) {
    for (const int dpi : {72, 144, 300}) {
        const QString path = write("dpi.pict", bytesOf(drawing(40, 20, dpi)));
        // The renderer is asked for the resolution directly, so the plugin is held to the
        // renderer's figures. Only plain numbers are kept in info, which can be used after the
        // renderer is freed.
        ZedRender *r = zedRenderNew();
        ASSERT_EQ(zedRenderOpenFile(r, path.toLocal8Bit().constData()), ZED_RENDER_OK);
        ZedRenderInfo info{};
        ASSERT_EQ(zedRenderGetInfo(r, &info), ZED_RENDER_OK);
        zedRenderFree(r);
        const QImage image = QImageReader(path).read();
        ASSERT_FALSE(image.isNull()) << dpi;
        EXPECT_EQ(image.size(), QSize(info.width, info.height)) << dpi;
        EXPECT_EQ(image.dotsPerMeterX(), dotsPerMeter(info.xDpi)) << dpi;
        EXPECT_EQ(image.dotsPerMeterY(), dotsPerMeter(info.yDpi)) << dpi;
        // Ties the renderer's figure to the resolution written into the file; otherwise the plugin
        // and the renderer could agree on a wrong value.
        EXPECT_NEAR(info.xDpi, dpi, 0.01);
    }
}

// Headerless and MacBinary pictures are found; by content when the name says nothing.
TEST_F(QtPlugin, PicturesAreFoundByContent) {
    const Bytes whole = drawing(30, 20);
    // A picture file starts with a 512-byte header; without it the data begins directly with the
    // picture's size and frame.
    const QByteArray bare = bytesOf(Bytes(whole.begin() + 512, whole.end()));
    // A minimal MacBinary header of 128 bytes: the name's length at 1, the name from 2, type and
    // creator from 65.
    QByteArray macBinary(128, '\0');
    macBinary[1] = 3;
    macBinary.replace(2, 3, "pic");
    macBinary.replace(65, 8, "PICTttxt");
    for (int i = 0; i < 4; ++i) {
        // The length of the data fork, 4 bytes from offset 83, high byte first: a length of 300 is
        // stored as 00 00 01 2C.
        macBinary[83 + i] = static_cast<char>(static_cast<uint32_t>(bare.size()) >> (24 - 8 * i));
    }
    macBinary += bare;
    struct Case {
        const char *name;
        QByteArray data;
    };
    for (const Case &c : {Case{"file header, no suffix", bytesOf(whole)},
                          Case{"no header.pic", bare}, Case{"macbinary.bin", macBinary}}) {
        SCOPED_TRACE(c.name);
        QImageReader reader(write(c.name, c.data));
        // Asking whether the file can be read must not use up its data, since format() and read()
        // follow on the same reader.
        EXPECT_TRUE(reader.canRead());
        EXPECT_EQ(reader.format(), "pict");
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(30, 20));
    }
}

TEST_F(QtPlugin, OneImageToAFile) {
    QImageReader reader(write("one.pict", bytesOf(drawing(12, 9))));
    EXPECT_EQ(reader.imageFormat(), QImage::Format_RGB888);  // told before drawing
    EXPECT_EQ(reader.imageCount(), 1);
    EXPECT_EQ(reader.currentImageNumber(), 0);
    // A jump that fails must leave the reader usable: going back to image 0 and reading it still
    // works.
    EXPECT_FALSE(reader.jumpToImage(1));
    EXPECT_TRUE(reader.jumpToImage(0));
    EXPECT_FALSE(reader.read().isNull());
}

// A resource fork and MacBinary around it: one image per picture, each as the picture alone.
TEST_F(QtPlugin, ContainerPicturesAreItsImages) {
    const Bytes wide = drawing(30, 20), tall = drawing(12, 25, 144);
    // PICT resources hold the picture without the 512-byte file header, so it is cut off here. The
    // sound resource between the two pictures must not count as an image.
    const Bytes fork =
        zedtest::resourceFork({{"PICT", 128, "Title", 0, Bytes(wide.begin() + 512, wide.end())},
                               {"snd ", 1, "", 0, Bytes(20, 1)},
                               {"PICT", 129, "", 0, Bytes(tall.begin() + 512, tall.end())}});
    struct Case {
        const char *name;
        Bytes data;
    };
    for (const Case &c : {Case{"Game.rsrc", fork},
                          Case{"Game.bin", zedtest::macBinary("Game", "APPL", "GAME", {}, fork)}}) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.name, bytesOf(c.data));
        for (int byName = 0; byName < 2; ++byName) {
            // By name, the file is read in place; from a buffer, from its bytes.
            QByteArray bytes = bytesOf(c.data);
            // The buffer works on this array and does not copy it, so the array is declared first
            // and outlives both buffer and reader.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader;
            if (byName) {
                reader.setFileName(path);
            } else {
                reader.setDevice(&buffer);
            }
            EXPECT_TRUE(reader.canRead());
            EXPECT_EQ(reader.format(), "pict");
            // Two of the three resources are pictures.
            ASSERT_EQ(reader.imageCount(), 2);
            EXPECT_EQ(reader.size(), QSize(30, 20));
            const QImage first = reader.read();
            ASSERT_FALSE(first.isNull()) << reader.errorString().toStdString();
            // The text comes from the resource's name; the second picture has an empty name and so
            // gets no text.
            EXPECT_EQ(first.text(QStringLiteral("Title")), QStringLiteral("Title"));
            ASSERT_TRUE(reader.jumpToImage(1));
            EXPECT_EQ(reader.currentImageNumber(), 1);
            // The size now is that of the second picture: it follows the current image and is not
            // kept from the first.
            EXPECT_EQ(reader.size(), QSize(12, 25));
            const QImage second = reader.read();
            ASSERT_FALSE(second.isNull()) << reader.errorString().toStdString();
            EXPECT_TRUE(second.text(QStringLiteral("Title")).isEmpty());
            EXPECT_EQ(second.dotsPerMeterX(), dotsPerMeter(144));
            EXPECT_FALSE(reader.jumpToImage(2));
            // The same pictures written as ordinary files give the pixels to expect, so being
            // inside a container must not change the drawing.
            QImageReader wideAlone(write("wide.pict", bytesOf(wide)));
            QImageReader tallAlone(write("tall.pict", bytesOf(tall)));
            EXPECT_EQ(first.convertToFormat(QImage::Format_RGB888),
                      wideAlone.read().convertToFormat(QImage::Format_RGB888));
            EXPECT_EQ(second.convertToFormat(QImage::Format_RGB888),
                      tallAlone.read().convertToFormat(QImage::Format_RGB888));
        }
    }
    // A container of no picture is no image.
    QImageReader none(write(
        "Letter.bin", bytesOf(zedtest::macBinary("Letter", "TEXT", "ttxt", Bytes(90, 'a'), {}))));
    EXPECT_FALSE(none.canRead());
}

// Files that are not pictures, or damaged ones, fail with QImageReader's error and no image.
TEST_F(QtPlugin, FailuresBecomeReaderErrors) {
    const Bytes whole = drawing(30, 20);
    // 512 bytes of file header, then 10 of picture size and frame.
    Bytes cut(whole.begin(), whole.begin() + 512 + 10 + 6);  // version opcodes, then nothing
    Bytes badFrame = whole;
    // The frame follows the 2-byte picture size, so it takes bytes 2 to 9 of the picture data.
    for (int i = 2; i < 10; ++i) badFrame[512 + i] = 0;  // an empty picFrame
    struct Case {
        const char *name;
        QByteArray data;
        QImageReader::ImageReaderError error;
    };
    // The two error codes separate data that is not recognised as a picture from a picture that is
    // recognised but cannot be drawn. The suffix alone is not enough: garbage gives
    // UnsupportedFormatError with or without .pict in its name.
    for (const Case &c :
         {Case{"garbage.pict", QByteArray(2000, 'x'), QImageReader::UnsupportedFormatError},
          Case{"empty.pict", QByteArray(), QImageReader::UnsupportedFormatError},
          Case{"cut.pict", bytesOf(cut), QImageReader::InvalidDataError},
          Case{"frame.pict", bytesOf(badFrame), QImageReader::InvalidDataError},
          Case{"garbage", QByteArray(2000, 'x'), QImageReader::UnsupportedFormatError}}) {
        SCOPED_TRACE(c.name);
        QImageReader reader(write(c.name, c.data));
        const QImage image = reader.read();
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(reader.error(), c.error) << reader.errorString().toStdString();
        EXPECT_FALSE(reader.errorString().isEmpty());
    }
}

// The renderer's own words reach Qt's log, under the plugin's category, with the file's name.
QStringList logged;
// Qt takes a plain function as message handler, so the messages are collected in a global list.
// Those of other categories are left out, as Qt may log things of its own during the read.
void keepMessage(QtMsgType, const QMessageLogContext &context, const QString &message) {
    if (context.category != nullptr && std::strcmp(context.category, "zedpict.imageformats") == 0) {
        logged.append(message);
    }
}

TEST_F(QtPlugin, TheRenderersMessageGoesToQtsLog) {
    const Bytes whole = drawing(30, 20);
    // 528 is 512 + 10 + 6, a picture that ends just after its version opcodes.
    const QString path = write("short.pict", bytesOf(Bytes(whole.begin(), whole.begin() + 528)));
    ZedRender *r = zedRenderNew();
    ASSERT_NE(zedRenderOpenFile(r, path.toLocal8Bit().constData()), ZED_RENDER_OK);
    // Copied into a QString before the renderer is freed.
    const QString expected = QString::fromUtf8(zedRenderMessage(r));
    zedRenderFree(r);
    ASSERT_FALSE(expected.isEmpty());

    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    QImageReader reader(path);
    const QImage image = reader.read();
    // The earlier handler is put back before anything is checked, because an ASSERT that fails
    // returns at once and would leave this one installed for later tests.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(image.isNull());
    EXPECT_EQ(reader.error(), QImageReader::InvalidDataError);
    ASSERT_FALSE(logged.isEmpty());
    // Only the two ends of the message are fixed, the path first and the renderer's words last;
    // what stands between them is left open.
    EXPECT_TRUE(logged.last().startsWith(path)) << logged.last().toStdString();
    EXPECT_TRUE(logged.last().endsWith(expected)) << logged.last().toStdString();
}

}  // namespace

// The application object is created before the tests and outlives them, since Qt's plugin lookup
// relies on it. QCoreApplication is enough, as reading a QImage needs no window system.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
