// Scanner profiles, the routes a recipe's film takes, the lab corrections,
// the slide scanner's dye model and slide fading.
#include "FilmTestData.h"
#include "film/FilmPack.h"
#include "film/ScanRoutes.h"
#include "film/SlideScanModel.h"

#include <QtTest>

#include <cmath>

namespace {

// Pins down how a scan is chosen and what it does to a recipe. The route functions decide from the
// recipe and the stock whether a lab scanner, a slide scanner, a print correction or none applies;
// the transforms then return changed copies of the recipe. Most tests use bare stocks with only
// type, support and stage set, and only the dye model needs the shipped pack. Expected values are
// written out as numbers or short sums, so a changed factor in the conversions shows up directly.
FilmStock stockOf(const char *type, const char *support, const char *stage = "filming")
{
    FilmStock s;
    s.type = QString::fromLatin1(type);
    s.support = QString::fromLatin1(support);
    s.stage = QString::fromLatin1(stage);
    return s;
}

// Lets a test table hold an optional bool as an int: negative is unset, 1 is true and any other
// value is false. Unset matters because the default route depends on the stock: negatives are
// printed and slides are scanned.
std::optional<bool> scanFilmOf(int v)
{
    return v < 0 ? std::nullopt : std::optional<bool>(v == 1);
}

// Indexes 0, 4 and 8 are the diagonal of the 3 by 3 matrix, hence i % 4 == 0. Every entry has to
// be within the tolerance of the identity, and each offset strictly below it.
bool nearIdentity(const SlideScanModel &m, float tolerance)
{
    for (int i = 0; i < 9; ++i)
        if (std::abs(m.matrix[size_t(i)] - (i % 4 == 0 ? 1.0f : 0.0f)) > tolerance)
            return false;
    return std::abs(m.offset[0]) < tolerance && std::abs(m.offset[1]) < tolerance &&
           std::abs(m.offset[2]) < tolerance;
}

} // namespace

// Qt Test pairs a slot with its table by name, so routes_data feeds routes and the two have to be
// renamed together.
class ScannersTest : public QObject {
    Q_OBJECT
private slots:
    void profileTables();
    void routes_data();
    void routes();
    void labScanTransforms();
    void corrections_data();
    void corrections();
    void slideScanModel();
    void slideFade_data();
    void slideFade();
};

void ScannersTest::profileTables()
{
    // The counts are fixed on purpose: adding or removing a profile has to be matched here.
    QCOMPARE(labScanners().size(), size_t(5));
    QCOMPARE(slideScanners().size(), size_t(3));
    const LabScanner *sp3000 = findLabScanner(QStringLiteral("frontier_sp3000"));
    QVERIFY(sp3000);
    QCOMPARE(sp3000->paper, QStringLiteral("fujifilm_crystal_archive_typeii"));
    QCOMPARE(sp3000->grade, -15.0);
    QCOMPARE(sp3000->shadowCmy, (std::array<double, 3>{4, 0, 0}));
    const LabScanner *epson = findLabScanner(QStringLiteral("epson_flatbed"));
    QCOMPARE(epson->saturation, -14.0);
    QCOMPARE(epson->highlightCmy, (std::array<double, 3>{0, -2, 2}));
    QCOMPARE(epson->scatter, 2.2);
    // An id that is empty or differs only in case finds nothing and gives a null pointer.
    QVERIFY(!findLabScanner(QString()));
    QVERIFY(!findLabScanner(QStringLiteral("Frontier_sp3000")));
    const SlideScanner *coolscan = findSlideScanner(QStringLiteral("coolscan_kodachrome"));
    QCOMPARE(coolscan->profileFilm, QStringLiteral("kodak_kodachrome_64"));
    QCOMPARE(coolscan->maxDensity, 4.2);
    // The same id exists in both tables with different data: as a lab scanner it carries
    // corrections and scatter, as a slide scanner a maximum density.
    QCOMPARE(findSlideScanner(QStringLiteral("epson_flatbed"))->maxDensity, 3.4);
    QCOMPARE(&labScanners(), &labScanners()); // made once
}

