// Building the film setup from a recipe on the shipped pack and on broken
// packs: the worked numbers, the roads, the neutral print and RAW Edit.
#include "FilmTestData.h"
#include "film/BuildFilmSetup.h"
#include "film/DigitalRoad.h"
#include "film/NeutralFilter.h"
#include "platform/Matrix3.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using filmtest::errorOf;

namespace {

// CIELAB a*, b* of a scene colour printed through film and paper with a
// filtration: the print simulation the neutral solver uses, fed by a colour.
std::pair<float, float> printedColour(FilmPack &pack, const FilmStock &film, const FilmStock &paper,
                                      const Float3 &rgb, const Float3 &filter)
{
    // The film is developed first and the paper exposed through its densities, so callers can keep
    // the filtration fixed and vary the colour, or the other way round.
    return printColourError(pack, film, paper, negativeDensityOf(pack, film, rgb, 0, 1, nullptr), filter);
}

} // namespace

// Tests that read a pack open a FilmPack of their own. What they share is the directory of broken
// packs and its path, written once by initTestCase() and only read afterwards. A slot ending in
// _data fills the rows for the slot of the same name without the ending, which QtTest then runs
// once per row.
class FilmSetupTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this slot by its name before the others, and a failure in it keeps the rest
    // from running.
    void initTestCase();
    void setupFacts();
    void preflashKeepsPaperWhite();
    void defaultRecipeOnTheShippedPack();
    void neutralFilterPrintsGreyGrey_data();
    void neutralFilterPrintsGreyGrey();
    void neutralPrintLooksLikeAColourPrint();
    void neutralSolverStaysInItsBox();
    void slideGreyViewsInItsTint_data();
    void slideGreyViewsInItsTint();
    void roads_data();
    void roads();
    void frameSize_data();
    void frameSize();
    void exposureGradients();
    void couplersAndGrain();
    void recipeDrivenBlocks();
    void colourSteps_data();
    void colourSteps();
    void failures_data();
    void failures();
    void rawEditFallsBackToTheDefaultStocks();
    void stockIdIsTheOneAskedFor();
    void digitalUniforms();
    void gamutMatricesTakeWhiteToWhite_data();
    void gamutMatricesTakeWhiteToWhite();
    void solve5x5Pivots();

private:
    // Held as a member because the directory is deleted with the object, and the broken packs have
    // to last until the final test has read them.
    QTemporaryDir broken_;
    QString brokenPack_;
};

void FilmSetupTest::initTestCase()
{
    // A failed QVERIFY returns from the function at once, so brokenPack_ is set only after the
    // packs have been written.
    QVERIFY(broken_.isValid());
    QVERIFY(filmtest::writeBrokenPacks(broken_.path()));
    // The pack sits one level below the temporary directory, so the id "../x" used by the failure
    // tests points at a file inside that directory and not somewhere else on the disk.
    brokenPack_ = QDir(broken_.path()).filePath(QStringLiteral("pack"));
}

// Highlight protection pre-flashes the paper: even at the top of the
// control the flash alone leaves paper white white, on every paper, while a
// faint highlight just under the paper's first density begins to print.
void FilmSetupTest::preflashKeepsPaperWhite()
{
    FilmPack pack(filmtest::shippedPacks());
    for (const StockInfo &paper : pack.printing) {
        Recipe r;
        // The film follows the paper's channel model: a black and white paper gets a black and
        // white film, the others a colour negative.
        r.filmStock = paper.channelModel == QLatin1String("bw") ? "bw_pan_400" : "kodak_gold_200";
        r.printStock = paper.stock.toStdString();
        // Returns the mean density of the three channels that the tone table gives for a raw
        // exposure plus the flash. It rebuilds the whole setup on each call and sets the flash
        // amount first, so the calls do not depend on their order.
        const auto printed = [&](double amount, double raw) {
            r.preflashExposure = amount;
            const FilmSetup s = buildFilmSetup(pack, r, 0, 600, 400).setup;
            const auto &flash = s.print.preflashRaw;
            // The small term keeps the logarithm finite when both the exposure and the flash are
            // zero: log10(1e-10) is -10, which the clamp below then brings into the table.
            const double logE = std::log10(raw + (flash.x + flash.y + flash.z) / 3.0 + 1e-10);
            // exposure.z is the log exposure of the table's first entry and exposure.w the step
            // between entries, so this is a position along a row. The clamp keeps it within the
            // 512 entries of the row.
            const double at = std::clamp((logE - s.print.exposure.z) / s.print.exposure.w, 0.0, 511.0);
            // Row 8 is the middle one of the table's 17 rows. Entries are four floats wide, and
            // the position is cut down to the entry below it, without interpolation.
            const float *d = &s.toneLut.data[size_t(8 * 512 + int(at)) * 4];
            return (d[0] + d[1] + d[2]) / 3.0;
        };
        // The paper's first density without a flash: where a faint highlight lies.
        double faint = 1e-4;
        // Climbs in steps of 5 percent and stops when the next step would print a density of 0.01
        // or more. Once the loop has run, faint itself still prints below that density.
        while (printed(0, faint * 1.05) < 0.01)
            faint *= 1.05;
        const QString name = paper.stock;
        QVERIFY2(printed(0.3, 0) <= 0.012, qPrintable(name));
        QVERIFY2(printed(0.045, 0) < 0.005, qPrintable(name));
        // Half the faint exposure lies under the paper's first density, so a gain here comes from
        // the flash lifting it. The next check caps that gain: the highlight may begin to show but
        // must stay below a density of 0.1.
        QVERIFY2(printed(0.3, faint / 2) > printed(0, faint / 2), qPrintable(name));
        QVERIFY2(printed(0.3, faint / 2) < 0.1, qPrintable(name));
    }
}

