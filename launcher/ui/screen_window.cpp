#include "ui/screen_window.h"

#include "ui/backdrop_image_provider.h"
#include "ui/devlog_image_provider.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

// The screen's QML module is linked into the program as a static plugin.
Q_IMPORT_QML_PLUGIN(Quenrith_UiPlugin)

namespace quenrith {

namespace {

void addScreenImages(QQmlEngine& engine)
{
    engine.addImageProvider(QStringLiteral("backdrop"),
        new ui::BackdropImageProvider(QStringLiteral(":/assets/night.jpg"), QStringLiteral(":/assets/logo.png")));
    ui::installDevlogPictures(engine);
}

} // namespace

std::unique_ptr<QQmlEngine> makeScreenEngine()
{
    auto engine = std::make_unique<QQmlEngine>();
    addScreenImages(*engine);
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
    addScreenImages(*engine());
    _setUp(bridge);
}

void ScreenWindow::_setUp(ui::ScreenBridge& bridge)
{
    setInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue(&bridge)}});
    setResizeMode(QQuickView::SizeRootObjectToView);
    // Qt scales these logical pixels by the monitor's DPI, and the window
    // follows a move to a monitor of another DPI by itself.
    setGeometry(QRect(startOrigin, startSize));
#ifndef Q_OS_WIN
    // On Windows the smallest size is that of the outer window, which the
    // host sets itself: Qt's limit is one of the client area.
    setMinimumSize(smallestSize);
#endif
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

WindowVeil WindowVeil::byOpacity()
{
    return {[](QWindow& window) { window.setOpacity(0); }, [](QWindow& window) { window.setOpacity(1); }};
}

void ScreenWindow::showOnFirstFrame(WindowVeil veil)
{
    create();
    if (veil.conceal) {
        veil.conceal(*this);
    }
    // Queued: the render loop may swap on its own thread.
    connect(
        this, &QQuickWindow::frameSwapped, this,
        [this, reveal = std::move(veil.reveal)] {
            if (reveal) {
                reveal(*this);
            }
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    show();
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
