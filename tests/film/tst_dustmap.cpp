// The dust map: its size, how many marks an amount gives, its random
// stream, its painters, and that the same inputs give the same bytes.
#include "film/gpu/DustMap.h"
#include "film/gpu/DustPainters.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace dustpaint;

class DustMapTest : public QObject {
    Q_OBJECT
private slots:
    void sizeFollowsAspect_data();
    void sizeFollowsAspect();
    void marksPerAmount_data();
    void marksPerAmount();
    void streamIsSplitMix64();
    void noDustIsClear();
    void sameInputsGiveSameBytes();
    void hairsStayWhenDustChanges();
    void oneSpeckLiesWhereTheSeedPutsIt();
    void speckIsDarkInsideAndClearBeyond();
    void strokeDarkensEachPixelOnce();
    void tracedCurveHasItsPoints();
};

void DustMapTest::sizeFollowsAspect_data()
{
    QTest::addColumn<double>("aspect");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("square") << 1.0 << 4096 << 4096;
    QTest::newRow("3:2") << 1.5 << 4096 << 2731;
    QTest::newRow("portrait 1:2") << 0.5 << 2048 << 4096;
    QTest::newRow("0.01 clamps to 0.05") << 0.01 << 205 << 4096;
    QTest::newRow("100 clamps to 20") << 100.0 << 4096 << 205;
    QTest::newRow("not a number reads as square") << std::nan("") << 4096 << 4096;
}

void DustMapTest::sizeFollowsAspect()
{
    QFETCH(double, aspect);
    QFETCH(int, width);
    QFETCH(int, height);
    int w = 0, h = 0;
    dustMapSize(aspect, w, h);
    QCOMPARE(w, width);
    QCOMPARE(h, height);
}

void DustMapTest::marksPerAmount_data()
{
    QTest::addColumn<double>("slider");
    QTest::addColumn<int>("specks");
    QTest::addColumn<int>("fibres");
    QTest::addColumn<int>("hairs");
    QTest::newRow("0") << 0.0 << 0 << 0 << 0;
    QTest::newRow("50") << 50.0 << 475 << 10 << 4;
    QTest::newRow("100") << 100.0 << 1650 << 34 << 7;
    QTest::newRow("above 100 counts as 100") << 250.0 << 1650 << 34 << 7;
    QTest::newRow("negative counts as 0") << -20.0 << 0 << 0 << 0;
}

void DustMapTest::marksPerAmount()
{
    QFETCH(double, slider);
    QFETCH(int, specks);
    QFETCH(int, fibres);
    QFETCH(int, hairs);
    QCOMPARE(speckCount(slider), specks);
    QCOMPARE(fibreCount(slider), fibres);
    QCOMPARE(hairCount(slider), hairs);
}

void DustMapTest::streamIsSplitMix64()
{
    // SplitMix64 seeded with 0 gives 0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4,
    // 0x06C45D188009454F: the counters 1, 2, 3 steps from 0.
    const quint64 outputs[3] = {0xE220A8397B1DCDAFull, 0x6E789E6AA1B965F4ull, 0x06C45D188009454Full};
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(uniformAt(0, k), double(outputs[k - 1] >> 11) * 0x1.0p-53);
    QCOMPARE(uniformAt(kGamma, 1), uniformAt(0, 2));
    // A normal draw takes two steps.
    std::uint64_t s = 0;
    const double draw = gaussian(s);
    QCOMPARE(s, 2 * kGamma);
    QCOMPARE(draw, std::sqrt(-2 * std::log(uniformAt(0, 1))) *
                       std::cos(2 * std::numbers::pi * uniformAt(2 * kGamma, 0)));
}

void DustMapTest::noDustIsClear()
{
    const std::vector<std::uint8_t> map = makeDustMap(0, 0, 1234, 4096, 2731);
    QCOMPARE(map.size(), std::size_t(4096) * 2731);
    QVERIFY(std::all_of(map.begin(), map.end(), [](std::uint8_t v) { return v == 255; }));
    QVERIFY(makeDustMap(50, 50, 1, 0, 10).empty());
}

void DustMapTest::sameInputsGiveSameBytes()
{
    int w = 0, h = 0;
    dustMapSize(1.5, w, h);
    const std::vector<std::uint8_t> first = makeDustMap(60, 40, 77, w, h);
    const std::vector<std::uint8_t> second = makeDustMap(60, 40, 77, w, h);
    QVERIFY(first == second);
    QVERIFY(std::any_of(first.begin(), first.end(), [](std::uint8_t v) { return v < 128; }));
    QVERIFY(makeDustMap(60, 40, 78, w, h) != first);
    // Above 100 is the same map as 100.
    QVERIFY(makeDustMap(100, 100, 5, 600, 400) == makeDustMap(180, 400, 5, 600, 400));
}

void DustMapTest::hairsStayWhenDustChanges()
{
    const int w = 1024, h = 683;
    const std::vector<std::uint8_t> hairs = makeDustMap(0, 100, 9, w, h);
    const std::vector<std::uint8_t> dust = makeDustMap(80, 0, 9, w, h);
    const std::vector<std::uint8_t> both = makeDustMap(80, 100, 9, w, h);
    QVERIFY(std::count_if(hairs.begin(), hairs.end(), [](std::uint8_t v) { return v < 128; }) > 100);
    // Marks only multiply down: wherever either map is dark, the combined one
    // is at least as dark (up to rounding).
    for (std::size_t i = 0; i < both.size(); ++i) {
        if (both[i] > hairs[i] + 1 || both[i] > dust[i] + 1)
            QFAIL(qPrintable(QStringLiteral("pixel %1: %2 with both, %3 hairs only, %4 dust only")
                                 .arg(i)
                                 .arg(both[i])
                                 .arg(hairs[i])
                                 .arg(dust[i])));
    }
}

