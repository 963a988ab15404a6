#pragma once

#include "flow/screen_dependencies.h"
#include "l10n/app_localizations.h"
#include "ui/screen_bridge.h"
#include "ui/screen_window.h"

#include <QObject>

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
    explicit LauncherApp(ScreenDependencies dependencies = {});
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
    std::shared_ptr<const AppLocalizations> _texts;
    ui::ScreenBridge _bridge;
    std::unique_ptr<ScreenWindow> _window;
    std::shared_ptr<LauncherScreenState> _controller;
};

} // namespace quenrith
