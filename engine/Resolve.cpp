// Resolving a recipe's automatic values against the loaded picture: HDR tone,
// exposure meters, push and pull, the automatic print and the scanners.
#include "engine/FiniteRecipe.h"
#include "engine/RenderEngine.h"

#include "film/AutoPrint.h"
#include "film/FilmPack.h"
#include "film/ScanRoutes.h"
#include "platform/ScalarMaths.h"
#include "recipe/FrameGeometryMath.h"

#include <algorithm>
#include <cmath>

namespace {

// The result borrows the image's pixel buffer, so the image must stay alive and unresized while it
// is in use.
ScenePicture scenePictureOf(const FloatImage &image)
{
    ScenePicture p;
    p.rgba = image.pixels.data();
    p.floats = image.pixels.size();
    p.width = image.width;
    p.height = image.height;
    return p;
}

// The RAW meter: the median moves three quarters of the way to 0.15, but the
// 99.5 % level never passes 1.44.
float rawMeterOf(const FloatImage &picture)
{
    const std::size_t n = picture.pixels.size() / 4;
    // Thins the picture to roughly 200,000 samples: 24 million pixels give a stride of 120, while
    // anything under 400,000 pixels is read in full.
    const std::size_t stride = std::max<std::size_t>(1, (n / 64) / 3125);
    std::vector<float> sample;
    sample.reserve(n / stride + 1);
    for (std::size_t i = 0; i < n; i += stride) {
        const float *p = picture.pixels.data() + i * 4;
        const float y = maths::luminance<float>(p[0], p[1], p[2]);
        // A NaN would break the ordering nth_element needs, and the 1e-6 floor keeps the divisions
        // and logarithms below finite on black pixels.
        if (std::isfinite(y))
            sample.push_back(std::max(y, 1e-6f));
    }
    if (sample.empty())
        return 0;
    const std::size_t c = sample.size() - 1;
    const std::size_t mid = std::min(c, std::size_t(0.5 * double(c)));
    std::nth_element(sample.begin(), sample.begin() + std::ptrdiff_t(mid), sample.end());
    const float median = sample[mid];
    const std::size_t top = std::min(c, std::size_t(0.995 * double(c)));
    // This reorders the sample again, which is why the median was copied out first.
    std::nth_element(sample.begin(), sample.begin() + std::ptrdiff_t(top), sample.end());
    const float highlight = sample[top];
    // The smaller move wins. A median of 0.0375 asks for 0.75 * 2 = 1.5 stops, but a highlight of
    // 0.72 leaves room for only 1, so the reading is 1.
    const float reading = std::min(0.75f * std::log2(0.15f / median), std::log2(1.44f / highlight));
    return std::clamp(reading, -5.0f, 5.0f);
}

} // namespace

Recipe withHdrToneApplied(const Recipe &recipe)
{
    Recipe r = recipe;
    const HdrTone::Values &v = recipe.hdrTone.values;
    r.exposureEV += v.exposure;
    // Sums stop at the slider limits: 80 plus 40 gives 100.
    auto add = [](double &target, double amount) { target = std::clamp(target + amount, -100.0, 100.0); };
    add(r.digital.contrast, v.contrast);
    add(r.digital.highlights, v.highlights);
    add(r.digital.shadows, v.shadows);
    add(r.digital.whites, v.whites);
    add(r.digital.midHighlights, v.midHighlights);
    add(r.digital.blacks, v.blacks);
    // The tone's range is taken only while the recipe's own stands at 50; any other value is kept.
    if (r.digital.highlightsRange == 50)
        r.digital.highlightsRange = std::clamp(v.highlightsRange, 0.0, 100.0);
    // Resetting the tone stops it being added twice; resolve() calls itself on this result and
    // relies on the tone coming back inactive.
    r.hdrTone = HdrTone{};
    return r;
}

// Keeps one reading, keyed by geometry alone, so it holds only as long as the loaded picture stays
// the same.
float RenderEngine::rawMeter(const FrameGeometry &geometry)
{
    if (rawMeterReading && rawMeterReading->geometry == geometry)
        return rawMeterReading->value;
    const float value = rawMeterOf(framedPicture(geometry));
    rawMeterReading = MeterReading{std::string(), geometry, value};
    return value;
}

// Keeps only the last stock and geometry, so switching between two stocks meters again each time.
// A null stock reads as 0, and that 0 is cached too.
float RenderEngine::filmMeter(const std::string &stockId, const FrameGeometry &geometry)
{
    if (filmMeterReading && filmMeterReading->stock == stockId && filmMeterReading->geometry == geometry)
        return filmMeterReading->value;
    // Not guarded: a stock that cannot be read here fails the resolve.
    const FilmStock *stock = filmPack->stock(QString::fromStdString(stockId));
    const FloatImage &picture = framedPicture(geometry);
    const float value = stock ? autoExposureOf(scenePictureOf(picture), *stock) : 0.0f;
    filmMeterReading = MeterReading{stockId, geometry, value};
    return value;
}

