/*
 * Connects the outer-frame functions to Qt: an event filter answers one window's minimum-size
 * query, and a pair of callbacks first places and cloaks a window, then uncloaks it.
 */
#include "windows/window_frame_filter.h"

#include "windows/window_frame.h"

#include <QCoreApplication>

namespace quenrith::host {

// winId() creates the native window if there is none yet; messages are matched against this one
// handle from then on.
WindowFrameFilter::WindowFrameFilter(QWindow& window)
    : _window(reinterpret_cast<HWND>(window.winId()))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowFrameFilter::~WindowFrameFilter()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowFrameFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    if (eventType != "windows_generic_MSG") {
        return false;
    }
    const auto* msg = static_cast<const MSG*>(message);
    if (msg->hwnd != _window || msg->message != WM_GETMINMAXINFO) {
        return false;
    }
    limitFrame(_window, *reinterpret_cast<MINMAXINFO*>(msg->lParam));
    *result = 0;
    // True ends the handling here; otherwise Qt would go on to process the message and could
    // replace the minimum just written.
    return true;
}

WindowVeil cloakingVeil()
{
    return {[](QWindow& window) {
                const auto handle = reinterpret_cast<HWND>(window.winId());
                placeAtStart(handle);
                setCloaked(handle, true);
            },
        [](QWindow& window) { setCloaked(reinterpret_cast<HWND>(window.winId()), false); }};
}

} // namespace quenrith::host
