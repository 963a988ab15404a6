#pragma once

#include <QImage>
#include <QSize>

// The right area's picture layers, made in C++ once because the software
// renderer has no shaders.
namespace quenrith::ui {

// The night picture darkened and tinted blue (channel values 0 to 255):
// red' = 0.46 r + 0.04 g + 0.02 b; green' = 0.03 r + 0.48 g + 0.05 b;
// blue' = 0.05 r + 0.08 g + 0.62 b + 8; alpha unchanged. Any format in;
// an opaque picture comes out as RGB32 (drawn without blending), one with
// alpha as ARGB32 premultiplied. Tints in place when given the only copy.
QImage tintNight(QImage picture);

// The warm glow over the picture for an area of the given size: a radial
// gradient from #38F4A63A at its centre to clear, centred 0.2 of half the
// width right of the middle and 0.3 of half the height above it, with a
// radius of 0.9 times the shorter side.
QImage warmGlow(QSize area);

} // namespace quenrith::ui
