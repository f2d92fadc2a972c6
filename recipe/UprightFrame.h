#pragma once
// Where an edits file's positions lie. Pictures whose Exif orientation
// mirrors them (2, 4, 5 and 7) were once shown as stored, and the edits
// files of that time give the positions of their spots, masks, strokes and
// gradients, and their crops, in the stored picture. They are now shown
// upright: every file written since says so under "coordinates", and an
// older one is moved into the upright picture when it is read.

#include <QJsonObject>
#include <QString>

#include <functional>

namespace uprightframe {

// The top-level key that marks an edits file whose positions are given in
// the upright picture, and its value.
inline constexpr char key[] = "coordinates";
inline constexpr char upright[] = "upright";

// Whether the object is marked so.
bool isUpright(const QJsonObject &editsObject);

// Whether files of the older frame hold a picture of this orientation in
// another frame than the upright one.
bool needsMoving(int orientation);

// A Recipe's JSON form, a Look's (its "recipe" and its other mode's) and a
// whole edits file's object (its Look, other mode, snapshots and the
// states of its history), given in the stored picture, moved into the
// upright picture of that orientation. The same object for an orientation
// that needs no moving. Positions before the frame geometry are moved with
// the picture; the crop, the straighten angle and the perspective keep
// framing the same part of the scene with the same quarter turns and
// mirror.
QJsonObject recipeToUpright(const QJsonObject &recipe, int orientation);
QJsonObject lookToUpright(const QJsonObject &look, int orientation);
QJsonObject editsToUpright(const QJsonObject &editsObject, int orientation);

// How the program learns a picture's orientation (1 to 8), set once at
// start-up; without one every picture counts as upright as stored.
void setOrientationReader(std::function<int(const QString &picture)> reader);
int orientationOf(const QString &picture);

} // namespace uprightframe
