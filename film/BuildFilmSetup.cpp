/*
 * Turns a recipe, an exposure and a picture size into a PreparedLook, the uniforms and tables that
 * the kernels read. build first settles the stocks and the road, print or scan, then works out
 * printing light, second stage, spectra, development and response as separate values, and lastly
 * copies them into the setup through the set functions, whose order matters because some read what
 * others wrote. buildFilmSetup is the way in and adds a second try with the default stocks for
 * digital recipes.
 */
#include "film/BuildFilmSetup.h"

#include "film/DevelopmentTables.h"
#include "film/DigitalRoad.h"
#include "film/GamutLms.h"
#include "film/NeutralFilter.h"
#include "film/ScanRoutes.h"
#include "film/SlideScanModel.h"
#include "film/SpectralLight.h"
#include "film/Wavelengths.h"
#include "ops/colour/Calibration.h"
#include "ops/colour/GradingCurves.h"
#include "platform/Matrix3.h"
#include "recipe/CurveMath.h"
#include "shaders/blocks/MatrixColumn.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace {

// Active gradients past this number are dropped, in recipe order.
constexpr int kMaxGradients = 8;

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

std::array<double, 3> tripleOf(const RgbTriple &t)
{
    return {t.red, t.green, t.blue};
}

std::array<double, 3> tripleOf(const CmyTriple &t)
{
    return {t.cyan, t.magenta, t.yellow};
}

// Copies at most the block's length of a list into spectra at offset.
void putBlock(std::vector<float> &spectra, size_t offset, size_t length, const std::vector<float> &list)
{
    // A short list leaves the rest of its block at the zeros spectraOf starts with, and a long one
    // is cut so that it cannot run into the next block.
    std::copy_n(list.begin(), std::min(length, list.size()), spectra.begin() + ptrdiff_t(offset));
}

GpuTable tableOf(uint32_t width, uint32_t height, uint32_t channels, std::vector<float> data)
{
    GpuTable t;
    t.width = width;
    t.height = height;
    t.channels = channels;
    t.data = std::move(data);
    return t;
}

// The grey card in the film's camera RGB: 18.4 % grey, or a grey of the
// lens filter's light when the filter is made for another light than the film.
Float3 greyCardFor(const FilmStock &film, const LensFilter *filter)
{
    const Float3 plain{0.184f, 0.184f, 0.184f};
    if (!filter || filter->light == film.referenceIlluminant)
        return plain;
    struct Light {
        const char *name;
        float x, y;
    };
    static constexpr Light kLights[] = {{"BB3200", 0.42336f, 0.39895f},
                                        {"D50", 0.34567f, 0.3585f},
                                        {"D55", 0.33242f, 0.34743f},
                                        {"D65", 0.31271f, 0.32902f}};
    for (const Light &l : kLights) {
        if (filter->light != QLatin1String(l.name))
            continue;
        // From chromaticity to XYZ at Y = 0.184. D65 gives about 0.175, 0.184, 0.200.
        const Float3 xyz{0.184f * l.x / l.y, 0.184f, 0.184f * (1 - l.x - l.y) / l.y};
        // Needs the film's camera matrix; build refuses a film without one before it gets here.
        return inverse(*film.rgbToXYZ) * xyz;
    }
    // A light that is not in the list is treated like the film's own.
    return plain;
}

bool usesGradient(const ExposureGradient &g)
{
    const bool oval = g.shape && *g.shape == 1;
    // An oval is drawn from three points and a straight gradient from two, and packGradients reads
    // that many without checking again.
    return g.enabled && g.exposureEV != 0 && g.pointCount >= (oval ? 3 : 2);
}

// Writes three float4 for each gradient: the first two points, the oval's third point, and the
// settings. The gradient with index i therefore starts at entry 3 * i.
void packGradients(FilmSetup &s, const Recipe &r, int width, int height)
{
    int count = 0;
    for (const ExposureGradient &g : r.exposureGradients) {
        if (count == kMaxGradients)
            break;
        if (!usesGradient(g))
            continue;
        const bool oval = g.shape && *g.shape == 1;
        // Points are stored as fractions of the picture: x = 0.25 in a width of 4000 becomes pixel
        // 1000.
        const auto px = [&](const PointD &p) { return std::pair{float(p.x * width), float(p.y * height)}; };
        const auto [x1, y1] = px(g.points[0]);
        const auto [x2, y2] = px(g.points[1]);
        s.gradients.push_back({x1, y1, x2, y2});
        if (oval) {
            const auto [x3, y3] = px(g.points[2]);
            s.gradients.push_back({x3, y3, 0, 0});
        } else {
            // A straight gradient has no third point, but the empty entry keeps the step of three.
            s.gradients.push_back({});
        }
        s.gradients.push_back({float(g.exposureEV), oval ? 1.0f : 0.0f, g.feather ? float(*g.feather) : 0.5f,
                               g.inverted && *g.inverted ? 1.0f : 0.0f});
        ++count;
    }
    // The buffer is never left empty; the count of 0 says that these zeros are no gradient.
    if (count == 0)
        s.gradients.assign(3, float4{});
    s.film.counts.z = count;
}

