/*
 * Checks where the window starts and how small it may get, first as plain numbers for several DPI
 * values, then on a real window. For the second part, a small window procedure hands size queries
 * to limitFrame. The test moves the window with placeAtStart, compares its outer rectangle with
 * startFrame, then shrinks it and expects to get smallestFrame.
 */
#include "windows/window_frame.h"

#include <gtest/gtest.h>

#include <shellscalingapi.h>

using quenrith::host::FrameBounds;
using quenrith::host::FrameSize;

TEST(WindowFrame, StartAndSmallestSizesPerDpi)
{
    struct Row {
        UINT dpi;
        FrameBounds start;
        FrameSize smallest;
    };
    // Sizes grow by dpi / 96: at 144 the factor is 1.5, so 10 becomes 15 and 1280 becomes 1920.
    const Row rows[] = {
        {96, {10, 10, 1280, 720}, {1024, 640}},
        {144, {15, 15, 1920, 1080}, {1536, 960}},
        {192, {20, 20, 2560, 1440}, {2048, 1280}},
        // 125 %: the origin is truncated.
        {120, {12, 12, 1600, 900}, {1280, 800}},
        // The start is truncated (727.5 -> 727), the smallest size rounded
        // (1034.67 -> 1035, 646.67 -> 647).
        {97, {10, 10, 1293, 727}, {1035, 647}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dpi);
        EXPECT_EQ(quenrith::host::startFrame(row.dpi), row.start);
        EXPECT_EQ(quenrith::host::smallestFrame(row.dpi), row.smallest);
    }
}

namespace {

LRESULT CALLBACK limitedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Windows asks for the limits by sending a structure to be changed in place. The message also
    // arrives while CreateWindowExW is still running, before the test has the handle.
    if (message == WM_GETMINMAXINFO) {
        quenrith::host::limitFrame(window, *reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

FrameBounds outerRect(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    // The right and bottom edges lie just outside the window, so the differences are its full
    // width and height.
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

} // namespace

// Both sizes are of the whole window, title bar and borders included: the
// client area inside them is smaller.
TEST(WindowFrame, PlacesAndLimitsTheOuterWindow)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = limitedWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuenrithFrameTest";
    RegisterClassW(&windowClass);
    // Created away from the start position and at another size, so the check after placeAtStart
    // shows that it really moved.
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"frame", WS_OVERLAPPEDWINDOW, 300, 300, 400, 300,
        nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        GTEST_SKIP() << "no window without a display driver";
    }

    ASSERT_TRUE(quenrith::host::placeAtStart(window));
    UINT dpiX = 96;
    UINT dpiY = 96;
    // The nearest monitor is used if the point lies on none, so a handle always comes back.
    const HMONITOR monitor = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST);
    ASSERT_EQ(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY), S_OK);
    EXPECT_EQ(outerRect(window), quenrith::host::startFrame(dpiX));
    RECT client{};
    // A client rectangle begins at 0, 0, so its bottom is the client height.
    GetClientRect(window, &client);
    EXPECT_LT(client.bottom, quenrith::host::startFrame(dpiX).height);

    // Made smaller than allowed, the window stops at the smallest frame.
    SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const FrameSize smallest = quenrith::host::smallestFrame(GetDpiForWindow(window));
    const FrameBounds limited = outerRect(window);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((FrameSize{limited.width, limited.height}), smallest);

    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(window);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
}
