/*
 * Decides from a recipe and its stock whether the film is printed or scanned, and folds scanner
 * looks and user corrections into ordinary print settings. An unset scanFilm falls back to the
 * stock: a positive is scanned, anything else printed. withLabScan already includes the scan
 * correction and no transform clears it, so running one twice, or withScanCorrection after
 * withLabScan, can count it again.
 */
#include "film/ScanRoutes.h"

#include <algorithm>
#include <cmath>

namespace {

bool isEmpty(const ScanCorrection &c)
{
    return c == ScanCorrection{};
}

double clampedSaturation(double value)
{
    return std::clamp(value, -100.0, 100.0);
}

} // namespace

const LabScanner *labScannerFor(const Recipe &r, const FilmStock *stock)
{
    if (!stock || r.noFilm || r.labScan.empty() || stock->isPositive() || stock->isInstant())
        return nullptr;
    // A negative is printed unless the user chose to scan it.
    if (!r.scanFilm || !*r.scanFilm)
        return nullptr;
    return findLabScanner(QString::fromStdString(r.labScan));
}

const SlideScanner *slideScannerFor(const Recipe &r, const FilmStock *stock)
{
    if (!stock || r.noFilm || r.slideScanner.empty() || !stock->isPositive() || stock->isInstant())
        return nullptr;
    // A slide is read, not printed, unless the user chose to print it.
    if (r.scanFilm && !*r.scanFilm)
        return nullptr;
    return findSlideScanner(QString::fromStdString(r.slideScanner));
}

bool isScanCorrected(const Recipe &r, const FilmStock *stock)
{
    if (!stock || r.noFilm || stock->isInstant())
        return false;
    // True for a film that is printed: with scanFilm unset, a negative gives !false and a slide
    // !true. isSlideScanned therefore cannot hold for the same recipe and stock.
    return !(r.scanFilm ? *r.scanFilm : stock->isPositive());
}

bool isSlideScanned(const Recipe &r, const FilmStock *stock)
{
    if (!stock)
        return false;
    return stock->isPositive() && !stock->isInstant() && (!r.scanFilm || *r.scanFilm);
}

Recipe asLabPrint(const Recipe &r, const FilmStock *stock)
{
    Recipe out = r;
    if (const LabScanner *s = labScannerFor(r, stock)) {
        // Clearing scanFilm makes labScannerFor return null for the copy, so a second call adds no
        // more colour. Look the scanner up before this step if withLabScan needs it.
        out.scanFilm = false;
        out.printStock = s->paper.toStdString();
        out.shadowCMY.cyan += s->shadowCmy[0];
        out.shadowCMY.magenta += s->shadowCmy[1];
        out.shadowCMY.yellow += s->shadowCmy[2];
        out.highlightCMY.cyan += s->highlightCmy[0];
        out.highlightCMY.magenta += s->highlightCmy[1];
        out.highlightCMY.yellow += s->highlightCmy[2];
    }
    return out;
}

// The correction keys are whole numbers read without a limit: their
// differences are taken in doubles, where two far-apart keys cannot overflow.
Recipe withLabScan(const Recipe &r, const LabScanner &s)
{
    const ScanCorrection &c = r.scanCorrection;
    Recipe out = r;
    // Contrast works against grade: from 115, a scanner grade of -15 and contrast 2 give 115 - 15
    // - 10 = 90.
    out.grade += s.grade - 5.0 * c.contrast;
    out.density += c.density / 12.0;
    out.filterShiftY += double(c.cyan) - c.yellow;
    out.filterShiftM += double(c.cyan) - c.magenta;
    out.toe += s.toe;
    out.shoulder += s.shoulder;
    if (s.scatter != 1.0) {
        out.scatterAmount *= s.scatter;
        // The scale grows by the root only: scatter 2.2 multiplies the amount by 2.2 and the scale
        // by about 1.48.
        out.scatterScale *= std::sqrt(s.scatter);
    }
    // Clamped only when a correction or scanner adds something; otherwise the recipe's own value
    // passes through as it is.
    if (c.saturation != 0 || s.saturation != 0)
        out.saturation = clampedSaturation(out.saturation + 4.0 * c.saturation + s.saturation);
    return out;
}

Recipe withScanCorrection(const Recipe &r, const FilmStock *stock)
{
    const ScanCorrection &c = r.scanCorrection;
    if (isEmpty(c) || !isScanCorrected(r, stock))
        return r;
    Recipe out = r;
    out.grade += -5.0 * c.contrast;
    out.density += c.density / 12.0;
    out.filterShiftY += double(c.cyan) - c.yellow;
    out.filterShiftM += double(c.cyan) - c.magenta;
    if (c.saturation != 0)
        out.saturation = clampedSaturation(out.saturation + 4.0 * c.saturation);
    return out;
}

Recipe withSlideScanCorrection(const Recipe &r, const FilmStock *stock)
{
    const ScanCorrection &c = r.scanCorrection;
    if (isEmpty(c) || !isSlideScanned(r, stock))
        return r;
    Recipe out = r;
    out.grade += -5.0 * c.contrast;
    // Slides take larger steps than prints: density 6 adds 1.2 here against 0.5 in
    // withScanCorrection, and a unit of colour difference moves a filter by 3.5 instead of 1.
    out.density += 0.2 * c.density;
    out.filterShiftY += 3.5 * (double(c.cyan) - c.yellow);
    out.filterShiftM += 3.5 * (double(c.cyan) - c.magenta);
    if (c.saturation != 0)
        out.saturation = clampedSaturation(out.saturation + 4.0 * c.saturation);
    return out;
}

ScanCorrection defaultScanCorrection(const QString &stockId)
{
    if (stockId == QLatin1String("kodak_gold_200_xpro"))
        return {3, 0, 0, 0, 2, 0};
    return {};
}