bool gradesColour(const ColorGrade &g)
{
    return g.shadows.saturation != 0 || g.shadows.luminance != 0 || g.midtones.saturation != 0 ||
           g.midtones.luminance != 0 || g.highlights.saturation != 0 || g.highlights.luminance != 0;
}

// Returns an empty table when no curve, colour grade or shadow tint changes anything. The curves
// come first and the grade is worked into their result.
std::vector<float> curveTableOf(const Recipe &r)
{
    const std::optional<PrintCurves> &road = r.noFilm ? r.rawCurves : r.curves;
    const ParametricCurve &p = r.parametricCurve;
    const bool parametric = p.highlights != 0 || p.lights != 0 || p.darks != 0 || p.shadows != 0;
    std::vector<float> table;
    if ((road && !curves::isStraight(*road)) || parametric)
        table = curveTables(road ? *road : PrintCurves{}, &p);
    const ColorGrade &grade = r.colorGrade;
    if (gradesColour(grade) || r.calibration.shadowsTint != 0) {
        // The grade needs a table to act on, so a straight ramp stands in when no curve was set.
        // gradeRamp is told 4096 entries either way, so curveTables has to give the same length.
        if (table.empty())
            table = identityRamp(4096);
        gradeRamp(table, 4096, grade, r.calibration.shadowsTint);
    }
    return table;
}

bool effectsAreOn(const Recipe &r)
{
    if (!r.effects)
        return false;
    const GlowLook &g = *r.effects;
    // An effect that is enabled with nothing set counts as off. Bloom also counts when it has only
    // haze.
    return (g.bloom.enabled && (g.bloom.amount > 0 || g.bloom.haze > 0)) ||
           (g.glow.enabled && g.glow.amount > 0) || (g.halation.enabled && g.halation.amount > 0);
}

Basic basicOf(const BasicTone &t)
{
    // Controls that run both ways go from -100..100 to -1..1, one-sided ones from 0..100 to 0..1,
    // and values outside are clamped: -40 gives -0.4 and 150 gives 1. Lightness and wideExposure
    // keep their own scales.
    const auto n = [](double v) { return float(std::clamp(v / 100.0, -1.0, 1.0)); };
    const auto p = [](double v) { return float(std::clamp(v / 100.0, 0.0, 1.0)); };
    Basic b;
    b.a = {n(t.contrast), float(std::clamp(t.lightness, -100.0, 100.0)), n(t.highlights), n(t.shadows)};
    b.b = {n(t.whites), p(t.whitesRange), n(t.blacks), p(t.blacksRange)};
    b.c = {n(t.deepness) * 0.08f / 0.6f, p(t.highlightsIntensity), p(t.highlightsRange), p(t.shadowsRange)};
    b.d = {float(std::clamp(t.wideExposure, -2.0, 2.0)), n(t.deepenHighlights), p(t.highlightsStrength), 0};
    return b;
}

// The printing light through the neutral filtration and the recipe's
// shifts, and what the mid grey and the preflash give the paper.
struct PrintLight {
    // The neutral filtration alone, before the recipe's shifts are added.
    Float3 printFilter;
    std::vector<float> filteredLight;
    Float3 midFactor;
    // The bare spectral sum; flashOnPaper gives it its strength later.
    Float3 preflash;
};

