/*
 * Reads and writes a recipe's masks, exposure gradients and retouch spots as JSON. Each reader
 * starts from a default record, overwrites the fields whose values fit, and bounds positions and
 * list lengths; the writers leave out many optional parts that are unset or at a neutral value.
 * The list functions pass the single-record converters to listFromJson and listToJson. A mask's
 * look takes a detour through a scratch Recipe, so this code and the recipe's own JSON code call
 * each other.
 */
#include "recipe/LocalEditsJson.h"

#include "recipe/JsonFields.h"
#include "recipe/RecipeJson.h"
#include "recipe/RecipeLimits.h"
#include "recipe/ToneJson.h"

#include <algorithm>

namespace {

using namespace recipelimits;

// pointFromJson gives finite coordinates only, with 0 for a bad element, so the clamp never meets
// a NaN, which it would let through.
PointD boundedPoint(const QJsonValue &value)
{
    const PointD p = pointFromJson(value);
    return {std::clamp(p.x, -coordinateLimit, coordinateLimit),
            std::clamp(p.y, -coordinateLimit, coordinateLimit)};
}

// For coordinates stored as separate fields, as in a spot; keeps them to the same range as
// boundedPoint.
double boundedCoordinate(double v)
{
    return std::clamp(v, -coordinateLimit, coordinateLimit);
}

// Keeps the first `limit` elements and drops the rest. An element that is not a point still takes
// its place as (0, 0), so the positions of later points do not shift.
std::vector<PointD> boundedPoints(const QJsonArray &array, int limit)
{
    std::vector<PointD> points;
    const qsizetype n = std::min<qsizetype>(array.size(), limit);
    points.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        points.push_back(boundedPoint(array.at(i)));
    return points;
}

// The names are the stored form and must match those in shapeFromName; a shape added to one only
// would come back as a polygon.
const char *shapeName(int shape)
{
    switch (shape) {
    case LocalMask::Oval:
        return "oval";
    case LocalMask::Gradient:
        return "gradient";
    case LocalMask::Brush:
        return "brush";
    case LocalMask::Ai:
        return "ai";
    default:
        return "polygon";
    }
}

// A missing value or one that is not a string turns into an empty name, which matches none of the
// cases and so reads as a polygon, as does an unknown name.
int shapeFromName(const QJsonValue &value)
{
    const QString name = value.toString();
    if (name == QLatin1String("oval"))
        return LocalMask::Oval;
    if (name == QLatin1String("gradient"))
        return LocalMask::Gradient;
    if (name == QLatin1String("brush"))
        return LocalMask::Brush;
    if (name == QLatin1String("ai"))
        return LocalMask::Ai;
    return LocalMask::Polygon;
}

// The recipe keys a mask's look carries, read and written through the
// recipe's own form so that their rules stay the same in both places.
const char *const lookRecipeKeys[] = {"clarity",    "punch",       "vibrance", "saturation", "colorMix",
                                      "colorGrade", "calibration", "effects",  "curves"};

// Copies the listed keys into a small recipe object, lets recipeFromJson interpret them, and then
// takes the resulting fields over into the look. A key that is absent gets whatever recipeFromJson
// gives for a recipe without it.
MaskLook maskLookFromJson(const QJsonObject &o)
{
    // Only listed keys pass, so other recipe content placed inside a look has no effect on it.
    QJsonObject subset;
    for (const char *key : lookRecipeKeys) {
        const auto it = o.constFind(QLatin1String(key));
        if (it != o.constEnd())
            subset.insert(QLatin1String(key), it.value());
    }
    // No "masks" in the subset, so this recursion stops here.
    const Recipe scratch = recipeFromJson(subset);
    MaskLook look;
    // These assignments go together with lookRecipeKeys and with the reverse ones in
    // maskLookToJson. A new shared setting needs all three: without its key it is never passed on,
    // and without its assignment the parsed value is lost with the scratch recipe.
    look.clarity = scratch.clarity;
    look.punch = scratch.punch;
    look.vibrance = scratch.vibrance;
    look.saturation = scratch.saturation;
    look.colorMix = scratch.colorMix;
    look.colorGrade = scratch.colorGrade;
    look.calibration = scratch.calibration;
    look.effects = scratch.effects;
    look.curves = scratch.curves;
    // The basic tone and the edges are not among the shared keys, so they are read here from
    // objects of their own; when either is absent, the defaults of MaskLook stay.
    if (o.value("basic").isObject())
        look.basic = basicToneFromJson(o.value("basic").toObject());
    if (o.value("edges").isObject()) {
        const QJsonObject edges = o.value("edges").toObject();
        // Once an "edges" object is present, a missing number in it takes the fallback given here,
        // not the default of the field: {"halo": 20} gives halo 20, color 0 and width 50.
        look.edges.edgeHalo = numberOr(edges.value("halo"), 0);
        look.edges.edgeColor = numberOr(edges.value("color"), 0);
        look.edges.edgeWidth = numberOr(edges.value("width"), 50);
    }
    return look;
}

// The reverse detour: the look's fields go into a scratch recipe, recipeToJson writes it whole,
// and only the listed keys are kept.
QJsonObject maskLookToJson(const MaskLook &look)
{
    Recipe scratch;
    scratch.clarity = look.clarity;
    scratch.punch = look.punch;
    scratch.vibrance = look.vibrance;
    scratch.saturation = look.saturation;
    scratch.colorMix = look.colorMix;
    scratch.colorGrade = look.colorGrade;
    scratch.calibration = look.calibration;
    scratch.effects = look.effects;
    scratch.curves = look.curves;
    const QJsonObject written = recipeToJson(scratch);
    QJsonObject o;
    for (const char *key : lookRecipeKeys) {
        // recipeToJson may leave a key out; it is then left out of the look too.
        const auto it = written.constFind(QLatin1String(key));
        if (it != written.constEnd())
            o.insert(QLatin1String(key), it.value());
    }
    if (!(look.basic == BasicTone{}))
        o.insert("basic", basicToneToJson(look.basic));
    // The width is stored only along with a halo or color amount above 0; by itself it does not
    // bring the object into being.
    if (look.edges.edgeHalo > 0 || look.edges.edgeColor > 0)
        o.insert("edges", QJsonObject{{"halo", jsonNumber(look.edges.edgeHalo)},
                                      {"color", jsonNumber(look.edges.edgeColor)},
                                      {"width", jsonNumber(look.edges.edgeWidth)}});
    return o;
}

BrushStroke strokeFromJson(const QJsonObject &o)
{
    BrushStroke stroke;
    readDouble(o, "radius", stroke.radius);
    // Clamped after the read, so the range holds for the default radius as well as for one from
    // the file.
    stroke.radius = std::clamp(stroke.radius, minBrushRadius, maxBrushRadius);
    readBool(o, "erase", stroke.erase);
    readDouble(o, "flow", stroke.flow);
    readDouble(o, "density", stroke.density);
    // Neither value can reach 0: a stored flow of 0 becomes 0.01, and one of 3 becomes 1.
    stroke.flow = std::clamp(stroke.flow, 0.01, 1.0);
    stroke.density = std::clamp(stroke.density, 0.01, 1.0);
    // A stroke without a "points" array is kept, with no points.
    stroke.points = boundedPoints(o.value("points").toArray(), maxPathPoints);
    return stroke;
}

QJsonObject strokeToJson(const BrushStroke &stroke)
{
    // "erase" only when set: a missing key reads as painting, and a file of
    // many short strokes would otherwise grow by a third at its first save.
    QJsonObject o{{"radius", jsonNumber(stroke.radius)}, {"points", pointsToJson(stroke.points)}};
    if (stroke.erase)
        o.insert("erase", true);
    // Flow and density are left out at exactly 1; on reading, a missing key leaves the default of
    // BrushStroke in place.
    if (!(stroke.flow == 1))
        o.insert("flow", jsonNumber(stroke.flow));
    if (!(stroke.density == 1))
        o.insert("density", jsonNumber(stroke.density));
    return o;
}

// Gives a record without an id a new one in the written JSON only. The record itself is not
// changed and keeps its empty id.
QJsonValue idForWriting(const std::string &id)
{
    return id.empty() ? jsonString(newId()) : jsonString(id);
}

// A list read from a JSON array, cut at the list's limit so a hostile file
// cannot make it grow without bound; anything not an object reads as defaults.
template <typename T, typename Read>
std::vector<T> listFromJson(const QJsonValue &value, qsizetype limit, Read read)
{
    // A value that is not an array turns into an empty one, so a missing list reads as an empty
    // list.
    const QJsonArray array = value.toArray();
    const qsizetype n = std::min<qsizetype>(array.size(), limit);
    std::vector<T> list;
    list.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        list.push_back(read(array.at(i).toObject()));
    return list;
}

// Keeps the order of the list, which listFromJson keeps as well. No limit is applied on writing.
template <typename T, typename Write> QJsonArray listToJson(const std::vector<T> &list, Write write)
{
    QJsonArray array;
    for (const T &item : list)
        array.append(write(item));
    return array;
}

} // namespace

