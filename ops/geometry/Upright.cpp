/*
 * Finds the tilt and rotation that make near-upright lines upright and near-level lines level.
 * Segments are moved into centred, oriented coordinates and sorted into the two classes by
 * direction; those between are dropped. A robust cost scores a candidate correction, and
 * solveUpright minimises it with a coarse grid followed by a refining coordinate search. In
 * automatic mode a vertical solution is computed first, and the full one replaces it only if it
 * straightens the level lines clearly better. Corrections use the scale of tiltHomography, levels
 * are in degrees.
 */
#include "ops/geometry/Upright.h"

#include "ops/geometry/LineSegments.h"
#include "ops/geometry/Perspective.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

namespace geometry {

namespace {

constexpr double degreesPerRadian = 180 / std::numbers::pi;

// The deviation (-90..90 degrees) of a direction turned by `level` from
// upright, or from level for a level line.
double deviation(double direction, double level, bool vertical)
{
    // Lines have no sense of direction, so angles are folded into half a turn. An upright line at
    // 88 degrees deviates by -2, and a level of 2 brings it to 0. A level line at 179 becomes 269,
    // folds to 89 and deviates by -1.
    double angle = direction + level + (vertical ? 0 : 90);
    angle = std::fmod(angle, 180);
    if (angle < 0)
        angle += 180;
    // The fold leaves 0 up to but not including 180, so the result runs from -90 up to just below
    // 90.
    return angle - 90;
}

// Directions in degrees of the lines' ends put through the tilt (v, h).
void tiltedDirections(const std::vector<UprightLine> &lines, double v, double h, double focal,
                      std::vector<double> &directions)
{
    // The ends must be in centred coordinates of the oriented picture, as the tilt expects. Both
    // ends are projected and the direction is taken afterwards, because the tilt changes a line's
    // direction depending on where it lies.
    const Matrix3Of<double> p = tiltHomography(v, h, focal);
    directions.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const UprightLine &line = lines[i];
        const double z0 = at(p, 2, 0) * line.x0 + at(p, 2, 1) * line.y0 + at(p, 2, 2);
        const double z1 = at(p, 2, 0) * line.x1 + at(p, 2, 1) * line.y1 + at(p, 2, 2);
        const double x0 = (at(p, 0, 0) * line.x0 + at(p, 0, 1) * line.y0 + at(p, 0, 2)) / z0;
        const double y0 = (at(p, 1, 0) * line.x0 + at(p, 1, 1) * line.y0 + at(p, 1, 2)) / z0;
        const double x1 = (at(p, 0, 0) * line.x1 + at(p, 0, 1) * line.y1 + at(p, 0, 2)) / z1;
        const double y1 = (at(p, 1, 0) * line.x1 + at(p, 1, 1) * line.y1 + at(p, 1, 2)) / z1;
        directions[i] = std::atan2(y1 - y0, x1 - x0) * degreesPerRadian;
    }
}

// The robust cost of the lines under (v, h, l), with Cauchy loss per line and
// a small pull towards no correction.
class UprightCost {
public:
    // The lines are held by reference and must outlive this object. Vertical mode counts level
    // lines at a quarter, since it has no horizontal tilt with which to straighten them.
    UprightCost(const std::vector<UprightLine> &lines, double uprightWeight, double levelWeight, double focal,
                UprightMode mode)
        : m_lines(lines), m_focal(focal)
    {
        const double levelFactor = mode == UprightMode::Vertical ? 0.25 : 1.0;
        // The penalty grows with the total line weight, so the balance between lines and penalty
        // does not depend on how many or how heavy they are.
        m_penalty = 0.002 * (uprightWeight + levelFactor * levelWeight);
        m_weights.reserve(lines.size());
        for (const UprightLine &line : lines)
            m_weights.push_back(line.weight * (line.vertical ? 1.0 : levelFactor));
    }

    // Tilts the lines once for (v, h); cost() then takes any level.
    void tilt(double v, double h)
    {
        m_v = v;
        m_h = h;
        tiltedDirections(m_lines, v, h, m_focal, m_directions);
    }

    // Uses the directions and tilt stored by the last tilt() call, so that call must come first.
    // The overload below makes it itself and thereby replaces the stored tilt.
    double cost(double level) const
    {
        // Dividing by 100 makes 10 units of tilt cost as much as 1 degree of level.
        double total = m_penalty * level * level + m_penalty * (m_v * m_v + m_h * m_h) / 100;
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            // Deviations are measured in units of 2.5 degrees. A line off by 2.5 costs log 2,
            // about 0.69 times its weight, and one off by 25 only about 4.6 times, so stray lines
            // cannot dominate the fit.
            const double d = deviation(m_directions[i], level, m_lines[i].vertical) / 2.5;
            total += m_weights[i] * std::log(1 + d * d);
        }
        return total;
    }