PrintLight printLightFor(FilmPack &pack, const Recipe &r, const FilmStock &film, const FilmStock &paper,
                         const LensFilter *filter)
{
    PrintLight l;
    l.printFilter = neutralFilterFor(pack, film, paper);
    const Float3 &printFilter = l.printFilter;
    const std::vector<float> &filters = pack.tables.dichroicFilters;
    const std::vector<float> &printingLight = pack.illuminant(paper.referenceIlluminant);
    // The recipe shifts only magenta and yellow; cyan stays at the neutral value.
    l.filteredLight = dichroicFiltered(
        printingLight, filters,
        {printFilter[0], printFilter[1] + float(r.filterShiftM), printFilter[2] + float(r.filterShiftY)});
    // The preflash starts from the same neutral filtration but takes its own shifts, so the main
    // filter shifts do not colour it.
    const std::vector<float> preflashLight = dichroicFiltered(
        printingLight, filters,
        {printFilter[0], printFilter[1] + float(r.preflashM), printFilter[2] + float(r.preflashY)});
    const Float3 greyCard = greyCardFor(film, filter);
    // The density the grey card leaves on this negative, with push, curve gamma and lens filter
    // included. The factor below is computed from it, so a change to any of them reaches the
    // print's mid-grey factor.
    const std::vector<float> midDensity = negativeDensityOf(
        pack, film, greyCard, float(negativeExposureOffsetOf(r)), float(r.densityCurveGamma), filter);
    l.midFactor = midGreyPrintFactor(midDensity, l.filteredLight, paper.sensitivity, film.spectralValid);
    l.preflash = preflashPaperExposure(film.baseDensity, film.spectralValid, preflashLight, paper.sensitivity,
                                       float(r.preflashExposure));
    return l;
}

// The pre-flash as the paper takes it. The spectral sum gives the flash's
// colour, not its strength: at the top of the control (0.3) the flash alone
// brings the paper to the brink of its first density, as a printer tests a
// pre-flash, so paper white stays white and only the faint highlights just
// above it begin to print.
Float3 flashOnPaper(const Float3 &flash, const PrintResponse &response, double amount)
{
    // A geometric mean, so a layer that gets no flash at all makes it 0 and switches the flash
    // off.
    const double mean = std::cbrt(double(flash[0]) * flash[1] * flash[2]);
    // Written as negations so that NaN ends here too.
    if (!(amount > 0) || !(mean > 0) || response.table.empty())
        return {0, 0, 0};
    constexpr double kFirstDensity = 0.005;
    // The response table holds one row of samples for each grade slice, four floats a sample; the
    // middle row is read.
    const size_t slice = size_t(kToneSlices / 2) * kToneSamples; // the recipe's own grade
    // The top of the axis, kept if no sample reaches the first density.
    double logE = response.start + (kToneSamples - 1) * double(response.step);
    for (size_t j = 0; j < size_t(kToneSamples); ++j) {
        const float *d = &response.table[(slice + j) * 4];
        if ((d[0] + d[1] + d[2]) / 3.0 >= kFirstDensity) {
            logE = response.start + double(j) * response.step;
            break;
        }
    }
    // Scales the flash so that its geometric mean meets the threshold at 0.3 and falls in
    // proportion below it, with the ratio between the layers kept. A flash of 1, 2, 4 with logE -2
    // and amount 0.15 gets a scale of 0.01 * 0.5 / 2 = 0.0025.
    const double scale = std::pow(10.0, logE) * (amount / 0.3) / mean;
    return {float(flash[0] * scale), float(flash[1] * scale), float(flash[2] * scale)};
}

// The second stage: the paper, or the film itself (read by a scanner's
// profile film), and the light it is seen under.
struct SecondStage {
    // Not owned: it points at a stock in the pack or at build's local film, so this struct must
    // not outlive build.
    const FilmStock *stock = nullptr;
    SlideScanModel dyes;
    bool scannerUsed = false;
    QString viewingName;
    std::vector<float> viewingLight;
};

SecondStage secondStageFor(FilmPack &pack, const Recipe &r, const FilmStock &film, const FilmStock &paper,
                           bool scanRoad)
{
    SecondStage second;
    second.stock = &paper;
    if (scanRoad) {
        second.stock = &film;
        if (const SlideScanner *scanner = slideScannerFor(r, &film)) {
            // The scanner reads the slide through the dyes of its profile film, so that stock
            // replaces the film in the second half of the spectra.
            second.stock = pack.stock(scanner->profileFilm);
            second.dyes = slideScanModel(*scanner, film, *second.stock);
            second.scannerUsed = true;
        }
    }
    // Still the film's own viewing light, even when a scanner's profile film has taken its place
    // as stock.
    second.viewingName = scanRoad ? film.viewingIlluminant : paper.viewingIlluminant;
    second.viewingLight =
        scanRoad ? dichroicFiltered(pack.illuminant(film.viewingIlluminant), pack.tables.dichroicFilters,
                                    {0, -float(r.filterShiftM), -float(r.filterShiftY)})
                 : pack.illuminant(paper.viewingIlluminant);
    return second;
}

