// The print-neutral picker: steers the enlarger's yellow and magenta filters
// until the picked spot of the print measures neutral. It measures the shown
// print after each render on the GUI thread: two probes give the slopes of
// a* and b* against the filters, then Newton steps with Broyden updates.
// The trial filters make no history steps; the result is one step.

#include "document/Document.h"
#include "platform/ScalarMaths.h"

#include <cmath>

namespace {

double labF(double t)
{
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

// CIE a*, b* of the print around the point (fractions of the shown print);
// none where it is too dark or too bright to measure.
std::optional<std::pair<double, double>> measurePrint(const QImage &image, PointD point)
{
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0 || !std::isfinite(point.x) || !std::isfinite(point.y))
        return std::nullopt;
    const int cx = std::clamp(int(std::floor(std::clamp(point.x, -1.0, 2.0) * w)), 0, w - 1);
    const int cy = std::clamp(int(std::floor(std::clamp(point.y, -1.0, 2.0) * h)), 0, h - 1);
    int r = std::max(w, h) / 300;
    if (r < 3)
        r = 2;
    double sum[3] = {0, 0, 0};
    int count = 0;
    for (int y = std::max(0, cy - r); y <= std::min(h - 1, cy + r); ++y)
        for (int x = std::max(0, cx - r); x <= std::min(w - 1, cx + r); ++x, ++count) {
            const QRgb p = image.pixel(x, y);
            sum[0] += maths::srgbDecode(qRed(p) / 255.0);
            sum[1] += maths::srgbDecode(qGreen(p) / 255.0);
            sum[2] += maths::srgbDecode(qBlue(p) / 255.0);
        }
    const double R = sum[0] / count, G = sum[1] / count, B = sum[2] / count;
    const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    if (Y < 0.002 || Y > 0.995)
        return std::nullopt;
    const double X = (0.4124 * R + 0.3576 * G + 0.1805 * B) / 0.95047;
    const double Z = (0.0193 * R + 0.1192 * G + 0.9505 * B) / 1.08883;
    return std::pair{500 * (labF(X) - labF(Y)), 200 * (labF(Y) - labF(Z))};
}

} // namespace

void Document::pickPrintNeutral(PointD point)
{
    pickerState.printNeutral = false;
    if (printNeutralState)
        endPrintNeutral(false, QString());
    if (displayImage.isNull() || look.recipe.noFilm || cropping || showBefore) {
        announce(everyArea);
        return;
    }
    PrintNeutralState st;
    st.path = currentPath;
    st.point = point;
    st.start = look.recipe;
    st.y0 = st.currentY = look.recipe.filterShiftY;
    st.m0 = st.currentM = look.recipe.filterShiftM;
    printNeutralState = st;
    statusText = QStringLiteral("Balancing the print on the spot picked…");
    stepPrintNeutral();
    announce(everyArea);
}

void Document::stepPrintNeutral()
{
    if (!printNeutralState)
        return;
    PrintNeutralState &st = *printNeutralState;
    if (st.path != currentPath || look.recipe.noFilm) {
        endPrintNeutral(false, QString());
        return;
    }
    // The user moved a filter: the picker gives way, restoring nothing.
    if (std::abs(look.recipe.filterShiftY - st.currentY) > 1e-9 ||
        std::abs(look.recipe.filterShiftM - st.currentM) > 1e-9) {
        printNeutralState.reset();
        return;
    }
    if (!resolvedRecipe || std::abs(resolvedRecipe->filterShiftY - st.currentY) > 1e-9 ||
        std::abs(resolvedRecipe->filterShiftM - st.currentM) > 1e-9 || renderInFlight)
        return;
    const auto lab = measurePrint(displayImage, st.point);
    if (!lab) {
        endPrintNeutral(st.phase >= 3,
                        QStringLiteral("Nothing to balance on there: pick something grey or white "
                                       "in the print that is not black or blown out."));
        return;
    }
    const auto [a, b] = *lab;
    const double d = std::hypot(a, b);
    if (d < st.bestDistance) {
        st.bestDistance = d;
        st.bestY = st.currentY;
        st.bestM = st.currentM;
    }
    const int n = st.count++;
    if (d < 0.6 || n >= 12) {
        if (st.phase == 0)
            endPrintNeutral(false, QStringLiteral("The spot already prints neutral."));
        else
            finishPrintNeutral();
        return;
    }
    switch (st.phase) {
    case 0:
        st.a0 = a;
        st.b0 = b;
        st.phase = 1;
        setPrintFilters(st.y0 > 30 ? st.y0 - 4 : st.y0 + 4, st.m0);
        return;
    case 1:
        st.daY = (a - st.a0) / (st.currentY - st.y0);
        st.dbY = (b - st.b0) / (st.currentY - st.y0);
        st.phase = 2;
        setPrintFilters(st.y0, st.m0 > 30 ? st.m0 - 4 : st.m0 + 4);
        return;
    case 2:
        st.daM = (a - st.a0) / (st.currentM - st.m0);
        st.dbM = (b - st.b0) / (st.currentM - st.m0);
        st.currentY = st.previousY = st.y0;
        st.currentM = st.previousM = st.m0;
        st.previousA = st.a0;
        st.previousB = st.b0;
        st.phase = 3;
        printNeutralNewtonStep(st, st.a0, st.b0);
        return;
    default: {
        const double sY = st.currentY - st.previousY, sM = st.currentM - st.previousM;
        const double ss = sY * sY + sM * sM;
        if (ss > 1e-12) {
            // Broyden: J += (y - J s) s^T / (s^T s).
            const double ra = (a - st.previousA) - (st.daY * sY + st.daM * sM);
            const double rb = (b - st.previousB) - (st.dbY * sY + st.dbM * sM);
            st.daY += ra * sY / ss;
            st.daM += ra * sM / ss;
            st.dbY += rb * sY / ss;
            st.dbM += rb * sM / ss;
        }
        st.previousY = st.currentY;
        st.previousM = st.currentM;
        st.previousA = a;
        st.previousB = b;
        printNeutralNewtonStep(st, a, b);
        return;
    }
    }
}

