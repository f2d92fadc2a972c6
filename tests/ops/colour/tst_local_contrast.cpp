// The local contrast core and its effects: key value, neutral cases, the
// brightness band, radii and margins, any worker count, hostile values.
#include "ColourScene.h"
#include "ops/colour/Effects.h"
#include "ops/colour/LocalContrast.h"

#include <QtTest>

#include "NonFinite.h"
#include <algorithm>
#include <limits>
#include <tuple>

namespace {

std::vector<float> flat(int w, int h, float v)
{
    std::vector<float> p(std::size_t(w) * std::size_t(h) * 4, v);
    for (std::size_t i = 3; i < p.size(); i += 4)
        p[i] = 0.5f;
    return p;
}

// A grey field with a brighter square in the middle.
std::vector<float> square(int w, int h)
{
    std::vector<float> p = flat(w, h, 0.18f);
    for (int y = h / 3; y < 2 * h / 3; ++y)
        for (int x = w / 3; x < 2 * w / 3; ++x)
            for (int c = 0; c < 3; ++c)
                p[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)] = 0.36f;
    return p;
}

float at(const std::vector<float> &p, int w, int x, int y, int c = 1)
{
    return p[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)];
}

} // namespace

class LocalContrastTest : public QObject {
    Q_OBJECT

private slots:
    void keyValue()
    {
        QCOMPARE(medianLogLuminance(nullptr, 0, 0), -2.473931188332412);
        std::vector<float> black = flat(10, 10, 0);
        QCOMPARE(medianLogLuminance(black.data(), 10, 10), double(std::log2(0.002f)));
        // Four pixels of luminance 0, 0.018, 0.098, 0.998: the upper middle one.
        std::vector<float> four = {0,      0,      0,      1, 0.016f, 0.016f, 0.016f, 1,
                                   0.096f, 0.096f, 0.096f, 1, 1,      1,      1,      1};
        QVERIFY(std::fabs(medianLogLuminance(four.data(), 4, 1) - std::log2(0.098)) < 1e-5);
        four[0] = kNan, four[4] = std::numeric_limits<float>::infinity(), four[8] = kNan; // count as black
        QVERIFY(std::fabs(medianLogLuminance(four.data(), 4, 1) - std::log2(0.002)) < 1e-5);
    }

    void boxMeans()
    {
        const std::vector<float> in = {1, 2, 3, 4, 5, 6};
        std::vector<float> out;
        boxMeanPlane(in, out, 3, 2, 1); // every window covers the whole 3 x 2 plane but the corners' columns
        QCOMPARE(out[0], float((1 + 2 + 4 + 5) / 4.0));
        QCOMPARE(out[1], float(21 / 6.0));
        QCOMPARE(out[5], float((2 + 3 + 5 + 6) / 4.0));
    }

    // A flat picture has no detail; a band far from the key gets no effect.
    void neutralCases()
    {
        const LocalContrastPass pass{3, 0.1f, 2.5f, 6, 1, 0, false};
        std::vector<float> p = flat(40, 30, 0.3f);
        const std::vector<float> before = p;
        localContrastCore(pass, 1.0f, p.data(), 40, 30, -1.7);
        QVERIFY(p == before);
        std::vector<float> s = square(40, 30);
        const std::vector<float> sBefore = s;
        localContrastCore(pass, 1.0f, s.data(), 40, 30, 20.0); // 20 EV above: w = 0
        QVERIFY(s == sBefore);
        localContrastCore(pass, 0.0f, s.data(), 40, 30, -2.0);
        QVERIFY(s == sBefore);
    }

    // Positive gain lifts the bright side of an edge and lowers the dark
    // side; negative gain does the opposite. Colour ratios stay.
    void raisesAndLowers()
    {
        const int w = 60, h = 60;
        const LocalContrastPass pass{6, 0.1f, 2.5f, 6, 1, 0, false};
        std::vector<float> up = square(w, h), down = square(w, h);
        for (std::size_t i = 0; i < up.size(); i += 4)
            up[i] *= 0.5f, down[i] *= 0.5f; // red at half
        const double key = medianLogLuminance(up.data(), w, h);
        localContrastCore(pass, 1.0f, up.data(), w, h, key);
        localContrastCore(pass, -1.0f, down.data(), w, h, key);
        QVERIFY(at(up, w, 21, 30) > 0.36f && at(up, w, 18, 30) < 0.18f); // inside and outside the edge
        QVERIFY(at(down, w, 21, 30) < 0.36f && at(down, w, 18, 30) > 0.18f);
        QVERIFY(std::fabs(at(up, w, 21, 30, 0) / at(up, w, 21, 30, 1) - 0.5f) < 1e-6f);
        QCOMPARE(at(up, w, 21, 30, 3), 0.5f);
    }

