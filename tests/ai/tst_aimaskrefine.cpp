// Mask refinement: window means, and the guided filters that snap a small
// mask's edges to the picture's.

#include "ai/MaskRefine.h"

#include <QTest>

#include <cmath>

using namespace aitools;

namespace {

// A picture whose left part is dark blue and right part light orange,
// split at column `edge`.
Image twoColours(int w, int h, int edge)
{
    Image image{w, h, std::vector<float>(size_t(w) * h * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float *p = &image.values[(size_t(y) * w + x) * 3];
            const bool right = x >= edge;
            p[0] = right ? 0.9f : 0.1f;
            p[1] = right ? 0.6f : 0.2f;
            p[2] = right ? 0.2f : 0.7f;
        }
    return image;
}

Image lowStep(int w, int h, int edge)
{
    Image mask{w, h, std::vector<float>(size_t(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask.values[size_t(y) * w + x] = x >= edge ? 1.0f : 0.0f;
    return mask;
}

} // namespace

class TestAiMaskRefine : public QObject {
    Q_OBJECT

private slots:
    void windowMeanClipsAtBorders();
    void flatMasksStayFlat_data();
    void flatMasksStayFlat();
    void edgeOnColourEdgeStaysSharp();
    void edgeInFlatRegionIsBlurred();
    void onePixelOutput();
};

void TestAiMaskRefine::windowMeanClipsAtBorders()
{
    const std::vector<float> plane{1, 2, 3, 4, 5, 6};
    QCOMPARE(windowMean(plane, 3, 2, 0), plane);
    // Corner (0, 0), radius 1: the window holds 1, 2, 4, 5.
    QCOMPARE(windowMean(plane, 3, 2, 1)[0], 3.0f);
    // Middle of the top row: 1, 2, 3, 4, 5, 6.
    QCOMPARE(windowMean(plane, 3, 2, 1)[1], 3.5f);
    for (const float v : windowMean(plane, 3, 2, 10))
        QCOMPARE(v, 3.5f);
}

void TestAiMaskRefine::flatMasksStayFlat_data()
{
    QTest::addColumn<float>("value");
    QTest::newRow("all 0") << 0.0f;
    QTest::newRow("all 1") << 1.0f;
}

void TestAiMaskRefine::flatMasksStayFlat()
{
    QFETCH(float, value);
    const Image guide = twoColours(40, 30, 17);
    const Image low{10, 8, std::vector<float>(80, value)};
    for (const Image &out :
         {refineMask(low, guide, 120, 90, 0.02f), refineObjectMask(low, guide, 120, 90, 0.02f, 1e-4f)}) {
        QCOMPARE(out.values.size(), size_t(120 * 90));
        for (const float v : out.values)
            QVERIFY(std::abs(v - value) < 1e-4f);
    }
}

void TestAiMaskRefine::edgeOnColourEdgeStaysSharp()
{
    // A coarse mask whose step sits on the guide's colour edge (column 200 of
    // 400): at full size the edge is sharp where the coarse mask was soft.
    const Image guide = twoColours(400, 100, 200);
    const Image low = lowStep(40, 10, 20);
    const Image colour = refineMask(low, guide, 400, 100, 0.01f);
    const Image object = refineObjectMask(low, guide, 400, 100, 0.01f, 1e-4f);
    // Resampled alone, the step rises by 0.1 a pixel; refined, most of it
    // happens between the two pixels of the colour edge.
    const std::vector<float> resampled = resizeMask(low, 400, 100);
    QVERIFY(std::abs(resampled[50 * 400 + 200] - resampled[50 * 400 + 199] - 0.1f) < 1e-5f);
    for (const Image *out : {&colour, &object}) {
        const float *row = &out->values[size_t(50) * 400];
        QVERIFY2(row[200] - row[199] > 0.4f, qPrintable(QString::number(row[200] - row[199])));
        QVERIFY(row[150] < 0.01f && row[250] > 0.99f);
        for (const float v : out->values)
            QVERIFY(v >= 0.0f && v <= 1.0f);
    }
}

void TestAiMaskRefine::edgeInFlatRegionIsBlurred()
{
    // One flat colour: the output is two box blurs of the resampled mask,
    // so a step spreads over about the radius (4 pixels here) each way.
    Image guide{4, 4, std::vector<float>(48, 0.5f)};
    const Image low = lowStep(100, 10, 50);
    const Image out = refineMask(low, guide, 100, 10, 0.04f);
    const float *row = &out.values[size_t(5) * 100];
    QVERIFY(row[40] < 0.01f && row[60] > 0.99f);
    QVERIFY(row[47] > 0.1f && row[47] < 0.5f);
    QVERIFY(row[52] > 0.5f && row[52] < 0.9f);
}

void TestAiMaskRefine::onePixelOutput()
{
    const Image guide = twoColours(8, 8, 4);
    const Image low{2, 2, {0.2f, 0.4f, 0.6f, 0.8f}};
    const Image out = refineMask(low, guide, 1, 1, 0.004f);
    QCOMPARE(out.values.size(), size_t(1));
    QVERIFY(std::abs(out.values[0] - 0.5f) < 1e-5f);
}

QTEST_GUILESS_MAIN(TestAiMaskRefine)
#include "tst_aimaskrefine.moc"
