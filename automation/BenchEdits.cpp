/*
 * Makes one small recipe or white-balance change per benchmark sample. benchEdit copies the
 * current recipe, finds the control by its name and moves it by an amount that depends on n; the
 * helpers pick the tone block or curve of the current mode and keep values within limits. Nothing
 * is remembered between calls, so edits build on each other only if the caller passes the last
 * result back in.
 */
#include "automation/BenchEdits.h"

#include <algorithm>

namespace automation {

namespace {

// The current mode's Basic tone: RAW Edit's or Film Edit's.
BasicTone &basicOf(Recipe &recipe)
{
    return recipe.noFilm ? recipe.digital : recipe.filmBasic;
}

void stepped(double &value, double by, double lo, double hi)
{
    value = std::clamp(value + by, lo, hi);
}

void stepLumaCurve(Recipe &recipe, int s)
{
    std::optional<PrintCurves> &slot = recipe.noFilm ? recipe.rawCurves : recipe.curves;
    // Works on a copy, with defaults for an unset slot, so whatever else the slot holds survives
    // when luma is replaced.
    PrintCurves curves = slot.value_or(PrintCurves{});
    // Reads back the middle of a three-point curve, so the next edit continues from it; a curve of
    // another size starts from 0.51. With a middle of 0.5 and s = 2, y is 0.51 and the new middle
    // 0.52.
    const double y = curves.luma.size() == 3 ? curves.luma[1].y + 0.01 : 0.51;
    curves.luma = {{0, 0}, {0.5, std::clamp(y + 0.005 * s, 0.0, 1.0)}, {1, 1}};
    slot = curves;
}

} // namespace

BenchEdit benchEdit(const Recipe &current, const QString &slider, int n, double temperature, double tint)
{
    const bool even = n % 2 == 0;
    const int s = even ? -1 : 2;
    // This is 2 for even n and 5 for odd n; highlights uses -3 + s instead, which is -4 or -1.
    const double step = 3 + s;
    BenchEdit edit;
    edit.recipe = current;
    edit.temperature = temperature;
    edit.tint = tint;
    Recipe &r = edit.recipe;
    const QString &name = slider;
    if (name == QLatin1String("highlights"))
        stepped(r.highlights, -3 + s, -100, 100);
    else if (name == QLatin1String("shadows"))
        stepped(r.shadows, step, -100, 100);
    else if (name == QLatin1String("mix"))
        stepped(r.colorMix.saturation[0], step, -100, 100); // the reds' saturation
    else if (name == QLatin1String("colorContrast"))
        stepped(r.colorContrast, step, -100, 100);
    else if (name == QLatin1String("sharpen"))
        stepped(r.sharpening.amount, step, 0, 150);
    else if (name == QLatin1String("clarity"))
        stepped(r.clarity, step, -100, 100);
    else if (name == QLatin1String("punch"))
        stepped(r.punch, step, -100, 100);
    else if (name == QLatin1String("shadowContrast"))
        stepped(r.localContrast.shadows, step, -100, 100);
    else if (name == QLatin1String("exposureUp"))
        stepped(r.exposureEV, 0.04, -5, 5);
    else if (name == QLatin1String("exposure"))
        stepped(r.exposureEV, even ? -0.05 : 0.08, -5, 5);
    else if (name == QLatin1String("contrast"))
        stepped(basicOf(r).contrast, step, -100, 100);
    else if (name == QLatin1String("polarizer"))
        stepped(r.polarizer, step, 0, 100);
    else if (name == QLatin1String("strength"))
        stepped(basicOf(r).highlightsStrength, step, 0, 100);
    else if (name == QLatin1String("luma"))
        stepLumaCurve(r, s);
    else if (name == QLatin1String("refine")) {
        // front() needs at least one mask; without one the recipe is returned unchanged.
        if (!r.masks.empty())
            stepped(r.masks.front().refineSmooth, step, 0, 100);
    } else if (name == QLatin1String("tint")) {
        edit.whiteBalance = true;
        edit.tint = std::clamp(tint + (even ? -3 : 6), -150.0, 150.0);
    } else if (name == QLatin1String("temperature")) {
        edit.whiteBalance = true;
        edit.temperature = temperature + (even ? -60 : 120);
    } else if (name.isEmpty()) {
        // With no slider named, four samples in a row cancel out, apart from rounding: brightness
        // and exposure each go up once and down once by the same amount.
        switch (n % 4) {
        case 0:
            r.brightness += 0.01;
            break;
        case 1:
            r.exposureEV += 0.05;
            break;
        case 2:
            r.brightness -= 0.01;
            break;
        default:
            r.exposureEV -= 0.05;
            break;
        }
    }
    return edit;
}

} // namespace automation