void ScannersTest::routes_data()
{
    // The first five columns are the input and the last four the expected result. The kind picks
    // the stock, and scanFilm is coded as scanFilmOf reads it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("scanFilm");
    QTest::addColumn<QString>("labScan");
    QTest::addColumn<QString>("slideScanner");
    QTest::addColumn<bool>("noFilm");
    QTest::addColumn<QString>("lab");
    QTest::addColumn<QString>("slide");
    QTest::addColumn<bool>("scanCorrected");
    QTest::addColumn<bool>("slideScanned");
    // With scanFilm unset a negative is printed, so the chosen lab is ignored and the print
    // correction applies.
    QTest::newRow("negative printed despite a lab") << "negative" << -1 << "noritsu_hs1800"
                                                    << "" << false << ""
                                                    << "" << true << false;
    QTest::newRow("negative lab scanned") << "negative" << 1 << "noritsu_hs1800"
                                          << "" << false << "noritsu_hs1800"
                                          << "" << false << false;
    // An id that matches no lab gives no scanner, but the film still counts as scanned, so the
    // print correction stays off.
    QTest::newRow("unknown lab") << "negative" << 1 << "no_such_lab"
                                 << "" << false << ""
                                 << "" << false << false;
    QTest::newRow("RAW Edit") << "negative" << 1 << "noritsu_hs1800"
                              << "" << true << ""
                              << "" << false << false;
    QTest::newRow("slide, scanner by default") << "positive" << -1 << ""
                                               << "coolscan" << false << ""
                                               << "coolscan" << false << true;
    QTest::newRow("slide printed") << "positive" << 0 << ""
                                   << "coolscan" << false << ""
                                   << "" << true << false;
    QTest::newRow("slide with a lab id") << "positive" << 1 << "noritsu_hs1800"
                                         << "" << false << ""
                                         << "" << false << true;
    // RAW Edit drops the scanner profile, yet isSlideScanned stays true. The two answers are
    // separate and one cannot stand in for the other.
    QTest::newRow("slide in RAW Edit still slide scanned") << "positive" << -1 << ""
                                                           << "coolscan" << true << ""
                                                           << "" << false << true;
    QTest::newRow("instant: nothing applies") << "instant" << 1 << "noritsu_hs1800"
                                              << "coolscan" << false << ""
                                              << "" << false << false;
    QTest::newRow("no stock") << "none" << 1 << "noritsu_hs1800"
                              << "coolscan" << false << ""
                              << "" << false << false;
}

void ScannersTest::routes()
{
    QFETCH(QString, kind);
    QFETCH(int, scanFilm);
    QFETCH(QString, labScan);
    QFETCH(QString, slideScanner);
    QFETCH(bool, noFilm);
    QFETCH(QString, lab);
    QFETCH(QString, slide);
    QFETCH(bool, scanCorrected);
    QFETCH(bool, slideScanned);
    // An instant stock is a positive on paper. The support alone sets it apart from a slide and
    // takes it out of every scan route.
    const FilmStock negative = stockOf("negative", "film"), positive = stockOf("positive", "film"),
                    instant = stockOf("positive", "paper");
    // Any other kind becomes a null stock, which the four route functions have to accept and
    // answer with "nothing applies".
    const FilmStock *stock = kind == QLatin1String("negative")   ? &negative
                             : kind == QLatin1String("positive") ? &positive
                             : kind == QLatin1String("instant")  ? &instant
                                                                 : nullptr;
    Recipe r;
    r.scanFilm = scanFilmOf(scanFilm);
    r.labScan = labScan.toStdString();
    r.slideScanner = slideScanner.toStdString();
    r.noFilm = noFilm;
    const LabScanner *l = labScannerFor(r, stock);
    const SlideScanner *s = slideScannerFor(r, stock);
    // A missing scanner becomes a null QString, which Qt treats as equal to the empty string in
    // the table.
    QCOMPARE(l ? l->id : QString(), lab);
    QCOMPARE(s ? s->id : QString(), slide);
    QCOMPARE(isScanCorrected(r, stock), scanCorrected);
    QCOMPARE(isSlideScanned(r, stock), slideScanned);
}

