// The Qt image-format plugin: QImageReader, and through it Gwenview, Dolphin's thumbnails and
// every other Qt program, reads PICT pictures with the handler in pict_handler.cpp.
#include <QImageIOPlugin>

#include "pict_handler.h"

namespace zedpict::qt {

class PictPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "zedpict.json")

  public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override {
        // "pict" and "pct" name nothing else; ".pic" names other formats too, so a device
        // behind that suffix, or behind none, is looked at first.
        if (format == "pict" || format == "pct") return CanRead;
        if (!format.isEmpty() && format != "pic") return {};
        if (device == nullptr) return format.isEmpty() ? Capabilities() : Capabilities(CanRead);
        if (!device->isOpen() || !device->isReadable()) return {};
        return PictHandler::canRead(device) ? Capabilities(CanRead) : Capabilities();
    }

    QImageIOHandler *create(QIODevice *device, const QByteArray &format) const override {
        auto *handler = new PictHandler;
        handler->setDevice(device);
        handler->setFormat(format.isEmpty() ? QByteArray("pict") : format);
        return handler;
    }
};

}  // namespace zedpict::qt

#include "pict_plugin.moc"
