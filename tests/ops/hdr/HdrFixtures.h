#pragma once
// Synthetic brackets for the merge tests: a seeded textured scene, taken at
// 2^ev, clipped at 1, moved by a known shift, with an optional moving patch
// and noise. Made by the tests themselves, repeatable byte for byte.

#include "ops/hdr/HdrFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace hdrfixtures {

// 32-bit linear congruential draws in [0, 1).
struct Lcg {
    std::uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / 16777216.0f;
    }
};

// Linear radiance of a scene point: smooth light plus blobs and bars of
// detail, between about 0.01 and 0.4 (the reference's mid-tones).
inline float scene(int x, int y)
{
    const float fx = float(x), fy = float(y);
    float v = 0.08f + 0.05f * std::sin(fx * 0.05f) * std::cos(fy * 0.043f);
    v += 0.1f * (std::sin(fx * 0.31f + fy * 0.17f) > 0.3f ? 1.0f : 0.0f);
    v += 0.12f * (((x / 9) + (y / 7)) % 3 == 0 ? 1.0f : 0.0f);
    v += 0.06f * std::sin(fx * 0.013f + 1.0f) * std::sin(fy * 0.021f);
    return std::max(0.01f, v);
}

struct Patch {
    int x0 = 0, y0 = 0, size = 0;
    float factor = 1; // the patch's light against the scene's
};

// The scene as a frame taken at 2^ev whose content lies at (x + dx, y + dy)
// for the scene point (x, y); edge points repeat. Noise of amplitude
// `noise`, then clipped to 0..1.
inline hdr::HdrFrame frame(int w, int h, double ev, int dx, int dy, float noise = 0, std::uint32_t seed = 1,
                           Patch patch = {})
{
    hdr::HdrFrame f;
    f.width = w;
    f.height = h;
    f.ev = ev;
    f.gain = 1;
    f.rgb.resize(std::size_t(w) * std::size_t(h) * 3);
    Lcg lcg{seed};
    const float scale = float(std::exp2(ev));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = std::clamp(x - dx, 0, w - 1), sy = std::clamp(y - dy, 0, h - 1);
            float v = scene(sx, sy);
            if (sx >= patch.x0 && sx < patch.x0 + patch.size && sy >= patch.y0 && sy < patch.y0 + patch.size)
                v *= patch.factor;
            const float tint[3] = {1.1f, 1.0f, 0.85f};
            for (int c = 0; c < 3; ++c) {
                float value = v * tint[c] * scale + (lcg.next() - 0.5f) * noise;
                f.rgb[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3 + std::size_t(c)] =
                    std::clamp(value, 0.0f, 1.0f);
            }
        }
    return f;
}

inline hdr::HdrFrame uniform(int w, int h, float r, float g, float b)
{
    hdr::HdrFrame f;
    f.width = w;
    f.height = h;
    f.rgb.resize(std::size_t(w) * std::size_t(h) * 3);
    for (std::size_t i = 0; i < f.rgb.size(); i += 3) {
        f.rgb[i] = r;
        f.rgb[i + 1] = g;
        f.rgb[i + 2] = b;
    }
    return f;
}

} // namespace hdrfixtures
