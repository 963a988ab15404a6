#pragma once

#include "view/copy_line.h"

#include <QElapsedTimer>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>

// The copy line's own state in QML: copies to the clipboard and shows
// "copied" until copiedHintTime after the latest copy. It lives and dies with
// its copy line, taking its timer with it.
namespace quenrith::ui {

class CopyLineState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    explicit CopyLineState(QObject* parent = nullptr);

    bool copied() const { return _state.copied; }
    // Puts the text on the clipboard as plain text, then shows "copied".
    Q_INVOKABLE void copy(const QString& text);

Q_SIGNALS:
    void copiedChanged();

private:
    std::chrono::milliseconds now() const;
    void apply(view::CopyLineState next);

    view::CopyLineState _state;
    QElapsedTimer _clock;
    QTimer _reset;
};

} // namespace quenrith::ui
