#pragma once
// Pictures and masks made for the canvas's image maths, shared by its tests
// and its benchmark: a textured picture (no flat area the tuned passes could
// skip) and a brush mask of one wavy stroke.

#include "recipe/LocalMask.h"

#include <QImage>

#include <cmath>

namespace canvaspictures {

inline QImage texturedPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb((x * 7 + y) & 255, (y * 13) & 255, ((x ^ y) * 5) & 255);
    }
    return image;
}

// One stroke of `points` dabs from `start`, `step` apart across the picture,
// swinging up and down by `swing` (fractions of the picture).
struct WavyStroke {
    int points = 60;
    PointD start{0.1, 0.5};
    double step = 0.012;
    double swing = 0.3;
    double turn = 0.15; // radians per dab
    double radius = 0.06;
};

inline LocalMask wavyBrushMask(const WavyStroke &w)
{
    LocalMask mask;
    mask.id = "BRUSH";
    mask.shape = LocalMask::Brush;
    BrushStroke stroke;
    for (int i = 0; i < w.points; ++i)
        stroke.points.push_back(PointD{w.start.x + w.step * i, w.start.y + w.swing * std::sin(i * w.turn)});
    stroke.radius = w.radius;
    mask.strokes = {stroke};
    return mask;
}

} // namespace canvaspictures
