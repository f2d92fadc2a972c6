#include "recipe/RecipeBudgets.h"

#include "recipe/MaskEffect.h"
#include "recipe/RecipeLimits.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace recipelimits {

namespace {

// The side of the box a spot heals, as a fraction of the longer side: its
// reach round each point (the widest of the heal and the fill forms) and the
// extent of its path within the picture.
double spotSide(const Spot &s)
{
    const double radius = std::clamp(s.radius, minSpotRadius, maxSpotRadius);
    const double factor = s.feather > 1 ? 2.0 : s.feather < 0 ? 1.0 : 1.0 + s.feather;
    double extent = 0;
    if (s.path.size() >= 2) {
        const auto [left, right] =
            std::minmax_element(s.path.begin(), s.path.end(), [](PointD a, PointD b) { return a.x < b.x; });
        const auto [top, bottom] =
            std::minmax_element(s.path.begin(), s.path.end(), [](PointD a, PointD b) { return a.y < b.y; });
        // The healing cuts a path's box at the picture's edges.
        const auto inside = [](double v) { return std::clamp(v, 0.0, 1.0); };
        extent = std::max(inside(right->x) - inside(left->x), inside(bottom->y) - inside(top->y));
    }
    const double side = (1.6 + 5 * factor) * radius + extent;
    return std::isfinite(side) ? side : 2 * coordinateLimit;
}

// The rows of the picture between two stroke points, as a fraction of its
// height: only rows inside the picture are drawn.
double rowsBetween(PointD a, PointD b)
{
    const double step = std::abs(std::clamp(b.y, 0.0, 1.0) - std::clamp(a.y, 0.0, 1.0));
    return std::isfinite(step) ? step : 1.0;
}

// The passes over its plane a mask that acts costs: drawn and added, then
// each blur of its refinements (a gradient has none), and the weights of a
// range.
int maskPasses(const LocalMask &m)
{
    int passes = 1;
    if (m.shape != LocalMask::Gradient) {
        const bool vignette = m.role == "vignette";
        passes += m.feather > 0 ? 1 : 0;
        passes += !vignette && m.refineSmooth > 0 ? 1 : 0;
        passes += !vignette && m.refineShift != 0 ? 1 : 0;
    }
    passes += m.range.kind.empty() ? 0 : 1;
    return passes;
}

// Whether a glow look's bloom, its haze, its glow and its halation act.
int effectBlurs(const std::optional<GlowLook> &effects)
{
    if (!effects)
        return 0;
    const GlowLook &e = *effects;
    int blurs = 0;
    blurs += e.bloom.enabled && e.bloom.amount > 0 ? 1 : 0;
    blurs += e.bloom.enabled && e.bloom.haze > 0 ? 1 : 0;
    blurs += e.glow.enabled && e.glow.amount > 0 ? 1 : 0;
    blurs += e.halation.enabled && e.halation.amount > 0 ? 1 : 0;
    return blurs;
}

// Whether a point curve of the recipe, or of a mask's own look, is longer
// than the reader keeps.
bool longCurve(const QJsonObject &recipeJson)
{
    const auto longIn = [](const QJsonObject &curves) {
        for (const char *channel : {"rgb", "red", "green", "blue", "luma"})
            if (curves.value(QLatin1String(channel)).toArray().size() > maxCurvePoints)
                return true;
        return false;
    };
    if (longIn(recipeJson.value("curves").toObject()) || longIn(recipeJson.value("rawCurves").toObject()))
        return true;
    const QJsonArray masks = recipeJson.value("masks").toArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(masks.size(), maxMasks); ++i)
        if (longIn(masks.at(i).toObject().value("look").toObject().value("curves").toObject()))
            return true;
    return false;
}

// Whether any text of the JSON is longer than the reader takes.
bool longText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().size() > maxTextLength;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [](const QJsonValue &v) { return longText(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::any_of(object.begin(), object.end(), [](const QJsonValue &v) { return longText(v); });
    }
    return false;
}

} // namespace

