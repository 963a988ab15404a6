#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

// The few line icons the screen needs, stroked with round ends on a 24-unit
// grid scaled to the item: "copy", "check", "left" and "right" (chevrons).
// Drawn in C++ so the screen needs no vector-shape module at start-up.
namespace quenrith::ui {

class LineIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor tone READ tone WRITE setTone NOTIFY toneChanged)

public:
    explicit LineIcon(QQuickItem* parent = nullptr);

    QString name() const { return _name; }
    void setName(const QString& name);
    QColor tone() const { return _tone; }
    void setTone(const QColor& tone);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void nameChanged();
    void toneChanged();

private:
    QString _name;
    QColor _tone;
};

} // namespace quenrith::ui
