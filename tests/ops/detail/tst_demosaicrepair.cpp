// Repair of non-positive pixels and false-colour suppression: the cases of
// each, the medians under them, hostile values and the split over workers.

#include "DetailFixtures.h"
#include "ops/detail/DemosaicRepair.h"
#include "ops/detail/Luminance.h"
#include "ops/detail/Medians.h"

#include <QtTest>

#include <algorithm>
#include <cstring>

using detailfixtures::Picture;

namespace {

Picture grey(int w, int h, float level, int stride = 3)
{
    Picture p(w, h, stride);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.set(x, y, level, level, level);
    return p;
}

} // namespace

class DemosaicRepairTest : public QObject {
    Q_OBJECT
private slots:
    // The exchange networks give the 5th smallest, as a full sort does.
    void networksPickTheFifthSmallest()
    {
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> small(-3, 3); // many ties
        for (int round = 0; round < 20000; ++round) {
            float eight[8], nine[9];
            for (float &v : eight)
                v = float(small(rng));
            for (float &v : nine)
                v = float(small(rng));
            float sorted8[8], sorted9[9];
            std::copy_n(eight, 8, sorted8);
            std::copy_n(nine, 9, sorted9);
            std::sort(sorted8, sorted8 + 8);
            std::sort(sorted9, sorted9 + 9);
            QCOMPARE(medians::fifthOfEight(eight), sorted8[4]);
            QCOMPARE(medians::fifthOfNine(nine), sorted9[4]);
        }
    }

    void repairCases_data()
    {
        QTest::addColumn<float>("centre");     // luminance of the centre (grey)
        QTest::addColumn<float>("neighbours"); // grey level round it
        QTest::addColumn<double>("offset");    // noise variance
        QTest::addColumn<bool>("repaired");
        QTest::newRow("positive pixel is never changed") << 1e-7f << 0.5f << 0.0 << false;
        QTest::newRow("black among bright neighbours") << 0.0f << 0.5f << 1e-4 << true;
        QTest::newRow("negative among bright neighbours") << -0.2f << 0.5f << 1e-4 << true;
        QTest::newRow("NaN among bright neighbours") << std::nanf("") << 0.5f << 1e-4 << true;
        // 4 sigma = 0.04: neighbours at 0.039 are noise, at 0.0401 they are not.
        QTest::newRow("black among neighbours within four deviations") << 0.0f << 0.039f << 1e-4 << false;
        QTest::newRow("black among neighbours just above") << 0.0f << 0.0401f << 1e-4 << true;
    }
    void repairCases()
    {
        QFETCH(float, centre);
        QFETCH(float, neighbours);
        QFETCH(double, offset);
        QFETCH(bool, repaired);
        Picture p = grey(5, 5, neighbours);
        p.set(2, 2, centre, centre, centre);
        // Channel-wise medians: the neighbours' channels differ.
        p.set(1, 1, neighbours * 2, neighbours, neighbours * 0.5f);
        repairOvershoot(p.v.data(), 5, 5, 3, Noise{0.0, offset});
        const float *c = p.at(2, 2);
        if (repaired) {
            QCOMPARE(c[0], neighbours);
            QCOMPARE(c[1], neighbours);
            QCOMPARE(c[2], neighbours);
        } else if (std::isnan(centre)) {
            QVERIFY(std::isnan(c[0]));
        } else {
            QCOMPARE(c[0], centre);
        }
    }

    // Black pixels side by side are judged on the picture before the call:
    // (3, 1) has five black neighbours and stays, though (2, 1) beside it is
    // mended first in row order.
    void adjacentCandidatesSeeTheOldPicture()
    {
        Picture p = grey(7, 3, 0.5f);
        for (int x = 0; x < 7; ++x)
            p.set(x, 0, 0.0f, 0.0f, 0.0f);
        for (int x = 2; x <= 4; ++x)
            p.set(x, 1, 0.0f, 0.0f, 0.0f);
        repairOvershoot(p.v.data(), 7, 3, 3, Noise{0.0, 1e-6});
        QCOMPARE(p.at(2, 1)[1], 0.5f);
        QCOMPARE(p.at(3, 1)[1], 0.0f);
        QCOMPARE(p.at(4, 1)[1], 0.5f);
    }

