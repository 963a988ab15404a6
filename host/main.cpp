// The program the player starts: one window with the launcher's screen.
// Command-line arguments reach the application object and are ignored.
#include "app/launcher_app.h"
#include "host_constants.h"
#include "platform/memory_reuse.h"

#ifdef _WIN32
#include "windows/console.h"
#include "windows/title_bar_filter.h"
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
    QGuiApplication application(argc, argv);

    quenrith::LauncherApp launcher(quenrith::host::screenDependencies());
    // "Failed to create view controller." or the missing font on standard
    // error, and 1, when the window cannot be shown.
    if (const int failed = quenrith::startLauncherApp(launcher)) {
        return failed;
    }
#ifdef _WIN32
    quenrith::host::TitleBarFilter titleBar(launcher.window());
#endif
    return QGuiApplication::exec();
}
