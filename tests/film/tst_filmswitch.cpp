// Switching a recipe's film, and the effects chain's parameters.
#include "FilmTestData.h"
#include "film/FilmSwitch.h"
#include "film/ScanRoutes.h"

#include <QtTest>

#include <cmath>

// Most of the checks hand a recipe and a film id to withFilmStock() and look at the recipe it
// returns, while the one passed in stays as it was and can be reused. The effects tests need no
// film: they turn a look and a picture size in pixels into parameters.
class FilmSwitchTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this once before the tests, so the packs are loaded a single time and the tests
    // share them.
    void initTestCase() { pack_ = std::make_unique<FilmPack>(filmtest::shippedPacks()); }
    void effectsDefaults();
    void effectsFromTheLook();
    void effectRadius();
    void sameFilmChangesNothing();
    void scanCorrectionFollowsTheDefault();
    void paperFollowsTheFilm_data();
    void paperFollowsTheFilm();
    void gradeHalationScanAndLensFilter();

private:
    std::unique_ptr<FilmPack> pack_;
};

void FilmSwitchTest::effectsDefaults()
{
    // Without a look the size of 4000 has no influence: the result equals default parameters, with
    // the three effects off.
    const EffectsParams p = effectsOf(std::nullopt, 4000);
    QCOMPARE(p, EffectsParams{});
    QVERIFY(!p.bloomOn && !p.glowOn && !p.halationOn);
    QCOMPARE(p.bloomHigh, 1.0f);
    QCOMPARE(p.glowThreshold, 0.5f);
    QCOMPARE(p.halationTint, (std::array<float, 3>{1.0f, 0.3f, 0.05f}));
    // A look of defaults: bloom on at amount 100; glow and halation off.
    const EffectsParams d = effectsOf(GlowLook{}, 1000);
    QVERIFY(d.bloomOn);
    QCOMPARE(d.bloomStrength, 1.0f);
    QCOMPARE(d.bloomLow, 0.8f);
    QCOMPARE(d.bloomHigh, 1.0f);
    QVERIFY(!d.glowOn && !d.halationOn);
}

void FilmSwitchTest::effectsFromTheLook()
{
    GlowLook g;
    // An amount of 0 switches the bloom itself off, but its haze is worked out on its own and
    // stays.
    g.bloom.amount = 0;
    g.bloom.haze = 30;
    g.bloom.size = 50;
    g.bloom.blend = "screen";
    const EffectsParams haze = effectsOf(g, 2000);
    QVERIFY(!haze.bloomOn);
    QVERIFY(std::abs(haze.hazeAmount - 0.105f) < 1e-7f);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class. The radius is a fraction of the picture size: 0.00707 x 2000 is about
    // 14.1 pixels.
    const double f = ::effectRadius(50) * 2000;
    // The haze is five radii wide but at most 8% of the size. Here 5 x 14.1 = 70.7 is below the
    // cap of 160, so the radius decides.
    QCOMPARE(haze.hazeSigma, float(std::min(0.08 * 2000, 5 * f)));

    g.bloom.enabled = false; // the haze belongs to the bloom
    QCOMPARE(effectsOf(g, 2000).hazeAmount, 0.0f);

    g.bloom.enabled = true;
    g.bloom.amount = 50;
    // 140 would be 1.4. The bloom's lower edge is held at 1, and the upper one is 1 as well.
    g.bloom.threshold = 140;
    g.bloom.softness = 50;
    const EffectsParams bloom = effectsOf(g, 2000);
    QCOMPARE(bloom.bloomMode, 1);
    QCOMPARE(bloom.bloomLow, 1.0f); // clamped
    QCOMPARE(bloom.bloomHigh, 1.0f);
    // The blend "screen" above gave mode 1, and "Add" gives mode 0.
    g.bloom.blend = "Add";
    QCOMPARE(effectsOf(g, 2000).bloomMode, 0);

    g.glow.enabled = true;
    // Unlike the bloom's threshold this one may pass 1: 130 becomes 1.3.
    g.glow.threshold = 130; // not clamped
    g.halation.enabled = true;
    g.halation.threshold = 50;
    g.halation.tint = {0.9, 0.2, 0.1};
    g.halation.haloOnly = true;
    const EffectsParams all = effectsOf(g, 3000);
    QVERIFY(all.glowOn);
    QCOMPARE(all.glowThreshold, 1.3f);
    QVERIFY(all.halationOn);
    QVERIFY(std::abs(all.halationLow - 0.21404f) < 1e-4f); // sRGB 0.5 in linear light
    QCOMPARE(all.halationTint, (std::array<float, 3>{0.9f, 0.2f, 0.1f}));
    QVERIFY(all.haloOnly);
    // The test sets no halation size; the width expected without one is the radius at 52, again
    // scaled by the picture size.
    QCOMPARE(all.halationSigma, float(::effectRadius(52) * 3000));
}