    double cost(const UprightSolution &s)
    {
        tilt(s.vertical, s.horizontal);
        return cost(s.level);
    }

private:
    const std::vector<UprightLine> &m_lines;
    double m_focal;
    double m_penalty = 0;
    std::vector<double> m_weights;
    std::vector<double> m_directions;
    // The tilt behind m_directions, kept for the penalty term.
    double m_v = 0;
    double m_h = 0;
};

// Rounds to steps of 1 / scale, then clamps: 12.34 at scale 10 becomes 12.3.
double roundTo(double value, double scale, double limit)
{
    return std::clamp(std::round(value * scale) / scale, -limit, limit);
}

} // namespace

UprightSolution solveUpright(const std::vector<UprightLine> &lines, double uprightWeight, double levelWeight,
                             double focalPixels, UprightMode mode)
{
    UprightCost cost(lines, uprightWeight, levelWeight, focalPixels, mode);
    UprightSolution best;
    // Starting from no correction, with strict comparisons below, means a tie never introduces a
    // correction.
    double bestCost = cost.cost(best);

    // Parameters the mode leaves out stay at 0. The tilts cover -100 to 100 in steps of 5, the
    // levels -15 to 15 in whole degrees.
    const int vSteps = mode == UprightMode::Level ? 0 : 20;
    const int hSteps = mode == UprightMode::Full ? 20 : 0;
    for (int vi = -vSteps; vi <= vSteps; ++vi)
        for (int hi = -hSteps; hi <= hSteps; ++hi) {
            const double v = vi * 5.0, h = hi * 5.0;
            // Projecting the lines is the costly part, so it is done once per tilt and shared by
            // the 31 levels.
            cost.tilt(v, h);
            for (int l = -15; l <= 15; ++l) {
                const double total = cost.cost(double(l));
                if (total < bestCost) {
                    bestCost = total;
                    best = {v, h, double(l)};
                }
            }
        }

    // Coordinate search with halving steps; the level moves a fifth as far.
    std::vector<double UprightSolution::*> parameters;
    if (mode != UprightMode::Level)
        parameters.push_back(&UprightSolution::vertical);
    if (mode == UprightMode::Full)
        parameters.push_back(&UprightSolution::horizontal);
    parameters.push_back(&UprightSolution::level);
    // Steps run from 2.5 down to about 0.04, seven sizes in all, and the level moves from 0.5 down
    // to about 0.008 degrees. Nothing bounds the values here, so they can leave the grid's range;
    // uprightFromSegments clamps them.
    for (double step = 2.5; step > 0.02; step /= 2) {
        for (int pass = 0; pass < 50; ++pass) {
            bool moved = false;
            for (const auto parameter : parameters) {
                const double delta = parameter == &UprightSolution::level ? step / 5 : step;
                for (const double sign : {1.0, -1.0}) {
                    // Each trial starts from the best found so far, so a gain in one parameter is
                    // already in place when the next is tried. The cap of 50 passes bounds the
                    // work per step size.
                    UprightSolution candidate = best;
                    candidate.*parameter += sign * delta;
                    const double total = cost.cost(candidate);
                    if (total < bestCost) {
                        bestCost = total;
                        best = candidate;
                        moved = true;
                    }
                }
            }
            if (!moved)
                break;
        }
    }
    return best;
}

// Weighted median of how far the level lines remain from level under the candidate, in degrees. A
// few bad lines therefore hardly move it, as they would a mean.
double levelResidual(const std::vector<UprightLine> &levelLines, double focalPixels,
                     const UprightSolution &candidate)
{
    if (levelLines.empty())
        return 0;
    std::vector<double> directions;
    tiltedDirections(levelLines, candidate.vertical, candidate.horizontal, focalPixels, directions);
    std::vector<std::pair<double, double>> pairs;
    double total = 0;
    for (std::size_t i = 0; i < levelLines.size(); ++i) {
        pairs.emplace_back(std::abs(deviation(directions[i], candidate.level, false)), levelLines[i].weight);
        total += levelLines[i].weight;
    }
    // Sorted by residual, the weights are added up until they reach half the total. Residuals 1, 2
    // and 8 with weights 1, 1 and 3 have a half of 2.5 and running sums 1, 2 and 5, so the result
    // is 8.
    std::sort(pairs.begin(), pairs.end());
    double running = 0;
    for (const auto &[residual, weight] : pairs) {
        running += weight;
        if (running >= total / 2)
            return residual;
    }
    return pairs.back().first;
}

