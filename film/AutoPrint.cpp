/*
 * Finds the exposure shift for a picture, and the print grade and brightness that suit it, from
 * its pixels and the stocks' curves. autoExposureOf stands alone: it weighs the scene's luminance
 * against the film and returns stops. measureNegative builds the film setup at a given exposure,
 * lets measurePrint carry a reduced copy of the picture through it, and keeps setup and figures
 * together. withAutoPrint turns that pair into recipe values, grade before brightness, because the
 * brightness is judged at the grade just chosen.
 */
#include "film/AutoPrint.h"

#include "film/BuildFilmSetup.h"
#include "film/NeutralFilter.h"
#include "film/SpectralLight.h"
#include "film/Wavelengths.h"
#include "platform/Matrix3.h"

#include <algorithm>
#include <cmath>

namespace {

// The value at fraction q of sorted values, linear between neighbours.
float percentile(const std::vector<float> &sorted, double q)
{
    // Needs at least one value, since size() - 1 wraps round for an empty vector. With five values
    // and q = 0.95, pos is 3.8, so the result is 0.2 of the fourth value and 0.8 of the fifth.
    const size_t m = sorted.size() - 1;
    const double pos = q * double(m);
    const size_t i = size_t(std::floor(pos));
    const size_t j = std::min(i + 1, m);
    const double f = pos - double(i);
    return float(sorted[i] * (1.0 - f) + sorted[j] * f);
}

// percentile of the values as sorted, without sorting them all: only the two
// neighbours it reads are put in place. Reorders the values. The full sort
// of the meter's 200000 samples held up the resolve of every film render.
float percentileOfUnsorted(std::vector<float> &values, double q)
{
    const size_t m = values.size() - 1;
    const double pos = q * double(m);
    const size_t i = size_t(std::floor(pos));
    const size_t j = std::min(i + 1, m);
    const double f = pos - double(i);
    // Needs values without NaN, which has no place in an ordering. The vector is only permuted, so
    // a second fraction can be asked of it afterwards.
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(i), values.end());
    const float below = values[i];
    // Every value after i is at least values[i]: the least of them is next.
    const float above = j == i ? below : *std::min_element(values.begin() + std::ptrdiff_t(j), values.end());
    return float(below * (1.0 - f) + above * f);
}

} // namespace

bool ScenePicture::isComplete() const
{
    // The signs are tested before the casts, as a negative int would become a huge size_t, and the
    // product is taken in size_t so that it cannot overflow int.
    return rgba && width > 0 && height > 0 && floats >= size_t(width) * size_t(height) * 4;
}

// Returns how many stops above log exposure 0 the mean curve comes within 5 % of its bright end,
// and at least 1. The log10 value is divided by log10 of 2: 1.2 gives about 4 stops. A flat curve
// has no such point and gets 4.
float stockExposureRange(const FilmStock &film)
{
    const std::vector<float> curves = film.densityAboveBase();
    std::vector<float> mean(256);
    for (size_t i = 0; i < 256; ++i)
        mean[i] = (curves[i * 3] + curves[i * 3 + 1] + curves[i * 3 + 2]) / 3.0f;
    const float lo = *std::min_element(mean.begin(), mean.end());
    const float hi = *std::max_element(mean.begin(), mean.end());
    if (!(lo < hi))
        return 4.0f;
    const bool positive = film.isPositive();
    // More light thins a slide and thickens a negative, so the bright end is the lowest density
    // for the one and the highest for the other.
    const float target = positive ? lo + 0.05f * (hi - lo) : lo + 0.95f * (hi - lo);
    float x = film.logExposure[255];
    for (size_t i = 0; i < 256; ++i) {
        if (positive ? mean[i] <= target : mean[i] >= target) {
            // The 256 samples are taken as evenly spaced, so the position follows from the index
            // and the two ends of the axis. The first sample past the target wins.
            x = film.logExposure[0] + float(i) * (film.logExposure[255] - film.logExposure[0]) / 255.0f;
            break;
        }
    }
    return std::max(1.0f, x / 0.30103f);
}

// The slope of the stock's mean density over log exposure, measured a stop
// either side of middle grey.
float gammaAtGrey(const FilmStock &film)
{
    const std::vector<float> curves = film.densityAboveBase();
    // A slope of 0 tells autoExposureOf that there is no steepness to correct for.
    if (curves.size() < 256 * 3 || film.logExposure.size() < 256)
        return 0.0f;
    const float first = film.logExposure.front(), step = (film.logExposure.back() - first) / 255.0f;
    if (!(step > 0))
        return 0.0f;
    auto meanAt = [&](float logE) {
        // Takes the nearest sample. A point off the axis reads the end sample, which makes the
        // slope come out flatter.
        const int i = std::clamp(int(std::lround((logE - first) / step)), 0, 255);
        const size_t k = size_t(i) * 3;
        return (curves[k] + curves[k + 1] + curves[k + 2]) / 3.0f;
    };
    const float grey = std::log10(0.184f), half = 0.30103f;
    // The points lie near log exposures -1.04 and -0.43. Densities of 0.5 and 0.9 there give 0.4 /
    // 0.602, a slope of about 0.66.
    return (meanAt(grey + half) - meanAt(grey - half)) / (2 * half);
}

