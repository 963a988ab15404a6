#include "ui/backdrop_image_provider.h"

#include "ui/backdrop.h"

namespace quenrith::ui {

BackdropImageProvider::BackdropImageProvider(QString nightPicture)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , _nightPicture(std::move(nightPicture))
{
}

QImage BackdropImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    QImage image;
    if (id == QStringLiteral("night")) {
        const std::lock_guard lock(_mutex);
        if (_night.isNull()) {
            _night = tintNight(QImage(_nightPicture));
        }
        image = _night;
    } else if (id == QStringLiteral("glow")) {
        image = warmGlow(requestedSize.isValid() ? requestedSize : QSize(256, 256));
    }
    if (size != nullptr) {
        *size = image.size();
    }
    return image;
}

} // namespace quenrith::ui