void ScannersTest::labScanTransforms()
{
    const FilmStock negative = stockOf("negative", "film");
    Recipe r;
    r.scanFilm = true;
    r.labScan = "epson_flatbed";
    r.saturation = -95;
    // The fields are density, cyan, magenta, yellow, contrast and saturation, in that order.
    r.scanCorrection = {12, 1, 2, 3, 1, -2};
    const Recipe print = asLabPrint(r, &negative);
    QCOMPARE(print.scanFilm, std::optional<bool>(false));
    QCOMPARE(print.printStock, std::string("kodak_portra_endura"));
    QCOMPARE(print.shadowCMY, (CmyTriple{5, 2, -4}));
    QCOMPARE(print.highlightCMY, (CmyTriple{0, -2, 2}));
    // The answer flips once the recipe has been through asLabPrint, so it matters whether the
    // question is asked before or after that step.
    QVERIFY(!isScanCorrected(r, &negative));
    QVERIFY(isScanCorrected(print, &negative)); // a lab scan has become a print

    const Recipe scanned = withLabScan(print, *findLabScanner(QStringLiteral("epson_flatbed")));
    // Starts from the default 115. The lab adds 0 and each point of contrast takes off 5, since a
    // lower grade is harder.
    QCOMPARE(scanned.grade, 115.0 + 0 - 5);
    // Twelve points of density correction make one unit of print density: 12 / 12 = 1.
    QCOMPARE(scanned.density, 1.0);
    // Cyan has no filter shift of its own here. It is folded into the other two: Y gets cyan minus
    // yellow, 1 - 3 = -2, and M gets cyan minus magenta, 1 - 2 = -1.
    QCOMPARE(scanned.filterShiftY, 1.0 - 3);
    QCOMPARE(scanned.filterShiftM, 1.0 - 2);
    QCOMPARE(scanned.toe, 0.35);
    QCOMPARE(scanned.shoulder, -0.25);
    QCOMPARE(scanned.scatterAmount, 2.2);
    // The scale is the square root of the amount, about 1.48 for 2.2, so the two always change
    // together.
    QCOMPARE(scanned.scatterScale, std::sqrt(2.2));
    QCOMPARE(scanned.saturation, -100.0); // -95 - 8 - 14, clamped

    Recipe plain;
    const Recipe camera = withLabScan(plain, *findLabScanner(QStringLiteral("camera_scan")));
    QCOMPARE(camera.scatterAmount, 0.8);
    QCOMPARE(camera.scatterScale, std::sqrt(0.8));
    QCOMPARE(camera.saturation, 0.0); // neither saturation set: untouched
    const Recipe noritsu = withLabScan(plain, *findLabScanner(QStringLiteral("noritsu_hs1800")));
    QCOMPARE(noritsu.scatterAmount, 1.0);
    // This lab softens the print by 10 grade points, from 115 to 125, and leaves the scatter at 1.
    QCOMPARE(noritsu.grade, 125.0);
}

void ScannersTest::corrections_data()
{
    QTest::addColumn<bool>("slide");
    QTest::addColumn<int>("scanFilm");
    QTest::addColumn<double>("grade");
    QTest::addColumn<double>("density");
    QTest::addColumn<double>("shiftY");
    QTest::addColumn<double>("shiftM");
    QTest::addColumn<double>("saturation");
    // Correction: density 6, cyan 2, magenta 1, yellow -1, contrast 2, saturation 3.
    QTest::newRow("printed negative") << false << -1 << 105.0 << 0.5 << 3.0 << 1.0 << 12.0;
    QTest::newRow("scanned negative: no correction") << false << 1 << 115.0 << 0.0 << 0.0 << 0.0 << 0.0;
    // A slide that is scanned uses stronger factors for density and color: 6 / 5 = 1.2, and shifts
    // 3.5 times those of a print, 3 * 3.5 = 10.5 and 1 * 3.5 = 3.5. Grade and saturation are the
    // same as for a print.
    QTest::newRow("slide read") << true << -1 << 105.0 << 1.2 << 10.5 << 3.5 << 12.0;
    QTest::newRow("slide printed") << true << 0 << 105.0 << 0.5 << 3.0 << 1.0 << 12.0;
}

void ScannersTest::corrections()
{
    QFETCH(bool, slide);
    QFETCH(int, scanFilm);
    QFETCH(double, grade);
    QFETCH(double, density);
    QFETCH(double, shiftY);
    QFETCH(double, shiftM);
    QFETCH(double, saturation);
    const FilmStock stock = stockOf(slide ? "positive" : "negative", "film");
    Recipe r;
    r.scanFilm = scanFilmOf(scanFilm);
    r.scanCorrection = {6, 2, 1, -1, 2, 3};
    // The engine's order: the print correction when printed, else the slide's.
    const Recipe out =
        isScanCorrected(r, &stock) ? withScanCorrection(r, &stock) : withSlideScanCorrection(r, &stock);
    QCOMPARE(out.grade, grade);
    QCOMPARE(out.density, density);
    QCOMPARE(out.filterShiftY, shiftY);
    QCOMPARE(out.filterShiftM, shiftM);
    QCOMPARE(out.saturation, saturation);

    Recipe empty;
    // A correction of all zeros has to return the recipe unchanged, field for field.
    QCOMPARE(withScanCorrection(empty, &stock), empty);
    QCOMPARE(defaultScanCorrection(QStringLiteral("kodak_gold_200_xpro")),
             (ScanCorrection{3, 0, 0, 0, 2, 0}));
    // A trailing space is enough to miss the entry. Ids are matched exactly, and a miss gives a
    // zero correction.
    QCOMPARE(defaultScanCorrection(QStringLiteral("kodak_gold_200_xpro ")), ScanCorrection{});
}

