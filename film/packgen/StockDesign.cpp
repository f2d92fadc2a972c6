#include "StockDesign.h"

#include "film/StockNames.h"

#include <QJsonArray>

#include <cmath>
#include <numbers>

namespace packgen {

namespace {

constexpr double kGrey = 0.184;
// BT.2020 RGB -> XYZ, row by row: the working space of the scene.
constexpr Matrix3Of<double> kRec2020ToXyz = matrixFromRows<double>(
    {0.636958, 0.1446169, 0.168881, 0.2627002, 0.6779981, 0.0593017, 0.0, 0.0280727, 1.0609851});

QJsonValue number(double v)
{
    // Seven significant digits keep the files small and byte-stable.
    return QString::number(v, 'g', 7).toDouble();
}

QJsonArray numbers(const std::vector<double> &values)
{
    QJsonArray a;
    for (double v : values)
        a.append(number(v));
    return a;
}

template <size_t N> QJsonArray numbers(const std::array<double, N> &values)
{
    return numbers(std::vector<double>(values.begin(), values.end()));
}

std::vector<double> interleaved(const std::array<Spectrum, 3> &channels)
{
    std::vector<double> out;
    for (int k = 0; k < kSamples; ++k)
        for (int c = 0; c < 3; ++c)
            out.push_back(channels[size_t(c)][size_t(k)]);
    return out;
}

Spectrum validExcept(std::initializer_list<int> invalid)
{
    Spectrum s = constant(1);
    for (int k : invalid)
        s[size_t(k)] = 0;
    return s;
}

Layers layers(std::array<double, 3> centers, double amplitude, double sigma)
{
    return {centers, {amplitude, amplitude, amplitude}, {sigma, sigma, sigma}};
}

Layers shifted(Layers l, double by, double gain = 1.0)
{
    for (double &c : l.centers)
        c += by;
    for (double &a : l.amplitudes)
        a *= gain;
    return l;
}

// -- camera films ------------------------------------------------------------

StockDesign colourNegative(const QString &id, const QString &name, double speedShift, double grainSize)
{
    StockDesign s;
    s.id = id;
    s.name = name;
    s.type = QStringLiteral("negative");
    s.support = QStringLiteral("film");
    s.stage = QStringLiteral("filming");
    s.channelModel = QStringLiteral("rgb");
    s.targetPrint = QStringLiteral("kodak_portra_endura");
    s.referenceIlluminant = QStringLiteral("D55");
    s.viewingIlluminant = QStringLiteral("D50");
    s.use = QStringLiteral("still");
    // Gamma about 0.6 over some seven stops, a toe below and a shoulder above.
    const Layers base = shifted(layers({-1.0, 0.2, 1.4}, 0.72, 0.6), speedShift);
    s.layers = {base, base, base};
    s.fog = {0.1, 0.1, 0.1};
    s.sensitivity = {band(645, 24), band(550, 26), band(450, 22)};
    // The orange mask of the base stands for the masking couplers that
    // cancel the dyes' side absorptions: the dyes themselves stay clean, and
    // the mask is what a print filtration balances out. Their amounts are
    // normalised, as makers publish them, so that equal amounts print a grey
    // on the paper the film is made for: at equal peaks the paper's blue and
    // red layers saw more of their dyes than its green layer saw of the
    // magenta, and the greys either side of the one the filtration
    // neutralises ran yellow in the shadows and blue-magenta in the light
    // tones.
    s.dyes = {band(688, 45, 0.98), band(547, 32), band(462, 30, 0.924)};
    s.base = constant(0.12) + band(440, 35, 0.75) + band(520, 30, 0.4);
    s.valid = validExcept({0, 1, 80});
    s.camera = true;
    s.couplers = true;
    s.halation = true;
    s.grain = true;
    s.grainSize = grainSize;
    s.gradeSoftest = 180;
    s.gradeDefault = 115;
    s.normalC = 38;
    s.temperaturesC = {35, 38, 41};
    s.contrastAtTemperature = {0.88, 1.0, 1.1};
    s.lensFilters = {{QStringLiteral("80a"), QStringLiteral("Cooling 80A"), 4, QStringLiteral("80A"),
                      QStringLiteral("BB3200"), constant(0.22) + band(440, 60, 0.78)}};
    return s;
}

StockDesign slide(const QString &id, const QString &name, std::array<Spectrum, 3> dyes)
{
    StockDesign s;
    s.id = id;
    s.name = name;
    s.type = QStringLiteral("positive");
    s.support = QStringLiteral("film");
    s.stage = QStringLiteral("filming");
    s.channelModel = QStringLiteral("rgb");
    s.referenceIlluminant = QStringLiteral("D55");
    s.viewingIlluminant = QStringLiteral("D50");
    s.use = QStringLiteral("still");
    // Reversal film: density falls with exposure, steeper than a negative.
    const Layers l = layers({-1.0, -0.3, 0.4}, 1.1, 0.35);
    s.layers = {l, l, l};
    s.fog = {0.12, 0.12, 0.12};
    s.sensitivity = {band(640, 22), band(548, 24), band(452, 22)};
    s.dyes = std::move(dyes);
    s.base = constant(0.05);
    s.valid = validExcept({0, 80});
    s.camera = true;
    s.halation = true;
    s.grain = true;
    s.grainSize = 0.8;
    s.gradeSoftest = 180;
    s.frameMM = {24, 36};
    return s;
}

StockDesign blackAndWhiteFilm()
{
    StockDesign s;
    s.id = QStringLiteral("bw_pan_400");
    s.name = QStringLiteral("Pan 400 (black and white)");
    s.type = QStringLiteral("negative");
    s.support = QStringLiteral("film");
    s.stage = QStringLiteral("filming");
    s.channelModel = QStringLiteral("bw");
    s.targetPrint = QStringLiteral("bw_fibre_paper");
    s.referenceIlluminant = QStringLiteral("D55");
    s.viewingIlluminant = QStringLiteral("D50");
    s.use = QStringLiteral("still");
    const Layers l = layers({-1.2, 0.0, 1.2}, 0.78, 0.6);
    s.layers = {l, l, l};
    // The print exposure is set on the grey card's density with the fog in
    // it, while the picture reaches the paper with its fog taken off: more
    // fog than the colour negatives' printed every frame denser (0.18 put
    // the chart half a stop below a colour negative's on the same paper).
    s.fog = {0.1, 0.1, 0.1};
    const Spectrum pan = band(450, 40, 0.7) + band(550, 45) + band(620, 30, 0.8);
    s.sensitivity = {pan, pan, pan};
    // Silver is neutral: the three channels share one flat density.
    s.dyes = {constant(1.0 / 3), constant(1.0 / 3), constant(1.0 / 3)};
    s.base = constant(0.08);
    s.valid = validExcept({0, 80});
    s.camera = true;
    s.halation = true;
    s.grain = true;
    s.grainSize = 1.4;
    s.gradeSoftest = 200;
    s.gradeDefault = 105;
    s.lensFilters = {{QStringLiteral("yellow_8"), QStringLiteral("Yellow"), 1.5, QStringLiteral("8"),
                      QStringLiteral("D55"), logistic(495, 10)},
                     {QStringLiteral("nd_06"), QStringLiteral("Neutral density 0.6"), 4, QString(),
                      QStringLiteral("D55"), std::nullopt}};
    return s;
}

StockDesign instantFilm()
{
    StockDesign s;
    s.id = QStringLiteral("instant_color");
    s.name = QStringLiteral("Instant color");
    s.type = QStringLiteral("positive");
    s.support = QStringLiteral("paper");
    s.stage = QStringLiteral("filming");
    s.channelModel = QStringLiteral("rgb");
    s.referenceIlluminant = QStringLiteral("D55");
    s.viewingIlluminant = QStringLiteral("D50");
    s.use = QStringLiteral("still");
    // Middle grey develops to about the density of a print's (L* near 55 at
    // the exposure a negative gets): the print is viewed as it comes out.
    const Layers l = layers({-0.7, -0.1, 0.5}, 0.72, 0.3);
    s.layers = {l, l, l};
    s.fog = {0.08, 0.08, 0.08};
    s.sensitivity = {band(640, 24), band(545, 26), band(450, 22)};
    s.dyes = {band(660, 45), band(545, 35) + band(440, 25, 0.12), band(445, 30)};
    s.base = constant(0.04);
    s.valid = validExcept({80});
    s.camera = true;
    s.grain = true;
    s.grainSize = 1.0;
    s.gradeSoftest = 180;
    s.normalC = 21;
    s.temperaturesC = {13, 21, 35};
    s.contrastAtTemperature = {0.8, 1.0, 1.12};
    s.frameMM = {79, 77};
    return s;
}

// -- print stocks ------------------------------------------------------------

StockDesign colourPaper(const QString &id, const QString &name, double amplitude)
{
    StockDesign s;
    s.id = id;
    s.name = name;
    s.type = QStringLiteral("negative");
    s.support = QStringLiteral("paper");
    s.stage = QStringLiteral("printing");
    s.channelModel = QStringLiteral("rgb");
    s.referenceIlluminant = QStringLiteral("TH-KG3");
    s.viewingIlluminant = QStringLiteral("D50");
    s.use = QStringLiteral("still");
    s.logLo = -2.5;
    s.logHi = 2.0;
    // Much steeper than a negative (gamma near 2.7); mid grey prints near
    // a density of 0.75.
    const Layers l = layers({-0.15, 0.15, 0.45}, amplitude, 0.18);
    s.layers = {l, l, l};
    s.fog = {0.02, 0.02, 0.02};
    // Narrow sensitivities sitting under the negative dyes' peaks.
    s.sensitivity = {band(690, 15), band(545, 15), band(465, 15)};
    s.dyes = {band(660, 45), band(545, 35) + band(440, 25, 0.1), band(445, 30)};
    s.base = constant(0.03);
    s.valid = validExcept({80});
    return s;
}

// Luminance a paper's dyes pass at its middle grey (every layer at log
// exposure 0), as a fraction of its viewing light's.
double midGreyReflectance(const PackDesign &pack, const StockDesign &paper)
{
    const Spectrum &light = illuminantOf(pack, paper.viewingIlluminant);
    double grey = 0, white = 0;
    for (int k = 0; k < kSamples; ++k) {
        if (paper.valid[size_t(k)] == 0)
            continue;
        double d = 0;
        for (int c = 0; c < 3; ++c)
            d += densityOf(paper, c, 0.0) * paper.dyes[size_t(c)][size_t(k)];
        const double seen = light[size_t(k)] * pack.cmfs[1][size_t(k)];
        grey += std::pow(10.0, -d) * seen;
        white += seen;
    }
    return grey / white;
}

StockDesign blackAndWhitePaper(const PackDesign &pack, const StockDesign &colour)
{
    StockDesign s =
        colourPaper(QStringLiteral("bw_fibre_paper"), QStringLiteral("Fibre paper (black and white)"), 0.78);
    s.channelModel = QStringLiteral("bw");
    s.sensitivity = {band(440, 30), band(440, 30), band(440, 30)};
    // Silver absorbs alike at every wavelength, where a colour paper's dyes
    // leave light through between their peaks: at equal layer amounts its
    // greys read half a stop to a stop darker. Scaled so that its middle grey
    // reflects what the colour paper's does, a black-and-white print keeps
    // the brightness of a colour one.
    const double mean = (densityOf(s, 0, 0.0) + densityOf(s, 1, 0.0) + densityOf(s, 2, 0.0)) / 3;
    const double neutral = -std::log10(midGreyReflectance(pack, colour)) / mean;
    s.dyes = {constant(neutral / 3), constant(neutral / 3), constant(neutral / 3)};
    return s;
}

StockDesign cinePrint()
{
    StockDesign s = colourPaper(QStringLiteral("cine_print"), QStringLiteral("Cine print film"), 1.0);
    s.support = QStringLiteral("film");
    s.use = QStringLiteral("cine");
    s.viewingIlluminant = QStringLiteral("D65");
    s.base = constant(0.05);
    return s;
}

Spectrum kg3()
{
    return logistic(700, -15);
}

double dotRow(const Matrix3Of<double> &m, int row, const std::array<double, 3> &v)
{
    return at(m, row, 0) * v[0] + at(m, row, 1) * v[1] + at(m, row, 2) * v[2];
}

// Least-squares fit of layer responses as a linear function of XYZ.
Matrix3Of<double> fitToXyz(const std::array<Spectrum, 3> &cmfs, const std::array<Spectrum, 3> &response)
{
    Matrix3Of<double> ctc{}, stc{};
    for (int k = 0; k < kSamples; ++k)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                at(ctc, i, j) += cmfs[size_t(i)][size_t(k)] * cmfs[size_t(j)][size_t(k)];
                at(stc, i, j) += response[size_t(i)][size_t(k)] * cmfs[size_t(j)][size_t(k)];
            }
    return stc * inverse(ctc);
}

// The grey negative a paper is balanced against: 18.4 % of the scene's white.
Spectrum greyNegative(const PackDesign &pack, const StockDesign &film)
{
    const Matrix3Of<double> m = exposureMatrix(pack, film, constant(1));
    const std::array<double, 3> xyz = kRec2020ToXyz * std::array<double, 3>{kGrey, kGrey, kGrey};
    const double t = xyz[0] + xyz[1] + xyz[2];
    const std::array<double, 3> chroma = {xyz[0] / t, xyz[1] / t, xyz[2] / t};
    Spectrum n = film.base.empty() ? constant(0) : film.base;
    for (int c = 0; c < 3; ++c) {
        const double logE = std::log10(std::max(dotRow(m, c, chroma) * t, 1e-10));
        n = n + densityOf(film, c, logE) * film.dyes[size_t(c)];
    }
    return n;
}

// Scales a paper's three sensitivities so that the grey negative of the
// default film prints balanced through a filtration of M 60, Y 50: the
// usual neighbourhood of a colour print's filter pack.
void balancePaper(const PackDesign &pack, StockDesign &paper, const StockDesign &film)
{
    const Spectrum negative = greyNegative(pack, film);
    const Spectrum &light = illuminantOf(pack, paper.referenceIlluminant);
    const double m = std::pow(10.0, -0.60), y = std::pow(10.0, -0.50);
    double exposure[3] = {0, 0, 0};
    for (int k = 0; k < kSamples; ++k) {
        if (film.valid[size_t(k)] == 0)
            continue;
        const double filtered = light[size_t(k)] * (1 - (1 - pack.dichroic[1][size_t(k)]) * (1 - m)) *
                                (1 - (1 - pack.dichroic[2][size_t(k)]) * (1 - y));
        const double t = std::pow(10.0, -negative[size_t(k)]) * filtered;
        for (int c = 0; c < 3; ++c)
            exposure[c] += t * paper.sensitivity[size_t(c)][size_t(k)];
    }
    const double top = std::max({1 / exposure[0], 1 / exposure[1], 1 / exposure[2]});
    for (int c = 0; c < 3; ++c)
        paper.sensitivity[size_t(c)] = (1 / exposure[c] / top) * paper.sensitivity[size_t(c)];
}

// Scales the dyes of a film viewed unprinted (slides, instant prints) so
// that its own mid grey is neutral under its viewing light: equal dye
// amounts of a grey must not read as a colour.
void balanceDyes(const PackDesign &pack, StockDesign &s)
{
    const Spectrum &light = illuminantOf(pack, s.viewingIlluminant);
    // sRGB's matrix only separates the channels; scaled by the light's own
    // white, equal values mean a colour of the light's chromaticity.
    const auto toRgb =
        matrixFromRows<double>({3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570});
    const std::array<double, 3> white = toRgb * xyzOf(light, pack.cmfs);
    std::array<double, 3> density{};
    for (int c = 0; c < 3; ++c)
        density[size_t(c)] = densityOf(s, c, 0.0);
    for (int round = 0; round < 30; ++round) {
        Spectrum transmitted = light;
        for (int k = 0; k < kSamples; ++k) {
            double d = s.base.empty() ? 0.0 : s.base[size_t(k)];
            for (int c = 0; c < 3; ++c)
                d += density[size_t(c)] * s.dyes[size_t(c)][size_t(k)];
            transmitted[size_t(k)] *= std::pow(10.0, -d);
        }
        const std::array<double, 3> rgb = toRgb * xyzOf(transmitted, pack.cmfs);
        std::array<double, 3> ratio{};
        for (int c = 0; c < 3; ++c)
            ratio[size_t(c)] = std::max(rgb[size_t(c)] / white[size_t(c)] / s.greyTint[size_t(c)], 1e-9);
        const double mean = std::cbrt(ratio[0] * ratio[1] * ratio[2]);
        // Too much red passes: the cyan dye is too weak, and so on.
        for (int c = 0; c < 3; ++c)
            s.dyes[size_t(c)] =
                (1.0 + 0.8 * std::log10(ratio[size_t(c)] / mean) / density[size_t(c)]) * s.dyes[size_t(c)];
    }
}

} // namespace

