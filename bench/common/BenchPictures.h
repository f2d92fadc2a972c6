#pragma once
// Pictures the engine, render and document benchmarks share, so their figures
// stay comparable: a gentle ramp already decoded, and a 24 MP Bayer DNG.

#include "platform/Matrix3.h"
#include "raw/DecodedPicture.h"
#include "raw/DngWriter.h"

#include <QString>

#include <array>
#include <cstdint>

namespace benchpictures {

// A ramp brighter to the right, its green rising downwards.
inline DecodedPicture rampPicture(int w, int h)
{
    DecodedPicture p;
    p.width = w;
    p.height = h;
    p.pixels.resize(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float *q = p.pixels.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            const float v = 0.02f + 0.8f * float(x) / float(w);
            q[0] = v;
            q[1] = v * (0.5f + 0.5f * float(y) / float(h));
            q[2] = v * 0.7f;
            q[3] = 1;
        }
    return p;
}

// Writes a 6000 x 4000 Bayer DNG with a gentle scene and a little noise.
inline void writeBayer24Mp(const QString &path)
{
    DngFixture f = DngFixture::bayer(6000, 4000, "RGGB");
    for (std::size_t i = 0; i < f.samples.size(); ++i) {
        const std::size_t x = i % 6000, y = i / 6000;
        f.samples[i] = std::uint16_t(700 + (x * 5 + y * 3) % 9000 + (i * 2654435761u >> 22) % 200);
    }
    f.black = {512, 512, 512, 512};
    f.white = 15000;
    f.colorMatrix =
        MatrixRows<double>{0.6461, -0.0907, -0.0882, -0.43, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931};
    f.asShotNeutral = std::array<double, 3>{0.4, 1.0, 0.6};
    f.write(path);
}

} // namespace benchpictures