double lookPasses(const LocalMask &mask)
{
    if (!mask.enabled || mask.isHighlightLayer() || isNeutral(mask.look))
        return 0;
    const MaskLook &look = mask.look;
    // The layer's own render of the whole picture (decode, scene and
    // print); then what its heaviest controls add to it, as measured on a
    // 24 MP export: clarity and punch each about half of that (a blur of
    // the scene and a pass to apply it), the edge clean-up a quarter, and
    // each blur of its effects (with its selection and blend) half.
    double passes = 1;
    passes += look.clarity != 0 ? 0.5 : 0;
    passes += look.punch != 0 ? 0.5 : 0;
    passes += look.edges.edgeHalo > 0 || look.edges.edgeColor > 0 ? 0.25 : 0;
    passes += 0.5 * effectBlurs(look.effects);
    return passes;
}

std::vector<std::string> listCuts(const QJsonObject &recipeJson)
{
    std::vector<std::string> notes;
    const QJsonArray masks = recipeJson.value("masks").toArray();
    if (masks.size() > maxMasks)
        notes.push_back("more than " + std::to_string(maxMasks) + " masks");
    bool manyStrokes = false, longStroke = false, manyPoints = false;
    for (qsizetype i = 0; i < std::min<qsizetype>(masks.size(), maxMasks); ++i) {
        const QJsonObject mask = masks.at(i).toObject();
        const QJsonArray strokes = mask.value("strokes").toArray();
        manyStrokes = manyStrokes || strokes.size() > maxStrokes;
        manyPoints = manyPoints || mask.value("points").toArray().size() > maxMaskPoints;
        for (qsizetype k = 0; k < std::min<qsizetype>(strokes.size(), maxStrokes) && !longStroke; ++k)
            longStroke = strokes.at(k).toObject().value("points").toArray().size() > maxPathPoints;
    }
    if (manyStrokes)
        notes.push_back("a mask of more than " + std::to_string(maxStrokes) + " strokes");
    if (longStroke)
        notes.push_back("a stroke of more than " + std::to_string(maxPathPoints) + " points");
    if (manyPoints)
        notes.push_back("a mask shape of more than " + std::to_string(maxMaskPoints) + " points");
    if (recipeJson.value("spots").toArray().size() > maxSpots)
        notes.push_back("more than " + std::to_string(maxSpots) + " spots");
    if (longCurve(recipeJson))
        notes.push_back("a tone curve of more than " + std::to_string(maxCurvePoints) + " points");
    if (longText(recipeJson))
        notes.push_back("a text of more than " + std::to_string(maxTextLength) + " characters");
    return notes;
}