const Spectrum &illuminantOf(const PackDesign &pack, const QString &name)
{
    for (const auto &[n, s] : pack.illuminants)
        if (n == name)
            return s;
    return pack.illuminants.front().second;
}

PackDesign defaultPack()
{
    PackDesign p;
    p.cmfs = colourMatching();
    p.dichroic = {logistic(600, -8), constant(1) + (-1.0) * (logistic(495, 8) * logistic(585, -8)),
                  logistic(505, 8)};
    p.illuminants = {{QStringLiteral("D50"), daylight(5003)},
                     {QStringLiteral("D55"), daylight(5503)},
                     {QStringLiteral("D65"), daylight(6504)},
                     {QStringLiteral("BB3200"), blackbody(3200)},
                     {QStringLiteral("T"), blackbody(2856)},
                     {QStringLiteral("TH-KG3"), blackbody(3200) * kg3()},
                     {QStringLiteral("TH-KG3-L"), blackbody(3000) * kg3()},
                     {QStringLiteral("K75P"), blackbody(7500)}};

    // The negatives differ as their data sheets and their known renderings
    // do. Portra 400 is the low-contrast, gently saturated portrait film;
    // Portra 800 harder and more saturated, with more grain; Gold 200 the
    // consumer film: a little harder than Portra 400, the most saturated of
    // the three and warm in its light tones, grainier than Portra 400.
    StockDesign portra400 =
        colourNegative(QStringLiteral("kodak_portra_400"), QStringLiteral("Kodak Portra 400"), 0, 1.0);
    StockDesign portra800 =
        colourNegative(QStringLiteral("kodak_portra_800"), QStringLiteral("Kodak Portra 800"), -0.1, 1.3);
    portra800.ratedStops = 0.3;
    for (Layers &l : portra800.layers)
        l = shifted(l, 0, 1.18);
    portra800.interimage = {0.12, 0.12, 0.12};
    StockDesign gold =
        colourNegative(QStringLiteral("kodak_gold_200"), QStringLiteral("Kodak Gold 200"), 0.1, 1.1);
    for (Layers &l : gold.layers)
        l = shifted(l, 0, 1.05);
    // Its blue-recording layer's shoulder is softer: light tones print
    // yellower while middle grey and the shadows stay neutral.
    gold.layers[2].amplitudes = {0.72 * 1.25, 0.72 * 0.85, 0.72 * 0.85};
    gold.interimage = {0.65, 0.45, 0.2};
    gold.frameMM = {24, 36};
    gold.lensFilters.clear();
    // A slide film developed as a negative: no mask, high contrast and a
    // colour crossover between the layers.
    StockDesign xpro = colourNegative(QStringLiteral("kodak_gold_200_xpro"),
                                      QStringLiteral("Gold 200 cross-processed"), 0.1, 1.2);
    xpro.base = constant(0.06);
    // Its dyes are a slide film's, never balanced for a paper: the crossover
    // they print is part of the look.
    xpro.dyes = {band(688, 45), band(547, 32), band(462, 30)};
    xpro.layers = {shifted(xpro.layers[0], 0.0, 1.35), shifted(xpro.layers[1], 0.05, 1.25),
                   shifted(xpro.layers[2], -0.1, 1.0)};
    xpro.lensFilters.clear();
    xpro.processing = false;
    StockDesign cine = colourNegative(QStringLiteral("cine_500t"), QStringLiteral("Cine 500T"), -0.15, 1.3);
    cine.use = QStringLiteral("cine");
    cine.targetPrint = QStringLiteral("cine_print");
    cine.referenceIlluminant = QStringLiteral("BB3200");
    cine.halationOnByDefault = true;
    cine.frameMM = {24.9, 18.7};
    cine.lensFilters.clear();
    cine.processing = false;

    // Slide dyes. Each one's peak sits over the band its layer records, with
    // no window left between neighbours: E-6 yellow centred in the violet let
    // blue-cyan through its blacks (a blue cast), and Kodachrome's magenta
    // at 535 nm, away from its green layer's 548, turned its cyans by 50
    // degrees and greyed its greens; its cyan at 632 nm, short of the red
    // layer's 640, and its yellow at 458 turned bluish greens blue by 25.
    const std::array<Spectrum, 3> e6 = {band(660, 40) + band(500, 30, 0.06),
                                        band(555, 33) + band(440, 25, 0.12), band(452, 34)};
    const std::array<Spectrum, 3> kodachrome = {band(640, 35) + band(520, 30, 0.05),
                                                band(548, 30) + band(440, 25, 0.12), band(455, 35)};
    // Ektachrome 100: clean, a touch cool, saturated. Kodachrome 64: warm,
    // harder, with deep reds.
    StockDesign ektachrome =
        slide(QStringLiteral("kodak_ektachrome_100"), QStringLiteral("Kodak Ektachrome 100"), e6);
    ektachrome.interimage = {0.2, 0.2, 0.2};
    ektachrome.greyTint = {0.96, 1.0, 1.07};
    StockDesign kodachrome64 =
        slide(QStringLiteral("kodak_kodachrome_64"), QStringLiteral("Kodak Kodachrome 64"), kodachrome);
    for (Layers &l : kodachrome64.layers)
        l = shifted(l, 0, 1.15);
    kodachrome64.interimage = {0.2, 0.1, 0.1};
    kodachrome64.greyTint = {1.08, 1.0, 0.88};
    // Bleach bypass keeps the silver beside the dyes: greyer and harder. The
    // silver takes the place of some dye rather than adding to it, so middle
    // grey stays near the other slides' (all of it on top sank grey to L* 8).
    StockDesign bypass =
        slide(QStringLiteral("slide_100_bleach_bypass"), QStringLiteral("Slide 100 bleach bypass"),
              {0.7 * e6[0] + constant(0.08), 0.7 * e6[1] + constant(0.08), 0.7 * e6[2] + constant(0.08)});
    for (Layers &l : bypass.layers)
        l = shifted(l, 0, 1.2);

    // Instant colour: soft, low contrast, muted, with warm light tones.
    StockDesign instant = instantFilm();
    for (Layers &l : instant.layers)
        l = shifted(l, 0.06, 0.9);
    instant.interimage = {-0.15, -0.15, -0.15};
    instant.greyTint = {1.03, 1.0, 0.96};
    for (StockDesign *viewed : {&ektachrome, &kodachrome64, &bypass, &instant})
        balanceDyes(p, *viewed);
    p.films = {portra400, portra800,           gold,   xpro, cine, ektachrome, kodachrome64,
               bypass,    blackAndWhiteFilm(), instant};

    StockDesign endura =
        colourPaper(QStringLiteral("kodak_portra_endura"), QStringLiteral("Kodak Portra Endura"), 0.75);
    StockDesign edge =
        colourPaper(QStringLiteral("kodak_ektacolor_edge"), QStringLiteral("Kodak Ektacolor Edge"), 0.8);
    StockDesign crystal = colourPaper(QStringLiteral("fujifilm_crystal_archive_typeii"),
                                      QStringLiteral("Fujifilm Crystal Archive Type II"), 0.78);
    crystal.dyes = {band(662, 44), band(542, 34), band(446, 30)};
    // Its dyes sit apart from the others': balanced so that equal amounts
    // read grey under the viewing light, or its blacks print with a cast.
    balanceDyes(p, crystal);
    StockDesign print = cinePrint();
    for (StockDesign *paper : {&endura, &edge, &crystal})
        balancePaper(p, *paper, portra400);
    balancePaper(p, print, cine);
    p.prints = {endura, edge, crystal, blackAndWhitePaper(p, endura), print};

    // Every stock here is modelled, not measured: the names a user reads say
    // so, while the ids stay those that recipes name.
    for (std::vector<StockDesign> *stocks : {&p.films, &p.prints})
        for (StockDesign &stock : *stocks)
            stock.name = modelledName(stock.name);
    return p;
}

