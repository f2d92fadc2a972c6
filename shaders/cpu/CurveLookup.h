#pragma once
// The characteristic-curve tables of the development kernels as the vector
// rows read them: channel-interleaved, at most `most` samples per channel, a
// shorter table read as far as it goes and never past its end.

#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/DevelopRows.h"

#include <algorithm>

namespace compute::curves {

class Table {
public:
    Table(const CpuBuffer &buffer, int most)
    {
        const std::size_t floats = buffer.count<float>();
        samples = int(std::clamp<std::size_t>(floats / 3, 1, std::size_t(most)));
        if (floats >= 3) {
            values = buffer.as<float>();
        } else {
            // Fewer than three floats read as zeros past the end, as the device reads them.
            std::copy_n(buffer.as<float>(), floats, spare);
            values = spare;
        }
    }
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // The table on the log exposure axis of `develop` with samples `step` apart.
    develop::Curve on(const DevelopUniforms &develop, float step) const
    {
        return {values,
                samples,
                {develop.gammaFactor.x, develop.gammaFactor.y, develop.gammaFactor.z},
                develop.axis.x,
                step};
    }

private:
    const float *values = nullptr;
    int samples = 1;
    float spare[3] = {0, 0, 0};
};

} // namespace compute::curves