    // The top-left corner counts itself three times, right and below twice,
    // the diagonal once: with itself at 0, the right at 0.5, below at 0.6 and
    // the diagonal at 0.7, the eight are 0 0 0 0.5 0.5 0.6 0.6 0.7.
    void cornerCountsClampedNeighbours()
    {
        Picture p = grey(2, 2, 0.0f);
        p.set(1, 0, 0.5f, 0.5f, 0.5f);
        p.set(0, 1, 0.6f, 0.6f, 0.6f);
        p.set(1, 1, 0.7f, 0.7f, 0.7f);
        repairOvershoot(p.v.data(), 2, 2, 3, Noise{});
        QCOMPARE(p.at(0, 0)[0], 0.5f);
    }

    void falseColourCases()
    {
        // Grey stays grey.
        Picture g = grey(7, 5, 0.3f);
        const std::vector<float> before = g.v;
        suppressFalseColour(g.v.data(), 7, 5, 3);
        QCOMPARE(g.v, before);

        // One red pixel loses its colour, keeping green.
        Picture dot = grey(7, 5, 0.3f);
        dot.set(3, 2, 0.9f, 0.35f, 0.3f);
        suppressFalseColour(dot.v.data(), 7, 5, 3);
        QCOMPARE(dot.at(3, 2)[0], 0.35f);
        QCOMPARE(dot.at(3, 2)[1], 0.35f);
        QCOMPARE(dot.at(3, 2)[2], 0.35f);

        // A stripe two pixels wide keeps its colour; one pixel wide loses it.
        for (int width : {1, 2}) {
            Picture stripe = grey(8, 6, 0.3f, 4);
            for (int y = 0; y < 6; ++y)
                for (int x = 3; x < 3 + width; ++x)
                    stripe.set(x, y, 0.6f, 0.3f, 0.1f);
            suppressFalseColour(stripe.v.data(), 8, 6, 4);
            QCOMPARE(stripe.at(3, 3)[0], width == 2 ? 0.6f : 0.3f);
            QCOMPARE(stripe.at(3, 3)[3], 0.5f); // the fourth channel stays
        }
    }

    void sameWithOneAndSixteenWorkers()
    {
        Picture p = detailfixtures::noisyRamp(301, 203, 1e-3, 1e-4, 9, 4);
        for (int i = 0; i < 300; ++i)
            p.at((i * 37) % 301, (i * 53) % 203)[1] = -0.5f; // candidates for the repair
        const auto op = [](Picture &q) {
            repairOvershoot(q.v.data(), q.width, q.height, 4, Noise{1e-4, 1e-6});
            suppressFalseColour(q.v.data(), q.width, q.height, 4);
        };
        const Picture one = detailfixtures::runWith(1, p, op);
        const Picture many = detailfixtures::runWith(16, p, op);
        QVERIFY(detailfixtures::sameBits(one.v, many.v));
        QVERIFY(one.v != p.v);
    }

