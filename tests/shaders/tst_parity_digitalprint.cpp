// The digital road's print kernel: its C++ body against its GLSL file, with
// the blocks the shipped pack's setup makes for RAW Edit recipes: each tone
// model (the camera-matched one with hand-made knots and hue fixes, as no
// recipe names it yet), the tone controls up and down, the local-contrast
// map plain and through a shape, and the gamut compression on and off.
#include "PackParity.h"
#include "film/BuildFilmSetup.h"
#include "shaders/blocks/FilmBlocks.h"

#include <QtTest>

#include <cmath>

namespace {

using compute::PixelFormat;

// The gamut compression's search for the gamut's edge stops at a bracket of
// 2^-20 in chroma: where both sides decide a near tie differently, a channel
// at the edge moves by a few 1e-6 (a 400th of an 8-bit step).
using parity::kAbs;

// Scene exposures from deep shadow to far past white, with neutral, saturated
// and negative colours.
std::vector<float> exposures(QSize size)
{
    std::vector<float> v = parity::ramp(std::size_t(size.width() * size.height() * 4), 11, 0.0f, 1.0f);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 0.002f * std::pow(2.0f, 12.0f * v[i]); // 0.002 .. 8
    const float edges[][3] = {
        {0.18f, 0.18f, 0.18f}, {0, 0, 0},    {5.0f, 0.2f, 0.01f},  {0.02f, 0.6f, 0.05f}, {0.1f, 0.12f, 3},
        {-0.3f, 0.4f, 0.2f},   {40, 35, 30}, {0.5f, 0.25f, 0.08f}, {1e-6f, 2e-6f, 0}};
    for (std::size_t i = 0; i < std::size(edges); ++i)
        for (int c = 0; c < 3; ++c)
            v[i * 4 + std::size_t(c)] = edges[i][c];
    return v;
}

// Exposure change across, local contrast weight down.
parity::Picture localMap()
{
    const QSize size(5, 4);
    std::vector<float> v;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            v.insert(v.end(), {0.15f * float(x) - 0.2f, -0.5f + 0.3f * float(y), 0, 0});
    return {PixelFormat::RGBA32F, size, v};
}

void setKnots(DigitalUniforms &u, float power, float lastInput)
{
    float *knots = &u.mapper.x; // mapper and the four spline vectors: 20 knots in a row
    for (int i = 0; i < 19; ++i)
        knots[i] = std::pow(float(i) / 18.0f, power);
    u.spline3.w = lastInput;
}

void setHueFixes(DigitalUniforms &u)
{
    float *bins = &u.hueFix[0].x;
    for (int i = 0; i < 192; ++i) {
        const int part = i % 3;
        const float wave = std::sin(float(i) * 0.7f);
        bins[i] = part == 0 ? 1 + 0.2f * wave : part == 1 ? 0.1f * wave : 1 + 0.1f * wave;
    }
    u.hueFixOn.x = 1;
}

} // namespace

class TestParityDigitalPrint : public QObject, parity::PackFixture {
    Q_OBJECT

private slots:
    void initTestCase() { open(); }
    void cleanupTestCase() { close(); }

