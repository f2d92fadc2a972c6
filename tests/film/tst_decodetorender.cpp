// From a RAW file to the screen: a DNG of a grey card decoded on the CPU,
// then rendered through the shipped pack with the default recipe (Film Edit)
// and with RAW Edit. The card must come out as a neutral mid grey, and the
// histograms must count every pixel.
#include "FilmTestData.h"
#include "GraphHarness.h"
#include "film/BuildFilmSetup.h"
#include "film/FilmPack.h"
#include "film/FilmSwitch.h"
#include "film/gpu/FilmRenderer.h"
#include "platform/ComputeDevice.h"
#include "raw/Decode.h"
#include "raw/RawFixtures.h"

#include <QtTest>

#include "FilmSetupFor.h"
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

using namespace fixtures;

namespace {

// What the engine's look preparation adds to the builder's setup: the
// effects chain and the grain seeds the renderer checks.
// Camera RGB (green 1) of a white lit by the light of this CIE chromaticity.
std::array<double, 3> cameraNeutral(double x, double y)
{
    const auto &m = fixturecamera::kColorMatrix;
    const double X = x / y, Y = 1.0, Z = (1.0 - x - y) / y;
    const std::array<double, 3> c{m[0] * X + m[1] * Y + m[2] * Z, m[3] * X + m[4] * Y + m[5] * Z,
                                  m[6] * X + m[7] * Y + m[8] * Z};
    return {c[0] / c[1], 1.0, c[2] / c[1]};
}

// The mean of each channel over the middle half of the picture, skipping the
// border the demosaic and the grain's edges may touch.
template <typename Pixels> std::array<double, 3> centreMean(const Pixels &rgba, int width, int height)
{
    std::array<double, 3> sum{};
    int count = 0;
    for (int y = height / 4; y < height * 3 / 4; ++y)
        for (int x = width / 4; x < width * 3 / 4; ++x, ++count)
            for (int c = 0; c < 3; ++c)
                sum[std::size_t(c)] +=
                    double(rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(c)]);
    for (double &s : sum)
        s /= count;
    return sum;
}

QString rgbText(const std::array<double, 3> &v)
{
    return QStringLiteral("%1 %2 %3").arg(v[0]).arg(v[1]).arg(v[2]);
}

} // namespace

class DecodeToRenderTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_cameras;
    compute::RhiPtr m_rhi;
    std::unique_ptr<FilmPack> m_pack;

private slots:
    void initTestCase()
    {
        failOnHazardWarnings();
        QVERIFY(m_dir.isValid());
        m_cameras = writeCameraDatabase(m_dir.path());
        compute::prepare();
        m_rhi = compute::requireComputeRhi();
        m_pack = std::make_unique<FilmPack>(filmtest::shippedPacks());
    }

    void cleanupTestCase()
    {
        m_pack.reset();
        m_rhi.reset();
    }

    void greyCardRendersNeutral_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<double>("lightX"); // the chromaticity of the card's light
        QTest::addColumn<double>("lightY");
        // The default decode balances for the film's D55 daylight.
        QTest::newRow("Bayer, film reference, card in D55") << "RGGB"
                                                            << "film" << 0.33242 << 0.34743;
        QTest::newRow("X-Trans, film reference, card in D55") << "XTRANS"
                                                              << "film" << 0.33242 << 0.34743;
        QTest::newRow("Bayer, as shot, card in D65") << "RGGB"
                                                     << "as-shot" << 0.31271 << 0.32902;
    }

    void greyCardRendersNeutral()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, balance);
        QFETCH(double, lightX);
        QFETCH(double, lightY);
        const int w = 96, h = 72; // whole X-Trans repeats

        // A card of 16 % green in the camera: near 18 % grey in working RGB.
        const auto n = cameraNeutral(lightX, lightY);
        const double level = 0.16;
        const Scene card = [&](int, int) { return std::array<double, 3>{n[0] * level, level, n[2] * level}; };
        DngFixture f = camera(pattern == "XTRANS" ? DngFixture::xtrans(w, h)
                                                  : DngFixture::bayer(w, h, pattern.toLatin1().constData()),
                              card);
        f.asShotNeutral = n;
        const QString path = m_dir.filePath(QStringLiteral("card-%1.dng").arg(QTest::currentDataTag()));
        QVERIFY(f.write(path));

        DecodeOptions options;
        options.rawCameraDatabase = m_cameras.toStdString();
        options.whiteBalance = balance.toStdString();
        const DecodedPicture picture = decodePlan(planDecode(path.toStdString(), options));
        QCOMPARE(picture.width, w);
        QCOMPARE(picture.height, h);
        QCOMPARE(picture.channels, 4);
        // Neutral already on leaving the decode, so a tint below is the renderer's.
        const auto decoded = centreMean(picture.pixels, w, h);
        QVERIFY2(decoded[1] > 0.1 && decoded[1] < 0.3, qPrintable(rgbText(decoded)));
        QVERIFY2(std::fabs(decoded[0] / decoded[1] - 1) < 0.01 &&
                     std::fabs(decoded[2] / decoded[1] - 1) < 0.01,
                 qPrintable(rgbText(decoded)));

        for (const bool rawEdit : {false, true}) {
            Recipe recipe;
            recipe.noFilm = rawEdit;
            const FilmSetup setup = filmtest::setupFor(*m_pack, recipe, w, h, "GREY_CARD.dng");
            QCOMPARE(setup.digital, rawEdit);
            FilmRenderer renderer(m_rhi.get(), 0);
            renderer.collectHistograms = true;
            renderer.setPicture(picture.pixels.data(), w, h, 0);
            renderer.prepare(setup);
            std::vector<std::uint8_t> display;
            FilmRenderer::Histograms histograms;
            renderer.run(&display, nullptr, &histograms);

            const QByteArray road = rawEdit ? "RAW Edit" : "Film Edit";
            QCOMPARE(renderer.outputSize(), QSize(w, h));
            QCOMPARE(display.size(), std::size_t(w) * std::size_t(h) * 4);
            const auto shown = centreMean(display, w, h);
            // A mid grey: neither black nor blown, and no channel more than
            // three 8-bit levels from green.
            QVERIFY2(shown[1] > 40 && shown[1] < 220, qPrintable(road + ": " + rgbText(shown)));
            QVERIFY2(std::fabs(shown[0] - shown[1]) <= 3 && std::fabs(shown[2] - shown[1]) <= 3,
                     qPrintable(road + ": " + rgbText(shown)));
            QCOMPARE(histograms.first.size(), std::size_t(3 * 256 * 4));
            for (int c = 0; c < 3; ++c)
                QCOMPARE(countOf(histograms.first, c), quint64(w) * quint64(h));
        }
    }
};

QTEST_MAIN(DecodeToRenderTest)
#include "tst_decodetorender.moc"
