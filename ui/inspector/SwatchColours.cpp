/*
 * Turns a colour picked from the picture into an sRGB colour that a swatch can paint. One path
 * runs from L*a*b* through XYZ, the other from Oklab through Rec.2020. Both reach linear sRGB,
 * clamp each channel to 0..1, so that colours outside sRGB lose some of their hue or strength, and
 * then encode to 0..255.
 */
#include "ui/inspector/SwatchColours.h"

#include "ops/colour/Oklab.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>

QColor rangeSwatchColour(double l, double a, double b)
{
    const double fy = (l + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    // A cube above the threshold and a straight line below it. L 50 with a and b at 0 gives f =
    // 0.569 and a value of 0.184, which ends as grey 119.
    const auto inverse = [](double f) { return f > 0.206893 ? f * f * f : (f - 16.0 / 116) / 7.787; };
    const double x = 0.95047 * inverse(fx);
    const double y = inverse(fy);
    const double z = 1.08883 * inverse(fz);
    const double linear[3] = {3.2406 * x - 1.5372 * y - 0.4986 * z, -0.9689 * x + 1.8758 * y + 0.0415 * z,
                              0.0557 * x - 0.2040 * y + 1.0570 * z};
    int out[3];
    for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<int>(std::lround(maths::srgbEncode(std::clamp(linear[c], 0.0, 1.0)) * 255));
    }
    return QColor(out[0], out[1], out[2]);
}

// Single precision and truncation, as the skin tone's own colour maths.
QColor skinSwatchColour(double lightness, double chroma, double hue)
{
    const float radians = static_cast<float>(hue / 57.29577951308232);
    const float a = static_cast<float>(chroma) * std::cos(radians);
    const float b = static_cast<float>(chroma) * std::sin(radians);
    float r2020 = 0, g2020 = 0, b2020 = 0;
    oklabToRec2020(static_cast<float>(lightness), a, b, r2020, g2020, b2020);
    const float linear[3] = {1.6605f * r2020 - 0.5876f * g2020 - 0.0728f * b2020,
                             -0.1246f * r2020 + 1.1329f * g2020 - 0.0083f * b2020,
                             -0.0182f * r2020 - 0.1006f * g2020 + 1.1187f * b2020};
    int out[3];
    for (int c = 0; c < 3; ++c) {
        const float v = std::clamp(linear[c], 0.0f, 1.0f);
        const float encoded = maths::srgbEncode(v);
        // Cuts the fraction off: 0.999 gives 254, where rounding would give 255.
        out[c] = static_cast<int>(encoded * 255);
    }
    return QColor(out[0], out[1], out[2]);
}