// Most fields change only when their key holds a value of the right type, so a sparse object
// yields a mask that is otherwise at its defaults. The bounds here are on list lengths, point
// coordinates and stroke values; plain numbers such as feather or stops are taken as they are once
// finite.
LocalMask localMaskFromJson(const QJsonObject &o)
{
    LocalMask m;
    readString(o, "id", m.id);
    readString(o, "name", m.name);
    // Unlike its neighbours this is assigned in every case, so a missing shape means polygon
    // whatever LocalMask starts with.
    m.shape = shapeFromName(o.value("shape"));
    readString(o, "aiKind", m.aiKind);
    readDouble(o, "refineSmooth", m.refineSmooth);
    readDouble(o, "refineContrast", m.refineContrast);
    readDouble(o, "refineShift", m.refineShift);
    // The range's fields are read one by one, so a partial object changes just the fields it
    // names.
    if (o.value("range").isObject()) {
        const QJsonObject r = o.value("range").toObject();
        readString(r, "kind", m.range.kind);
        readDouble(r, "low", m.range.low);
        readDouble(r, "high", m.range.high);
        readDouble(r, "smoothness", m.range.smoothness);
        readDouble(r, "l", m.range.l);
        readDouble(r, "a", m.range.a);
        readDouble(r, "b", m.range.b);
        readDouble(r, "amount", m.range.amount);
        readBool(r, "picked", m.range.picked);
    }
    if (o.value("labels").isArray()) {
        const QJsonArray labels = o.value("labels").toArray();
        const qsizetype n = std::min<qsizetype>(labels.size(), maxMaskPoints);
        m.labels.reserve(size_t(n));
        // A label that is not a whole number in int range becomes 0 instead of being skipped, so
        // the labels after it keep their index: [3, "x", 5] reads as 3, 0, 5.
        for (qsizetype i = 0; i < n; ++i)
            m.labels.push_back(intOr(labels.at(i), 0));
    }
    if (o.value("strokes").isArray()) {
        const QJsonArray strokes = o.value("strokes").toArray();
        const qsizetype n = std::min<qsizetype>(strokes.size(), maxStrokes);
        m.strokes.reserve(size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            m.strokes.push_back(strokeFromJson(strokes.at(i).toObject()));
    }
    // boundedPoints would turn a missing array into an empty list; the test leaves the mask's
    // default points alone in that case.
    if (o.value("points").isArray())
        m.points = boundedPoints(o.value("points").toArray(), maxMaskPoints);
    if (o.value("look").isObject())
        m.look = maskLookFromJson(o.value("look").toObject());
    readDouble(o, "stops", m.stops);
    readDouble(o, "feather", m.feather);
    readDouble(o, "grade", m.grade);
    readBool(o, "inverted", m.inverted);
    readBool(o, "enabled", m.enabled);
    readString(o, "effect", m.effect);
    readString(o, "role", m.role);
    readDouble(o, "recovery", m.recovery);
    // Done after the read, so that an id from the file is kept and only a missing, empty or
    // refused one is replaced.
    if (m.id.empty())
        m.id = newId();
    return m;
}

// The fields in the first block are written for every mask. The later ones appear only when they
// differ from a neutral value, or when the field they depend on is set.
QJsonObject localMaskToJson(const LocalMask &m)
{
    QJsonObject o{{"id", idForWriting(m.id)},     {"name", jsonString(m.name)},
                  {"shape", shapeName(m.shape)},  {"points", pointsToJson(m.points)},
                  {"stops", jsonNumber(m.stops)}, {"feather", jsonNumber(m.feather)},
                  {"grade", jsonNumber(m.grade)}, {"inverted", m.inverted},
                  {"enabled", m.enabled}};
    if (!m.role.empty())
        o.insert("role", jsonString(m.role));
    if (!(m.refineSmooth == 0))
        o.insert("refineSmooth", jsonNumber(m.refineSmooth));
    if (!(m.refineContrast == 0))
        o.insert("refineContrast", jsonNumber(m.refineContrast));
    if (!(m.refineShift == 0))
        o.insert("refineShift", jsonNumber(m.refineShift));
    // The recovery amount depends on the effect: without an effect name it is not written, and
    // reading gives the default.
    if (!m.effect.empty()) {
        o.insert("effect", jsonString(m.effect));
        o.insert("recovery", jsonNumber(m.recovery));
    }
    // Compared with a default look as a whole, so one changed setting is enough to write the
    // object, and maskLookToJson then decides which parts go in.
    if (!(m.look == MaskLook{}))
        o.insert("look", maskLookToJson(m.look));
    // An empty kind means no range: its other numbers are then not stored, even if they were
    // changed.
    if (!m.range.kind.empty())
        o.insert("range", QJsonObject{{"kind", jsonString(m.range.kind)},
                                      {"low", jsonNumber(m.range.low)},
                                      {"high", jsonNumber(m.range.high)},
                                      {"smoothness", jsonNumber(m.range.smoothness)},
                                      {"l", jsonNumber(m.range.l)},
                                      {"a", jsonNumber(m.range.a)},
                                      {"b", jsonNumber(m.range.b)},
                                      {"amount", jsonNumber(m.range.amount)},
                                      {"picked", m.range.picked}});
    // Labels are written only for a mask with an aiKind, and then even when the list is empty.
    if (!m.aiKind.empty()) {
        o.insert("aiKind", jsonString(m.aiKind));
        QJsonArray labels;
        for (int label : m.labels)
            labels.append(label);
        o.insert("labels", labels);
    }
    if (!m.strokes.empty()) {
        QJsonArray strokes;
        for (const BrushStroke &s : m.strokes)
            strokes.append(strokeToJson(s));
        o.insert("strokes", strokes);
    }
    return o;
}

// Masks past maxMasks are dropped from the end; the order of those kept does not change.
std::vector<LocalMask> masksFromJson(const QJsonValue &value)
{
    return listFromJson<LocalMask>(value, maxMasks, localMaskFromJson);
}

QJsonArray masksToJson(const std::vector<LocalMask> &masks)
{
    return listToJson(masks, localMaskToJson);
}

// Optional fields stay unset when the file lacks them, and exposureGradientToJson leaves unset
// ones out again, so "not given" survives a load and a save.
ExposureGradient exposureGradientFromJson(const QJsonObject &o)
{
    ExposureGradient g;
    const QJsonArray points = o.value("points").toArray();
    // The count never exceeds the three points held, so that nothing that
    // walks the points by the count reads past them.
    g.pointCount = int(std::min<qsizetype>(points.size(), 3));
    // The first two positions are replaced only as a pair, and the third only when present. With
    // fewer than two in the file, the struct's default positions remain, while the count still
    // follows the file: no array gives 0, not the default 2.
    if (points.size() >= 2) {
        g.points[0] = boundedPoint(points.at(0));
        g.points[1] = boundedPoint(points.at(1));
    }
    if (points.size() >= 3)
        g.points[2] = boundedPoint(points.at(2));
    readString(o, "id", g.id);
    readString(o, "name", g.name);
    readDouble(o, "exposureEV", g.exposureEV);
    readBool(o, "enabled", g.enabled);
    const QString shape = o.value("shape").toString();
    if (shape == QLatin1String("oval"))
        g.shape = 1;
    else if (shape == QLatin1String("linear"))
        g.shape = 0;
    // readDouble and readBool write to plain members and cannot tell whether they did, so the
    // optional fields are tested here; a value of the wrong type leaves them unset.
    if (isFiniteNumber(o.value("feather")))
        g.feather = o.value("feather").toDouble();
    if (o.value("inverted").isBool())
        g.inverted = o.value("inverted").toBool();
    if (g.id.empty())
        g.id = newId();
    return g;
}

// The number of points written carries the point count, as there is no key for it: a count of 2
// writes two pairs, and a count below 2 writes an empty array.
QJsonObject exposureGradientToJson(const ExposureGradient &g)
{
    QJsonArray points;
    if (g.pointCount >= 2) {
        points.append(pointToJson(g.points[0]));
        points.append(pointToJson(g.points[1]));
    }
    if (g.pointCount > 2)
        points.append(pointToJson(g.points[2]));
    QJsonObject o{{"id", idForWriting(g.id)},
                  {"name", jsonString(g.name)},
                  {"points", points},
                  {"exposureEV", jsonNumber(g.exposureEV)},
                  {"enabled", g.enabled}};
    // A set shape other than 1 is written as linear; an unset one writes no key.
    if (g.shape)
        o.insert("shape", *g.shape == 1 ? "oval" : "linear");
    if (g.feather)
        o.insert("feather", jsonNumber(*g.feather));
    // Tests whether the option is set, not its value, so an explicit false is written.
    if (g.inverted)
        o.insert("inverted", *g.inverted);
    return o;
}

std::vector<ExposureGradient> exposureGradientsFromJson(const QJsonValue &value)
{
    return listFromJson<ExposureGradient>(value, maxGradients, exposureGradientFromJson);
}

QJsonArray exposureGradientsToJson(const std::vector<ExposureGradient> &gradients)
{
    return listToJson(gradients, exposureGradientToJson);
}

// Reads the fields first and bounds them at the end, so the limits apply to defaults and file
// values alike.
Spot spotFromJson(const QJsonObject &o)
{
    Spot s;
    readDouble(o, "x", s.x);
    readDouble(o, "y", s.y);
    readDouble(o, "radius", s.radius);
    readDouble(o, "sx", s.sx);
    readDouble(o, "sy", s.sy);
    readString(o, "mode", s.mode);
    readDouble(o, "feather", s.feather);
    s.path = boundedPoints(o.value("path").toArray(), maxPathPoints);
    // The file stores the opposite of the field: {"off": true} gives on = false, and a missing key
    // leaves the spot on.
    if (o.value("off").isBool())
        s.on = !o.value("off").toBool();
    // Positions and radius as the editor can make them: the healing turns
    // them into pixel offsets and region sizes.
    s.x = boundedCoordinate(s.x);
    s.y = boundedCoordinate(s.y);
    s.sx = boundedCoordinate(s.sx);
    s.sy = boundedCoordinate(s.sy);
    s.radius = std::clamp(s.radius, minSpotRadius, maxSpotRadius);
    return s;
}

// The path and "off" are written only when they say something: a spot that is on and has no path
// carries neither key, and reads back the same.
QJsonObject spotToJson(const Spot &s)
{
    QJsonObject o{{"x", jsonNumber(s.x)},
                  {"y", jsonNumber(s.y)},
                  {"radius", jsonNumber(s.radius)},
                  {"sx", jsonNumber(s.sx)},
                  {"sy", jsonNumber(s.sy)},
                  {"mode", jsonString(s.mode)},
                  {"feather", jsonNumber(s.feather)}};
    if (!s.path.empty())
        o.insert("path", pointsToJson(s.path));
    if (!s.on)
        o.insert("off", true);
    return o;
}

// Entries that are not objects still count towards maxSpots, as each reads as a default spot.
std::vector<Spot> spotsFromJson(const QJsonValue &value)
{
    return listFromJson<Spot>(value, maxSpots, spotFromJson);
}

QJsonArray spotsToJson(const std::vector<Spot> &spots)
{
    return listToJson(spots, spotToJson);
}