// The spectral table the kernels read, block by block.
std::vector<float> spectraOf(FilmPack &pack, const FilmStock &film, const FilmStock &paper,
                             const std::vector<float> &filteredLight, const SecondStage &second)
{
    // 81 wavelengths to a curve, 243 values for three. The blocks lie end to end up to 1215 + 243
    // = 1458, and measurePrint reads the first five by these same offsets, so a moved block has to
    // be changed there as well.
    std::vector<float> spectra(1458, 0.0f);
    putBlock(spectra, 0, 243, film.channelDensity);
    putBlock(spectra, 243, 81, film.baseDensity);
    putBlock(spectra, 324, 81, film.spectralValid);
    putBlock(spectra, 405, 81, filteredLight);
    putBlock(spectra, 486, 243, paper.sensitivity);
    putBlock(spectra, 729, 243, second.stock->channelDensity);
    putBlock(spectra, 972, 81, second.stock->baseDensity);
    putBlock(spectra, 1053, 81, second.stock->spectralValid);
    putBlock(spectra, 1134, 81, second.viewingLight);
    putBlock(spectra, 1215, 243, pack.tables.cmfs);
    return spectra;
}

// Base normalisation: a scanned film's bare base reads as the light's white.
Matrix3 baseNormalFor(FilmPack &pack, const FilmStock &film)
{
    // Sums the viewing light that passes the bare base into XYZ, then returns the CAT02 matrix
    // that takes this white to the light's own white.
    const std::vector<float> &light = pack.illuminant(film.viewingIlluminant);
    const std::vector<float> &cmfs = pack.tables.cmfs;
    double x = 0, y = 0, z = 0;
    for (size_t k = 0; k < kWavelengths; ++k) {
        // Skips the wavelengths the film has no data for, as the print sums do.
        if (valueAt(film.spectralValid, k) == 0.0f)
            continue;
        const double t =
            (film.baseDensity.empty() ? 1.0 : std::pow(10.0, -double(film.baseDensity[k]))) * light[k];
        x += t * cmfs[3 * k];
        y += t * cmfs[3 * k + 1];
        z += t * cmfs[3 * k + 2];
    }
    // Dividing by the light's full Y puts the base on the light's scale, so the matrix lifts its
    // darkness as well as its tint.
    const double yn = pack.illuminantY(film.viewingIlluminant);
    return cat02Adapt({float(x / yn), float(y / yn), float(z / yn)},
                      pack.illuminantXyz(film.viewingIlluminant));
}

// The negative's development: the couplers' matrix, the density curves
// before and after the couplers, and the edge effect.
struct NegativeDevelopment {
    MatrixRows<float> k{};
    std::vector<float> curves;
    // Highest minus lowest density of each layer.
    Float3 range;
    std::vector<float> developed;
    // Empty when the film has no edge effect or the couplers are off; setDevelopUniforms and
    // setSetupTables both test for that.
    std::vector<float> edge;
};

NegativeDevelopment negativeDevelopmentOf(const FilmStock &film, const Recipe &r)
{
    NegativeDevelopment d;
    // Worked out even with the couplers switched off, because setStockCharacter stores it in any
    // case.
    d.k = film.dirCouplers ? couplerMatrix(*film.dirCouplers, float(r.couplersAmount)) : MatrixRows<float>{};
    d.curves = film.densityAboveBase();
    d.range = {valueAt(film.densityMax, 0) - valueAt(film.densityMin, 0),
               valueAt(film.densityMax, 1) - valueAt(film.densityMin, 1),
               valueAt(film.densityMax, 2) - valueAt(film.densityMin, 2)};
    // The correction works on a finer axis than the stock's 256 samples. developed is therefore
    // longer than curves, and its table takes its width from the data.
    const FineCurves fine = resampleCurves(d.curves, film.logExposure, 16);
    const bool developCouplers = r.couplersEnabled && film.dirCouplers.has_value();
    d.developed =
        developCouplers ? couplerCorrectedCurves(fine, d.k, d.range, film.isPositive()) : fine.curves;
    if (developCouplers && film.dirCouplers->edgeGainReference)
        d.edge = edgeEffectScale(fine, d.k, *film.dirCouplers->edgeGainReference);
    return d;
}

