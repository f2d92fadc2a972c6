// Retouch spots and dust. A spot's source and the dust specks are searched on
// the render thread; every completion carries the picture's number and path
// and is dropped when another picture is on screen.

#include "document/Document.h"

#include "platform/AppSettings.h"

#include <algorithm>
#include <cmath>

namespace {

// A found speck overlaps a spot when their centres lie closer than the
// larger radius (fractions of the picture).
bool overlapsAny(const Spot &speck, const std::vector<Spot> &spots)
{
    // With centres 0.03 apart and radii of 0.02 and 0.04 the two overlap, as 0.03 is less than
    // 0.04; at exactly 0.04 apart they would not.
    return std::any_of(spots.begin(), spots.end(), [&](const Spot &s) {
        return std::hypot(speck.x - s.x, speck.y - s.y) < std::max(speck.radius, s.radius);
    });
}

QString healedText(std::size_t count)
{
    return QStringLiteral(
               "%1 specks healed: each is a spot you can click and delete, and Ctrl+Z takes them all back")
        .arg(count);
}

} // namespace

// Leaving the tool drops the selection, so later changes of radius, feather or mode go to the
// brush alone.
void Document::setSpotToolActive(bool on)
{
    if (on == spotTool)
        return;
    spotTool = on;
    if (!on)
        selectedSpot = -1;
    announce(Area::View);
}

void Document::selectSpot(int index)
{
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    // Anything out of range selects nothing.
    selectedSpot = index >= 0 && std::size_t(index) < look.recipe.spots.size() ? index : -1;
    announce(Area::View);
}

// Sets the brush for spots to come and, when one is selected, that spot as well. setRecipe does
// its own announcing, which is why that path returns early.
void Document::setSpotRadius(double radius)
{
    spotBrush.setRadius(radius);
    if (selectedSpot >= 0 && std::size_t(selectedSpot) < look.recipe.spots.size()) {
        Recipe r = look.recipe;
        // Read back from the brush, so the spot gets the radius the brush holds after setRadius
        // and the two agree.
        r.spots[std::size_t(selectedSpot)].radius = spotBrush.radius();
        setRecipe(r);
        return;
    }
    announce(Area::View);
}

void Document::setSpotFeather(double feather)
{
    spotBrush.setFeather(feather);
    if (selectedSpot >= 0 && std::size_t(selectedSpot) < look.recipe.spots.size()) {
        Recipe r = look.recipe;
        r.spots[std::size_t(selectedSpot)].feather = spotBrush.feather();
        setRecipe(r);
        return;
    }
    announce(Area::View);
}

// Works like the radius and feather setters, but the change to a selected spot goes through
// performPrepared as a named step.
void Document::setSpotMode(const std::string &mode)
{
    spotBrush.setMode(mode);
    if (selectedSpot >= 0 && std::size_t(selectedSpot) < look.recipe.spots.size()) {
        Recipe r = look.recipe;
        r.spots[std::size_t(selectedSpot)].mode = mode;
        performPrepared("Spot Kind", r);
        return;
    }
    announce(Area::View);
}

void Document::setSpotOutlines(const std::string &when)
{
    if (spotBrush.setOutlines(when))
        announce(Area::View);
}

void Document::toggleSpotOutlines()
{
    setSpotOutlines(spotBrush.toggledOutlines());
}

// The spot is not in the recipe yet when this returns: postSpot looks for its source first and
// takeSpot adds it.
void Document::addSpot(PointD point)
{
    if (!shownPicture)
        return;
    postSpot(spotBrush.spotAt(point));
}

