/*
 * Moves the positions in an edits object from the stored picture to the upright one for the four
 * mirrored orientations. editsToUpright passes the Look, each snapshot and each history state to
 * lookToUpright, which hands every recipe to recipeToUpright. There points are moved directly by a
 * Square, while the frame geometry needs that move re-expressed in its own turned picture. The
 * "coordinates" mark is tested here but not set: each of the four moves is its own inverse, so
 * moving an unmarked result again would put the positions back. The orientation itself comes from
 * a function installed by the program and guarded by a mutex.
 */
#include "recipe/UprightFrame.h"

#include "recipe/JsonDiff.h"

#include <QFileInfo>
#include <QJsonArray>

#include <mutex>
#include <utility>

namespace uprightframe {

namespace {

// An axis-aligned turn or mirror of the unit square about its centre, as a
// matrix of -1, 0 and 1 acting on (x - 0.5, y - 0.5).
struct Square {
    // The defaults are the identity.
    int a = 1, b = 0, c = 0, d = 1; // x' = a x + b y, y' = c x + d y

    // The matrix product this × first: `first` acts on the point before this one does. The order
    // matters, as turns and mirrors don't commute.
    Square after(const Square &first) const
    {
        return {a * first.a + b * first.c, a * first.b + b * first.d, c * first.a + d * first.c,
                c * first.b + d * first.d};
    }
    // Orthogonal: its inverse is its transpose.
    Square inverted() const { return {a, c, b, d}; }
    // With entries of -1, 0 and 1, a is 0 exactly when x' is taken from y, that is when width and
    // height trade places.
    bool swapsAxes() const { return a == 0; }
    // 1 for a pure turn, -1 when a mirror is involved.
    int determinant() const { return a * d - b * c; }

    // Shifts to the centre and back: `mirror` takes (0.2, 0.7) to (-0.3, 0.2), then (0.3, 0.2),
    // and so to (0.8, 0.7).
    std::pair<double, double> apply(double x, double y) const
    {
        const double u = x - 0.5, v = y - 0.5;
        return {a * u + b * v + 0.5, c * u + d * v + 0.5};
    }
};

constexpr Square mirror{-1, 0, 0, 1};
constexpr Square clockwise{0, -1, 1, 0}; // x' = 1 - y, y' = x

// From the stored picture to the upright one.
Square storedToUpright(int orientation)
{
    // For the point (0.2, 0.7): 2 gives (0.8, 0.7), 4 gives (0.2, 0.3), 5 gives (0.7, 0.2) and 7
    // gives (0.3, 0.8). Other values give the identity; the cases must match needsMoving.
    switch (orientation) {
    case 2:
        return mirror;
    case 4:
        return {1, 0, 0, -1};
    case 5:
        return {0, 1, 1, 0};
    case 7:
        return {0, -1, -1, 0};
    default:
        return {};
    }
}

QJsonValue movedPoint(const QJsonValue &value, const Square &move)
{
    const QJsonArray point = value.toArray();
    // Anything but an array starting with two numbers is returned as it is; elements after the
    // first two are carried over.
    if (!value.isArray() || point.size() < 2 || !point.at(0).isDouble() || !point.at(1).isDouble())
        return value;
    const auto [x, y] = move.apply(point.at(0).toDouble(), point.at(1).toDouble());
    QJsonArray moved = point;
    moved[0] = x;
    moved[1] = y;
    return moved;
}

QJsonValue movedPoints(const QJsonValue &value, const Square &move)
{
    if (!value.isArray())
        return value;
    QJsonArray points = value.toArray();
    for (qsizetype i = 0; i < points.size(); ++i)
        points[i] = movedPoint(points.at(i), move);
    return points;
}

// Applies `change` to each object of the array under `key`.
template <typename Change> void eachObject(QJsonObject &o, const char *key, Change change)
{
    if (!o.value(key).isArray())
        return;
    QJsonArray list = o.value(key).toArray();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).isObject()) {
            // Qt's JSON values are copies, so the changed item has to be put back into the list,
            // and the list into the object.
            QJsonObject item = list.at(i).toObject();
            change(item);
            list[i] = item;
        }
    o.insert(key, list);
}