QString modelledName(const QString &name)
{
    return stocknames::modelled(name);
}

double densityOf(const StockDesign &s, int channel, double logE, double contrast)
{
    const Layers &l = s.layers[size_t(channel)];
    const double sign = s.type == QLatin1String("positive") ? -1.0 : 1.0;
    double d = 0;
    for (int i = 0; i < 3; ++i) {
        const double z = (logE - l.centers[size_t(i)]) / l.sigmas[size_t(i)];
        d += l.amplitudes[size_t(i)] * (1 + std::erf(sign * z / std::numbers::sqrt2)) / 2;
    }
    return s.fog[size_t(channel)] + contrast * d;
}

Matrix3Of<double> exposureMatrix(const PackDesign &pack, const StockDesign &s, const Spectrum &transmission)
{
    const Matrix3Of<double> plain = fitToXyz(pack.cmfs, s.sensitivity);
    const std::array<Spectrum, 3> filteredSens = {
        s.sensitivity[0] * transmission, s.sensitivity[1] * transmission, s.sensitivity[2] * transmission};
    Matrix3Of<double> m = fitToXyz(pack.cmfs, filteredSens);
    // Balance on the unfiltered film (a filter keeps its light loss): a
    // daylight film renders the scene's own white grey, a tungsten film the
    // white of its lamp.
    const bool tungsten = s.referenceIlluminant == QLatin1String("BB3200");
    const std::array<double, 3> w = tungsten ? xyzOf(illuminantOf(pack, s.referenceIlluminant), pack.cmfs)
                                             : kRec2020ToXyz * std::array<double, 3>{1.0, 1.0, 1.0};
    const double sum = w[0] + w[1] + w[2];
    const std::array<double, 3> chroma = {w[0] / sum, w[1] / sum, w[2] / sum};
    const std::array<double, 3> grey = kRec2020ToXyz * std::array<double, 3>{kGrey, kGrey, kGrey};
    const double target = 1.0 / (grey[0] + grey[1] + grey[2]);
    for (int r = 0; r < 3; ++r) {
        const double scale = target / dotRow(plain, r, chroma);
        for (int c = 0; c < 3; ++c)
            at(m, r, c) *= scale;
    }
    // The balanced rows answer a grey alike, so pushing each away from their
    // mean leaves greys where they are and moves colours only.
    Matrix3Of<double> pushed = m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const double mean = (at(m, 0, c) + at(m, 1, c) + at(m, 2, c)) / 3;
            at(pushed, r, c) = at(m, r, c) + s.interimage[size_t(r)] * (at(m, r, c) - mean);
        }
    return pushed;
}

