#include "ui/backdrop_image_provider.h"

#include "ui/backdrop.h"

#include <QFileInfo>
#include <QImageReader>

namespace quenrith::ui {

namespace {

// Reads by the file's suffix only: guessing from the contents loads every
// image plugin installed (TIFF, MNG, WebP…) and their libraries, which
// costs start-up time for pictures whose format we know.
QImage readPicture(const QString& path)
{
    QImageReader reader(path, QFileInfo(path).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

BackdropImageProvider::BackdropImageProvider(QString nightPicture, QString logo)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , _nightPicture(std::move(nightPicture))
    , _logo(std::async(std::launch::async, [logo] { return readPicture(logo); }).share())
{
}

QImage BackdropImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    QImage image;
    if (id == QStringLiteral("night")) {
        const std::lock_guard lock(_mutex);
        if (_night.isNull()) {
            _night = tintNight(readPicture(_nightPicture));
        }
        image = _night;
    } else if (id == QStringLiteral("glow")) {
        image = warmGlow(requestedSize.isValid() ? requestedSize : QSize(256, 256));
    } else if (id == QStringLiteral("logo")) {
        image = _logo.get();
    }
    if (size != nullptr) {
        *size = image.size();
    }
    return image;
}

} // namespace quenrith::ui
