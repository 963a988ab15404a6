// The program the player starts: one window with the launcher's screen.
// Command-line arguments are ignored; Qt never sees them.
#include "app/launcher_app.h"
#include "host_constants.h"
#include "platform/memory_reuse.h"

#ifdef _WIN32
#include "windows/console.h"
#include "windows/title_bar_filter.h"
#include "windows/window_frame_filter.h"
#endif

#include <QGuiApplication>

int main(int argc, char** argv)
{
    quenrith::keepFreedMemoryForReuse();
#ifdef _WIN32
    // Output goes to the console of a command prompt that started us, or to
    // a new one under a debugger.
    quenrith::host::attachConsole();
    // Qt makes the process per-monitor DPI aware (v2, also declared in the
    // manifest), scales the non-client area, initialises COM on the GUI
    // thread and runs the message loop: those steps need nothing here.
#endif
    // The command line is ignored: Qt gets the program's name alone.
    (void)argc;
    (void)argv;
    quenrith::ApplicationArguments arguments;
    QGuiApplication application(arguments.count(), arguments.values());

    quenrith::LauncherApp launcher(quenrith::host::screenDependencies());
#ifdef _WIN32
    // The outer window opens at (10, 10) with 1280 by 720, cloaked until the
    // engine has drawn its first frame.
    launcher.setWindowVeil(quenrith::host::cloakingVeil());
#endif
    // "Failed to create view controller." or the missing font on standard
    // error, and 1, when the window cannot be shown.
    if (const int failed = quenrith::startLauncherApp(launcher)) {
        return failed;
    }
#ifdef _WIN32
    quenrith::host::TitleBarFilter titleBar(launcher.window());
    // The outer window is never smaller than 1024 by 640.
    quenrith::host::WindowFrameFilter frame(launcher.window());
#endif
    return QGuiApplication::exec();
}
