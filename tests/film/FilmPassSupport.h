#pragma once
// Small pictures and CPU helpers shared by the tests of the film passes:
// a seeded picture generator, clamped reads, the reference separable blur
// and a per-pixel comparison that names the first pixel that differs.

#include "film/FilmKernels.h"

#include <QSize>
#include <QString>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

using Rgba = std::array<float, 4>;

struct Image {
    QSize size;
    std::vector<float> pixels; // four floats a pixel

    explicit Image(QSize s = {}, float fill = 0)
        : size(s), pixels(std::size_t(s.width() * s.height() * 4), fill)
    {
    }
    Rgba at(int x, int y) const
    {
        x = std::clamp(x, 0, size.width() - 1);
        y = std::clamp(y, 0, size.height() - 1);
        const float *p = &pixels[std::size_t((y * size.width() + x) * 4)];
        return {p[0], p[1], p[2], p[3]};
    }
    void set(int x, int y, const Rgba &v)
    {
        std::copy(v.begin(), v.end(), pixels.begin() + std::ptrdiff_t((y * size.width() + x) * 4));
    }
    template <class F> static Image map(QSize s, F f)
    {
        Image out(s);
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                out.set(x, y, f(x, y));
        return out;
    }
};

// Values in lo..hi from a fixed seed; alpha is set to 1.
inline Image seededImage(QSize size, uint32_t seed, float lo, float hi)
{
    Image out(size);
    uint32_t state = seed;
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        out.pixels[i] = i % 4 == 3 ? 1.0f : lo + (hi - lo) * float(state >> 8) / float(1 << 24);
    }
    return out;
}

// One direction of a separable blur with clamped edges, all four channels.
inline Image blurOnce(const Image &src, const std::vector<float> &weights, bool down)
{
    const int r = int(weights.size() / 2);
    return Image::map(src.size, [&](int x, int y) {
        Rgba sum{0, 0, 0, 0};
        for (int i = -r; i <= r; ++i) {
            const Rgba v = down ? src.at(x, y + i) : src.at(x + i, y);
            for (int c = 0; c < 4; ++c)
                sum[std::size_t(c)] += weights[std::size_t(i + r)] * v[std::size_t(c)];
        }
        return sum;
    });
}

inline Image gaussianBlur(const Image &src, float sigma)
{
    const std::vector<float> w = gaussianKernel(sigma);
    return blurOnce(blurOnce(src, w, false), w, true);
}

// Compares the first `channels` channels of every pixel with a relative tolerance.
inline bool sameImage(const std::vector<float> &got, const Image &want, float tolerance, int channels = 4)
{
    if (got.size() != want.pixels.size()) {
        QTest::qFail(
            qPrintable(QStringLiteral("%1 floats, expected %2").arg(got.size()).arg(want.pixels.size())),
            __FILE__, __LINE__);
        return false;
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (int(i % 4) >= channels)
            continue;
        const float w = want.pixels[i];
        if (!(std::abs(got[i] - w) <= tolerance * std::max(1.0f, std::abs(w)))) {
            const int pixel = int(i / 4);
            QTest::qFail(qPrintable(QStringLiteral("pixel %1,%2 channel %3: %4, expected %5")
                                        .arg(pixel % want.size.width())
                                        .arg(pixel / want.size.width())
                                        .arg(i % 4)
                                        .arg(got[i])
                                        .arg(w)),
                         __FILE__, __LINE__);
            return false;
        }
    }
    return true;
}
