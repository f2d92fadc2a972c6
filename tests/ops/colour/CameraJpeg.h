#pragma once
// The camera of the matched-colour fixtures, per pixel of BT.2020 linear
// light: saturation around BT.2020 luminance, the tone curve v^0.8 on the
// largest and smallest channel (the middle one keeps its place), a turn of the
// Oklab hue, then BT.709 primaries and sRGB bytes, saved as a q95 JPEG.
// shiftPixels moves the picture left by that many pixels (edges repeated).

#include "ops/colour/Oklab.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

inline QImage cameraJpeg(std::span<const float> rgba, int width, int height, float saturation, float turn = 0,
                         int shiftPixels = 0)
{
    QImage image(width, height, QImage::Format_RGB888);
    const auto curve = [](float v) { return std::pow(std::max(v, 0.0f), 0.8f); };
    const auto encode = [](float v) {
        v = std::clamp(v, 0.0f, 1.0f);
        const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
        return uchar(std::lround(e * 255));
    };
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int sx = std::clamp(x + shiftPixels, 0, width - 1);
            const float *p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(sx)) * 4];
            const float Y = 0.2627f * p[0] + 0.678f * p[1] + 0.0593f * p[2];
            std::array<float, 3> c;
            for (int k = 0; k < 3; ++k)
                c[std::size_t(k)] = std::max(0.0f, Y + saturation * (p[k] - Y));
            const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
            const float mx2 = curve(mx), mn2 = curve(mn);
            for (float &v : c)
                v = mx == mn ? mx2 : mn2 + (v - mn) * (mx2 - mn2) / (mx - mn);
            if (turn != 0) {
                float L, a, b;
                rec2020ToOklab(c[0], c[1], c[2], L, a, b);
                const float ca = std::cos(turn), sa = std::sin(turn);
                oklabToRec2020(L, a * ca - b * sa, a * sa + b * ca, c[0], c[1], c[2]);
            }
            const float r709 = 1.6605f * c[0] - 0.5876f * c[1] - 0.0728f * c[2];
            const float g709 = -0.1246f * c[0] + 1.1329f * c[1] - 0.0083f * c[2];
            const float b709 = -0.0182f * c[0] - 0.1006f * c[1] + 1.1187f * c[2];
            row[x * 3] = encode(r709), row[x * 3 + 1] = encode(g709), row[x * 3 + 2] = encode(b709);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return QImage::fromData(bytes);
}
