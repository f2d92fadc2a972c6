// The enhanced raw noise remover: the Bayer network on tone-curved planes
// (once, or twice with a mirrored run averaged in), then the finishing
// passes against the measured photosites.

#include "ai/Denoise.h"
#include "ai/ErrorOut.h"
#include "ai/RawDenoise.h"
#include "ai/RawDenoiseLoops.h"
#include "ai/RawDenoisePasses.h"
#include "picture/RawMosaic.h"
#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace rawdenoise {

using aitools::setError;

namespace {

using maths::clamp01;

float uncurve(float v, float k)
{
    v = std::clamp(v, 0.0f, 1.0f);
    return v / std::max(1e-6f, k - (k - 1) * v);
}

std::function<void(double)> scaledProgress(const std::function<void(double)> &progress, double offset,
                                           double scale)
{
    if (!progress)
        return {};
    return [&progress, offset, scale](double p) { progress(offset + scale * p); };
}

} // namespace

bool denoiseEnhanced(const RawMosaic &mosaic, const Enhanced &options, std::vector<float> &rgb, int &width,
                     int &height, const std::function<void(double)> &progress,
                     const std::atomic<bool> *cancel, std::string *error)
{
    int dx = 0, dy = 0;
    if (!supports(mosaic) || !bayerRedOffset(mosaic, dx, dy)) {
        setError(error, "not a Bayer mosaic");
        return false;
    }
    PackedPlanes measured;
    if (!packPlanes(mosaic, dx, dy, 64, measured)) {
        setError(error, "the mosaic is too small");
        return false;
    }
    const int W2 = measured.width, H2 = measured.height, W = 2 * W2, H = 2 * H2;
    const float s = clamp01(options.strength);
    const float overdrive = std::max(0.0f, (s - 0.4f) / 0.6f);
    const float k = 1 + 1.5f * overdrive;
    const bool twoPass = options.twoPass;
    auto report = [&](double p) {
        if (progress)
            progress(p);
    };

    std::vector<float> curved(measured.values.size());
    for (size_t i = 0; i < curved.size(); ++i) {
        const float v = measured.values[i];
        curved[i] = k * v / ((k - 1) * v + 1);
    }
    if (!aitools::denoiseBayer(curved, W2, H2, rgb, scaledProgress(progress, 0, twoPass ? 0.4 : 0.8), cancel,
                               error))
        return false;
    workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (size_t i = size_t(first) * W * 3; i < size_t(last) * W * 3; ++i)
            rgb[i] = uncurve(rgb[i], k);
    });

    if (twoPass) {
        // Mosaic column X becomes 2 W2 - 2 - X: every photosite keeps its
        // colour, and the first and last columns drop out.
        const int M2 = W2 - 1;
        const size_t plane = size_t(W2) * H2, mirroredPlane = size_t(M2) * H2;
        std::vector<float> mirrored(mirroredPlane * 4);
        for (size_t p = 0; p < 4; ++p) {
            const int shift = (p == 1 || p == 3) ? 2 : 1;
            for (int i = 0; i < H2; ++i)
                for (int j = 0; j < M2; ++j)
                    mirrored[p * mirroredPlane + size_t(i) * M2 + j] =
                        curved[p * plane + size_t(i) * W2 + size_t(W2 - shift - j)];
        }
        std::vector<float> second;
        if (!aitools::denoiseBayer(mirrored, M2, H2, second, scaledProgress(progress, 0.4, 0.4), cancel,
                                   error))
            return false;
        mirrored = {};
        const int secondWidth = W - 2;
        workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                for (int j = 0; j < secondWidth; ++j)
                    for (int c = 0; c < 3; ++c) {
                        const float v = uncurve(second[(size_t(y) * secondWidth + j) * 3 + size_t(c)], k);
                        float &r = rgb[(size_t(y) * W + size_t(W - 2 - j)) * 3 + size_t(c)];
                        r = (v + r) * 0.5f;
                    }
        });
    }
    curved = {};
    if (cancel && cancel->load())
        return false;

    const NoiseTable table = measureNoise(rgb, measured.values, W, H);
    report(twoPass ? 0.82 : 0.84);
    std::vector<float> L(size_t(W) * H);
    workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (size_t i = size_t(first) * W; i < size_t(last) * W; ++i)
            L[i] = luma(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    });
    const float shadows = clamp01(options.shadows);
    if (overdrive > 0 || shadows > 0)
        shrinkLuminance(rgb, L, W, H, table, overdrive, shadows);
    report(twoPass ? 0.86 : 0.88);
    correctBias(rgb, L, measured.values, W, H, table);
    restoreDetail(rgb, L, measured.values, W, H, table, s, clamp01(options.detail), clamp01(options.grain));
    report(twoPass ? 0.90 : 0.92);
    const float color = clamp01(options.color);
    if (color > 0)
        smoothColor(rgb, L, W, H, color);
    report(0.95);
    const float sharpness = clamp01(options.sharpness);
    if (sharpness > 0)
        sharpen(rgb, L, W, H, table, sharpness);
    for (float &v : rgb)
        if (v < 0)
            v = 0;
    report(1.0);
    width = W;
    height = H;
    applyOrientation(rgb, width, height, mosaic.orientation);
    return true;
}

} // namespace rawdenoise