void FilmSetupTest::setupFacts()
{
    // 36 mm spread over 6000 pixels is 0.006 mm, or 6 um. The portrait case gives the same pitch,
    // because the longer pixel side is matched to the longer frame side whichever way the picture
    // is turned.
    QCOMPARE(pixelPitchUm(6000, 4000, 36, 24), 6.0f);
    QCOMPARE(pixelPitchUm(4000, 6000, 36, 24), 6.0f);
    // A side of zero pixels, as width or as height, gives the fixed pitch of 10 um instead of a
    // division by zero.
    QCOMPARE(pixelPitchUm(0, 4000, 36, 24), 10.0f);
    QCOMPARE(pixelPitchUm(100, 0, 36, 24), 10.0f);
    // Hashing no bytes returns the FNV-1a offset basis itself, and the single letter checks one
    // round of xor and multiply.
    QCOMPARE(fnv1a32(QByteArray()), 0x811C9DC5u);
    QCOMPARE(fnv1a32(QByteArrayLiteral("a")), 0xE40C292Cu);

    // A setup that nothing has filled in must already hold usable values, so the defaults are
    // checked without calling buildFilmSetup().
    const FilmSetup fresh;
    QCOMPARE(fresh.aspect, 1.0);
    QCOMPARE(fresh.digitalUniforms.tone3.y, 0.5f);
    QCOMPARE(fresh.basic.b.y, 0.5f);
    QCOMPARE(fresh.basic.b.w, 0.5f);
    QCOMPARE(fresh.halation.halationNBounces, 1);
    QCOMPARE(fresh.frameLongMm, 84.0);
    QCOMPARE(fresh.effects.glowThreshold, 0.5f);

    // Height 0 keeps the aspect at 1.
    FilmPack pack(filmtest::shippedPacks());
    QCOMPARE(buildFilmSetup(pack, Recipe{}, 0, 640, 0).setup.aspect, 1.0);
}

void FilmSetupTest::defaultRecipeOnTheShippedPack()
{
    FilmPack pack(filmtest::shippedPacks());
    const Recipe recipe;
    const PreparedLook look = buildFilmSetup(pack, recipe, 1.0f, 6000, 4000);
    const FilmSetup &s = look.setup;

    // The prepared look carries the recipe and exposure it was built from, unchanged, next to the
    // derived setup.
    QCOMPARE(look.recipe, recipe);
    QCOMPARE(look.exposureEv, 1.0f);
    QCOMPARE(s.width, 6000);
    QCOMPARE(s.height, 4000);
    QCOMPARE(s.name, QStringLiteral("kodak_portra_400"));
    QVERIFY(!s.digital);
    QCOMPARE(s.print.flags.w, 0);   // a negative is printed
    QCOMPARE(s.pixelPitchUm, 6.0f); // "35 mm" frame
    QCOMPARE(s.aspect, 1.5);
    // The 1 EV passed to the build doubles the exposure: 2 to the power of 1 is 2.
    QCOMPARE(s.film.scale.x, 2.0f);
    // The side of the film's colour table, which matches the 32 * 32 * 3 floats checked below.
    QCOMPARE(s.film.counts.x, 32);
    QCOMPARE(s.film.counts.y, 0);

    QCOMPARE(s.spectra.data.size(), size_t(1458));
    // 256 samples of the three layers: 256 * 3 = 768.
    QCOMPARE(s.densityCurves.data.size(), size_t(768));
    QCOMPARE(s.toneLut.width, 512u);
    QCOMPARE(s.toneLut.height, 17u);
    QCOMPARE(s.toneLut.data.size(), size_t(512 * 17 * 4));
    // The developed curves divide each gap between the 256 stock samples into 16 steps: 255 * 16 +
    // 1 = 4081, the last sample included.
    QCOMPARE(s.developedCurves.width, 4081u);
    QCOMPARE(s.tcLut.data.size(), size_t(32 * 32 * 3));
    QCOMPARE(s.toneShift.width, 2u); // no brightness, shadows or highlights
    QVERIFY(s.curveTable.empty());
    // A gradient takes three float4 entries. With no gradient in the recipe the buffer still holds
    // one gradient's worth, and the count of 0 below says that none of it is to be used.
    QCOMPARE(s.gradients.size(), size_t(3));
    QCOMPARE(s.film.counts.z, 0);

    // The print filtration is the neutral one; mid grey reaches the paper at
    // unit exposure (geometric mean of the three layers).
    QCOMPARE(look.printFilter[0], 0.0f);
    // The limits are strict here, so a filtration that had run into either end of its 0..400 range
    // would fail.
    QVERIFY(look.printFilter[1] > 0 && look.printFilter[1] < 400);
    QVERIFY(look.printFilter[2] > 0 && look.printFilter[2] < 400);
    QVERIFY(s.print.exposureFactorMidgray.x > 0);

    // The tone table rises from white paper to black with exposure.
    const auto &lut = s.toneLut.data;
    // The checks on this table read its first row only: entry 0 is the least exposure, entry 511
    // the greatest.
    QVERIFY(lut[0] < 0.2f);
    QVERIFY(lut[511 * 4] > 1.5f);
    // Checked on the second channel. Neighbouring entries may be equal, since the curve can be
    // flat at its ends, but density must not fall as exposure grows.
    for (int j = 1; j < 512; ++j)
        QVERIFY(lut[size_t(j) * 4 + 1] >= lut[size_t(j - 1) * 4 + 1]);
    QCOMPARE(lut[3], 1.0f);

    QVERIFY(s.couplersOn);
    QVERIFY(s.grainOn);
    QVERIFY(!s.halationOn); // the default recipe keeps halation off
    QCOMPARE(s.grainSamples, 4);
    QCOMPARE(s.selwyn.width, 3u);
    QCOMPARE(s.selwyn.height, 12u);
    QCOMPARE(s.encode.modes.x, 1);
}

void FilmSetupTest::neutralFilterPrintsGreyGrey_data()
{
    QTest::addColumn<QString>("film");
    QTest::addColumn<QString>("paper");
    QTest::addColumn<bool>("crossover");  // layers of unequal contrast: only mid grey is neutral
    QTest::addColumn<bool>("warmLights"); // light tones print yellow by design, shadows neutral
    QTest::newRow("default pair") << "kodak_portra_400"
                                  << "kodak_portra_endura" << false << false;
    QTest::newRow("first run pair") << "kodak_gold_200"
                                    << "kodak_ektacolor_edge" << false << true;
    QTest::newRow("lab scanner paper") << "kodak_portra_800"
                                       << "fujifilm_crystal_archive_typeii" << false << false;
    QTest::newRow("cross processed") << "kodak_gold_200_xpro"
                                     << "kodak_portra_endura" << true << false;
    QTest::newRow("tungsten cine in daylight") << "cine_500t"
                                               << "cine_print" << true << false;
}

