#include "windows/console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <ios>

namespace quenrith::host {

namespace {

// A program built for the window subsystem starts without standard handles
// unless its starter redirected them.
bool hasStandardHandle(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

} // namespace

ConsolePlan planConsole(bool attachedToParent, bool debuggerPresent, bool outputRedirected, bool errorRedirected)
{
    if (!attachedToParent && !debuggerPresent) {
        return {};
    }
    return ConsolePlan{
        .makeConsole = !attachedToParent,
        .reopenOutput = !outputRedirected,
        .reopenError = !errorRedirected,
    };
}

void attachConsole()
{
    const bool outputRedirected = hasStandardHandle(STD_OUTPUT_HANDLE);
    const bool errorRedirected = hasStandardHandle(STD_ERROR_HANDLE);
    const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != FALSE;
    const ConsolePlan plan = planConsole(attached, IsDebuggerPresent() != FALSE, outputRedirected, errorRedirected);
    if (plan.makeConsole && !AllocConsole()) {
        return;
    }
    std::FILE* ignored = nullptr;
    if (plan.reopenOutput && freopen_s(&ignored, "CONOUT$", "w", stdout) != 0) {
        _dup2(_fileno(stdout), 1);
    }
    if (plan.reopenError && freopen_s(&ignored, "CONOUT$", "w", stderr) != 0) {
        _dup2(_fileno(stdout), 2);
    }
    // The C++ streams follow the C library's again. Qt needs no such call:
    // this runs before the application object exists and before any message
    // is written.
    std::ios_base::sync_with_stdio();
}

} // namespace quenrith::host
