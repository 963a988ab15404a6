/*
 * Ties the title bar theme to one window for the filter's lifetime: the constructor applies it
 * once and joins the application's native event filters, so the QCoreApplication must exist before
 * this object and outlive it.
 */
#include "windows/title_bar_filter.h"

#include "windows/title_bar.h"

#include <QCoreApplication>

namespace quenrith::host {

TitleBarFilter::TitleBarFilter(QWindow& window)
    : _window(window)
{
    applyTitleBarTheme(reinterpret_cast<HWND>(_window.winId()));
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TitleBarFilter::~TitleBarFilter()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TitleBarFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "windows_generic_MSG") {
        return false;
    }
    const auto* msg = static_cast<const MSG*>(message);
    const auto window = reinterpret_cast<HWND>(_window.winId());
    if (msg->hwnd == window && isThemeChange(msg->message, msg->lParam)) {
        applyTitleBarTheme(window);
    }
    // False even after a theme change, so Qt still handles the message itself.
    return false;
}

} // namespace quenrith::host
