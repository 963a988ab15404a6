#include "app/launcher_app.h"

#include "app/folder_picker_platform.h"
#include "flow/launcher_screen_state.h"
#include "support/build_config.h"
#include "ui/fonts.h"
#include "view/build.h"

#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>

#include <exception>
#include <future>

namespace quenrith {

LauncherApp::LauncherApp(ScreenDependencies dependencies, QUrl screen)
    : _dependencies(std::move(dependencies))
    , _screen(std::move(screen))
    , _texts(lookupAppLocalizations(QLocale(QStringLiteral("en"))))
{
    if (!_dependencies.texts) {
        _dependencies.texts = _texts;
    }
}

LauncherApp::~LauncherApp()
{
    _dispose();
}

bool LauncherApp::start()
{
    // The fonts load on a worker while the engine starts and its loader
    // thread reads the screen's QML types: the scene needs both.
    auto fonts = std::async(std::launch::async, [] { registerLauncherFonts(); });
    QGuiApplication::setApplicationDisplayName(_texts->appTitle());

    // Until the controller exists the screen shows where it starts: the game
    // view of a launcher that is resuming.
    ScreenSnapshot first;
    first.launcherVersion = _dependencies.launcherVersion.isEmpty() ? QString::fromUtf8(build::launcherVersion)
                                                                    : _dependencies.launcherVersion;
    _bridge.show(view::build(first, *_texts));

    _engine = makeScreenEngine();
    const QQmlComponent types(_engine.get(), _screen, QQmlComponent::Asynchronous);
    fonts.get();
    useLauncherDefaultFont();
    // The window comes after the fonts, so its first frame keeps the text
    // engines made here while the loader thread is still busy.
    _window = std::make_unique<ScreenWindow>(_bridge, *_engine, _screen);
    _window->setTitle(_texts->appTitle());
    prepareLauncherTypeFaces();
    if (!_window->load()) {
        return false;
    }
    if (!_dependencies.platform) {
        _dependencies.platform = std::make_shared<FolderPickerPlatform>(*_window->engine(), *_window);
    }
    // Queued: the controller is made once the frame is out, whichever thread
    // the render loop swaps on.
    connect(_window.get(), &QQuickWindow::frameSwapped, this, &LauncherApp::_firstShown,
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    connect(qGuiApp, &QGuiApplication::aboutToQuit, this, &LauncherApp::_dispose);
    connect(&_bridge, &ui::ScreenBridge::actionRequested, this, [this](const QString& id, const QVariant& argument) {
        if (_controller) {
            _controller->trigger(id, argument);
        }
    });
    connect(&_bridge, &ui::ScreenBridge::fieldEdited, this, [this](const QString& field, const QString& text) {
        if (!_controller) {
            return;
        }
        if (field == view::field::email) {
            _controller->setEmail(text);
        } else if (field == view::field::password) {
            _controller->setPassword(text);
        } else if (field == view::field::invite) {
            _controller->setInvite(text);
        }
    });
    _window->showOnFirstFrame(_veil);
    return true;
}

void LauncherApp::_firstShown()
{
    _controller = LauncherScreenState::create(_dependencies);
    connect(_controller.get(), &LauncherScreenState::changed, this, &LauncherApp::_rebuild);
    _rebuild();
    _controller->shown();
}

void LauncherApp::_rebuild()
{
    if (_controller) {
        _bridge.show(view::build(_controller->snapshot(), *_texts));
    }
}

void LauncherApp::_dispose()
{
    if (_controller) {
        disconnect(_controller.get(), nullptr, this, nullptr);
        _controller->dispose();
        _controller.reset();
    }
}

int startLauncherApp(LauncherApp& app, std::FILE* errors)
{
    try {
        if (!app.start()) {
            std::fputs("Failed to create view controller.\n", errors);
            return 1;
        }
    } catch (const std::exception& e) {
        // A font that is missing from the program: never draw with another.
        std::fprintf(errors, "%s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace quenrith
