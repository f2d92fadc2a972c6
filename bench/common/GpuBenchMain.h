#pragma once
// The entry point of benchmarks that need the compute device: an off-screen
// Vulkan platform unless one is named, the application, the device, then the
// benchmarks. `after` runs while the application still lives (to drop
// devices or pictures the benchmarks kept).

#include "platform/ComputeDevice.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <functional>

inline int runGpuBenchmarks(int argc, char **argv, const std::function<void()> &after = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "vkkhrdisplay"); // a Vulkan instance without a display
    QGuiApplication app(argc, argv);
    compute::prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (after)
        after();
    benchmark::Shutdown();
    return 0;
}