void Document::printNeutralNewtonStep(PrintNeutralState &st, double a, double b)
{
    const double D = st.dbY * st.daM - st.daY * st.dbM;
    if (!(std::abs(D) >= 1e-9)) {
        if (st.phase == 3)
            endPrintNeutral(false, QStringLiteral("The filters do not move this print's color."));
        else
            finishPrintNeutral();
        return;
    }
    const double y = std::clamp(st.currentY - (st.daM * b - st.dbM * a) / D, -40.0, 40.0);
    const double m = std::clamp(st.currentM - (st.dbY * a - st.daY * b) / D, -40.0, 40.0);
    if (std::hypot(y - st.currentY, m - st.currentM) < 0.02) {
        finishPrintNeutral();
        return;
    }
    st.phase = 4;
    setPrintFilters(y, m);
}

void Document::setPrintFilters(double y, double m)
{
    if (!printNeutralState)
        return;
    y = std::clamp(y, -40.0, 40.0);
    m = std::clamp(m, -40.0, 40.0);
    printNeutralState->currentY = y;
    printNeutralState->currentM = m;
    Recipe r = look.recipe;
    r.filterShiftY = y;
    r.filterShiftM = m;
    history->withoutRecording([&] { setRecipe(r); });
}

void Document::finishPrintNeutral()
{
    const PrintNeutralState &st = *printNeutralState;
    const double temperature = std::round(st.bestY / -0.4), tint = std::round(st.bestM / -0.4);
    const QString t = QString::number(temperature, 'f', 0), g = QString::number(tint, 'f', 0);
    const QString message =
        std::max(std::abs(st.bestY), std::abs(st.bestM)) > 39.9 && st.bestDistance > 2
            ? QStringLiteral(
                  "The filters ran out (Temperature %1, Tint %2): the print is as near neutral as the "
                  "enlarger can make it. For light this far off, use the white balance eyedropper in "
                  "Negative Exposure first.")
                  .arg(t, g)
            : QStringLiteral("Print balanced on the spot picked: Temperature %1, Tint %2").arg(t, g);
    endPrintNeutral(true, message);
}

void Document::endPrintNeutral(bool apply, const QString &message)
{
    if (!printNeutralState)
        return;
    const PrintNeutralState st = *printNeutralState;
    printNeutralState.reset();
    if (st.path != currentPath)
        return;
    // Back to the filters before the pick without a step, so that undo sees
    // one step from them to the best ones.
    Recipe r = look.recipe;
    r.filterShiftY = st.y0;
    r.filterShiftM = st.m0;
    history->withoutRecording([&] { setRecipe(r); });
    if (apply) {
        r.filterShiftY = st.bestY;
        r.filterShiftM = st.bestM;
        history->perform("Print Neutral Picker", [&] { setRecipe(r); });
    }
    if (!message.isEmpty())
        statusText = message;
    announce(everyArea);
}
