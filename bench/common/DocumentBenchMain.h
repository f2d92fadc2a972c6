#pragma once
// The entry point the Document's benchmarks share: test keys, the CPU road for
// edits and an off-screen Vulkan platform unless one is named, then the
// benchmarks themselves. `after` runs while the application still lives.

#include "engine/GpuEdits.h"
#include "platform/ComputeDevice.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <functional>

inline int runDocumentBenchmarks(int argc, char **argv, const std::function<void()> &after = {})
{
    qputenv("HALVEX_TEST_KEYS", "1");
    // The switch took its start-up value before main: set it here, and keep
    // the Document from changing it.
    qputenv("HALVEX_CPU_EDITS", "1");
    setGpuEdits(false);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "vkkhrdisplay");
    QGuiApplication app(argc, argv);
    compute::prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (after)
        after();
    return 0;
}