// The exposure block: the camera matrix, exposure, polarizer and gradients.
void setFilmUniforms(FilmSetup &s, const FilmStock &film, const Recipe &r, float exposureEv, int width,
                     int height)
{
    // The calibration acts on the camera RGB first, then the film's matrix takes it to XYZ.
    const auto camera = *film.rgbToXYZ * calibrationMatrix(r.calibration);
    s.film.rgbToXYZ0 = matrixColumn(camera, 0);
    s.film.rgbToXYZ1 = matrixColumn(camera, 1);
    s.film.rgbToXYZ2 = matrixColumn(camera, 2);
    // Stops become a linear gain, 1.5 stops being about 2.83; the percentages become fractions
    // from 0 to 1.
    s.film.scale = {float(std::exp2(exposureEv)), float(std::clamp(r.polarizer / 100.0, 0.0, 1.0)),
                    float(std::clamp(r.polarizerHalo / 100.0, 0.0, 1.0)), 0};
    s.film.counts = {film.tcLutSize != 0 ? film.tcLutSize : 192, film.isMonochrome() ? 1 : 0, 0, 0};
    // Has to follow the assignment above, which would otherwise wipe out the gradient count.
    packGradients(s, r, width, height);
}

void setDevelopUniforms(FilmSetup &s, const FilmStock &film, const Recipe &r, const NegativeDevelopment &dev)
{
    const float logStart = film.logExposure.front();
    // Divided by the number of intervals, one fewer than the samples.
    const float logStep = (film.logExposure.back() - logStart) / float(film.logExposure.size() - 1);
    const float fraction =
        film.dirCouplers && film.dirCouplers->diffusionFraction ? *film.dirCouplers->diffusionFraction : 1.0f;
    const float gamma = float(r.densityCurveGamma);
    // The third value says whether the edge table is real, since a neutral one is supplied when
    // there is none.
    s.develop.axis = {logStart, logStep, dev.edge.empty() ? 0.0f : 1.0f, fraction};
    s.develop.gammaFactor = {gamma, gamma, gamma, 0};
    s.develop.densityMax = {dev.range[0], dev.range[1], dev.range[2], 0};
    s.develop.couplers = {float(r.couplersAmount), film.isPositive() ? 1.0f : 0.0f, 0, 0};
}

// The print block: output matrices, exposure, flags, gamut and the slide
// scanner's dyes.
void setPrintUniforms(FilmSetup &s, FilmPack &pack, const Recipe &r, const FilmStock &film, bool scanRoad,
                      const Matrix3 &baseNormal, const PrintLight &light, const SecondStage &second,
                      const PrintResponse &response, const ToneShiftTable &shift)
{
    const QString &viewingName = second.viewingName;
    const QString space = qs(r.outputColorSpace);
    // Base normalisation acts on the XYZ first, then the result goes to the output space.
    const auto toOutput = pack.xyzToRgb(viewingName, space) * baseNormal;
    PrintUniforms &p = s.print;
    p.xyzToRGB0 = matrixColumn(toOutput, 0);
    p.xyzToRGB1 = matrixColumn(toOutput, 1);
    p.xyzToRGB2 = matrixColumn(toOutput, 2);
    p.exposureFactorMidgray = {light.midFactor[0], light.midFactor[1], light.midFactor[2], 0};
    // Searches the response table, so this has to run before the table is moved into the setup.
    const Float3 flash = flashOnPaper(light.preflash, response, r.preflashExposure);
    p.preflashRaw = {flash[0], flash[1], flash[2], 0};
    // The recipe's density counts in stops here: 1 doubles the print exposure.
    p.exposure = {float(std::exp2(r.density)), pack.illuminantY(viewingName), response.start, response.step};
    // Glare belongs to a paper print, so a scan gets none. An amount of 5 becomes 0.05.
    const float glare = scanRoad ? 0.0f : r.glareEnabled ? float(r.glareAmount / 100.0) : 0.0f;
    p.grades = {-40, 40, glare, shift.present ? shift.span : 0.0f};
    const Float3 white = pack.illuminantXyz(viewingName);
    p.illuminantXYZ = {white[0], white[1], white[2], 0};
    p.gamut = {0.95f, 1.0f, 1.6f, 0};
    // Copies s.localMapOn, which build must have set by now. The last flag is the road, and
    // measureNegative reads it back from here.
    p.flags = {512, s.localMapOn ? 1 : 0, r.gamutCompress ? 1 : 0, scanRoad ? 1 : 0};
    p.flags2 = {shift.present ? int(shift.shifts.size()) : 0, 0, second.scannerUsed ? 1 : 0, 0};
    // Uses the matrix for D65 whatever the viewing light is.
    const GamutLms lms = gamutLmsFor(pack.xyzToRgb(QStringLiteral("D65"), space));
    const Matrix3 &toLms = lms.rgbToLms;
    const Matrix3 &fromLms = lms.lmsToRgb;
    p.gamutRGBToLMS0 = matrixColumn(toLms, 0);
    p.gamutRGBToLMS1 = matrixColumn(toLms, 1);
    p.gamutRGBToLMS2 = matrixColumn(toLms, 2);
    p.gamutLMSToRGB0 = matrixColumn(fromLms, 0);
    p.gamutLMSToRGB1 = matrixColumn(fromLms, 1);
    p.gamutLMSToRGB2 = matrixColumn(fromLms, 2);
    // Dye fading applies only to a scanned slide that is not instant film.
    const SlideFade fade = scanRoad && film.isPositive() && !film.isInstant()
                               ? slideFadeFor(film.stock, r.slideFade)
                               : SlideFade{};
    const SlideScanModel &dyes = second.dyes;
    p.slide = {second.scannerUsed ? dyes.floor : 0.0f, fade.cyan, fade.magenta, fade.yellow};
    // One row of the 3 x 3 dye matrix with its offset in the fourth place: row 1 takes elements 3,
    // 4, 5 and offset 1.
    const auto dyeRow = [&](int i) {
        return float4{dyes.matrix[size_t(i * 3)], dyes.matrix[size_t(i * 3 + 1)],
                      dyes.matrix[size_t(i * 3 + 2)], dyes.offset[size_t(i)]};
    };
    p.slideDyes0 = dyeRow(0);
    p.slideDyes1 = dyeRow(1);
    p.slideDyes2 = dyeRow(2);
}

