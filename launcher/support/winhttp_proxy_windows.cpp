/*
 * Reads the current user's proxy settings from WinHTTP and converts them from UTF-16 to UTF-8.
 */
#include "support/winhttp_proxy.h"

#include <windows.h>

#include <winhttp.h>

namespace quenrith {

namespace {

std::string utf8(const wchar_t* text)
{
    if (!text || !*text) {
        return {};
    }
    // With -1 as length the size counts the terminating null: "ab" gives 3, and 0 means failure.
    // The null is cut off again below.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string converted(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
    converted.resize(static_cast<std::size_t>(size - 1));
    return converted;
}

} // namespace

WinHttpProxySettings currentUserProxySettings()
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        return {};
    }
    WinHttpProxySettings settings{utf8(config.lpszProxy), utf8(config.lpszProxyBypass)};
    // The caller owns these strings and must free each one, even the script URL that is not used.
    // They are freed only after the copies above are made.
    for (LPWSTR text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
        if (text) {
            GlobalFree(text);
        }
    }
    return settings;
}

} // namespace quenrith
