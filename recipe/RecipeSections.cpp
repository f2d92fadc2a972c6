/*
 * Neutralises whole groups of recipe settings by name, for rendering with some panels switched
 * off. A table pairs each panel title with a small function that changes a recipe in place; the
 * name check and the rendering copy both search that table. The caller's recipe is not changed, so
 * the stored settings are still there when a panel is switched on again. The names are stored in
 * the recipe's panelsOff list, so renaming a section would stop older entries from matching.
 */
#include "recipe/RecipeSections.h"

namespace {

// The masks stay in the list with their shapes and settings; just their flag is cleared, so
// indexes into the list still fit. With onlyVignette false, masks of the "vignette" role are
// disabled as well.
void clearEnabledMasks(Recipe &r, bool onlyVignette)
{
    for (LocalMask &mask : r.masks)
        if (!onlyVignette || mask.role == "vignette")
            mask.enabled = false;
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// RecipeSection; a capture would not compile.
std::vector<RecipeSection> makeSections()
{
    return {
        {"Basic",
         [](Recipe &r) {
             // The recipe carries two basic tones, and noFilm decides which one is reset. The
             // other keeps its values.
             if (r.noFilm)
                 r.digital = BasicTone{};
             else
                 r.filmBasic = BasicTone{};
         }},
        {"HDR Tone", [](Recipe &r) { r.hdrTone = HdrTone{}; }},
        {"Presence",
         [](Recipe &r) {
             r.vibrance = 0;
             r.saturation = 0;
             r.colorContrast = 0;
         }},
        {"Effects",
         [](Recipe &r) {
             r.clarity = 0;
             r.punch = 0;
             r.localContrast = LocalContrast{};
         }},
        {"Dynamic Range", [](Recipe &r) { r.dynamicRange = Recipe::DynamicRange{}; }},
        {"Dehaze", [](Recipe &r) { r.dehaze = 0; }},
        {"Highlight Recovery",
         [](Recipe &r) {
             r.highlightRecovery = 0;
             r.filmRecover = 0;
         }},
        {"Shadows & Highlights",
         [](Recipe &r) {
             r.shadows = 0;
             r.highlights = 0;
         }},
        {"The Print (Curves+)",
         [](Recipe &r) {
             // As with the basic tone, noFilm selects the set. Resetting the optional leaves no
             // curves at all, rather than curves with default points.
             if (r.noFilm)
                 r.rawCurves.reset();
             else
                 r.curves.reset();
         }},
        {"Parametric Curve", [](Recipe &r) { r.parametricCurve = ParametricCurve{}; }},
        {"Sharpening",
         [](Recipe &r) {
             // Off, not default: the default amount of 40 still sharpens.
             r.sharpening.amount = 0;
             // The high-pass sharpening has its own amount and would go on working if just the
             // first were zeroed. The radii and the masking keep their values.
             r.sharpening.highPass = 0;
         }},
        {"Vignette", [](Recipe &r) { r.vignette = 0; }},
        {"Color Mixer", [](Recipe &r) { r.colorMix = ColorMix{}; }},
        {"Color Grading", [](Recipe &r) { r.colorGrade = ColorGrade{}; }},
        {"Calibration", [](Recipe &r) { r.calibration = Calibration{}; }},
        {"Channel Mixer",
         [](Recipe &r) {
             // The neutral matrix is taken from a fresh recipe because it need not be all zeros.
             r.channelMixer = Recipe{}.channelMixer;
             r.infrared = 0;
         }},
        {"Skin Tone", [](Recipe &r) { r.skinTone = Recipe::SkinTone{}; }},
        {"Edge Cleanup",
         [](Recipe &r) {
             r.defringe.edgeHalo = 0;
             r.defringe.edgeColor = 0;
         }},
        {"Spot Removal", [](Recipe &r) { r.spots.clear(); }},
        {"Dodge & Burn", [](Recipe &r) { clearEnabledMasks(r, false); }},
        {"Graduated Exposure", [](Recipe &r) { r.exposureGradients.clear(); }},
        {"Smart Vignette", [](Recipe &r) { clearEnabledMasks(r, true); }},
        {"Bloom & Glow", [](Recipe &r) { r.effects.reset(); }},
        {"Film Character",
         [](Recipe &r) {
             // Off, not default: grain is on in a new recipe.
             r.halationEnabled = false;
             // Clearing the flags is enough here; the amounts and scales beside them are left as
             // they were.
             r.grainEnabled = false;
             r.glareEnabled = false;
         }},
        {"Border",
         [](Recipe &r) {
             r.border.style = Recipe::Border::None;
             r.border.color = false;
             r.border.frame.clear();
         }},
    };
}

} // namespace

const std::vector<RecipeSection> &recipeSections()
{
    static const std::vector<RecipeSection> sections = makeSections();
    return sections;
}

// A linear search through the short table; an empty or unknown name gives false.
bool isRecipeSection(std::string_view name)
{
    for (const RecipeSection &section : recipeSections())
        if (section.name == name)
            return true;
    return false;
}

// A name that matches no section is passed over, and a repeated one does no harm, since each
// function sets fixed values. No section changes noFilm, so the order of the names does not affect
// which tone or curves are reset.
Recipe effectiveRecipe(const Recipe &recipe)
{
    Recipe out = recipe;
    out.panelsOff.clear();
    // The loop reads the names from the original, because the copy's list has just been emptied.
    for (const std::string &name : recipe.panelsOff)
        for (const RecipeSection &section : recipeSections())
            if (section.name == name)
                section.switchOff(out);
    return out;
}
