#include "windows/console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <ios>

namespace quenrith::host {

void attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::FILE* ignored = nullptr;
        freopen_s(&ignored, "CONOUT$", "w", stdout);
        freopen_s(&ignored, "CONOUT$", "w", stderr);
        return;
    }
    if (!IsDebuggerPresent() || !AllocConsole()) {
        return;
    }
    std::FILE* ignored = nullptr;
    if (freopen_s(&ignored, "CONOUT$", "w", stdout) != 0) {
        _dup2(_fileno(stdout), 1);
    }
    if (freopen_s(&ignored, "CONOUT$", "w", stderr) != 0) {
        _dup2(_fileno(stdout), 2);
    }
    // The C++ streams follow the C library's again.
    std::ios_base::sync_with_stdio();
}

} // namespace quenrith::host