UprightResult uprightFromSegments(const std::vector<LineSegment> &segments, int width, int height,
                                  const FrameGeometry &geometry, double focal35, UprightMode mode)
{
    UprightResult result;
    if (mode != UprightMode::Auto && mode != UprightMode::Level && mode != UprightMode::Vertical &&
        mode != UprightMode::Full)
        return result;
    if (segments.size() < 2 || width < 1 || height < 1)
        return result;

    const int turns = geometry.quarterTurns & 3;
    // Mirror first, then clockwise quarter turns, about the picture centre. This must match the
    // orientation used by perspectiveTransform, or the tilt found here would act along other axes
    // there.
    const auto orient = [&](double x, double y) {
        x -= width / 2.0;
        y -= height / 2.0;
        if (geometry.mirrored)
            x = -x;
        for (int i = 0; i < turns; ++i)
            std::tie(x, y) = std::pair(-y, x);
        return std::pair(x, y);
    };
    const double focal = focalPixels(std::hypot(double(width), double(height)), focal35);

    std::vector<UprightLine> lines, levelLines;
    double uprightWeight = 0, levelWeight = 0;
    int uprights = 0, levels = 0;
    for (const LineSegment &segment : segments) {
        if (!std::isfinite(segment.x0) || !std::isfinite(segment.y0) || !std::isfinite(segment.x1) ||
            !std::isfinite(segment.y1) || !std::isfinite(segment.weight))
            continue;
        UprightLine line;
        std::tie(line.x0, line.y0) = orient(segment.x0, segment.y0);
        std::tie(line.x1, line.y1) = orient(segment.x1, segment.y1);
        line.weight = segment.weight;
        // Folded to 0 up to 180 degrees, so swapping the ends changes nothing. Above 60 and below
        // 120 counts as upright, below 30 or above 150 as level; a line at 45 belongs to neither
        // and is skipped.
        const double g =
            std::fmod(std::atan2(line.y1 - line.y0, line.x1 - line.x0) * degreesPerRadian + 180, 180);
        if (std::abs(g - 90) < 30) {
            line.vertical = true;
            uprightWeight += line.weight;
            ++uprights;
        } else if (g < 30 || g > 150) {
            levelWeight += line.weight;
            ++levels;
            levelLines.push_back(line);
        } else {
            continue;
        }
        lines.push_back(line);
    }

    UprightSolution solution;
    // Fewer than three upright lines are too few for a vertical tilt, so the automatic mode only
    // levels. The changed mode then takes the last branch below, with its own minimum of lines.
    if (mode == UprightMode::Auto && uprights < 3)
        mode = UprightMode::Level;
    if (mode == UprightMode::Auto) {
        const UprightSolution vertical =
            solveUpright(lines, uprightWeight, levelWeight, focal, UprightMode::Vertical);
        solution = vertical;
        // A horizontal tilt is tried only with enough evidence: at least six level lines carrying
        // more than a quarter of the uprights' weight.
        if (levels >= 6 && levelWeight > 0.25 * uprightWeight) {
            const UprightSolution full =
                solveUpright(lines, uprightWeight, levelWeight, focal, UprightMode::Full);
            const double leftByVertical = levelResidual(levelLines, focal, vertical);
            // The full solution must stay moderate, the vertical one must leave a median above 1.5
            // degrees, and the full one must cut it below 40 percent. If 3 degrees are left, it
            // has to reach less than 1.2.
            if (std::abs(full.horizontal) <= 25 && leftByVertical > 1.5 &&
                levelResidual(levelLines, focal, full) < 0.4 * leftByVertical)
                solution = full;
        }
    } else {
        // Levelling can use either class and needs two lines in total; the tilting modes need two
        // uprights.
        if (mode == UprightMode::Level ? uprights + levels < 2 : uprights < 2)
            return result;
        solution = solveUpright(lines, uprightWeight, levelWeight, focal, mode);
    }

    // Hostile segments (weights or ends that are not numbers) give no answer.
    if (!std::isfinite(solution.vertical) || !std::isfinite(solution.horizontal) ||
        !std::isfinite(solution.level))
        return result;
    // Tilts are kept to tenths within 100 either way, the level to hundredths of a degree within
    // 45.
    result.vertical = roundTo(solution.vertical, 10, 100);
    result.horizontal = roundTo(solution.horizontal, 10, 100);
    result.level = roundTo(solution.level, 100, 45);
    result.lines = uprights + levels;
    result.valid = true;
    return result;
}

UprightResult findUpright(const float *rgba, int width, int height, const FrameGeometry &geometry,
                          double focal35, UprightMode mode)
{
    // The mode is checked before the line search, so an unknown value does not cost a pass over
    // the whole picture.
    if (mode != UprightMode::Auto && mode != UprightMode::Level && mode != UprightMode::Vertical &&
        mode != UprightMode::Full)
        return {};
    return uprightFromSegments(findLineSegments(rgba, width, height), width, height, geometry, focal35, mode);
}

} // namespace geometry