void FilmSetupTest::neutralFilterPrintsGreyGrey()
{
    QFETCH(QString, film);
    QFETCH(QString, paper);
    QFETCH(bool, crossover);
    QFETCH(bool, warmLights);
    FilmPack pack(filmtest::shippedPacks());
    const FilmStock &f = *pack.stock(film);
    const FilmStock &p = *pack.stock(paper);
    const Float3 filter = solveNeutralFilter(pack, f, p);
    // The first of the three filters stays at 0, and the solver balances with the other two, which
    // are the ones checked against the range.
    QCOMPARE(filter[0], 0.0f);
    QVERIFY(filter[1] >= 0 && filter[1] <= 400);
    QVERIFY(filter[2] >= 0 && filter[2] <= 400);
    // 0.184 is the mid grey the solver balances for, hence the very tight limit of 0.005 on the
    // distance from neutral in the a*, b* plane.
    const auto [a, b] = printedColour(pack, f, p, {0.184f, 0.184f, 0.184f}, filter);
    QVERIFY2(std::hypot(a, b) < 0.005f, qPrintable(QStringLiteral("a* %1 b* %2").arg(a).arg(b)));
    // Greys two stops away print close to neutral too (within a just
    // noticeable difference or so).
    if (crossover)
        return;
    // 0.05 is about 1.9 stops below the 0.184 mid grey and 0.5 about 1.4 stops above it. The
    // filtration is not solved again for them, so they show how well the layers keep together away
    // from mid grey.
    for (const float grey : {0.05f, 0.5f}) {
        const auto [ga, gb] = printedColour(pack, f, p, {grey, grey, grey}, filter);
        const QString text = QStringLiteral("grey %1: a* %2 b* %3").arg(grey).arg(ga).arg(gb);
        // Positive b* is yellow. A warm pair has to show that tint in the light grey, between 2
        // and 10, with little red or green. Its dark grey falls to the ordinary limit in the other
        // branch.
        if (warmLights && grey > 0.184f)
            QVERIFY2(gb > 2.0f && gb < 10.0f && std::abs(ga) < 3.0f, qPrintable(text));
        else
            QVERIFY2(std::hypot(ga, gb) < 4.0f, qPrintable(text));
    }
}

void FilmSetupTest::neutralPrintLooksLikeAColourPrint()
{
    FilmPack pack(filmtest::shippedPacks());
    const FilmStock &film = *pack.stock(QStringLiteral("kodak_portra_400"));
    const FilmStock &paper = *pack.stock(QStringLiteral("kodak_portra_endura"));
    // One filtration, found for grey, serves all three colours below, so the differences between
    // them come from the film and the paper and not from a new balance.
    const Float3 filter = neutralFilterFor(pack, film, paper);
    // Working-space primaries print with the hues they have: red warm,
    // green green, blue blue.
    const auto [ra, rb] = printedColour(pack, film, paper, {0.4f, 0.08f, 0.08f}, filter);
    const auto [ga, gb] = printedColour(pack, film, paper, {0.08f, 0.3f, 0.08f}, filter);
    const auto [ba, bb] = printedColour(pack, film, paper, {0.08f, 0.08f, 0.4f}, filter);
    // In CIELAB +a* is red, -a* green, +b* yellow and -b* blue, so each colour is checked on the
    // axis that names it. Red also needs a positive b* to count as warm.
    QVERIFY2(ra > 10 && rb > 0, qPrintable(QStringLiteral("red %1 %2").arg(ra).arg(rb)));
    QVERIFY2(ga < -10, qPrintable(QStringLiteral("green %1 %2").arg(ga).arg(gb)));
    QVERIFY2(bb < -10, qPrintable(QStringLiteral("blue %1 %2").arg(ba).arg(bb)));
}

void FilmSetupTest::slideGreyViewsInItsTint_data()
{
    QTest::addColumn<QString>("film");
    QTest::addColumn<int>("tint"); // -1 cool (more blue than red), 1 warm
    QTest::newRow("E-6") << "kodak_ektachrome_100" << -1;
    QTest::newRow("Kodachrome") << "kodak_kodachrome_64" << 1;
    QTest::newRow("instant") << "instant_color" << 1;
}