// Returns a shift in stops, 0 when there is too little to judge. One proposal brings the median to
// 0.184, the other holds the 99.5 % point half a stop inside the stock's range, and the smaller
// wins. On a negative with a range of 5 stops and usual contrast, a median of 0.046 asks for 2 and
// a top of 0.736 allows 2.5, so the result is 0.7 * 2 = 1.4.
float autoExposureOf(const ScenePicture &picture, const FilmStock &film)
{
    if (!picture.isComplete())
        return 0.0f;
    // Without a camera matrix green alone stands for luminance; with one, its Y row gives the
    // weights.
    float wr = 0, wg = 1, wb = 0;
    if (film.rgbToXYZ) {
        const auto &m = *film.rgbToXYZ;
        wr = at(m, 1, 0);
        wg = at(m, 1, 1);
        wb = at(m, 1, 2);
    }
    const size_t n = size_t(picture.width) * size_t(picture.height);
    // Integer division keeps the sample between 200000 and just under 400000 pixels for large
    // pictures: 24 million pixels give a stride of 120.
    const size_t stride = n < 200000 ? 1 : n / 200000;
    std::vector<float> values;
    values.reserve(n / stride + 1);
    for (size_t i = 0; i < n; i += stride) {
        const float *p = picture.rgba + i * 4;
        const float y = wr * p[0] + wg * p[1] + wb * p[2];
        // The logarithms below need positive values and the selection needs ordered ones, so
        // black, negative and non-finite pixels are left out.
        if (std::isfinite(y) && y > 0)
            values.push_back(y);
    }
    if (values.size() < 33)
        return 0.0f;
    const double median = percentileOfUnsorted(values, 0.5);
    const double top = percentileOfUnsorted(values, 0.995);
    const double a = -std::log2(median / 0.184);
    // A negative keeps its highlights off the shoulder. A slide is viewed as it
    // is: holding a lamp or the sun under its short highlight range would sink
    // the whole picture (the sample picture's middle grey fell to L* 26), so its
    // exposure follows middle grey alone and such highlights burn out, as they
    // do on slide film.
    const double b = film.isPositive() ? a : stockExposureRange(film) - 0.5 - std::log2(top / 0.184);
    double e = std::min(a, b);
    if (!std::isfinite(e))
        return 0.0f;
    // The print's middle grey moves with the negative's contrast: a negative
    // steeper than the usual gamma of about 0.6 (cross-processed slide film)
    // is moved less, so that its grey lands where the others' do.
    if (!film.isPositive()) {
        constexpr double kUsualGamma = 0.6;
        const double gamma = gammaAtGrey(film);
        // A slope of 0.8 scales the shift by 0.75, so 2 stops become 1.5.
        if (gamma > kUsualGamma)
            e *= kUsualGamma / gamma;
    }
    return float(std::clamp(0.7 * e, -4.0, 4.0));
}

