#include "engine/detail/Defringe.h"

#include "engine/detail/DefringeSettings.h"
#include "engine/detail/DefringeWork.h"
#include "engine/detail/Luminance.h"
#include "engine/detail/PlaneFilters.h"

#include <algorithm>
#include <cmath>
#include <vector>

void cleanEdges(const Defringe &defringe, const float *buffer, int width, int rows, int bandFirst,
                int bandRows, int longSide, float *band)
{
    DefringeWork work;
    cleanEdges(defringe, buffer, width, rows, bandFirst, bandRows, longSide, band, work);
}

void cleanEdges(const Defringe &defringe, const float *buffer, int width, int rows, int bandFirst,
                int bandRows, int longSide, float *band, DefringeWork &work)
{
    const double width01 = defringeuse::clampedOr(defringe.edgeWidth, 0.0, 100.0, 50.0);
    const double f = width01 / 100.0 * 10.0 + 1.0;
    const int R = std::max(1, int(std::lround(double(longSide) * f / 6000.0)));
    const size_t w = size_t(width), count = w * size_t(rows);

    float *lp = fitted(work.hi, count), *lo = fitted(work.lo, count), *hi = fitted(work.keep, count);
    for (size_t i = 0; i < count; ++i) {
        const float y = luminanceOf(buffer + i * 4);
        lo[i] = hi[i] = lp[i] = std::log2(std::max(0.0f, std::isfinite(y) ? y : 0.0f) + 0.005f);
    }
    planeMinMax(lo, width, rows, R, false, work.scratch);
    planeMinMax(hi, width, rows, R, true, work.scratch);
    const int soft = std::max(1, R / 2);
    planeBoxMean(lo, width, rows, soft, work.scratch);
    planeBoxMean(hi, width, rows, soft, work.scratch);

    const float halo = float(defringeuse::clampedOr(defringe.edgeHalo, 0.0, 100.0, 0.0) / 100.0);
    const float colour = float(defringeuse::clampedOr(defringe.edgeColor, 0.0, 100.0, 0.0) / 100.0);
    for (int y = 0; y < bandRows; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t k = size_t(bandFirst + y) * w + size_t(x);
            const float contrast = hi[k] - lo[k];
            const float C = smoothstep(1.0f, 2.5f, contrast);
            if (!(C > 0.0f))
                continue;
            const float e = std::max(0.0f, lp[k] - lo[k]);
            const float H = std::clamp(e / std::max(0.01f, contrast), 0.0f, 1.0f);
            const float gain = std::exp2(-halo * C * (1.0f - smoothstep(0.5f, 0.9f, H)) * e * 0.85f);
            const float keep =
                1.0f - 0.9f * C * colour * smoothstep(0.05f, 0.2f, H) * (1.0f - smoothstep(0.75f, 0.95f, H));
            float *p = band + (size_t(y) * w + size_t(x)) * 4;
            const float yo = luminanceOf(p);
            for (int c = 0; c < 3; ++c)
                p[c] = gain * (yo + keep * (p[c] - yo));
        }
}
