/*
 * Holds the "copied" hint: a copy and the timer's timeout each compute the next state in view and
 * pass it to apply, the one place that stores it.
 */
#include "ui/copy_line_state.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quenrith::ui {

CopyLineState::CopyLineState(QObject* parent)
    : QObject(parent)
{
    _clock.start();
    _reset.setSingleShot(true);
    connect(&_reset, &QTimer::timeout, this, [this] {
        if (_state.resetAt) {
            apply(view::afterResetTimer(_state, *_state.resetAt));
        }
    });
}

std::chrono::milliseconds CopyLineState::now() const
{
    return std::chrono::milliseconds(_clock.elapsed());
}

void CopyLineState::copy(const QString& text)
{
    // Qt's clipboard write returns once the text is handed over.
    QGuiApplication::clipboard()->setText(text);
    apply(view::afterCopy(_state, now()));
}

void CopyLineState::apply(view::CopyLineState next)
{
    // Compared before the old state is overwritten, so a repeat copy while the hint shows signals
    // nothing.
    const bool changed = next.copied != _state.copied;
    _state = next;
    if (_state.resetAt) {
        // Starting a running timer restarts it; a moment already past waits 0 ms.
        _reset.start(std::max(std::chrono::milliseconds(0), *_state.resetAt - now()));
    } else {
        _reset.stop();
    }
    if (changed) {
        Q_EMIT copiedChanged();
    }
}

} // namespace quenrith::ui