    void radiiAndMargins()
    {
        QCOMPARE(effectRadius(6000, 220, 2, 50), 27);
        QCOMPARE(effectRadius(6000, 45, 6, 50), 133);
        QCOMPARE(effectRadius(6000, 120, 3, 50), 50);
        QCOMPARE(effectRadius(6000, 1500, 1, 50), 4);
        QCOMPARE(clarityMargin(6000, 50), 2 * 27 + 5);
        QCOMPARE(punchMargin(6000, 50), 2 * 133 + 5);
        QCOMPARE(localContrastMargin(6000, 50), 2 * 50 + 5);
        QCOMPARE(colorContrastMargin(6000), 3 * 40 + 2);
        QCOMPARE(effectRadius(549, 220, 2, 50), 2); // small pictures keep the minimum
        QCOMPARE(effectRadius(400, 220, 2, 0), 1);  // a quarter of 2, rounded
        QCOMPARE(effectRadius(400, 45, 6, 0), 2);   // a quarter of 6
        QCOMPARE(effectRadius(6000, 120, 3, 100), 200);
        QCOMPARE(effectRadius(6000, 120, 3, 1e300), 200);
        QCOMPARE(effectRadius(6000, 120, 3, -1e300), 13); // a quarter of 50
        QCOMPARE(effectRadius(6000, 120, 3, std::numeric_limits<double>::quiet_NaN()), 50);
        QVERIFY(effectRadius(std::numeric_limits<int>::max(), 45, 6, 100) > 0);
    }

    void amounts()
    {
        const int w = 64, h = 48;
        const std::vector<float> picture = colourtest::scene(w, h);
        std::vector<float> a = picture, b = picture, c = picture;
        applyClarity(150, a.data(), w, h, 2000, nullptr, 50);
        applyClarity(100, b.data(), w, h, 2000, nullptr, 50);
        QVERIFY(a == b);
        QVERIFY(a != picture);
        applyPunch(0, c.data(), w, h, 2000, nullptr, 50);
        applyPunch(-20, c.data(), w, h, 2000, nullptr, 50);
        applyLocalContrast(0, 0, 0, 0, c.data(), w, h, 2000, nullptr, 50, 50, 50);
        QVERIFY(c == picture);
        // -100 acts with three quarters of +100's strength: compare the log
        // changes where they are small.
        std::vector<float> plus = picture, minus = picture;
        const double key = medianLogLuminance(picture.data(), w, h);
        applyClarity(20, plus.data(), w, h, 2000, &key, 50);
        applyClarity(-20, minus.data(), w, h, 2000, &key, 50);
        double up = 0, down = 0;
        for (std::size_t i = 1; i < picture.size(); i += 4)
            if (picture[i] > 0.05f && plus[i] > 0 && minus[i] > 0) {
                up += std::fabs(std::log2(plus[i] / picture[i]));
                down += std::fabs(std::log2(minus[i] / picture[i]));
            }
        QVERIFY2(up > 0 && std::fabs(down / up - 0.75) < 0.05, qPrintable(QString::number(down / up)));
    }

    void anyWorkerCount()
    {
        // Three bands of 256 rows with wide radii; and the preview a slider
        // drag renders, its own long side, cut into a band per worker.
        for (const auto &[w, h, longSide] : {std::tuple{97, 700, 6000}, std::tuple{1024, 683, 1024}}) {
            const std::vector<float> picture = colourtest::scene(w, h, 3);
            QVERIFY2(colourtest::sameWithAnyWorkers(picture,
                                                    [&](std::vector<float> &p) {
                                                        applyClarity(60, p.data(), w, h, longSide, nullptr,
                                                                     50);
                                                        applyPunch(40, p.data(), w, h, longSide, nullptr, 10);
                                                        applyLocalContrast(30, -20, 40, 50, p.data(), w, h,
                                                                           longSide, nullptr, 50, 60, 40);
                                                    }),
                     qPrintable(QStringLiteral("%1 x %2").arg(w).arg(h)));
        }
    }

