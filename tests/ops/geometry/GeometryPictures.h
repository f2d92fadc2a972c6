#pragma once
// Small synthetic pictures for the geometry tests, drawn here (not by the code
// under test): flat fields, antialiased lines, stripes and bands, as RGBA floats.

#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace testpictures {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    Picture(int w, int h, float grey = 0.5f) : width(w), height(h), rgba(std::size_t(w) * h * 4, grey)
    {
        for (std::size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = 1;
    }
    const float *data() const { return rgba.data(); }
    float *at(int x, int y) { return rgba.data() + (std::size_t(y) * width + x) * 4; }
    void set(int x, int y, float grey)
    {
        float *p = at(x, y);
        p[0] = p[1] = p[2] = grey;
    }
};

// A line of the given half width from (x0, y0) to (x1, y1) in pixel
// coordinates (pixel centres at +0.5), antialiased over one pixel.
inline void drawLine(Picture &picture, double x0, double y0, double x1, double y1, double halfWidth,
                     float grey)
{
    const double dx = x1 - x0, dy = y1 - y0;
    const double length2 = std::max(dx * dx + dy * dy, 1e-12);
    const int left = std::max(0, int(std::floor(std::min(x0, x1) - halfWidth - 2)));
    const int right = std::min(picture.width - 1, int(std::ceil(std::max(x0, x1) + halfWidth + 2)));
    const int top = std::max(0, int(std::floor(std::min(y0, y1) - halfWidth - 2)));
    const int bottom = std::min(picture.height - 1, int(std::ceil(std::max(y0, y1) + halfWidth + 2)));
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double t = std::clamp(((px - x0) * dx + (py - y0) * dy) / length2, 0.0, 1.0);
            const double distance = std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
            const double cover = std::clamp(halfWidth + 0.5 - distance, 0.0, 1.0);
            if (cover <= 0)
                continue;
            float *p = picture.at(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = float(p[c] * (1 - cover) + grey * cover);
        }
}

// Smooth stripes whose lines run at `degrees` from the x axis towards the y
// axis (clockwise as shown), one period every `period` pixels.
inline Picture stripes(int w, int h, double degrees, double period)
{
    Picture picture(w, h);
    const double a = degrees * std::numbers::pi / 180;
    const double nx = -std::sin(a), ny = std::cos(a);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.set(x, y,
                        float(0.3 + 0.2 * std::sin(2 * std::numbers::pi * ((x + 0.5) * nx + (y + 0.5) * ny) /
                                                   period)));
    return picture;
}

// Repeatable texture values in [lo, hi] (a small linear congruential generator).
class Noise {
public:
    explicit Noise(std::uint32_t seed) : m_state(seed) {}
    float next(float lo, float hi)
    {
        m_state = m_state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(m_state >> 8) / float(1u << 24);
    }

private:
    std::uint32_t m_state;
};

} // namespace testpictures

Q_DECLARE_METATYPE(testpictures::Picture)
