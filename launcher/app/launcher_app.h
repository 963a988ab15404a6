#pragma once

#include "flow/screen_dependencies.h"
#include "l10n/app_localizations.h"
#include "ui/screen_bridge.h"
#include "ui/screen_window.h"

#include <QObject>

#include <array>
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
    // and shows the window once the scene is ready, kept from sight by the
    // veil until its first frame is drawn. False when the QML scene could not
    // be created.
    bool start();

    // How the window is kept from sight until its first frame; set before
    // start(). By default the window's opacity.
    void setWindowVeil(WindowVeil veil) { _veil = std::move(veil); }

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
    WindowVeil _veil = WindowVeil::byOpacity();
    std::shared_ptr<const AppLocalizations> _texts;
    ui::ScreenBridge _bridge;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<ScreenWindow> _window;
    std::shared_ptr<LauncherScreenState> _controller;
};

// The arguments the Qt application object is made with: a fixed program
// name alone. Qt takes options of its own from the arguments it is given
// (-platform, -platformpluginpath, -plugin, -qwindowgeometry, -reverse, …),
// and nothing on a command line may change what the launcher loads or how it
// shows; the launcher itself ignores its arguments. Must outlive the
// application object, which keeps references to both.
class ApplicationArguments {
public:
    ApplicationArguments() = default;
    ApplicationArguments(const ApplicationArguments&) = delete;
    ApplicationArguments& operator=(const ApplicationArguments&) = delete;

    int& count() { return _count; }
    char** values() { return _values.data(); }

private:
    char _program[sizeof "quenrith_launcher"] = "quenrith_launcher";
    int _count = 1;
    std::array<char*, 2> _values{_program, nullptr};
};

// Starts `app` as the program does and says what the program returns: 0 once
// the window is up; otherwise 1, after writing the reason and a line end to
// `errors`: "Failed to create view controller." when the QML scene could not
// be created, the message of a missing font otherwise.
int startLauncherApp(LauncherApp& app, std::FILE* errors = stderr);

} // namespace quenrith
