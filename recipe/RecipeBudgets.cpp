#include "recipe/RecipeBudgets.h"

#include "recipe/MaskEffect.h"
#include "recipe/RecipeLimits.h"
#include "recipe/RecipeRanges.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace recipelimits {

namespace {

double featherFactor(const Spot &s)
{
    return s.feather > 1 ? 2.0 : s.feather < 0 ? 1.0 : 1.0 + s.feather;
}

// The side of the box a spot heals, as a fraction of the longer side: its
// reach round each point (the widest of the heal and the fill forms) and the
// extent of its path within the picture.
double spotSide(const Spot &s)
{
    const double radius = std::clamp(s.radius, minSpotRadius, maxSpotRadius);
    const double factor = featherFactor(s);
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

// What drawing a spot's path costs beyond its box, in the same measure: each
// segment of the path is drawn over its outline (rows twice the spot's
// reach, its soft edge worked out on both sides of each), however small the
// box the path is folded into.
double spotPathCost(const Spot &s)
{
    if (s.path.size() < 2)
        return 0;
    const double radius = std::clamp(s.radius, minSpotRadius, maxSpotRadius);
    const double reach = featherFactor(s) * radius;
    const double edge = (featherFactor(s) - 1) * radius + minSpotRadius;
    const double cost = double(s.path.size() - 1) * 2 * reach * 2 * edge;
    return std::isfinite(cost) ? cost : 2 * maxSpotCost;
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

// Counts the texts of the JSON, and those longer than the reader takes.
void countTexts(const QJsonValue &value, qsizetype &texts, qsizetype &long_)
{
    if (value.isString()) {
        ++texts;
        long_ += value.toString().size() > maxTextLength;
    } else if (value.isArray()) {
        for (const QJsonValue &v : value.toArray())
            countTexts(v, texts, long_);
    } else if (value.isObject()) {
        for (const QJsonValue &v : value.toObject())
            countTexts(v, texts, long_);
    }
}

} // namespace

double sceneExtras(const Recipe &picture)
{
    // Measured on the export, a layer over a base whose punch or local
    // contrast is on costs about two passes more than one over a plain
    // base; the smart contrast, the dynamic range (whose map the layers
    // share), the film's recovery, the purple and green fringes (after
    // which the map is made again), the skin tone and the colour contrast
    // half a pass or less each. Clarity, noise reduction, dehaze and the
    // curves add next to nothing to a layer.
    const Recipe &r = picture;
    const LocalContrast &lc = r.localContrast;
    const Recipe::DynamicRange &range = r.dynamicRange;
    double passes = 0;
    passes += r.punch != 0 ? 1.5 : 0; // beyond the half pass of the punch the layer runs
    passes += lc.shadows != 0 || lc.midtones != 0 || lc.highlights != 0 || lc.fine != 0 ? 2 : 0;
    passes += range.smartContrast != 0 ? 0.5 : 0;
    passes += range.amount != 0 || range.highlights != 0 || range.shadows != 0 ? 0.5 : 0;
    passes += r.filmRecover != 0 ? 0.5 : 0;
    passes += r.defringe.purpleAmount > 0 || r.defringe.greenAmount > 0 ? 0.5 : 0;
    passes += r.skinTone.acts() ? 0.5 : 0;
    passes += r.colorContrast != 0 ? 0.5 : 0;
    return passes;
}

double printExtras(const Recipe &picture)
{
    if (picture.noFilm)
        return 0; // dehaze, the curves and the colour steps print at next to no cost
    // The film road's print at its starting grain and couplers is
    // filmPrintPasses; measured on the export, the grain at its largest
    // makes a layer's print about two fifths dearer (its strength next to
    // nothing), the couplers at their strongest and widest about a third,
    // the glare and the halation at their tops a twentieth each. Between,
    // in proportion.
    const Recipe start;
    const auto past = [](double value, double from, double top) {
        return top > from ? std::clamp((value - from) / (top - from), 0.0, 1.0) : 0.0;
    };
    const Recipe &r = picture;
    double share = 0;
    if (r.grainEnabled)
        share += 0.05 * past(r.grainAmount, start.grainAmount, ranges::grainAmount.max) +
                 0.4 * past(r.grainScale, start.grainScale, ranges::grainScale.max);
    if (r.couplersEnabled)
        share += 0.1 * past(r.couplersAmount, start.couplersAmount, ranges::couplersAmount.max) +
                 0.2 * past(r.couplersDiffusion, start.couplersDiffusion, ranges::couplersDiffusion.max);
    if (r.glareEnabled)
        share += 0.05 * past(r.glareAmount, 0, ranges::glareAmount.max);
    if (r.halationEnabled)
        share += 0.05 * std::max(past(r.halationAmount, 0, ranges::halationAmount.max),
                                 past(r.scatterAmount, 0, ranges::scatterAmount.max));
    return filmPrintPasses * share;
}

double lookPasses(const LocalMask &mask, const Recipe &picture)
{
    if (!mask.enabled || mask.isHighlightLayer() || isNeutral(mask.look))
        return 0;
    const bool rawEdit = picture.noFilm;
    const MaskLook &look = mask.look;
    const BasicTone &tone = look.basic;
    // The export decodes, mends and runs the scene once for all the layers;
    // each prints its mask's box again (the whole picture at most), with its
    // weights and its colour mixer, on its edit's road, with what the
    // picture's own settings add to that print. A look that changes the
    // scene steps runs them over the whole picture once more, with the
    // picture's own: the edge clean-up, clarity and punch, and in RAW Edit
    // the basic tone's highlights and shadows, which start the local tone
    // mapping (Film Edit takes them on the print); the layer's clarity and
    // punch add half a pass each. Each blur of the effects it prints with
    // (its own, else the picture's) adds half a pass to the print.
    double passes = (rawEdit ? 1 : filmPrintPasses) + printExtras(picture);
    const bool edges = look.edges.edgeHalo > 0 || look.edges.edgeColor > 0;
    const bool toneMapped = rawEdit && (tone.highlights != 0 || tone.shadows != 0 ||
                                        tone.highlightsIntensity > 0 || tone.highlightsStrength > 0);
    if (edges || toneMapped || look.clarity != 0 || look.punch != 0) {
        passes += scenePasses + sceneExtras(picture);
        passes += std::clamp(picture.clarity + look.clarity, -100.0, 100.0) != 0 ? 0.5 : 0;
        passes += std::clamp(picture.punch + look.punch, -100.0, 100.0) != 0 ? 0.5 : 0;
    }
    const int own = effectBlurs(look.effects);
    passes += 0.5 * (own > 0 ? own : effectBlurs(picture.effects));
    return passes;
}

double looksPasses(const Recipe &picture)
{
    double passes = 0;
    for (const LocalMask &mask : picture.masks)
        passes += lookPasses(mask, picture);
    return passes;
}

std::vector<std::string> listCuts(const QJsonObject &recipeJson)
{
    std::vector<std::string> notes;
    // Over each list that one limit bounds: what is dropped of how many.
    struct Count {
        qsizetype dropped = 0, total = 0;
        void add(qsizetype size, qsizetype limit)
        {
            total += size;
            dropped += std::max<qsizetype>(size - limit, 0);
        }
    };
    const auto note = [&notes](const Count &c, const std::string &what, const std::string &why) {
        if (c.dropped > 0)
            notes.push_back(droppedOf(size_t(c.dropped), size_t(c.total), what, why));
    };
    const QJsonArray masks = recipeJson.value("masks").toArray();
    Count maskCount, strokeCount, strokePoints, shapePoints;
    maskCount.add(masks.size(), maxMasks);
    for (qsizetype i = 0; i < std::min<qsizetype>(masks.size(), maxMasks); ++i) {
        const QJsonObject mask = masks.at(i).toObject();
        const QJsonArray strokes = mask.value("strokes").toArray();
        strokeCount.add(strokes.size(), maxStrokes);
        shapePoints.add(mask.value("points").toArray().size(), maxMaskPoints);
        for (qsizetype k = 0; k < std::min<qsizetype>(strokes.size(), maxStrokes); ++k)
            strokePoints.add(strokes.at(k).toObject().value("points").toArray().size(), maxPathPoints);
    }
    note(maskCount, "masks", "more than " + std::to_string(maxMasks));
    note(strokeCount, "brush strokes", "more than " + std::to_string(maxStrokes) + " in a mask");
    note(strokePoints, "brush stroke points", "more than " + std::to_string(maxPathPoints) + " in a stroke");
    note(shapePoints, "mask shape points", "more than " + std::to_string(maxMaskPoints) + " in a mask");
    Count gradients;
    gradients.add(recipeJson.value("exposureGradients").toArray().size(), maxGradients);
    note(gradients, "exposure gradients", "more than " + std::to_string(maxGradients));
    const QJsonArray spots = recipeJson.value("spots").toArray();
    Count spotCount, spotPoints;
    spotCount.add(spots.size(), maxSpots);
    for (qsizetype i = 0; i < std::min<qsizetype>(spots.size(), maxSpots); ++i)
        spotPoints.add(spots.at(i).toObject().value("path").toArray().size(), maxPathPoints);
    note(spotCount, "spots", "more than " + std::to_string(maxSpots));
    note(spotPoints, "spot path points", "more than " + std::to_string(maxPathPoints) + " in a path");
    Count curvePoints;
    const auto countCurves = [&curvePoints](const QJsonObject &curves) {
        for (const char *channel : {"rgb", "red", "green", "blue", "luma"})
            curvePoints.add(curves.value(QLatin1String(channel)).toArray().size(), maxCurvePoints);
    };
    countCurves(recipeJson.value("curves").toObject());
    countCurves(recipeJson.value("rawCurves").toObject());
    for (qsizetype i = 0; i < std::min<qsizetype>(masks.size(), maxMasks); ++i)
        countCurves(masks.at(i).toObject().value("look").toObject().value("curves").toObject());
    note(curvePoints, "tone curve points", "more than " + std::to_string(maxCurvePoints) + " in a curve");
    Count texts;
    texts.add(recipeJson.value("panelsOff").toArray().size(), maxTextList);
    note(texts, "names of panels switched off", "more than " + std::to_string(maxTextList));
    qsizetype allTexts = 0, longTexts = 0;
    countTexts(recipeJson, allTexts, longTexts);
    if (longTexts > 0)
        notes.push_back(droppedOf(size_t(longTexts), size_t(allTexts), "texts",
                                  "more than " + std::to_string(maxTextLength) + " characters"));
    return notes;
}

std::vector<std::string> trimToBudgets(Recipe &recipe)
{
    std::vector<std::string> notes;
    size_t pointsBefore = 0;
    for (const LocalMask &mask : recipe.masks)
        for (const BrushStroke &stroke : mask.strokes)
            pointsBefore += stroke.points.size();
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
        notes.push_back(droppedOf(pointsBefore - points, pointsBefore, "brush stroke points",
                                  "reaching past what the render can draw in time"));
    size_t outline = 0, shapePoints = 0, shapeDropped = 0;
    for (LocalMask &mask : recipe.masks) {
        if (mask.shape != LocalMask::Polygon)
            continue;
        shapePoints += mask.points.size();
        if (mask.points.size() > maxPolygonPointsInAll - outline) {
            shapeDropped += mask.points.size();
            mask.points.clear();
            outline = maxPolygonPointsInAll;
            continue;
        }
        outline += mask.points.size();
    }
    if (shapeDropped > 0)
        notes.push_back(droppedOf(shapeDropped, shapePoints, "polygon mask points",
                                  "more than " + std::to_string(maxPolygonPointsInAll) + " in all"));
    const size_t masksBefore = recipe.masks.size();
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
        notes.push_back(droppedOf(masksBefore - recipe.masks.size(), masksBefore, "masks",
                                  "needing more than " + std::to_string(maxMaskPasses) + " passes to draw"));
    const size_t looksBefore = recipe.masks.size();
    double lookCost = 0;
    bool looksCut = false;
    std::erase_if(recipe.masks, [&](const LocalMask &m) {
        const double passes = lookPasses(m, recipe);
        if (passes == 0)
            return false;
        looksCut = looksCut || lookCost + passes > maxLookPasses;
        lookCost += passes;
        return looksCut;
    });
    if (looksCut) {
        std::ostringstream budget;
        budget << maxLookPasses;
        notes.push_back(
            droppedOf(looksBefore - recipe.masks.size(), looksBefore, "masks",
                      "their own looks needing more than " + budget.str() + " passes over the picture"));
    }
    double cost = 0;
    for (size_t i = 0; i < recipe.spots.size(); ++i) {
        const double side = spotSide(recipe.spots[i]);
        cost += side * side + spotPathCost(recipe.spots[i]) + spotOverhead;
        if (cost > maxSpotCost) {
            const size_t before = recipe.spots.size();
            recipe.spots.resize(i);
            std::ostringstream budget;
            budget << maxSpotCost;
            notes.push_back(droppedOf(before - i, before, "retouch spots",
                                      "healing more than " + budget.str() + " times the picture"));
            break;
        }
    }
    return notes;
}

std::string droppedOf(size_t dropped, size_t total, const std::string &what, const std::string &why)
{
    return std::to_string(dropped) + " of " + std::to_string(total) + " " + what + " (" + why + ")";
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

void warnOfCuts(const QString &file, const std::vector<std::string> &notes, const QString &ending)
{
    if (notes.empty())
        return;
    std::fprintf(stderr, "%s\n", qPrintable(cutsLine(file, notes, ending)));
}

QString cutsLine(const QString &file, const std::vector<std::string> &notes, const QString &ending)
{
    if (notes.empty())
        return {};
    // A file can hold cuts past reading (one in each of 200,000 snapshots):
    // the line names the first few, each of a bounded length, and counts
    // the rest.
    constexpr size_t named = 5;
    constexpr qsizetype noteLength = 200;
    QString joined;
    for (size_t i = 0; i < std::min(notes.size(), named); ++i) {
        QString note = QString::fromStdString(notes[i]);
        if (note.size() > noteLength)
            note = note.left(noteLength) + QStringLiteral("…");
        joined += (joined.isEmpty() ? "" : "; ") + note;
    }
    if (notes.size() > named)
        joined += QStringLiteral("; and %1 more").arg(notes.size() - named);
    return QStringLiteral("%1 holds more than the editor makes (%2): the rest is left out%3")
        .arg(file, joined, ending.isEmpty() ? QString() : ", and " + ending);
}

} // namespace recipelimits
