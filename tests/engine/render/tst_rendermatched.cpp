// Matched-colour refinement rounds of the interactive render: the saturation
// rounds move the rendering's colourfulness onto the camera JPEG's and stop
// within four rounds; any colour control, clipping, the crop tool, an overlay
// or another mode keeps them from running; a per-hue round that cannot
// measure ends the rounds at once.
#include "../EngineFixtures.h"
#include "engine/RenderEngineProbe.h"
#include "ops/colour/MatchedCurve.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

namespace {

// Patches of six hues at mid lightness over a grey ramp: enough colour for
// the chroma measure at every saturation.
DecodedPicture colourfulPicture(int w, int h)
{
    return pictureOf(w, h, [w, h](int x, int y) {
        const int patch = (x * 6 / w + (y * 2 / h) * 6) % 6;
        const float base = 0.08f + 0.25f * float(y) / float(h);
        static const std::array<std::array<float, 3>, 6> tint = {{{1.0f, 0.35f, 0.3f},
                                                                  {0.35f, 1.0f, 0.3f},
                                                                  {0.3f, 0.4f, 1.0f},
                                                                  {1.0f, 0.9f, 0.3f},
                                                                  {0.3f, 0.9f, 1.0f},
                                                                  {0.9f, 0.3f, 1.0f}}};
        const auto &t = tint[std::size_t(patch)];
        return std::array<float, 3>{base * t[0], base * t[1], base * t[2]};
    });
}

// A valid matched tone curve close to the identity on gamma-encoded values.
MatchedCurve straightCurve()
{
    MatchedCurve curve;
    for (int i = 0; i < 19; ++i)
        curve.points[std::size_t(i)] = float(i) / 18.0f;
    curve.scale = 1;
    curve.valid = true;
    return curve;
}

Recipe matched(const char *mapper)
{
    Recipe r;
    r.noFilm = true;
    r.toneMapper = mapper;
    return r;
}

} // namespace

class RenderMatchedTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    struct Loaded {
        std::unique_ptr<RenderEngine> engine;
        int number = 0;
        std::string key;
    };

    // An engine with the picture loaded and a fit in place for mapper, as
    // matchCameraColor leaves it (rounds 0).
    Loaded loadWithFit(const char *mapper, double target)
    {
        Loaded l;
        l.engine = std::make_unique<RenderEngine>(shippedFolders());
        const QString file = m_dir.filePath(QStringLiteral("colours.png"));
        DecodedPicture picture = colourfulPicture(240, 160);
        l.number = l.engine->load(picture, file).number;
        l.key = matchedColorKey(QFileInfo(file).absoluteFilePath().toStdString(), mapper);
        RenderEngineProbe::looks(*l.engine).matchedCurves[l.key] = straightCurve();
        RenderEngineProbe::looks(*l.engine).matchedMatrices[l.key] = saturationMatrix(1);
        RenderEngineProbe::looks(*l.engine).matchedChroma[l.key] = {target, 1.0f, 0};
        return l;
    }

    static std::optional<RenderResult> renderOf(Loaded &l, const Recipe &recipe, bool cropping = false,
                                                bool clipping = false, const QByteArray &overlay = {})
    {
        return l.engine->render(recipe, l.number, cropping, std::nullopt, 0, overlay, clipping);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolate(m_dir.path());
        compute::prepare();
    }

    void saturationRoundsReachTheTarget_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("duller camera JPEG") << 0.85;
        QTest::newRow("more colourful camera JPEG") << 1.3;
    }

    void saturationRoundsReachTheTarget()
    {
        QFETCH(double, ratio);
        // The colourfulness as rendered with the fitted matrix, before any round.
        Loaded probe = loadWithFit("rtmatched2", 0);
        const std::optional<RenderResult> first = renderOf(probe, matched("rtmatched2"));
        QVERIFY(first);
        QVERIFY(!first->again);
        QCOMPARE(RenderEngineProbe::looks(*probe.engine).matchedChroma[probe.key].rounds,
                 0); // no target: nothing measured
        const double start = jpegChromaTarget(first->image);
        QVERIFY(start > 0.001);

        const double target = start * ratio;
        Loaded l = loadWithFit("rtmatched2", target);
        std::optional<RenderResult> shown = renderOf(l, matched("rtmatched2"));
        QVERIFY(shown && shown->again);
        const MatchedChroma &state = RenderEngineProbe::looks(*l.engine).matchedChroma[l.key];
        QCOMPARE(state.rounds, 1);
        // Moved the right way, and the matrix follows the factor.
        QVERIFY2(ratio > 1 ? state.impliedSaturation > 1.1f : state.impliedSaturation < 0.95f,
                 qPrintable(QString::number(state.impliedSaturation)));
        QCOMPARE(RenderEngineProbe::looks(*l.engine).matchedMatrices[l.key],
                 saturationMatrix(state.impliedSaturation));
        int renders = 1;
        while (shown->again && renders < 10) {
            shown = renderOf(l, matched("rtmatched2"));
            QVERIFY(shown);
            ++renders;
        }
        QVERIFY2(renders <= 4, qPrintable(QString::number(renders)));
        QCOMPARE(state.rounds, 4);
        QVERIFY2(std::fabs(jpegChromaTarget(shown->image) / target - 1) < 0.05,
                 qPrintable(QStringLiteral("%1 against %2").arg(jpegChromaTarget(shown->image)).arg(target)));
        // Settled: further renders change nothing.
        const float settled = state.impliedSaturation;
        shown = renderOf(l, matched("rtmatched2"));
        QVERIFY(shown && !shown->again);
        QCOMPARE(state.impliedSaturation, settled);
    }

    // On the matched road the bridge warms the picture and the refinement
    // stays: a bridged render is as colourful as the fit makes it.
    void bridgeKeepsTheRefinement()
    {
        Loaded l = loadWithFit("rtmatched2", 0);
        const auto warmth = [](const QImage &image) {
            double sum = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    sum += qRed(image.pixel(x, y)) - qBlue(image.pixel(x, y));
            return sum / (image.width() * image.height());
        };
        const Matrix3 warmer = diagonalMatrix(1.25f, 1.0f, 0.75f);
        RenderEngineProbe::looks(*l.engine).matchedMatrices[l.key] = saturationMatrix(1.8f);
        const QImage refined = renderOf(l, matched("rtmatched2"))->image;
        l.engine->setViewState(warmer, qRgb(255, 48, 48), false);
        const QImage bridged = renderOf(l, matched("rtmatched2"))->image;
        RenderEngineProbe::looks(*l.engine).matchedMatrices[l.key] = saturationMatrix(1);
        const QImage bridgedPlain = renderOf(l, matched("rtmatched2"))->image;
        QVERIFY2(warmth(bridged) > warmth(refined) + 10,
                 qPrintable(QStringLiteral("%1 against %2").arg(warmth(bridged)).arg(warmth(refined))));
        QVERIFY2(jpegChromaTarget(bridged) > jpegChromaTarget(bridgedPlain) * 1.2,
                 qPrintable(QStringLiteral("%1 against %2")
                                .arg(jpegChromaTarget(bridged))
                                .arg(jpegChromaTarget(bridgedPlain))));
    }

    void roundsStopAtFourWithoutConverging()
    {
        // A target the clamp cannot reach: the factor saturates at 2.4 and
        // the rounds end after four.
        Loaded probe = loadWithFit("rtmatched2", 0);
        const double start = jpegChromaTarget(renderOf(probe, matched("rtmatched2"))->image);
        Loaded l = loadWithFit("rtmatched2", start * 20);
        int renders = 0;
        std::optional<RenderResult> shown;
        do {
            shown = renderOf(l, matched("rtmatched2"));
            QVERIFY(shown);
        } while (shown->again && ++renders < 10);
        QCOMPARE(RenderEngineProbe::looks(*l.engine).matchedChroma[l.key].rounds, 4);
        QCOMPARE(RenderEngineProbe::looks(*l.engine).matchedChroma[l.key].impliedSaturation, 2.4f);
        // Four rounds asked for another render; the fifth render ran none.
        QCOMPARE(renders, 4);
    }

    void roundsDoNotRun_data()
    {
        QTest::addColumn<Recipe>("recipe");
        QTest::addColumn<bool>("cropping");
        QTest::addColumn<bool>("clipping");
        QTest::addColumn<QByteArray>("overlay");
        const Recipe plain = matched("rtmatched2");
        Recipe saturated = plain;
        saturated.saturation = 10;
        Recipe digitalVibrance = plain;
        digitalVibrance.digital.vibrance = 5;
        Recipe mixed = plain;
        mixed.colorMix.hue[3] = 10;
        Recipe calibrated = plain;
        calibrated.calibration.shadowsTint = 4;
        Recipe graded = plain;
        graded.colorGrade.highlights.luminance = 10;
        Recipe channels = plain;
        channels.channelMixer[1] = 5;
        Recipe film = plain;
        film.noFilm = false;
        const Recipe firstMode = matched("rtmatched");
        QTest::newRow("saturation") << saturated << false << false << QByteArray();
        QTest::newRow("digital vibrance") << digitalVibrance << false << false << QByteArray();
        QTest::newRow("colour mixer") << mixed << false << false << QByteArray();
        QTest::newRow("calibration") << calibrated << false << false << QByteArray();
        QTest::newRow("colour grade luminance") << graded << false << false << QByteArray();
        QTest::newRow("channel mixer") << channels << false << false << QByteArray();
        QTest::newRow("Film Edit") << film << false << false << QByteArray();
        QTest::newRow("rtmatched") << firstMode << false << false << QByteArray();
        QTest::newRow("crop tool") << plain << true << false << QByteArray();
        QTest::newRow("clipping marks") << plain << false << true << QByteArray();
        QTest::newRow("mask overlay") << plain << false << false << QByteArray("m1");
    }

    void roundsDoNotRun()
    {
        QFETCH(Recipe, recipe);
        QFETCH(bool, cropping);
        QFETCH(bool, clipping);
        QFETCH(QByteArray, overlay);
        Loaded l = loadWithFit(recipe.toneMapper.c_str(), 0.5);
        const std::optional<RenderResult> shown = renderOf(l, recipe, cropping, clipping, overlay);
        QVERIFY(shown);
        QVERIFY(!shown->again);
        QCOMPARE(RenderEngineProbe::looks(*l.engine).matchedChroma[l.key].rounds, 0);
        QCOMPARE(RenderEngineProbe::looks(*l.engine).matchedChroma[l.key].impliedSaturation, 1.0f);
        QCOMPARE(RenderEngineProbe::looks(*l.engine).matchedMatrices[l.key], saturationMatrix(1));
    }

    void perHueRoundThatCannotMeasureEndsTheRounds()
    {
        // A frame the hue round cannot compare with its grid (a crop of
        // another aspect; the state holds no cells either): its move counts
        // as settled and the rounds end at the first try.
        Loaded l = loadWithFit("rtmatched3", 0.5);
        MatchedColor hues;
        hues.valid = true;
        RenderEngineProbe::looks(*l.engine).matchedHuesByKey[l.key] = hues;
        Recipe recipe = matched("rtmatched3");
        recipe.frameGeometry.crop = NormalizedRect{0.0, 0.0, 0.4, 1.0};
        const std::optional<RenderResult> shown = renderOf(l, recipe);
        QVERIFY(shown);
        QVERIFY(!shown->again);
        QCOMPARE(RenderEngineProbe::looks(*l.engine).matchedChroma[l.key].rounds, 4);
        QCOMPARE(RenderEngineProbe::looks(*l.engine).matchedChroma[l.key].impliedSaturation,
                 1.0f); // no saturation round instead
    }
};

QTEST_MAIN(RenderMatchedTest)
#include "tst_rendermatched.moc"
