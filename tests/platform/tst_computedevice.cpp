// The compute device runs a kernel baked at build time, value for value
// like the same loop on the CPU.
#include "platform/ComputeDevice.h"

#include <QFile>
#include <QtGui/private/qrhi_p.h>
#include <QtGui/private/qshader_p.h>
#include <QtTest>

#include <cmath>
#include <cstring>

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

    std::unique_ptr<QRhi> rhi = compute::requireComputeRhi();

    QFile file(":/shaders/selftest.comp.qsb");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QShader shader = QShader::fromSerialized(file.readAll());
    QVERIFY(shader.isValid());

    QVector<float> input(count);
    for (int i = 0; i < count; ++i)
        input[i] = float(i) * 0.37f - 11.0f;
    const int bytes = count * int(sizeof(float));

    struct Params { float scale, offset; quint32 count, pad; } params{scale, offset, quint32(count), 0};
    std::unique_ptr<QRhiBuffer> ubuf(rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, sizeof(Params)));
    std::unique_ptr<QRhiBuffer> src(rhi->newBuffer(QRhiBuffer::Static, QRhiBuffer::StorageBuffer, bytes));
    std::unique_ptr<QRhiBuffer> dst(rhi->newBuffer(QRhiBuffer::Static, QRhiBuffer::StorageBuffer, bytes));
    QVERIFY(ubuf->create() && src->create() && dst->create());

    std::unique_ptr<QRhiShaderResourceBindings> srb(rhi->newShaderResourceBindings());
    srb->setBindings({
        QRhiShaderResourceBinding::uniformBuffer(0, QRhiShaderResourceBinding::ComputeStage, ubuf.get()),
        QRhiShaderResourceBinding::bufferLoad(1, QRhiShaderResourceBinding::ComputeStage, src.get()),
        QRhiShaderResourceBinding::bufferStore(2, QRhiShaderResourceBinding::ComputeStage, dst.get()),
    });
    QVERIFY(srb->create());
    std::unique_ptr<QRhiComputePipeline> pipeline(rhi->newComputePipeline());
    pipeline->setShaderStage({QRhiShaderStage::Compute, shader});
    pipeline->setShaderResourceBindings(srb.get());
    QVERIFY(pipeline->create());

    QRhiCommandBuffer *cb = nullptr;
    QCOMPARE(rhi->beginOffscreenFrame(&cb), QRhi::FrameOpSuccess);
    QRhiResourceUpdateBatch *upload = rhi->nextResourceUpdateBatch();
    upload->updateDynamicBuffer(ubuf.get(), 0, sizeof(Params), &params);
    upload->uploadStaticBuffer(src.get(), input.constData());
    cb->beginComputePass(upload);
    cb->setComputePipeline(pipeline.get());
    cb->setShaderResources();
    cb->dispatch((count + 63) / 64, 1, 1);
    QRhiBufferReadbackResult readback;
    QRhiResourceUpdateBatch *download = rhi->nextResourceUpdateBatch();
    download->readBackBuffer(dst.get(), 0, bytes, &readback);
    cb->endComputePass(download);
    QCOMPARE(rhi->endOffscreenFrame(), QRhi::FrameOpSuccess);

    QCOMPARE(readback.data.size(), qsizetype(bytes));
    QVector<float> output(count);
    std::memcpy(output.data(), readback.data.constData(), size_t(bytes));
    for (int i = 0; i < count; ++i) {
        const float expected = input[i] * scale + offset;
        if (std::fabs(output[i] - expected) > 1e-6f * std::max(1.0f, std::fabs(expected)))
            QFAIL(qPrintable(QString("value %1: %2, expected %3").arg(i).arg(output[i]).arg(expected)));
    }
}

QTEST_MAIN(ComputeDeviceTest)
#include "tst_computedevice.moc"
