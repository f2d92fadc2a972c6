#pragma once
// What one recipe read from a file may hold in all, beyond the per-list
// limits of RecipeLimits.h: the brush strokes and the retouch spots cost
// render time by the area they reach, the polygon shapes by the rows their
// outlines cross, the masks by the passes over their planes, so a file
// holding far more of them than the editor makes is cut back to that, with
// a note the reader of the file shows next to the file's name.

#include "recipe/Recipe.h"

#include <QJsonObject>
#include <string>
#include <vector>

namespace recipelimits {

// All stroke points of a recipe, every mask together.
inline constexpr size_t maxStrokePointsInAll = size_t(1) << 21;
// The rows the stroke points cover in all, in picture heights: each point
// its brush's width (twice the radius, a fraction of the shorter side) and
// its step up or down from the point before, as a stroke is drawn one
// segment at a time over the rows it spans, each row at a cost. Twenty
// thousand points at the largest brush painted across stay within it;
// zigzagging from the top edge to the bottom, about eleven thousand.
inline constexpr double maxStrokeReach = 20'000;
// All shape points of the polygon masks together. A shape is filled row by
// row, each row testing the outline's edges that span it (twelve a point),
// so a zigzag of this many points costs every row of the plane about this
// many edges twelve times over; a mask the editor draws has a few dozen.
inline constexpr size_t maxPolygonPointsInAll = 10'000;
// The passes over a mask's plane that the masks which act need in all: one
// to draw and add each, one more for each blur its feather and refinements
// ask for, one for a brightness or colour range. A pass over the plane of a
// 24 MP picture takes tens of milliseconds; a mask the editor makes takes
// two to four.
inline constexpr int maxMaskPasses = 128;
// The passes over the picture that the masks' own looks cost an export in
// all (lookPasses). The layers of an export share its decode, its mending
// and its scene: each prints its own mask's box, and runs the scene steps
// again only when its look changes them. A pass is what a layer over the
// whole picture costs in RAW Edit, its render in the window's picture
// included (on 24 MP and eight cores about half a second); the film road's
// print (the negative, its grain and the spectral print) costs
// filmPrintPasses of them. A mask the editor makes with a look of its own
// costs one pass in RAW Edit (a colour, curve, grade or calibration look),
// two with highlights and shadows, which start the local tone mapping; one
// with every control at its maximum a few. The budget keeps the worst file
// (looks, strokes and spots at their budgets together, in either edit)
// within a minute and 3 GB on a 24 MP picture: 36 masks with a
// photographer's look of curves, colour mix, grade, calibration and basic
// tone in RAW Edit, 9 in Film Edit, and fewer over a picture whose own
// settings make each layer dearer (sceneExtras, printExtras).
inline constexpr double maxLookPasses = 72;
inline constexpr double filmPrintPasses = 8;
// The scene steps run again over the whole picture for a layer, in passes.
inline constexpr double scenePasses = 1;
// What the spots cost in all: for each, the square of the side of the box it
// heals, as a fraction of the picture's longer side, the drawing of its
// path's segments (each drawn over twice the spot's reach in rows, its soft
// edge worked out in each, however small the box the path folds into), and
// spotOverhead for the spot itself (its mask and region set up, each time
// the preview, the zoomed view and the export apply it). Set from what they
// cost on a 24 MP picture, where the healing works through some 30 million
// pixels of its boxes a second on four cores: ten thousand dust specks of
// the editor's smallest size, three of the largest round spots or one of the
// largest brushed across the picture, a few seconds of the export at most.
inline constexpr double maxSpotCost = 12;
inline constexpr double spotOverhead = 0.0005;

// What a mask's own look costs an export of `picture` (whose edit, RAW Edit
// or Film Edit, and whose own settings each layer prints and runs its scene
// steps with), in passes over the whole picture: 0 for a mask without a
// look of its own (disabled, a "highlights" layer or a look that changes
// nothing).
double lookPasses(const LocalMask &mask, const Recipe &picture);
// The same for all the masks of `picture`.
double looksPasses(const Recipe &picture);
// What running the scene steps once more costs a layer beyond scenePasses,
// from the picture's own settings it runs them with.
double sceneExtras(const Recipe &picture);
// What a layer's print costs beyond its edit's plain print, from the
// picture's own settings it prints with.
double printExtras(const Recipe &picture);

// Notes (short phrases) on the per-list limits that the JSON goes past.
std::vector<std::string> listCuts(const QJsonObject &recipeJson);
// Cuts the strokes, polygon shapes, masks and spots of `recipe` back to the
// budgets above, keeping the earlier ones (a polygon past the budget loses
// all its points, as part of an outline is another shape; a mask that acts
// past the passes' budget goes, and so does a mask whose own look goes past
// the looks' budget); a note for each budget that cut.
std::vector<std::string> trimToBudgets(Recipe &recipe);

// "3 of 70 exposure gradients (more than 64)": a note on one cut.
std::string droppedOf(size_t dropped, size_t total, const std::string &what, const std::string &why);

// What the reader would leave out of `recipe` (the notes of the per-list
// limits and of trimToBudgets); empty when it reads back whole. The window
// keeps its edits inside these.
std::vector<std::string> budgetsPassed(const Recipe &recipe);

// "name holds more than the editor makes (notes): the rest is left out",
// with ", and " and the ending when one is given (for a file a save writes
// over, where its whole is kept first); empty without notes.
QString cutsLine(const QString &file, const std::vector<std::string> &notes, const QString &ending = {});
// The same line on standard error, when there are notes.
void warnOfCuts(const QString &file, const std::vector<std::string> &notes, const QString &ending = {});

} // namespace recipelimits
