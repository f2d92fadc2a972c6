// The crop tool and the geometry edits: every change of the frame geometry
// goes through editGeometry, so the history records it like any edit; the
// automatic straighten, upright and crop measure on the render thread.

#include "document/Document.h"

#include "document/GeometryEdits.h"
#include "recipe/FrameGeometryMath.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Modes from 3 up read as Full, just as the engine searches them. Negative modes do not get here,
// because upright handles them first.
QString uprightModeName(int mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("Auto");
    case 1:
        return QStringLiteral("Level");
    case 2:
        return QStringLiteral("Vertical");
    default:
        return QStringLiteral("Full");
    }
}

// Whether a step changed nothing but the geometry.
bool onlyGeometryChanged(const Look &before, const Look &after)
{
    // Gives the earlier look the later geometry and compares the whole: a difference in any other
    // field makes this false, while two equal looks count as true.
    Look moved = before;
    moved.recipe.frameGeometry = after.recipe.frameGeometry;
    moved.recipe.geometryActive = after.recipe.geometryActive;
    return moved == after;
}

// A measured angle below this is taken as level already.
constexpr double levelEnough = 0.05;

} // namespace

// Lets the answer of a queued measurement check that it still belongs to the picture on show.
// Number and path must both match.
bool Document::showsPicture(int number, const QString &path) const
{
    return shownPicture && shownPicture->loaded.number == number && shownPicture->key.path == path;
}

// An error about a picture no longer shown is dropped. Nothing is announced here; the callers do
// that.
void Document::reportTaskError(const QString &error, int number, const QString &path)
{
    if (!error.isEmpty() && showsPicture(number, path))
        errorText = error;
}

// The size with the current frame geometry's turns applied, or nullopt without a picture, which
// makes editGeometry do nothing.
std::optional<PointD> Document::orientedPictureSize() const
{
    if (!shownPicture)
        return std::nullopt;
    return geometry::turned(look.recipe.frameGeometry, shownPicture->loaded.width,
                            shownPicture->loaded.height);
}

// Changes a copy of the recipe and installs it in one setRecipe call. The edit receives the size
// as it was before the edit. geometryActive is worked out anew each time, so an edit must not set
// it itself.
void Document::editGeometry(const GeometryEdit &edit)
{
    const auto size = orientedPictureSize();
    if (!size)
        return;
    Recipe r = look.recipe;
    edit(r.frameGeometry, *size);
    r.geometryActive = geomedit::applies(r.frameGeometry);
    setRecipe(r);
}

void Document::turn(bool right)
{
    editGeometry([right](FrameGeometry &g, PointD) { geomedit::turn(g, right); });
}

void Document::flip(bool horizontal)
{
    editGeometry([horizontal](FrameGeometry &g, PointD) { geomedit::flip(g, horizontal); });
}

void Document::setCropAspect(CropAspect aspect)
{
    editGeometry([aspect](FrameGeometry &g, PointD size) { geometry::setAspect(g, aspect, size); });
}

void Document::swapCropOrientation()
{
    editGeometry([](FrameGeometry &g, PointD size) { geometry::swapOrientation(g, size); });
}

void Document::setCustomAspect(double width, double height)
{
    // Written as a negated test so that a NaN is refused too; comparing with <= 0 would let it
    // through.
    if (!(width > 0 && height > 0))
        return;
    editGeometry([width, height](FrameGeometry &g, PointD size) {
        g.customWidth = width;
        g.customHeight = height;
        geometry::setAspect(g, CropAspect::Custom, size);
    });
}

void Document::setStraighten(double degrees)
{
    // Stamped before the edit, so that whatever setRecipe sets off already sees the new time.
    geometrySliderMs = QDateTime::currentMSecsSinceEpoch();
    editGeometry([degrees](FrameGeometry &g, PointD) { geometry::setStraighten(g, degrees); });
}

void Document::level(PointD first, PointD second)
{
    editGeometry([first, second](FrameGeometry &g, PointD size) { geomedit::level(g, first, second, size); });
}

