#pragma once

#include "ui/screen_bridge.h"

#include <QQmlComponent>
#include <QQuickView>
#include <QString>
#include <QUrl>

#include <memory>

// The launcher's window: the QML screen drawing the bridge's model, with the
// background picture's image provider, the page background as clear colour
// (no white frame ever shows) and the window's size limits. Fonts must be
// loaded before the scene.
namespace quenrith {

class ScreenWindow : public QQuickView {
    Q_OBJECT

public:
    static constexpr QPoint startOrigin{10, 10};
    static constexpr QSize startSize{1280, 720};
    static constexpr QSize smallestSize{1024, 640};

    // The launcher's screen, the scene's root component.
    static QUrl launcherScreen() { return QUrl(QStringLiteral("qrc:/Quenrith/Ui/LauncherScreen.qml")); }

    // screen: the scene's root component; tests name another one to see a
    // scene that cannot be made.
    explicit ScreenWindow(ui::ScreenBridge& bridge, QUrl screen = launcherScreen());

    // Starts reading the screen's QML types on the engine's loader thread,
    // so that load() finds them ready; the caller may do other work (load
    // the fonts) meanwhile. Optional.
    void preload();

    // Creates the scene. False when the QML screen could not be made; the
    // QML errors are in errors().
    bool load();

private:
    QUrl _screen;
    std::unique_ptr<QQmlComponent> _preload;
};

} // namespace quenrith
