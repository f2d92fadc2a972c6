// Named demosaics and opposed highlight reconstruction on a 6000 x 4000
// mosaic with a smooth scene, texture and a clipped highlight.
#include "raw/Amaze.h"
#include "raw/DemosaicNamed.h"
#include "raw/OpposedHighlights.h"
#include "raw/Rcd.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Mosaic {
    // Colour indices: 0 red, 1 green, 2 blue. The table has room for a 6 x 6 pattern, but the
    // scene fills it with a repeated 2 x 2 cell, so callers pass a pattern size of 2.
    int pattern[6][6] = {};
    std::vector<float> samples;
};

// RGGB scene: gentle gradients, fine stripes for the direction tests, and a
// large bright spot that clips green and blue.
const Mosaic &mosaic24()
{
    // Built on the first call and then shared read-only. Callers fetch it before their timed loop,
    // so its cost is never measured.
    static const Mosaic m = [] {
        Mosaic m;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                m.pattern[y][x] = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
        const float gains[3] = {2.0f, 1.0f, 1.6f};
        const float colour[3] = {0.45f, 1.0f, 0.5f};
        m.samples.resize(std::size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float dy = y - 2000.0f, dx = x - 3000.0f;
                // The spot adds 2.0 at pixel (3000, 2000) and fades with a sigma of 600 pixels.
                const float spot = 2.0f * std::exp(-(dx * dx + dy * dy) / (2 * 600.0f * 600.0f));
                // Stripes about 7 pixels wide (2 pi / 0.9) appear only below row 3000, away from
                // the spot's centre.
                const float stripes = 0.05f * std::sin(x * 0.9f) * (y > 3000 ? 1.0f : 0.0f);
                const float v = 0.1f + 0.2f * x / kWidth + 0.1f * y / kHeight + spot + stripes;
                const int c = m.pattern[y % 2][x % 2];
                // Clipping comes before the gain, so each channel tops out at its own gain: red
                // 2.0, green 1.0, blue 1.6. At the spot's centre v is 0.1 + 0.1 + 0.05 + 2.0 =
                // 2.25, so green (2.25) and blue (1.125) are cut to 1 and stored as 1.0 and 1.6.
                // Red reaches 1 only where v passes about 2.22, close to the centre.
                m.samples[std::size_t(y) * kWidth + x] = std::min(colour[c] * v, 1.0f) * gains[c];
            }
        return m;
    }();
    return m;
}

void demosaic(benchmark::State &state, const char *name)
{
    const Mosaic &m = mosaic24();
    unset::Buffer<float> out;
    for (auto _ : state) {
        if (!demosaicNamed(name, m.samples.data(), kWidth, kHeight, m.pattern, 2, 1.0f, out))
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(out.data());
    }
    // The 24 MP of one round are multiplied by the rounds and divided by the time, so 0.5 s a
    // round reports 48 MP/s.
    state.counters["MP/s"] =
        benchmark::Counter(kWidth * double(kHeight) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Rcd24MP(benchmark::State &state)
{
    demosaic(state, "rcd");
}

void BM_Amaze24MP(benchmark::State &state)
{
    demosaic(state, "amaze");
}

// The demosaics alone into a picture made once: the whole call above also
// makes and zero-fills a fresh 384 MB output on one thread.
void BM_RcdTiles24MP(benchmark::State &state)
{
    const Mosaic &m = mosaic24();
    // The top left cell row by row, here {0, 1, 1, 2}.
    const int pattern2x2[4] = {m.pattern[0][0], m.pattern[0][1], m.pattern[1][0], m.pattern[1][1]};
    // Four floats a pixel, zeroed here once, outside the timing.
    std::vector<float> out(std::size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        demosaicRCD(m.samples.data(), out.data(), kWidth, kHeight, pattern2x2, 2.0f);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MP/s"] =
        benchmark::Counter(kWidth * double(kHeight) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_AmazeTiles24MP(benchmark::State &state)
{
    const Mosaic &m = mosaic24();
    const int pattern2x2[4] = {m.pattern[0][0], m.pattern[0][1], m.pattern[1][0], m.pattern[1][1]};
    // Halving brings the largest sample, a clipped red of 2.0, down to 1.0; clipped green becomes
    // 0.5 and clipped blue 0.8. It is done once, before the clock starts.
    std::vector<float> normalised(m.samples.size());
    for (std::size_t i = 0; i < normalised.size(); ++i)
        normalised[i] = m.samples[i] / 2.0f;
    std::vector<float> out(std::size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        demosaicAMaZE(normalised.data(), out.data(), kWidth, kHeight, amazePatternWord(pattern2x2), 0.5f);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MP/s"] =
        benchmark::Counter(kWidth * double(kHeight) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void opposed(benchmark::State &state, bool coloured)
{
    const Mosaic &m = mosaic24();
    // These must equal the gains in mosaic24(), whose samples already carry them. The light values
    // below are their reciprocals: 1 / 2.0 = 0.5 and 1 / 1.6 = 0.625.
    const float gains[3] = {2.0f, 1.0f, 1.6f};
    const float light[3] = {0.5f, 1.0f, 0.625f};
    std::vector<float> work;
    for (auto _ : state) {
        state.PauseTiming();
        // The reconstruction works in place, so without a new copy later rounds would start from
        // already rebuilt highlights. The copy is left out of the time.
        work = m.samples;
        state.ResumeTiming();
        reconstructOpposed(work.data(), kWidth, kHeight, m.pattern, 2, gains, light, coloured);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["MP/s"] =
        benchmark::Counter(kWidth * double(kHeight) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OpposedPlain24MP(benchmark::State &state)
{
    opposed(state, false);
}

void BM_OpposedColoured24MP(benchmark::State &state)
{
    opposed(state, true);
}

} // namespace

// With no fixed count, the library chooses how many rounds to run. UseRealTime also makes the MP/s
// rates use wall time.
BENCHMARK(BM_Rcd24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Amaze24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RcdTiles24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AmazeTiles24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpposedPlain24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpposedColoured24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
