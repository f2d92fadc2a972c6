#pragma once
// The entry point the Document's benchmarks share: test keys and the CPU road
// for edits, then the compute device's entry point.

#include "bench/common/GpuBenchMain.h"
#include "engine/model/GpuEdits.h"

inline int runDocumentBenchmarks(int argc, char **argv, const std::function<void()> &after = {})
{
    qputenv("HALVEX_TEST_KEYS", "1");
    // The switch took its start-up value before main: set it here, and keep
    // the Document from changing it.
    qputenv("HALVEX_CPU_EDITS", "1");
    setGpuEdits(false);
    return runGpuBenchmarks(argc, argv, after);
}
