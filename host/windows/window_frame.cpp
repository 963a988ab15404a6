/*
 * Scales fixed logical sizes by DPI and hands the results to Win32: placeAtStart sets the opening
 * frame, limitFrame the minimum while resizing. The opening frame truncates and the minimum
 * rounds, so the two helpers are not interchangeable.
 */
#include "windows/window_frame.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace quenrith::host {

namespace {

constexpr UINT baseDpi = 96;
constexpr FrameBounds logicalStart{10, 10, 1280, 720};
constexpr FrameSize logicalSmallest{1024, 640};

int truncated(int logical, UINT dpi)
{
    // Widened first: int times UINT is computed unsigned, and a negative coordinate would wrap.
    return static_cast<int>(static_cast<long long>(logical) * dpi / baseDpi);
}

int rounded(int logical, UINT dpi)
{
    const long long scaled = static_cast<long long>(logical) * dpi;
    // Half the divisor turns truncation into rounding for non-negative sizes: 1024 at 97 DPI gives
    // (99328 + 48) / 96 = 1035, where truncated() gives 1034.
    return static_cast<int>((scaled + baseDpi / 2) / baseDpi);
}

} // namespace

FrameBounds startFrame(UINT dpi)
{
    return {truncated(logicalStart.x, dpi), truncated(logicalStart.y, dpi), truncated(logicalStart.width, dpi),
        truncated(logicalStart.height, dpi)};
}

FrameSize smallestFrame(UINT dpi)
{
    return {rounded(logicalSmallest.width, dpi), rounded(logicalSmallest.height, dpi)};
}

bool placeAtStart(HWND window)
{
    const HMONITOR monitor = MonitorFromPoint(POINT{logicalStart.x, logicalStart.y}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = baseDpi;
    UINT dpiY = baseDpi;
    if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) {
        dpiX = baseDpi;
    }
    const FrameBounds frame = startFrame(dpiX);
    return SetWindowPos(window, nullptr, frame.x, frame.y, frame.width, frame.height,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER)
        != FALSE;
}

void limitFrame(HWND window, MINMAXINFO& info)
{
    const UINT dpi = GetDpiForWindow(window);
    // GetDpiForWindow answers 0 for an invalid window, which would scale the minimum to 0 by 0.
    const FrameSize smallest = smallestFrame(dpi == 0 ? baseDpi : dpi);
    info.ptMinTrackSize = POINT{smallest.width, smallest.height};
}

HRESULT setCloaked(HWND window, bool cloaked)
{
    const BOOL value = cloaked ? TRUE : FALSE;
    return DwmSetWindowAttribute(window, DWMWA_CLOAK, &value, sizeof value);
}

} // namespace quenrith::host