std::vector<float> exposureTable(const Matrix3Of<double> &m, int size)
{
    std::vector<float> table;
    table.reserve(size_t(size) * size_t(size) * 3);
    for (int i = 0; i < size; ++i) {
        const double u = double(i) / (size - 1);
        for (int j = 0; j < size; ++j) {
            const double v = double(j) / (size - 1);
            // Row i holds u = (1 - x)^2, column j holds v = y / (1 - x).
            const double x = 1 - std::sqrt(u), y = v * std::sqrt(u), z = 1 - x - y;
            for (int c = 0; c < 3; ++c)
                table.push_back(float(std::max(0.0, dotRow(m, c, {x, y, z}))));
        }
    }
    return table;
}

QString tableFileOf(const StockDesign &s)
{
    return s.id + QStringLiteral(".tclut");
}

QString filterTableFileOf(const StockDesign &s, const LensFilterDesign &f)
{
    return f.transmission ? s.id + QLatin1Char('_') + f.id + QStringLiteral(".tclut") : tableFileOf(s);
}

QJsonObject stockJson(const StockDesign &s, const PackDesign &)
{
    QJsonObject o;
    o[QStringLiteral("stock")] = s.id;
    o[QStringLiteral("name")] = s.name;
    o[QStringLiteral("type")] = s.type;
    o[QStringLiteral("support")] = s.support;
    o[QStringLiteral("stage")] = s.stage;
    o[QStringLiteral("channelModel")] = s.channelModel;
    o[QStringLiteral("targetPrint")] = s.targetPrint;
    o[QStringLiteral("referenceIlluminant")] = s.referenceIlluminant;
    o[QStringLiteral("viewingIlluminant")] = s.viewingIlluminant;
    o[QStringLiteral("use")] = s.use;
    o[QStringLiteral("ratedStops")] = number(s.ratedStops);

    std::vector<double> logE(256);
    for (int i = 0; i < 256; ++i)
        logE[size_t(i)] = s.logLo + (s.logHi - s.logLo) * i / 255.0;
    const auto curvesAt = [&](double contrast) {
        std::vector<double> curves;
        for (double e : logE)
            for (int c = 0; c < 3; ++c)
                curves.push_back(densityOf(s, c, e, contrast));
        return curves;
    };
    o[QStringLiteral("logExposure")] = numbers(logE);
    o[QStringLiteral("densityCurves")] = numbers(curvesAt(1.0));
    std::array<double, 3> dmax{};
    for (int c = 0; c < 3; ++c) {
        const Layers &l = s.layers[size_t(c)];
        dmax[size_t(c)] = s.fog[size_t(c)] + l.amplitudes[0] + l.amplitudes[1] + l.amplitudes[2];
    }
    o[QStringLiteral("densityMax")] = numbers(dmax);
    o[QStringLiteral("densityMin")] = numbers(s.fog);
    o[QStringLiteral("sensitivity")] = numbers(interleaved(s.sensitivity));
    o[QStringLiteral("channelDensity")] = numbers(interleaved(s.dyes));
    o[QStringLiteral("baseDensity")] = numbers(s.base);
    o[QStringLiteral("spectralValid")] = numbers(s.valid);

    QJsonObject model;
    model[QStringLiteral("nChannels")] = 3;
    model[QStringLiteral("nLayers")] = 3;
    std::vector<double> centers, amplitudes, sigmas;
    for (const Layers &l : s.layers)
        for (int i = 0; i < 3; ++i) {
            centers.push_back(l.centers[size_t(i)]);
            amplitudes.push_back(l.amplitudes[size_t(i)]);
            sigmas.push_back(l.sigmas[size_t(i)]);
        }
    model[QStringLiteral("centers")] = numbers(centers);
    model[QStringLiteral("amplitudes")] = numbers(amplitudes);
    model[QStringLiteral("sigmas")] = numbers(sigmas);
    o[QStringLiteral("curveModel")] = model;

    QJsonObject defaults;
    if (s.couplers) {
        QJsonObject d;
        d[QStringLiteral("active")] = true;
        d[QStringLiteral("amount")] = 1.0;
        d[QStringLiteral("inhibitionSameLayer")] = 0.25;
        d[QStringLiteral("inhibitionInterLayer")] = 0.15;
        d[QStringLiteral("gammaSameLayerRGB")] = numbers(std::array<double, 3>{1.0, 1.0, 1.0});
        d[QStringLiteral("gammaInterlayerRtoGB")] = numbers(std::array<double, 2>{0.4, 0.2});
        d[QStringLiteral("gammaInterlayerGtoRB")] = numbers(std::array<double, 2>{0.3, 0.3});
        d[QStringLiteral("gammaInterlayerBtoRG")] = numbers(std::array<double, 2>{0.2, 0.4});
        d[QStringLiteral("diffusionSizeUm")] = 12.0;
        d[QStringLiteral("edgeGainReference")] = 0.5;
        d[QStringLiteral("diffusionFraction")] = 0.6;
        defaults[QStringLiteral("dirCouplers")] = d;
    }
    if (s.halation) {
        QJsonObject h;
        h[QStringLiteral("active")] = true;
        h[QStringLiteral("scatterCoreUm")] = numbers(std::array<double, 3>{2.5, 2.0, 1.8});
        h[QStringLiteral("scatterTailUm")] = numbers(std::array<double, 3>{22, 16, 12});
        h[QStringLiteral("scatterTailWeight")] = numbers(std::array<double, 3>{0.05, 0.04, 0.03});
        h[QStringLiteral("halationStrength")] = numbers(std::array<double, 3>{0.08, 0.02, 0.005});
        h[QStringLiteral("halationFirstSigmaUm")] = numbers(std::array<double, 3>{45, 45, 45});
        h[QStringLiteral("halationNBounces")] = 3;
        h[QStringLiteral("halationBounceDecay")] = 0.5;
        h[QStringLiteral("halationRenormalize")] = true;
        h[QStringLiteral("onByDefault")] = s.halationOnByDefault;
        defaults[QStringLiteral("halation")] = h;
    }
    if (s.grain) {
        QJsonObject g;
        g[QStringLiteral("tableDensityMax")] = numbers(std::array<double, 3>{2.4, 2.4, 2.4});
        // Granularity rises with density: four density samples of the three
        // sub-layers of the three channels.
        std::vector<double> selwyn;
        for (int sample = 0; sample < 4; ++sample)
            for (int channel = 0; channel < 3; ++channel)
                for (int layer = 0; layer < 3; ++layer)
                    selwyn.push_back(s.grainSize * (0.4 + 0.25 * sample) * (1.0 + 0.3 * (2 - layer)) *
                                     (channel == 2 ? 1.15 : 1.0));
        g[QStringLiteral("selwynUm2")] = numbers(selwyn);
        std::vector<double> cloud;
        for (int channel = 0; channel < 3; ++channel)
            for (int layer = 0; layer < 3; ++layer)
                cloud.push_back(s.grainSize * (1.0 + 0.35 * (2 - layer) + 0.1 * channel));
        g[QStringLiteral("cloudUm")] = numbers(cloud);
        defaults[QStringLiteral("grain")] = g;
    }
    if (!defaults.isEmpty())
        o[QStringLiteral("defaults")] = defaults;

    if (s.camera) {
        o[QStringLiteral("rgbToXYZ")] = numbers(rowsOf(kRec2020ToXyz));
        QJsonObject table;
        table[QStringLiteral("file")] = tableFileOf(s);
        table[QStringLiteral("size")] = s.tableSize;
        table[QStringLiteral("channels")] = 3;
        o[QStringLiteral("tcLut")] = table;
    }
    if (!s.lensFilters.empty()) {
        QJsonArray filters;
        for (const LensFilterDesign &f : s.lensFilters) {
            QJsonObject fo;
            fo[QStringLiteral("id")] = f.id;
            fo[QStringLiteral("name")] = f.name;
            fo[QStringLiteral("file")] = filterTableFileOf(s, f);
            fo[QStringLiteral("factor")] = f.factor;
            fo[QStringLiteral("wratten")] = f.wratten;
            fo[QStringLiteral("light")] = f.light;
            filters.append(fo);
        }
        o[QStringLiteral("lensFilters")] = filters;
    }
    if (s.gradeSoftest)
        o[QStringLiteral("gradeSoftest")] = *s.gradeSoftest;
    if (s.gradeDefault)
        o[QStringLiteral("gradeDefault")] = *s.gradeDefault;
    if (s.processing && s.normalC) {
        QJsonObject p;
        p[QStringLiteral("normalC")] = *s.normalC;
        p[QStringLiteral("temperaturesC")] = numbers(s.temperaturesC);
        QJsonArray sets;
        for (double contrast : s.contrastAtTemperature)
            sets.append(numbers(curvesAt(contrast)));
        p[QStringLiteral("densityCurves")] = sets;
        o[QStringLiteral("processing")] = p;
    }
    if (!s.frameMM.empty())
        o[QStringLiteral("frameMM")] = numbers(s.frameMM);
    return o;
}

} // namespace packgen
