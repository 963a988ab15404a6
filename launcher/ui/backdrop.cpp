#include "ui/backdrop.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace quenrith::ui {

QImage tintNight(const QImage& picture)
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const double r = qRed(p);
            const double g = qGreen(p);
            const double b = qBlue(p);
            const auto channel = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
            line[x] = qRgba(channel(0.46 * r + 0.04 * g + 0.02 * b), channel(0.03 * r + 0.48 * g + 0.05 * b),
                channel(0.05 * r + 0.08 * g + 0.62 * b + 8), qAlpha(p));
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
