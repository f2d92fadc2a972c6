// The print-neutral picker: steers the enlarger's yellow and magenta filters
// until the picked spot of the print measures neutral (PrintNeutralSearch).
// It measures the shown print after each render on the GUI thread. The trial
// filters make no history steps; the result is one step.

#include "document/Document.h"

#include <cmath>

void Document::pickPrintNeutral(PointD point)
{
    pickerState.printNeutral = false;
    if (printNeutralState)
        endPrintNeutral(false, QString());
    if (displayImage.isNull() || look.recipe.noFilm || cropping || showBefore) {
        announce(everyArea);
        return;
    }
    printNeutralState.emplace(currentPath, point, look.recipe);
    statusText = QStringLiteral("Balancing the print on the spot picked…");
    stepPrintNeutral();
    announce(everyArea);
}

void Document::stepPrintNeutral()
{
    if (!printNeutralState)
        return;
    PrintNeutralSearch &st = *printNeutralState;
    if (st.path() != currentPath || look.recipe.noFilm) {
        endPrintNeutral(false, QString());
        return;
    }
    // The user moved a filter: the picker gives way, restoring nothing.
    if (std::abs(look.recipe.filterShiftY - st.currentY()) > 1e-9 ||
        std::abs(look.recipe.filterShiftM - st.currentM()) > 1e-9) {
        printNeutralState.reset();
        return;
    }
    if (!resolvedRecipe || std::abs(resolvedRecipe->filterShiftY - st.currentY()) > 1e-9 ||
        std::abs(resolvedRecipe->filterShiftM - st.currentM()) > 1e-9 || renderInFlight)
        return;
    const auto lab = PrintNeutralSearch::measure(displayImage, st.point());
    if (!lab) {
        endPrintNeutral(st.phase() >= 3,
                        QStringLiteral("Nothing to balance on there: pick something grey or white "
                                       "in the print that is not black or blown out."));
        return;
    }
    switch (st.advance(lab->first, lab->second)) {
    case PrintNeutralSearch::Next::TryFilters: {
        Recipe r = look.recipe;
        r.filterShiftY = st.currentY();
        r.filterShiftM = st.currentM();
        history->withoutRecording([&] { setRecipe(r); });
        return;
    }
    case PrintNeutralSearch::Next::AlreadyNeutral:
        endPrintNeutral(false, QStringLiteral("The spot already prints neutral."));
        return;
    case PrintNeutralSearch::Next::FiltersDoNotMove:
        endPrintNeutral(false, QStringLiteral("The filters do not move this print's color."));
        return;
    case PrintNeutralSearch::Next::Finish:
        finishPrintNeutral();
        return;
    }
}

void Document::finishPrintNeutral()
{
    const PrintNeutralSearch &st = *printNeutralState;
    const double temperature = std::round(st.bestY() / -0.4), tint = std::round(st.bestM() / -0.4);
    const QString t = QString::number(temperature, 'f', 0), g = QString::number(tint, 'f', 0);
    const QString message =
        std::max(std::abs(st.bestY()), std::abs(st.bestM())) > 39.9 && st.bestDistance() > 2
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
    const PrintNeutralSearch st = *printNeutralState;
    printNeutralState.reset();
    if (st.path() != currentPath)
        return;
    // Back to the filters before the pick without a step, so that undo sees
    // one step from them to the best ones.
    Recipe r = look.recipe;
    r.filterShiftY = st.startY();
    r.filterShiftM = st.startM();
    history->withoutRecording([&] { setRecipe(r); });
    if (apply) {
        r.filterShiftY = st.bestY();
        r.filterShiftM = st.bestM();
        history->perform("Print Neutral Picker", [&] { setRecipe(r); });
    }
    if (!message.isEmpty())
        statusText = message;
    announce(everyArea);
}