void Document::setPerspective(double vertical, double horizontal)
{
    geometrySliderMs = QDateTime::currentMSecsSinceEpoch();
    // A NaN from a control is taken as no correction.
    auto bounded = [](double v) { return std::isfinite(v) ? std::clamp(v, -100.0, 100.0) : 0.0; };
    editGeometry([v = bounded(vertical), h = bounded(horizontal)](FrameGeometry &g, PointD) {
        g.perspectiveVertical = v;
        g.perspectiveHorizontal = h;
    });
}

void Document::setConstrainPerspective(bool on)
{
    editGeometry([on](FrameGeometry &g, PointD) { g.constrainPerspective = on; });
}

// Entering needs a picture and remembers the geometry and the history mark that endCropping(false)
// goes back to. Leaving forgets both.
void Document::setCropping(bool on)
{
    // Keeps a second call with true, as from setLevelTool, from replacing the remembered geometry
    // with one already changed in the crop.
    if (on == cropping)
        return;
    if (on) {
        if (!shownPicture)
            return;
        cropping = true;
        cropEntryGeometry = look.recipe.frameGeometry;
        cropEntryHistory = history->mark();
    } else {
        cropping = false;
        cropEntryGeometry.reset();
        // Put off to the next turn of the event loop, when the rest of this call is done and the
        // new state is settled. With this as context, the call is dropped if the Document is
        // destroyed first.
        QTimer::singleShot(0, this, [this] { scheduleLoupeRender(); });
        cropEntryHistory.reset();
        levelTool = false;
    }
    // endCropping clears restoringLook before it calls this function, so a cancelled crop still
    // renders.
    if (!restoringLook)
        scheduleRender();
    announce(Area::Look | Area::View);
}

// Switching the tool on also enters the crop, and without a picture it stays off. Switching it off
// leaves the crop open.
void Document::setLevelTool(bool on)
{
    if (on) {
        levelTool = shownPicture.has_value();
        if (levelTool)
            setCropping(true);
    } else {
        levelTool = false;
    }
    announce(Area::View);
}

// With keep the crop is simply closed, as its edits are already in the recipe. A cancel brings
// back the geometry from the start of the crop.
void Document::endCropping(bool keep)
{
    if (!keep && cropEntryGeometry) {
        // Starts from the present recipe and replaces the geometry alone, so a colour edit made
        // during the crop survives the cancel.
        Recipe r = look.recipe;
        r.frameGeometry = *cropEntryGeometry;
        r.geometryActive = geomedit::applies(r.frameGeometry);
        // Holds r by reference, so it must run before this function returns. restoringLook is set
        // only around setRecipe.
        auto install = [this, &r] {
            restoringLook = true;
            setRecipe(r);
            restoringLook = false;
        };
        const auto geometryStep = [](const HistoryLook &before, const HistoryLook &after) {
            return onlyGeometryChanged(before.value(), after.value());
        };
        // If the steps since the crop began changed nothing but geometry, they can be dropped and
        // the restore goes unrecorded. Otherwise the history is kept and the cancel becomes a step
        // of its own.
        if (cropEntryHistory && history->discardSince(*cropEntryHistory, geometryStep))
            history->withoutRecording(install);
        else
            history->perform("Cancel Crop", install);
    }
    // Has to come last, because it resets the geometry and history mark used above.
    setCropping(false);
}

void Document::autoStraighten()
{
    if (!shownPicture)
        return;
    statusText = QStringLiteral("Looking for straight lines…");
    announce(everyArea);
    // The measurement runs on the render thread; number and path travel with it so the answer can
    // be matched to its picture. The edit is applied to the recipe as it is when the answer
    // arrives, which keeps changes made in the meantime.
    askEngine(
        [](DocumentEngine &e) { return e.straightenAngle(); },
        [this, number = shownPicture->loaded.number, path = shownPicture->key.path](auto answer) {
            const std::optional<double> &angle = answer.value;
            const QString &error = answer.error;
            statusText = statusSummary();
            if (!showsPicture(number, path))
                return;
            reportTaskError(error, number, path);
            if (angle) {
                const double x = *angle;
                history->perform("Auto Straighten", [this, x] {
                    editGeometry([x](FrameGeometry &g, PointD) {
                        // The correction runs against the measured tilt, and mirroring reverses
                        // its direction. A measured 1.5 sets -1.5, or 1.5 in a mirrored picture,
                        // and 0.03 sets 0.
                        geometry::setStraighten(g, std::abs(x) < levelEnough ? 0.0 : g.mirrored ? x : -x);
                    });
                });
                statusText = QStringLiteral("Leveled by %1°").arg(-x, 0, 'f', 2);
            } else {
                statusText = QStringLiteral("No straight lines clear enough to level by");
            }
            announce(everyArea);
        });
}

