// The film road's print kernel: its C++ body against its GLSL file, with the
// blocks and tables of the shipped pack's films and papers on each road
// (print, scan, slide scanner, black and white), with and without the gamut
// compression, the dodge & burn and dust maps, a shape and the tone shift.
#include "PackParity.h"
#include "film/BuildFilmSetup.h"
#include "shaders/blocks/FilmBlocks.h"

#include <QtTest>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

using compute::PixelFormat;

// The gamut compression's edge lies on a grid of 2^-20 in chroma: where two
// roads decide a near tie differently, the compressed chroma c moves by a
// step (the knee's slope is at most 1), and a channel of M (L + c k)^3 (M
// Oklab's LMS to RGB matrix, k the hue's direction, |kl| <= 0.45, |km| <=
// 0.12, |ks| <= 1.29) by at most 3 (4.08 0.45 + 3.31 0.12 + 0.23 1.29) 2^-20
// = 7.3e-6 at lightness 1: within kAbs, 1e-5.
using parity::kAbs;

// The tables' offsets in the spectral storage buffer (see print_and_scan.cpp).
constexpr std::size_t kPrintDyes = 729, kViewMask = 1053, kViewLight = 1134, kCmfs = 1215;

// How far the print of one pixel may move when its paper densities move by
// up to `densityStep` each, on the same road: the viewing sum of each output
// channel is sum_l w_l 2^(-log2(10) (dye_l . D + base_l)), each term moving by
// ln 2 log2(10) |dye_l|_1 densityStep of itself, plus the exp2's own relative
// error (3e-7, Exp2SumTerm) on either side where a term's exponent crosses a
// step of its table. The terms' absolute sum is at most the XYZ to RGB
// matrix's absolute row times the viewing light's own XYZ (a dye's
// transmission is at most 1).
float viewingBound(const FilmSetup &s, float densityStep)
{
    const std::vector<float> &t = s.spectra.data;
    const PrintUniforms &u = s.print;
    double dyeSum = 0, white[3] = {0, 0, 0};
    for (std::size_t l = 0; l < 81; ++l) {
        if (t[kViewMask + l] == 0.0f)
            continue;
        dyeSum =
            std::max(dyeSum, double(std::fabs(t[kPrintDyes + 3 * l]) + std::fabs(t[kPrintDyes + 3 * l + 1]) +
                                    std::fabs(t[kPrintDyes + 3 * l + 2])));
        for (std::size_t k = 0; k < 3; ++k)
            white[k] += double(t[kViewLight + l]) * double(t[kCmfs + 3 * l + k]) / double(u.exposure.y);
    }
    const float4 *toRgb[3] = {&u.xyzToRGB0, &u.xyzToRGB1, &u.xyzToRGB2};
    double terms = 0;
    for (int c = 0; c < 3; ++c) {
        double row = 0;
        for (int k = 0; k < 3; ++k)
            row += std::fabs(c == 0 ? toRgb[k]->x : c == 1 ? toRgb[k]->y : toRgb[k]->z) * white[k];
        terms = std::max(terms, row);
    }
    const double perTerm = std::log(2.0) * std::log2(10.0) * dyeSum * double(densityStep) + 2 * 3e-7;
    return float(terms * perTerm);
}

// Negative (or slide) densities: a spread of realistic values, with clear
// film, an opaque patch, a slightly negative density, a very dense one and
// one far past any film (whose spectral terms fall below the float range).
std::vector<float> densities(QSize size)
{
    std::vector<float> v = parity::ramp(std::size_t(size.width() * size.height() * 4), 7, 0.0f, 2.6f);
    const float edges[][3] = {{0, 0, 0},         {9, 9, 9}, {-0.05f, 0.1f, 0.2f}, {4.5f, 0.3f, 3.8f},
                              {1, 1, 1},         {60, 45, 80}};
    for (std::size_t i = 0; i < std::size(edges); ++i)
        for (int c = 0; c < 3; ++c)
            v[i * 4 + std::size_t(c)] = edges[i][c];
    return v;
}

// A gentle dodge & burn map: exposure (stops), paper grade, preflash mask.
parity::Picture dodgeBurnMap()
{
    const QSize size(5, 4);
    std::vector<float> v;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            v.push_back(-0.4f + 0.2f * float(x));
            v.push_back(-25.0f + 15.0f * float(y));
            v.push_back(0.25f * float(x + y) - 0.2f);
            v.push_back(0.0f);
        }
    return {PixelFormat::RGBA32F, size, v};
}

