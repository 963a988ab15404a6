#pragma once

#include "ui/screen_bridge.h"

#include <QQuickView>
#include <QString>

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

    explicit ScreenWindow(ui::ScreenBridge& bridge);

    // Creates the scene. False when the QML screen could not be made; the
    // QML errors are in errors().
    bool load();
};

} // namespace quenrith
