#pragma once

#include <QAbstractNativeEventFilter>
#include <QWindow>

// Applies the title bar theme to the window now and again whenever Windows
// reports that the user may have switched themes (a DWM colourisation
// change, or the "ImmersiveColorSet" settings change). Only forwards to the
// Qt-free functions of title_bar.h.
namespace quenrith::host {

class TitleBarFilter : public QAbstractNativeEventFilter {
public:
    explicit TitleBarFilter(QWindow& window);
    ~TitleBarFilter() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWindow& _window;
};

} // namespace quenrith::host