// Thins the pointer's track to points a fair distance apart before it becomes a spot's path. A
// track that never gets far enough from its start is treated as a click.
void Document::addSpotStroke(const std::vector<PointD> &stroke)
{
    if (!shownPicture || stroke.empty())
        return;
    const double w = shownPicture->loaded.width, h = shownPicture->loaded.height;
    // Without a size the distances cannot be measured in pixels, so the stroke becomes a single
    // spot at its first point.
    if (!(w > 0 && h > 0)) {
        addSpot(stroke.front());
        return;
    }
    auto pixels = [&](PointD a, PointD b) { return std::hypot((b.x - a.x) * w, (b.y - a.y) * h); };
    // A quarter of the brush radius in pixels, and at least 1: a picture of 4000 by 3000 with a
    // radius of 0.01 gives a step of 10.
    const double step = std::max(1.0, std::max(w, h) * spotBrush.radius() * 0.25);
    std::vector<PointD> kept{stroke.front()};
    // Measured from the last point kept, not from the one before, so a slow drag still adds up:
    // with a step of 10 and straight moves of 4 pixels, points are kept at 12, 24 and 36.
    for (std::size_t i = 1; i < stroke.size(); ++i)
        if (pixels(kept.back(), stroke[i]) >= step)
            kept.push_back(stroke[i]);
    // The end is kept even when it is nearer than a step, so the stroke reaches where the pointer
    // stopped. Half a pixel or less adds nothing.
    const PointD last = stroke.back();
    if (!(last == kept.back()) && pixels(kept.back(), last) > 0.5)
        kept.push_back(last);
    if (kept.size() == 1) {
        addSpot(stroke.front());
        return;
    }
    Spot s = spotBrush.spotAt(kept.front());
    s.path = std::move(kept);
    postSpot(std::move(s));
}

// A picture has to be shown, as the completion's captures read its number and path; addSpot and
// addSpotStroke check that before they call.
void Document::postSpot(Spot spot)
{
    askEngine(
        [spot = std::move(spot)](DocumentEngine &e) mutable {
            QString error;
            try {
                // A spot in "remove" mode is not given a source here. For the others, a search
                // that finds nothing leaves sx and sy as the brush set them.
                if (spot.mode != "remove") {
                    if (spot.path.empty()) {
                        if (const auto source = e.spotSource(spot.x, spot.y, spot.radius)) {
                            spot.sx = source->x;
                            spot.sy = source->y;
                        }
                    } else if (const auto offset = e.strokeSource(spot.path, spot.radius)) {
                        // The stroke search answers with an offset, where the single spot's search
                        // gives a position: x at 0.40 and an offset of 0.05 put the source at
                        // 0.45.
                        spot.sx = spot.x + offset->x;
                        spot.sy = spot.y + offset->y;
                    }
                }
            } catch (const std::exception &x) {
                // The spot is still added, taking its pixels from itself.
                spot.sx = spot.x;
                spot.sy = spot.y;
                error = QString::fromUtf8(x.what());
            }
            // The error travels beside the spot, so a failed search still delivers the spot to
            // add.
            return std::pair{spot, error};
        },
        [this, number = shownPicture->loaded.number, path = shownPicture->key.path](auto answer) {
            takeSpot(answer.value.first, number, path, answer.value.second);
        });
}

void Document::takeSpot(const Spot &spot, int number, const QString &path, const QString &error)
{
    // A spot searched on one picture never lands in another.
    if (!showsPicture(number, path))
        return;
    reportTaskError(error, number, path);
    // Added to the recipe as it is now, so edits made while the search ran are kept.
    Recipe r = look.recipe;
    r.spots.push_back(spot);
    performPrepared("Add Spot", r);
    // Set after the step, because the index is taken from the list that now stands in the look.
    selectedSpot = int(look.recipe.spots.size()) - 1;
    announce(everyArea);
}

void Document::setSpotEnabled(int index, bool on)
{
    // A spot already in the wanted state makes no history step.
    if (index < 0 || std::size_t(index) >= look.recipe.spots.size() ||
        look.recipe.spots[std::size_t(index)].on == on)
        return;
    Recipe r = look.recipe;
    r.spots[std::size_t(index)].on = on;
    performPrepared(on ? "Show Spot" : "Hide Spot", r);
}

