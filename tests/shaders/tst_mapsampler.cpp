// The row sampler of the print kernels' maps (shaders/cpu/MapSampler.h)
// against the bilinear sampler it stands for, pixel by pixel: without a
// shape, through a window or a crop (whose positions it takes apart by
// column and row) and through a turn, with rows read in order and out of
// order, and the channels it reports as one value along a row.
#include "shaders/cpu/MapSampler.h"

#include <QTest>

#include <bit>
#include <cstdint>
#include <vector>

using compute::MapSampler;

namespace {

// A 7 x 5 map: channel 0 varies everywhere, channel 1 is one value,
// channel 2 varies on the lower rows only, channel 3 holds 0 and -0 (one
// value to the eye, not to the bits).
std::vector<float> mapValues()
{
    std::vector<float> v;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            v.insert(v.end(), {0.3f * float(x) - 0.17f * float(y * y), 3.0f,
                               y < 3 ? 0.0f : 0.1f * float(x + y), (x + y) % 2 ? 0.0f : -0.0f});
    return v;
}

} // namespace

class TestMapSampler : public QObject {
    Q_OBJECT
private slots:
    void readsWhatTheSamplerReads_data()
    {
        QTest::addColumn<int>("shaped"); // 0: none, 1: a shape, 2: a window
        QTest::addColumn<float>("cx");
        QTest::addColumn<float>("cy");
        QTest::addColumn<float>("cz");
        QTest::addColumn<float>("cw");
        QTest::newRow("no shape") << 0 << 1.0f << 0.0f << 0.0f << 1.0f;
        QTest::newRow("a window of the picture") << 2 << 1.0f << 0.0f << 0.0f << 1.0f;
        QTest::newRow("a crop") << 1 << 0.7f << 0.0f << -0.0f << 0.6f;
        QTest::newRow("a turn") << 1 << 0.8f << 0.1f << -0.1f << 0.9f;
    }
    void readsWhatTheSamplerReads()
    {
        QFETCH(int, shaped);
        QFETCH(float, cx);
        QFETCH(float, cy);
        QFETCH(float, cz);
        QFETCH(float, cw);
        std::vector<float> values = mapValues();
        const compute::CpuImage map{compute::PixelFormat::RGBA32F, 7, 5,
                                    reinterpret_cast<std::byte *>(values.data())};
        const int width = 23, height = 17;
        Shape shape{};
        shape.columns = {cx, cy, cz, cw};
        shape.offsetSize = {3.0f, 2.0f, 29.0f, 22.0f};
        shape.shaped = {shaped == 1 ? 1 : 0, shaped == 2 ? 1 : 0, 0, 0};
        const auto want = [&](int x, int y) {
            const float ox = float(x) + 0.5f, oy = float(y) + 0.5f;
            if (shaped == 0)
                return map.sampleLinear(ox / float(width), oy / float(height));
            return map.sampleLinear((cx * ox + cz * oy + shape.offsetSize.x) / shape.offsetSize.z,
                                    (cy * ox + cw * oy + shape.offsetSize.y) / shape.offsetSize.w);
        };
        // In order, then as bands of a render come (any row first).
        std::vector<int> rows;
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        for (const int y : {9, 10, 3, 16, 15, 0, 1, 12, 12, 4})
            rows.push_back(y);
        MapSampler sampler(map, shape, width, height);
        std::vector<float> out[4];
        for (std::vector<float> &o : out)
            o.assign(std::size_t(width), 7.0f);
        float *outs[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        for (const int y : rows) {
            const unsigned same = sampler.row(y, width, 4, outs);
            for (int x = 0; x < width; ++x) {
                const compute::Texel t = want(x, y);
                const float texel[4] = {t.r, t.g, t.b, t.a};
                for (int c = 0; c < 4; ++c)
                    QVERIFY2(std::bit_cast<std::uint32_t>(out[c][std::size_t(x)]) ==
                                 std::bit_cast<std::uint32_t>(texel[c]),
                             qPrintable(QStringLiteral("row %1 pixel %2 channel %3: %4, the sampler %5")
                                            .arg(y)
                                            .arg(x)
                                            .arg(c)
                                            .arg(out[c][std::size_t(x)])
                                            .arg(texel[c])));
            }
            // One value along the row where reported (to the bit), always
            // in channel 1, never in channel 0.
            QVERIFY(same & 2u);
            QVERIFY(!(same & 1u));
            for (int c = 0; c < 4; ++c)
                for (int x = 1; x < width && (same & (1u << c)); ++x)
                    QVERIFY(std::bit_cast<std::uint32_t>(out[c][std::size_t(x)]) ==
                            std::bit_cast<std::uint32_t>(out[c][0]));
        }
    }
};

QTEST_MAIN(TestMapSampler)
#include "tst_mapsampler.moc"
