#include "windows/title_bar.h"

#include <dwmapi.h>

namespace quenrith::host {

void applyTitleBarTheme(HWND window)
{
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS status
        = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS) {
        return;
    }
    constexpr DWORD immersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, immersiveDarkMode, &dark, sizeof(dark));
}

} // namespace quenrith::host