void FilmSwitchTest::effectRadius()
{
    // The slider runs geometrically from 0.001 at 0 to 0.05 at 100, so the middle is the square
    // root of 0.001 x 0.05, about 0.00707, and not the average. Values outside 0 to 100 are held
    // at the ends.
    QCOMPARE(::effectRadius(0), 0.001);
    QCOMPARE(::effectRadius(-10), ::effectRadius(0));
    QVERIFY(std::abs(::effectRadius(100) - 0.05) < 1e-12);
    QCOMPARE(::effectRadius(150), ::effectRadius(100));
    QVERIFY(std::abs(::effectRadius(50) - 0.00707) < 1e-5);
}

void FilmSwitchTest::sameFilmChangesNothing()
{
    Recipe r;
    // The default recipe is already on this film, so the switch returns it untouched. Both values
    // here would be cleared by a real change: the filter is unknown and no lab scanner is set.
    r.lensFilter = "stale";
    r.scanFilm = true;
    QCOMPARE(withFilmStock(r, QStringLiteral("kodak_portra_400"), *pack_), r);
}

void FilmSwitchTest::scanCorrectionFollowsTheDefault()
{
    Recipe r;
    r.filmStock = "kodak_gold_200_xpro";
    // The correction equals the old film's default, so it counts as not touched by the user and is
    // exchanged for the new film's default, here an empty one. Switching back brings the
    // cross-processing default in again.
    r.scanCorrection = defaultScanCorrection(QStringLiteral("kodak_gold_200_xpro"));
    const Recipe away = withFilmStock(r, QStringLiteral("kodak_gold_200"), *pack_);
    QCOMPARE(away.scanCorrection, ScanCorrection{});
    QCOMPARE(withFilmStock(away, QStringLiteral("kodak_gold_200_xpro"), *pack_).scanCorrection,
             (ScanCorrection{3, 0, 0, 0, 2, 0}));
    r.scanCorrection.density = 4; // the user's own correction stays both ways
    const Recipe kept = withFilmStock(r, QStringLiteral("kodak_gold_200"), *pack_);
    QCOMPARE(kept.scanCorrection.density, 4);
    QCOMPARE(withFilmStock(kept, QStringLiteral("kodak_gold_200_xpro"), *pack_).scanCorrection.density, 4);
}

void FilmSwitchTest::paperFollowsTheFilm_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("paper");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("expected");
    // The paper is kept because it suits the new film too, although it is not the one a colour
    // film gets when its paper has to be replaced.
    QTest::newRow("colour to colour keeps the paper") << "kodak_portra_400"
                                                      << "kodak_ektacolor_edge"
                                                      << "kodak_gold_200"
                                                      << "kodak_ektacolor_edge";
    QTest::newRow("colour to black and white") << "kodak_portra_400"
                                               << "kodak_portra_endura"
                                               << "bw_pan_400"
                                               << "bw_fibre_paper";
    QTest::newRow("black and white back to colour") << "bw_pan_400"
                                                    << "bw_fibre_paper"
                                                    << "kodak_portra_400"
                                                    << "kodak_portra_endura";
    // A cine film moves the recipe to its own print stock even from a colour paper that another
    // colour negative would have kept.
    QTest::newRow("to a cine film") << "kodak_portra_400"
                                    << "kodak_ektacolor_edge"
                                    << "cine_500t"
                                    << "cine_print";
    // The reverse also holds: the cine print is not kept for an ordinary colour negative.
    QTest::newRow("off a cine film onto its print") << "cine_500t"
                                                    << "cine_print"
                                                    << "kodak_portra_800"
                                                    << "kodak_portra_endura";
    // The slide film names no paper of its own, so there is nothing to move to and the old choice
    // waits for the next film.
    QTest::newRow("to a slide without a target") << "kodak_portra_400"
                                                 << "kodak_portra_endura"
                                                 << "kodak_ektachrome_100"
                                                 << "kodak_portra_endura";
    QTest::newRow("a slide keeps a black-and-white paper unused") << "bw_pan_400"
                                                                  << "bw_fibre_paper"
                                                                  << "kodak_ektachrome_100"
                                                                  << "bw_fibre_paper";
    // The black-and-white paper carried along by the slide is replaced here, so the paper's own
    // kind has to be looked at, not just the film being left.
    QTest::newRow("colour negative after that slide leaves it") << "kodak_ektachrome_100"
                                                                << "bw_fibre_paper"
                                                                << "kodak_gold_200_xpro"
                                                                << "kodak_portra_endura";
    QTest::newRow("colour after a slide on a colour paper keeps it") << "kodak_ektachrome_100"
                                                                     << "kodak_ektacolor_edge"
                                                                     << "kodak_gold_200"
                                                                     << "kodak_ektacolor_edge";
    // A paper that the pack does not know cannot be judged as fitting or not, so it is left alone.
    QTest::newRow("unknown paper stays") << "kodak_portra_400"
                                         << "no_such_paper"
                                         << "bw_pan_400"
                                         << "no_such_paper";
}

