// Inpainting on the stand-in network, which fills the hole with mid grey
// (0.5 in the network's encoding) and keeps every other pixel.

#include "ai/Inpaint.h"
#include "ai/Runtime.h"

#include <QTest>

#include "ai/TestModels.h"
#include <cmath>

using namespace aitools;

namespace {

const float filledGrey = std::pow((0.5f + 0.055f) / 1.055f, 2.4f); // 0.5 decoded

struct Region {
    int w, h;
    std::vector<float> rgba, holes;
};

// A flat region of 0.3 (alpha 0.7) with a square hole at (hx, hy).
Region region(int w, int h, int hx, int hy, int size)
{
    Region r{w, h, std::vector<float>(size_t(w) * h * 4), std::vector<float>(size_t(w) * h, 0.0f)};
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        r.rgba[i * 4] = r.rgba[i * 4 + 1] = r.rgba[i * 4 + 2] = 0.3f;
        r.rgba[i * 4 + 3] = 0.7f;
    }
    for (int y = hy; y < hy + size; ++y)
        for (int x = hx; x < hx + size; ++x)
            r.holes[size_t(y) * w + x] = 1.0f;
    return r;
}

} // namespace

class TestAiInpaint : public QObject {
    Q_OBJECT

private slots:
    void checkerboardCell();
    void smallRegionOneRun_data();
    void smallRegionOneRun();
    void largeRegionChangesOnlyHoles_data();
    void largeRegionChangesOnlyHoles();
    void missingModelSaysSo();
};

void TestAiInpaint::checkerboardCell()
{
    const std::vector<std::pair<int, int>> cases{{666, 16},  {703, 16},  {704, 17},
                                                 {2709, 63}, {2710, 64}, {9000, 64}};
    for (const auto &[side, cell] : cases)
        QCOMPARE(lamaCell(side), cell);
}

void TestAiInpaint::smallRegionOneRun_data()
{
    QTest::addColumn<QString>("variant");
    QTest::newRow("image first") << "";
    QTest::newRow("mask first") << "lama_mask_first";
    QTest::newRow("output in 0..255") << "lama_255";
}

void TestAiInpaint::smallRegionOneRun()
{
    QFETCH(QString, variant);
    setModelsFolder(testModels(variant.toLatin1().constData()));
    const Region r = region(120, 90, 50, 30, 20);
    std::vector<float> result;
    std::string error;
    QVERIFY2(inpaint(r.rgba, r.w, r.h, r.holes, result, &error), error.c_str());
    QCOMPARE(result.size(), r.rgba.size());
    const auto at = [&](int x, int y, int c) { return result[(size_t(y) * r.w + x) * 4 + c]; };
    QVERIFY(std::abs(at(60, 40, 0) - filledGrey) < 1e-4f);
    QVERIFY(std::abs(at(5, 5, 1) - 0.3f) < 1e-4f); // far from the grown hole
    QCOMPARE(at(60, 40, 3), 0.7f);                 // alpha kept
}

void TestAiInpaint::largeRegionChangesOnlyHoles_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("holeX");
    QTest::addColumn<int>("holeY");
    QTest::addColumn<int>("holeSize");
    QTest::newRow("666 wide") << 666 << 200 << 300 << 60 << 80;
    QTest::newRow("1000x300, hole near the left edge") << 1000 << 300 << 10 << 100 << 90;
    QTest::newRow("no hole") << 800 << 700 << 0 << 0 << 0;
}

void TestAiInpaint::largeRegionChangesOnlyHoles()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, holeX);
    QFETCH(int, holeY);
    QFETCH(int, holeSize);
    setModelsFolder(testModels());
    const Region r = region(width, height, holeX, holeY, holeSize);
    std::vector<float> result;
    std::string error;
    QVERIFY2(inpaint(r.rgba, r.w, r.h, r.holes, result, &error), error.c_str());
    for (size_t i = 0; i < r.holes.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            const float expected = r.holes[i] > 0.5f && c < 3 ? filledGrey : r.rgba[i * 4 + c];
            if (std::abs(result[i * 4 + c] - expected) > 1e-4f)
                QFAIL(qPrintable(QString("pixel %1 channel %2: %3 against %4")
                                     .arg(i)
                                     .arg(c)
                                     .arg(result[i * 4 + c])
                                     .arg(expected)));
        }
    }
}

void TestAiInpaint::missingModelSaysSo()
{
    setModelsFolder(testModels("no_such_folder"));
    const Region r = region(20, 20, 5, 5, 4);
    std::vector<float> result;
    std::string error;
    QVERIFY(!inpaint(r.rgba, r.w, r.h, r.holes, result, &error));
    QCOMPARE(QString::fromStdString(error),
             "the model lama/lama_fp32.onnx has not been downloaded: put the file lama/lama_fp32.onnx "
             "(208,044,816 bytes, model \"remove\") in the AI models folder " +
                 QString::fromStdString(testModels("no_such_folder")));
}

QTEST_GUILESS_MAIN(TestAiInpaint)
#include "tst_aiinpaint.moc"
