#pragma once

#include "flow/screen_dependencies.h"
#include "l10n/app_localizations.h"
#include "ui/screen_bridge.h"
#include "ui/screen_window.h"

#include <QObject>

#include <cstdio>
#include <memory>

// The application root: the English catalogue, the fonts, the one window
// with the launcher's screen, and the screen's controller, made when the
// screen is first shown and disposed with it. The title is the catalogue's
// "KORVESSAN".
namespace quenrith {

class LauncherScreenState;

class LauncherApp : public QObject {
    Q_OBJECT

public:
    // dependencies: what the controller takes from outside; the shipped
    // program leaves them at their defaults (the build's constants).
    // screen: the scene's root component; only tests name another.
    explicit LauncherApp(ScreenDependencies dependencies = {}, QUrl screen = ScreenWindow::launcherScreen());
    ~LauncherApp() override;

    // Loads the fonts (FileSystemError when one is missing) and the scene,
    // and shows the window once the scene is ready. False when the QML scene
    // could not be created.
    bool start();

    ScreenWindow& window() { return *_window; }
    ui::ScreenBridge& bridge() { return _bridge; }
    // Null until the screen was first shown.
    LauncherScreenState* controller() const { return _controller.get(); }

private:
    void _firstShown();
    void _rebuild();
    void _dispose();

    ScreenDependencies _dependencies;
    QUrl _screen;
    std::shared_ptr<const AppLocalizations> _texts;
    ui::ScreenBridge _bridge;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<ScreenWindow> _window;
    std::shared_ptr<LauncherScreenState> _controller;
};

// Starts `app` as the program does and says what the program returns: 0 once
// the window is up; otherwise 1, after writing the reason and a line end to
// `errors`: "Failed to create view controller." when the QML scene could not
// be created, the message of a missing font otherwise.
int startLauncherApp(LauncherApp& app, std::FILE* errors = stderr);

} // namespace quenrith
