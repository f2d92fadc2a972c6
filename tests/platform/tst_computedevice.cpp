// The compute device runs a kernel baked at build time, value for value
// like the same loop on the CPU.
#include "platform/ComputeDevice.h"
#include "shaders/graph/QRhiExecutor.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Runs one kernel on the device and compares its output with the same arithmetic done in C++. The
// _data slot supplies the rows, and Qt Test calls selftestKernelMatchesCpu once per row, after
// initTestCase has called compute::prepare.
class ComputeDeviceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { compute::prepare(); }
    void vulkanIsTheBackend();
    void selftestKernelMatchesCpu_data();
    void selftestKernelMatchesCpu();
};

void ComputeDeviceTest::vulkanIsTheBackend()
{
    QCOMPARE(compute::backendName(), QStringLiteral("Vulkan"));
}

// The counts sit around a group of 64: 1000 values fill 15 groups and leave 40 for a sixteenth,
// while a single value leaves 63 places of its group past the end.
void ComputeDeviceTest::selftestKernelMatchesCpu_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<float>("scale");
    QTest::addColumn<float>("offset");
    QTest::newRow("one group exactly") << 64 << 2.0f << 0.5f;
    QTest::newRow("ragged last group") << 1000 << -0.25f << 3.0f;
    QTest::newRow("single value") << 1 << 1.0f << 0.0f;
}

void ComputeDeviceTest::selftestKernelMatchesCpu()
{
    QFETCH(int, count);
    QFETCH(float, scale);
    QFETCH(float, offset);

    // The device runs the kernel through the executor the renders use.
    const compute::RhiPtr rhi = compute::requireComputeRhi();
    // Locals are destroyed in reverse order, so the buffers below go first, then the executor,
    // then the rhi it was built on. Keep the declarations in this order.
    const std::unique_ptr<compute::Executor> gpu = compute::makeQRhiExecutor(rhi.get());

    const auto size = std::size_t(count);
    std::vector<float> input(size);
    // The ramp starts at -11 and turns positive at i = 30, so the longer rows cover both signs.
    for (int i = 0; i < count; ++i)
        input[std::size_t(i)] = float(i) * 0.37f - 11.0f;
    const std::size_t bytes = size * sizeof(float);

    struct Params {
        float scale, offset;
        quint32 count, pad;
    } params{scale, offset, quint32(count), 0};
    compute::Buffer uniform(compute::Buffer::Kind::Uniform, sizeof(Params));
    compute::Buffer src(compute::Buffer::Kind::Storage, bytes);
    compute::Buffer dst(compute::Buffer::Kind::Storage, bytes);
    for (compute::Buffer *buffer : {&uniform, &src, &dst})
        gpu->make(*buffer, QStringLiteral("no buffer"));
    gpu->upload(src, input.data());
    gpu->writeUniform(uniform, &params);

    // A row of count values; the kernel leaves alone the invocations past its end.
    const std::vector<compute::Step> steps{
        {"selftest",
         {compute::uniformBuffer(0, &uniform), compute::bufferLoad(1, &src), compute::bufferStore(2, &dst)},
         QSize(count, 1)}};
    gpu->beginRecording();
    gpu->record(steps.front());
    gpu->endRecording();
    QByteArray readback;
    gpu->run(steps, 0, {}, {{&dst, &readback}});

    // This check has to stay ahead of the memcpy, which would read past the end of a shorter
    // readback.
    QCOMPARE(readback.size(), qsizetype(bytes));
    std::vector<float> output(size);
    std::memcpy(output.data(), readback.constData(), bytes);
    for (int i = 0; i < count; ++i) {
        const float expected = input[std::size_t(i)] * scale + offset;
        const float got = output[std::size_t(i)];
        // The tolerance is relative above 1 and absolute below it: an expected -86.66 may be off
        // by about 0.000087, an expected 0.1 by 0.000001.
        if (std::fabs(got - expected) > 1e-6f * std::max(1.0f, std::fabs(expected)))
            QFAIL(qPrintable(QString("value %1: %2, expected %3").arg(i).arg(got).arg(expected)));
    }
}

QTEST_MAIN(ComputeDeviceTest)
#include "tst_computedevice.moc"
