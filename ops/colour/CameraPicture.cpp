/*
 * Brings camera pictures and linear colours into a form that can be compared in Oklab. A picture
 * is repacked as 8-bit RGB, its bytes are decoded through a table, and a linear triple goes
 * through the matrix for its own primaries and then the cube-root stage that both colour spaces
 * share.
 */
#include "ops/colour/CameraPicture.h"

#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>

namespace camerapicture {

namespace {

std::array<float, 3> secondStage(float l, float m, float s)
{
    // Colours outside the gamut can make a matrix row negative, so such values count as 0 before
    // the root. For sRGB white (1, 1, 1) all three are about 1, giving L = 1 and a = b = 0.
    l = std::cbrt(std::max(l, 0.0f)), m = std::cbrt(std::max(m, 0.0f)), s = std::cbrt(std::max(s, 0.0f));
    return {0.21045426f * l + 0.7936178f * m - 0.004072047f * s,
            1.9779985f * l - 2.4285922f * m + 0.4505937f * s,
            0.025904037f * l + 0.78277177f * m - 0.80867577f * s};
}

} // namespace

QImage asRgb8(const QImage &picture)
{
    return picture.isNull() ? QImage() : picture.convertToFormat(QImage::Format_RGB888);
}

const std::array<float, 256> &decodeTable()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const float c = float(v) / 255.0f;
            t[std::size_t(v)] = maths::srgbDecode(c);
        }
        return t;
    }();
    return table;
}

std::array<float, 3> oklabFromSrgb(float r, float g, float b)
{
    return secondStage(0.41222146f * r + 0.53633255f * g + 0.051445995f * b,
                       0.2119035f * r + 0.6806995f * g + 0.10739696f * b,
                       0.08830246f * r + 0.28171885f * g + 0.6299787f * b);
}

std::array<float, 3> oklabFromRec2020(float r, float g, float b)
{
    return secondStage(0.61668843f * r + 0.36015907f * g + 0.023043294f * b,
                       0.2651402f * r + 0.6358565f * g + 0.099030234f * b,
                       0.100150645f * r + 0.20400432f * g + 0.6963247f * b);
}

} // namespace camerapicture
