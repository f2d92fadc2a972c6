// Under a platform plugin that cannot make a Vulkan instance (offscreen, as
// headless runs use), no compute device exists: the graph takes the CPU road
// instead of failing, and only a forced GPU road reports the missing GPU.
#include "platform/ComputeDevice.h"
#include "shaders/graph/ComputeGraph.h"
#include "shaders/graph/DeviceChoice.h"

#include <QtTest>

#include <stdexcept>

class NoDeviceTest : public QObject {
    Q_OBJECT
private slots:
    void withoutADeviceTheCpuRoadRuns();
};

void NoDeviceTest::withoutADeviceTheCpuRoadRuns()
{
    qunsetenv("HALVEX_COMPUTE");
    compute::prepare();
    QCOMPARE(compute::backendName(), QStringLiteral("none"));
    QCOMPARE(compute::preferredRoad(), compute::Road::Cpu);
    compute::Graph graph(compute::makeExecutor());
    QCOMPARE(QString::fromLatin1(graph.road()), QStringLiteral("cpu"));

    qputenv("HALVEX_COMPUTE", "gpu");
    try {
        compute::makeExecutor();
        QFAIL("a forced GPU road without a device was made");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QString::fromUtf8(compute::kNoGpuMessage));
    }
    qunsetenv("HALVEX_COMPUTE");
}

QTEST_MAIN(NoDeviceTest)
#include "tst_nodevice.moc"