ResolvedRecipe RenderEngine::resolve(const Recipe &given, const std::optional<FrameGeometry> &geometry)
{
    // std::clamp passes a NaN straight through, so the limits applied further down depend on this
    // step.
    const Recipe recipe = withFiniteValues(given);
    if (recipe.noFilm && recipe.hdrTone.active)
        return resolve(withHdrToneApplied(recipe), geometry);
    // filmPack is dereferenced below without another check, so ensureGpu() has to leave it set.
    if (!filmPack)
        ensureGpu();

    const FilmStock *stock = filmPack->findStock(recipe.filmStock);
    const LabScanner *lab = labScannerFor(recipe, stock);
    // Picks exactly one scan correction, the lab scanner taking precedence. On the film path it
    // runs last, on a recipe whose exposure and print values are already settled.
    auto scan = [&](const Recipe &x) {
        if (lab)
            return withLabScan(x, *lab);
        if (isScanCorrected(x, stock))
            return withScanCorrection(x, stock);
        return withSlideScanCorrection(x, stock);
    };

    ResolvedRecipe result;
    // With no picture there is nothing to meter: exposure is not metered and the metered fields
    // stay unset.
    if (source.empty()) {
        result.recipe = scan(asLabPrint(recipe, stock));
        return result;
    }

    Recipe y = asLabPrint(recipe, stock);
    const FrameGeometry w = (geometry ? *geometry : recipe.frameGeometry);
    // Metering ignores quarter turns, so rotating the picture by 90 degrees can reuse the cached
    // readings.
    const FrameGeometry metering = geometry::withoutQuarterTurns(w);

    if (recipe.noFilm) {
        if (recipe.rawAutoExposure) {
            // The reading replaces the recipe's exposure rather than adding to it.
            const float v = rawMeter(metering);
            y.exposureEV = v;
            result.meteredExposure = v;
        }
        result.recipe = y;
        return result;
    }

    // Rebuilt from zero, so an offset already in the recipe does not carry over.
    y.negativeExposureOffset = 0;
    double g = 0;
    if (recipe.autoExposure) {
        const float v = filmMeter(recipe.filmStock, metering);
        y.exposureEV = v;
        result.meteredExposure = v;
    } else if (recipe.labPrinted) {
        const float m = filmMeter(recipe.filmStock, metering);
        // A hand-set exposure counts as its distance from the meter: 1.5 against a reading of 0.5
        // gives an offset of 1. Automatic exposure sits on the meter, so there g stays 0.
        g = std::clamp(y.exposureEV - double(m), -4.0, 4.0);
        y.negativeExposureOffset = g;
    }
    if (stock && !stock->isPositive() && !stock->isInstant() &&
        (recipe.exposureCharacter != 0 || stock->ratedStops != 0)) {
        // With a character of 1 and 0.5 rated stops, h is 1.5; a g of 1 then makes the offset 2.5.
        // The exposure gains h alone, and meteredExposure keeps the reading from before the push.
        const double h = std::clamp(recipe.exposureCharacter + stock->ratedStops, -4.0, 4.0);
        y.exposureEV += h;
        y.negativeExposureOffset = std::clamp(h + g, -4.0, 4.0);
    }
    if (y.autoDensity || y.autoGrade) {
        // Built after the push or pull, so the key carries the final exposure that the negative is
        // measured at.
        const PrintKey key{y.filmStock,    y.printStock,   y.lensFilter,        y.scanFilm, y.exposureEV,
                           y.filterShiftY, y.filterShiftM, y.densityCurveGamma, metering};
        if (!printMeasurement || !(printMeasurement->key == key)) {
            std::optional<MeasuredPrint> m = measureNegative(
                **filmPackRef, y, scenePictureOf(framedPicture(metering)), float(y.exposureEV));
            // A failed measurement is stored as null under its key, so the same recipe does not
            // try again on every resolve.
            printMeasurement = PrintMeasurementCache{
                key, m ? std::make_shared<const MeasuredPrint>(std::move(*m)) : nullptr};
        }
        if (printMeasurement->measurement) {
            const Recipe a = withAutoPrint(**filmPackRef, y, *printMeasurement->measurement);
            result.recipe = scan(a);
            // Reported from the recipe before the scan correction, and only for the values still
            // marked automatic.
            if (a.autoDensity)
                result.meteredBrightness = a.brightness;
            if (a.autoGrade)
                result.meteredGrade = a.grade;
            return result;
        }
    }
    // Reached when nothing in the print is automatic or the negative could not be measured; the
    // print values then go on as they stand.
    result.recipe = scan(y);
    return result;
}
