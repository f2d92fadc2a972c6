/*
 * Fits a Look from elsewhere onto a picture that may hold a state for each of two edit modes: its
 * recipe and, packed in otherMode, the other one. keepingLocalWork() pairs the recipes by noFilm
 * through recipeIn() and puts the picture's local work in; newCuts() pairs them the same way to
 * compare budget notes. An otherMode that unpacks to the recipe's own mode counts as absent.
 */
#include "document/InstalledLooks.h"

#include "recipe/LookJson.h"
#include "recipe/RecipeBudgets.h"

#include <algorithm>

namespace installedlooks {

namespace {

// The masks and gradients of `own` in that recipe's mode, and the crop,
// which follows the picture whichever mode it is in.
void keepLocal(Recipe &onto, const std::optional<Recipe> &madeThere, const Recipe &current)
{
    // Gradients and masks that came with the given look are replaced, not merged, even if the
    // picture has none to put there.
    onto.exposureGradients = madeThere ? madeThere->exposureGradients : std::vector<ExposureGradient>{};
    onto.masks = madeThere ? madeThere->masks : std::vector<LocalMask>{};
    onto.frameGeometry = current.frameGeometry;
    onto.geometryActive = current.geometryActive;
}

std::vector<std::string> cutsOf(const std::optional<Recipe> &recipe)
{
    return recipe ? recipelimits::budgetsPassed(*recipe) : std::vector<std::string>{};
}

} // namespace

std::optional<Recipe> recipeIn(const Look &own, bool noFilm)
{
    if (own.recipe.noFilm == noFilm)
        return own.recipe;
    if (std::optional<Look> other = lookFromBytes(own.otherMode); other && other->recipe.noFilm == noFilm)
        return std::move(other->recipe);
    return std::nullopt;
}

Look keepingLocalWork(const Look &given, const Look &own)
{
    Look next = given;
    keepLocal(next.recipe, recipeIn(own, given.recipe.noFilm), own.recipe);
    std::optional<Look> other = lookFromBytes(given.otherMode);
    if (other && other->recipe.noFilm != given.recipe.noFilm) {
        // Written anew only when it changes: the text is compared as it is.
        Recipe kept = other->recipe;
        keepLocal(kept, recipeIn(own, kept.noFilm), own.recipe);
        if (!(kept == other->recipe)) {
            other->recipe = std::move(kept);
            next.otherMode = lookToBytes(*other);
        }
    } else if (own.recipe.noFilm != given.recipe.noFilm) {
        // The picture's own state in the mode it leaves.
        Look left = own;
        // Emptied first so that the packed state does not carry a further state inside it.
        left.otherMode.clear();
        next.otherMode = lookToBytes(left);
    } else {
        // Both looks are in the same mode and the given one brings no other, so the picture's
        // other state passes through unchanged.
        next.otherMode = own.otherMode;
    }
    return next;
}

std::vector<std::string> newCuts(const Look &next, const Look &now)
{
    std::vector<std::string> cuts;
    const auto add = [&](const std::optional<Recipe> &after) {
        if (!after)
            return;
        const std::vector<std::string> passed = cutsOf(after);
        if (passed.empty())
            return;
        // Notes are matched by their whole text, so a changed count makes a note new. For a mode
        // the picture has not been in there are no earlier notes, and each one is new.
        const std::vector<std::string> before = cutsOf(recipeIn(now, after->noFilm));
        for (const std::string &note : passed)
            if (std::find(before.begin(), before.end(), note) == before.end())
                cuts.push_back(note);
    };
    add(next.recipe);
    const std::optional<Look> other = lookFromBytes(next.otherMode);
    if (other && other->recipe.noFilm != next.recipe.noFilm)
        add(other->recipe);
    return cuts;
}

} // namespace installedlooks
