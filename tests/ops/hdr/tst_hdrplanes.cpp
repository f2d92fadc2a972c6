// Percentiles and the box blur that every merge stage uses, and the band
// split that spreads the merge's passes over the worker pool.

#include "ops/hdr/PlaneHelpers.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <tuple>

namespace {

// Three horizontal-then-vertical clipped window means, each sample summed
// directly: the blur's definition, without running sums.
std::vector<float> directBlur(std::vector<float> p, int w, int h, int r)
{
    // The horizontal half reads p and writes s, the vertical half reads s and writes p, so a mean
    // is never built from samples its own half has already replaced.
    std::vector<float> s(p.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                int n = 0;
                // The window is cut at the row's ends and n counts what is left, so an edge sample
                // is divided by its real count. With w = 37 and r = 7, x = 0 averages samples 0 to
                // 7, which is 8 and not 15.
                for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k, ++n)
                    sum += p[std::size_t(y * w + k)];
                s[std::size_t(y * w + x)] = float(sum / n);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                int n = 0;
                for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k, ++n)
                    sum += s[std::size_t(k * w + x)];
                p[std::size_t(y * w + x)] = float(sum / n);
            }
    }
    return p;
}

// The blur as plain running sums in double, one row and then one column at a
// time: the summing order the blur must keep, whatever it runs on.
std::vector<float> scalarRunningBlur(std::vector<float> p, int w, int h, int r)
{
    // Blurs one line of n samples in place. The stride is the distance between neighbours: 1 along
    // a row, the plane's width down a column.
    const auto line = [r](float *v, int n, std::size_t stride) {
        // The line is overwritten from its start while the sum still has to drop samples up to r
        // places back, so those must come from an untouched copy.
        std::vector<float> original(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            original[std::size_t(i)] = v[std::size_t(i) * stride];
        // The sum starts as the window of sample 0, which is samples 0 to r, or the whole line if
        // it is shorter.
        double sum = 0;
        for (int i = 0; i <= std::min(r, n - 1); ++i)
            sum += original[std::size_t(i)];
        for (int i = 0; i < n; ++i) {
            // The count is that of the cut window: with n = 7 and r = 2 it is 3 at i = 0 and 5 at
            // i = 3. Multiplying by the reciprocal can round differently from a division, and the
            // result is compared bit for bit, so the form of this expression matters.
            v[std::size_t(i) * stride] =
                float(sum * (1.0 / double(std::min(n - 1, i + r) - std::max(0, i - r) + 1)));
            // Moves the window on to sample i + 1. With n = 7, r = 2 and i = 3, sample 6 enters
            // and sample 1 leaves, giving 2 to 6. Adding before subtracting is part of the summing
            // order, since the rounding of the double depends on it.
            if (i + r + 1 < n)
                sum += original[std::size_t(i + r + 1)];
            if (i - r >= 0)
                sum -= original[std::size_t(i - r)];
        }
    };
    // All rows come before all columns in each pass, and every line is rounded to float before the
    // next stage reads it. Another order would change the last bits.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            line(p.data() + std::size_t(y) * std::size_t(w), w, 1);
        for (int x = 0; x < w; ++x)
            line(p.data() + x, h, std::size_t(w));
    }
    return p;
}

bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    // The sizes are compared first so that memcmp stays inside both lists. Comparing bytes is
    // stricter than == on floats: it tells 0 from -0 and accepts a NaN that has the same bits.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