// Moving the source leaves the spot where it is. Moving the spot takes its path and source along,
// so it goes on drawing from the same distance away.
void Document::moveSpot(int index, PointD point, bool source)
{
    if (index < 0 || std::size_t(index) >= look.recipe.spots.size())
        return;
    Recipe r = look.recipe;
    Spot &s = r.spots[std::size_t(index)];
    if (source) {
        s.sx = point.x;
        s.sy = point.y;
    } else {
        // Taken before s.x and s.y change, since the path and the source need the same shift. A
        // spot going from 0.2 to 0.3 moves a source at 0.5 to 0.6.
        const double dx = point.x - s.x, dy = point.y - s.y;
        for (PointD &p : s.path) {
            p.x += dx;
            p.y += dy;
        }
        s.sx += dx;
        s.sy += dy;
        s.x = point.x;
        s.y = point.y;
    }
    setRecipe(r);
}

void Document::removeSpot(int index)
{
    if (index < 0 || std::size_t(index) >= look.recipe.spots.size())
        return;
    Recipe r = look.recipe;
    r.spots.erase(r.spots.begin() + index);
    // The spots behind the erased one move down by one, so an index kept from before could point
    // at another spot.
    selectedSpot = -1;
    performPrepared("Delete Spot", r);
}

void Document::clearSpots()
{
    Recipe r = look.recipe;
    r.spots.clear();
    selectedSpot = -1;
    performPrepared("Clear Spots", r);
}

// Finds dust and heals it in one go, as one history step. detectDust is the way that shows the
// specks first and waits for acceptDust.
void Document::findDust(double sensitivity)
{
    if (!shownPicture)
        return;
    statusText = QStringLiteral("Finding dust…");
    announce(everyArea);
    askEngine([sensitivity](DocumentEngine &e) { return e.findDust(sensitivity, true); },
              [this, number = shownPicture->loaded.number, path = shownPicture->key.path](auto answer) {
                  const std::vector<Spot> &found = answer.value;
                  const QString &error = answer.error;
                  if (!showsPicture(number, path))
                      return;
                  if (!error.isEmpty()) {
                      reportTaskError(error, number, path);
                      statusText = statusSummary();
                      announce(everyArea);
                      return;
                  }
                  Recipe r = look.recipe;
                  std::size_t added = 0;
                  // r.spots grows as the loop runs, so of two found specks that overlap each other
                  // only the first is added.
                  for (const Spot &speck : found)
                      if (!overlapsAny(speck, r.spots)) {
                          r.spots.push_back(speck);
                          ++added;
                      }
                  // When nothing is added, no step goes into the history.
                  if (added == 0) {
                      statusText = QStringLiteral("No dust found");
                  } else {
                      performPrepared("Find Dust", r);
                      statusText = healedText(added);
                  }
                  announce(everyArea);
              });
}

// The candidates belong to one picture by its number, so once another is shown they no longer
// count, even before they are cleared.
bool Document::dustCandidatesShown() const
{
    return dustCandidates.shown && shownPicture && dustCandidates.picture == shownPicture->loaded.number;
}

void Document::detectDust(double sensitivity)
{
    if (!shownPicture)
        return;
    // Candidates already shown for this picture stay up while a new search runs, and are replaced
    // when it answers.
    if (!dustCandidatesShown())
        dustCandidates.spots.clear();
    dustCandidates.shown = true;
    dustCandidates.searching = true;
    dustCandidates.picture = shownPicture->loaded.number;
    // Each search takes a new number. If search 5 starts while 4 is still running, the answer to 4
    // no longer matches and is dropped.
    const std::uint32_t request = ++dustCandidates.request;
    announce(everyArea);
    askEngine(
        [sensitivity](DocumentEngine &e) { return e.findDust(sensitivity, false); },
        [this, request, number = shownPicture->loaded.number, path = shownPicture->key.path](auto answer) {
            const std::vector<Spot> &found = answer.value;
            const QString &error = answer.error;
            if (request != dustCandidates.request || !dustCandidates.shown || !showsPicture(number, path))
                return;
            dustCandidates.searching = false;
            dustCandidates.spots.clear();
            reportTaskError(error, number, path);
            // Compared with the recipe's spots alone, so two candidates may overlap each other,
            // unlike in findDust.
            for (const Spot &speck : found)
                if (!overlapsAny(speck, look.recipe.spots))
                    dustCandidates.spots.push_back(speck);
            statusText = dustCandidates.spots.empty()
                             ? QStringLiteral("No dust found at this sensitivity")
                             : QStringLiteral("%1 specks found: nothing is healed until you accept them")
                                   .arg(dustCandidates.spots.size());
            announce(everyArea);
        });
}

