// The colour operations on a seeded 6000 x 4000 RGBA scene, in place: the
// per-pixel steps (channel mixer, colour mixer, negative mapping), the
// neighbourhood passes (local contrast, infrared, colour contrast, skin tone,
// sharpening; the high pass runs on one thread by design) and the colour
// mixer's table. Pool size from HALVEX_WORKERS.
#include "ops/colour/ColorMixer.h"
#include "ops/colour/ColourStep.h"
#include "ops/colour/Effects.h"
#include "ops/colour/MatchedHues.h"
#include "ops/colour/NegativeScan.h"
#include "ops/colour/Oklab.h"
#include "ops/colour/Sharpening.h"
#include "ops/colour/SkinTone.h"
#include "platform/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kLong = 6000;

// Smooth hues over the frame, a darker lower half, skin-like patches and
// seeded noise.
std::vector<float> &scene()
{
    // One buffer of 96 million floats, 384 MB, shared by the whole program. The in-place
    // benchmarks write their results back into it, so each starts from what the ones before it
    // left.
    static std::vector<float> rgba = [] {
        std::vector<float> p(std::size_t(kWidth) * kHeight * 4);
        std::mt19937 random(2024);
        std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                float *q = &p[(std::size_t(y) * kWidth + std::size_t(x)) * 4];
                const float hue = 6.2831853f * float(x) / kWidth;
                const float level = 0.03f + 0.9f * float(y) / kHeight;
                // Tiles of 400 x 400 along diagonals: at x = 800, y = 1200 the sum is 2 + 3 = 5,
                // so that tile is skin. level rises downwards from 0.03 to almost 0.93.
                const bool skin = (x / 400 + y / 400) % 5 == 0;
                // Pixels outside the skin tiles take three cosines a third of a turn apart, each
                // factor between 0.1 and 1. The noise added afterwards can push the darkest values
                // below zero.
                for (int c = 0; c < 3; ++c)
                    q[c] = skin ? level * (c == 0   ? 0.8f
                                           : c == 1 ? 0.55f
                                                    : 0.42f)
                                : level * (0.55f + 0.45f * std::cos(hue - 2.0943951f * float(c)));
                for (int c = 0; c < 3; ++c)
                    q[c] += noise(random);
                q[3] = 1;
            }
        return p;
    }();
    return rgba;
}

void report(benchmark::State &state)
{
    // Each iteration counts as 24 megapixels, and the library multiplies by the iterations and
    // divides by the time: 100 ms a round reads as 240 MP/s.
    state.counters["MP/s"] =
        benchmark::Counter(kWidth * double(kHeight) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["threads"] = workers::poolSize();
}

void channelMixer(benchmark::State &state)
{
    // The weights lie close to the identity, each three summing to 100, so the shared scene should
    // hardly drift over many rounds.
    for (auto _ : state)
        applyChannelMixer({99, 1, 0, 0, 100, 0, 0, 1, 99}, scene().data(), kWidth, kHeight);
    report(state);
}

void colourMixerApply(benchmark::State &state)
{
    // Built once before the loop; colourMixerTable measures this step by itself.
    const ColorMixer mixer = buildColorMixerLut(
        {10, 20, -10, 30, 0, -20, 15, 5}, {20, -10, 10, 0, 30, -20, 0, 10}, {5, -5, 10, -10, 0, 20, -20, 0});
    float *pixels = scene().data();
    for (auto _ : state)
        workers::forRows(kHeight, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                mixer.apply(pixels + std::size_t(y) * kWidth * 4, 4, kWidth);
        });
    report(state);
}

void colourMixerTable(benchmark::State &state)
{
    for (auto _ : state) {
        const ColorMixer mixer =
            buildColorMixerLut({10, 20, -10, 30, 0, -20, 15, 5}, {20, -10, 10, 0, 30, -20, 0, 10},
                               {5, -5, 10, -10, 0, 20, -20, 0});
        benchmark::DoNotOptimize(mixer.lut.get());
    }
    // No pixels pass through here, so there is no MP/s to report; only the pool size is given.
    state.counters["threads"] = workers::poolSize();
}

void negativeMapping(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<float> &p = scene();
        state.ResumeTiming();
        invertNegativeScan(p, kWidth, kHeight);
        // Back to a negative-like range for the next round.
        state.PauseTiming();
        // Maps 0 to 0.9, 1 to 0.45 and 2 to 0.3, so bright becomes dark again; alpha is left
        // alone. The step is off the clock, and its result is what the later benchmarks find in
        // the scene.
        for (std::size_t i = 0; i < p.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                p[i + std::size_t(c)] = 0.9f / (1 + p[i + std::size_t(c)]);
        state.ResumeTiming();
    }
    report(state);
}

