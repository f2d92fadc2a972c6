// The render engine on a 24-megapixel picture (and a 1024-pixel one for the
// drags), on all workers and on one: the scene synced from scratch and when
// nothing changed, each drag path, resolve and prepareLook when their caches
// hold, and a 24-megapixel DNG decoded through RenderEngine::decode beside
// the CPU decode alone and the CPU decode of the window's open.

#include "bench/common/BenchPictures.h"
#include "bench/common/GpuBenchMain.h"
#include "engine/RenderEngine.h"
#include "engine/RenderEngineProbe.h"
#include "platform/AppData.h"
#include "platform/ComputeDevice.h"
#include "platform/Matrix3.h"
#include "platform/WorkerPool.h"
#include "raw/Decode.h"
#include "raw/DngWriter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

DecodedPicture pictureOf(int w, int h)
{
    return benchpictures::rampPicture(w, h);
}

// One engine per picture size, loaded once.
RenderEngine &engineFor(int w, int h)
{
    static std::map<std::pair<int, int>, std::unique_ptr<RenderEngine>> engines;
    auto &slot = engines[{w, h}];
    if (!slot) {
        slot = std::make_unique<RenderEngine>(makeAppData());
        DecodedPicture p = pictureOf(w, h);
        slot->load(p, QStringLiteral("bench.png"));
    }
    return *slot;
}

Recipe rawEdit()
{
    Recipe r;
    r.noFilm = true; // sharpening on: the scene runs its CPU stages
    return r;
}

void withWorkers(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
}

void BM_SyncSceneFromScratch(benchmark::State &state)
{
    withWorkers(state);
    RenderEngine &engine = engineFor(6000, 4000);
    const Recipe r = rawEdit();
    engine.resetScene();
    engine.syncScene(r);
    for (auto _ : state) {
        // Forgetting the stages uploads the picture again: not part of a sync.
        state.PauseTiming();
        engine.resetScene();
        RenderEngineProbe::scene(engine).lastSyncMs = 10;
        state.ResumeTiming();
        engine.syncScene(r);
    }
    workers::setPoolSize(0);
}

void BM_SyncSceneCached(benchmark::State &state)
{
    withWorkers(state);
    RenderEngine &engine = engineFor(6000, 4000);
    const Recipe r = rawEdit();
    engine.syncScene(r);
    engine.syncScene(r);
    for (auto _ : state)
        engine.syncScene(r);
    workers::setPoolSize(0);
}

// Each step of a drag: a slider moved after a slow full sync. An effects
// drag is told by the last full sync's time alone; a tone drag by the time
// since the previous tone change, within a window that grows with the last
// full sync's time: the engine keeps its own figure there (at least 100 ms,
// so that the small picture's quick syncs still count as slow).
void dragSteps(benchmark::State &state, int w, int h, bool tone)
{
    withWorkers(state);
    RenderEngine &engine = engineFor(w, h);
    Recipe r = rawEdit();
    r.clarity = 10;
    r.dynamicRange.amount = 10;
    engine.resetScene();
    RenderEngineProbe::scene(engine).lastSyncMs = 10;
    engine.syncScene(r);
    engine.syncScene(r);
    double value = 10;
    auto step = [&] {
        value = value >= 60 ? 11 : value + 1;
        (tone ? r.dynamicRange.amount : r.clarity) = value;
        RenderEngineProbe::scene(engine).lastSyncMs =
            tone ? std::max(RenderEngineProbe::scene(engine).lastSyncMs, 100.0) : 100.0;
        engine.syncScene(r);
    };
    // The first tone change only starts the drag's timer.
    for (int i = 0; i < 3 || (i < 6 && !RenderEngineProbe::scene(engine).lastInteractive); ++i)
        step();
    for (auto _ : state)
        step();
    if (!RenderEngineProbe::scene(engine).lastInteractive)
        state.SkipWithError("the steps were not taken as a drag");
    workers::setPoolSize(0);
}

void BM_EffectsDrag24MP(benchmark::State &state)
{
    dragSteps(state, 6000, 4000, false);
}
void BM_EffectsDrag1024(benchmark::State &state)
{
    dragSteps(state, 1024, 683, false);
}
// A clarity step whose full sync is quick enough to run in full: what each
// step of a clarity drag on the 1024-pixel preview costs when it is no drag.
void BM_ClarityStep1024(benchmark::State &state)
{
    withWorkers(state);
    RenderEngine &engine = engineFor(1024, 683);
    Recipe r = rawEdit();
    r.clarity = 10;
    engine.resetScene();
    engine.syncScene(r);
    double value = 10;
    for (auto _ : state) {
        value = value >= 60 ? 11 : value + 1;
        r.clarity = value;
        RenderEngineProbe::scene(engine).lastSyncMs = 10;
        engine.syncScene(r);
    }
    if (RenderEngineProbe::scene(engine).lastInteractive)
        state.SkipWithError("the steps were taken as a drag");
    workers::setPoolSize(0);
}

