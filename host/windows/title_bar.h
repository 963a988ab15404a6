#pragma once

#include <windows.h>

#include <optional>

// The title bar follows the user's app theme: dark exactly when
// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize
// "AppsUseLightTheme" is 0. Free of Qt, so it builds and is tested without it.
namespace quenrith::host {

// Whether the title bar should be dark, from the user's registry: nothing
// when the value is missing or not a 32-bit number (the title bar then keeps
// the system's default look).
std::optional<bool> titleBarShouldBeDark();

// Sets the window's DWM attribute 20 (immersive dark mode) to a 32-bit
// boolean; answers DWM's result.
HRESULT setDarkTitleBar(HWND window, bool dark);

// Reads the theme and sets the attribute; leaves the window alone when the
// theme can't be read.
void applyTitleBarTheme(HWND window);

// Whether a window message reports that the user may have switched themes:
// a DWM colourisation change, or a settings change named "ImmersiveColorSet".
bool isThemeChange(UINT message, LPARAM lParam);

} // namespace quenrith::host
