#pragma once

#include <QAbstractNativeEventFilter>
#include <QWindow>

// Applies the title bar theme to the window now and again whenever Windows
// reports a change of the DWM colourisation (the user switched themes).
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