// A negative mode clears the two perspective corrections without a search and leaves the
// straighten angle alone. Other modes search on the render thread with the geometry held at the
// time of the call.
void Document::upright(int mode)
{
    if (!shownPicture)
        return;
    if (mode < 0) {
        history->perform("Upright Off", [this] {
            geometrySliderMs = QDateTime::currentMSecsSinceEpoch();
            editGeometry([](FrameGeometry &g, PointD) {
                g.perspectiveVertical = 0;
                g.perspectiveHorizontal = 0;
            });
        });
        return;
    }
    const QString name = uprightModeName(mode);
    statusText = QStringLiteral("Looking for straight lines…");
    announce(everyArea);
    askEngine([frame = look.recipe.frameGeometry, mode](DocumentEngine &e) { return e.upright(frame, mode); },
              [this, number = shownPicture->loaded.number, path = shownPicture->key.path, name](auto answer) {
                  const std::optional<DocumentEngine::UprightFound> &found = answer.value;
                  const QString &error = answer.error;
                  statusText = statusSummary();
                  if (!showsPicture(number, path))
                      return;
                  reportTaskError(error, number, path);
                  if (found) {
                      const DocumentEngine::UprightFound f = *found;
                      history->perform(("Upright " + name).toStdString(), [this, f] {
                          // The found values replace the current corrections and are not added to
                          // them. The level angle is used with its own sign, unlike in
                          // autoStraighten: -2 sets -2, and 0.04 sets 0.
                          editGeometry([f](FrameGeometry &g, PointD) {
                              g.perspectiveVertical = f.vertical;
                              g.perspectiveHorizontal = f.horizontal;
                              geometry::setStraighten(g, std::abs(f.level) < levelEnough ? 0.0 : f.level);
                          });
                      });
                      statusText =
                          QStringLiteral("Upright %1: vertical %2, horizontal %3, level %4°, from %5 lines")
                              .arg(name)
                              .arg(f.vertical, 0, 'f', 1)
                              .arg(f.horizontal, 0, 'f', 1)
                              .arg(f.level, 0, 'f', 2)
                              .arg(f.lines);
                  } else {
                      statusText = QStringLiteral("Not enough straight lines to go by");
                  }
                  announce(everyArea);
              });
}

// Shows no status while it searches; the text appears only with the answer, and only if the same
// picture is still shown.
void Document::autoCrop()
{
    if (!shownPicture)
        return;
    askEngine([](DocumentEngine &e) { return e.autoCrop(); },
              [this, number = shownPicture->loaded.number, path = shownPicture->key.path](auto answer) {
                  const std::optional<NormalizedRect> &found = answer.value;
                  const QString &error = answer.error;
                  if (!showsPicture(number, path))
                      return;
                  reportTaskError(error, number, path);
                  if (found) {
                      const NormalizedRect rect = *found;
                      history->perform("Auto Crop", [this, rect] {
                          // The rectangle is normalized, so placeFoundCrop gets the picture size
                          // along with it.
                          editGeometry([rect](FrameGeometry &g, PointD size) {
                              geomedit::placeFoundCrop(g, rect, size);
                          });
                      });
                      statusText = QStringLiteral("Cropped away the borders");
                  } else {
                      statusText = QStringLiteral("No plain borders found to crop away");
                  }
                  announce(everyArea);
              });
}

// Goes to setRecipe directly, so it works without a picture, where editGeometry would do nothing.
// The whole FrameGeometry returns to its defaults, including mirroring, perspective and the custom
// aspect.
void Document::resetGeometry()
{
    history->perform("Reset Crop", [this] {
        Recipe r = look.recipe;
        r.frameGeometry = FrameGeometry{};
        r.geometryActive = false;
        setRecipe(r);
    });
}
