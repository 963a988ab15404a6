#pragma once

#include <QObject>

#include <optional>

// Turns a QML dialog's accepted()/rejected() into one awaitable signal.
namespace quenrith {

class DialogAnswer : public QObject {
    Q_OBJECT

public:
    // Listens to the dialog's accepted() and rejected() signals.
    explicit DialogAnswer(QObject& dialog);

    // The first answer, once there is one: a dialog may answer inside open().
    std::optional<bool> given() const { return _given; }

public Q_SLOTS:
    void accept() { _answer(true); }
    void reject() { _answer(false); }

Q_SIGNALS:
    void answered(bool accepted);

private:
    void _answer(bool accepted)
    {
        if (!_given) {
            _given = accepted;
        }
        Q_EMIT answered(accepted);
    }

    std::optional<bool> _given;
};

} // namespace quenrith