void localContrast(benchmark::State &state)
{
    const double key = -2.5;
    for (auto _ : state)
        applyClarity(30, scene().data(), kWidth, kHeight, kLong, &key, 50);
    report(state);
}

void infrared(benchmark::State &state)
{
    for (auto _ : state)
        applyInfrared(21, scene().data(), kWidth, kHeight, kLong);
    report(state);
}

void colourContrast(benchmark::State &state)
{
    for (auto _ : state)
        applyColorContrast(30, scene().data(), kWidth, kHeight, kLong);
    report(state);
}

void skinTone(benchmark::State &state)
{
    // Aims the pass at the scene's own skin patches, whose channels have these proportions, so
    // that it has pixels to work on. atan2 gives radians; the factor, 180 / pi, turns them into
    // degrees.
    float L, a, b;
    rec2020ToOklab(0.8f, 0.55f, 0.42f, L, a, b);
    const double hue = std::atan2(b, a) * 57.29578, chroma = std::hypot(a, b);
    for (auto _ : state)
        applySkinTone(hue, chroma, 30, 0.5, 0.5, 0.5, scene().data(), kWidth, kHeight, kLong, 0.5);
    report(state);
}

void sharpening(benchmark::State &state)
{
    // Everything but masking keeps the Recipe's defaults, so a change of those changes what is
    // measured.
    Recipe::Sharpening s;
    s.masking = 30;
    for (auto _ : state)
        applySharpening(s, 1.0, scene().data(), kWidth, kHeight);
    report(state);
}

void highPass(benchmark::State &state)
{
    for (auto _ : state)
        applyHighPass(30, 4, false, scene().data(), kWidth, kHeight);
    // The thread count shown is the pool's size, although this pass uses one thread.
    report(state);
}

// A camera picture of 1600 x 1067 made from the scene, for the
// matched-colour fits.
const QImage &matchJpeg()
{
    // Made on the first call from the scene as it is at that moment, then kept.
    static const QImage jpeg = [] {
        QImage image(1600, 1067, QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Takes the nearest pixel, multiplying before dividing to stay in whole numbers: x
                // = 1599 gives 5996, still inside the row.
                const float *p = &scene()[(std::size_t(y * kHeight / image.height()) * kWidth +
                                           std::size_t(x * kWidth / image.width())) *
                                          4];
                // The max comes before pow because a negative base with this exponent gives NaN;
                // the clamp keeps the cast to uchar in range. 0.5 becomes 193.
                for (int c = 0; c < 3; ++c)
                    image.scanLine(y)[x * 3 + c] =
                        uchar(std::clamp(std::pow(std::max(p[c], 0.0f), 0.4f) * 255, 0.0f, 255.0f));
            }
        return image;
    }();
    return jpeg;
}

// The camera picture's side of the fits, made while the RAW decodes.
void matchedCameraPrepared(benchmark::State &state)
{
    for (auto _ : state) {
        const PreparedCameraJpeg prepared = prepareCameraJpeg(matchJpeg());
        benchmark::DoNotOptimize(prepared.luminance.data());
    }
}

// The rendering's side of the curve and matrix fits: what a picture waits
// for after its decode.
void matchedFits(benchmark::State &state)
{
    // Prepared outside the loop, so only the work on the rendering is timed. The matrix fit takes
    // the curve as input, so the curve is fitted first in each round.
    const PreparedCameraJpeg prepared = prepareCameraJpeg(matchJpeg());
    for (auto _ : state) {
        const MatchedCurve curve = fitMatchedCurve(scene().data(), kWidth, kHeight, prepared);
        const SaturationMatrix m = fitMatchedMatrix(scene().data(), kWidth, kHeight, prepared, curve);
        benchmark::DoNotOptimize(m.data());
    }
}

// The hue fit, which rtmatched3 adds after the curve.
void matchedHues(benchmark::State &state)
{
    const PreparedCameraJpeg prepared = prepareCameraJpeg(matchJpeg());
    const MatchedCurve curve = fitMatchedCurve(scene().data(), kWidth, kHeight, prepared);
    for (auto _ : state) {
        const MatchedColor hues = fitMatchedHues(scene().data(), kWidth, kHeight, prepared.rgb, curve);
        benchmark::DoNotOptimize(hues.table.data());
    }
}

} // namespace

// Benchmarks run in the order they are registered. The matched fits come first, while the scene is
// still as generated; channelMixer is the first pass below to overwrite it.
BENCHMARK(matchedCameraPrepared)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(matchedFits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(matchedHues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(channelMixer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(colourMixerApply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(colourMixerTable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(negativeMapping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(localContrast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(infrared)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(colourContrast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(skinTone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sharpening)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(highPass)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    scene(); // made once, outside every timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
