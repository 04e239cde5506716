// The Qt image handler for Macintosh PICT pictures: a host of the renderer's C API
// (zedpict_render.h) behind QImageReader.
#ifndef ZEDPICT_QT_PICT_HANDLER_H
#define ZEDPICT_QT_PICT_HANDLER_H

#include <QByteArray>
#include <QImageIOHandler>
#include <QList>
#include <QSize>
#include <QString>
#include <cstdint>

#include "zedpict_archive.h"
#include "zedpict_render.h"

namespace zedpict::qt {

// Largest picture drawn at its own size, in pixels; a larger one is drawn only when the reader
// asks for a smaller size (QImageReader::setScaledSize). Qt's own allocation limit
// (QImageReader::setAllocationLimit) applies as well.
inline constexpr int64_t kMaxPixels = int64_t{256} << 20;
// Largest drawing work accepted, in units of about a pixel drawn (zedRenderSetWorkLimit), and
// per pixel drawn (zedRenderSetWorkPerPixel): a small file of a hundred thousand shapes over
// its whole frame fails at once at its own size, and is drawn as a thumbnail.
inline constexpr int64_t kMaxWork = int64_t{1} << 32;
inline constexpr int64_t kMaxWorkPerPixel = 16;

// Whether `head` (a file's first bytes) holds a picture's version opcodes, behind its size word
// and frame, at one of the places a picture starts: byte 0, behind the 512-byte file header,
// behind a MacBinary header, or behind both.
bool looksLikePict(const QByteArray &head);
// Bytes looksLikePict needs to see every place.
inline constexpr int kSniffBytes = 640 + 16;

class PictHandler : public QImageIOHandler {
  public:
    PictHandler() = default;
    ~PictHandler() override;
    PictHandler(const PictHandler &) = delete;
    PictHandler &operator=(const PictHandler &) = delete;

    // Peeks at the device (its position is left alone): a picture, or a container of
    // pictures (a resource fork, MacBinary, AppleSingle/Double, BinHex, an HFS volume), which
    // is listed from its file by name, or from its bytes when the device is no file.
    static bool canRead(QIODevice *device);

    bool canRead() const override;
    bool read(QImage *image) override;

    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;
    bool supportsOption(ImageOption option) const override;

    // The pictures the file holds: one for a picture file; the pictures of a container, each
    // its own image (compressed resources, which are not drawn, left out). A resource's name
    // is the image's "Title" text.
    int imageCount() const override;
    bool jumpToImage(int imageNumber) override;
    bool jumpToNextImage() override;
    int currentImageNumber() const override;

  private:
    // One picture: a byte range of the file's data, or an entry of the archive.
    struct Picture {
        qsizetype offset = 0;
        qsizetype length = 0;
        size_t entry = 0;
        QString title;
    };
    // Lists a container's pictures into pictures_; false when the device holds none.
    bool loadArchive() const;
    int openIn(ZedRender *r, const Picture &p) const;

    // Reads the device's bytes and lists its pictures, once.
    bool load() const;
    // A renderer context over picture `index`, opened to fit inside `fit` when it is valid;
    // nullptr with the renderer's words in `message` when the picture cannot be drawn.
    ZedRender *openPicture(int index, QSize fit, QString &message) const;
    // The description of the current picture, from a context that draws nothing; nullptr
    // when it cannot be drawn.
    const ZedRenderInfo *probe() const;
    void closeProbe() const;
    void warn(const QString &message) const;

    mutable bool loaded_ = false;
    mutable bool loadFailed_ = false;
    mutable QByteArray data_;
    mutable QList<Picture> pictures_;
    mutable ZedArchive *archive_ = nullptr;  // a container's pictures; nullptr for a picture
    int current_ = 0;
    QSize scaledSize_;

    mutable int probeIndex_ = -1;
    mutable bool probeFailed_ = false;
    mutable ZedRenderInfo probeInfo_{};
};

}  // namespace zedpict::qt

#endif  // ZEDPICT_QT_PICT_HANDLER_H
