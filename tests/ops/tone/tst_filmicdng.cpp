// The filmic rebuild on clipped-disc DNGs (Bayer and X-Trans) decoded on the
// CPU with the "filmic" highlight choice.
#include "ops/tone/Filmic.h"
#include "raw/Decode.h"
#include "raw/RawFixtures.h"

#include <QTest>

using namespace fixtures;

class TestFilmicDng : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_cameras;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_cameras = writeCameraDatabase(m_dir.path());
    }

    void clippedDiscIsRebuilt_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("Bayer") << "RGGB";
        QTest::newRow("X-Trans") << "XTRANS";
    }
    void clippedDiscIsRebuilt()
    {
        QFETCH(QString, pattern);
        const int w = 120, h = 96, cx = 60, cy = 48, radius = 16;
        // A grey scene with a disc four times over the sensor's white.
        const auto n = d65Neutral();
        const Scene scene = [=](int x, int y) {
            const double level = (x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius ? 4.0 : 0.12;
            return std::array<double, 3>{n[0] * level, level, n[2] * level};
        };
        const DngFixture f = pattern == "XTRANS" ? DngFixture::xtrans(w, h) : DngFixture::bayer(w, h, "RGGB");
        const QString path = m_dir.filePath(pattern + ".dng");
        QVERIFY(camera(f, scene).write(path));
        DecodeOptions o;
        o.rawCameraDatabase = m_cameras.toStdString();
        o.decoder = "libraw";
        o.whiteBalance = "as-shot";
        o.highlights = "filmic";
        // The detail steps spread the disc's edge into its neighbours, whose
        // small masks then take in a little of the bright fill; the bound
        // below is for the rebuild on the demosaiced mosaic itself.
        o.sharpenCapture = false;
        o.reduceColourNoise = false;
        o.removeFalseColour = false;
        DecodedPicture p = decodePlan(planDecode(path.toStdString(), o));
        QCOMPARE(p.channels, 4);
        const float white = filmichl::whiteLevel(p.gains, p.cameraToWorking);
        QVERIFY(white > 0);

        const std::vector<float> before(p.pixels.begin(), p.pixels.end());
        std::vector<float> rebuilt = before, mask;
        QVERIFY(
            filmichl::rebuildDirect(rebuilt, p.width, p.height, white, filmichl::Settings{}, &mask, true));
        // The engine's call gives the same picture.
        QVERIFY(filmichl::rebuild(p.pixels, p.width, p.height, white, filmichl::Settings{}));
        QVERIFY(std::equal(p.pixels.begin(), p.pixels.end(), rebuilt.begin(), rebuilt.end()));

        int untouched = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(p.width) + std::size_t(x);
                const float *now = &rebuilt[i * 4], *was = &before[i * 4];
                QCOMPARE(now[3], was[3]);
                for (int c = 0; c < 3; ++c)
                    QVERIFY(std::isfinite(now[c]));
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < (radius - 3) * (radius - 3))
                    QVERIFY2(mask[i] > 0.5f,
                             qPrintable(QString("disc pixel %1,%2 mask %3").arg(x).arg(y).arg(mask[i])));
                if (mask[i] < 0.001f) {
                    ++untouched;
                    // Within 0.1 % of the white level (a mask under 0.001 lets
                    // in that little of the fill); negative values (demosaic
                    // overshoot) become 0.
                    for (int c = 0; c < 3; ++c)
                        QVERIFY2(
                            std::abs(now[c] - std::max(was[c], 0.0f)) <= 0.001f * white,
                            qPrintable(QString("%1,%2: %3 was %4").arg(x).arg(y).arg(now[c]).arg(was[c])));
                }
            }
        QVERIFY(untouched > p.width * p.height / 2);
    }
};

QTEST_GUILESS_MAIN(TestFilmicDng)
#include "tst_filmicdng.moc"