void FilmSwitchTest::paperFollowsTheFilm()
{
    QFETCH(QString, from);
    QFETCH(QString, paper);
    QFETCH(QString, to);
    QFETCH(QString, expected);
    Recipe r;
    r.filmStock = from.toStdString();
    r.printStock = paper.toStdString();
    QCOMPARE(QString::fromStdString(withFilmStock(r, to, *pack_).printStock), expected);
}

void FilmSwitchTest::gradeHalationScanAndLensFilter()
{
    Recipe r; // Portra: gradeDefault 115
    // The grade still equals the old film's default of 115, so it follows to the new film's 105.
    QCOMPARE(withFilmStock(r, QStringLiteral("bw_pan_400"), *pack_).grade, 105.0);
    r.grade = 120; // moved by the user: survives
    QCOMPARE(withFilmStock(r, QStringLiteral("bw_pan_400"), *pack_).grade, 120.0);

    r = Recipe{};
    const Recipe cine = withFilmStock(r, QStringLiteral("cine_500t"), *pack_);
    QVERIFY(cine.halationEnabled); // the cine stock turns halation on
    // Halation that the cine stock switched on goes off again when the recipe leaves that stock.
    QVERIFY(!withFilmStock(cine, QStringLiteral("kodak_portra_400"), *pack_).halationEnabled);

    // A negative sent to a lab scanner stays scanned on another negative.
    r.labScan = "noritsu_hs1800";
    // scanFilm is an optional: the negated checks below ask for an empty one, so a stored false
    // would fail them.
    r.scanFilm = true;
    QCOMPARE(withFilmStock(r, QStringLiteral("kodak_gold_200"), *pack_).scanFilm, std::optional<bool>(true));
    // A slide is a positive, so the choice to scan is cleared even though the lab scanner is still
    // set.
    QVERIFY(!withFilmStock(r, QStringLiteral("kodak_ektachrome_100"), *pack_).scanFilm);
    // An explicit false does not survive the change of negative either; the result is empty, not
    // false.
    r.scanFilm = false;
    QVERIFY(!withFilmStock(r, QStringLiteral("kodak_gold_200"), *pack_).scanFilm);
    Recipe instant = r;
    instant.filmStock = "instant_color";
    instant.scanFilm = false;
    // The instant film is a positive: the positive rule comes first and clears it.
    QVERIFY(!withFilmStock(instant, QStringLiteral("kodak_gold_200"), *pack_).scanFilm);
    // Without a lab scanner nothing keeps the scan choice alive, so even true is cleared. The same
    // goes for a film id that the pack does not have.
    r.labScan.clear();
    r.scanFilm = true;
    QVERIFY(!withFilmStock(r, QStringLiteral("kodak_gold_200"), *pack_).scanFilm);
    QVERIFY(!withFilmStock(r, QStringLiteral("missing"), *pack_).scanFilm);

    Recipe filtered;
    // The filter stays if the new film lists the same id and is removed if it does not, or if the
    // film is unknown.
    filtered.lensFilter = "80a";
    QCOMPARE(withFilmStock(filtered, QStringLiteral("kodak_portra_800"), *pack_).lensFilter,
             std::optional<std::string>("80a"));
    QVERIFY(!withFilmStock(filtered, QStringLiteral("kodak_gold_200"), *pack_).lensFilter);
    QVERIFY(!withFilmStock(filtered, QStringLiteral("no_such_film"), *pack_).lensFilter);
}

QTEST_GUILESS_MAIN(FilmSwitchTest)
#include "tst_filmswitch.moc"