// Dust, shape and encoding defaults, curves, presence and basic tone.
void setFinishing(FilmSetup &s, const Recipe &r, int width, int height)
{
    s.dustAmount = s.dustHair = 0;
    s.dustSeed = uint32_t(r.dust.seed);
    // A picture without height counts as square, which avoids dividing by zero.
    s.aspect = height < 1 ? 1.0 : double(width) / double(height);
    // The columns of a two by two identity: no turn and no stretch.
    s.shape.columns = {1, 0, 0, 1};
    s.encode.modes = {r.outputColorSpace == "ProPhoto RGB" ? 2 : 1, 0, 1, 0};
    s.encode.columns = s.shape.columns;

    s.curveTable = curveTableOf(r);
    // The full setting of 100 gives 1 / 0.6, about 1.67.
    s.presence = {float(std::clamp(r.vibrance / 100.0, -1.0, 1.0) / 0.6),
                  float(std::clamp(r.saturation / 100.0, -1.0, 1.0) / 0.6), 0, 0};
    // A digital recipe leaves this at its defaults here; build calls fillDigitalUniforms for it at
    // the end.
    if (!r.noFilm)
        s.basic = basicOf(r.filmBasic);
}

void setSetupTables(FilmSetup &s, FilmPack &pack, const FilmStock &film, const LensFilter *filter,
                    std::vector<float> &&spectra, const NegativeDevelopment &dev,
                    std::vector<float> &&toneTable, const ToneShiftTable &shift)
{
    s.spectra = tableOf(1458, 1, 1, std::move(spectra));
    s.densityCurves = tableOf(256, 1, 3, dev.curves);
    // Without a shift the table is two zeros, so there is still a table to bind, and flags2
    // carries a count of 0.
    s.toneShift =
        shift.present ? tableOf(uint32_t(shift.shifts.size()), 1, 1, shift.shifts) : tableOf(2, 1, 1, {0, 0});
    s.toneLut = tableOf(512, 17, 4, std::move(toneTable));
    s.tcLut = tableOf(uint32_t(film.tcLutSize), uint32_t(film.tcLutSize), 3, pack.tcLut(film, filter));
    s.developedCurves = tableOf(uint32_t(dev.developed.size() / 3), 1, 3, dev.developed);
    // Ones scale nothing, so the table can stand in when there is no edge effect.
    s.edgeScale = dev.edge.empty() ? tableOf(1, 1, 3, {1, 1, 1})
                                   : tableOf(uint32_t(dev.edge.size() / 3), 1, 3, dev.edge);
}

