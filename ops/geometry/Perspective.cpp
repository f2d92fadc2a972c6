/*
 * Builds the matrix that leads from an output pixel back to the source point it shows, for the
 * vertical and horizontal perspective corrections. The work happens in coordinates centred on the
 * picture and oriented as it is displayed, so the tilt follows the axes the viewer sees. With the
 * constraint on, the tilted frame becomes a quad, and a search finds the scale and offset of a
 * rectangle of the frame's aspect inside it. Matrices act on column vectors, so the rightmost
 * factor applies first.
 */
#include "ops/geometry/Perspective.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace geometry {

namespace {

Matrix3Of<double> translation(double x, double y)
{
    return matrixFromRows<double>({1, 0, x, 0, 1, y, 0, 0, 1});
}

// Mirror (x -> -x) first, then clockwise quarter turns (x, y) -> (-y, x).
Matrix3Of<double> orientation(int quarterTurns, bool mirrored)
{
    // The mask maps turn counts onto 0 to 3, so 5 acts as 1 and -1 as 3. Multiplying from the left
    // makes the turns follow the mirroring.
    Matrix3Of<double> q = diagonalMatrix(mirrored ? -1.0 : 1.0, 1.0, 1.0);
    const Matrix3Of<double> turn = matrixFromRows<double>({0, -1, 0, 1, 0, 0, 0, 0, 1});
    for (int i = 0; i < (quarterTurns & 3); ++i)
        q = turn * q;
    return q;
}

// Scale and centre of the crop rectangle, in centred coordinates of the corrected frame. Scale 0
// means that nothing fits.
struct Fit {
    double scale = 0;
    double x = 0;
    double y = 0;
};

// The biggest centred-aspect rectangle inside the corrected frame: the centre
// first, then a coarse grid of offsets, then a pattern search.
Fit constrainedFit(const Quad &quad, double hw, double hh)
{
    Fit best{rectangleFitScale(quad, 0, 0, hw, hh), 0, 0};
    // Scale 1 is the most rectangleFitScale returns, so a centred full fit cannot be improved.
    if (!(best.scale < 1))
        return best;
    // Half sides of 500 and 400 give a step of 50, so the grid reaches 200 to either side, and the
    // pattern search starts at 25.
    double step = 0.1 * std::max(hw, hh);
    for (int i = -4; i <= 4; ++i)
        for (int j = -4; j <= 4; ++j) {
            const double fit = rectangleFitScale(quad, i * step, j * step, hw, hh);
            if (fit > best.scale)
                best = {fit, i * step, j * step};
        }
    step /= 2;
    while (step > 0.25) {
        bool moved = false;
        const double moves[4][2] = {{step, 0}, {-step, 0}, {0, step}, {0, -step}};
        for (const auto &move : moves) {
            const double x = best.x + move[0];
            const double y = best.y + move[1];
            const double fit = rectangleFitScale(quad, x, y, hw, hh);
            // The small margin demands a real gain, so rounding noise cannot keep the search
            // moving at one step size.
            if (fit > best.scale + 1e-9) {
                best = {fit, x, y};
                moved = true;
            }
        }
        if (!moved)
            step /= 2;
    }
    return best;
}

} // namespace

// With both corrections at 0 the default key is returned, so turning, mirroring or a new focal
// length does not invalidate a copy that needs no warp. Masking the turns makes equal orientations
// compare equal.
PerspectiveSettings perspectiveSettingsOf(const FrameGeometry &geometry, double focal35)
{
    if (geometry.perspectiveVertical == 0 && geometry.perspectiveHorizontal == 0)
        return {};
    return {geometry.perspectiveVertical,
            geometry.perspectiveHorizontal,
            geometry.constrainPerspective,
            geometry.quarterTurns & 3,
            geometry.mirrored,
            focal35};
}

double focalPixels(double diagonal, double focal35)
{
    // 43.2666 mm is the diagonal of a 36 x 24 mm frame. A diagonal of 5000 pixels at 50 mm gives
    // about 5778. A value that is not a number fails the comparison and takes the fallback.
    return focal35 > 1 ? diagonal * focal35 / 43.2666 : diagonal * 0.647150457858949;
}