    void digitalPrint_data()
    {
        QTest::addColumn<QString>("mapper");
        QTest::addColumn<int>(
            "controls"); // 0 none, 1 all up, -1 all down, 2 and -2 a few, 3 contrast and lightness
        QTest::addColumn<bool>("gamut");
        QTest::addColumn<int>("map");     // 0 none, 1 plain, 2 through a shape
        // model 4: 0 off, 1 plain, 2 pure2, kept gain, hue fixes; 3 without hue
        // fixes but with the pure model's flag, as RAW Edit's pure and pure2 print it
        QTest::addColumn<int>("matched");
        QTest::addColumn<float>("rel");
        // Both sides' pow, exp2, log2 and cube roots agree to a few 1e-7; the
        // tone controls chain a dozen of them through steep curves, and the
        // device reads the map with its 8-bit filter weights.
        QTest::newRow("default curve, gamut compression") << "" << 0 << true << 0 << 0 << 2e-4f;
        QTest::newRow("default curve, no gamut compression") << "" << 0 << false << 0 << 0 << 2e-4f;
        QTest::newRow("sigmoid") << "sigmoid" << 0 << true << 0 << 0 << 2e-4f;
        QTest::newRow("filmic") << "filmic" << 0 << true << 0 << 0 << 2e-4f;
        QTest::newRow("film-like, controls up") << "filmlike" << 1 << true << 0 << 0 << 1e-3f;
        QTest::newRow("pure, controls up") << "pure" << 1 << true << 0 << 0 << 1e-3f;
        QTest::newRow("pure2, controls down") << "pure2" << -1 << true << 0 << 0 << 1e-3f;
        QTest::newRow("camera-matched") << "" << 0 << true << 0 << 1 << 2e-4f;
        QTest::newRow("camera-matched, pure2, kept gain, hue fixes")
            << "pure2" << 0 << false << 0 << 2 << 1e-3f;
        QTest::newRow("camera-matched, pure2, kept gain") << "pure2" << 0 << true << 0 << 3 << 1e-3f;
        QTest::newRow("camera-matched, pure2, controls down, wide scene")
            << "pure2" << -1 << true << 0 << 3 << 1e-3f;
        QTest::newRow("camera-matched, pure, lamp glow") << "pure" << 0 << true << 0 << 3 << 1e-3f;
        QTest::newRow("default curve, controls down, map") << "" << -1 << true << 1 << 0 << 3e-3f;
        QTest::newRow("pure, controls up, shaped map") << "pure" << 1 << false << 2 << 0 << 3e-3f;
        QTest::newRow("default curve, highlights, whites, blacks and colour up, map")
            << "" << 2 << true << 1 << 0 << 3e-3f;
        QTest::newRow("default curve, highlights, whites, blacks and colour down")
            << "" << -2 << true << 0 << 0 << 1e-3f;
        QTest::newRow("wide scene") << "" << 0 << true << 0 << 0 << 2e-4f;
        // Contrast strong enough for the curve's second pass, lightness down.
        QTest::newRow("pure, strong contrast, lightness down") << "pure" << 3 << true << 0 << 0 << 1e-3f;
    }
    void digitalPrint()
    {
        QFETCH(QString, mapper);
        QFETCH(int, controls);
        QFETCH(bool, gamut);
        QFETCH(int, map);
        QFETCH(int, matched);
        QFETCH(float, rel);
        const QSize size(37, 19);

        Recipe r;
        r.noFilm = true;
        r.toneMapper = mapper.toStdString();
        r.gamutCompress = gamut;
        BasicTone &t = r.digital;
        if (controls == 3) {
            t = {.contrast = 90, .lightness = -40};
        } else if (controls == 2) {
            t = {.highlights = 40,
                 .whites = 30,
                 .blacks = 25,
                 .vibrance = 20,
                 .saturation = 15,
                 .whitesRange = 70,
                 .highlightsIntensity = 50,
                 .highlightsStrength = 40};
        } else if (controls == -2) {
            t = {.highlights = -50,
                 .whites = -40,
                 .blacks = -35,
                 .vibrance = -20,
                 .saturation = -10,
                 .whitesRange = 20};
        } else if (controls > 0) {
            t = {.contrast = 35,
                 .highlights = 40,
                 .whites = 30,
                 .blacks = 25,
                 .vibrance = 20,
                 .saturation = 15,
                 .whitesRange = 70,
                 .midHighlights = 25,
                 .midHighlightsRange = 40,
                 .lightness = 20,
                 .blacksRange = 60,
                 .deepness = 30,
                 .highlightsIntensity = 50,
                 .highlightsStrength = 40,
                 .wideExposure = 0.8,
                 .broadWhite = 30,
                 .deepenHighlights = 40};
        } else if (controls < 0) {
            t = {.contrast = -30,
                 .highlights = -50,
                 .whites = -40,
                 .blacks = -35,
                 .vibrance = -20,
                 .saturation = -10,
                 .whitesRange = 30,
                 .midHighlights = -30,
                 .midHighlightsRange = 60,
                 .lightness = -25,
                 .blacksRange = 40,
                 .deepness = -30,
                 .highlightsIntensity = 70,
                 .highlightsStrength = 20,
                 .wideExposure = -1.2,
                 .broadWhite = -40,
                 .deepenHighlights = -30};
        }
        if (QByteArray(QTest::currentDataTag()) == "wide scene")
            t.wideExposure = -1.5;
        FilmSetup s = buildFilmSetup(*pack, r, -0.5f, size.width(), size.height()).setup;
        QVERIFY(s.digital);
        DigitalUniforms u = s.digitalUniforms;
        if (matched > 0) {
            u.flags.z = 4;
            u.flags.w = matched == 3 ? 1 : 0;
            setKnots(u, matched >= 2 ? 0.85f : 0.9f, matched >= 2 ? 1.2f : 1.1f);
            if (matched == 2)
                setHueFixes(u);
        }
        u.flags.x = map > 0 ? 1 : 0;
        Shape shape = s.shape;
        if (map == 2) {
            shape.shaped = {1, 0, 0, 0};
            shape.columns = {0.8f, 0.1f, -0.05f, 0.9f};
            shape.offsetSize = {1.5f, -0.5f, 40.0f, 21.0f};
        }

        parity::Case c;
        c.kernel = "digital_print";
        c.dispatch = size;
        c.bindings = {parity::sampled(0, {PixelFormat::RGBA32F, size, exposures(size)}),
                      parity::image(1, {PixelFormat::RGBA32F, size, {}}),
                      parity::sampled(2,
                                      map > 0 ? localMap()
                                              : parity::Picture{PixelFormat::RGBA32F, {1, 1}, {0, 0, 0, 0}},
                                      compute::Filter::Linear),
                      parity::uniform(3, u), parity::uniform(4, shape)};
        c.outputs = {1};
        const parity::Outputs cpu = check(c, kAbs, rel);
        if (QTest::currentTestFailed())
            return;
        const std::vector<float> &out = cpu.at(1);
        QVERIFY(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v) && v >= 0; }));
        QVERIFY(*std::max_element(out.begin(), out.end()) > 0.3f);
    }
};

QTEST_MAIN(TestParityDigitalPrint)
#include "tst_parity_digitalprint.moc"