// Takes block averages through camera matrix, development and printing light, then sums them up as
// high, low and key. On the print road the figures are log10 exposures of the paper, on the scan
// road mean densities of the film, so they can only be compared with limits from the same road. An
// incomplete picture or too few samples leaves valid false.
PrintMeasurement measurePrint(FilmPack &, const ScenePicture &picture, const FilmStock &film,
                              const FilmSetup &setup, float ev, bool scanRoute)
{
    PrintMeasurement out;
    out.scanRoute = scanRoute;
    if (!picture.isComplete())
        return out;
    const int w = picture.width, h = picture.height;
    // About 128 blocks along the long side: 6000 x 4000 gives blocks of 46 pixels, 130 by 86 of
    // them. Pixels left over at the right and bottom edges are not read.
    const int b = std::max(1, std::max(w, h) / 128);
    const int nx = std::max(1, w / b), ny = std::max(1, h / b);

    const auto matrix = film.rgbToXYZ ? *film.rgbToXYZ : identityMatrix();
    const float gain = std::exp2(ev);
    const std::vector<float> curves = film.densityAboveBase();
    const float start = film.logExposure.front();
    const float step = (film.logExposure.back() - start) / 255.0f;
    const std::vector<float> &spectra = setup.spectra.data;
    // The loop below reads the spectral table up to 486 + 243 = 729, by the offsets that spectraOf
    // lays down.
    const bool spectral = spectra.size() >= 729;
    const float4 &factor = setup.print.exposureFactorMidgray;

    std::vector<float> blocks(size_t(nx) * size_t(ny));
    for (int by = 0; by < ny; ++by) {
        for (int bx = 0; bx < nx; ++bx) {
            double rgb[3] = {0, 0, 0};
            for (int y = by * b; y < std::min(h, (by + 1) * b); ++y)
                for (int x = bx * b; x < std::min(w, (bx + 1) * b); ++x) {
                    const float *p = picture.rgba + (size_t(y) * size_t(w) + size_t(x)) * 4;
                    for (int c = 0; c < 3; ++c)
                        rgb[c] += p[c];
                }
            const double area = double(b) * double(b);
            const Float3 colour{float(rgb[0] / area), float(rgb[1] / area), float(rgb[2] / area)};
            const Float3 xyz = matrix * colour;
            float s = xyz[0] + xyz[1] + xyz[2];
            if (!std::isfinite(s))
                s = 0;
            const Float3 e = tcLutExposure(setup.tcLut.data, film, xyz);
            Float3 logE{};
            // With 0 as its first argument std::max turns NaN into 0 as well as negatives, and the
            // 1e-10 keeps the logarithm at -10 or above.
            for (size_t c = 0; c < 3; ++c)
                logE[c] = std::log10(std::max(0.0f, e[c] * s * gain) + 1e-10f);
            const Float3 d = curveDensityAt(curves, logE, start, step, {1, 1, 1});
            float value = 0;
            if (scanRoute || !spectral) {
                value = (d[0] + d[1] + d[2]) / 3.0f;
            } else {
                double exposure[3] = {0, 0, 0};
                for (size_t k = 0; k < kWavelengths; ++k) {
                    // Wavelengths where the film has no valid data are marked 0 and must not add
                    // light.
                    if (spectra[324 + k] == 0.0f)
                        continue;
                    // The three dye densities, each weighted by its absorption at this wavelength,
                    // plus the film base.
                    const double density = d[0] * spectra[3 * k] + d[1] * spectra[3 * k + 1] +
                                           d[2] * spectra[3 * k + 2] + spectra[243 + k];
                    const double t = std::pow(10.0, -density) * spectra[405 + k];
                    for (size_t c = 0; c < 3; ++c)
                        exposure[c] += t * spectra[486 + 3 * k + c];
                }
                // The setup's mid-grey factors weigh the three paper layers before they are
                // averaged into one exposure.
                const double mean =
                    (factor.x * exposure[0] + factor.y * exposure[1] + factor.z * exposure[2]) / 3.0;
                value = float(std::log10(std::max(0.0, mean) + 1e-10));
            }
            // Non-finite values would break the ordering the percentiles need.
            blocks[size_t(by) * size_t(nx) + size_t(bx)] = std::isfinite(value) ? value : 0.0f;
        }
    }

    std::vector<float> samples;
    const int gx = nx / 2, gy = ny / 2;
    int detailed = 0;
    for (int y = 0; y < gy; ++y)
        for (int x = 0; x < gx; ++x) {
            // Blocks are compared in groups of two by two. Only groups that vary by more than 0.05
            // are counted, so a large even area such as a clear sky does not set the contrast of
            // the whole print. A last odd row or column is left out.
            const float v[4] = {blocks[size_t(2 * y) * size_t(nx) + size_t(2 * x)],
                                blocks[size_t(2 * y) * size_t(nx) + size_t(2 * x + 1)],
                                blocks[size_t(2 * y + 1) * size_t(nx) + size_t(2 * x)],
                                blocks[size_t(2 * y + 1) * size_t(nx) + size_t(2 * x + 1)]};
            if (*std::max_element(v, v + 4) - *std::min_element(v, v + 4) > 0.05f) {
                samples.insert(samples.end(), v, v + 4);
                ++detailed;
            }
        }
    out.detailFraction = float(detailed) / float(std::max(1, gx * gy));
    // With under 5 % of the groups detailed, too little is left to stand for the picture, so all
    // blocks are used.
    if (out.detailFraction < 0.05f)
        samples = blocks;
    if (samples.size() < 8)
        return out;
    std::sort(samples.begin(), samples.end());
    const float p5 = percentile(samples, 0.05), p95 = percentile(samples, 0.95);
    double sum = 0;
    int count = 0;
    for (float v : samples)
        if (v >= p5 && v <= p95) {
            sum += v;
            ++count;
        }
    const float mid = (p5 + p95) / 2.0f;
    const float bandMean = count > 0 ? float(sum / count) : mid;
    // The key lies halfway between the middle of the 5 to 95 % band and the mean within it, so
    // outliers hardly move it. A band from -1 to 1 with a mean of 0.4 gives 0.2.
    out.key = (mid + bandMean) / 2.0f;
    out.high = percentile(samples, 0.98);
    out.low = percentile(samples, 0.02);
    out.valid = true;
    return out;
}

