#pragma once

#include "flow/screen_dependencies.h"

// The controller's outside world for this program. The shipped launcher
// keeps the build's constants; the demo program is compiled with its own
// server address and release key (QUENRITH_HOST_BASE_URL and
// QUENRITH_HOST_RELEASE_KEY, set by CMake for that target only).
namespace quenrith::host {

inline ScreenDependencies screenDependencies()
{
    ScreenDependencies dependencies;
#ifdef QUENRITH_HOST_BASE_URL
    dependencies.baseUrl = QStringLiteral(QUENRITH_HOST_BASE_URL);
#endif
#ifdef QUENRITH_HOST_RELEASE_KEY
    dependencies.releaseKey = QByteArrayLiteral(QUENRITH_HOST_RELEASE_KEY);
#endif
    return dependencies;
}

} // namespace quenrith::host
