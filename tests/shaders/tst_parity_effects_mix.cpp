// The effects blend's C++ body against its GLSL kernel, in both storage formats.
#include "KernelParity.h"
#include "platform/ComputeDevice.h"
#include "shaders/blocks/PassBlocks.h"

#include <QtTest>

// One kernel run per row blends two float pictures by an amount and compares the C++ result with
// the device's. The row picks the format of the written picture and the amount, and the device
// opened in initTestCase() serves both rows.
class TestParityEffectsMix : public QObject {
    Q_OBJECT
    compute::RhiPtr rhi;

private slots:
    void initTestCase()
    {
        compute::prepare();
        rhi = compute::requireComputeRhi();
    }
    void cleanupTestCase() { rhi.reset(); }

    void mix_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<float>("amount");
        QTest::newRow("float, a third") << int(compute::PixelFormat::RGBA32F) << 0.33f;
        // 1.25 lies outside the usual 0 to 1 of a blend weight, so the roads must also agree on
        // what happens there.
        QTest::newRow("half, past one") << int(compute::PixelFormat::RGBA16F) << 1.25f;
    }
    void mix()
    {
        QFETCH(int, format);
        QFETCH(float, amount);
        const QSize size(37, 21); // not a multiple of the 16x16 work group
        const auto f = compute::PixelFormat(format);
        parity::Case c;
        c.kernel = "effects_mix";
        c.dispatch = size;
        EffectBlock block;
        block.a.x = amount;
        const std::size_t n = std::size_t(size.width() * size.height() * 4);
        // Different seeds keep the two inputs apart, so swapping them would change the result.
        c.bindings = {
            parity::sampled(0, {compute::PixelFormat::RGBA32F, size, parity::ramp(n, 1, -0.1f, 2.0f)}),
            parity::sampled(1, {compute::PixelFormat::RGBA32F, size, parity::ramp(n, 2)}),
            parity::image(2, {f, size, {}}), parity::uniform(3, block)};
        c.outputs = {2};
        QString why;
        // Half-float results may round to neighbouring halves.
        const float rel = f == compute::PixelFormat::RGBA16F ? 1e-3f : 1e-6f;
        // The absolute 1e-6 matters near zero, where the relative limit shrinks to nothing.
        QVERIFY2(parity::bothRoadsAgree(rhi.get(), c, 1e-6f, rel, &why), qPrintable(why));
    }
};

QTEST_MAIN(TestParityEffectsMix)
#include "tst_parity_effects_mix.moc"