void ScannersTest::slideScanModel()
{
    FilmPack pack(filmtest::shippedPacks());
    const FilmStock &e6 = *pack.stock(QStringLiteral("kodak_ektachrome_100"));
    const FilmStock &kodachrome = *pack.stock(QStringLiteral("kodak_kodachrome_64"));
    const SlideScanner &coolscan = *findSlideScanner(QStringLiteral("coolscan"));
    const SlideScanner &kodachromeMode = *findSlideScanner(QStringLiteral("coolscan_kodachrome"));

    // The second argument is the film being read and the third the film the profile was made for.
    // When they are the same there is nothing to correct, so the matrix is the identity and the
    // offsets are zero.
    const SlideScanModel same = ::slideScanModel(coolscan, e6, e6);
    QVERIFY(nearIdentity(same, 1e-5f));
    // The floor is the transmittance at the scanner's maximum density: 10 to the power -4.2, about
    // 0.000063.
    QVERIFY(std::abs(same.floor - std::pow(10.0f, -4.2f)) < 1e-10f);
    QVERIFY(nearIdentity(::slideScanModel(kodachromeMode, kodachrome, kodachrome), 1e-5f));
    // A Kodachrome read through an E-6 profile is misread.
    QVERIFY(!nearIdentity(::slideScanModel(coolscan, kodachrome, e6), 0.02f));

    // Linearly dependent profile dyes keep the identity; the floor still follows.
    FilmStock flat = e6;
    // The densities are stored as 81 groups of three, one value per dye. Copying the second dye
    // over the third makes two dyes identical, so the 3 by 3 system has no inverse.
    for (size_t k = 0; k < 81; ++k)
        flat.channelDensity[3 * k + 2] = flat.channelDensity[3 * k + 1];
    const SlideScanModel degenerate =
        ::slideScanModel(*findSlideScanner(QStringLiteral("epson_flatbed")), e6, flat);
    QVERIFY(nearIdentity(degenerate, 1e-12f));
    QVERIFY(std::abs(degenerate.floor - std::pow(10.0f, -3.4f)) < 1e-9f);

    FilmStock noBase = e6;
    noBase.baseDensity.clear();
    // With the base densities cleared the function must not read from the empty list, and gives
    // exact zeros.
    QCOMPARE(scannerDensities(QStringLiteral("coolscan"), noBase).b, (std::array<double, 3>{0, 0, 0}));
}

void ScannersTest::slideFade_data()
{
    QTest::addColumn<QString>("stock");
    QTest::addColumn<double>("amount");
    QTest::addColumn<float>("cyan");
    QTest::addColumn<float>("magenta");
    QTest::addColumn<float>("yellow");
    // 150 gives the same result as 100 does for this kind of film, so the amount is capped at 100.
    QTest::newRow("E-6 beyond 100") << "kodak_ektachrome_100" << 150.0 << 0.5f << 0.1f << 0.375f;
    QTest::newRow("Kodachrome at 100") << "kodak_kodachrome_64" << 100.0 << 0.175f << 0.125f << 0.3f;
    // The capital letters keep this name from matching as Kodachrome, so it fades with the E-6
    // figures. Any unmatched name takes that path.
    QTest::newRow("case matters") << "Kodak_Kodachrome" << 100.0 << 0.5f << 0.1f << 0.375f;
    // A negative amount counts as 0 and gives no fade at all.
    QTest::newRow("none") << "kodak_ektachrome_100" << -5.0 << 0.0f << 0.0f << 0.0f;
}

void ScannersTest::slideFade()
{
    QFETCH(QString, stock);
    QFETCH(double, amount);
    QFETCH(float, cyan);
    QFETCH(float, magenta);
    QFETCH(float, yellow);
    const SlideFade f = slideFadeFor(stock, amount);
    QVERIFY(std::abs(f.cyan - cyan) < 1e-6f);
    QVERIFY(std::abs(f.magenta - magenta) < 1e-6f);
    QVERIFY(std::abs(f.yellow - yellow) < 1e-6f);
}

QTEST_GUILESS_MAIN(ScannersTest)
#include "tst_scanners.moc"
