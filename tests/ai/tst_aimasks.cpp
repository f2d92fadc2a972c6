// The automatic masks on stand-in networks: the sky mask end to end, the
// people network's input sizes, and a missing model's reason.

#include "ai/ObjectMask.h"
#include "ai/Runtime.h"
#include "ai/SegmentationMasks.h"

#include <QTest>

#include "ai/TestModels.h"
#include <cmath>

using namespace aitools;

namespace {

// Blue sky over brown ground, split at row `horizon`.
Image landscape(int w, int h, int horizon)
{
    Image image{w, h, std::vector<float>(size_t(w) * h * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float *p = &image.values[(size_t(y) * w + x) * 3];
            const bool sky = y < horizon;
            p[0] = sky ? 0.3f : 0.5f;
            p[1] = sky ? 0.5f : 0.35f;
            p[2] = sky ? 0.9f : 0.2f;
        }
    return image;
}

} // namespace

class TestAiMasks : public QObject {
    Q_OBJECT

private slots:
    void peopleInputSizes_data();
    void peopleInputSizes();
    void skyMaskFindsTheSky();
    void missingModelSaysSo();
    void objectMaskFromClicks_data();
    void objectMaskFromClicks();
};

void TestAiMasks::peopleInputSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("netWidth");
    QTest::addColumn<int>("netHeight");
    QTest::newRow("1600x1200") << 1600 << 1200 << 672 << 512;
    QTest::newRow("1200x1600") << 1200 << 1600 << 512 << 672;
    QTest::newRow("1600x1067") << 1600 << 1067 << 768 << 512;
    QTest::newRow("1600x400") << 1600 << 400 << 2048 << 512;
    QTest::newRow("100x100") << 100 << 100 << 512 << 512;
}

void TestAiMasks::peopleInputSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, netWidth);
    QFETCH(int, netHeight);
    QCOMPARE(peopleInputSize(width, height), std::make_pair(netWidth, netHeight));
}

void TestAiMasks::skyMaskFindsTheSky()
{
    setModelsFolder(testModels());
    const Image picture = landscape(160, 120, 50);
    std::string error;
    // The layer is larger than the prepared picture.
    const Image mask = skyMask(picture, 320, 240, &error);
    QVERIFY2(!mask.empty(), error.c_str());
    QCOMPARE(mask.width, 320);
    QCOMPARE(mask.height, 240);
    QCOMPARE(mask.values.size(), size_t(320 * 240));
    for (const int x : {5, 160, 314}) {
        QVERIFY2(mask.values[size_t(40) * 320 + x] > 0.95f,
                 qPrintable(QString::number(mask.values[40 * 320 + x])));
        QVERIFY2(mask.values[size_t(200) * 320 + x] < 0.05f,
                 qPrintable(QString::number(mask.values[200 * 320 + x])));
    }
    for (const float v : mask.values)
        QVERIFY(v >= 0.0f && v <= 1.0f);
}

void TestAiMasks::missingModelSaysSo()
{
    setModelsFolder(testModels());
    std::string error;
    QVERIFY(peopleMask(landscape(32, 24, 10), 32, 24, &error).empty());
    // The file, its size and model, and the folder it goes in.
    QCOMPARE(
        QString::fromStdString(error),
        "the model modnet/model.onnx has not been downloaded: put the file modnet/model.onnx (25,888,640 "
        "bytes, model \"people\") in the AI models folder " +
            QString::fromStdString(testModels()));
    QVERIFY(subjectMask(landscape(32, 24, 10), 32, 24, nullptr).empty());
}

void TestAiMasks::objectMaskFromClicks_data()
{
    QTest::addColumn<QList<double>>("points"); // x, y, include per point
    QTest::addColumn<float>("expected");
    // One include point: the four-mask decoder scores (0.2, 0.8, 0.8, 0.5),
    // the tie keeps mask 1, the only one set. The point at the picture's
    // centre reaches the decoder as (512, 384), or the stand-in gives 0.
    QTest::newRow("one click") << QList<double>{0.5, 0.5, 1} << 1.0f;
    QTest::newRow("one click off centre") << QList<double>{0.25, 0.5, 1} << 0.0f;
    // Two points: the one-mask decoder, whose mask is empty.
    QTest::newRow("two points") << QList<double>{0.5, 0.5, 1, 0.1, 0.1, 0} << 0.0f;
}

void TestAiMasks::objectMaskFromClicks()
{
    QFETCH(QList<double>, points);
    QFETCH(float, expected);
    setModelsFolder(testModels());
    static const Image picture = landscape(1600, 1200, 500); // encoded at 1024 x 768
    std::vector<ObjectPoint> clicks;
    for (qsizetype i = 0; i + 2 < points.size(); i += 3)
        clicks.push_back({points[i], points[i + 1], points[i + 2] != 0});
    const uint64_t runsBefore = objectEncoderRuns();
    std::string error;
    const Image mask = objectMask(picture, clicks, 200, 150, &error);
    QVERIFY2(!mask.empty(), error.c_str());
    QCOMPARE(mask.values.size(), size_t(200 * 150));
    for (const float v : mask.values)
        QVERIFY2(std::abs(v - expected) < 0.01f, qPrintable(QString::number(v)));
    // The picture is encoded once for all rows of this test.
    QCOMPARE(objectEncoderRuns(), runsBefore + (runsBefore == 0 ? 1 : 0));
}

QTEST_GUILESS_MAIN(TestAiMasks)
#include "tst_aimasks.moc"
