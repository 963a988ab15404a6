/*
 * Picks the platform implementation at compile time and supplies the defaults that implementations
 * share, with process starts passed on to free functions.
 */
#include "platform/launcher_platform.h"

#ifdef _WIN32
#include "platform/windows/windows_platform.h"
#else
#include "platform/linux_platform.h"
#endif

namespace quenrith {

LauncherPlatform& LauncherPlatform::current()
{
#ifdef _WIN32
    // A function-local static is built on the first call, and C++ lets only one thread build it
    // when several arrive together.
    static WindowsPlatform platform;
#else
    static LinuxPlatform platform;
#endif
    return platform;
}

std::filesystem::path LauncherPlatform::configFile() const
{
    return launcherFolder() / "launcher.json";
}

void LauncherPlatform::startDetached(DetachedStart start) const
{
    startDetachedProcess(std::move(start));
}

QCoro::Task<ProgramResult> LauncherPlatform::run(QString program, QStringList arguments) const
{
    return runProgram(std::move(program), std::move(arguments));
}

bool isOpenableLink(const QUrl& uri)
{
    return uri.isValid() && uri.scheme() == QLatin1String("https") && !uri.host().isEmpty();
}

} // namespace quenrith