void DustMapTest::oneSpeckLiesWhereTheSeedPutsIt()
{
    // Amount 0.4 gives one speck and no fibre; its centre and size are the
    // first draws of the dust stream, whose start the seed sets. Take the
    // first seed whose speck is a single one of 2 to 4 pixels, so it shows.
    QCOMPARE(speckCount(0.4), 1);
    QCOMPARE(fibreCount(0.4), 0);
    const int w = 4096, h = 4096;
    double cx = 0, cy = 0, r = 0;
    std::uint32_t seed = 0;
    for (; seed < 1000; ++seed) {
        const std::uint64_t s = std::uint64_t(seed) * 0x3C6EF372FE94F82Aull + 0x01635F5558FF5C2Eull;
        cx = uniformAt(s, 1) * w;
        cy = uniformAt(s, 2) * h;
        r = std::min(0.6 / std::pow(std::max(uniformAt(s, 3), 0.000001), 0.55), 20.0);
        if (r >= 2 && r < 4)
            break;
    }
    QVERIFY(r >= 2 && r < 4);

    const std::vector<std::uint8_t> map = makeDustMap(0.4, 0, seed, w, h);
    QCOMPARE(map[std::size_t(int(cy)) * w + std::size_t(int(cx))] < 200, true);
    const double reach = r * 1.2 + 2;
    int marked = 0;
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (map[i] == 255)
            continue;
        ++marked;
        const double x = double(i % w) + 0.5, y = double(i / w) + 0.5;
        QVERIFY2(std::hypot(x - cx, y - cy) <= reach,
                 qPrintable(QStringLiteral("mark at %1,%2, speck at %3,%4").arg(x).arg(y).arg(cx).arg(cy)));
    }
    QVERIFY(marked >= 4);
}

void DustMapTest::speckIsDarkInsideAndClearBeyond()
{
    FloatPlane map{41, 41, unset::Buffer<float>(41 * 41, 1.0f)};
    paintSpeck(map, 20.5, 20.5, 6, 6, 0.3, 0.8);
    auto at = [&](int x, int y) { return map.values[std::size_t(y * 41 + x)]; };
    QCOMPARE(at(20, 20), 1.0f - 0.8f);            // fully dark in the middle
    QCOMPARE(at(28, 20), 1.0f);                   // beyond 1.2 radii
    QCOMPARE(at(0, 0), 1.0f);                     // beyond the reach
    QVERIFY(at(26, 20) > 0.2f && at(26, 20) < 1); // on the soft edge
    // Painting the same speck again multiplies again.
    paintSpeck(map, 20.5, 20.5, 6, 6, 0.3, 0.8);
    QCOMPARE(at(20, 20), 0.2f * 0.2f);
}

void DustMapTest::strokeDarkensEachPixelOnce()
{
    FloatPlane map{21, 21, unset::Buffer<float>(21 * 21, 1.0f)};
    auto at = [&](int x, int y) { return map.values[std::size_t(y * 21 + x)]; };
    // Overlapping discs of one stroke darken a pixel once, by the strongest.
    strokeFibre(map, {{10.5, 10.5}, {10.5, 10.5}, {11.0, 10.5}}, 4, 0.5, false);
    QCOMPARE(at(10, 10), 0.5f);
    // Strokes of different fibres multiply.
    strokeFibre(map, {{10.5, 10.5}}, 4, 0.5, false);
    QCOMPARE(at(10, 10), 0.25f);

    // A single tapered point is stroked at 0.45 + 0.55 sin(0.625 pi) of its half width.
    FloatPlane single{21, 21, unset::Buffer<float>(21 * 21, 1.0f)};
    strokeFibre(single, {{10.5, 10.5}}, 10, 1, true);
    const double r = 5 * (0.45 + 0.55 * std::sin(0.625 * std::numbers::pi));
    const double t = std::clamp((r + 0.75 - 5) / 1.5, 0.0, 1.0); // the pixel 5 to the right
    QCOMPARE(single.values[std::size_t(10 * 21 + 15)], float(1 - (3 - 2 * t) * t * t));

    // Points outside the map, like a hair's start 10 pixels off the edge, change nothing.
    FloatPlane edge{21, 21, unset::Buffer<float>(21 * 21, 1.0f)};
    strokeFibre(edge, {{-10, 5}, {-8.5, 5}}, 6, 1, false);
    QVERIFY(std::all_of(edge.values.begin(), edge.values.end(), [](float v) { return v == 1.0f; }));
}

void DustMapTest::tracedCurveHasItsPoints()
{
    std::uint64_t t = 99;
    const Points points = traceFibre(t, 3, 4, 0, 10, 1, 0.08, 0.05);
    QCOMPARE(points.size(), std::size_t(11)); // floor(length / step) + 1
    QCOMPARE(points[0], std::make_pair(3.0, 4.0));
    QCOMPARE(points[1], std::make_pair(4.0, 4.0)); // the first step goes straight along the direction
    QCOMPARE(t, 99 + 2 * kGamma * 12);             // one draw for the bend, one per point

    std::uint64_t u = 5;
    QCOMPARE(traceFibre(u, 0, 0, 1, 0.5, 0.8, 0.08, 0.05).size(), std::size_t(1));
}

QTEST_MAIN(DustMapTest)
#include "tst_dustmap.moc"
