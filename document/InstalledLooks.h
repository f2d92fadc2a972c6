#pragma once
// A Look brought in from elsewhere (a paste, a preset, a synced picture's
// settings) meets the picture's own: what of the picture it keeps, and what
// an edits file holding the result would leave out that the picture's own
// does not.

#include "recipe/Look.h"

#include <optional>
#include <string>
#include <vector>

namespace installedlooks {

// The picture's state in one edit mode (`noFilm`): its recipe when it is in
// that mode, else the one kept for its other mode; none when it has not been
// in that mode.
std::optional<Recipe> recipeIn(const Look &own, bool noFilm);

// `given` with the picture's own local work put back in each mode it holds:
// the gradients and masks made in that mode (none when the picture has not
// been in it) and the picture's crop. The picture's state in the mode
// `given` does not hold stays as it was.
Look keepingLocalWork(const Look &given, const Look &own);

// The notes (recipelimits::budgetsPassed) of each mode's recipe of `next`
// that the same mode's recipe of `now` does not give: what saving `next`
// would newly leave out.
std::vector<std::string> newCuts(const Look &next, const Look &now);

} // namespace installedlooks
