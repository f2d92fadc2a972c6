/*
 * Carries a recipe over to another film, and separately turns a look's bloom, glow and halation
 * into numbers for the effects chain. withFilmStock adjusts a copy of the recipe by comparing the
 * old and new stock records: settings still at the old film's default move to the new film's, and
 * choices the new film can't take are dropped. The recipe passed in stays as it was.
 */
#include "film/FilmSwitch.h"

#include "film/ScanRoutes.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

double effectRadius(double slider)
{
    // The scale is exponential: slider 0 gives 0.001, 50 about 0.007 and 100 gives 0.05, a
    // fraction that effectsOf multiplies by the long side.
    const double x = std::isnan(slider) ? 0.0 : std::clamp(slider, 0.0, 100.0);
    return 0.001 * std::pow(50.0, x / 100.0);
}

EffectsParams effectsOf(const std::optional<GlowLook> &look, int longSide)
{
    EffectsParams p;
    if (!look)
        return p;
    const double l = longSide;
    const GlowLook::Bloom &bloom = look->bloom;
    if (bloom.enabled && (bloom.amount > 0 || bloom.haze > 0)) {
        const double f = effectRadius(bloom.size) * l;
        if (bloom.amount > 0) {
            p.bloomOn = true;
            p.bloomStrength = float(bloom.amount / 100.0);
            p.bloomSigma = float(f);
            const double t = std::clamp(bloom.threshold / 100.0, 0.0, 1.0);
            p.bloomLow = float(t);
            // Softness places the upper end between the threshold and 1: threshold 60 with
            // softness 50 gives 0.6 + 0.4 x 0.5 = 0.8.
            p.bloomHigh = float(t + (1.0 - t) * std::clamp(bloom.softness, 0.0, 100.0) / 100.0);
            p.bloomMode = bloom.blend == "add" ? 2 : bloom.blend == "screen" ? 1 : 0;
        }
        if (bloom.haze > 0) {
            p.hazeAmount = float(bloom.haze / 100.0 * 0.35);
            // The 8% cap takes over once the size slider passes about 71.
            p.hazeSigma = float(std::min(0.08 * l, 5.0 * f));
        }
    }
    const GlowLook::Glow &glow = look->glow;
    if (glow.enabled && glow.amount > 0) {
        p.glowOn = true;
        p.glowStrength = float(glow.amount / 100.0);
        p.glowSigma = float(effectRadius(glow.size) * l);
        p.glowThreshold = float(glow.threshold / 100.0);
    }
    const GlowLook::Halation &halation = look->halation;
    if (halation.enabled && halation.amount > 0) {
        p.halationOn = true;
        p.halationStrength = float(halation.amount / 100.0);
        p.halationSigma = float(effectRadius(halation.size) * l);
        const double t = std::clamp(halation.threshold / 100.0, 0.0, 1.0);
        // This threshold is decoded from sRGB to linear, while those of bloom and glow are passed
        // on undecoded.
        p.halationLow = float(maths::srgbDecode(t));
        p.halationHigh = 1.0f;
        p.halationTint = {float(halation.tint.r), float(halation.tint.g), float(halation.tint.b)};
        p.haloOnly = halation.haloOnly;
    }
    return p;
}

namespace {

bool isListedPrint(const FilmPack &pack, const QString &id)
{
    return std::any_of(pack.printing.begin(), pack.printing.end(),
                       [&](const StockInfo &info) { return info.stock == id; });
}

} // namespace

Recipe withFilmStock(const Recipe &r, const QString &id, FilmPack &pack)
{
    Recipe out = r;
    const QString oldId = QString::fromStdString(r.filmStock);
    if (id == oldId)
        return out;
    const FilmStock *newStock = pack.findStock(id);
    const FilmStock *oldStock = pack.findStock(oldId);

    if (out.scanCorrection == defaultScanCorrection(oldId))
        out.scanCorrection = defaultScanCorrection(id);
    out.filmStock = id.toStdString();

    // Leaving a film with default halation for one without it goes back to the recipe default;
    // between two films without it the user's choice stays.
    if (newStock && newStock->halationOnByDefault)
        out.halationEnabled = true;
    else if (oldStock && oldStock->halationOnByDefault)
        out.halationEnabled = Recipe{}.halationEnabled;

    // With a lab scan set and both films known, scanFilm survives only between non-positive films,
    // and then only if it is true or the old film is instant.
    if (newStock && oldStock && !out.labScan.empty()) {
        if (newStock->isPositive() || oldStock->isPositive())
            out.scanFilm.reset();
        else if (!oldStock->isInstant() && !(out.scanFilm && *out.scanFilm))
            out.scanFilm.reset();
    } else {
        out.scanFilm.reset();
    }

    if (newStock && oldStock) {
        if (out.grade == startingGrade(oldStock))
            out.grade = startingGrade(newStock);

        const FilmStock *paper = pack.findStock(out.printStock);
        if (paper && !newStock->targetPrint.isEmpty() && isListedPrint(pack, newStock->targetPrint)) {
            // A slide or instant film keeps the paper it came with unused (it
            // has no print of its own), so the next film is measured against
            // that paper as if it came from the film the paper was for: a
            // colour negative after a slide never lands on a black-and-white
            // paper left over from a black-and-white film.
            const bool filmsCross =
                newStock->isMonochrome() != oldStock->isMonochrome() || oldStock->isPositive();
            const bool crossesMonochrome = filmsCross && paper->isMonochrome() != newStock->isMonochrome();
            // Otherwise the user's paper stays. It is replaced only for a new cine film, for a
            // paper of the wrong kind, or for a cine print left behind by a cine film.
            if (newStock->isCine() || crossesMonochrome || (oldStock->isCine() && paper->isCine()))
                out.printStock = newStock->targetPrint.toStdString();
        }
    }

    if (out.lensFilter && (!newStock || !newStock->lensFilter(QString::fromStdString(*out.lensFilter))))
        out.lensFilter.reset();
    return out;
}

Recipe withChosenFilmRoute(const Recipe &r, FilmPack &pack)
{
    Recipe out = r;
    const FilmStock *stock = pack.findStock(r.filmStock);
    // Only an explicit false is cleared; true and unset pass through.
    if (stock && stock->isPositive() && !stock->isInstant() && r.scanFilm && !*r.scanFilm)
        out.scanFilm.reset();
    return out;
}
