#include "ui/screen_window.h"

#include "ui/backdrop_image_provider.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

// The screen's QML module is linked into the program as a static plugin.
Q_IMPORT_QML_PLUGIN(Quenrith_UiPlugin)

namespace quenrith {

namespace {

void addBackdropImages(QQmlEngine& engine)
{
    engine.addImageProvider(QStringLiteral("backdrop"),
        new ui::BackdropImageProvider(QStringLiteral(":/assets/night.jpg"), QStringLiteral(":/assets/logo.png")));
}

} // namespace

std::unique_ptr<QQmlEngine> makeScreenEngine()
{
    auto engine = std::make_unique<QQmlEngine>();
    addBackdropImages(*engine);
    return engine;
}

ScreenWindow::ScreenWindow(ui::ScreenBridge& bridge, QQmlEngine& engine, QUrl screen)
    : QQuickView(&engine, nullptr)
    , _screen(std::move(screen))
{
    _setUp(bridge);
}

ScreenWindow::ScreenWindow(ui::ScreenBridge& bridge, QUrl screen)
    : _screen(std::move(screen))
{
    addBackdropImages(*engine());
    _setUp(bridge);
}

void ScreenWindow::_setUp(ui::ScreenBridge& bridge)
{
    setInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue(&bridge)}});
    setResizeMode(QQuickView::SizeRootObjectToView);
    // Qt scales these logical pixels by the monitor's DPI, and the window
    // follows a move to a monitor of another DPI by itself.
    setGeometry(QRect(startOrigin, startSize));
    setMinimumSize(smallestSize);
    // The night picture waits for the first frame: on a machine with few
    // cores its decoding would compete with the scene's start.
    connect(
        this, &QQuickWindow::frameSwapped, this,
        [this] {
            if (rootObject() != nullptr) {
                rootObject()->setProperty("showBackdrop", true);
            }
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

bool ScreenWindow::load()
{
    setSource(_screen);
    if (status() != QQuickView::Ready || rootObject() == nullptr) {
        return false;
    }
    setColor(rootObject()->property("pageBackground").value<QColor>());
    return true;
}

} // namespace quenrith
