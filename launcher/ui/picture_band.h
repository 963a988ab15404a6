#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// The picture band at the top of a news card, made in C++ because the
// software renderer cannot clip to a rounded shape: the picture is cropped
// to cover the band and its top corners are cut to the card's arc, so no
// picture pixel shows outside the card.
namespace quenrith::ui {

// The band's shape in the units of the image asked for.
struct BandShape {
    QSize size; // a side of 0 or less follows the picture's aspect ratio
    qreal topCornerRadius = 0;
};

// Decodes a picture (any format the image plugins read, WebP included),
// scaled while decoding to cover the band, cropped to it around the middle,
// with the top corners outside the radius transparent. A null image when the
// bytes are not a picture Qt can read.
QImage decodeBand(const QByteArray& bytes, BandShape shape);

} // namespace quenrith::ui