// The film's character: halation, scatter, couplers and grain as the
// recipe sets them, and the frame that sizes them.
void setStockCharacter(FilmSetup &s, const FilmStock &film, const Recipe &r, const MatrixRows<float> &k,
                       double frameLong, double frameShort)
{
    s.name = film.stock;
    s.monochrome = film.isMonochrome();
    s.halationAmount = r.halationAmount;
    s.halationScale = r.halationScale;
    s.scatterAmount = r.scatterAmount;
    s.scatterScale = r.scatterScale;
    s.halationSaturation = r.halationSaturation;
    s.halationHue = r.halationHue;
    s.couplersDiffusion = r.couplersDiffusion;
    const double push = negativeExposureOffsetOf(r);
    // Pushing lowers the grain amount and pulling raises it: +1 multiplies it by about 0.75 and -2
    // by about 1.79. The limits take hold near +1.75 and -3.15.
    s.grainAmount = push != 0 ? r.grainAmount * std::clamp(std::exp2(-0.42 * push), 0.6, 2.5) : r.grainAmount;
    s.grainScale = r.grainScale;
    s.grainTone = std::clamp(r.grainTone / 100.0, -1.0, 1.0);
    s.positive = film.isPositive();
    s.cameraSharpness = r.cameraSharpness.value_or(false);
    s.frameLongMm = frameLong;
    s.frameShortMm = frameShort;

    if (film.halation)
        s.halation = *film.halation;
    s.couplerDiffusionUm = film.dirCouplers ? film.dirCouplers->diffusionSizeUm : 0.0f;
    s.couplers.matrix0 = {k[0], k[1], k[2], 0};
    s.couplers.matrix1 = {k[3], k[4], k[5], 0};
    s.couplers.matrix2 = {k[6], k[7], k[8], 0};
    if (film.grain) {
        s.grainTableTop = film.grain->tableDensityMax;
        s.grainCloudUm = film.grain->cloudUm;
        const std::vector<float> &selwyn = film.grain->selwynUm2;
        // Nine values make one sample, stored as three rows of three. Values beyond the last full
        // row are cut: 20 values give 2 samples and a table of 6 rows.
        s.grainSamples = int(selwyn.size() / 9);
        s.selwyn =
            tableOf(3, uint32_t(selwyn.size() / 3), 1,
                    std::vector<float>(selwyn.begin(), selwyn.begin() + ptrdiff_t(selwyn.size() / 3 * 3)));
    }
}

PreparedLook build(FilmPack &pack, const Recipe &r, float exposureEv, int width, int height)
{
    // Stocks and road.
    const FilmStock film = pack.stock(qs(r.filmStock))->atTemperature(r.processingTemperature);
    const FilmStock &paper = *pack.stock(qs(r.printStock));
    // Thrown as a runtime_error, the kind that buildFilmSetup catches for a digital recipe.
    if (!film.rgbToXYZ)
        throw std::runtime_error(r.filmStock + " is not a film for the camera");
    // Instant film is always scanned. Otherwise the recipe decides, and if it says nothing slides
    // are scanned and negatives printed.
    const bool scanRoad = film.isInstant() ? true : r.scanFilm ? *r.scanFilm : film.isPositive();
    const auto [frameLong, frameShort] =
        r.filmFormat == "35 mm" ? film.frameSizeMm(36, 24) : film.frameSizeMm(84, 56);
    // Stays null when the recipe names no lens filter.
    const LensFilter *filter = r.lensFilter ? film.lensFilter(qs(*r.lensFilter)) : nullptr;

    const PrintLight light = printLightFor(pack, r, film, paper, filter);
    const SecondStage second = secondStageFor(pack, r, film, paper, scanRoad);
    std::vector<float> spectra = spectraOf(pack, film, paper, light.filteredLight, second);
    // Only a scan sees the bare base directly, so a print keeps the identity here.
    const Matrix3 baseNormal = scanRoad && r.normalizeToBase ? baseNormalFor(pack, film) : identityMatrix();
    const NegativeDevelopment dev = negativeDevelopmentOf(film, r);

    // Print or scan response.
    const PrintControls controls = printControlsOf(r);
    PrintResponse response = scanRoad
                                 ? scanResponse(film, controls, pack)
                                 : printResponse(paper, controls, film.gradeSoftest.value_or(180.0f), pack);
    const ToneShiftTable shift = toneShiftTable(response.tone, controls);

    // Assembling the result.
    PreparedLook look;
    look.recipe = r;
    look.exposureEv = exposureEv;
    look.printFilter = light.printFilter;
    look.toneInfo = response.tone;
    FilmSetup &s = look.setup;
    s.width = width;
    s.height = height;
    setFilmUniforms(s, film, r, exposureEv, width, height);
    setDevelopUniforms(s, film, r, dev);
    // Must come before setPrintUniforms, which copies it into the flags. Any enabled mask,
    // highlight recovery, flash mask with a preflash, or vignette needs the map.
    s.localMapOn =
        std::any_of(r.masks.begin(), r.masks.end(), [](const LocalMask &m) { return m.enabled; }) ||
        r.highlightRecovery != 0 || (r.flashMask.enabled && r.preflashExposure > 0) || r.vignette != 0;
    setPrintUniforms(s, pack, r, film, scanRoad, baseNormal, light, second, response, shift);
    setFinishing(s, r, width, height);
    // Moves the spectra and the response table away, so nothing after this line may read them.
    setSetupTables(s, pack, film, filter, std::move(spectra), dev, std::move(response.table), shift);
    setStockCharacter(s, film, r, dev.k, frameLong, frameShort);
    s.pixelPitchUm = pixelPitchUm(width, height, frameLong, frameShort);

    // The switches need both the recipe's consent and the data in the stock, so a film without
    // couplers or grain keeps them off whatever the recipe asks.
    s.halationOn = r.halationEnabled && film.halation && film.halation->active;
    s.couplersOn = r.couplersEnabled && r.couplersAmount > 0 && film.dirCouplers.has_value();
    s.grainOn = r.grainEnabled && r.grainAmount > 0 && film.grain.has_value();
    s.geometryEdited = !r.frameGeometry.isDefault();
    s.effectsOn = effectsAreOn(r);

    if (r.noFilm)
        fillDigitalUniforms(s, r, pack, exposureEv);

    return look;
}

} // namespace