std::vector<std::string> trimToBudgets(Recipe &recipe)
{
    std::vector<std::string> notes;
    size_t points = 0;
    double reach = 0;
    bool full = false, cut = false;
    for (LocalMask &mask : recipe.masks) {
        size_t kept = 0;
        for (; kept < mask.strokes.size() && !full; ++kept) {
            BrushStroke &stroke = mask.strokes[kept];
            const double width = 2 * std::clamp(stroke.radius, minBrushRadius, maxBrushRadius);
            // The points of this stroke that both budgets still allow.
            size_t room = 0;
            for (; room < stroke.points.size() && points < maxStrokePointsInAll; ++room, ++points) {
                const double rows =
                    width + (room > 0 ? rowsBetween(stroke.points[room - 1], stroke.points[room]) : 0);
                if (reach + rows > maxStrokeReach)
                    break;
                reach += rows;
            }
            if (stroke.points.size() > room) {
                stroke.points.resize(room);
                full = true;
                kept += room > 0 ? 1 : 0;
                break;
            }
        }
        if (full) {
            cut = true;
            mask.strokes.resize(kept);
        }
    }
    if (cut)
        notes.push_back("brush strokes reaching past what the render can draw in time");
    size_t outline = 0;
    bool shapesCut = false;
    for (LocalMask &mask : recipe.masks) {
        if (mask.shape != LocalMask::Polygon)
            continue;
        if (mask.points.size() > maxPolygonPointsInAll - outline) {
            shapesCut = shapesCut || !mask.points.empty();
            mask.points.clear();
            outline = maxPolygonPointsInAll;
            continue;
        }
        outline += mask.points.size();
    }
    if (shapesCut)
        notes.push_back("polygon masks of more than " + std::to_string(maxPolygonPointsInAll) +
                        " points in all");
    int passes = 0;
    bool masksCut = false;
    std::erase_if(recipe.masks, [&](const LocalMask &m) {
        if (!masks::isEffective(m))
            return false;
        masksCut = masksCut || passes + maskPasses(m) > maxMaskPasses;
        passes += maskPasses(m);
        return masksCut;
    });
    if (masksCut)
        notes.push_back("masks needing more than " + std::to_string(maxMaskPasses) + " passes to draw");
    double lookCost = 0;
    bool looksCut = false;
    std::erase_if(recipe.masks, [&](const LocalMask &m) {
        const double passes = lookPasses(m);
        if (passes == 0)
            return false;
        looksCut = looksCut || lookCost + passes > maxLookPasses;
        lookCost += passes;
        return looksCut;
    });
    if (looksCut)
        notes.push_back("masks whose own looks need more than " + std::to_string(int(maxLookPasses)) +
                        " passes over the picture");
    double cost = 0;
    for (size_t i = 0; i < recipe.spots.size(); ++i) {
        const double side = spotSide(recipe.spots[i]);
        cost += side * side + spotOverhead;
        if (cost > maxSpotCost) {
            recipe.spots.resize(i);
            notes.push_back("retouch spots healing more than " + std::to_string(int(maxSpotCost)) +
                            " times the picture");
            break;
        }
    }
    return notes;
}

std::vector<std::string> budgetsPassed(const Recipe &recipe)
{
    std::vector<std::string> notes;
    const auto longer = [](const auto &list, size_t limit) { return list.size() > limit; };
    if (longer(recipe.masks, maxMasks))
        notes.push_back("more than " + std::to_string(maxMasks) + " masks");
    bool manyStrokes = false, longStroke = false, manyPoints = false;
    for (const LocalMask &m : recipe.masks) {
        manyStrokes = manyStrokes || longer(m.strokes, maxStrokes);
        manyPoints = manyPoints || longer(m.points, maxMaskPoints);
        for (const BrushStroke &s : m.strokes)
            longStroke = longStroke || longer(s.points, maxPathPoints);
    }
    if (manyStrokes)
        notes.push_back("a mask of more than " + std::to_string(maxStrokes) + " strokes");
    if (longStroke)
        notes.push_back("a stroke of more than " + std::to_string(maxPathPoints) + " points");
    if (manyPoints)
        notes.push_back("a mask shape of more than " + std::to_string(maxMaskPoints) + " points");
    if (longer(recipe.exposureGradients, maxGradients))
        notes.push_back("more than " + std::to_string(maxGradients) + " gradients");
    if (longer(recipe.spots, maxSpots))
        notes.push_back("more than " + std::to_string(maxSpots) + " spots");
    if (std::any_of(recipe.spots.begin(), recipe.spots.end(),
                    [&](const Spot &s) { return longer(s.path, maxPathPoints); }))
        notes.push_back("a spot path of more than " + std::to_string(maxPathPoints) + " points");
    Recipe trimmed = recipe;
    for (std::string &note : trimToBudgets(trimmed))
        notes.push_back(std::move(note));
    return notes;
}

void warnOfCuts(const QString &file, const std::vector<std::string> &notes, const QString &keptAs)
{
    if (notes.empty())
        return;
    std::string joined;
    for (const std::string &note : notes)
        joined += (joined.empty() ? "" : "; ") + note;
    const QString kept =
        keptAs.isEmpty()
            ? QString()
            : QStringLiteral(", and before a save over it the whole file is kept as %1").arg(keptAs);
    std::fprintf(stderr, "%s holds more than the editor makes (%s): the rest is left out%s\n",
                 qPrintable(file), joined.c_str(), qPrintable(kept));
}

} // namespace recipelimits
