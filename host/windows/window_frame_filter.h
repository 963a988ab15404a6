#pragma once

#include "ui/screen_window.h"

#include <QAbstractNativeEventFilter>
#include <QWindow>

#include <windows.h>

// The launcher window's outer frame on Windows, through the Qt-free functions
// of window_frame.h: Qt's own sizes are those of the client area.
namespace quenrith::host {

// Answers the window's size-limit query with the smallest outer frame for
// its current DPI, in place of Qt's answer.
class WindowFrameFilter : public QAbstractNativeEventFilter {
public:
    explicit WindowFrameFilter(QWindow& window);
    ~WindowFrameFilter() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    HWND _window;
};

// Places the window's outer frame where it opens and cloaks it before it is
// shown; uncloaks it once the first frame is drawn.
WindowVeil cloakingVeil();

} // namespace quenrith::host
