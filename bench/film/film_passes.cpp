// The film passes' heavier kernels, each alone over a 12-megapixel picture
// (the largest that stays RGBA32F), recorded once and run repeatedly: the
// time of one run, frame and wait included, as the graph reports it.
#include "bench/film/GpuBenchRunner.h"
#include "film/EffectsParams.h"
#include "film/FilmSetup.h"
#include "film/gpu/FilmGraph.h"
#include "platform/ComputeDevice.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using gpubench::kHeight;
using gpubench::kWidth;

// Every effect on, at the sizes a recipe's middle sliders give on this picture.
EffectsParams allEffects()
{
    EffectsParams p;
    p.bloomOn = true;
    p.bloomStrength = 0.5f;
    p.bloomSigma = 30;
    p.bloomLow = 0.6f;
    p.bloomHigh = 0.9f;
    p.hazeAmount = 0.1f;
    p.hazeSigma = 150;
    p.glowOn = true;
    p.glowStrength = 0.4f;
    p.glowSigma = 30;
    p.halationOn = true;
    p.halationStrength = 0.5f;
    p.halationSigma = 30;
    p.halationLow = 0.2f;
    return p;
}

// Both variants share the same numbers; matched only changes flags.z, tone4.w and hueFixOn.x.
DigitalUniforms digitalUniforms(bool matched)
{
    DigitalUniforms u;
    // Row 0 of four identity matrices at once; the next two lines fill rows 1 and 2, so these
    // transforms leave colours unchanged.
    u.workingToOutput0 = u.balance0 = u.gamutRGBToLMS0 = u.gamutLMSToRGB0 = {1, 0, 0, 0};
    u.workingToOutput1 = u.balance1 = u.gamutRGBToLMS1 = u.gamutLMSToRGB1 = {0, 1, 0, 0};
    u.workingToOutput2 = u.balance2 = u.gamutRGBToLMS2 = u.gamutLMSToRGB2 = {0, 0, 1, 0};
    u.gamut = {0.95f, 1, 1.6f, 0};
    u.flags = {1, 1, matched ? 4 : 0, 0};
    u.tone = {1.2f, 0.3f, 0.5f, 0.2f};
    u.tone2 = {-0.2f, 0.1f, 0.2f, 0.0125f};
    u.tone3 = {10, 0.5f, 0.2f, 0.5f};
    u.tone4 = {0.2f, 3, 0.5f, matched ? 1.0f : 0.0f};
    u.tone5 = {0.5f, 0.3f, 0.2f, 0.5f};
    // The 19 knots are packed four to a vector: i / 4 picks the vector and i % 4 the component.
    // Knot 5 lands in spline0.y as 5/18, and knot 18 in spline3.z as 1.
    float4 *knots[] = {&u.mapper, &u.spline0, &u.spline1, &u.spline2, &u.spline3};
    for (int i = 0; i < 19; ++i) {
        float4 &row = *knots[i / 4];
        (i % 4 == 0 ? row.x : i % 4 == 1 ? row.y : i % 4 == 2 ? row.z : row.w) = float(i) / 18.0f;
    }
    // The twentieth component, which the loop stops short of.
    u.spline3.w = 1;
    u.hueFixOn.x = matched ? 1.0f : 0.0f;
    // Filled in both variants, so that hueFixOn alone tells them apart here.
    for (float4 &v : u.hueFix)
        v = {1, 0.02f, 1, 1};
    return u;
}

// Gives timeRecording the two calls it needs: record builds the graph for one named pass, then
// runOnce repeats that same graph without recording again.
class PassBench : public FilmGraph {
public:
    explicit PassBench(QRhi *device) : FilmGraph(device) {}

