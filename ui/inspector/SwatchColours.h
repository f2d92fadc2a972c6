#pragma once
// The colours that the panels' swatches show for values picked from the
// picture.
#include <QColor>

// A picked range colour (CIE L*a*b*, D65) in sRGB.
QColor rangeSwatchColour(double l, double a, double b);

// A picked skin tone (Oklab lightness, chroma, hue in degrees) in sRGB.
QColor skinSwatchColour(double lightness, double chroma, double hue);