void Document::dropDustCandidate(int index)
{
    if (!dustCandidatesShown() || index < 0 || std::size_t(index) >= dustCandidates.spots.size())
        return;
    dustCandidates.spots.erase(dustCandidates.spots.begin() + index);
    announce(everyArea);
}

void Document::discardDustCandidates()
{
    // Raising the number makes a search still running count as outdated, so its answer cannot
    // bring the candidates back.
    ++dustCandidates.request;
    dustCandidates.shown = false;
    dustCandidates.searching = false;
    dustCandidates.spots.clear();
    statusText = statusSummary();
    announce(everyArea);
}

// Takes the candidates off the screen, has the engine heal them and then adds them to the recipe
// as one step. With none to accept it does the same as discarding.
void Document::acceptDust()
{
    if (!dustCandidatesShown() || dustCandidates.spots.empty()) {
        discardDustCandidates();
        return;
    }
    std::vector<Spot> specks = std::move(dustCandidates.spots);
    // A vector that has been moved from holds no promised content, so it is emptied outright.
    dustCandidates.spots.clear();
    ++dustCandidates.request;
    dustCandidates.shown = false;
    dustCandidates.searching = false;
    statusText = QStringLiteral("Healing %1 specks…").arg(specks.size());
    announce(everyArea);
    // The heal gives each speck its source; they come back with it, or as
    // they went when it failed.
    askEngine(
        [specks = std::move(specks)](DocumentEngine &e) mutable {
            QString error;
            try {
                e.healDust(specks);
            } catch (const std::exception &x) {
                error = QString::fromUtf8(x.what());
            }
            // The specks come back even when the heal throws, as by then this is the only place
            // that holds them.
            return std::pair{std::move(specks), error};
        },
        [this, number = shownPicture->loaded.number, path = shownPicture->key.path](auto answer) {
            const std::vector<Spot> &specks = answer.value.first;
            const QString &error = answer.value.second;
            if (!showsPicture(number, path))
                return;
            const auto showAgain = [&] {
                ++dustCandidates.request;
                // The whole struct is replaced, so the number just raised is handed back in;
                // otherwise it would start over and an old search could match it again.
                dustCandidates = DustCandidates{specks, true, false, number, dustCandidates.request};
                statusText = statusSummary();
                announce(everyArea);
            };
            if (!error.isEmpty()) {
                // Nothing is lost: the specks are shown again to accept later.
                reportTaskError(error, number, path);
                ++dustCandidates.request;
                dustCandidates = DustCandidates{specks, true, false, number, dustCandidates.request};
                statusText = statusSummary();
                announce(everyArea);
                return;
            }
            // The specks join the recipe as it stands now, with any edits made during the heal.
            Recipe r = look.recipe;
            r.spots.insert(r.spots.end(), specks.begin(), specks.end());
            performPrepared("Find Dust", r);
            // Whether the step was taken is read from the look: with 10 spots and 5 specks it
            // should hold 15, and if it still holds 10 the edit was refused.
            if (look.recipe.spots.size() != r.spots.size()) {
                // Refused as more than an edits file keeps (editLimit says
                // why): the specks stay shown, to drop some and accept again.
                showAgain();
                return;
            }
            statusText = healedText(specks.size());
            announce(everyArea);
        });
}