Matrix3Of<double> tiltHomography(double vertical, double horizontal, double focalPixels)
{
    const double degree = std::numbers::pi / 180;
    const double tv = -vertical / 100 * 35 * degree;
    const double th = horizontal / 100 * 35 * degree;
    const double cv = std::cos(tv), sv = std::sin(tv);
    const double ch = std::cos(th), sh = std::sin(th);
    const double a = focalPixels;
    // The rotation is combined with a shift that returns the picture centre to the origin, hence
    // the zeros in the last column. The bottom row is the divisor: a positive vertical correction
    // makes it smaller towards positive y, which enlarges the bottom, and a positive horizontal
    // one enlarges the right.
    return matrixFromRows<double>(
        {1 / ch, -sv * sh / (cv * ch), 0, 0, 1 / cv, 0, -cv * sh / a, sv / a, cv * ch});
}

double rectangleFitScale(const Quad &quad, double px, double py, double hw, double hh)
{
    const double e = quad.orientation;
    const double corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    double s = 1;
    for (int i = 0; i < 4; ++i) {
        const int next = (i + 1) % 4;
        const double xi = quad.xy[std::size_t(2 * i)], yi = quad.xy[std::size_t(2 * i + 1)];
        const double dx = quad.xy[std::size_t(2 * next)] - xi;
        const double dy = quad.xy[std::size_t(2 * next + 1)] - yi;
        // The cross product is positive when the centre lies on the inner side of this edge; the
        // winding factor makes that hold for either corner order. A centre outside one edge fits
        // no rectangle.
        const double t = e * (dx * (py - yi) - dy * (px - xi));
        if (t < 0)
            return 0;
        for (const auto &corner : corners) {
            // At scale s a corner's inner-side value is t + s * u, so only corners with negative u
            // approach the edge, and they reach it at s = -t / u. With t = 100 and u = -200 the
            // scale is at most 0.5.
            const double u = e * (dx * corner[1] - dy * corner[0]);
            if (u < 0)
                s = std::min(s, -t / u);
        }
    }
    return s;
}

Homography perspectiveTransform(const FrameGeometry &geometry, int width, int height, double focal35)
{
    Homography result;
    const double vertical = geometry.perspectiveVertical;
    const double horizontal = geometry.perspectiveHorizontal;
    if (width < 2 || height < 2 || (vertical == 0 && horizontal == 0))
        return result;
    result.active = true;

    const int turns = geometry.quarterTurns & 3;
    const Matrix3Of<double> q = orientation(turns, geometry.mirrored);
    const double w = width, h = height;
    const Matrix3Of<double> p = tiltHomography(vertical, horizontal, focalPixels(std::hypot(w, h), focal35));

    Matrix3Of<double> crop = identityMatrix<double>();
    if (geometry.constrainPerspective) {
        // An odd number of quarter turns swaps the sides: a 6000 x 4000 picture turned once has
        // half sides 2000 and 3000.
        const double hw = turns % 2 ? h / 2 : w / 2;
        const double hh = turns % 2 ? w / 2 : h / 2;
        const double corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        Quad quad;
        for (int i = 0; i < 4; ++i) {
            const double x = corners[i][0], y = corners[i][1];
            const double z = at(p, 2, 0) * x + at(p, 2, 1) * y + at(p, 2, 2);
            quad.xy[std::size_t(2 * i)] = (at(p, 0, 0) * x + at(p, 0, 1) * y + at(p, 0, 2)) / z;
            quad.xy[std::size_t(2 * i + 1)] = (at(p, 1, 0) * x + at(p, 1, 1) * y + at(p, 1, 2)) / z;
        }
        // Twice the signed area by the shoelace sum; its sign gives the winding that
        // rectangleFitScale needs to tell inside from outside.
        double area = 0;
        for (int i = 0; i < 4; ++i) {
            const int next = (i + 1) % 4;
            area += quad.xy[std::size_t(2 * i)] * quad.xy[std::size_t(2 * next + 1)] -
                    quad.xy[std::size_t(2 * next)] * quad.xy[std::size_t(2 * i + 1)];
        }
        quad.orientation = area >= 0 ? 1 : -1;
        const Fit fit = constrainedFit(quad, hw, hh);
        // An unusable fit (a folded or vanished frame) drops the constraint.
        if (fit.scale > 0.001)
            crop = matrixFromRows<double>({fit.scale, 0, fit.x, 0, fit.scale, fit.y, 0, 0, 1});
    }

    // Built from output to source: centre, orient, place within the crop, undo the tilt, undo the
    // orientation, move the origin back. The inverse tilt is needed because the tilt itself leads
    // from the source to the corrected frame. Changing the order would apply the tilt or crop
    // along the wrong axes.
    Matrix3Of<double> m = translation(-w / 2, -h / 2);
    m = q * m;
    m = crop * m;
    m = inverse(p) * m;
    m = inverse(q) * m;
    result.matrix = translation(w / 2, h / 2) * m;
    return result;
}

} // namespace geometry
