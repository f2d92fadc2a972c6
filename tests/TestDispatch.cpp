// The main of a shared test executable: "halvex_tests_raw tst_cpudecode
// [Qt Test arguments]" runs tst_cpudecode as if it were its own program.

#include "TestDispatch.h"

#include <QCoreApplication>
#include <QString>
#include <hwy/targets.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The variable that tells a child this executable starts again (a test
// that runs itself in a fresh process) which test it is.
constexpr const char *runningTest = "HALVEX_TEST_PROGRAM";

const halvextest::Entry *find(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (const halvextest::Entry *test = halvextest::tests; test->name != nullptr; ++test)
        if (std::strcmp(test->name, name) == 0)
            return test;
    return nullptr;
}

// HALVEX_TEST_SIMD=avx2|sse4|emu128: the vector code runs as on a processor
// whose widest instructions are those (Highway's targets from that one down),
// so that this machine gives the answer of a narrower one. Returns false for
// a name it does not know.
bool narrowVectors()
{
    const char *name = std::getenv("HALVEX_TEST_SIMD");
    if (name == nullptr || *name == 0)
        return true;
    const struct {
        const char *name;
        std::int64_t target;
    } widths[] = {{"avx3", HWY_AVX3}, {"avx2", HWY_AVX2}, {"sse4", HWY_SSE4}, {"emu128", HWY_EMU128}};
    for (const auto &w : widths)
        if (std::strcmp(name, w.name) == 0) {
            // Lower bits are wider targets: every one below this bit goes.
            // Disabled, not mocked: tests that run each target in turn and
            // then drop their mock stay this narrow.
            hwy::DisableTargets(w.target - 1);
            return true;
        }
    std::fprintf(stderr, "HALVEX_TEST_SIMD: \"%s\" is not avx3, avx2, sse4 or emu128\n", name);
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const halvextest::Entry *test = argc > 1 ? find(argv[1]) : nullptr;
    if (test != nullptr) {
        // The test sees its own arguments, after the program's path.
        argv[1] = argv[0];
        --argc;
        ++argv;
    } else {
        test = find(std::getenv(runningTest));
    }
    if (test == nullptr) {
        std::fprintf(stderr, "usage: %s TEST [arguments]\nTESTS:", argv[0]);
        for (const halvextest::Entry *t = halvextest::tests; t->name != nullptr; ++t)
            std::fprintf(stderr, " %s", t->name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    if (!narrowVectors())
        return 2;
    setenv(runningTest, test->name, 1);
    // As when each test was a program of its own: settings and standard
    // folders are named after the test.
    QCoreApplication::setApplicationName(QString::fromLatin1(test->name));
    return test->main(argc, argv);
}
