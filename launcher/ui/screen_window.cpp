#include "ui/screen_window.h"

#include "ui/backdrop_image_provider.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

// The screen's QML module is linked into the program as a static plugin.
Q_IMPORT_QML_PLUGIN(Quenrith_UiPlugin)

namespace quenrith {

ScreenWindow::ScreenWindow(ui::ScreenBridge& bridge, QUrl screen)
    : _screen(std::move(screen))
{
    engine()->addImageProvider(QStringLiteral("backdrop"),
        new ui::BackdropImageProvider(QStringLiteral(":/assets/night.jpg"), QStringLiteral(":/assets/logo.png")));
    setInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue(&bridge)}});
    setResizeMode(QQuickView::SizeRootObjectToView);
    // Qt scales these logical pixels by the monitor's DPI, and the window
    // follows a move to a monitor of another DPI by itself.
    setGeometry(QRect(startOrigin, startSize));
    setMinimumSize(smallestSize);
}

void ScreenWindow::preload()
{
    _preload = std::make_unique<QQmlComponent>(engine(), _screen, QQmlComponent::Asynchronous);
}

bool ScreenWindow::load()
{
    setSource(_screen);
    _preload.reset();
    if (status() != QQuickView::Ready || rootObject() == nullptr) {
        return false;
    }
    setColor(rootObject()->property("pageBackground").value<QColor>());
    return true;
}

} // namespace quenrith
