#pragma once

#include <QQmlEngine>
#include <QQuickAsyncImageProvider>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

// The devlog's pictures, fetched by the launcher's own HTTP client with its
// rules (https verified, plain http only to loopback hosts, the system's
// proxies, time limits) and a size cap, never by the QML engine's network
// access. The screen names a picture as
//   image://devlog/<picture>/<band height>/<corner radius>
// where <picture> is devlogPictureToken() of its address and the two numbers
// are the band's height and top corner radius in the same units as the
// Image's sourceSize: the picture comes back cropped to cover the band, its
// top corners cut to the radius (see picture_band.h). A picture that cannot
// be fetched, is over the cap or cannot be decoded is an error: the Image
// shows nothing.
namespace quenrith {

class HttpClient;

namespace ui {

struct DevlogPictureLimits {
    static constexpr qint64 defaultMaxBytes = 8 << 20;

    qint64 maxBytes = defaultMaxBytes;
    // The longest wait for the answer to start and between its pieces, and
    // the whole exchange.
    std::chrono::milliseconds inactivity{10'000};
    std::chrono::milliseconds timeout{60'000};
};

// The picture's address in a form that no URL decoding on the way through
// the engine changes (base64url).
QString devlogPictureToken(const QUrl& picture);

// Installs the provider on the engine under the name "devlog", with an HTTP
// client owned by the engine, and takes every other network access from the
// engine: an Image with an http or https source fails without a request.
// Destroying the engine closes the client: pictures still being fetched
// fail, and the provider (which the engine's loader thread may keep a little
// longer) stays safe to call.
void installDevlogPictures(QQmlEngine& engine, DevlogPictureLimits limits = {});

} // namespace ui
} // namespace quenrith