void movePair(QJsonObject &o, const char *xKey, const char *yKey, const Square &move)
{
    // With neither coordinate present nothing is added. With only one, the other counts as the
    // centre 0.5 and both are written: x 0.2 alone under orientation 5 becomes (0.5, 0.2).
    if (!o.value(xKey).isDouble() && !o.value(yKey).isDouble())
        return;
    const auto [x, y] = move.apply(o.value(xKey).toDouble(0.5), o.value(yKey).toDouble(0.5));
    o.insert(xKey, x);
    o.insert(yKey, y);
}

// The frame geometry's crop, straighten angle and perspective are given in
// the turned picture (after its mirror and quarter turns). With the source
// moved, the same turns and mirror turn out another picture: these follow
// it so the same part of the scene stays framed.
QJsonObject movedGeometry(QJsonObject g, const Square &move)
{
    // The mask brings any count into 0 to 3, so 5 acts as 1 and -1 as 3.
    const int turns = g.value("quarterTurns").toInt(0) & 3;
    Square turned = g.value("mirrored").toBool(false) ? mirror : Square{};
    for (int i = 0; i < turns; ++i)
        turned = clockwise.after(turned);
    // Read from the right: back from the turned picture to the source, through the move, then
    // turned again. With one quarter turn, the left-right mirror of orientation 2 comes out as {1,
    // 0, 0, -1}, a top-bottom mirror.
    const Square inTurned = turned.after(move).after(turned.inverted());
    // The turns cancel out of the determinant, so it is that of the move. A mirror reverses the
    // sense of rotation: an angle of 3 becomes -3.
    if (inTurned.determinant() < 0 && g.value("straighten").isDouble())
        g.insert("straighten", -g.value("straighten").toDouble());
    const QJsonArray crop = g.value("crop").toArray();
    if (crop.size() == 2) {
        const QJsonArray corner = crop.at(0).toArray(), extent = crop.at(1).toArray();
        const double x = corner.at(0).toDouble(0), y = corner.at(1).toDouble(0);
        const double w = extent.at(0).toDouble(0), h = extent.at(1).toDouble(0);
        // Two opposite corners are moved and sorted again, since a mirror swaps which is smaller.
        // Under orientation 2 without turns, corner (0.1, 0.2) with extent (0.5, 0.6) gives (0.9,
        // 0.2) and (0.4, 0.8), so the corner is (0.4, 0.2) and the extent is unchanged.
        const auto [x0, y0] = inTurned.apply(x, y);
        const auto [x1, y1] = inTurned.apply(x + w, y + h);
        g.insert("crop", QJsonArray{QJsonArray{std::min(x0, x1), std::min(y0, y1)},
                                    QJsonArray{std::abs(x1 - x0), std::abs(y1 - y0)}});
    }
    const double horizontal = g.value("perspectiveHorizontal").toDouble(0);
    const double vertical = g.value("perspectiveVertical").toDouble(0);
    if (horizontal != 0 || vertical != 0) {
        // The two amounts are moved as a direction, without the 0.5 offset, so zero stays zero.
        // Under orientation 5 without turns, a horizontal 10 becomes a vertical 10 and the
        // horizontal key is left out.
        const double h2 = inTurned.a * horizontal + inTurned.b * vertical;
        const double v2 = inTurned.c * horizontal + inTurned.d * vertical;
        g.remove("perspectiveHorizontal");
        g.remove("perspectiveVertical");
        if (h2 != 0)
            g.insert("perspectiveHorizontal", h2);
        if (v2 != 0)
            g.insert("perspectiveVertical", v2);
    }
    if (inTurned.swapsAxes()) {
        if (g.value("portrait").isBool())
            g.insert("portrait", !g.value("portrait").toBool());
        // Held before customWidth is overwritten. If just one of the two keys exists, it changes
        // its name and the other is removed.
        const QJsonValue width = g.value("customWidth");
        g.insert("customWidth", g.value("customHeight"));
        g.insert("customHeight", width);
        if (g.value("customWidth").isUndefined())
            g.remove("customWidth");
        if (g.value("customHeight").isUndefined())
            g.remove("customHeight");
    }
    return g;
}

std::mutex readerLock;
std::function<int(const QString &)> &reader()
{
    // A static inside the function is built on first use, so it is ready even if another file's
    // static initialiser sets the reader.
    static std::function<int(const QString &)> r;
    return r;
}

} // namespace