// Dust: transmissions 0.55..1 in 8 bits, one texel per output pixel, so that
// each pixel reads its own texel (the device filters 8-bit maps in 8 bits;
// between texels it would round where the body does not). A shaped picture
// reads a map of one value.
parity::Picture dustMap(QSize size, bool uniform)
{
    std::vector<float> v;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const float t = uniform ? 0.6f : 1.0f - 0.45f * float((x * 3 + y * 5) % 8) / 7.0f;
            v.insert(v.end(), {std::round(t * 255.0f) / 255.0f, 0, 0, 1});
        }
    return {PixelFormat::R8, size, v};
}

// The print kernel's case: film densities of `input` (the output's size
// when empty) printed at `size` through the setup's tone table, with the
// given uniforms, spectra, tone shifts, shape and maps.
struct PrintInputs {
    PixelFormat format = PixelFormat::RGBA32F;
    QSize input;
    std::optional<parity::Picture> dodge; // none: a map of nothing
    std::optional<parity::Picture> dust;  // none: clean
};
parity::Case printCase(const FilmSetup &s, QSize size, const PrintUniforms &u, const std::vector<float> &spectra,
                       const std::vector<float> &shifts, const Shape &shape, const PrintInputs &in = {})
{
    const QSize input = in.input.isEmpty() ? size : in.input;
    parity::Case c;
    c.kernel = "print_and_scan";
    c.dispatch = size;
    c.bindings = {
        parity::sampled(0, {in.format, input, densities(input)}),
        parity::image(1, {in.format, size, {}}),
        parity::sampled(2, {PixelFormat::RGBA32F, QSize(int(s.toneLut.width), int(s.toneLut.height)),
                            s.toneLut.data}),
        parity::sampled(3, in.dodge.value_or(parity::Picture{PixelFormat::RGBA32F, {1, 1}, {0, 0, 0, 0}}),
                        compute::Filter::Linear),
        parity::storage(4, spectra),
        parity::uniform(5, u),
        parity::storage(6, shifts),
        parity::uniform(7, shape),
        parity::sampled(8, in.dust.value_or(parity::Picture{PixelFormat::R8, {1, 1}, {1, 0, 0, 1}}),
                        compute::Filter::Linear)};
    c.outputs = {1};
    return c;
}

} // namespace

class TestParityPrint : public QObject, parity::PackFixture {
    Q_OBJECT

private slots:
    void initTestCase() { open(); }
    void cleanupTestCase() { close(); }

