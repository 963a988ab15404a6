#include "ui/backdrop.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <utility>

namespace quenrith::ui {

QImage tintNight(QImage picture)
{
    // Fixed point in hundredths, rounded half up: the same values as the
    // real-number matrix, a few times faster on a full-size picture. RGB32
    // keeps its alpha byte at 255, so one loop serves both formats.
    const bool opaque = !picture.hasAlphaChannel();
    QImage out = std::move(picture).convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    const auto channel = [](int hundredths) { return std::clamp((hundredths + 50) / 100, 0, 255); };
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const int r = qRed(p);
            const int g = qGreen(p);
            const int b = qBlue(p);
            line[x] = qRgba(channel(46 * r + 4 * g + 2 * b), channel(3 * r + 48 * g + 5 * b),
                channel(5 * r + 8 * g + 62 * b + 800), qAlpha(p));
        }
    }
    if (opaque) {
        return out;
    }
    return std::move(out).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage warmGlow(QSize area)
{
    QImage out(area, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (area.isEmpty()) {
        return out;
    }
    const double w = area.width();
    const double h = area.height();
    const QPointF centre(w / 2 + 0.2 * w / 2, h / 2 - 0.3 * h / 2);
    QRadialGradient gradient(centre, 0.9 * std::min(w, h));
    gradient.setColorAt(0, QColor::fromRgba(0x38F4A63A));
    gradient.setColorAt(1, QColor::fromRgba(0x00F4A63A));
    QPainter painter(&out);
    painter.fillRect(out.rect(), gradient);
    return out;
}

} // namespace quenrith::ui
