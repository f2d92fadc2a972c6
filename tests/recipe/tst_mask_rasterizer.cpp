// Local masks to coverage planes, whether a mask acts, and the summed mask
// weights. Masks come from edits files and presets, so hostile ones must
// neither crash nor run away (this test also runs under the sanitizers).

#include "platform/WorkerPool.h"
#include "recipe/MaskDrawing.h"
#include "recipe/MaskEffect.h"
#include "recipe/MaskRasterizer.h"

#include <QTest>

#include "RecipeTestUtil.h"
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

// Builds small masks, rasterizes them and checks the resulting planes, either against values
// worked out by hand or, bit for bit, against slow plain drawings kept here as a reference. The
// helpers in the unnamed namespace make masks and strokes and read planes, which hold one float
// per pixel, row by row. Data slots pass whole masks to their tests as table columns, which is why
// LocalMask must be known to Qt's meta-type system. The shared square and circle are constants, so
// a test that needs a variant copies one and changes the copy.
Q_DECLARE_METATYPE(LocalMask)

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Points are fractions of the picture, so the same mask can be drawn at several sizes. Feather is
// set to 0 so that a test sees the bare edge of the shape unless it asks for a blur itself.
LocalMask shapeMask(int shape, std::vector<PointD> points)
{
    LocalMask m;
    m.shape = shape;
    m.points = std::move(points);
    m.feather = 0;
    return m;
}

LocalMask brush(std::vector<BrushStroke> strokes)
{
    LocalMask m;
    m.shape = LocalMask::Brush;
    m.strokes = std::move(strokes);
    m.feather = 0;
    return m;
}

// The defaults for flow and density make a hard stroke; a value below 1 for either one sends it
// down the soft path in plainPaintStrokes.
BrushStroke stroke(std::vector<PointD> points, double radius, bool erase = false, double flow = 1,
                   double density = 1)
{
    BrushStroke s;
    s.points = std::move(points);
    s.radius = radius;
    s.erase = erase;
    s.flow = flow;
    s.density = density;
    return s;
}

// There is no bounds check, so x must stay below width: a larger x silently reads a pixel of the
// next row.
float at(const std::vector<float> &plane, int width, int x, int y)
{
    return plane[size_t(y) * width + x];
}

// The 0.0 start value makes the sum run in double, so small planes of zeros and ones add up
// exactly and can be compared with ==.
double total(const std::vector<float> &plane)
{
    return std::accumulate(plane.begin(), plane.end(), 0.0);
}

// An empty plane passes here and in allEqual, because all_of is true for an empty range. A NaN
// fails both, since it equals nothing.
bool onlyZeroOrOne(const std::vector<float> &plane)
{
    return std::all_of(plane.begin(), plane.end(), [](float v) { return v == 0 || v == 1; });
}

bool allEqual(const std::vector<float> &plane, float value)
{
    return std::all_of(plane.begin(), plane.end(), [value](float v) { return v == value; });
}

// On a 16 by 16 plane the corners fall at pixels 4 and 12, which gives a square of 8 by 8 = 64
// pixels.
const LocalMask square =
    shapeMask(LocalMask::Polygon, {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}});
// The first point is the centre and the other two are the ends of the two axes. On a 32 by 32
// plane that is centre (16, 16) with both axes 8 pixels long.
const LocalMask circle = shapeMask(LocalMask::Oval, {{0.5, 0.5}, {0.75, 0.5}, {0.5, 0.75}});

// The blur as first written: each row, then each column, on its own, three
// times over; the tuned blur must give the same bits.
void plainBoxMean(std::vector<double> &values, int64_t R)
{
    const int n = int(values.size());
    // Running sums let each window be added up with one subtraction, whatever R is. They are taken
    // before the loop overwrites values in place, so later windows still see the input and not
    // finished means.
    std::vector<double> prefix(values.size() + 1, 0.0);
    for (int i = 0; i < n; ++i)
        prefix[size_t(i) + 1] = prefix[size_t(i)] + values[size_t(i)];
    // Copied out for the same reason: values[0] is replaced in the first turn of the loop but
    // still stands in for what lies left of the line. The line must not be empty.
    const double first = values[0], last = values[size_t(n) - 1];
    const double norm = 1.0 / double(2 * R + 1);
    for (int i = 0; i < n; ++i) {
        // Window places beyond either end count as copies of the end value. For {1, 2, 3} with R =
        // 1 at i = 0, lo is -1, so before = 1 and inside = 1 + 2, and the mean is (1 + 3) / 3. R
        // may be larger than the line: with R = 5 the same place takes 5 copies of the first
        // value, 3 of the last and all 3 inside, 11 in total.
        const int64_t lo = i - R, hi = i + R;
        const int64_t before = std::max<int64_t>(0, -lo), after = std::max<int64_t>(0, hi - (n - 1));
        const int64_t a = std::max<int64_t>(lo, 0), b = std::min<int64_t>(hi, n - 1);
        const double inside = prefix[size_t(b) + 1] - prefix[size_t(a)];
        // The rounding to float after each line and the multiplication by norm instead of a
        // division are part of the result: changing either can alter the last bits that the
        // comparison checks.
        values[size_t(i)] = float((double(before) * first + double(after) * last + inside) * norm);
    }
}