    // Must come before runOnce. A name that matches no branch falls through to the digital print,
    // which is how both digital_print and digital_print_matched get there.
    void record(const QByteArray &name)
    {
        const QSize pictureSize(kWidth, kHeight);
        size = pictureSize;
        reset();
        std::vector<float> pixels(std::size_t(kWidth) * kHeight * 4);
        // Values climb from 0 to just under 1.5 and start again every 997 floats. As 997 is not a
        // multiple of 4, the pattern shifts between channels at each restart; alpha gets it too.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = float(i % 997) / 997.0f * 1.5f;
        // Images filled by upload are made with false, those a pass writes to with true.
        compute::Image *picture = image(compute::PixelFormat::RGBA32F, pictureSize, false);
        upload(picture, pixels.data(), pixels.size() * sizeof(float));
        compute::Image *out = image(compute::PixelFormat::RGBA32F, pictureSize, true);
        auto store = [](int binding, compute::Image *t) { return compute::imageStore(binding, t); };
        auto ubuf = [](int binding, compute::Buffer *b) { return compute::uniformBuffer(binding, b); };
        if (name == "effects_blur") {
            // The third image is a second writable one of full size, handed to the blur beside its
            // output.
            blur(picture, out, image(compute::PixelFormat::RGBA32F, pictureSize, true), 30.0f);
        } else if (name == "effects") {
            effects(picture, allEffects(), compute::PixelFormat::RGBA32F);
        } else if (name == "film_develop" || name == "film_develop_couplers") {
            // 4081 rows of three floats. i / 3 gives all three the same value, so each curve is a
            // straight line from 0 to 3.
            std::vector<float> curves(4081 * 3);
            for (std::size_t i = 0; i < curves.size(); ++i)
                curves[i] = float(i / 3) / 4080.0f * 3.0f;
            DevelopUniforms develop;
            develop.axis = {-3, 0.025f, 1, 0.8f};
            develop.gammaFactor = {1, 1, 1, 0};
            compute::Buffer *table = buffer(curves.data(), curves.size() * sizeof(float));
            // The couplers kernel gets the same picture at bindings 0, 1 and 3 and the same table
            // at 4 and 6, so no earlier pass has to run and its time stands alone.
            if (name == "film_develop")
                dispatch("film_develop", {sampled(0, picture), store(1, out), compute::bufferLoad(2, table),
                                          ubuf(3, uniformsOf(develop))});
            else
                dispatch("film_develop_couplers",
                         {sampled(0, picture), sampled(1, picture), store(2, out), sampled(3, picture),
                          compute::bufferLoad(4, table), ubuf(5, uniformsOf(develop)),
                          compute::bufferLoad(6, table)});
        } else {
            const DigitalUniforms u = digitalUniforms(name == "digital_print_matched");
            // A small map read with linear filtering, so the kernel samples between its texels
            // across the large picture. Every channel is 0.1.
            compute::Image *map = image(compute::PixelFormat::RGBA32F, QSize(64, 48), false);
            const std::vector<float> zeros(64 * 48 * 4, 0.1f);
            upload(map, zeros.data(), zeros.size() * sizeof(float));
            const Shape shape;
            dispatch("digital_print", {sampled(0, picture), store(1, out),
                                       compute::sampledImage(2, map, compute::Filter::Linear),
                                       ubuf(3, uniformsOf(u)), ubuf(4, uniformsOf(shape))});
        }
        trim();
        // This run's time is dropped, which keeps the one-time upload out of the measured runs.
        run(); // uploads
    }

    // The result goes straight to SetIterationTime, which takes seconds.
    double runOnce() { return run(); }
};

void pass(benchmark::State &state, const char *name)
{
    gpubench::timeRecording<PassBench>(state, name);
}

} // namespace

// The second argument is only the label in the report; the string after it is what record
// compares. Manual time makes the library report the graph's own figure instead of timing the
// loop.
BENCHMARK_CAPTURE(pass, effects_blur_sigma_30, "effects_blur")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pass, effects_all_on, "effects")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pass, film_develop, "film_develop")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pass, film_develop_couplers, "film_develop_couplers")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pass, digital_print_default, "digital_print")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pass, digital_print_matched, "digital_print_matched")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Passes on a callback that resets the shared device. Each PassBench is local to
    // timeRecording, so it is gone once its benchmark returns.
    return gpubench::runBenchmarks(argc, argv);
}
