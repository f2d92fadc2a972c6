// The fast path's gains on the CPU (localGains) against the drag kernel
// scene_drag_gain on the device and through its C++ body: the same factors
// within float rounding.
#include "TonePictures.h"
#include "ops/tone/DynRange.h"
#include "platform/ComputeDevice.h"
#include "shaders/KernelParity.h"
#include "shaders/blocks/FinishBlocks.h"

#include <QtTest>

using compute::PixelFormat;

class TestDragGain : public QObject {
    Q_OBJECT

    compute::RhiPtr rhi;

private slots:
    void initTestCase()
    {
        compute::prepare();
        rhi = compute::requireComputeRhi();
    }
    void cleanupTestCase() { rhi.reset(); }

    void gainsMatchTheKernel()
    {
        const int w = 333, h = 211;
        const std::vector<float> pic = tonetest::scene(w, h);
        dynrange::Settings s;
        s.mode = 1;
        s.highlights = -60;
        s.shadows = 50;
        s.exposureEV = 0.4;
        const dynrange::LocalSource src = dynrange::localSourceOf(pic.data(), w, h);
        const dynrange::Map map = dynrange::mapFromSource(src, s);
        std::vector<float> gains;
        dynrange::localGains(map, src, gains);
        QCOMPARE(gains.size(), std::size_t(w * h));

        // The kernel's inputs: a base of ones, meanLog and ratio 1 per pixel,
        // the four grid arrays, the map's log offset as the drag amount.
        const QSize size(w, h);
        parity::Picture base{PixelFormat::RGBA32F, size, tonetest::flat(w, h, 1.0f)};
        parity::Picture aux{PixelFormat::RGBA32F, size, std::vector<float>(std::size_t(w * h) * 4, 0.0f)};
        for (std::size_t i = 0; i < gains.size(); ++i) {
            aux.rgba[i * 4] = src.meanLog[i];
            aux.rgba[i * 4 + 1] = 1;
        }
        parity::Picture grid{PixelFormat::RGBA32F, QSize(map.width, map.height), {}};
        for (std::size_t i = 0; i < map.slope.size(); ++i)
            grid.rgba.insert(grid.rgba.end(),
                             {map.slope[i], map.intercept[i], map.gainMin[i], map.gainMax[i]});
        parity::Case c;
        c.kernel = "scene_drag_gain";
        c.dispatch = size;
        c.bindings = {parity::sampled(0, base), parity::sampled(1, aux), parity::sampled(2, grid),
                      parity::image(3, {PixelFormat::RGBA32F, size, {}}),
                      parity::uniform(4, DragBlock{{map.logOffset, float(map.width), float(map.height), 0}})};
        c.outputs = {3};
        const parity::Outputs device = parity::runOnDevice(rhi.get(), c);
        const parity::Outputs cpu = parity::runOnCpu(c);
        float worst = 0;
        for (const parity::Outputs *out : {&device, &cpu}) {
            const std::vector<float> &f = out->at(3);
            for (std::size_t i = 0; i < gains.size(); ++i) {
                const float want = std::clamp(gains[i], 0.05f, 20.0f);
                worst = std::max(worst, std::abs(f[i * 4] - want) / want);
            }
        }
        QVERIFY2(worst < 2e-5f, qPrintable(QString("worst relative difference %1").arg(worst)));
        // The map makes real changes here, not only factors of 1.
        QVERIFY(*std::max_element(gains.begin(), gains.end()) > 1.2f);
        QVERIFY(*std::min_element(gains.begin(), gains.end()) < 0.9f);
    }
};

QTEST_MAIN(TestDragGain)
#include "tst_draggain.moc"