void BM_ToneDrag24MP(benchmark::State &state)
{
    dragSteps(state, 6000, 4000, true);
}
void BM_ToneDrag1024(benchmark::State &state)
{
    dragSteps(state, 1024, 683, true);
}

void BM_ResolveCached(benchmark::State &state)
{
    withWorkers(state);
    RenderEngine &engine = engineFor(6000, 4000);
    Recipe r;
    r.autoGrade = true;
    r.autoDensity = true;
    engine.resolve(r);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.resolve(r).recipe.exposureEV);
    workers::setPoolSize(0);
}

void BM_PrepareLook(benchmark::State &state)
{
    withWorkers(state);
    RenderEngine &engine = engineFor(6000, 4000);
    const Recipe r = engine.resolve(Recipe{}).recipe;
    engine.prepareLook(r, 6000, 4000, "bench.png");
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.prepareLook(r, 6000, 4000, "bench.png").setup.grainSeed);
    workers::setPoolSize(0);
}

const QString &dngFixture()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        DngFixture f = DngFixture::bayer(6000, 4000, "RGGB");
        for (size_t i = 0; i < f.samples.size(); ++i)
            f.samples[i] = uint16_t(600 + (i * 2654435761u >> 20) % 9000);
        f.black = {512, 512, 512, 512};
        f.white = 15000;
        f.colorMatrix =
            MatrixRows<double>{0.6461, -0.0907, -0.0882, -0.43, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931};
        f.asShotNeutral = std::array<double, 3>{0.4, 1.0, 0.6};
        const QString p = dir.filePath("bench-24mp.dng");
        f.write(p);
        return p;
    }();
    return path;
}

void BM_DecodeThroughEngine(benchmark::State &state)
{
    withWorkers(state);
    RenderEngine engine(makeAppData());
    DecodeKey key;
    key.path = dngFixture();
    engine.decode(key);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.decode(key).pixels.data());
    workers::setPoolSize(0);
}

void BM_DecodeCpuAlone(benchmark::State &state)
{
    withWorkers(state);
    RenderEngine engine(makeAppData());
    DecodeKey key;
    key.path = dngFixture();
    const DecodeOptions options = engine.decodeOptionsFor(key);
    decodePlan(planDecode(key.path.toStdString(), options));
    for (auto _ : state)
        benchmark::DoNotOptimize(decodePlan(planDecode(key.path.toStdString(), options)).pixels.data());
    workers::setPoolSize(0);
}

// The CPU decode of the window's open of the scripted runs' 24 MP DNG as a
// new picture without film (as shot, opposed highlights, RCD, colour noise
// and capture sharpening), keeping the full-size rows for the zoom.
void BM_OpenDecodeCpu(benchmark::State &state)
{
    withWorkers(state);
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath("bench-open-24mp.dng");
        benchpictures::writeBayer24Mp(p);
        return p;
    }();
    RenderEngine engine(makeAppData());
    DecodeKey key;
    key.path = path;
    key.whiteBalance = "as-shot";
    key.previewSize = 1024;
    key.highlights = "opposed";
    key.plainToneMapper = true;
    key.demosaic = "rcd";
    key.noFilm = true;
    const DecodeOptions options = engine.decodeOptionsFor(key);
    for (auto _ : state) {
        FullSizeRows rows;
        benchmark::DoNotOptimize(decodePlan(planDecode(path.toStdString(), options), &rows).pixels.data());
    }
    workers::setPoolSize(0);
}

void workerCounts(benchmark::internal::Benchmark *b)
{
    b->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_SyncSceneFromScratch)->Apply(workerCounts);
BENCHMARK(BM_SyncSceneCached)->Arg(8)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EffectsDrag24MP)->Apply(workerCounts);
BENCHMARK(BM_EffectsDrag1024)->Apply(workerCounts);
BENCHMARK(BM_ClarityStep1024)->Apply(workerCounts);
BENCHMARK(BM_ToneDrag24MP)->Apply(workerCounts);
BENCHMARK(BM_ToneDrag1024)->Apply(workerCounts);
BENCHMARK(BM_ResolveCached)->Arg(8)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PrepareLook)->Apply(workerCounts);
BENCHMARK(BM_DecodeThroughEngine)->Apply(workerCounts);
BENCHMARK(BM_DecodeCpuAlone)->Apply(workerCounts);
BENCHMARK(BM_OpenDecodeCpu)->Apply(workerCounts);

int main(int argc, char **argv)
{
    return runGpuBenchmarks(argc, argv);
}
