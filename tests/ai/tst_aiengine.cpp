// The engine's AI steps on the stand-in models: the denoised DNG's mosaic
// road (standard and enhanced) with its fallback to the linear road, and the
// AI mask planes with their cache.

#include "../engine/EngineFixtures.h"
#include "ai/ObjectMask.h"
#include "ai/Runtime.h"
#include "engine/RenderEngineProbe.h"
#include "raw/RawFixtures.h"

#include "ai/TestModels.h"
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

namespace {

std::array<double, 3> meanRgb(const DecodedPicture &p)
{
    std::array<double, 3> sum{};
    for (std::size_t i = 0; i + 3 < p.pixels.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            sum[c] += p.pixels[i + c];
    for (double &v : sum)
        v /= double(p.pixels.size() / 4);
    return sum;
}

// Sky above (blue), ground below (red): the stand-in sky net's logits.
FloatImage skyPicture()
{
    FloatImage f;
    f.width = 64;
    f.height = 48;
    f.pixels.resize(std::size_t(64) * 48 * 4);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            float *p = &f.pixels[(std::size_t(y) * 64 + x) * 4];
            const bool sky = y < 24;
            p[0] = sky ? 0.05f : 0.4f;
            p[1] = 0.2f;
            p[2] = sky ? 0.5f : 0.05f;
            p[3] = 1;
        }
    return f;
}

LocalMask aiLayer(const std::string &kind)
{
    LocalMask m;
    m.shape = LocalMask::Ai;
    m.aiKind = kind;
    return m;
}

} // namespace

class TestAiEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_cameras;

    AppData folders()
    {
        AppData a = shippedFolders();
        a.camerasXml = m_cameras;
        return a;
    }

    QString writeCard(const QString &name, int w, int h, double level)
    {
        using namespace fixtures;
        DngFixture f = camera(DngFixture::bayer(w, h, "RGGB"), grey(level));
        const QString file = m_dir.filePath(name);
        return f.write(file) ? file : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolate(m_dir.path());
        m_cameras = fixtures::writeCameraDatabase(m_dir.path());
        compute::prepare();
    }
    void init() { aitools::setModelsFolder(testModels()); }

    void denoisedDngRoads_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("enhanced");
        QTest::addColumn<bool>("plainUsed");
        QTest::newRow("standard on the mosaic") << 64 << false << false;
        QTest::newRow("enhanced on the mosaic") << 160 << true << false;
        QTest::newRow("enhanced, mosaic too small: linear") << 64 << true << true;
    }
    void denoisedDngRoads()
    {
        // On a grey card the mosaic roads must bring the sensor's values to
        // the same white-balanced colour as the linear road from the plain
        // decode (here the identity network, with no Bayer model to find).
        QFETCH(int, width);
        QFETCH(bool, enhanced);
        QFETCH(bool, plainUsed);
        const QString card = writeCard(QString("card%1.dng").arg(width), width, width > 64 ? 128 : 48, 0.2);
        QVERIFY(!card.isEmpty());
        RenderEngine engine(folders());
        DecodeKey key;
        key.path = card;
        rawdenoise::Enhanced options;
        const QString linear = m_dir.filePath(QString("card%1%2-linear-NR.dng").arg(width).arg(enhanced));
        aitools::setModelsFolder(testModels("fails_above_512"));
        QVERIFY(engine.writeDenoisedDng(key, 100, linear, enhanced ? &options : nullptr));
        aitools::setModelsFolder(testModels());
        const QString target = m_dir.filePath(QString("card%1%2-NR.dng").arg(width).arg(enhanced));
        QCOMPARE(engine.writeDenoisedDng(key, 100, target, enhanced ? &options : nullptr), plainUsed);
        QCOMPARE(engine.jobProgress(), 1.0);
        DecodeKey a, b;
        a.path = linear;
        b.path = target;
        const std::array<double, 3> expected = meanRgb(engine.decode(a)), got = meanRgb(engine.decode(b));
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::abs(got[c] / expected[c] - 1) < 0.02,
                     qPrintable(QString("channel %1: %2 against %3").arg(c).arg(got[c]).arg(expected[c])));
    }

    void skyMaskRunsOnce()
    {
        RenderEngine engine(folders());
        const FloatImage picture = skyPicture();
        const LocalMask sky = aiLayer("sky");
        const std::vector<float> *plane = engine.aiMask(sky, 32, 24, &picture, "pic");
        QVERIFY2(plane, qPrintable(RenderEngineProbe::picture(engine).notice));
        QCOMPARE(plane->size(), std::size_t(32 * 24));
        QVERIFY((*plane)[0] > 0.5f && (*plane)[32 * 23] < 0.5f);
        // Without any model the same request still comes from the cache.
        aitools::setModelsFolder(testModels("no_such_folder"));
        QCOMPARE(engine.aiMask(sky, 32, 24, &picture, "pic"), plane);
        // Another size asks the model, which is missing now: no plane, the
        // notice, nothing stored.
        QVERIFY(!engine.aiMask(sky, 16, 12, &picture, "pic"));
        QVERIFY2(RenderEngineProbe::picture(engine).notice.startsWith("The AI mask could not be made: "),
                 qPrintable(RenderEngineProbe::picture(engine).notice));
        QCOMPARE(RenderEngineProbe::maps(engine).aiMasks.size(), std::size_t(1));
        // A kind without a model gives no plane and an empty reason.
        QVERIFY(!engine.aiMask(aiLayer("clouds"), 32, 24, &picture, "pic"));
        QCOMPARE(RenderEngineProbe::picture(engine).notice, QString("The AI mask could not be made: "));
        // No picture, no plane, no message.
        RenderEngineProbe::picture(engine).notice.clear();
        QVERIFY(!engine.aiMask(sky, 8, 8, nullptr, "pic"));
        QVERIFY(RenderEngineProbe::picture(engine).notice.isEmpty());
    }

    void planesEmptiedPast32()
    {
        RenderEngine engine(folders());
        const FloatImage picture = skyPicture();
        const LocalMask sky = aiLayer("sky");
        for (int i = 0; i < 33; ++i)
            QVERIFY(engine.aiMask(sky, 10 + i, 10, &picture, "pic"));
        QCOMPARE(RenderEngineProbe::maps(engine).aiMasks.size(), std::size_t(33));
        QVERIFY(engine.aiMask(sky, 99, 10, &picture, "pic"));
        QCOMPARE(RenderEngineProbe::maps(engine).aiMasks.size(), std::size_t(1));
        // Loading another picture forgets every plane and the prepared picture.
        engine.forgetAiMasks();
        QVERIFY(RenderEngineProbe::maps(engine).aiMasks.empty() && !RenderEngineProbe::maps(engine).aiImage);
    }

    void objectClicksMakeTheKey()
    {
        RenderEngine engine(folders());
        const FloatImage picture = skyPicture();
        LocalMask object = aiLayer("object");
        // Before its first click: no plane, no model run and no complaint.
        const uint64_t before = aitools::objectEncoderRuns();
        QVERIFY(!engine.aiMask(object, 20, 15, &picture, "pic"));
        QVERIFY(RenderEngineProbe::picture(engine).notice.isEmpty());
        QCOMPARE(aitools::objectEncoderRuns(), before);
        object.points = {{0.25, 0.5}, {0.75, 0.5}};
        object.labels = {0}; // the second click has no label: it includes
        const uint64_t encoded = aitools::objectEncoderRuns();
        QVERIFY2(engine.aiMask(object, 20, 15, &picture, "pic"),
                 qPrintable(RenderEngineProbe::picture(engine).notice));
        QVERIFY(RenderEngineProbe::maps(engine).aiMasks.count(
            "pic|object|20x15|0.250000,0.500000,0|0.750000,0.500000,1"));
        std::swap(object.points[0], object.points[1]);
        QVERIFY(engine.aiMask(object, 20, 15, &picture, "pic"));
        QCOMPARE(RenderEngineProbe::maps(engine).aiMasks.size(), std::size_t(2));
        // One prepared picture, encoded once for both click sets.
        QCOMPARE(aitools::objectEncoderRuns(), encoded + 1);
    }
};

QTEST_MAIN(TestAiEngine)
#include "tst_aiengine.moc"
