#include "recipe/RecipeClamps.h"

#include "recipe/ControlSpecs.h"

#include <algorithm>

namespace {

// The stored range of a control: its shown ends through its mapping (a
// negative scale turns them round).
void clampTo(double &value, const ControlSpec &spec)
{
    const double a = spec.fromShown(spec.min), b = spec.fromShown(spec.max);
    value = std::clamp(value, std::min(a, b), std::max(a, b));
}

} // namespace

void clampToControlRanges(Recipe &r)
{
    // The exposure sliders' ranges, in stops.
    r.exposureEV = std::clamp(r.exposureEV, -5.0, 5.0);
    r.exposureCharacter = std::clamp(r.exposureCharacter, -3.0, 3.0);
    clampTo(r.brightness, controls::brightness);
    clampTo(r.density, controls::density);
    clampTo(r.shadowGrade, controls::shadowGrade);
    clampTo(r.highlightGrade, controls::highlightGrade);
    clampTo(r.shadows, controls::shadows);
    clampTo(r.highlights, controls::highlights);
    clampTo(r.toe, controls::toe);
    clampTo(r.shoulder, controls::shoulder);
    clampTo(r.toeWidth, controls::toeWidth);
    clampTo(r.shoulderWidth, controls::shoulderWidth);
    clampTo(r.snap, controls::snap);
}
