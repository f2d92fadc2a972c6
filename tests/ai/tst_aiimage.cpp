// Picture preparation and the tensor conversions of the AI masks.

#include "ai/Image.h"

#include <QTest>

#include <cmath>

using namespace aitools;

namespace {

std::vector<float> flat(int w, int h, float r, float g, float b)
{
    std::vector<float> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 123.0f; // never read
    }
    return rgba;
}

float srgb(float v)
{
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

} // namespace

class TestAiImage : public QObject {
    Q_OBJECT

private slots:
    void preparedSize_data();
    void preparedSize();
    void exposureAndColour_data();
    void exposureAndColour();
    void smallPictureKeepsItsPixels();
    void networkInputAtPictureSizeIsExact();
    void maskFromOutput_data();
    void maskFromOutput();
};

void TestAiImage::preparedSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("outWidth");
    QTest::addColumn<int>("outHeight");
    QTest::newRow("landscape") << 4000 << 3000 << 1600 << 1200;
    QTest::newRow("portrait") << 3000 << 4000 << 1200 << 1600;
    QTest::newRow("one row") << 5000 << 1 << 1600 << 1;
    QTest::newRow("at the long side") << 1600 << 900 << 1600 << 900;
    QTest::newRow("never enlarged") << 300 << 200 << 300 << 200;
}

void TestAiImage::preparedSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, outWidth);
    QFETCH(int, outHeight);
    const std::vector<float> rgba = flat(width, height, 0.18f, 0.18f, 0.18f);
    const Image image = prepareImage(rgba.data(), width, height, 1600);
    QCOMPARE(image.width, outWidth);
    QCOMPARE(image.height, outHeight);
    QCOMPARE(image.values.size(), size_t(outWidth) * outHeight * 3);
}

void TestAiImage::exposureAndColour_data()
{
    QTest::addColumn<float>("r");
    QTest::addColumn<float>("g");
    QTest::addColumn<float>("b");
    QTest::addColumn<float>("outR");
    QTest::addColumn<float>("outG");
    QTest::addColumn<float>("outB");
    // Black: the factor is clamped to 64 and everything stays 0.
    QTest::newRow("black") << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f << 0.0f;
    // Mid grey at 0.18 is neither brightened nor darkened: sRGB of 0.18.
    const float grey = srgb(0.18f * 1.0001f);
    QTest::newRow("mid grey") << 0.18f << 0.18f << 0.18f << grey << srgb(0.18f * 1.0f)
                              << srgb(0.18f * 0.9999f);
    // A median of 20 gets the factor 1/64: 20/64 = 0.3125.
    QTest::newRow("very bright") << 20.0f << 20.0f << 20.0f << srgb(0.3125f * 1.0001f) << srgb(0.3125f)
                                 << srgb(0.3125f * 0.9999f);
    // Pure BT.2020 green: red and blue go negative in Rec. 709 and become 0;
    // green at 0.18 / 0.678 exposure, x 1.1329, below the shoulder.
    const float k = 0.18f / 0.678f;
    const float v = 1.1329f * k;
    QTest::newRow("wide-gamut green") << 0.0f << 1.0f << 0.0f << 0.0f << srgb(v) << 0.0f;
}

void TestAiImage::exposureAndColour()
{
    QFETCH(float, r);
    QFETCH(float, g);
    QFETCH(float, b);
    QFETCH(float, outR);
    QFETCH(float, outG);
    QFETCH(float, outB);
    const std::vector<float> rgba = flat(8, 6, r, g, b);
    const Image image = prepareImage(rgba.data(), 8, 6, 1600);
    QVERIFY(std::abs(image.values[0] - outR) < 2e-4f);
    QVERIFY(std::abs(image.values[1] - outG) < 2e-4f);
    QVERIFY(std::abs(image.values[2] - outB) < 2e-4f);
}

void TestAiImage::smallPictureKeepsItsPixels()
{
    // Half the pixels at 0.18 grey (the median), the rest brighter: every
    // output pixel is its own source pixel, converted at factor 1.
    std::vector<float> rgba = flat(4, 3, 0.18f, 0.18f, 0.18f);
    for (int i = 0; i < 5; ++i)
        rgba[size_t(i) * 4] = rgba[size_t(i) * 4 + 1] = rgba[size_t(i) * 4 + 2] = 0.5f;
    const Image image = prepareImage(rgba.data(), 4, 3, 1600);
    QVERIFY(std::abs(image.values[0] - srgb(0.5f)) < 2e-4f);
    QVERIFY(std::abs(image.values[11 * 3 + 1] - srgb(0.18f)) < 2e-4f);
}

void TestAiImage::networkInputAtPictureSizeIsExact()
{
    Image picture{3,
                  2,
                  {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.0f, 0.5f, 0.25f, 0.75f,
                   0.125f, 0.6f, 0.3f, 0.9f}};
    const Tensor tensor = networkInput(picture, 3, 2, {0, 0, 0}, {1, 1, 1});
    QCOMPARE(tensor.shape, (std::vector<int64_t>{1, 3, 2, 3}));
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < 6; ++p)
            QCOMPARE(tensor.data[size_t(c) * 6 + p], picture.values[size_t(p) * 3 + c]);
    const Tensor normalised = networkInput(picture, 3, 2, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f});
    QCOMPARE(normalised.data[0], (0.1f - 0.5f) / 0.5f);
}

void TestAiImage::maskFromOutput_data()
{
    QTest::addColumn<float>("low");
    QTest::addColumn<float>("high");
    QTest::addColumn<bool>("logistic");
    QTest::newRow("logits") << -8.0f << 6.0f << true;
    QTest::newRow("probabilities") << 0.0f << 1.0f << false;
    QTest::newRow("just outside, clamped") << -0.005f << 1.005f << false;
}

void TestAiImage::maskFromOutput()
{
    QFETCH(float, low);
    QFETCH(float, high);
    QFETCH(bool, logistic);
    Tensor output{{1, 4, 16, 16}, std::vector<float>(4 * 256, 50.0f)};
    for (int i = 0; i < 256; ++i)
        output.data[size_t(i)] = low + (high - low) * float(i) / 255.0f;
    const Image mask = aitools::maskFromOutput(output);
    QCOMPARE(mask.width, 16);
    QCOMPARE(mask.height, 16);
    QCOMPARE(mask.values.size(), size_t(256)); // the first plane only
    const float first = logistic ? 1.0f / (1.0f + std::exp(8.0f)) : std::max(0.0f, low);
    const float last = logistic ? 1.0f / (1.0f + std::exp(-6.0f)) : std::min(1.0f, high);
    QVERIFY(std::abs(mask.values.front() - first) < 1e-6f);
    QVERIFY(std::abs(mask.values.back() - last) < 1e-6f);
    QVERIFY(aitools::maskFromOutput(Tensor{{5}, {1, 2, 3, 4, 5}}).empty());
}

QTEST_GUILESS_MAIN(TestAiImage)
#include "tst_aiimage.moc"
