#pragma once
// The characteristic-curve lookups of the development kernels: channel-
// interleaved tables read by linear interpolation at a position on a log
// exposure axis, clamped to the table (a table shorter than the kernel's
// sample count is read as far as it goes, and never past its end).

#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/RowAccess.h"

#include <algorithm>
#include <cmath>

namespace compute::curves {

struct Table {
    const float *values = nullptr;
    int samples = 1;            // per channel
    float spare[3] = {0, 0, 0}; // a table of fewer than three floats reads as zeros, as the device does

    Table(const CpuBuffer &buffer, int most)
    {
        const std::size_t floats = buffer.count<float>();
        samples = int(std::clamp<std::size_t>(floats / 3, 1, std::size_t(most)));
        if (floats >= 3) {
            values = buffer.as<float>();
        } else {
            std::copy_n(buffer.as<float>(), floats, spare);
            values = spare;
        }
    }
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // mix(table[i0], table[i1], pos - i0) of channel c, pos already in [0, samples - 1].
    float at(float pos, int c) const
    {
        const int i0 = int(pos);
        const int i1 = std::min(i0 + 1, samples - 1);
        const float a = values[3 * i0 + c];
        const float b = values[3 * i1 + c];
        return a + (b - a) * (pos - float(i0));
    }
};

// (x * gamma[c] - first) / step, clamped to the table; NaN goes to its start.
struct Axis {
    float gamma[3];
    float first;
    float step;

    Axis(const DevelopUniforms &develop, float stepSize)
        : gamma{develop.gammaFactor.x, develop.gammaFactor.y, develop.gammaFactor.z}, first(develop.axis.x),
          step(stepSize)
    {
    }
    float position(float x, int c, int samples) const
    {
        return rows::clampOf((x * gamma[c] - first) / step, 0.0f, float(samples - 1));
    }
};

} // namespace compute::curves
