/*
 * Names an undo step from the recipe's change labels, adding one for the effects and one for the
 * input settings; codec and display changes add none.
 */
#include "motion/MotionLookLabel.h"

#include "recipe/ChangeLabels.h"

std::string motionLookChangeLabel(const MotionLook &before, const MotionLook &after, bool bwFilm)
{
    std::vector<std::string> labels = recipeChanges(before.recipe, after.recipe, false, bwFilm);
    if (before.effects != after.effects)
        labels.push_back("Effects");
    if (before.levels != after.levels || before.matrix != after.matrix || before.format != after.format)
        labels.push_back("Log Input");
    return historyLabel(labels);
}