PrintControls printControlsOf(const Recipe &r)
{
    PrintControls c;
    c.grade = r.grade;
    c.gradeTrim = tripleOf(r.gradeTrim);
    c.shadowGrade = r.shadowGrade;
    c.highlightGrade = r.highlightGrade;
    c.shadowCMY = tripleOf(r.shadowCMY);
    c.highlightCMY = tripleOf(r.highlightCMY);
    c.snap = r.snap;
    c.snapTrim = tripleOf(r.snapTrim);
    c.toe = r.toe;
    c.toeWidth = r.toeWidth;
    c.toeTrim = tripleOf(r.toeTrim);
    c.shoulder = r.shoulder;
    c.shoulderWidth = r.shoulderWidth;
    c.shoulderTrim = tripleOf(r.shoulderTrim);
    c.brightness = r.brightness;
    c.shadows = r.shadows;
    c.highlights = r.highlights;
    // True only if an enabled mask changes the grade; masks that do other things leave it false.
    c.maskedGrade = std::any_of(r.masks.begin(), r.masks.end(),
                                [](const LocalMask &m) { return m.enabled && m.grade != 0; });
    return c;
}

double negativeExposureOffsetOf(const Recipe &recipe)
{
    const double push = recipe.negativeExposureOffset;
    // The finite test comes first because std::clamp lets NaN through. Such a value counts as no
    // push, and the rest is held to 4 stops either way.
    return std::isfinite(push) ? std::clamp(push, -4.0, 4.0) : 0.0;
}

// For a film recipe an error goes straight to the caller. Only a digital recipe gets a second try,
// and only after a runtime_error; other exceptions pass through.
PreparedLook buildFilmSetup(FilmPack &pack, const Recipe &recipe, float exposureEv, int width, int height)
{
    if (!recipe.noFilm)
        return build(pack, recipe, exposureEv, width, height);
    // RAW Edit uses no film: a film or paper that cannot be loaded must not
    // stop a digital render, so it falls back to the default stocks.
    try {
        return build(pack, recipe, exposureEv, width, height);
    } catch (const std::runtime_error &) {
        const Recipe defaults;
        // These are already the stocks the second try would use, so it would fail in the same way.
        if (recipe.filmStock == defaults.filmStock && recipe.printStock == defaults.printStock &&
            !recipe.lensFilter)
            throw;
        // Kept so that, if the defaults fail too, the caller hears about the stocks it asked for
        // and not about the replacements.
        const std::exception_ptr original = std::current_exception();
        Recipe fallback = recipe;
        fallback.filmStock = defaults.filmStock;
        fallback.printStock = defaults.printStock;
        fallback.lensFilter.reset();
        try {
            PreparedLook look = build(pack, fallback, exposureEv, width, height);
            look.recipe = recipe;
            return look;
        } catch (const std::runtime_error &) {
            std::rethrow_exception(original);
        }
    }
}
