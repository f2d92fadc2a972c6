/*
 * Translates recipe values into settings records for the dynamic-range code, bringing slider
 * percentages to the ranges used there. The main record and the film recover record are built
 * independently, and noFilm decides which controls count. The curve test reads a finished record,
 * so it comes after the one that fills it.
 */
#include "ops/tone/SettingsFill.h"

#include "platform/ScalarMaths.h"
#include "recipe/Recipe.h"

#include <algorithm>

namespace dynrange {

Settings mainSettings(const Recipe &r)
{
    Settings s;
    s.amount = r.dynamicRange.amount;
    s.highlights = r.dynamicRange.highlights;
    s.shadows = r.dynamicRange.shadows;
    if (r.noFilm) {
        s.digitalHighlights = r.digital.highlights;
        s.digitalShadows = r.digital.shadows;
    }
    // The local mode is chosen only when some amount is nonzero; otherwise mode and the fields
    // below keep their defaults.
    if (r.noFilm && (s.amount != 0 || s.highlights != 0 || s.shadows != 0 || s.digitalHighlights != 0 ||
                     s.digitalShadows != 0)) {
        s.mode = 1;
        s.highlightIntensity = maths::clampRange<double>(r.digital.highlightsIntensity / 100, 0, 1);
        s.highlightStrength = maths::clampRange<double>(r.digital.highlightsStrength / 100, 0, 1);
        s.pure = r.toneMapper == "pure" || r.toneMapper == "pure2";
        s.highlightRange = maths::clampRange<double>(r.digital.highlightsRange / 100, 0, 1);
        s.shadowRange = maths::clampRange<double>(r.digital.shadowsRange / 100, 0, 1);
        s.exposureEV = r.exposureEV;
    }
    return s;
}

std::optional<Settings> filmRecoverSettings(const Recipe &r)
{
    if (r.noFilm || r.filmRecover == 0)
        return std::nullopt;
    Settings s;
    s.mode = 1;
    s.pure = true;
    // The recover amount travels in the digital highlights field and stays on the -100..100 scale,
    // while the range beside it is brought to 0..1.
    s.digitalHighlights = maths::clampRange<double>(r.filmRecover, -100, 100);
    s.highlightRange = maths::clampRange<double>(r.filmRecoverRange, 0, 100) / 100;
    s.exposureEV = r.exposureEV;
    return s;
}

bool wantsMatchedCurve(const Settings &s, const Recipe &r)
{
    const std::string &m = r.toneMapper;
    const bool matched = ((m == "pure" || m == "pure2") && r.rawAutoMatch) || m == "rtmatched" ||
                         m == "rtmatched2" || m == "rtmatched3";
    return s.mode == 1 && s.pure && s.digitalHighlights != 0 && matched;
}

} // namespace dynrange