void FilmSetupTest::slideGreyViewsInItsTint()
{
    QFETCH(QString, film);
    QFETCH(int, tint);
    // Viewed unprinted, a slide's mid grey under its viewing light, with the
    // base normalised to the light's white, is close to neutral, leaning the
    // way the stock is known for: Ektachrome a touch cool, Kodachrome and
    // instant prints warm.
    FilmPack pack(filmtest::shippedPacks());
    Recipe r;
    r.filmStock = film.toStdString();
    const PreparedLook look = buildFilmSetup(pack, r, 0, 64, 64);
    // Makes sure the recipe took the unprinted road, because the sums below imitate viewing the
    // film directly.
    QCOMPARE(look.setup.print.flags.w, 1);
    const FilmStock &stock = *pack.stock(film);
    // One density per wavelength sample for mid grey, the same input that the printed tests hand
    // to the paper.
    const std::vector<float> density =
        negativeDensityOf(pack, stock, {0.184f, 0.184f, 0.184f}, 0, 1, nullptr);
    const std::vector<float> &light = pack.illuminant(stock.viewingIlluminant);
    const std::vector<float> &cmfs = pack.tables.cmfs;
    double xyz[3] = {0, 0, 0};
    for (size_t k = 0; k < 81; ++k) {
        // Samples the stock marks as not valid are left out of the sum.
        if (stock.spectralValid[k] == 0)
            continue;
        // Density is a base 10 logarithm of absorption, so a density of 1 lets a tenth of the
        // viewing light through.
        const double t = std::pow(10.0, -double(density[k])) * light[k];
        // The colour matching functions are interleaved, three values for each wavelength, which
        // accumulate into X, Y and Z.
        for (size_t c = 0; c < 3; ++c)
            xyz[c] += t * cmfs[3 * k + c];
    }
    const float yn = pack.illuminantY(stock.viewingIlluminant);
    // The setup's output matrix already holds the base normalisation.
    const PrintUniforms &p = look.setup.print;
    // Dividing by the illuminant's Y makes the result relative to the viewing light, so its
    // absolute strength drops out.
    const float x = float(xyz[0] / yn), y = float(xyz[1] / yn), z = float(xyz[2] / yn);
    // The matrix is stored by columns: xyzToRGB0 holds what X adds to red, green and blue. Reading
    // the vectors as rows would transpose it.
    const float rgb[3] = {p.xyzToRGB0.x * x + p.xyzToRGB1.x * y + p.xyzToRGB2.x * z,
                          p.xyzToRGB0.y * x + p.xyzToRGB1.y * y + p.xyzToRGB2.y * z,
                          p.xyzToRGB0.z * x + p.xyzToRGB1.z * y + p.xyzToRGB2.z * z};
    const float mean = (rgb[0] + rgb[1] + rgb[2]) / 3;
    const QString text = QStringLiteral("%1 %2 %3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2]);
    // Each channel has to stay within 15 percent of the mean, which bounds the tint before its
    // direction is checked.
    for (const float channel : rgb)
        QVERIFY2(std::abs(channel / mean - 1.0f) < 0.15f, qPrintable(text));
    // Red minus blue relative to the mean, so positive is warm. Multiplying by the tint's sign
    // lets one check serve both directions: a lean of -0.06 on a cool stock gives 0.06, which
    // passes the 0.04 limit.
    const float lean = (rgb[0] - rgb[2]) / mean;
    QVERIFY2(lean * float(tint) > 0.04f, qPrintable(text));
    QVERIFY(mean > 0.02f && mean < 0.5f); // a mid tone, neither clear nor black
}

void FilmSetupTest::neutralSolverStaysInItsBox()
{
    FilmPack pack(filmtest::shippedPacks());
    const FilmStock &film = *pack.stock(QStringLiteral("kodak_portra_400"));
    // A paper that sees nothing: the colour error cannot move, the solver
    // stops at once where it started.
    FilmStock blind = *pack.stock(QStringLiteral("kodak_portra_endura"));
    // Changes a copy of the stock, so the pack's own paper keeps its sensitivities.
    std::fill(blind.sensitivity.begin(), blind.sensitivity.end(), 0.0f);
    // 65 and 55 are the solver's starting filtration. If that start is changed, this expectation
    // has to change with it.
    QCOMPARE(solveNeutralFilter(pack, film, blind), (Float3{0, 65, 55}));
    // A paper blind to blue can never be balanced: the solver gives up
    // within its steps and inside 0..400.
    FilmStock noBlue = *pack.stock(QStringLiteral("kodak_portra_endura"));
    // Sensitivities are stored three to a wavelength, so index 3 * k + 2 is the blue one at each
    // of the 81 samples.
    for (size_t k = 0; k < 81; ++k)
        noBlue.sensitivity[3 * k + 2] = 0;
    const Float3 f = solveNeutralFilter(pack, film, noBlue);
    // With no balance to reach, the exact filtration is not specified. Only the range is checked.
    QVERIFY(f[1] >= 0 && f[1] <= 400 && f[2] >= 0 && f[2] <= 400);
}

void FilmSetupTest::roads_data()
{
    QTest::addColumn<QString>("film");
    QTest::addColumn<int>("scanFilm"); // -1 unset
    QTest::addColumn<QString>("slideScanner");
    QTest::addColumn<int>("scanRoad");
    QTest::addColumn<int>("scannerUsed");
    // Left unset, scanFilm lets the stock decide: a negative is printed and a slide is viewed.
    QTest::newRow("negative printed") << "kodak_portra_400" << -1 << "" << 0 << 0;
    QTest::newRow("negative scanned") << "kodak_portra_400" << 1 << "" << 1 << 0;
    QTest::newRow("slide viewed") << "kodak_ektachrome_100" << -1 << "" << 1 << 0;
    QTest::newRow("slide on a scanner") << "kodak_kodachrome_64" << -1 << "coolscan" << 1 << 1;
    // A slide scanner takes effect only on the scan road, so printing the slide leaves the chosen
    // scanner unused.
    QTest::newRow("slide printed") << "kodak_ektachrome_100" << 0 << "coolscan" << 0 << 0;
    // An instant picture is its own final image, so asking for a print does not move it off the
    // scan road.
    QTest::newRow("instant ignores scanFilm") << "instant_color" << 0 << "" << 1 << 0;
    QTest::newRow("black and white") << "bw_pan_400" << -1 << "" << 0 << 0;
}

void FilmSetupTest::roads()
{
    QFETCH(QString, film);
    QFETCH(int, scanFilm);
    QFETCH(QString, slideScanner);
    QFETCH(int, scanRoad);
    QFETCH(int, scannerUsed);
    FilmPack pack(filmtest::shippedPacks());
    Recipe r;
    r.filmStock = film.toStdString();
    if (film == QLatin1String("bw_pan_400"))
        r.printStock = "bw_fibre_paper";
    // For -1 the field is left untouched, because unset and false differ: an explicit false sends
    // a slide to the paper.
    if (scanFilm >= 0)
        r.scanFilm = scanFilm == 1;
    r.slideScanner = slideScanner.toStdString();
    r.glareEnabled = true;
    r.glareAmount = 5;
    r.slideFade = 150;
    const FilmSetup s = buildFilmSetup(pack, r, 0, 300, 200).setup;
    QCOMPARE(s.print.flags.w, scanRoad);
    // The glare of 5 in the recipe is a percentage and arrives as 0.05 on the print road.
    QCOMPARE(s.print.flags2.z, scannerUsed);
    // No viewing glare on the scan road, whatever the recipe says.
    QCOMPARE(s.print.grades.z, scanRoad ? 0.0f : 0.05f);
    // Fading applies to slides on the scan road. Negatives, instant pictures and slides that are
    // printed keep a fade of 0 although the recipe asks for one.
    const bool fades =
        scanRoad && film != QLatin1String("instant_color") && film != QLatin1String("kodak_portra_400");
    // The same recipe value lands in different fields: slide.w becomes 0.3 for Kodachrome and
    // slide.y becomes 0.5 for the other slide.
    if (fades && film.contains(QLatin1String("kodachrome")))
        QCOMPARE(s.print.slide.w, 0.3f);
    else if (fades)
        QCOMPARE(s.print.slide.y, 0.5f);
    else
        QCOMPARE(s.print.slide.y, 0.0f);
    // The value is about 6.3e-5, so the tolerance has to be absolute and very small to tell it
    // from zero.
    if (scannerUsed)
        QVERIFY(qAbs(s.print.slide.x - std::pow(10.0f, -4.2f)) < 1e-9f);
    QCOMPARE(s.monochrome, film == QLatin1String("bw_pan_400"));
    QCOMPARE(s.film.counts.y, film == QLatin1String("bw_pan_400") ? 1 : 0);
}

void FilmSetupTest::frameSize_data()
{
    QTest::addColumn<QString>("film");
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("longMm");
    QTest::addColumn<double>("shortMm");
    QTest::newRow("35 mm") << "kodak_portra_400"
                           << "35 mm" << 36.0 << 24.0;
    // The format is matched by its exact text. Without the blank it is not recognised and gets the
    // same 84 by 56 mm frame as "120".
    QTest::newRow("no blank is not 35 mm") << "kodak_portra_400"
                                           << "35mm" << 84.0 << 56.0;
    QTest::newRow("medium format") << "kodak_portra_400"
                                   << "120" << 84.0 << 56.0;
    // This stock carries its own frame size, which takes precedence over the format in the recipe.
    QTest::newRow("stock frame wins") << "kodak_gold_200"
                                      << "120" << 36.0 << 24.0;
    QTest::newRow("instant frame") << "instant_color"
                                   << "35 mm" << 79.0 << 77.0;
}

void FilmSetupTest::frameSize()
{
    QFETCH(QString, film);
    QFETCH(QString, format);
    QFETCH(double, longMm);
    QFETCH(double, shortMm);
    FilmPack pack(filmtest::shippedPacks());
    Recipe r;
    r.filmStock = film.toStdString();
    r.filmFormat = format.toStdString();
    const FilmSetup s = buildFilmSetup(pack, r, 0, 3000, 2000).setup;
    QCOMPARE(s.frameLongMm, longMm);
    QCOMPARE(s.frameShortMm, shortMm);
    // The pitch must come from the frame just chosen: 3000 pixels give 12 um on a 36 mm frame and
    // 28 um on an 84 mm one.
    QCOMPARE(s.pixelPitchUm, pixelPitchUm(3000, 2000, longMm, shortMm));
}

void FilmSetupTest::exposureGradients()
{
    FilmPack pack(filmtest::shippedPacks());
    Recipe r;
    ExposureGradient linear;
    linear.points = {PointD{0.5, 0.25}, PointD{0.5, 0.75}, PointD{0, 0}};
    linear.exposureEV = -1;
    ExposureGradient oval = linear;
    oval.shape = 1;
    oval.pointCount = 3;
    oval.points[2] = {0.75, 0.5};
    oval.inverted = true;
    oval.feather = 0.2;
    ExposureGradient ovalTooFew = oval;
    ovalTooFew.pointCount = 2;
    ExposureGradient off = linear;
    off.enabled = false;
    ExposureGradient zero = linear;
    zero.exposureEV = 0;
    // The first three are dropped: one is switched off, one has no exposure change and one is an
    // oval with two points where three are needed. The setup's list therefore starts with linear,
    // followed by oval.
    r.exposureGradients = {off, zero, ovalTooFew, linear, oval};
    for (int i = 0; i < 8; ++i)
        r.exposureGradients.push_back(linear); // beyond the eighth are ignored
    const FilmSetup s = buildFilmSetup(pack, r, 0, 400, 200).setup;
    QCOMPARE(s.film.counts.z, 8);
    // Eight gradients of three entries each make 24. Linear fills entries 0 to 2 and oval 3 to 5.
    QCOMPARE(s.gradients.size(), size_t(24));
    // Points are fractions of the picture and become pixels of the 400 by 200 frame: 0.5 * 400 =
    // 200, 0.25 * 200 = 50 and 0.75 * 200 = 150.
    QCOMPARE(s.gradients[0], (float4{200, 50, 200, 150}));
    QCOMPARE(s.gradients[1], (float4{}));
    // The third entry holds exposure, shape, feather and inversion, in that order. The 0.5 is the
    // default feather, since linear does not set one.
    QCOMPARE(s.gradients[2], (float4{-1, 0, 0.5f, 0}));
    // The oval's third point: 0.75 * 400 = 300 and 0.5 * 200 = 100.
    QCOMPARE(s.gradients[4], (float4{300, 100, 0, 0}));
    QCOMPARE(s.gradients[5], (float4{-1, 1, 0.2f, 1}));
}

void FilmSetupTest::couplersAndGrain()
{
    FilmPack pack(filmtest::shippedPacks());
    Recipe r;
    r.couplersAmount = 0;
    const FilmSetup none = buildFilmSetup(pack, r, 0, 64, 64).setup;
    QVERIFY(!none.couplersOn);
    QCOMPARE(none.couplers.matrix0, (float4{}));
    QCOMPARE(none.couplers.matrix2, (float4{}));
    // With no inhibition the developed curves are the plain fine curves:
    // every 16th sample is a stock sample.
    for (size_t i = 0; i < 256; ++i)
        for (size_t c = 0; c < 3; ++c)
            QCOMPARE(none.developedCurves.data[i * 16 * 3 + c], none.densityCurves.data[i * 3 + c]);

    // Starts again from the defaults, or the couplers switched off above would stay off and the
    // matrix check below would fail.
    r = Recipe{};
    r.grainEnabled = true;
    r.halationEnabled = true;
    const FilmSetup on = buildFilmSetup(pack, r, 0, 64, 64).setup;
    QVERIFY(on.halationOn);
    QCOMPARE(on.halation.halationNBounces, 3);
    QVERIFY(on.edgeScale.width > 1); // the stock names an edge gain reference
    QCOMPARE(on.develop.axis.z, 1.0f);
    QCOMPARE(on.develop.axis.w, 0.6f);
    QVERIFY(on.couplers.matrix0.x > 0);

    // A pushed or pulled negative: more grain when underexposed, less when
    // over, within the 0.6..2.5 limits; a wild offset counts as +-4 stops.
    struct Push {
        // The expected grain amount as a multiple of the amount without a push.
        double stops, grainFactor;
    };
    // The factor is 2 to the power of -0.42 per stop, so -2 stops give 2^0.84, about 1.79. An
    // offset of -9 counts as -4, where 2^1.68 is about 3.2 and is cut to 2.5. An offset of 9
    // counts as 4, where 2^-1.68 is about 0.31 and is raised to 0.6.
    for (const Push &p :
         {Push{-2, std::pow(2.0, 0.84)}, Push{1, std::pow(2.0, -0.42)}, Push{-9, 2.5}, Push{9, 0.6}}) {
        // Copying the recipe behind the reference setup leaves the exposure offset as the only
        // difference, so the ratio of the two grain amounts measures the push alone.
        Recipe pushed = r;
        pushed.negativeExposureOffset = p.stops;
        const FilmSetup s = buildFilmSetup(pack, pushed, 0, 64, 64).setup;
        QVERIFY2(std::abs(s.grainAmount - on.grainAmount * p.grainFactor) < 1e-6 * on.grainAmount,
                 qPrintable(QString("push %1").arg(p.stops)));
    }
}

void FilmSetupTest::recipeDrivenBlocks()
{
    FilmPack pack(filmtest::shippedPacks());
    Recipe r;
    // Several values here lie beyond the end of their control, to show that the setup limits them
    // and does not pass them on.
    r.vibrance = 150;
    r.saturation = -30;
    r.filmBasic.contrast = 250;
    r.filmBasic.deepness = 50;
    r.filmBasic.wideExposure = 5;
    r.outputColorSpace = "ProPhoto RGB";
    r.dust.seed = 77;
    r.vignette = 10;
    r.effects = GlowLook{};
    r.lensFilter = "80a";
    r.curves = PrintCurves{};
    const PreparedLook look = buildFilmSetup(pack, r, 0, 120, 80);
    const FilmSetup &s = look.setup;
    // Vibrance 150 is held at 100, giving 1.0 / 0.6. Saturation -30 is within range and becomes
    // -0.3 / 0.6, or -0.5.
    QCOMPARE(s.presence, (float4{float(1.0 / 0.6), float(-0.3 / 0.6), 0, 0}));
    // The contrast of 250 is limited to 1, and the wide exposure of 5 ends as 2 further down. The
    // deepness of 50 is within range and enters as 0.5.
    QCOMPARE(s.basic.a.x, 1.0f);
    QCOMPARE(s.basic.c.x, 0.5f * 0.08f / 0.6f);
    QCOMPARE(s.basic.d.x, 2.0f);
    QCOMPARE(s.encode.modes, (int4{2, 0, 1, 0}));
    QCOMPARE(s.encode.columns, (float4{1, 0, 0, 1}));
    QCOMPARE(s.dustSeed, 77u);
    QCOMPARE(s.dustAmount, 0.0);
    QVERIFY(s.localMapOn);
    QCOMPARE(s.print.flags.y, 1);
    QVERIFY(s.effectsOn);          // the default look blooms
    QVERIFY(s.curveTable.empty()); // straight curves do nothing
    // The lens filter's own table replaces the stock's.
    const FilmStock &film = *pack.stock(QStringLiteral("kodak_portra_400"));
    QCOMPARE(s.tcLut.data, pack.tcLut(film, film.lensFilter(QStringLiteral("80a"))));
    // Shows that the filter really changes the table. Without this, the comparison above would
    // also pass if both tables were the same.
    QVERIFY(s.tcLut.data != pack.tcLut(film, nullptr));

    Recipe curved;
    curved.curves = PrintCurves{};
    // Raising the middle point from 0.5 to 0.6 bends the curve, unlike the straight one above that
    // left the table empty.
    curved.curves->rgb = {{0, 0}, {0.5, 0.6}, {1, 1}};
    QVERIFY(buildFilmSetup(pack, curved, 0, 8, 8).setup.curveTable.size() >= 4096 * 3);
    Recipe parametric;
    parametric.parametricCurve.darks = 20;
    QVERIFY(!buildFilmSetup(pack, parametric, 0, 8, 8).setup.curveTable.empty());
    Recipe graded;
    graded.colorGrade.shadows.saturation = 20;
    // Grading alone fills exactly 4096 entries of three channels, whereas point curves may need
    // more, hence the lower bound used above.
    QCOMPARE(buildFilmSetup(pack, graded, 0, 8, 8).setup.curveTable.size(), size_t(4096 * 3));
    Recipe digital = curved;
    // Only the point curves stay out of the table on this road. colourSteps() shows that grading
    // still fills it there.
    digital.noFilm = true; // RAW Edit reads its own curves
    QVERIFY(buildFilmSetup(pack, digital, 0, 8, 8).setup.curveTable.empty());
}

void FilmSetupTest::colourSteps_data()
{
    QTest::addColumn<bool>("digital");
    // The values are bits that can be added together: 5 is 1 + 4, grading and calibration at once.
    QTest::addColumn<int>("asks"); // 1 grading wheel, 2 wheel hue only, 4 calibration, 8 shadows tint
    for (const bool digital : {false, true}) {
        const char *road = digital ? "RAW Edit" : "Film Edit";
        QTest::addRow("%s, neither", road) << digital << 0;
        QTest::addRow("%s, a wheel's hue alone does nothing", road) << digital << 2;
        QTest::addRow("%s, grading", road) << digital << 1;
        QTest::addRow("%s, calibration", road) << digital << 4;
        QTest::addRow("%s, shadows tint", road) << digital << 8;
        QTest::addRow("%s, both", road) << digital << 5;
    }
}

// Grading bends the curve table and calibration turns the camera matrix; both
// run, so nothing is recorded as skipped.
void FilmSetupTest::colourSteps()
{
    QFETCH(bool, digital);
    QFETCH(int, asks);
    FilmPack pack(filmtest::shippedPacks());
    Recipe r;
    r.noFilm = digital;
    // The baseline on the same road, since the matrix holds a real conversion even without
    // calibration and can only be judged by whether it changes.
    const FilmSetup plain = buildFilmSetup(pack, r, 0, 8, 8).setup;
    if (asks & 1)
        r.colorGrade.highlights.luminance = -10;
    if (asks & 2)
        r.colorGrade.midtones.hue = 200;
    if (asks & 4)
        r.calibration.blueSaturation = 30;
    if (asks & 8)
        r.calibration.shadowsTint = 12;
    const FilmSetup s = buildFilmSetup(pack, r, 0, 8, 8).setup;
    // Bits 1 and 8 fill the curve table. The shadows tint belongs to the calibration settings but
    // acts through this table, so it must leave the matrix alone. For asks = 5 the table is filled
    // and the matrix differs too.
    QCOMPARE(s.curveTable.empty(), !(asks & (1 | 8)));
    // Each road keeps its camera matrix in a different block, so the three columns are collected
    // into a list that can be compared as a whole.
    const auto matrixOf = [digital](const FilmSetup &f) {
        return digital ? QList<float4>{f.digitalUniforms.workingToOutput0, f.digitalUniforms.workingToOutput1,
                                       f.digitalUniforms.workingToOutput2}
                       : QList<float4>{f.film.rgbToXYZ0, f.film.rgbToXYZ1, f.film.rgbToXYZ2};
    };
    QCOMPARE(matrixOf(s) != matrixOf(plain), bool(asks & 4));
}

void FilmSetupTest::failures_data()
{
    QTest::addColumn<QString>("film");
    QTest::addColumn<QString>("paper");
    QTest::addColumn<bool>("rawEdit");
    QTest::addColumn<QString>("error");
    QTest::newRow("paper as film") << "kodak_portra_endura"
                                   << "kodak_portra_endura" << false
                                   << "kodak_portra_endura is not a film for the camera";
    // The film loads, and the paper's id is the one without a file in the pack, so the error has
    // to name the paper.
    QTest::newRow("film as paper") << "kodak_portra_400"
                                   << "missing_stock" << false << "cannot open %1/missing_stock.json";
    QTest::newRow("short table") << "short_table"
                                 << "kodak_portra_endura" << false << "short_table.tclut has the wrong size";
    QTest::newRow("short log exposure")
        << "short_log"
        << "kodak_portra_endura" << false << "short_log: a pack's tables are not the sizes the engine reads";
    QTest::newRow("no table channels")
        << "no_channels"
        << "kodak_portra_endura" << false << "no_channels: a tcLut has to have three channels";
    QTest::newRow("escaping id") << "../x"
                                 << "kodak_portra_endura" << false << "cannot open %1/../x.json";
    // The error names the table file that the stock refers to, huge.tclut, and not the stock's own
    // id.
    QTest::newRow("huge table") << "huge_table"
                                << "kodak_portra_endura" << false << "huge.tclut has the wrong size";
}

void FilmSetupTest::failures()
{
    QFETCH(QString, film);
    QFETCH(QString, paper);
    QFETCH(bool, rawEdit);
    QFETCH(QString, error);
    FilmPack pack(brokenPack_);
    Recipe r;
    r.filmStock = film.toStdString();
    r.printStock = paper.toStdString();
    r.noFilm = rawEdit;
    // The pack's path is only known at run time, so the rows carry a %1 for it. Texts without the
    // mark are left alone, because QString::arg() warns when it finds nothing to replace.
    if (error.contains(QLatin1String("%1")))
        error = error.arg(brokenPack_);
    // The whole message is compared, so rewording an error in the engine needs the row changed as
    // well.
    QCOMPARE(errorOf([&] { buildFilmSetup(pack, r, 0, 32, 32); }), error);
}

void FilmSetupTest::rawEditFallsBackToTheDefaultStocks()
{
    FilmPack pack(brokenPack_);
    // Four ways for a film to be unusable: a paper's id, a table of the wrong size, an id with no
    // file and an id that leads out of the pack. The paper's id is unusable each time as well.
    for (const char *film : {"kodak_portra_endura", "short_table", "missing_stock", "../x"}) {
        Recipe r;
        r.noFilm = true;
        r.filmStock = film;
        r.printStock = "no_such_paper";
        const PreparedLook look = buildFilmSetup(pack, r, 0, 32, 32);
        QVERIFY(look.setup.digital);
        QCOMPARE(look.setup.name, QStringLiteral("kodak_portra_400"));
        QCOMPARE(look.recipe, r); // the user's choice is kept
        QVERIFY(!look.setup.grainOn && !look.setup.halationOn && !look.setup.couplersOn);
    }
    // Film Edit keeps the error.
    Recipe film;
    film.filmStock = "kodak_portra_endura";
    QCOMPARE(errorOf([&] { buildFilmSetup(pack, film, 0, 32, 32); }),
             QStringLiteral("kodak_portra_endura is not a film for the camera"));
}

void FilmSetupTest::stockIdIsTheOneAskedFor()
{
    // The file says "someone_else"; the setup's name (and so the grain seed
    // the renderer checks) follows the id the recipe loaded it by.
    FilmPack pack(brokenPack_);
    Recipe r;
    r.filmStock = "wrong_name";
    const FilmSetup s = buildFilmSetup(pack, r, 0, 32, 32).setup;
    QCOMPARE(s.name, QStringLiteral("wrong_name"));
    // Hashing the setup's name and hashing the recipe's id must give the same number, or a seed
    // made from one would not match the other.
    QCOMPARE(fnv1a32(s.name.toUtf8()), fnv1a32(QByteArray::fromStdString(r.filmStock)));
}

void FilmSetupTest::gamutMatricesTakeWhiteToWhite_data()
{
    QTest::addColumn<QString>("space");
    QTest::addColumn<bool>("digital");
    // Four output spaces on two roads give eight rows.
    for (const char *space : {"sRGB", "Display P3", "ITU-R BT.2020", "ProPhoto RGB"})
        for (bool digital : {false, true})
            QTest::addRow("%s, %s", space, digital ? "digital road" : "film") << space << digital;
}

// Oklab's grey axis is the LMS diagonal: the output's white must land on it
// and come back as equal RGB, or near-white greys start outside the gamut and
// are searched (the pack's D65 white sits a little off the CIE's, which gave
// 1.00086, 0.99980, 0.99948 for white).
void FilmSetupTest::gamutMatricesTakeWhiteToWhite()
{
    QFETCH(QString, space);
    QFETCH(bool, digital);
    FilmPack pack(filmtest::shippedPacks());
    Recipe r;
    r.noFilm = digital;
    r.outputColorSpace = space.toStdString();
    const FilmSetup s = buildFilmSetup(pack, r, 0, 32, 32).setup;
    const float4 to[3] = {s.print.gamutRGBToLMS0, s.print.gamutRGBToLMS1, s.print.gamutRGBToLMS2};
    const float4 from[3] = {s.print.gamutLMSToRGB0, s.print.gamutLMSToRGB1, s.print.gamutLMSToRGB2};
    // The digital road carries its own copy of these matrices. The first column of one and the
    // last of the other are compared with the print block's.
    if (digital) {
        const DigitalUniforms &u = s.digitalUniforms;
        QCOMPARE(u.gamutRGBToLMS0, to[0]);
        QCOMPARE(u.gamutLMSToRGB2, from[2]);
    }
    // Columns: the sum over them is the matrix times (1, 1, 1).
    const auto rowSum = [](const float4(&columns)[3], int row) {
        // Added up in double, so that the summing does not use up the narrow tolerance of the
        // float entries.
        double sum = 0;
        for (const float4 &c : columns)
            sum += double(row == 0 ? c.x : row == 1 ? c.y : c.z);
        return sum;
    };
    // Both directions are checked, since a pair of matrices could cancel each other's error and
    // still put white off the grey axis in between.
    for (int row = 0; row < 3; ++row) {
        QVERIFY2(std::abs(rowSum(to, row) - 1) < 1e-6, qPrintable(QString::number(rowSum(to, row), 'g', 9)));
        QVERIFY2(std::abs(rowSum(from, row) - 1) < 1e-6,
                 qPrintable(QString::number(rowSum(from, row), 'g', 9)));
    }
}

void FilmSetupTest::digitalUniforms()
{
    FilmPack pack(filmtest::shippedPacks());
    Recipe r;
    r.noFilm = true;
    r.toneMapper = "filmic";
    r.digital.contrast = -100;
    r.digital.midHighlights = 30;
    r.digital.midHighlightsRange = 50;
    const PreparedLook look = buildFilmSetup(pack, r, -1.0f, 64, 64);
    const DigitalUniforms &u = look.setup.digitalUniforms;
    QVERIFY(look.setup.digital);
    // The contrast control is not symmetrical: -100 multiplies the base of 1.35 by 2^-0.7, giving
    // about 0.83, while the 100 set further down multiplies it by 2^1.6, giving about 4.09.
    QCOMPARE(u.tone.x, float(1.35 * std::exp2(-0.7)));
    // 30 becomes 0.3 and is divided by 0.6, which gives 0.5. The range of 50 below becomes a plain
    // 0.5.
    QCOMPARE(u.tone4.x, float(0.3 / 0.6));
    QCOMPARE(u.tone4.y, 3.0f);
    QCOMPARE(u.tone4.z, 0.5f);
    QCOMPARE(u.flags.z, 2);
    QCOMPARE(u.mapper, (float4{0.1845f, -8, 12, 4.168314f}));
    QCOMPARE(u.gamut, look.setup.print.gamut);
    // The toe starts at (0, 0.12129483) with zero slope and meets the
    // straight part; the shoulder ends at (1, 1) with zero slope.
    const float x0 = u.spline3.x, x1 = u.spline3.y, t = u.spline2.z, slope = u.spline2.w;
    const auto toe = [&](float x) {
        return u.spline0.x + u.spline0.y * x + u.spline0.z * x * x + u.spline0.w * x * x * x +
               u.spline1.x * x * x * x * x;
    };
    const auto shoulder = [&](float x) {
        return u.spline1.y + u.spline1.z * x + u.spline1.w * x * x + u.spline2.x * x * x * x +
               u.spline2.y * x * x * x * x;
    };
    QVERIFY(qAbs(toe(0) - 0.12129483f) < 1e-5f);
    // At both joints the polynomial has to give the same value as the line, or the tone curve
    // would jump there.
    QVERIFY(qAbs(toe(x0) - (t + slope * x0)) < 1e-4f);
    QVERIFY(qAbs(shoulder(1) - 1.0f) < 1e-4f);
    QVERIFY(qAbs(shoulder(x1) - (t + slope * x1)) < 1e-4f);

    // The same recipe is reused, so RAW Edit stays switched on while contrast and mapper change.
    r.digital.contrast = 100;
    r.toneMapper = "no such mapper";
    const DigitalUniforms v = buildFilmSetup(pack, r, 0, 64, 64).setup.digitalUniforms;
    QCOMPARE(v.tone.x, float(1.35 * std::exp2(1.6)));
    // A mapper name that is not known selects model 0 with empty parameters and raises no error.
    QCOMPARE(v.flags.z, 0);
    QCOMPARE(v.mapper, float4{});
    // The setup stores the mapper as a number, so these codes are fixed here.
    QCOMPARE(toneModelOf("pure2"), 5);
    QCOMPARE(toneModelOf("rtmatched3"), 3);
    QCOMPARE(toneModelOf("sigmoid"), 1);
}

void FilmSetupTest::solve5x5Pivots()
{
    // A system that needs a row swap (zero first pivot), solution 1..5.
    std::array<double, 25> a = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3, 1, 0, 0, 0, 0, 4};
    // The rows read x1 = 2, x0 = 1, 2 * x2 = 6, 3 * x3 + x4 = 17 and 4 * x4 = 20. The fourth row
    // needs x4 = 5 before it can give x3 = 4.
    std::array<double, 5> b = {2, 1, 6, 17, 20};
    // Solves in place: the right-hand side goes in as b and comes back holding the solution.
    solve5x5(a, b);
    for (int i = 0; i < 5; ++i)
        QVERIFY(qAbs(b[size_t(i)] - (i + 1)) < 1e-12);
    // A singular column yields 0 for its coefficient instead of a division.
    std::array<double, 25> singular{};
    // Only the first equation, x0 = 3, has a coefficient. The other columns are all zero, so their
    // pivots would mean dividing 1 by 0.
    singular[0] = 1;
    std::array<double, 5> c = {3, 1, 1, 1, 1};
    solve5x5(singular, c);
    QCOMPARE(c[0], 3.0);
    QCOMPARE(c[4], 0.0);
}

// Runs the slots on a QCoreApplication, so no display is needed. The .moc include after it brings
// in the meta-object code that a Q_OBJECT class declared in a source file has to have.
QTEST_GUILESS_MAIN(FilmSetupTest)
#include "tst_filmsetup.moc"
