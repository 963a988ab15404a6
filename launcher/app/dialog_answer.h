#pragma once

#include <QObject>

// Turns a QML dialog's accepted()/rejected() into one awaitable signal.
namespace quenrith {

class DialogAnswer : public QObject {
    Q_OBJECT

public:
    // Listens to the dialog's accepted() and rejected() signals.
    explicit DialogAnswer(QObject& dialog);

public Q_SLOTS:
    void accept() { Q_EMIT answered(true); }
    void reject() { Q_EMIT answered(false); }

Q_SIGNALS:
    void answered(bool accepted);
};

} // namespace quenrith
