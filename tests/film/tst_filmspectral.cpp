// Spectral light functions, development tables and the table look-up.
#include "FilmTestData.h"
#include "film/DevelopmentTables.h"
#include "film/NeutralFilter.h"
#include "film/SpectralLight.h"
#include "platform/Matrix3.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

std::vector<float> ramp(size_t n, float start, float step)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = start + step * float(i);
    return v;
}

// Three filters: cyan passes below sample 40, magenta everywhere but 20..50,
// yellow above sample 20.
std::vector<float> dichroics()
{
    std::vector<float> f(243);
    for (size_t l = 0; l < 81; ++l) {
        f[3 * l] = l < 40 ? 1.0f : 0.0f;
        f[3 * l + 1] = l >= 20 && l < 50 ? 0.0f : 1.0f;
        f[3 * l + 2] = l > 20 ? 1.0f : 0.0f;
    }
    return f;
}

} // namespace

class FilmSpectralTest : public QObject {
    Q_OBJECT
private slots:
    void dichroicFiltering();
    void densityAndExposureSums();
    void chromaticAdaptation();
    void curveReading();
    void layeredDensity();
    void resampling();
    void couplerCorrection();
    void edgeScale();
    void tableLookup();
    void negativeOfBlackIsTheCurvesFoot();
};

void FilmSpectralTest::dichroicFiltering()
{
    const std::vector<float> light(81, 2.0f);
    QCOMPARE(dichroicFiltered(light, dichroics(), {0, 0, 0}), light);
    // A very dense cyan filter leaves only its pass band.
    const std::vector<float> cyan = dichroicFiltered(light, dichroics(), {1000, 0, 0});
    QCOMPARE(cyan[10], 2.0f);
    QVERIFY(cyan[60] < 1e-9f);
    // 30 is a density of 0.3 outside the pass band.
    const std::vector<float> yellow = dichroicFiltered(light, dichroics(), {0, 0, 30});
    QVERIFY(std::abs(yellow[5] - 2.0f * std::pow(10.0f, -0.3f)) < 1e-6f);
    QCOMPARE(yellow[60], 2.0f);
}

void FilmSpectralTest::densityAndExposureSums()
{
    std::vector<float> valid(81, 1.0f);
    valid[3] = 0;
    const std::vector<float> dyes(243, 0.5f);
    const std::vector<float> density = dyeDensitySpectrum({1, 2, 3}, dyes, {}, valid);
    QCOMPARE(density[0], 3.0f);
    QVERIFY(std::isinf(density[3]));
    const std::vector<float> withBase =
        dyeDensitySpectrum({1, 2, 3}, dyes, std::vector<float>(81, 0.25f), valid);
    QCOMPARE(withBase[0], 3.25f);

    // Unit light through zero density onto a flat paper: E = 80 samples.
    std::vector<float> sensitivity(243, 1.0f);
    const Float3 f =
        midGreyPrintFactor(std::vector<float>(81, 0.0f), std::vector<float>(81, 1.0f), sensitivity, valid);
    QVERIFY(std::abs(f[0] - 1.0f / 80.0f) < 1e-7f);
    QCOMPARE(f[0], f[2]);
    const Float3 dark = midGreyPrintFactor(density, std::vector<float>(81, 0.0f), sensitivity, valid);
    QCOMPARE(dark[1], 1e10f);

    const Float3 flash = preflashPaperExposure({}, valid, std::vector<float>(81, 1.0f), sensitivity, 0.5f);
    QCOMPARE(flash[0], 40.0f); // the invalid sample contributes nothing
    QCOMPARE(preflashPaperExposure({}, valid, std::vector<float>(81, 1.0f), sensitivity, 0.0f),
             (Float3{0, 0, 0}));
    QCOMPARE(preflashPaperExposure({}, valid, std::vector<float>(81, 1.0f), sensitivity,
                                   std::numeric_limits<float>::quiet_NaN()),
             (Float3{0, 0, 0}));
}

void FilmSpectralTest::chromaticAdaptation()
{
    const Matrix3 same = cat02Adapt({0.95f, 1, 1.09f}, {0.95f, 1, 1.09f});
    for (int i = 0; i < 9; ++i)
        QVERIFY(std::abs(same[size_t(i)] - (i % 4 == 0 ? 1.0f : 0.0f)) < 1e-5f);
    // The source white lands on the destination white.
    const Float3 from{1.1f, 1, 0.4f}, to{0.9642f, 1, 0.8249f};
    const Matrix3 m = cat02Adapt(from, to);
    for (int r = 0; r < 3; ++r) {
        const float v = m[size_t(r)] * from[0] + m[size_t(3 + r)] * from[1] + m[size_t(6 + r)] * from[2];
        QVERIFY(std::abs(v - to[size_t(r)]) < 1e-4f);
    }
}

