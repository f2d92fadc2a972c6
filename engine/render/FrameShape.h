#pragma once
// Writes a frame geometry into the film setup's two geometry blocks (the
// resampling stage's and the one the display encoding and histograms share).

#include "film/FilmSetup.h"
#include "recipe/GeometryMap.h"

#include <QRect>

namespace frameshape {

// The whole picture: the map's inverse (display pixel to source pixel), the
// source size and whether the geometry applies; corners masks what falls
// outside the picture. Sets the print size.
void writeWhole(FilmSetup &setup, const GeometryMap &map, bool corners);

// Shifts the exposure gradients' points by minus the box origin.
void shiftGradients(FilmSetup &setup, int dx, int dy);

// Points the setup at one box of the print: the picture uploaded is
// sourceBox, the print made is printBox (both boxes of the whole picture's
// map). Sets the windowed flag, the whole size and the grain origins.
void writeWindow(FilmSetup &setup, const GeometryMap &map, const QRect &sourceBox, const QRect &printBox);

} // namespace frameshape
