#pragma once

#include <QImage>
#include <QQuickImageProvider>

#include <mutex>

// Serves "image://backdrop/night" (the tinted background picture, tinted
// once and kept) and "image://backdrop/glow" (the warm glow at the requested
// size). Install it on the engine under the name "backdrop".
namespace quenrith::ui {

class BackdropImageProvider : public QQuickImageProvider {
public:
    // nightPicture: the resource or file of the untinted picture.
    explicit BackdropImageProvider(QString nightPicture);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    QString _nightPicture;
    // The engine may ask from its loader thread.
    std::mutex _mutex;
    QImage _night;
};

} // namespace quenrith::ui
