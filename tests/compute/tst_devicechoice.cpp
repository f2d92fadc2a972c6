// Which executor runs the graph: HALVEX_COMPUTE, a software adapter, a
// hardware one, no device; and a first prepare() from a worker thread that
// must not leave the process without a device.
#include "platform/ComputeDevice.h"
#include "shaders/graph/ComputeGraph.h"
#include "shaders/graph/DeviceChoice.h"

#include <QThread>
#include <QtTest>

#include <memory>

class DeviceChoiceTest : public QObject {
    Q_OBJECT
private slots:
    void preparingFromAWorkerFirstKeepsTheDevice();
    void roadFollowsTheAdapterAndTheOverride_data();
    void roadFollowsTheAdapterAndTheOverride();
    void softwareAdapterTakesTheCpuRoad();
    void overrideForcesTheGpuRoad();
    void bothRoadsMakeWorkingGraphs();
};

void DeviceChoiceTest::preparingFromAWorkerFirstKeepsTheDevice()
{
    // The first call comes from a worker, which cannot make the Vulkan
    // instance: it must leave the work to the GUI thread's call.
    std::unique_ptr<QThread> worker(QThread::create([] { compute::prepare(); }));
    worker->start();
    QVERIFY(worker->wait(30000));
    QCOMPARE(compute::backendName(), QStringLiteral("none"));
    compute::prepare();
    QCOMPARE(compute::backendName(), QStringLiteral("Vulkan"));
}

void DeviceChoiceTest::roadFollowsTheAdapterAndTheOverride_data()
{
    QTest::addColumn<QByteArray>("override");
    QTest::addColumn<bool>("software");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("gpu");
    QTest::newRow("hardware adapter") << QByteArray() << false << true << true;
    QTest::newRow("software adapter") << QByteArray() << true << true << false;
    QTest::newRow("no device") << QByteArray() << false << false << false;
    QTest::newRow("cpu forced on hardware") << QByteArray("cpu") << false << true << false;
    QTest::newRow("gpu forced on software") << QByteArray("gpu") << true << true << true;
    QTest::newRow("any case, spaces") << QByteArray(" GPU ") << true << true << true;
    QTest::newRow("gpu forced, no device: asked for, fails when made")
        << QByteArray("gpu") << false << false << true;
    QTest::newRow("unknown value ignored") << QByteArray("fast") << true << true << false;
}

void DeviceChoiceTest::roadFollowsTheAdapterAndTheOverride()
{
    QFETCH(QByteArray, override);
    QFETCH(bool, software);
    QFETCH(bool, available);
    QFETCH(bool, gpu);
    QCOMPARE(compute::chooseRoad(override, software, available) == compute::Road::Gpu, gpu);
}

void DeviceChoiceTest::softwareAdapterTakesTheCpuRoad()
{
    // This machine's only Vulkan device is lavapipe.
    qunsetenv("HALVEX_COMPUTE");
    qunsetenv("HALVEX_GPU_TIER");
    compute::prepare();
    QCOMPARE(compute::preferredRoad(), compute::Road::Cpu);
    QCOMPARE(QString::fromLatin1(compute::makeExecutor()->road()), QStringLiteral("cpu"));
}

void DeviceChoiceTest::overrideForcesTheGpuRoad()
{
    qputenv("HALVEX_COMPUTE", "gpu");
    QCOMPARE(compute::preferredRoad(), compute::Road::Gpu);
    QCOMPARE(QString::fromLatin1(compute::makeExecutor()->road()), QStringLiteral("gpu"));
    qputenv("HALVEX_COMPUTE", "cpu");
    QCOMPARE(compute::preferredRoad(), compute::Road::Cpu);
    qunsetenv("HALVEX_COMPUTE");
}

void DeviceChoiceTest::bothRoadsMakeWorkingGraphs()
{
    // The same recording, an upload and a readback, on each road.
    for (compute::Road road : {compute::Road::Cpu, compute::Road::Gpu}) {
        compute::Graph graph(compute::makeExecutor(road));
        graph.reset();
        compute::Image *image = graph.image(compute::PixelFormat::RGBA32F, QSize(2, 1), false);
        const float pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        graph.upload(image, pixels, sizeof pixels);
        graph.trim();
        QByteArray readback;
        graph.run({{image, &readback}});
        QCOMPARE(compute::Graph::readFloats(readback, image), std::vector<float>(pixels, pixels + 8));
    }
}

QTEST_MAIN(DeviceChoiceTest)
#include "tst_devicechoice.moc"