    // Punch's wider pass and the tonal bands at their largest radii on 6 MP:
    // a team of such bands would hold planes of several times the picture,
    // so they run one at a time over the pool; the bits are those of one
    // worker.
    void wideReachOverThePool()
    {
        const int w = 3000, h = 2000;
        const std::vector<float> picture = colourtest::scene(w, h, 3);
        QVERIFY(colourtest::sameWithAnyWorkers(picture, [&](std::vector<float> &p) {
            applyPunch(40, p.data(), w, h, 6000, nullptr, 100);
            applyLocalContrast(30, -20, 0, 0, p.data(), w, h, 6000, nullptr, 100, 100, 50);
        }));
    }

    // Clarity from its kept guide gives the bits of the plain pass: one guide
    // serves a run of amounts on the same picture and is made again for
    // another radius or size, on one worker and on many.
    void keptGuideGivesThePlainResult()
    {
        const std::vector<float> picture = colourtest::scene(1024, 683, 3);
        const std::vector<float> small = colourtest::scene(300, 200, 3);
        for (int pool : {1, 0}) {
            workers::setPoolSize(pool);
            ClarityGuide guide;
            for (const auto &[amount, radius, big] :
                 {std::tuple{60.0, 50.0, true}, std::tuple{-40.0, 50.0, true}, std::tuple{100.0, 50.0, true},
                  std::tuple{25.0, 80.0, true}, std::tuple{-5.0, 80.0, true},
                  std::tuple{30.0, 80.0, false}}) {
                const std::vector<float> &source = big ? picture : small;
                const int w = big ? 1024 : 300, h = big ? 683 : 200;
                std::vector<float> plain = source, guided = source;
                applyClarity(amount, plain.data(), w, h, w, nullptr, radius);
                applyClarity(amount, guided.data(), w, h, w, nullptr, radius, guide);
                QVERIFY2(plain != source && std::memcmp(plain.data(), guided.data(), plain.size() * 4) == 0,
                         qPrintable(QStringLiteral("amount %1, radius %2, %3 workers")
                                        .arg(amount)
                                        .arg(radius)
                                        .arg(pool)));
                QCOMPARE(guide.planes.width, w);
                // Read from the picture, written apart from it: the same bits.
                std::vector<float> apart(source.size());
                QVERIFY(applyClarityFromGuide(amount, source.data(), apart.data(), w, h, w, radius, guide));
                QVERIFY(std::memcmp(plain.data(), apart.data(), plain.size() * 4) == 0);
            }
            // A guide of another radius, or a nothing amount, writes nothing.
            std::vector<float> untouched(small.size(), 7.0f);
            QVERIFY(!applyClarityFromGuide(30, small.data(), untouched.data(), 300, 200, 300, 50, guide));
            QVERIFY(!applyClarityFromGuide(0, small.data(), untouched.data(), 300, 200, 300, 80, guide));
            QVERIFY(std::all_of(untouched.begin(), untouched.end(), [](float v) { return v == 7.0f; }));
            // The guide holds the key value and the brightness band it was weighted by.
            LocalContrastPass pass = guide.planes.pass;
            QVERIFY(guide.planes.fits(pass, 300, 200, guide.key));
            QVERIFY(!guide.planes.fits(pass, 300, 200, guide.key + 0.5));
            pass.centerEv += 1;
            QVERIFY(!guide.planes.fits(pass, 300, 200, guide.key));
        }
        workers::setPoolSize(0);
    }

    void hostileValues()
    {
        for (const auto &[w, h] : {std::pair{1, 1}, std::pair{2, 9}, std::pair{9, 1}, std::pair{5, 4}}) {
            std::vector<float> p = colourtest::scene(w, h);
            p[0] = kNan, p[1] = std::numeric_limits<float>::infinity();
            p.back() = -std::numeric_limits<float>::infinity();
            const double nanKey = std::numeric_limits<double>::quiet_NaN();
            applyClarity(1e300, p.data(), w, h, std::numeric_limits<int>::max(), &nanKey, 1e300);
            applyPunch(std::numeric_limits<double>::infinity(), p.data(), w, h, -7, nullptr, -1e300);
            applyLocalContrast(kNan, 1e300, -1e300, 100, p.data(), w, h, 3, nullptr, kNan, 1e300, -5);
            for (std::size_t i = 4; i + 4 < p.size(); ++i)
                QVERIFY(std::isfinite(p[i]));
        }
    }
};

QTEST_APPLESS_MAIN(LocalContrastTest)
#include "tst_local_contrast.moc"