// The plane is taken by value, so the caller keeps its unblurred input. R is the half width of the
// window, which spans 2R + 1 pixels.
std::vector<float> plainBlurPlane(std::vector<float> plane, int width, int height, int64_t R)
{
    std::vector<double> line;
    // Three box means in a row come close to a Gaussian. The columns of a pass read what its rows
    // have just written, so the order of the two loops matters to the bits.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            line.assign(plane.begin() + ptrdiff_t(y) * width, plane.begin() + ptrdiff_t(y + 1) * width);
            plainBoxMean(line, R);
            for (int x = 0; x < width; ++x)
                plane[size_t(y) * width + x] = float(line[size_t(x)]);
        }
        for (int x = 0; x < width; ++x) {
            // The buffer still has the length of a row here, and plainBoxMean takes its length
            // from the vector, so it must be resized before a column is filled in.
            line.resize(size_t(height));
            for (int y = 0; y < height; ++y)
                line[size_t(y)] = plane[size_t(y) * width + x];
            plainBoxMean(line, R);
            for (int y = 0; y < height; ++y)
                plane[size_t(y) * width + x] = float(line[size_t(y)]);
        }
    }
    return plane;
}

// Brush strokes as first drawn: every dab painted over its whole square,
// one after another. The drawing by runs must give the same bits.
void plainPaintStrokes(std::vector<float> &plane, const std::vector<maskdraw::PixelStroke> &strokes,
                       int width, int height)
{
    for (const maskdraw::PixelStroke &stroke : strokes) {
        if (stroke.points.empty())
            continue;
        const double r = stroke.radius;
        // Dabs of one stroke overlap heavily. A soft stroke is therefore gathered in a scratch
        // plane first and applied once, so that its flow counts once per pixel and not once per
        // dab.
        const bool soft = stroke.flow < 1 || stroke.density < 1;
        std::vector<float> scratch(plane.size(), 0.0f);
        std::vector<float> &target = soft ? scratch : plane;
        // A soft eraser gathers its coverage with max like a painting stroke, and is subtracted
        // from the plane at the end.
        const bool erase = stroke.erase && !soft;
        const auto dab = [&](double cx, double cy) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Distances run from the centre of the pixel, hence the 0.5; stroke points are
                    // already in pixels here.
                    const double dy = y + 0.5 - cy, dx = x + 0.5 - cx;
                    // The edge is a ramp one pixel wide centred on the radius. With r = 4 a pixel
                    // at distance 3.5 gets 1, at 4 it gets 0.5 and from 4.5 outwards 0.
                    const double u = std::clamp(r + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
                    float &v = target[size_t(y) * width + x];
                    // With max and min, painting the same dab twice leaves the same value as
                    // painting it once, so overlapping dabs do not build up.
                    if (u > 0)
                        v = erase ? std::min(v, float(1 - u)) : std::max(v, float(u));
                }
        };
        PointD previous = stroke.points.front();
        // Painted ahead of the loop so that a stroke of a single point still leaves a mark.
        dab(previous.x, previous.y);
        // Dabs are a quarter of the radius apart, but at least half a pixel: r = 40 gives 10
        // pixels, r = 1.3 gives 0.5.
        const double step = std::max(0.5, r / 4);
        for (size_t i = 1; i < stroke.points.size(); ++i) {
            const PointD p = stroke.points[i];
            // At least one dab per segment, so a repeated point gives n = 1 and not a division by
            // zero below. With r = 4 the step is 1, and a segment 2.5 pixels long gets 3 dabs.
            const double n = std::max(1.0, std::ceil(std::hypot(p.x - previous.x, p.y - previous.y) / step));
            // Starts at 1 because the segment's first point was painted as the end of the one
            // before it; k = n lands on the new point.
            for (int64_t k = 1; k <= int64_t(n); ++k) {
                const double f = double(k) / n;
                dab(previous.x + (p.x - previous.x) * f, previous.y + (p.y - previous.y) * f);
            }
            previous = p;
        }
        if (!soft)
            continue;
        for (size_t i = 0; i < plane.size(); ++i) {
            const float w = scratch[i];
            if (w <= 0)
                continue;
            const float amount = float(w * stroke.flow);
            // An eraser stops at 0 and ignores density. For painting, density is a ceiling that
            // raises lower pixels but does not pull higher ones down: with flow 0.4 and density
            // 0.5, full coverage takes 0.2 to 0.5 and leaves 0.7 alone.
            if (stroke.erase)
                plane[i] = std::max(0.0f, plane[i] - amount);
            else if (stroke.density > plane[i])
                plane[i] = float(std::min(double(plane[i] + amount), stroke.density));
        }
    }
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table of
// rows for the slot it is named after.
class TestMaskRasterizer : public QObject {
    Q_OBJECT

private slots:
    void tooFewPoints_data()
    {
        QTest::addColumn<LocalMask>("mask");
        QTest::newRow("polygon of two") << shapeMask(LocalMask::Polygon, {{0.1, 0.1}, {0.9, 0.9}});
        QTest::newRow("oval of two") << shapeMask(LocalMask::Oval, {{0.5, 0.5}, {0.9, 0.5}});
        QTest::newRow("gradient of one") << shapeMask(LocalMask::Gradient, {{0.5, 0.5}});
        QTest::newRow("coincident gradient") << shapeMask(LocalMask::Gradient, {{0.5, 0.5}, {0.5, 0.5}});
        QTest::newRow("brush without strokes") << brush({});
        QTest::newRow("ai without a plane") << shapeMask(LocalMask::Ai, {});
        // Three points would be enough for a polygon, so only the shape number can make this mask
        // empty.
        QTest::newRow("unknown shape") << shapeMask(7, {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}});
    }

    void tooFewPoints()
    {
        QFETCH(LocalMask, mask);
        mask.feather = 0.1; // refinement of nothing is still nothing
        QVERIFY(allEqual(rasterizeMask(mask, 16, 12, nullptr), 0.0f));
        // Inversion also applies to a mask that draws nothing, which then covers the whole
        // picture.
        mask.inverted = true;
        QVERIFY(allEqual(rasterizeMask(mask, 16, 12, nullptr), 1.0f));
    }

    void oval()
    {
        // A circle of radius 8 pixels round (16, 16): an inscribed 64-gon of
        // area 200.7 pixels; rows 8 to 23 are its scanlines.
        const std::vector<float> plane = rasterizeMask(circle, 32, 32, nullptr);
        QVERIFY(onlyZeroOrOne(plane));
        // The tolerance is there because a hard edge counts whole pixels, whose number only
        // approximates the area of the outline.
        QVERIFY2(std::abs(total(plane) - 200.7) < 8, qPrintable(QString::number(total(plane))));
        QCOMPARE(at(plane, 32, 16, 16), 1.0f);
        // Pixel centres decide: the centre of row 8 lies 7.5 pixels above the middle and is
        // inside, that of row 7 lies 8.5 above it and is outside.
        QCOMPARE(at(plane, 32, 16, 8), 1.0f);
        QCOMPARE(at(plane, 32, 16, 7), 0.0f);
        QCOMPARE(at(plane, 32, 16, 24), 0.0f);
        QCOMPARE(at(plane, 32, 8, 16), 1.0f);
        QCOMPARE(at(plane, 32, 7, 16), 0.0f);
    }

    void polygon()
    {
        // A closed smooth curve through the corners of a square bulges
        // outwards between them but stays near it.
        const std::vector<float> plane = rasterizeMask(square, 16, 16, nullptr);
        QVERIFY(onlyZeroOrOne(plane));
        QCOMPARE(at(plane, 16, 8, 8), 1.0f);
        QCOMPARE(at(plane, 16, 4, 4), 1.0f);
        QCOMPARE(at(plane, 16, 0, 0), 0.0f);
        QCOMPARE(at(plane, 16, 15, 15), 0.0f);
        // At least the 64 pixels of the square itself, plus some for the bulges.
        QVERIFY(total(plane) >= 64 && total(plane) < 100);

        // A polygon round the whole picture, far outside, covers it all.
        const LocalMask huge = shapeMask(
            LocalMask::Polygon, {{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}});
        QVERIFY(allEqual(rasterizeMask(huge, 16, 16, nullptr), 1.0f));
        const LocalMask frame = shapeMask(LocalMask::Polygon, {{-1, -1}, {2, -1}, {2, 2}, {-1, 2}});
        QVERIFY(allEqual(rasterizeMask(frame, 16, 16, nullptr), 1.0f));
    }

    void gradient()
    {
        LocalMask g = shapeMask(LocalMask::Gradient, {{0, 0.5}, {1, 0.5}});
        // Worked by hand: u = (x + 0.5) / 8 and 1 - u^2 (3 - 2u).
        const float expected[] = {0.98876953f, 0.90771484f, 0.76806641f, 0.59326172f,
                                  0.40673828f, 0.23193359f, 0.09228516f, 0.01123047f};
        std::vector<float> plane = rasterizeMask(g, 8, 2, nullptr);
        // The line from first to second point is horizontal, so coverage depends on x alone and
        // both rows must agree. At x = 0, u is 0.0625 and the value 1 - 0.00390625 * 2.875 =
        // 0.98877.
        for (int x = 0; x < 8; ++x) {
            QVERIFY(std::abs(at(plane, 8, x, 0) - expected[x]) < 1e-6f);
            QCOMPARE(at(plane, 8, x, 1), at(plane, 8, x, 0));
        }
        // Never feathered or refined.
        g.feather = 0.5;
        g.refineSmooth = 80;
        g.refineContrast = 80;
        g.refineShift = 60;
        QCOMPARE(rasterizeMask(g, 8, 2, nullptr), plane);
        // Inversion is not one of the skipped refinements: it still turns each value v into 1 - v.
        g.inverted = true;
        plane = rasterizeMask(g, 8, 2, nullptr);
        QVERIFY(std::abs(at(plane, 8, 0, 0) - (1 - expected[0])) < 1e-6f);
    }

    void brushDabs()
    {
        // Radius 0 still paints a dab of half a pixel: the one pixel under it.
        std::vector<float> plane = rasterizeMask(brush({stroke({{0.5, 0.5}}, 0)}), 9, 9, nullptr);
        // The middle of a 9 by 9 plane is 4.5, the centre of pixel 4. With radius 0.5 that pixel
        // gets 1, while its neighbours, one pixel off, get 0.5 + 0.5 - 1 = 0.
        QCOMPARE(total(plane), 1.0);
        QCOMPARE(at(plane, 9, 4, 4), 1.0f);

        // Dabs close enough along a path (through pixel centres) to leave no gap.
        plane = rasterizeMask(brush({stroke({{0.05, 0.525}, {0.95, 0.525}}, 0)}), 20, 20, nullptr);
        // The path runs from 1 to 19 pixels along the centres of row 10. Dabs half a pixel apart
        // land on each centre from 1.5 to 18.5, so these pixels are full.
        for (int x = 1; x < 19; ++x)
            QCOMPARE(at(plane, 20, x, 10), 1.0f);
        QCOMPARE(at(plane, 20, 10, 12), 0.0f);

        // A wider hard eraser takes back all that was painted.
        plane = rasterizeMask(brush({stroke({{0.5, 0.5}}, 0.2), stroke({{0.5, 0.5}}, 0.3, true)}), 20, 20,
                              nullptr);
        QVERIFY(allEqual(plane, 0.0f));
    }

    // Paths of every kind (random walks, straight lines along the axes,
    // points repeated, points far outside, tiny and wide radii, erasers and
    // soft strokes over an uneven start) give the bits of the dab-by-dab
    // drawing.
    void strokesMatchTheDabByDabDrawing()
    {
        const int width = 37, height = 23;
        // The fixed seed makes a failing round come back the same on the next run.
        std::mt19937 random(11);
        // The range goes past both ends of the 37 by 23 plane, so some paths enter it, leave it or
        // miss it.
        std::uniform_real_distribution<double> across(-8, 45), small(0, 1);
        for (int round = 0; round < 60; ++round) {
            std::vector<maskdraw::PixelStroke> strokes;
            const int count = 1 + round % 4;
            for (int s = 0; s < count; ++s) {
                maskdraw::PixelStroke stroke;
                const double radii[] = {0.5, 0.7, 1.3, 2.5, 4, 7.9, 15, 40};
                // Radius, erasing and softness cycle with periods 8, 3 and 5, which share no
                // factor. Over the sums 0 to 62 each radius therefore meets both painting and
                // erasing, and both hard and soft strokes.
                stroke.radius = radii[(round + s) % 8];
                stroke.erase = (round + s) % 3 == 2;
                if ((round + s) % 5 == 4) {
                    stroke.flow = 0.3 + 0.5 * small(random);
                    stroke.density = 0.4 + 0.6 * small(random);
                }
                const int points = 1 + int(small(random) * 12);
                PointD p{across(random), across(random)};
                for (int i = 0; i < points; ++i) {
                    // p carries over from one point to the next, so one path mixes jumps, straight
                    // runs, repeats and tiny steps.
                    switch ((round + i) % 5) {
                    case 0:
                        p = {across(random), across(random)};
                        break;
                    case 1:
                        p.x += 3 * small(random);
                        break; // along a row
                    case 2:
                        p.y += 3 * small(random);
                        break; // along a column
                    case 3:
                        break; // the same point again
                    default:
                        p = {p.x + small(random) - 0.5, p.y + 0.01}; // a short step
                    }
                    stroke.points.push_back(p);
                }
                strokes.push_back(std::move(stroke));
            }
            // Odd rounds start from random coverage, because on an empty plane an eraser has
            // nothing to remove and the density ceiling meets no higher pixels.
            std::vector<float> start(size_t(width) * height);
            for (float &v : start)
                v = round % 2 ? float(small(random)) : 0.0f;
            std::vector<float> drawn = start, plain = start;
            maskdraw::paintStrokes(drawn, strokes, width, height);
            plainPaintStrokes(plain, strokes, width, height);
            // Vector == compares floats exactly, where QCOMPARE on single floats would allow a
            // small difference.
            QVERIFY2(drawn == plain, qPrintable(QString("round %1").arg(round)));
        }
    }

    void softStrokes()
    {
        // A hard dab on the left, then a soft stroke of density 0.5 across.
        const BrushStroke hard = stroke({{0.25, 0.5}}, 0.1);
        const BrushStroke soft = stroke({{0.25, 0.5}, {0.75, 0.5}}, 0.1, false, 1, 0.5);
        // Strokes apply in list order. The hard dab sits at pixel (10, 10), and the soft stroke
        // then runs from there to (30, 10).
        std::vector<float> plane = rasterizeMask(brush({hard, soft}), 40, 20, nullptr);
        QCOMPARE(at(plane, 40, 10, 10), 1.0f); // above the density: unchanged
        QCOMPARE(at(plane, 40, 30, 10), 0.5f);
        for (int x = 12; x < 40; ++x)
            QVERIFY(at(plane, 40, x, 10) <= 0.5f);

        // Flow: one soft stroke adds (or an eraser takes) that share.
        plane = rasterizeMask(brush({stroke({{0.5, 0.5}}, 0.2, false, 0.25)}), 20, 20, nullptr);
        // An empty pixel under full coverage gains 1 * 0.25; below, the soft eraser takes the same
        // share from 1 and leaves 0.75.
        QCOMPARE(at(plane, 20, 10, 10), 0.25f);
        plane = rasterizeMask(brush({stroke({{0.5, 0.5}}, 0.2), stroke({{0.5, 0.5}}, 0.2, true, 0.25)}), 20,
                              20, nullptr);
        QCOMPARE(at(plane, 20, 10, 10), 0.75f);
    }

    void aiPlane()
    {
        LocalMask ai = shapeMask(LocalMask::Ai, {});
        std::vector<float> coverage(6 * 4, 0.0f);
        coverage[5] = 0.7f;
        // A NaN in the supplied coverage must come out as 0 and not spread into the plane.
        coverage[6] = float(notANumber);
        std::vector<float> plane = rasterizeMask(ai, 6, 4, &coverage);
        QCOMPARE(plane[5], 0.7f);
        QCOMPARE(plane[6], 0.0f);
        // Compared with the float widened to double, since double 0.7 is a different number from
        // 0.7f.
        QCOMPARE(total(plane), double(0.7f));

        // The wrong size is ignored; the strokes are still painted.
        ai.strokes = {stroke({{0.4375, 0.625}}, 0)};
        // Ten values do not fit a plane of 8 by 4 = 32. The stroke's point is (3.5, 2.5) in
        // pixels, the centre of pixel (3, 2), so the total of 1 is that one dab and nothing from
        // the coverage.
        const std::vector<float> wrongSize(10, 1.0f);
        plane = rasterizeMask(ai, 8, 4, &wrongSize);
        QCOMPARE(total(plane), 1.0);
        QCOMPARE(at(plane, 8, 3, 2), 1.0f);
    }

    void feather()
    {
        // A blur of at most half a pixel changes nothing.
        LocalMask m = circle;
        // Feather is a fraction of the picture's size, so on 32 pixels this is a blur of 0.4
        // pixel; the 0.1 further down is 3.2 pixels.
        m.feather = 0.4 / 32;
        QCOMPARE(rasterizeMask(m, 32, 32, nullptr), rasterizeMask(circle, 32, 32, nullptr));

        m.feather = 0.1;
        const std::vector<float> soft = rasterizeMask(m, 32, 32, nullptr);
        QVERIFY(!onlyZeroOrOne(soft));
        QVERIFY(at(soft, 32, 16, 16) > 0.7f);
        // The centre of this pixel is 9.5 above the middle, outside the radius of 8, so whatever
        // coverage it has comes from the blur.
        QVERIFY(at(soft, 32, 16, 6) > 0.0f && at(soft, 32, 16, 6) < 0.5f);
        for (int x = 16; x < 31; ++x)
            QVERIFY(at(soft, 32, x, 16) + 1e-6f >= at(soft, 32, x + 1, 16)); // falls off outwards
    }

    void blurMatchesThePlainOne()
    {
        // Sizes on and off the row and column groups the blur works at once,
        // windows narrower and wider than the plane.
        for (const QSize size : {QSize(37, 29), QSize(64, 24), QSize(19, 7), QSize(1, 9), QSize(33, 1)}) {
            std::vector<float> plane(size_t(size.width()) * size.height());
            // A fixed, uneven pattern: every seventh value may reach 1 and the others stay at or
            // below 0.3, so a window that is off by one pixel shows up in the result.
            for (size_t i = 0; i < plane.size(); ++i)
                plane[i] = float(std::abs(std::sin(double(i) * 12.9898)) * (i % 7 == 0 ? 1.0 : 0.3));
            for (const double x : {1.0, 4.2, 50.0}) {
                std::vector<float> tuned = plane;
                maskdraw::blurPlane(tuned, size.width(), size.height(), x);
                // The half widths come out as 1, 5 and 60. The last gives a window of 121 pixels,
                // wider than any of the planes, so the copies of the end values are tested too.
                const auto R = int64_t(std::round(1.2 * x));
                QVERIFY2(tuned == plainBlurPlane(plane, size.width(), size.height(), R),
                         qPrintable(
                             QStringLiteral("%1 x %2, blur %3").arg(size.width()).arg(size.height()).arg(x)));
            }
        }
    }

    void vignetteKeepsFullStrength()
    {
        LocalMask m = circle;
        m.role = "vignette";
        m.feather = 0.2;
        const std::vector<float> hard = rasterizeMask(circle, 32, 32, nullptr);
        const std::vector<float> plane = rasterizeMask(m, 32, 32, nullptr);
        // Checked pixel by pixel: the feather of a vignette may only add coverage outside the
        // shape, whereas an ordinary feather also lowers it inside the edge.
        for (size_t i = 0; i < plane.size(); ++i)
            QVERIFY(plane[i] >= hard[i] && plane[i] <= 1);
        QVERIFY(total(plane) > total(hard));
        // The edge refinements are not for the vignette.
        m.refineSmooth = 100;
        m.refineContrast = 100;
        m.refineShift = -100;
        QCOMPARE(rasterizeMask(m, 32, 32, nullptr), plane);
    }

    void refinements()
    {
        const std::vector<float> hard = rasterizeMask(circle, 32, 32, nullptr);
        LocalMask grow = circle;
        grow.refineShift = 60;
        const std::vector<float> grown = rasterizeMask(grow, 32, 32, nullptr);
        LocalMask shrink = circle;
        shrink.refineShift = -60;
        const std::vector<float> shrunk = rasterizeMask(shrink, 32, 32, nullptr);
        // Shifting must move the edge one way only, so the shrunk, hard and grown planes are
        // nested at each pixel and not just in their totals.
        for (size_t i = 0; i < hard.size(); ++i)
            QVERIFY(grown[i] >= hard[i] && shrunk[i] <= hard[i]);
        QVERIFY(total(grown) > total(hard) + 10 && total(shrunk) < total(hard) - 10);

        // Contrast after feathering sharpens the edge again.
        LocalMask firm = circle;
        firm.feather = 0.1;
        LocalMask soft = firm;
        firm.refineContrast = 100;
        // Counts the pixels of the soft rim; the margins of 0.05 keep nearly empty and nearly full
        // pixels out of it.
        auto between = [](const std::vector<float> &p) {
            return std::count_if(p.begin(), p.end(), [](float v) { return v > 0.05f && v < 0.95f; });
        };
        QVERIFY(between(rasterizeMask(firm, 32, 32, nullptr)) <
                between(rasterizeMask(soft, 32, 32, nullptr)));

        // Smoothing rounds and then re-firms the edge: still a mask of the
        // circle, with a soft rim under three pixels wide.
        LocalMask smooth = circle;
        smooth.refineSmooth = 100;
        const std::vector<float> smoothed = rasterizeMask(smooth, 128, 128, nullptr);
        QCOMPARE(at(smoothed, 128, 64, 64), 1.0f);
        QCOMPARE(at(smoothed, 128, 0, 0), 0.0f);
        // On 128 pixels the circle has radius 32 and a rim about 201 pixels long, so three pixels
        // of width allow about 603. The lower bound makes sure that smoothing did something.
        QVERIFY(between(smoothed) > 0 && between(smoothed) < 3 * 2 * 3.1416 * 32);
    }

    // Shapes and strokes are drawn in bands of rows over the workers: the
    // plane is the one a single thread draws, to the bit, for strokes that
    // cross many bands, soft and erasing ones among them, and for a zigzag
    // whose every edge spans every band.
    void bandsDrawWhatOneThreadDraws()
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<double> unit(-0.1, 1.1);
        std::vector<PointD> path(400), outline(300);
        for (PointD &p : path)
            p = {unit(random), unit(random)};
        // Even points lie near the top and odd ones near the bottom, at rows 7.2 and 232.8 of 240,
        // so the outline goes up and down all along the width.
        for (size_t i = 0; i < outline.size(); ++i)
            outline[i] = {0.05 + 0.9 * double(i) / double(outline.size()), i % 2 ? 0.97 : 0.03};
        // In order: a hard stroke, a hard eraser, a soft stroke and a soft eraser, each over its
        // own stretch of the one path, so that they overlap and their order shows.
        const LocalMask strokes =
            brush({stroke(path, 0.03), stroke({path.begin(), path.begin() + 50}, 0.1, true),
                   stroke({path.begin() + 100, path.end()}, 0.05, false, 0.4, 0.7),
                   stroke({path.begin() + 7, path.begin() + 90}, 0.02, true, 0.5)});
        const LocalMask zigzag = shapeMask(LocalMask::Polygon, outline);
        for (const LocalMask &mask : {strokes, zigzag}) {
            workers::setPoolSize(1);
            const std::vector<float> one = rasterizeMask(mask, 320, 240, nullptr);
            workers::setPoolSize(8);
            const std::vector<float> bands = rasterizeMask(mask, 320, 240, nullptr);
            // Set back before the checks, because QVERIFY returns from the test on failure and
            // would leave the pool at 8 for the tests after it.
            workers::setPoolSize(0);
            // Two blank or two full planes would also be equal, so the drawing must first be shown
            // to cover a fair part of the 76800 pixels without filling them.
            QVERIFY(total(one) > 1000 && total(one) < 320 * 240 - 1000);
            QVERIFY(one == bands);
        }
    }

    void hostile_data()
    {
        QTest::addColumn<LocalMask>("mask");
        QTest::newRow("polygon at 1e300")
            << shapeMask(LocalMask::Polygon, {{1e300, 0}, {0, 1e300}, {-1e300, -1e300}});
        QTest::newRow("polygon with NaN")
            << shapeMask(LocalMask::Polygon, {{0.1, 0.1}, {notANumber, 0.5}, {0.9, 0.9}});
        QTest::newRow("oval at infinity")
            << shapeMask(LocalMask::Oval, {{0.5, 0.5}, {infinity, 0.5}, {0.5, 0.9}});
        QTest::newRow("oval with huge axes")
            << shapeMask(LocalMask::Oval, {{0.5, 0.5}, {1e300, 0.5}, {0.5, -1e300}});
        QTest::newRow("gradient at 1e300") << shapeMask(LocalMask::Gradient, {{-1e300, 0.5}, {1e300, 0.5}});
        QTest::newRow("gradient with NaN") << shapeMask(LocalMask::Gradient, {{notANumber, 0.5}, {1, 0.5}});
        QTest::newRow("brush radius 1e9") << brush({stroke({{0.5, 0.5}, {0.2, 0.1}}, 1e9)});
        QTest::newRow("brush radius NaN") << brush({stroke({{0.5, 0.5}}, notANumber)});
        QTest::newRow("brush point NaN") << brush({stroke({{0.5, 0.5}, {notANumber, notANumber}}, 0.1)});
        QTest::newRow("brush flow and density out of range") << brush(
            {stroke({{0.5, 0.5}}, 0.1, false, -3, 7), stroke({{0.5, 0.5}}, 0.1, true, 1e9, notANumber)});
        // Long segments far outside the plane must cost next to nothing.
        std::vector<PointD> zigzag(1000000);
        for (size_t i = 0; i < zigzag.size(); ++i)
            zigzag[i] = i % 2 ? PointD{1e300, -1e300} : PointD{1e300, 1e300};
        QTest::newRow("stroke of a million far points") << brush({stroke(zigzag, 0.05)});
        // Unlike the zigzag above, these segments run from one far side to the other, so they
        // cannot be dropped for lying on one side of the plane. Placing dabs along their whole
        // length of about 1e300 pixels would never end.
        std::vector<PointD> crossing(1000);
        for (size_t i = 0; i < crossing.size(); ++i)
            crossing[i] = i % 2 ? PointD{1e300, -1e300} : PointD{-1e300, 1e300};
        QTest::newRow("stroke crossing from far away") << brush({stroke(crossing, 0.05)});
        // The points stay within the picture and fall on just 35 places, as 7 and 5 share no
        // factor, so the cost here is in the number of points and not in the distance.
        std::vector<PointD> scribble(200000);
        for (size_t i = 0; i < scribble.size(); ++i)
            scribble[i] = {double(i % 7) / 7, double(i % 5) / 5};
        QTest::newRow("stroke of many points") << brush({stroke(scribble, 0)});
        LocalMask many = brush({});
        // Makes the cost per stroke count: work over the whole plane for each one would be
        // repeated a hundred thousand times.
        many.strokes.assign(100000, stroke({{0.5, 0.5}, {0.6, 0.6}}, 0.01));
        QTest::newRow("a hundred thousand strokes") << many;
        // One point more than the limit. The points themselves are finite and lie on a circle
        // inside the picture, so only their number is unusual.
        std::vector<PointD> outline(maskraster::maxOutlinePoints + 1);
        for (size_t i = 0; i < outline.size(); ++i)
            outline[i] = {0.5 + 0.4 * std::cos(i * 0.001), 0.5 + 0.4 * std::sin(i * 0.001)};
        QTest::newRow("outline over the limit") << shapeMask(LocalMask::Polygon, outline);
        LocalMask wild = circle;
        wild.feather = 1e300;
        wild.refineSmooth = 1e308;
        wild.refineContrast = infinity;
        wild.refineShift = notANumber;
        QTest::newRow("refinements out of range") << wild;
        // The same mask goes on changing, so this row keeps the extreme smoothing and contrast set
        // above.
        wild.feather = infinity;
        wild.refineShift = -1e300;
        wild.role = "vignette";
        QTest::newRow("vignette with infinite feather") << wild;
        LocalMask ai = shapeMask(LocalMask::Ai, {});
        ai.strokes = {stroke({{infinity, 0}}, 0.1), stroke({{0.5, 0.5}}, 1e300)};
        QTest::newRow("ai with hostile strokes") << ai;
    }

    void hostile()
    {
        QFETCH(LocalMask, mask);
        for (const auto &[w, h] : {std::pair{17, 11}, std::pair{1, 1}}) {
            const std::vector<float> plane = rasterizeMask(mask, w, h, nullptr);
            // The size is checked first, since the loop below would pass an empty plane without
            // looking at anything.
            QCOMPARE(plane.size(), size_t(w) * h);
            // Each value must be a usable coverage: finite and from 0 to 1, whatever the mask
            // held.
            for (float v : plane)
                QVERIFY2(std::isfinite(v) && v >= 0 && v <= 1, qPrintable(QString::number(v)));
        }
        // A zero or negative side gives an empty plane, and a negative one must not be turned into
        // a huge unsigned size.
        QVERIFY(rasterizeMask(mask, 0, 5, nullptr).empty());
        QVERIFY(rasterizeMask(mask, 5, -1, nullptr).empty());
    }

    void hostileShapesDrawNothing()
    {
        // One bad point drops the whole polygon, while in a brush the bad stroke is left out and
        // the others still count.
        const LocalMask nanPolygon =
            shapeMask(LocalMask::Polygon, {{0.1, 0.1}, {notANumber, 0.5}, {0.9, 0.9}});
        QVERIFY(allEqual(rasterizeMask(nanPolygon, 8, 8, nullptr), 0.0f));
        // Only the finite stroke is painted.
        const LocalMask mixed = brush({stroke({{notANumber, 0.5}}, 0.1), stroke({{0.5, 0.5}}, 0)});
        QCOMPARE(total(rasterizeMask(mixed, 9, 9, nullptr)), 1.0);
        // A huge brush covers the plane rather than failing.
        QVERIFY(allEqual(rasterizeMask(brush({stroke({{0.5, 0.5}}, 1e9)}), 8, 8, nullptr), 1.0f));
    }

    void effective_data()
    {
        QTest::addColumn<LocalMask>("mask");
        QTest::addColumn<bool>("effective");
        // Each row stores a copy of m as it is at that moment. Where m is not reset to
        // LocalMask{}, the next row builds on the one before, so moving rows changes what they
        // test.
        LocalMask m;
        QTest::newRow("default mask") << m << false;
        m.stops = 0.5;
        QTest::newRow("stops") << m << true;
        m.enabled = false;
        QTest::newRow("disabled with stops") << m << false;
        m = LocalMask{};
        m.grade = -10;
        QTest::newRow("grade") << m << true;
        m = LocalMask{};
        m.effect = "highlights";
        m.recovery = 0.5;
        QTest::newRow("highlights with recovery") << m << true;
        // The recovery of 0.5 is still set here, so enabled alone decides the outcome.
        m.enabled = false;
        m.stops = 2;
        QTest::newRow("highlights disabled, whatever its stops") << m << false;
        // With the highlights effect it is recovery that counts: 2 stops without it do nothing.
        m = LocalMask{};
        m.effect = "highlights";
        m.stops = 2;
        QTest::newRow("highlights without recovery") << m << false;
        m = LocalMask{};
        m.look.clarity = 20;
        QTest::newRow("look clarity") << m << true;
        m = LocalMask{};
        m.look.colorMix.luminance[3] = -5;
        QTest::newRow("look colour mixer") << m << true;
        m = LocalMask{};
        m.look.colorGrade.midtones.hue = 200;
        QTest::newRow("grading hue alone tints nothing") << m << false;
        m.look.colorGrade.midtones.saturation = 30;
        QTest::newRow("grading with saturation") << m << true;
        m = LocalMask{};
        m.look.basic.whitesRange = 40;
        QTest::newRow("look basic range") << m << true;
        m = LocalMask{};
        // Having curves is not enough to make a mask act; they must also bend, as the lifted start
        // of the green curve does below.
        m.look.curves = PrintCurves{};
        QTest::newRow("straight curves") << m << false;
        m.look.curves->green = {{0, 0.1}, {1, 1}};
        QTest::newRow("bent curves") << m << true;
        m = LocalMask{};
        // Default effects already have bloom switched on, so merely adding them makes the mask
        // act. The next two rows switch bloom off and then halation on.
        m.look.effects = GlowLook{};
        QTest::newRow("default effects bloom") << m << true;
        m.look.effects->bloom.enabled = false;
        QTest::newRow("effects all off") << m << false;
        m.look.effects->halation.enabled = true;
        QTest::newRow("halation on") << m << true;
        m = LocalMask{};
        // A width has nothing to act on without an amount, and the purple amount is not counted
        // for masks, so both together still leave the mask without effect.
        m.look.edges.edgeWidth = 80;
        m.look.edges.purpleAmount = 50; // never a mask's
        QTest::newRow("edge width alone") << m << false;
        m.look.edges.edgeColor = 10;
        QTest::newRow("edge colour") << m << true;
    }

    void effective()
    {
        QFETCH(LocalMask, mask);
        QFETCH(bool, effective);
        QCOMPARE(masks::isEffective(mask), effective);
    }

    void accumulate()
    {
        LocalMask a;
        a.stops = 2;
        a.grade = -1;
        LocalMask b;
        b.stops = 0.5;
        const std::vector<float> planeA{1, 0.5, 0, 0.25, 1, 1};
        const std::vector<float> planeB{1, 1, 1, 1, 1, 1};
        const std::vector<float> wrong{1, 1, 1};
        // The last two entries must add nothing: one plane has 3 values where 6 are needed, the
        // other is null. If the short one were counted, the first pixel would exceed its expected
        // 2 * 1 + 0.5 * 1 = 2.5 stops.
        const std::vector<float> out =
            accumulateMaskPlanes({{&a, &planeA}, {&b, &planeB}, {&b, &wrong}, {&a, nullptr}}, 3, 2);
        QCOMPARE(out.size(), size_t(24));
        const float stops[] = {2.5f, 1.5f, 0.5f, 1.0f, 2.5f, 2.5f};
        const float grade[] = {-1, -0.5f, 0, -0.25f, -1, -1};
        // Each pixel has four floats, with stops first and grade second. The other two stay 0
        // because neither mask sets anything beyond stops and grade. Pixel 3 shows the weighting:
        // 2 * 0.25 + 0.5 = 1 stop and -1 * 0.25 grade.
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(out[size_t(i) * 4], stops[i]);
            QCOMPARE(out[size_t(i) * 4 + 1], grade[i]);
            QCOMPARE(out[size_t(i) * 4 + 2], 0.0f);
            QCOMPARE(out[size_t(i) * 4 + 3], 0.0f);
        }
    }
};

// Runs the tests with a core application, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMaskRasterizer)
#include "tst_mask_rasterizer.moc"