    void printAndScan_data()
    {
        QTest::addColumn<QString>("film");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<int>("scanFilm"); // -1: the film's own road
        QTest::addColumn<QString>("scanner");
        QTest::addColumn<bool>("gamut");
        QTest::addColumn<bool>("maps");
        QTest::addColumn<bool>("shaped");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("half");
        QTest::addColumn<float>("rel");
        // Tolerances (relative; absolute kAbs below). The paper's exposure
        // is the log of a sum of positive exp2 terms, each within 3e-7 of
        // itself on either side: its log moves by 6e-7 / ln 10 at most, and
        // the paper's density by its contrast (below 4) times that, 1e-6. The
        // viewing sums turn a density step into ln 2 log2(10) (dye sum, below
        // 2.5) of each term, 6e-6, plus the terms' own 6e-7; the terms' sum is
        // at most six times the pixel's largest channel (the XYZ to RGB
        // matrix's rows): 4e-5 of that channel. Held as 1e-4 of each channel
        // plus kAbs, which covers a channel down to 0.4 of its pixel's
        // largest, and any channel of a pixel below 0.25. Bilinear map reads
        // on the device carry its 8-bit filter weights (a 256th of a texel,
        // 3e-3 through a map's stops and grades); half-float outputs may round
        // to the neighbouring half (2e-3 with the float terms).
        QTest::newRow("print, default film and paper")
            << ""
            << "" << -1 << "" << true << false << false << false << false << 1e-4f;
        QTest::newRow("print, no gamut compression")
            << ""
            << "" << -1 << "" << false << false << false << false << false << 1e-4f;
        QTest::newRow("print, half floats")
            << ""
            << "" << -1 << "" << true << false << false << false << true << 2e-3f;
        QTest::newRow("print, dodge & burn, dust, glare")
            << ""
            << "" << -1 << "" << true << true << false << false << false << 3e-3f;
        QTest::newRow("print, maps through a shape")
            << ""
            << "" << -1 << "" << false << true << true << false << false << 3e-3f;
        QTest::newRow("print, tone shift")
            << ""
            << "" << -1 << "" << true << false << false << true << false << 1e-4f;
        QTest::newRow("print, black and white")
            << "bw_pan_400"
            << "bw_fibre_paper" << -1 << "" << true << false << false << false << false << 1e-4f;
        QTest::newRow("scan, negative scanned")
            << ""
            << "" << 1 << "" << true << false << false << false << false << 1e-4f;
        QTest::newRow("scan, slide with dust and maps")
            << "kodak_ektachrome_100"
            << "" << -1 << "" << true << true << false << false << false << 3e-3f;
        QTest::newRow("scan, slide scanner, fade")
            << "kodak_kodachrome_64"
            << "" << -1 << "coolscan" << true << false << false << false << false << 1e-4f;
        QTest::newRow("scan, slide scanner, half floats, no gamut")
            << "kodak_kodachrome_64"
            << "" << -1 << "coolscan" << false << false << false << false << true << 2e-3f;
    }
    void printAndScan()
    {
        QFETCH(QString, film);
        QFETCH(QString, paper);
        QFETCH(int, scanFilm);
        QFETCH(QString, scanner);
        QFETCH(bool, gamut);
        QFETCH(bool, maps);
        QFETCH(bool, shaped);
        QFETCH(bool, shift);
        QFETCH(bool, half);
        QFETCH(float, rel);
        const QSize size(37, 21); // not a multiple of the 16 x 16 work group

        Recipe r;
        if (!film.isEmpty())
            r.filmStock = film.toStdString();
        if (!paper.isEmpty())
            r.printStock = paper.toStdString();
        if (scanFilm >= 0)
            r.scanFilm = scanFilm == 1;
        r.slideScanner = scanner.toStdString();
        r.slideFade = 120;
        r.gamutCompress = gamut;
        r.glareEnabled = maps;
        r.glareAmount = 4;
        FilmSetup s = buildFilmSetup(*pack, r, 0, size.width(), size.height()).setup;
        PrintUniforms u = s.print;
        if (maps) {
            u.flags.y = 1;
            u.flags2.y = 1;
            if (!u.flags.w)
                u.preflashRaw = {0.002f, 0.003f, 0.004f, 0};
        }
        std::vector<float> shifts = s.toneShift.data;
        if (shift) { // the tone shift of a toned paper: a gentle wave over the densities
            shifts.clear();
            for (int i = 0; i < 9; ++i)
                shifts.push_back(0.05f * std::sin(float(i)));
            u.flags2.x = int(shifts.size());
            u.grades.w = 2.4f;
        }
        if (shifts.size() < 2)
            shifts.resize(2, 0.0f);
        Shape shape = s.shape;
        if (shaped) {
            shape.shaped = {1, 0, 0, 0};
            shape.columns = {0.8f, 0.1f, -0.1f, 0.9f};
            shape.offsetSize = {2.0f, 1.0f, 40.0f, 23.0f};
        }
        PrintInputs in;
        in.format = half ? PixelFormat::RGBA16F : PixelFormat::RGBA32F;
        if (maps) {
            in.dodge = dodgeBurnMap();
            in.dust = dustMap(shaped ? QSize(4, 3) : size, shaped);
        }
        const parity::Case c = printCase(s, size, u, s.spectra.data, shifts, shape, in);
        const parity::Outputs cpu = check(c, kAbs, rel);
        if (QTest::currentTestFailed())
            return;
        // The print is a picture, not noise: values spread and stay finite.
        const std::vector<float> &out = cpu.at(1);
        QVERIFY(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
        QVERIFY(*std::max_element(out.begin(), out.end()) > 0.2f);
    }

    // A map whose grade is one value along a row prints that row from the
    // tone table's rows mixed once for the grade, and a pixel outside a
    // mask's strokes (exposure 0) takes the print's own exposure: the print
    // is the one the grade by pixel makes (the same bits where the grade
    // falls on a table row, as a mask without a grade does), the same as
    // without a map where the map does nothing, and the device's. A grade
    // that varies along the row still varies the print. Each vector width
    // the body runs on, with and without the gamut compression.
    void gradeAlongRows_data()
    {
        QTest::addColumn<float>("grade");
        QTest::addColumn<bool>("gamut");
        QTest::newRow("grade 0, on a table row") << 0.0f << true;
        QTest::newRow("grade 13, between table rows") << 13.0f << true;
        QTest::newRow("grade 13, between table rows, no gamut compression") << 13.0f << false;
    }
    void gradeAlongRows()
    {
        QFETCH(float, grade);
        QFETCH(bool, gamut);
        const QSize size(37, 21);
        // A mask with a grade: the tone table gets a row for each grade.
        Recipe r;
        r.masks.emplace_back().grade = 1;
        r.gamutCompress = gamut;
        const FilmSetup s = buildFilmSetup(*pack, r, 0, size.width(), size.height()).setup;
        // Against the grade by pixel: between table rows the two mix the same
        // four densities in another order, each with up to five roundings of
        // values no larger than the table's densest: densities 10 units of
        // 2^-24 of it apart at most, through the viewing sums; and the gamut
        // compression's step (kAbs) where a near tie falls the other way.
        float densest = 0;
        for (std::size_t i = 0; i < s.toneLut.data.size(); ++i)
            if (i % 4 != 3)
                densest = std::max(densest, std::fabs(s.toneLut.data[i]));
        const float tolerance =
            grade == 0 ? 0.0f : viewingBound(s, 10 * std::ldexp(densest, -24)) + (gamut ? kAbs : 0.0f);
        // A 5 x 4 map whose last column alone holds a stroke (1/2 stop)
        // and, when `varying`, a grade 30 above the others: output columns
        // 0..25 read only the first four map columns.
        const auto map = [&](bool varying) {
            std::vector<float> v;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x)
                    v.insert(v.end(), {x == 4 ? 0.5f : 0.0f, varying && x == 4 ? grade + 30 : grade, 0, 0});
            return parity::Picture{PixelFormat::RGBA32F, {5, 4}, v};
        };
        const auto print = [&](std::optional<parity::Picture> dodge) {
            PrintUniforms u = s.print;
            u.flags.y = dodge ? 1 : 0;
            std::vector<float> shifts = s.toneShift.data;
            shifts.resize(std::max<std::size_t>(shifts.size(), 2), 0.0f);
            return printCase(s, size, u, s.spectra.data, shifts, s.shape, {.dodge = dodge});
        };
        check(print(map(false)), kAbs, 3e-3f);
        if (QTest::currentTestFailed())
            return;
        for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
            const VectorTarget as(target);
            const QString name = QString::fromLatin1(hwy::TargetName(target));
            const std::vector<float> one = parity::runOnCpu(print(map(false))).at(1);
            const std::vector<float> byPixel = parity::runOnCpu(print(map(true))).at(1);
            const std::vector<float> plain = parity::runOnCpu(print(std::nullopt)).at(1);
            float varied = 0;
            for (std::size_t i = 0; i < one.size(); ++i) {
                if (i % 4 == 3)
                    continue;
                if (int(i / 4) % size.width() > 25) {
                    varied = std::max(varied, std::fabs(byPixel[i] - one[i]));
                    continue;
                }
                const QString at =
                    QStringLiteral("%1, pixel %2 channel %3: ").arg(name).arg(i / 4).arg(i % 4);
                QVERIFY2(std::fabs(one[i] - byPixel[i]) <= tolerance,
                         qPrintable(at + QStringLiteral("%1 by row, %2 by pixel, %3 allowed")
                                             .arg(double(one[i]), 0, 'g', 9)
                                             .arg(double(byPixel[i]), 0, 'g', 9)
                                             .arg(double(tolerance))));
                if (grade == 0) {
                    const bool same =
                        std::bit_cast<std::uint32_t>(one[i]) == std::bit_cast<std::uint32_t>(plain[i]);
                    QVERIFY2(
                        same,
                        qPrintable(at +
                                   QStringLiteral("%1 with the map, %2 without").arg(one[i]).arg(plain[i])));
                }
            }
            QVERIFY2(
                varied > 0.01f,
                qPrintable(
                    QStringLiteral("%1: the varying grade moved the print by %2").arg(name).arg(varied)));
        }
    }

    // Tables that do not match the block are refused before any pixel is
    // read, never read past their ends.
    void refusesMismatchedTables_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("short spectral table") << "spectra"
                                              << "the print's spectral table is too short";
        QTest::newRow("tone table narrower than its block")
            << "columns"
            << "the print's tone table does not match its block";
        QTest::newRow("short tone shift table") << "shift"
                                                << "the print's tone shift table is too short";
        QTest::newRow("input smaller than the output") << "input"
                                                       << "the print's input is smaller than its output";
    }
    void refusesMismatchedTables()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const QSize size(8, 6);
        FilmSetup s = buildFilmSetup(*pack, Recipe{}, 0, size.width(), size.height()).setup;
        PrintUniforms u = s.print;
        std::vector<float> spectra = s.spectra.data;
        std::vector<float> shifts(2, 0.0f);
        QSize input = size;
        if (fault == "spectra")
            spectra.resize(1457);
        else if (fault == "columns")
            u.flags.x = int(s.toneLut.width) + 1;
        else if (fault == "shift")
            u.flags2.x = 3;
        else
            input = QSize(size.width() - 1, size.height());
        const parity::Case c = printCase(s, size, u, spectra, shifts, s.shape, {.input = input});
        QString error;
        try {
            parity::runOnCpu(c);
        } catch (const std::runtime_error &e) {
            error = QString::fromUtf8(e.what());
        }
        QCOMPARE(error, message);
    }
};

QTEST_MAIN(TestParityPrint)
#include "tst_parity_print.moc"