bool isUpright(const QJsonObject &editsObject)
{
    // An object without the key compares unequal and so counts as one of the older frame.
    return editsObject.value(key) == QLatin1String(upright);
}

bool needsMoving(int orientation)
{
    return orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
}

QJsonObject recipeToUpright(const QJsonObject &recipe, int orientation)
{
    if (!needsMoving(orientation))
        return recipe;
    const Square move = storedToUpright(orientation);
    QJsonObject r = recipe;
    eachObject(r, "spots", [&](QJsonObject &spot) {
        movePair(spot, "x", "y", move);
        // The second pair of a spot lies in the same frame as the first and takes the same move.
        movePair(spot, "sx", "sy", move);
        if (spot.contains("path"))
            spot.insert("path", movedPoints(spot.value("path"), move));
    });
    eachObject(r, "masks", [&](QJsonObject &mask) {
        if (mask.contains("points"))
            mask.insert("points", movedPoints(mask.value("points"), move));
        eachObject(mask, "strokes", [&](QJsonObject &stroke) {
            if (stroke.contains("points"))
                stroke.insert("points", movedPoints(stroke.value("points"), move));
        });
    });
    eachObject(r, "exposureGradients", [&](QJsonObject &gradient) {
        if (gradient.contains("points"))
            gradient.insert("points", movedPoints(gradient.value("points"), move));
    });
    if (r.value("frameGeometry").isObject())
        r.insert("frameGeometry", movedGeometry(r.value("frameGeometry").toObject(), move));
    return r;
}

QJsonObject lookToUpright(const QJsonObject &look, int orientation)
{
    if (!needsMoving(orientation))
        return look;
    QJsonObject o = look;
    if (o.value("recipe").isObject())
        o.insert("recipe", recipeToUpright(o.value("recipe").toObject(), orientation));
    if (o.value("otherMode").isObject()) {
        QJsonObject other = o.value("otherMode").toObject();
        if (other.value("recipe").isObject())
            other.insert("recipe", recipeToUpright(other.value("recipe").toObject(), orientation));
        o.insert("otherMode", other);
    }
    return o;
}

QJsonObject editsToUpright(const QJsonObject &editsObject, int orientation)
{
    if (!needsMoving(orientation) || isUpright(editsObject))
        return editsObject;
    QJsonObject o = lookToUpright(editsObject, orientation);
    // A snapshot has the shape of a Look; its other keys stay as they are.
    eachObject(o, "snapshots",
               [&](QJsonObject &snapshot) { snapshot = lookToUpright(snapshot, orientation); });
    // Each state of the history is moved, and the steps are the differences
    // of the moved states.
    QJsonObject history = o.value("history").toObject();
    if (history.value("base").isObject() && history.value("steps").isArray()) {
        // `state` stays in the stored frame, because the recorded differences apply to that;
        // `movedBefore` is its upright counterpart one step back.
        QJsonObject state = history.value("base").toObject();
        QJsonObject movedBefore = lookToUpright(state, orientation);
        history.insert("base", movedBefore);
        QJsonArray steps = history.value("steps").toArray();
        for (qsizetype i = 0; i < steps.size(); ++i) {
            QJsonObject step = steps.at(i).toObject();
            state = applyJsonDiff(state, step.value("changed").toObject());
            // Whole states are moved, not the bare differences, because the crop's move depends on
            // the mirror and quarter turns of the same state.
            QJsonObject moved = lookToUpright(state, orientation);
            // An entry that isn't an object keeps its place and value in the list.
            if (steps.at(i).isObject()) {
                step.insert("changed", jsonDiff(movedBefore, moved));
                steps[i] = step;
            }
            movedBefore = std::move(moved);
        }
        history.insert("steps", steps);
        o.insert("history", history);
    }
    return o;
}

void setOrientationReader(std::function<int(const QString &picture)> r)
{
    const std::lock_guard lock(readerLock);
    reader() = std::move(r);
}

int orientationOf(const QString &picture)
{
    std::function<int(const QString &)> r;
    {
        const std::lock_guard lock(readerLock);
        r = reader();
    }
    // Without a reader, or when the picture isn't a file, the answer is 1, for which nothing is
    // moved.
    return r && QFileInfo(picture).isFile() ? r(picture) : 1;
}

} // namespace uprightframe