void FilmSpectralTest::curveReading()
{
    std::vector<float> curves(768);
    for (size_t i = 0; i < 256; ++i)
        for (size_t c = 0; c < 3; ++c)
            curves[i * 3 + c] = float(i) + 1000.0f * float(c);
    QCOMPARE(curveDensityAt(curves, {-50, -50, -50}, 0, 0.1f, {1, 1, 1}), (Float3{0, 1000, 2000}));
    QCOMPARE(curveDensityAt(curves, {99, 99, 99}, 0, 0.1f, {1, 1, 1}), (Float3{255, 1255, 2255}));
    const Float3 mid = curveDensityAt(curves, {1.25f, 1.25f, 1.25f}, 0, 0.1f, {1, 2, 1});
    QVERIFY(std::abs(mid[0] - 12.5f) < 1e-4f);
    QVERIFY(std::abs(mid[1] - 1025.0f) < 1e-3f); // gamma scales the exposure
}

void FilmSpectralTest::layeredDensity()
{
    QCOMPARE(::layeredDensity(CurveModel{}, 0, 0.3f, 1, false), 0.0f);
    CurveModel m;
    m.nChannels = 3;
    m.nLayers = 1;
    m.centers = {0, 1, 2};
    m.amplitudes = {2, 2, 2};
    m.sigmas = {0.5f, 0.5f, 0.5f};
    QCOMPARE(::layeredDensity(m, 0, 0, 1, false), 1.0f); // half way at the centre
    QVERIFY(::layeredDensity(m, 1, 3, 1, false) > 1.99f);
    QVERIFY(::layeredDensity(m, 1, 3, 1, true) < 0.01f); // a positive falls
    QVERIFY(std::isfinite(::layeredDensity(m, 2, 0.5f, 0, false)));
    // A grade above normal (scale below 1) stretches the curve along exposure.
    QVERIFY(::layeredDensity(m, 0, 0.4f, 0.8f, false) < ::layeredDensity(m, 0, 0.4f, 1, false));
}

void FilmSpectralTest::resampling()
{
    const std::vector<float> logE = ramp(256, -3, 0.02f);
    std::vector<float> curves(768);
    for (size_t i = 0; i < 768; ++i)
        curves[i] = std::sin(float(i) * 0.01f);
    const FineCurves fine = resampleCurves(curves, logE, 16);
    QCOMPARE(fine.logE.size(), size_t(4081));
    QCOMPARE(fine.curves.size(), size_t(4081 * 3));
    for (size_t i = 0; i < 256; ++i) {
        QCOMPARE(fine.logE[i * 16], logE[i]);
        QCOMPARE(fine.curves[i * 16 * 3 + 2], curves[i * 3 + 2]);
    }
    QVERIFY(std::abs(fine.logE[8] - (logE[0] + logE[1]) / 2) < 1e-6f);
    const FineCurves same = resampleCurves(curves, logE, 1);
    QCOMPARE(same.curves, curves);
}

void FilmSpectralTest::couplerCorrection()
{
    const std::vector<float> logE = ramp(64, -2, 0.1f);
    std::vector<float> curves;
    for (float e : logE)
        for (int c = 0; c < 3; ++c)
            curves.push_back(std::max(0.0f, 0.6f * (e + 2.0f)));
    const FineCurves fine{curves, logE};
    DirCouplers none;
    none.inhibitionSameLayer = 0.4f;
    QCOMPARE(couplerCorrectedCurves(fine, couplerMatrix(none, 0), {3, 3, 3}, false), curves);

    const MatrixRows<float> k = couplerMatrix(none, 1);
    QCOMPARE(k[0], 0.0f); // gammaSameLayerRGB defaults to 0
    DirCouplers same = none;
    same.gammaSameLayerRGB = {1, 1, 1};
    const MatrixRows<float> ks = couplerMatrix(same, 0.5f);
    QCOMPARE(ks[0], 0.2f);
    QCOMPARE(ks[4], 0.2f);
    // D = 0.6 (e + 2) read at the shifted exposures x = e - 0.2 D: at
    // E = 1 the pair with x = 1 has e = 1.24 / 0.88.
    const std::vector<float> corrected = couplerCorrectedCurves(fine, ks, {3, 3, 3}, false);
    QVERIFY(std::abs(corrected[30 * 3] - 0.6f * (1.24f / 0.88f + 2.0f)) < 1e-4f);
    QCOMPARE(corrected[63 * 3], curves[63 * 3]); // above the last shifted exposure
    QCOMPARE(corrected[0], curves[0]);
    QVERIFY(couplerCorrectedCurves(FineCurves{}, ks, {3, 3, 3}, false).empty());
}

