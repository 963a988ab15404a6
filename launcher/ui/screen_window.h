#pragma once

#include "ui/screen_bridge.h"

#include <QQmlEngine>
#include <QQuickView>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// The launcher's window: the QML screen drawing the bridge's model, with the
// image providers of makeScreenEngine(), the page background as clear colour
// (no white frame ever shows) and the window's size limits. Fonts must be
// loaded before the scene.
namespace quenrith {

// A QML engine for a screen window, with the image providers of the
// background pictures and of the devlog's pictures, and no network access of
// its own (see devlog_image_provider.h). Made before its window, it can read the screen's QML types while
// the fonts load: the window must come after the fonts, since a window that
// sees fonts added lays out all its text anew at its first frame.
std::unique_ptr<QQmlEngine> makeScreenEngine();

// Keeps the window out of the player's sight from its showing until its
// first frame is drawn, so no empty window ever shows. conceal runs once the
// native window exists, just before it is shown; reveal runs once the first
// frame is out. The default turns the window's opacity from 0 to 1; the
// Windows host cloaks the window instead (and places its frame).
struct WindowVeil {
    std::function<void(QWindow&)> conceal;
    std::function<void(QWindow&)> reveal;

    static WindowVeil byOpacity();
};

class ScreenWindow : public QQuickView {
    Q_OBJECT

public:
    static constexpr QPoint startOrigin{10, 10};
    static constexpr QSize startSize{1280, 720};
    static constexpr QSize smallestSize{1024, 640};

    // The launcher's screen, the scene's root component.
    static QUrl launcherScreen() { return QUrl(QStringLiteral("qrc:/Quenrith/Ui/LauncherScreen.qml")); }

    // engine: from makeScreenEngine(); it must outlive the window.
    // screen: the scene's root component; tests name another one to see a
    // scene that cannot be made.
    ScreenWindow(ui::ScreenBridge& bridge, QQmlEngine& engine, QUrl screen = launcherScreen());
    // With an engine of its own.
    explicit ScreenWindow(ui::ScreenBridge& bridge, QUrl screen = launcherScreen());

    // Creates the scene. False when the QML screen could not be made; the
    // QML errors are in errors().
    bool load();

    // Shows the window behind the veil and lifts it after the first frame.
    void showOnFirstFrame(WindowVeil veil = WindowVeil::byOpacity());

private:
    void _setUp(ui::ScreenBridge& bridge);

    QUrl _screen;
};

} // namespace quenrith