    // The row-by-row pass against the plain rule (medians of the clamped 3 x 3
    // differences of the picture before the call) on shapes whose bands are
    // one or two rows high, or a whole picture, or rows longer than the
    // pass's runs, or a picture of several bands on one worker, with hostile
    // values in; and on signed zeros, where only
    // the network's order decides a zero median's sign.
    void falseColourMatchesThePlainRule_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("workers");
        for (int workers : {1, 3, 16})
            for (auto [w, h] :
                 {std::pair{1, 1}, {2, 3}, {1, 7}, {9, 2}, {33, 17}, {64, 48}, {1100, 5}, {5, 300}})
                QTest::addRow("%dx%d, %d workers", w, h, workers) << w << h << workers;
    }
    void falseColourMatchesThePlainRule()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, workers);
        for (int stride : {3, 4})
            for (bool zeros : {false, true}) {
                Picture p =
                    detailfixtures::hostilePicture(width, height, stride, unsigned(width * 7 + height));
                if (zeros)
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x) {
                            const unsigned k = (unsigned(x * 7919 + y * 104729) * 2654435761u) >> 24;
                            p.set(x, y, k & 1 ? -0.0f : (k & 2 ? 0.25f : 0.0f), k & 4 ? -0.0f : 0.0f,
                                  k & 8 ? -0.0f : (k & 16 ? -0.25f : 0.0f));
                        }
                Picture want = p;
                const auto difference = [&](int x, int y, int c) {
                    const float *q = p.at(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
                    return medians::finiteOrZero(q[c] - q[1]);
                };
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c : {0, 2}) {
                            float window[9];
                            for (int j = 0; j < 3; ++j)
                                for (int i = 0; i < 3; ++i)
                                    window[j * 3 + i] = difference(x + i - 1, y + j - 1, c);
                            want.at(x, y)[c] = p.at(x, y)[1] + medians::fifthOfNine(window);
                        }
                const Picture got = detailfixtures::runWith(workers, p, [](Picture &q) {
                    suppressFalseColour(q.v.data(), q.width, q.height, q.stride);
                });
                QVERIFY(detailfixtures::sameBits(got.v, want.v));
                // sameBits takes -0 for 0; the signs must agree too.
                if (zeros)
                    QVERIFY(std::memcmp(got.v.data(), want.v.data(), got.v.size() * sizeof(float)) == 0);
            }
    }

    // With the luminance plane at hand the repair gives the same bits as
    // without it, though the plane holds 0 for a non-finite luminance: an
    // infinitely bright pixel among bright ones stays as it is.
    void luminancePlaneGivesTheSameRepair()
    {
        const auto planeOf = [](const Picture &q) {
            std::vector<float> y(size_t(q.width) * size_t(q.height));
            for (int j = 0; j < q.height; ++j)
                for (int i = 0; i < q.width; ++i)
                    y[size_t(j) * size_t(q.width) + size_t(i)] = finiteLuminanceOf(q.at(i, j));
            return y;
        };
        std::vector<Picture> pictures;
        Picture bright = grey(5, 5, 0.5f);
        bright.set(2, 2, INFINITY, INFINITY, INFINITY);
        bright.set(0, 4, -0.1f, -0.1f, -0.1f);
        pictures.push_back(bright);
        for (int stride : {3, 4})
            for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {37, 29}})
                pictures.push_back(detailfixtures::hostilePicture(w, h, stride, unsigned(w * h + stride)));
        Picture ramp = detailfixtures::noisyRamp(61, 43, 1e-3, 1e-4, 5, 4);
        for (int i = 0; i < 60; ++i)
            ramp.at((i * 37) % 61, (i * 53) % 43)[1] = -0.5f;
        pictures.push_back(ramp);
        for (const Picture &p : pictures) {
            Picture plain = p, withPlane = p;
            const std::vector<float> y = planeOf(p);
            repairOvershoot(plain.v.data(), p.width, p.height, p.stride, Noise{1e-4, 1e-6});
            repairOvershoot(withPlane.v.data(), p.width, p.height, p.stride, Noise{1e-4, 1e-6}, y.data());
            QVERIFY(std::memcmp(plain.v.data(), withPlane.v.data(), p.v.size() * sizeof(float)) == 0);
        }
        QVERIFY(std::isinf(pictures[0].at(2, 2)[1]));
        Picture repaired = pictures[0];
        repairOvershoot(repaired.v.data(), 5, 5, 3, Noise{}, planeOf(repaired).data());
        QVERIFY(std::isinf(repaired.at(2, 2)[1]));
        QCOMPARE(repaired.at(0, 4)[1], 0.5f);
    }

    // Non-finite neighbours count as 0 in every median; nothing crashes.
    void hostileValues()
    {
        Picture p = grey(3, 3, 0.5f);
        p.set(2, 2, 0.0f, 0.0f, 0.0f);
        p.set(1, 1, 0.0f, 0.0f, 0.0f);
        p.set(0, 0, std::nanf(""), std::nanf(""), std::nanf(""));
        p.set(1, 0, INFINITY, INFINITY, INFINITY);
        // (1, 1) sees NaN, inf, 0.5 x 5, 0 -> as 0, 0, 0, 0.5 ... and inf counted as 0.
        repairOvershoot(p.v.data(), 3, 3, 3, Noise{});
        QCOMPARE(p.at(1, 1)[1], 0.5f);
        for (int stride : {3, 4})
            for (auto [w, h] : {std::pair{1, 1}, {1, 5}, {5, 1}, {2, 2}, {37, 29}}) {
                Picture q = detailfixtures::hostilePicture(w, h, stride, unsigned(w * h));
                repairOvershoot(q.v.data(), w, h, stride, Noise{1e-4, 1e-6});
                suppressFalseColour(q.v.data(), w, h, stride);
            }
        repairOvershoot(nullptr, 0, 0, 3, Noise{});
        suppressFalseColour(nullptr, -1, 4, 3);
    }
};

QTEST_MAIN(DemosaicRepairTest)
#include "tst_demosaicrepair.moc"