std::vector<float> seededPlane(int w, int h)
{
    std::vector<float> p(std::size_t(w) * std::size_t(h));
    // A fixed seed makes every call with the same size return the same plane, so separate runs can
    // be compared.
    std::uint32_t s = 7;
    for (float &v : p) {
        s = s * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly. The largest draw is
        // 16777215 / 16777216, so 1 is not reached.
        v = float(s >> 8) / 16777216.0f;
    }
    return p;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the test of the same name. The expected values come from the plain reference code above,
// from full sorts or from properties of a mean.
class HdrPlanesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every test and every data row, also after a failed one, so a pool
    // size chosen in one does not carry over into the next.
    void cleanup() { workers::setPoolSize(0); }

    // The rows fix the selection rule: the sorted element at fraction * (count - 1), truncated.
    // Half of four samples gives 1.5, so index 1.
    void percentileWithoutInterpolation_data()
    {
        QTest::addColumn<std::vector<float>>("values");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("step");
        QTest::addColumn<float>("expected");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("empty gives 0") << std::vector<float>{} << 0.5 << 1 << 0.0f;
        QTest::newRow("one sample, fraction 0") << std::vector<float>{3.5f} << 0.0 << 1 << 3.5f;
        QTest::newRow("one sample, fraction 1") << std::vector<float>{3.5f} << 1.0 << 1 << 3.5f;
        QTest::newRow("half of four is the second smallest")
            << std::vector<float>{4, 1, 3, 2} << 0.5 << 1 << 2.0f;
        QTest::newRow("fraction 1 is the largest") << std::vector<float>{4, 9, 3, 2} << 1.0 << 1 << 9.0f;
        // 0.74 * 4 is 2.96; rounding to nearest would pick index 3 and return 4.
        QTest::newRow("0.74 of five truncates to index 2")
            << std::vector<float>{5, 1, 4, 2, 3} << 0.74 << 1 << 3.0f;
        // Only elements 0, 7 and 14 count: 8, 1 and 5.
        QTest::newRow("step 7") << std::vector<float>{8,   100, 100, 100, 100, 100, 100, 1,
                                                      -50, -50, -50, -50, -50, -50, 5,   100}
                                << 0.5 << 7 << 5.0f;
        // Sorted as 0, 0, 0, 5, index 1 holds 0. If the non-finite values were left out, 5 would
        // be the only sample and the answer.
        QTest::newRow("non-finite values count as 0")
            << std::vector<float>{nan, inf, 5, -inf} << 0.5 << 1 << 0.0f;
        QTest::newRow("step 0 acts as 1") << std::vector<float>{2, 1, 3} << 1.0 << 0 << 3.0f;
    }
    void percentileWithoutInterpolation()
    {
        QFETCH(std::vector<float>, values);
        QFETCH(double, fraction);
        QFETCH(int, step);
        QFETCH(float, expected);
        const std::vector<float> before = values;
        QCOMPARE(hdr::percentileOf(values, fraction, std::size_t(step)), expected);
        // The size check has to come first, because std::equal below reads as many elements from
        // the copy as the list has. The elements are compared by their bytes since one row holds a
        // NaN, which is not equal to itself.
        QCOMPARE(values.size(), before.size());
        QVERIFY(std::equal(values.begin(), values.end(), before.begin(),
                           [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }));
    }

    void blurMatchesTheWindowMeans_data()
    {
        QTest::addColumn<int>("radius");
        QTest::newRow("radius 1") << 1;
        QTest::newRow("radius 2") << 2;
        QTest::newRow("radius 7") << 7;
        // 90 exceeds both sides of the 37 x 23 plane, so each window covers a whole row or column
        // and the plane becomes its overall mean.
        QTest::newRow("radius beyond the plane") << 90;
    }
    void blurMatchesTheWindowMeans()
    {
        QFETCH(int, radius);
        const int w = 37, h = 23;
        std::vector<float> p = seededPlane(w, h);
        // Taken before the blur, which overwrites p. Fresh sums and running sums round
        // differently, hence a tolerance here and not equality.
        const std::vector<float> expected = directBlur(p, w, h, radius);
        hdr::boxBlur(p, w, h, radius);
        for (std::size_t i = 0; i < p.size(); ++i)
            QVERIFY2(std::fabs(p[i] - expected[i]) < 2e-6f, qPrintable(QString::number(i)));
    }

    // Bit for bit the plain running sums, at odd sizes and radii beyond the
    // plane, on one worker and on sixteen.
    void blurKeepsTheRunningSumsExactly_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("workers");
        for (const int workers : {1, 16}) {
            const QString suffix = QStringLiteral(", %1 workers").arg(workers);
            QTest::newRow(qPrintable("1 x 1" + suffix)) << 1 << 1 << 3 << workers;
            QTest::newRow(qPrintable("7 x 3" + suffix)) << 7 << 3 << 2 << workers;
            QTest::newRow(qPrintable("70 x 64" + suffix)) << 70 << 64 << 1 << workers;
            QTest::newRow(qPrintable("301 x 203" + suffix)) << 301 << 203 << 27 << workers;
            QTest::newRow(qPrintable("radius past the plane" + suffix)) << 131 << 66 << 400 << workers;
        }
    }
    void blurKeepsTheRunningSumsExactly()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, radius);
        QFETCH(int, workers);
        // The name before :: is looked up among namespaces and types only, so the local int called
        // workers does not hide the namespace.
        workers::setPoolSize(workers);
        std::vector<float> p = seededPlane(w, h);
        for (std::size_t i = 0; i < p.size(); i += 5)
            p[i] *= 1e-4f; // values far apart, where the order of the sums shows
        const std::vector<float> expected = scalarRunningBlur(p, w, h, radius);
        hdr::boxBlur(p, w, h, radius);
        QVERIFY(sameBits(p, expected));
    }

    // Four interleaved planes: each as the calling-thread blur gives it alone.
    void fourPlanesBlurEachAsAlone()
    {
        for (const auto &[w, h, r] : {std::tuple{1, 1, 2}, std::tuple{5, 9, 1}, std::tuple{67, 40, 27}}) {
            // Sample i of plane c lies at i * 4 + c, so a plane four times as wide supplies all
            // the values. This copy stays unblurred as the source for the single planes.
            std::vector<float> planes = seededPlane(4 * w, h);
            std::vector<float> together = planes;
            hdr::boxBlurFourPlanes(together, w, h, r);
            for (int c = 0; c < 4; ++c) {
                std::vector<float> alone(std::size_t(w) * std::size_t(h));
                for (std::size_t i = 0; i < alone.size(); ++i)
                    alone[i] = planes[i * 4 + std::size_t(c)];
                hdr::boxBlurOnCallingThread(alone, w, h, r);
                for (std::size_t i = 0; i < alone.size(); ++i)
                    QVERIFY(std::memcmp(&alone[i], &together[i * 4 + std::size_t(c)], sizeof(float)) == 0);
            }
        }
    }

    // Several fractions of one list: each the element a full sort puts there.
    void severalPercentilesMatchASort()
    {
        std::vector<float> values = seededPlane(1001, 3);
        values[17] = std::numeric_limits<float>::quiet_NaN();
        values[40] = -std::numeric_limits<float>::infinity();
        values[41] = -0.5f;
        std::vector<float> sorted = values;
        // NaN has no place in the ordering std::sort relies on, so the zeros must go in before the
        // sort. The -0.5 then is the smallest value; a -infinity that was not replaced would take
        // its place at fraction 0.
        for (float &v : sorted)
            v = std::isfinite(v) ? v : 0.0f;
        std::sort(sorted.begin(), sorted.end());
        // Neither sorted nor distinct on purpose of coverage: each result must land at the
        // position of its own fraction, and 0.5 is asked for twice. With 3003 values, 0.99 selects
        // index 2971.
        const double fractions[] = {0.99, 0.0, 0.5, 0.01, 1.0, 0.5};
        float out[6];
        hdr::percentilesInPlace(values, fractions, out, 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(out[i], sorted[std::size_t(fractions[i] * double(sorted.size() - 1))]);
        std::vector<float> empty;
        // Only two results are asked for, so only the first two entries are checked; an empty list
        // gives 0 for each.
        hdr::percentilesInPlace(empty, fractions, out, 2);
        QCOMPARE(out[0], 0.0f);
        QCOMPARE(out[1], 0.0f);
    }

    // Long lists are selected by counting on the pool: still the elements a
    // full sort puts there, on one worker and on many, and the list is left
    // as it was by percentileOf.
    void longListsMatchASort()
    {
        std::vector<float> values(300007);
        std::uint32_t s = 5;
        for (std::size_t i = 0; i < values.size(); ++i) {
            s = s * 1664525u + 1013904223u;
            // Most values crowd round 0.3, a tenth are negative, a few are
            // zeros of either sign or not finite.
            const float u = float(s >> 8) / 16777216.0f;
            // The crowded values differ by at most about 1e-5, so a selection that is only nearly
            // right would return a neighbour. Fraction 0.1 selects index 30000, close to where the
            // roughly 30000 negative values end.
            values[i] = i % 10 == 3 ? -u : 0.3f + 1e-5f * (u - 0.5f);
        }
        for (std::size_t i = 0; i < values.size(); i += 997)
            values[i] = std::numeric_limits<float>::quiet_NaN();
        for (std::size_t i = 1; i < values.size(); i += 1009)
            values[i] = -std::numeric_limits<float>::infinity();
        for (std::size_t i = 2; i < values.size(); i += 499)
            values[i] = -0.0f;
        const double fractions[] = {0.0, 0.01, 0.1, 0.5, 0.5, 0.99, 1.0};
        for (const std::size_t step : {std::size_t(1), std::size_t(3)}) {
            std::vector<float> sorted;
            // The reference takes the same elements as the call under test, 0, step, 2 * step and
            // so on; with step 3 that is 100003 of the 300007.
            for (std::size_t i = 0; i < values.size(); i += step)
                sorted.push_back(std::isfinite(values[i]) ? values[i] : 0.0f);
            std::sort(sorted.begin(), sorted.end());
            for (const int workers : {1, 16}) {
                workers::setPoolSize(workers);
                const std::vector<float> before = values;
                for (const double f : fractions) {
                    const float expected = sorted[std::size_t(f * double(sorted.size() - 1))];
                    QVERIFY(hdr::percentileOf(values, f, step) == expected); // equal values, not near ones
                }
                // Compared as bytes because the list holds NaN values, for which == would fail
                // even if nothing had changed.
                QVERIFY(std::memcmp(values.data(), before.data(), values.size() * sizeof(float)) == 0);
                // percentilesInPlace is given no step, so it can only be held against the sort of
                // the full list. It works on a copy, since later rounds need the values in their
                // first order.
                if (step == 1) {
                    std::vector<float> list = values;
                    float out[7];
                    hdr::percentilesInPlace(list, fractions, out, 7);
                    for (int i = 0; i < 7; ++i)
                        QVERIFY(out[i] == sorted[std::size_t(fractions[i] * double(sorted.size() - 1))]);
                }
            }
        }
    }

    void blurInvariants()
    {
        const int w = 41, h = 29;
        std::vector<float> p = seededPlane(w, h);
        const std::vector<float> before = p;
        // A radius of zero or less must leave the plane exactly as it was.
        hdr::boxBlur(p, w, h, 0);
        QVERIFY(p == before);
        hdr::boxBlur(p, w, h, -3);
        QVERIFY(p == before);

        for (int r : {1, 5, 200}) {
            // Holds at the borders only if a cut window is divided by its own count; dividing by
            // the full width would darken the edges.
            std::vector<float> flat(std::size_t(w) * h, 0.37f);
            hdr::boxBlur(flat, w, h, r);
            for (float v : flat)
                QVERIFY(std::fabs(v - 0.37f) < 1e-6f);
        }

        // A single bright pixel far from the borders: a symmetric bump of the
        // same total.
        std::vector<float> dot(std::size_t(w) * h, 0.0f);
        dot[std::size_t(14 * w + 20)] = 1.0f;
        // Three passes of radius 2 spread the pixel by at most 6, to columns 14 to 26 and rows 8
        // to 20. The windows there are uncut, which is what keeps the total at 1 and the bump
        // symmetric.
        hdr::boxBlur(dot, w, h, 2);
        double total = 0;
        for (float v : dot)
            total += v;
        QVERIFY(std::fabs(total - 1.0) < 1e-5);
        auto at = [&](int x, int y) { return dot[std::size_t(y * w + x)]; };
        // 6 is the full reach of the three passes, so the comparison covers the whole bump along
        // both axes.
        for (int d = 1; d <= 6; ++d) {
            QCOMPARE(at(20 - d, 14), at(20 + d, 14));
            QCOMPARE(at(20, 14 - d), at(20, 14 + d));
            QVERIFY(at(20 + d - 1, 14) >= at(20 + d, 14));
        }
        QVERIFY(at(20, 14) > at(21, 14));
    }

    // 63 rows stay on the calling thread, 64 are split; either way the result
    // does not depend on the worker count.
    void bandsGiveTheOneThreadResult_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("63 rows") << 63;
        QTest::newRow("64 rows") << 64;
        QTest::newRow("500 rows") << 500;
    }
    void bandsGiveTheOneThreadResult()
    {
        QFETCH(int, rows);
        const int w = 70;
        const std::vector<float> p = seededPlane(w, rows);
        workers::setPoolSize(1);
        std::vector<float> one = p;
        hdr::boxBlur(one, w, rows, 9);
        workers::setPoolSize(16);
        std::vector<float> many = p;
        hdr::boxBlur(many, w, rows, 9);
        QVERIFY(one == many);

        // Atomic because the bands may run at the same time. The pool size is still 16 here, which
        // is where the expected 16 calls come from.
        std::atomic<int> calls{0};
        hdr::forBands(rows, [&](int, int) { ++calls; });
        QCOMPARE(calls.load(), rows < 64 ? 1 : 16);
    }

    // A band that throws: the other bands still run, and the caller gets the
    // error instead of the process ending.
    void bandFailureReachesTheCaller()
    {
        workers::setPoolSize(16);
        std::atomic<int> finished{0};
        bool caught = false;
        try {
            // Only one band starts at row 0, so exactly one of the 16 throws and 15 are left to
            // count. The function captures locals by reference, so all bands must have ended
            // before the error leaves forBands.
            hdr::forBands(640, [&](int first, int) {
                if (first == 0)
                    throw std::runtime_error("band failed");
                ++finished;
            });
        } catch (const std::runtime_error &e) {
            // Comparing the text shows that the band's own error arrives, not another
            // runtime_error raised on the way.
            caught = QString(e.what()) == "band failed";
        }
        QVERIFY(caught);
        QCOMPARE(finished.load(), 15);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(HdrPlanesTest)
#include "tst_hdrplanes.moc"