std::optional<MeasuredPrint> measureNegative(FilmPack &pack, const Recipe &recipe,
                                             const ScenePicture &picture, float ev)
{
    PreparedLook look = buildFilmSetup(pack, recipe, ev, picture.width, picture.height);
    const bool scanRoute = look.setup.print.flags.w != 0;
    const FilmStock &film = *pack.stock(QString::fromStdString(recipe.filmStock));
    // The same ev is passed again because measurePrint works from the raw pixels and applies the
    // gain itself.
    const PrintMeasurement m = measurePrint(pack, picture, film, look.setup, ev, scanRoute);
    if (!m.valid)
        return std::nullopt;
    // The look is moved only now, as measurePrint has to read its setup first.
    return MeasuredPrint{std::move(look), m};
}

namespace {

// The paper's log exposure that gives a mean density, at the normal grade.
float exposureForDensity(const FilmStock &paper, float target)
{
    // Bisection, which relies on density rising with exposure. A target beyond the curve ends at
    // the nearer end of the axis.
    float lo = paper.logExposure.front(), hi = paper.logExposure.back();
    for (int i = 0; i < 40; ++i) {
        const float mid = (lo + hi) / 2.0f;
        if (meanDensityAtGrade(paper, mid, 115.0f, 180.0f) < target)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2.0f;
}

} // namespace

// Compares the span the paper or scan can show, between lightness 0.07 and 0.93, with the span
// measured, and turns the ratio into a grade around the normal 115, where a higher number is
// softer. A span of 1.2 against 1.0 gives c = 1.06 and a grade near 108; 0.8 against 1.0 gives c =
// 0.88 and about 131.
double autoGrade(const PrintMeasurement &m, const PreparedLook &look, const FilmStock &film,
                 const FilmStock &paper, bool scanRoute)
{
    const LightnessTable &f = look.toneInfo.lightness;
    const float dark = f.densityAt(0.07f), light = f.densityAt(0.93f);
    const double span = scanRoute
                            ? double(dark - light)
                            : double(exposureForDensity(paper, dark) - exposureForDensity(paper, light));
    // No usable span means no ratio, so the normal grade stands.
    if (span <= 0.001)
        return 115.0;
    const double r = span / std::max(double(m.high - m.low), 0.001);
    // Both branches meet at c = 1 for a ratio of 1, so the grade does not jump there.
    const double c = r >= 1.0 ? std::min(0.7 + 0.3 * r, 1.25) : std::min(1.1 * r, 1.0);
    return std::min(double(softestGrade(film)), std::max(50.0, 115.0 / c));
}

// Finds the lightness at which the key would come out at this grade and corrects 40 % of its
// distance from the mid tone, by 0.2 at most. With lm 0.5, lk 0.35 and w 0.8 the result is 0.4 *
// 0.15 / 0.8 = 0.075.
double autoBrightness(const PrintMeasurement &m, const PreparedLook &look, const FilmStock &film,
                      const FilmStock &paper, double grade, bool scanRoute)
{
    const LightnessTable &f = look.toneInfo.lightness;
    const float mid = look.toneInfo.mid;
    // A scan has no paper curve, so the grade stretches the key's distance from mid: 0.2 at grade
    // 92 becomes 0.25.
    const float b = scanRoute ? float((m.key - mid) * 115.0 / std::max(1.0, grade) + mid)
                              : meanDensityAtGrade(paper, m.key, float(grade), softestGrade(film));
    const float lk = f.lightnessAt(b);
    const float lm = f.lightnessAt(mid);
    const float w = midBump(std::clamp(lk, 0.0f, 1.0f), lm);
    // The floor of 0.6 keeps a small weight, far from the mid tones, from blowing up the
    // correction.
    return std::clamp(0.4 * double(lm - lk) / std::max(0.6, double(w)), -0.2, 0.2);
}

Recipe withAutoPrint(FilmPack &pack, const Recipe &recipe, const MeasuredPrint &measured)
{
    const FilmStock &film = *pack.stock(QString::fromStdString(recipe.filmStock));
    const FilmStock &paper = *pack.stock(QString::fromStdString(recipe.printStock));
    Recipe out = recipe;
    const bool scanRoute = measured.measurement.scanRoute;
    if (recipe.autoGrade)
        out.grade = autoGrade(measured.measurement, measured.look, film, paper, scanRoute);
    if (recipe.autoDensity)
        out.brightness =
            autoBrightness(measured.measurement, measured.look, film, paper, out.grade, scanRoute);
    return out;
}
