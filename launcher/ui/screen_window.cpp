#include "ui/screen_window.h"

#include "ui/backdrop_image_provider.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

// The screen's QML module is linked into the program as a static plugin.
Q_IMPORT_QML_PLUGIN(Quenrith_UiPlugin)

namespace quenrith {

ScreenWindow::ScreenWindow(ui::ScreenBridge& bridge)
{
    engine()->addImageProvider(
        QStringLiteral("backdrop"), new ui::BackdropImageProvider(QStringLiteral(":/assets/night.jpg")));
    setInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue(&bridge)}});
    setResizeMode(QQuickView::SizeRootObjectToView);
    // Qt scales these logical pixels by the monitor's DPI, and the window
    // follows a move to a monitor of another DPI by itself.
    setGeometry(QRect(startOrigin, startSize));
    setMinimumSize(smallestSize);
}

bool ScreenWindow::load()
{
    setSource(QUrl(QStringLiteral("qrc:/Quenrith/Ui/LauncherScreen.qml")));
    if (status() != QQuickView::Ready || rootObject() == nullptr) {
        return false;
    }
    setColor(rootObject()->property("pageBackground").value<QColor>());
    return true;
}

} // namespace quenrith
