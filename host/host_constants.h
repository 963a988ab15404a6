#pragma once

#include "flow/screen_dependencies.h"
#include "patch/key_list.h"

#include <string>
#include <string_view>

// The controller's outside world for this program. The shipped launcher
// keeps the build's constants; the demo program is compiled with its own
// server address and release key (QUENRITH_HOST_BASE_URL and
// QUENRITH_HOST_RELEASE_KEY, set by CMake for that target only). A build
// given a release key list folder gets the newest list's root keys
// (QUENRITH_HOST_RELEASE_ROOT_KEYS, Base64 keys joined by ","), their
// threshold and that list's version (QUENRITH_HOST_RELEASE_ROOT_THRESHOLD,
// QUENRITH_HOST_RELEASE_ROOT_VERSION), read and checked by CMake, and trusts
// the signed release key list from that version on instead of one release
// key.
namespace quenrith::host {

inline RootKeys rootKeysFrom(std::string_view joined, int threshold)
{
    RootKeys roots;
    roots.threshold = threshold;
    while (!joined.empty()) {
        const std::size_t comma = joined.find(',');
        roots.keys.emplace_back(joined.substr(0, comma));
        joined = comma == std::string_view::npos ? std::string_view() : joined.substr(comma + 1);
    }
    return roots;
}

inline ScreenDependencies screenDependencies()
{
    ScreenDependencies dependencies;
#ifdef QUENRITH_HOST_BASE_URL
    dependencies.baseUrl = QStringLiteral(QUENRITH_HOST_BASE_URL);
#endif
#ifdef QUENRITH_HOST_RELEASE_KEY
    dependencies.releaseKey = QByteArrayLiteral(QUENRITH_HOST_RELEASE_KEY);
#endif
#ifdef QUENRITH_HOST_RELEASE_ROOT_KEYS
    dependencies.releaseRoots = rootKeysFrom(QUENRITH_HOST_RELEASE_ROOT_KEYS, QUENRITH_HOST_RELEASE_ROOT_THRESHOLD);
    dependencies.releaseRootsVersion = QUENRITH_HOST_RELEASE_ROOT_VERSION;
#endif
    return dependencies;
}

} // namespace quenrith::host
