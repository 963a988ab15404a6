/*
 * Paints a named icon in one colour: the setters store a value and ask for a repaint, and paint
 * looks the outline up by name and fits it to the item.
 */
#include "ui/line_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quenrith::ui {

namespace {

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    // The first point must move, not draw, or the path would begin with a line from (0, 0).
    for (const QPointF& point : points) {
        if (first) {
            path.moveTo(point);
            first = false;
        } else {
            path.lineTo(point);
        }
    }
    return path;
}

// The outline on the 24-unit grid; a chevron to the right for any other name.
QPainterPath outline(const QString& name)
{
    if (name == QLatin1String("copy")) {
        QPainterPath path;
        // The front sheet is a whole square; the back one is an open line that stops short of it,
        // so no stroke crosses the front sheet.
        path.addRect(QRectF(9, 9, 11, 11));
        path.addPath(polyline({{5, 15}, {4, 15}, {4, 4}, {15, 4}, {15, 5}}));
        return path;
    }
    if (name == QLatin1String("check")) {
        return polyline({{5, 12.5}, {10, 17.5}, {19.5, 7}});
    }
    if (name == QLatin1String("left")) {
        return polyline({{15, 5}, {8, 12}, {15, 19}});
    }
    return polyline({{9, 5}, {16, 12}, {9, 19}});
}

} // namespace

LineIcon::LineIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void LineIcon::setName(const QString& name)
{
    if (name != _name) {
        _name = name;
        update();
        Q_EMIT nameChanged();
    }
}

void LineIcon::setTone(const QColor& tone)
{
    if (tone != _tone) {
        _tone = tone;
        update();
        Q_EMIT toneChanged();
    }
}

void LineIcon::paint(QPainter* painter)
{
    const qreal size = std::min(width(), height());
    if (size <= 0) {
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    // A 33-unit icon gets a stroke of 3; below 16.5 the minimum of 1.5 holds, so small icons stay
    // visible.
    QPen pen(_tone, std::max(1.5, size / 11));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->translate((width() - size) / 2, (height() - size) / 2);
    // The path is scaled instead of the painter, which would scale the pen's width too. In a 48 by
    // 32 item the icon is 32 across, shifted right by 8, and grid point 12 lands at 16.
    painter->drawPath(QTransform::fromScale(size / 24, size / 24).map(outline(_name)));
}

} // namespace quenrith::ui
