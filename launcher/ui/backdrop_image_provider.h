#pragma once

#include <QImage>
#include <QQuickImageProvider>

#include <future>
#include <mutex>

// Serves the screen's own pictures: "image://backdrop/night" (the tinted
// background picture, tinted once and kept), "image://backdrop/glow" (the
// warm glow at the requested size) and "image://backdrop/logo". Install it
// on the engine under the name "backdrop".
namespace quenrith::ui {

class BackdropImageProvider : public QQuickImageProvider {
public:
    // nightPicture, logo: the resources or files of the untinted background
    // picture and of the logo. The logo starts decoding on a worker at once:
    // it is drawn in the first frame, which then need not wait for it.
    BackdropImageProvider(QString nightPicture, QString logo);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    QString _nightPicture;
    std::shared_future<QImage> _logo;
    // The engine may ask from its loader thread.
    std::mutex _mutex;
    QImage _night;
};

} // namespace quenrith::ui