void FilmSpectralTest::edgeScale()
{
    const std::vector<float> logE = ramp(32, -2, 0.125f); // exact in binary
    std::vector<float> curves;
    for (float e : logE)
        for (int c = 0; c < 3; ++c)
            curves.push_back(0.5f * e);
    const FineCurves fine{curves, logE};
    MatrixRows<float> k{};
    k[0] = k[4] = k[8] = 0.3f;
    // A straight curve has one gain everywhere: never above the reference.
    QCOMPARE(edgeEffectScale(fine, k, 0.0f), std::vector<float>(96, 1.0f));
    QCOMPARE(edgeEffectScale(FineCurves{{0, 0, 0, 1, 1, 1}, {0, 1}}, k, 0), std::vector<float>(6, 1.0f));
    // Steeper above the reference: the gain there exceeds it and is scaled.
    for (size_t j = 16; j < 32; ++j)
        for (size_t c = 0; c < 3; ++c)
            curves[j * 3 + c] = 0.5f * logE[15] + 1.5f * (logE[j] - logE[15]);
    const std::vector<float> scale = edgeEffectScale({curves, logE}, k, -1.0f);
    QCOMPARE(scale[5 * 3], 1.0f);
    QVERIFY(scale[25 * 3] < 1.0f && scale[25 * 3] > 0.0f);
}

void FilmSpectralTest::tableLookup()
{
    // A 4 x 4 table with one lit cell.
    std::vector<float> t(4 * 4 * 3, 0.0f);
    const auto cell = [&](int i, int j) -> float & { return t[size_t((i * 4 + j) * 3)]; };
    cell(1, 1) = 1.0f;
    const float third = 1.0f / 3.0f;
    QVERIFY(std::abs(sampleTcLut(t, 4, third, third)[0] - 64.0f / 81.0f) < 1e-6f); // (8/9)^2
    QVERIFY(std::abs(sampleTcLut(t, 4, third, 2 * third)[0] - 8.0f / 9.0f / 18.0f) < 1e-6f);
    // At u = 0 the tap before the edge mirrors onto cell 1.
    QVERIFY(std::abs(sampleTcLut(t, 4, 0, third)[0] - 8.0f / 9.0f / 18.0f * 2.0f) < 1e-6f);
    // At u = 1 the base is n - 2 with fraction 1: the tap beyond the edge is cell 2 again.
    std::fill(t.begin(), t.end(), 0.0f);
    cell(2, 0) = 1.0f;
    QVERIFY(std::abs(sampleTcLut(t, 4, 1, 0)[0] - 8.0f / 9.0f * 2.0f / 18.0f) < 1e-6f);
    // Out of range and NaN clamp instead of reading past the table.
    QVERIFY(std::isfinite(sampleTcLut(t, 4, 7, -3)[0]));
    QVERIFY(std::isfinite(sampleTcLut(t, 4, std::numeric_limits<float>::quiet_NaN(), 0.5f)[0]));
    QCOMPARE(sampleTcLut(t, 5, 0.5f, 0.5f), (Float3{0, 0, 0})); // table too small for its size
}

void FilmSpectralTest::negativeOfBlackIsTheCurvesFoot()
{
    FilmPack pack(filmtest::shippedPacks());
    const FilmStock &film = *pack.stock(QStringLiteral("kodak_portra_400"));
    const std::vector<float> black = negativeDensityOf(pack, film, {0, 0, 0}, 0, 1, nullptr);
    const Float3 foot{film.densityCurves[0], film.densityCurves[1], film.densityCurves[2]};
    const std::vector<float> expected =
        dyeDensitySpectrum(foot, film.channelDensity, film.baseDensity, film.spectralValid);
    QCOMPARE(black, expected);
    QVERIFY(std::isinf(black[0])); // marked invalid in the generated stock
    // More light, denser negative.
    const std::vector<float> grey = negativeDensityOf(pack, film, {0.184f, 0.184f, 0.184f}, 0, 1, nullptr);
    QVERIFY(grey[40] > black[40] + 0.3f);
}

QTEST_GUILESS_MAIN(FilmSpectralTest)
#include "tst_filmspectral.moc"
