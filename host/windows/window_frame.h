#pragma once

#include <windows.h>

// The launcher window's outer frame: where it opens and how small it may be
// made. Both are sizes of the whole window, title bar and borders included,
// in physical pixels for the monitor's DPI. Free of Qt, so it builds and is
// tested without it.
namespace quenrith::host {

struct FrameBounds {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const FrameBounds&, const FrameBounds&) = default;
};

struct FrameSize {
    int width = 0;
    int height = 0;

    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// The window at start on a monitor of this DPI: the origin (10, 10) and the
// size 1280 by 720 logical pixels, each times dpi / 96, truncated toward zero.
FrameBounds startFrame(UINT dpi);

// The smallest window at this DPI: 1024 by 640 logical pixels, each times dpi
// and then divided by 96, rounded to the nearest pixel.
FrameSize smallestFrame(UINT dpi);

// Moves and sizes the window to startFrame of the DPI of the monitor nearest
// to the origin, without activating it or changing its z-order. False when
// Windows refuses.
bool placeAtStart(HWND window);

// Answers WM_GETMINMAXINFO for the window: the minimum tracking size is
// smallestFrame of the window's current DPI; the rest stays as given.
void limitFrame(HWND window, MINMAXINFO& info);

// Cloaks the window (it stays shown and drawn, but the desktop does not show
// it) or uncloaks it. Answers DWM's result.
HRESULT setCloaked(HWND window, bool cloaked);

} // namespace quenrith::host
