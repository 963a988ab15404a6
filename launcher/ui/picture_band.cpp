/*
 * Turns picture bytes into a card's band: the size is read first, the band's size worked out from
 * it, and the picture decoded to cover the band, cropped and cut at the top corners.
 */
#include "ui/picture_band.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quenrith::ui {

namespace {

// A 1600 by 900 picture wanted 400 wide gives 400 by 225. The minimum of 1 keeps a very flat
// picture from rounding to no height. Divides by the picture's sides, so neither may be 0.
QSize bandSize(QSize picture, QSize wanted)
{
    if (wanted.width() <= 0 && wanted.height() <= 0) {
        return picture;
    }
    if (wanted.width() <= 0) {
        return {std::max(1, qRound(qreal(wanted.height()) * picture.width() / picture.height())), wanted.height()};
    }
    if (wanted.height() <= 0) {
        return {wanted.width(), std::max(1, qRound(qreal(wanted.width()) * picture.height() / picture.width()))};
    }
    return wanted;
}

void cutTopCorners(QImage& band, qreal radius)
{
    if (radius <= 0) {
        return;
    }
    // Everything outside a rounded rectangle whose bottom corners lie below
    // the band: only the top two arcs cut into it.
    QPainterPath outside;
    outside.addRect(QRectF(band.rect()));
    QPainterPath shape;
    // For a band 100 high and a radius of 12 the shape is 124 high, so its lower arcs begin at
    // 112.
    shape.addRoundedRect(QRectF(0, 0, band.width(), band.height() + 2 * radius), radius, radius);
    QPainter painter(&band);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painting transparent in the default mode would change nothing; Clear erases the pixels.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(outside.subtracted(shape), Qt::transparent);
}

} // namespace

QImage decodeBand(const QByteArray& bytes, BandShape shape)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty()) {
        return {};
    }
    const QSize band = bandSize(natural, shape.size);
    // Decoded straight at the size that covers the band, so a large picture
    // never lands in memory at full size.
    const qreal cover = std::max(qreal(band.width()) / natural.width(), qreal(band.height()) / natural.height());
    // A 1600 by 900 picture for a 400 by 450 band scales by 0.5 to 800 by 450, and the crop drops
    // 200 on each side. Rounding up keeps the band fully covered.
    const QSize scaled(std::max(band.width(), int(std::ceil(natural.width() * cover))),
        std::max(band.height(), int(std::ceil(natural.height() * cover))));
    reader.setScaledSize(scaled);
    QImage picture = reader.read();
    if (picture.isNull()) {
        return {};
    }
    // The crop relies on exactly this size.
    if (picture.size() != scaled) {
        picture = picture.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The corners need an alpha channel, so the conversion comes before the cut.
    QImage out = picture
                     .copy((picture.width() - band.width()) / 2, (picture.height() - band.height()) / 2, band.width(),
                         band.height())
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cutTopCorners(out, shape.topCornerRadius);
    return out;
}

} // namespace quenrith::ui
