#pragma once
// Synthetic decode plans for the GPU decode tests and benchmark: a smooth
// scene with clipped discs, sampled through a colour filter pattern and
// balanced the way decode planning leaves a mosaic (values times the gain of
// their colour, clipped at the sensor's white).

#include "raw/DecodePlan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

struct SyntheticShot {
    int width = 96, height = 64;
    int patternSize = 2;
    std::array<std::array<int, 6>, 6> pattern{{{0, 1}, {1, 2}}};
    int orientation = 1;
    double scale = 1.0;
    std::string highlights;
    bool demosaiced = false; // hand the decoder demosaiced pixels instead of a mosaic
    int demosaicedStride = 4; // RGBA, or 3: RGB
    bool detail = false;     // false colour, colour noise and sharpening steps
    bool cameraRgb = false;
    bool discs = true; // clipped discs; off for a scene that is smooth everywhere
    int distortionModel = 0;
};

inline const std::array<std::array<int, 6>, 6> kXTrans{{{1, 2, 1, 1, 0, 1},
                                                        {0, 1, 0, 2, 1, 2},
                                                        {1, 2, 1, 1, 0, 1},
                                                        {1, 0, 1, 1, 2, 1},
                                                        {2, 1, 2, 0, 1, 0},
                                                        {1, 0, 1, 1, 2, 1}}};

// Scene colour in white-balanced sensor units (1 is the sensor's white).
inline std::array<float, 3> sceneAt(const SyntheticShot &s, int x, int y)
{
    const float u = float(x) / float(s.width), v = float(y) / float(s.height);
    std::array<float, 3> c{0.15f + 0.5f * u, 0.25f + 0.4f * v, 0.2f + 0.3f * (u + v) * 0.5f};
    if (!s.discs)
        return c;
    const float r = float(std::min(s.width, s.height)) / 6.0f;
    const float dx1 = float(x) - s.width * 0.3f, dy1 = float(y) - s.height * 0.5f;
    const float dx2 = float(x) - s.width * 0.7f, dy2 = float(y) - s.height * 0.5f;
    if (dx1 * dx1 + dy1 * dy1 < r * r)
        c = {1.8f, 1.4f, 0.7f}; // two channels clip
    else if (dx2 * dx2 + dy2 * dy2 < r * r)
        c = {0.5f, 1.3f, 0.6f}; // one channel clips
    return c;
}

inline DecodePlan makePlan(const SyntheticShot &s)
{
    DecodePlan plan;
    plan.width = s.width;
    plan.height = s.height;
    plan.patternSize = s.patternSize;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            plan.pattern[y][x] = s.pattern[size_t(y)][size_t(x)];
    plan.picture.gains[0] = 2.0f;
    plan.picture.gains[1] = 1.0f;
    plan.picture.gains[2] = 1.5f;
    plan.neutral = {0.5f, 1.0f, 1.0f / 1.5f};
    plan.matrix = s.cameraRgb ? identityMatrix()
                              : Matrix3{1.3f, -0.2f, 0.05f, -0.25f, 1.35f, -0.15f, -0.05f, -0.15f, 1.1f};
    plan.gain = s.cameraRgb ? 1.0f : 1.1f;
    plan.orientation = s.orientation;
    const bool quarter = s.orientation == 6 || s.orientation == 8;
    plan.turnedWidth = quarter ? s.height : s.width;
    plan.turnedHeight = quarter ? s.width : s.height;
    plan.scale = s.scale;
    plan.outputWidth = s.scale < 1 ? int(std::floor(plan.turnedWidth * s.scale)) : plan.turnedWidth;
    plan.outputHeight = s.scale < 1 ? int(std::floor(plan.turnedHeight * s.scale)) : plan.turnedHeight;
    plan.options.highlights = s.highlights;
    plan.picture.distortion.model = s.distortionModel;
    plan.options.cameraRgb = s.cameraRgb;
    plan.options.removeFalseColour = plan.options.reduceColourNoise = plan.options.sharpenCapture = s.detail;

    const float *gains = plan.picture.gains;
    const size_t n = size_t(s.width) * size_t(s.height);
    if (s.demosaiced) {
        const size_t stride = size_t(s.demosaicedStride);
        plan.demosaicedStride = s.demosaicedStride;
        plan.demosaiced.resize(n * stride);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const auto c = sceneAt(s, x, y);
                float *p = &plan.demosaiced[(size_t(y) * size_t(s.width) + size_t(x)) * stride];
                for (int k = 0; k < 3; ++k)
                    p[k] = std::min(c[size_t(k)], 1.0f) * gains[k];
                if (stride == 4)
                    p[3] = 1.0f;
            }
    } else {
        plan.mosaic.resize(n);
        const int period = s.patternSize;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const int colour = s.pattern[size_t(y % period)][size_t(x % period)];
                plan.mosaic[size_t(y) * size_t(s.width) + size_t(x)] =
                    std::min(sceneAt(s, x, y)[size_t(colour)], 1.0f) * gains[colour];
            }
    }
    return plan;
}
