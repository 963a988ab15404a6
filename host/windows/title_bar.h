#pragma once

#include <windows.h>

// The title bar follows the user's app theme: dark when
// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize
// "AppsUseLightTheme" is 0. Free of Qt.
namespace quenrith::host {

// Sets DWM attribute 20 (immersive dark mode) from the value; leaves the
// title bar as it is when the value can't be read.
void applyTitleBarTheme(HWND window);

} // namespace quenrith::host
