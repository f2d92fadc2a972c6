// Times the film setup for the default film and paper: the whole build, the
// print response table and the neutral print filter solver.
#include "film/BuildFilmSetup.h"
#include "film/NeutralFilter.h"
#include "film/PrintTone.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

// Each benchmark opens its own FilmPack from the packs folder before its loop, so constructing the
// pack and looking up stocks stay out of the time, and repeats one calculation on unchanged
// inputs.
QString packsFolder()
{
    // Resolving the link to the running binary finds the packs beside it from any working
    // directory. This needs Linux's /proc, and canonical throws if the link can't be resolved.
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    return QString::fromStdString((exe.parent_path() / "packs").string());
}

void buildDefaultSetup(benchmark::State &state)
{
    FilmPack pack(packsFolder());
    const Recipe recipe;
    for (auto _ : state) {
        PreparedLook look = buildFilmSetup(pack, recipe, 0.0f, 6000, 4000);
        // Keeps the optimizer from dropping a build whose result is otherwise unused.
        benchmark::DoNotOptimize(look.setup.toneLut.data.data());
    }
}
BENCHMARK(buildDefaultSetup)->Unit(benchmark::kMillisecond);

void printResponseTable(benchmark::State &state)
{
    FilmPack pack(packsFolder());
    const FilmStock &paper = *pack.stock(QStringLiteral("kodak_portra_endura"));
    PrintControls controls = printControlsOf(Recipe{});
    controls.maskedGrade = state.range(0) != 0; // all 17 grade slices
    controls.snap = 0.2;
    controls.toe = 0.3;
    for (auto _ : state) {
        PrintResponse r = printResponse(paper, controls, 180, pack);
        benchmark::DoNotOptimize(r.table.data());
    }
}
// Arg 0 leaves maskedGrade off and Arg 1 turns it on, so the two rows show what the extra slices
// cost.
BENCHMARK(printResponseTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void neutralFilterSolver(benchmark::State &state)
{
    FilmPack pack(packsFolder());
    const FilmStock &film = *pack.stock(QStringLiteral("kodak_portra_400"));
    const FilmStock &paper = *pack.stock(QStringLiteral("kodak_portra_endura"));
    for (auto _ : state) {
        Float3 f = solveNeutralFilter(pack, film, paper);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(neutralFilterSolver)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
