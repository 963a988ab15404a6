#include "windows/title_bar.h"

#include <dwmapi.h>

#include <cwchar>

namespace quenrith::host {

namespace {

constexpr DWORD immersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name

} // namespace

std::optional<bool> titleBarShouldBeDark()
{
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS status
        = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return light == 0;
}

HRESULT setDarkTitleBar(HWND window, bool dark)
{
    const BOOL value = dark ? TRUE : FALSE;
    return DwmSetWindowAttribute(window, immersiveDarkMode, &value, sizeof(value));
}

void applyTitleBarTheme(HWND window)
{
    if (const std::optional<bool> dark = titleBarShouldBeDark()) {
        // A system without the attribute keeps its default title bar: nothing to do about a failure.
        setDarkTitleBar(window, *dark);
    }
}

bool isThemeChange(UINT message, LPARAM lParam)
{
    if (message == WM_DWMCOLORIZATIONCOLORCHANGED) {
        return true;
    }
    // Switching between light and dark apps broadcasts this setting's name;
    // other settings changes leave the title bar as it is.
    if (message == WM_SETTINGCHANGE && lParam != 0) {
        return std::wcscmp(reinterpret_cast<const wchar_t*>(lParam), L"ImmersiveColorSet") == 0;
    }
    return false;
}

} // namespace quenrith::host
