/*
 * Reads PICT pictures for QImageReader by driving the renderer's C API, with a fresh renderer
 * context for each probe or drawing. The first call that needs the pictures runs load(), which
 * fills pictures_ once, from a container's entries or from the whole data as one picture. option()
 * answers from probe(), which describes the current picture without drawing it, while read() opens
 * it again under limits and fills a QImage. Both go through openIn(), so archive_ and data_ must
 * stay unchanged after loading. Const methods fill mutable members without a lock, so one handler
 * must not serve two threads at once.
 */
#include "pict_handler.h"

#include <QColor>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QImage>
#include <QLoggingCategory>
#include <QVariant>
#include <cmath>

namespace zedpict::qt {

namespace {

Q_LOGGING_CATEGORY(zedpictLog, "zedpict.imageformats")

// Where a picture may start, and the version opcodes found 10 bytes in (after the size word
// and picFrame): version 2 with its header opcode, or version 1.
constexpr int kHeaderOffsets[] = {0, 512, 128, 640};
constexpr char kVersion2[] = {0x00, 0x11, 0x02, static_cast<char>(0xFF), 0x0C, 0x00};
constexpr char kVersion1[] = {0x11, 0x01};

QImage::Format formatOf(const ZedRenderInfo &info) {
    switch (info.model) {
        case ZED_RENDER_MODEL_RGBA:
            return QImage::Format_RGBA8888;
        case ZED_RENDER_MODEL_INDEXED:
        case ZED_RENDER_MODEL_BILEVEL:
            return QImage::Format_Indexed8;
        default:
            return QImage::Format_RGB888;
    }
}

// Has to stay in step with formatOf(): the renderer writes this layout straight into the image's
// lines, and four-byte RGBA pixels would overrun lines allocated for RGB888.
int pixelFormatOf(QImage::Format format) {
    switch (format) {
        case QImage::Format_RGBA8888:
            return ZED_RENDER_RGBA;
        case QImage::Format_Indexed8:
            return ZED_RENDER_INDEX;
        default:
            return ZED_RENDER_RGB;
    }
}

// An inch is 0.0254 m, so 72 dpi gives 2834.6 and is rounded to 2835.
int dotsPerMeter(double dpi) {
    return static_cast<int>(std::lround(dpi / 0.0254));
}

// Files this large are looked into from memory only when they are no files by name.
constexpr qint64 kLargestBufferLooked = qint64{64} << 20;

// An archive over the device's file (by name, read in place) or over `bytes` (which must
// outlive it); nullptr unless it is a container holding pictures.
ZedArchive *openArchive(QIODevice *device, QByteArray *bytes) {
    ZedArchive *a = zedArchiveNew();
    if (a == nullptr) return nullptr;
    const auto *file = qobject_cast<const QFileDevice *>(device);
    int status = ZED_RENDER_ERR_NOT_PICT;
    // Opening by name starts at the file's first byte, so it stands for the device only while the
    // device is at position 0.
    if (file != nullptr && !file->fileName().isEmpty() && device->pos() == 0) {
        status = zedArchiveOpenFile(a, QFile::encodeName(file->fileName()).constData());
    } else if (bytes != nullptr && !bytes->isEmpty()) {
        status = zedArchiveOpenMemory(a, bytes->constData(), static_cast<size_t>(bytes->size()));
    }
    // A lone picture is refused as a container, which leaves load() to take its bytes as data_.
    // The initial NOT_PICT status also brings a device with neither name nor bytes here.
    if (status != ZED_RENDER_OK || zedArchiveKind(a) == ZED_ARCHIVE_PICTURE ||
        zedArchiveCount(a) == 0) {
        zedArchiveFree(a);
        return nullptr;
    }
    return a;
}

// The text is copied into a QString, so it outlives the context that callers free right
// afterwards.
QString messageOf(ZedRender *r, int status) {
    const char *message = zedRenderMessage(r);
    return QString::fromUtf8(message[0] != '\0' ? message : zedRenderStatusText(status));
}

}  // namespace

bool looksLikePict(const QByteArray &head) {
    for (const int offset : kHeaderOffsets) {
        // mid() returns fewer bytes past the end of `head`, so short input fails the size tests
        // instead of being read beyond. The last place needs bytes up to 640 + 10 + 6 = 656, which
        // is kSniffBytes.
        const QByteArray version = head.mid(offset + 10, 6);
        if (version.size() == 6 && version == QByteArray(kVersion2, sizeof kVersion2)) {
            return true;
        }
        if (version.size() >= 2 && version.left(2) == QByteArray(kVersion1, sizeof kVersion1)) {
            return true;
        }
    }
    return false;
}

PictHandler::~PictHandler() {
    zedArchiveFree(archive_);
}

bool PictHandler::canRead(QIODevice *device) {
    if (device == nullptr) return false;
    if (looksLikePict(device->peek(kSniffBytes))) return true;
    QByteArray bytes;
    // A sequential device cannot report its full length, so it is not looked into here. For a file
    // device `bytes` stays empty and openArchive() goes by name.
    if (qobject_cast<const QFileDevice *>(device) == nullptr && !device->isSequential() &&
        device->size() <= kLargestBufferLooked)
        bytes = device->peek(device->size());
    ZedArchive *a = openArchive(device, &bytes);
    zedArchiveFree(a);
    return a != nullptr;
}

bool PictHandler::loadArchive() const {
    QIODevice *dev = device();
    const auto *file = qobject_cast<const QFileDevice *>(dev);
    const bool byName = file != nullptr && !file->fileName().isEmpty() && dev->pos() == 0;
    // readAll() uses up the device, so the bytes stay in data_ even when no archive comes of them:
    // load() then takes them as a plain picture.
    if (!byName) data_ = dev->readAll();
    archive_ = openArchive(dev, byName ? nullptr : &data_);
    if (archive_ == nullptr) return false;
    for (size_t i = 0; i < zedArchiveCount(archive_); ++i) {
        ZedArchiveEntry e;
        if (zedArchiveGetEntry(archive_, i, &e) != ZED_RENDER_OK || e.compressed != 0) continue;
        Picture p;
        // The archive's own index is kept because skipped entries shift the list: with entry 1 of
        // 0, 1, 2 compressed, image 1 is entry 2.
        p.entry = i;
        if (e.fork == ZED_ARCHIVE_RESOURCE && e.hasName != 0)
            p.title = QString::fromUtf8(e.resourceName);
        pictures_.append(p);
    }
    if (!pictures_.isEmpty()) return true;
    // With nothing listed the archive must go, since openIn() takes a non-null archive_ to mean
    // that pictures are entries.
    zedArchiveFree(archive_);
    archive_ = nullptr;
    return false;
}

int PictHandler::openIn(ZedRender *r, const Picture &p) const {
    if (archive_ != nullptr) return zedRenderOpenArchiveEntry(r, archive_, p.entry);
    return zedRenderOpenMemory(r, data_.constData() + p.offset, static_cast<size_t>(p.length));
}

bool PictHandler::canRead() const {
    if (loaded_) return !loadFailed_ && current_ < pictures_.size();
    if (!canRead(device())) return false;
    setFormat("pict");
    return true;
}

bool PictHandler::load() const {
    if (loaded_) return !loadFailed_;
    // Set before the work, so a failed attempt is remembered and not repeated on a device already
    // read.
    loaded_ = true;
    QIODevice *dev = device();
    if (dev == nullptr || !dev->isReadable()) {
        loadFailed_ = true;
        return false;
    }
    if (!looksLikePict(dev->peek(kSniffBytes)) && loadArchive()) return true;
    if (data_.isEmpty()) data_ = dev->readAll();
    if (data_.isEmpty()) {
        warn(QStringLiteral("the file is empty or cannot be read"));
        loadFailed_ = true;
        return false;
    }
    // A picture file holds one picture.
    Picture whole;
    whole.length = data_.size();
    pictures_.append(whole);
    return true;
}

ZedRender *PictHandler::openPicture(int index, QSize fit, QString &message) const {
    ZedRender *r = zedRenderNew();
    if (r == nullptr) {
        message = QStringLiteral("no memory for a renderer context");
        return nullptr;
    }
    const Picture &p = pictures_.at(index);
    // Limits and fit size are set before openIn(), which already works under them. Each step runs
    // only while the status is OK, so the first failure is the one reported.
    int status = zedRenderSetMaxPixels(r, kMaxPixels);
    if (status == ZED_RENDER_OK) status = zedRenderSetWorkLimit(r, kMaxWork);
    if (status == ZED_RENDER_OK) status = zedRenderSetWorkPerPixel(r, kMaxWorkPerPixel);
    if (status == ZED_RENDER_OK && fit.isValid()) {
        status = zedRenderSetFitSize(r, fit.width(), fit.height());
    }
    if (status == ZED_RENDER_OK) status = openIn(r, p);
    if (status != ZED_RENDER_OK) {
        message = messageOf(r, status);
        // This status is used for the work limits as well as the pixel limit, and only the
        // renderer's wording tells them apart, so the phrase tested here must match that wording.
        if (status == ZED_RENDER_ERR_TOO_LARGE && !message.contains(QStringLiteral("more work"))) {
            message += QStringLiteral(" (pictures over %1 pixels are read only at a smaller size)")
                           .arg(kMaxPixels);
        }
        zedRenderFree(r);
        return nullptr;
    }
    return r;
}

const ZedRenderInfo *PictHandler::probe() const {
    if (!load() || current_ >= pictures_.size()) return nullptr;
    // jumpToImage() needs no reset, because a changed current_ no longer matches probeIndex_.
    // Failures are cached too, so asking for both size and format warns once.
    if (probeIndex_ == current_) return probeFailed_ ? nullptr : &probeInfo_;
    closeProbe();
    probeIndex_ = current_;
    // Opening checks the whole opcode stream and describes the picture; nothing is drawn
    // until lines are read. The size is the picture's own: without the pixel bound, so that a
    // reader learns the size of a picture it may then ask for smaller.
    ZedRender *r = zedRenderNew();
    int status = r == nullptr ? ZED_RENDER_ERR_NO_MEMORY : ZED_RENDER_OK;
    const Picture &p = pictures_.at(current_);
    if (status == ZED_RENDER_OK) status = openIn(r, p);
    if (status == ZED_RENDER_OK) status = zedRenderGetInfo(r, &probeInfo_);
    if (status != ZED_RENDER_OK) {
        if (r != nullptr) warn(messageOf(r, status));
        zedRenderFree(r);
        probeFailed_ = true;
        return nullptr;
    }
    zedRenderFree(r);
    probeFailed_ = false;
    return &probeInfo_;
}

void PictHandler::closeProbe() const {
    probeIndex_ = -1;
    probeFailed_ = false;
}

void PictHandler::warn(const QString &message) const {
    const auto *file = qobject_cast<const QFileDevice *>(device());
    if (file != nullptr && !file->fileName().isEmpty()) {
        qCWarning(zedpictLog, "%s: %s", qUtf8Printable(file->fileName()), qUtf8Printable(message));
    } else {
        qCWarning(zedpictLog, "%s", qUtf8Printable(message));
    }
}

// `*image` is assigned only after every step has succeeded, so a failed read leaves the caller's
// image as it was.
bool PictHandler::read(QImage *image) {
    if (image == nullptr || !load() || current_ >= pictures_.size()) return false;
    QString message;
    // QSize counts 0 x 0 as valid, so an empty size is turned into an invalid one, which means no
    // fitting.
    const QSize fit = scaledSize_.isValid() && !scaledSize_.isEmpty() ? scaledSize_ : QSize();
    ZedRender *r = openPicture(current_, fit, message);
    if (r == nullptr) {
        warn(message);
        return false;
    }
    ZedRenderInfo info{};
    int status = zedRenderGetInfo(r, &info);
    QImage out;
    const QImage::Format format = formatOf(info);
    if (status == ZED_RENDER_OK &&
        !QImageIOHandler::allocateImage(QSize(info.width, info.height), format, &out)) {
        warn(QStringLiteral("a %1 x %2 image exceeds the reader's allocation limit")
                 .arg(info.width)
                 .arg(info.height));
        zedRenderFree(r);
        return false;
    }
    if (status == ZED_RENDER_OK && format == QImage::Format_Indexed8) {
        uint8_t rgb[768] = {};
        status = zedRenderGetPalette(r, rgb, sizeof rgb);
        QList<QRgb> table;
        for (int i = 0; i < info.paletteSize && i < 256; ++i) {
            table.append(qRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
        }
        out.setColorTable(table);
    }
    if (status == ZED_RENDER_OK) {
        // QImage pads its lines to four bytes, so the stride is passed on: 5 RGB888 pixels take 15
        // bytes in a 16-byte line.
        status = zedRenderReadLines(r, pixelFormatOf(format), out.bits(),
                                    static_cast<size_t>(out.bytesPerLine()), info.height);
    }
    if (status != ZED_RENDER_OK) {
        warn(messageOf(r, status));
        zedRenderFree(r);
        return false;
    }
    // A warning does not fail the read; the picture is returned with the text attached. It must be
    // fetched before the context is freed.
    if (zedRenderHasWarning(r) != 0) {
        // A damaged opcode stream, drawn as far as it goes.
        message = QString::fromUtf8(zedRenderMessage(r));
        warn(message);
        out.setText(QStringLiteral("Warning"), message);
    }
    zedRenderFree(r);
    const QString &title = pictures_.at(current_).title;
    if (!title.isEmpty()) out.setText(QStringLiteral("Title"), title);
    out.setDotsPerMeterX(dotsPerMeter(info.xDpi));
    out.setDotsPerMeterY(dotsPerMeter(info.yDpi));
    // The renderer fits the picture inside the size asked, keeping its proportions; a size of
    // other proportions is reached by stretching that drawing the last pixels.
    if (fit.isValid() && out.size() != fit) {
        // A 400 x 200 picture asked for at 100 x 100 is drawn at 100 x 50, then stretched to 100 x
        // 100 here.
        out = out.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    *image = out;
    return true;
}

QVariant PictHandler::option(ImageOption option) const {
    switch (option) {
        case Size: {
            const ZedRenderInfo *info = probe();
            return info != nullptr ? QVariant(QSize(info->width, info->height)) : QVariant();
        }
        case ScaledSize:
            return scaledSize_;
        case ImageFormat: {
            const ZedRenderInfo *info = probe();
            return info != nullptr ? QVariant(static_cast<int>(formatOf(*info))) : QVariant();
        }
        default:
            return {};
    }
}

void PictHandler::setOption(ImageOption option, const QVariant &value) {
    if (option == ScaledSize) scaledSize_ = value.toSize();
}

bool PictHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ScaledSize || option == ImageFormat;
}

int PictHandler::imageCount() const {
    return load() ? static_cast<int>(pictures_.size()) : 0;
}

bool PictHandler::jumpToImage(int imageNumber) {
    // A refused jump leaves current_ where it was, so it stays a valid index: with 3 pictures, a
    // step on from 2 is refused and 2 remains.
    if (!load() || imageNumber < 0 || imageNumber >= pictures_.size()) return false;
    current_ = imageNumber;
    return true;
}

bool PictHandler::jumpToNextImage() {
    return jumpToImage(current_ + 1);
}

// Does not load anything, so it is 0 until a jump succeeds.
int PictHandler::currentImageNumber() const {
    return current_;
}

}  // namespace zedpict::qt
