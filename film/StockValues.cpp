/*
 * Refuses a film stock when a number it holds is not finite or lies outside a fixed range, by
 * throwing at the first such value. check() makes one Checker, which carries the stock and pack
 * names for the message, and hands it to a helper for each optional group that is present. Lists
 * and optional values go through the same single-value test, so the comparison and the wording of
 * the error stay in one place. The order of the checks decides only which error is reported first.
 * checkFinite() works apart from the Checker and applies no range.
 */
#include "film/StockValues.h"

#include "platform/ThrowError.h"

#include <QDir>

#include <cmath>
#include <optional>

namespace stockvalues {

namespace {

// Names the offending value in the pack's own terms.
class Checker {
public:
    // Both names are held by value, so the message can be built without going back to the stock.
    Checker(const FilmStock &s, const QString &pack) : stock_(s.stock), pack_(pack) {}

    // Takes double, so float fields, counts and factors share one test without losing precision.
    void value(const char *key, double v, double lo, double hi) const
    {
        // Both bounds are allowed, so 0 and 1 each pass a 0..1 check. The accepted case is negated
        // as a whole because NaN fails every comparison: testing only v < lo || v > hi would let
        // it through.
        if (!(std::isfinite(v) && v >= lo && v <= hi))
            throwError(
                QStringLiteral("film pack %1: %2: \"%3\" holds %4, outside %5..%6; the stock is refused")
                    .arg(QDir::toNativeSeparators(pack_), stock_, QLatin1String(key))
                    .arg(v, 0, 'g', 6)
                    .arg(lo, 0, 'g', 6)
                    .arg(hi, 0, 'g', 6));
    }
    // An empty list passes, and its length is not judged. The error names the key and the value
    // but not the position in the list.
    template <typename List> void list(const char *key, const List &values, double lo, double hi) const
    {
        for (float v : values)
            value(key, double(v), lo, hi);
    }
    // An absent value passes, since a pack may leave it out; it is not treated as zero.
    void optional(const char *key, const std::optional<float> &v, double lo, double hi) const
    {
        if (v)
            value(key, double(*v), lo, hi);
    }

private:
    QString stock_;
    QString pack_;
};

// Generous bounds: every real stock lies well inside them; what lies outside
// is a damaged or hostile file.
constexpr double kDensity = 20;     // optical density
// Also bounds ratedStops and the sigmas of the curve model, so a change here moves those limits
// too.
constexpr double kLogExposure = 50; // log10 exposure
constexpr double kSpectral = 1e6;   // spectral sensitivity or density per unit
constexpr double kMicrons = 1000;   // scatter, halation and grain sizes
// Also bounds the rgbToXYZ entries, apart from couplers and curves.
constexpr double kGain = 100;       // coupler and curve-model factors
constexpr double kCelsius = 200;    // development temperatures

// The gammas and inhibitions may be negative, so their range is symmetric; amounts and sizes start
// at 0, and the diffusion fraction stays within 0..1.
void checkCouplers(const Checker &c, const DirCouplers &d)
{
    c.value("amount", d.amount, 0, kGain);
    c.value("inhibitionSameLayer", d.inhibitionSameLayer, -kGain, kGain);
    c.value("inhibitionInterLayer", d.inhibitionInterLayer, -kGain, kGain);
    c.list("gammaSameLayerRGB", d.gammaSameLayerRGB, -kGain, kGain);
    c.list("gammaInterlayerRtoGB", d.gammaInterlayerRtoGB, -kGain, kGain);
    c.list("gammaInterlayerGtoRB", d.gammaInterlayerGtoRB, -kGain, kGain);
    c.list("gammaInterlayerBtoRG", d.gammaInterlayerBtoRG, -kGain, kGain);
    c.value("diffusionSizeUm", d.diffusionSizeUm, 0, kMicrons);
    c.optional("edgeGainReference", d.edgeGainReference, -kGain, kGain);
    c.optional("diffusionFraction", d.diffusionFraction, 0, 1);
}

// Weights, strengths and the bounce decay are fractions of one, while the sizes share the micron
// limit.
void checkHalation(const Checker &c, const StockHalation &h)
{
    c.list("scatterCoreUm", h.scatterCoreUm, 0, kMicrons);
    c.list("scatterTailUm", h.scatterTailUm, 0, kMicrons);
    c.list("scatterTailWeight", h.scatterTailWeight, 0, 1);
    c.list("halationStrength", h.halationStrength, 0, 1);
    c.list("halationFirstSigmaUm", h.halationFirstSigmaUm, 0, kMicrons);
    c.value("halationNBounces", h.halationNBounces, 0, 64);
    c.value("halationBounceDecay", h.halationBounceDecay, 0, 1);
}

void checkGrain(const Checker &c, const StockGrain &g)
{
    c.list("tableDensityMax", g.tableDensityMax, 0, kDensity);
    c.list("selwynUm2", g.selwynUm2, 0, kMicrons);
    c.list("cloudUm", g.cloudUm, 0, kMicrons);
}

} // namespace

void check(const FilmStock &s, const QString &pack)
{
    const Checker c(s, pack);
    c.value("ratedStops", s.ratedStops, -kLogExposure, kLogExposure);
    c.list("logExposure", s.logExposure, -kLogExposure, kLogExposure);
    c.list("densityCurves", s.densityCurves, -kDensity, kDensity);
    c.list("densityMax", s.densityMax, -kDensity, kDensity);
    c.list("densityMin", s.densityMin, -kDensity, kDensity);
    c.list("sensitivity", s.sensitivity, -kSpectral, kSpectral);
    c.list("channelDensity", s.channelDensity, -kSpectral, kSpectral);
    c.list("baseDensity", s.baseDensity, -kDensity, kDensity);
    c.list("spectralValid", s.spectralValid, 0, 1);
    // With no layers the three lists are not looked at, whatever they hold.
    if (s.curveModel.nLayers > 0) {
        c.list("centers", s.curveModel.centers, -kLogExposure, kLogExposure);
        c.list("amplitudes", s.curveModel.amplitudes, -kGain, kGain);
        c.list("sigmas", s.curveModel.sigmas, 0, kLogExposure);
    }
    // The optional groups are tested for presence before they are dereferenced; a stock without
    // them is valid.
    if (s.dirCouplers)
        checkCouplers(c, *s.dirCouplers);
    if (s.halation)
        checkHalation(c, *s.halation);
    if (s.grain)
        checkGrain(c, *s.grain);
    if (s.rgbToXYZ)
        c.list("rgbToXYZ", *s.rgbToXYZ, -kGain, kGain);
    // Each filter reports under the same key, so the value in the message is what tells them
    // apart.
    for (const LensFilter &f : s.lensFilters)
        c.value("factor", f.factor, 0, 1e4);
    c.optional("gradeSoftest", s.gradeSoftest, 0, 1000);
    c.optional("gradeDefault", s.gradeDefault, 0, 1000);
    if (s.processing) {
        c.value("normalC", s.processing->normalC, -kCelsius, kCelsius);
        c.list("temperaturesC", s.processing->temperaturesC, -kCelsius, kCelsius);
        // These sets report under the same key as the main curves above, so an error on
        // "densityCurves" can come from either place.
        for (const std::vector<float> &set : s.processing->densityCurves)
            c.list("densityCurves", set, -kDensity, kDensity);
    }
    c.list("frameMM", s.frameMM, 0, 1e4);
}

// NaN and both infinities are refused, any finite number passes, and so does an empty span.
void checkFinite(std::span<const float> values, const QString &file, const QString &key)
{
    for (float v : values)
        if (!std::isfinite(v))
            throwError(QStringLiteral("%1: \"%2\" holds a value that is not a finite number")
                           .arg(QDir::toNativeSeparators(file), key));
}

} // namespace stockvalues
