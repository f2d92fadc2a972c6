// The print and scan tone response: lightness tables, the shaping of the
// print controls, the grade slices and the tone-shift table.
#include "FilmTestData.h"
#include "film/BuildFilmSetup.h"
#include "film/PrintTone.h"

#include <QtTest>

#include <cmath>

// Checks the numbers behind a print's tone: density to lightness and back, the density each
// control adds or removes, and the tables later sampled by index. One film pack is loaded before
// the first test and only read after that. Most tests take a ToneInfo from the same paper and feed
// it to the function under test; those that need an odd stock change a copy. Exact fallbacks and
// table sizes are compared directly, while shaped values are mostly tested for direction and for
// staying within a small tolerance.
class PrintToneTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots, so they all share one pack. Without it paper() would
    // dereference a null pointer.
    void initTestCase() { pack_ = std::make_unique<FilmPack>(filmtest::shippedPacks()); }
    void lightnessTableRunsFromPaperToBlack();
    void toneInfoOfPaperAndFilm();
    void shapeDensityIsPlainWithoutControls();
    void controlsShapeTheirRegion();
    void gradeSlices();
    void gradeClamps();
    void lightnessCurve();
    void toneShiftTable();

private:
    // The lookup returns a pointer that is dereferenced unchecked, so this id has to stay in the
    // shipped packs.
    const FilmStock &paper() { return *pack_->stock(QStringLiteral("kodak_portra_endura")); }
    std::unique_ptr<FilmPack> pack_;
};

void PrintToneTest::lightnessTableRunsFromPaperToBlack()
{
    // Density runs from 0.05 to 2.4 over 513 samples. Lightness is scaled to that domain, so the
    // first entry is exactly 1 at density 0.05 and the last exactly 0 at density 2.4.
    const LightnessTable t = lightnessTable(paper(), *pack_, QStringLiteral("D50"), 0.05f, 2.4f, 513);
    QCOMPARE(t.forward.size(), size_t(513));
    QCOMPARE(t.forward.front(), 1.0f);
    QCOMPARE(t.forward.back(), 0.0f);
    // Equal neighbours are allowed, but a rise would give one lightness two densities and
    // densityAt could no longer invert the table.
    for (size_t i = 1; i < t.forward.size(); ++i)
        QVERIFY(t.forward[i] <= t.forward[i - 1]);
    QVERIFY(std::abs(t.densityAt(0) - 2.4f) < 1e-5f);
    QVERIFY(std::abs(t.densityAt(1) - 0.05f) < 1e-5f);
    QCOMPARE(t.densityAt(-3), t.densityAt(0)); // clamped
    QCOMPARE(t.densityAt(7), t.densityAt(1));
    // Forward and back agree.
    for (const float d : {0.3f, 0.8f, 1.6f})
        QVERIFY(std::abs(t.densityAt(t.lightnessAt(d)) - d) < 0.01f);
    // A degenerate domain still has a width.
    const LightnessTable flat = lightnessTable(paper(), *pack_, QStringLiteral("D50"), 1.0f, 0.5f, 513);
    // The upper end asked for, 0.5, lies below the lower end, 1.0, so it is replaced by the lower
    // end plus 0.001. The domain therefore never has zero or negative width.
    QVERIFY(std::abs(flat.hi - 1.001f) < 1e-6f);
}

void PrintToneTest::toneInfoOfPaperAndFilm()
{
    const ToneInfo p = paperToneInfo(paper(), *pack_);
    // The minimum comes from the first layer alone, but the maximum is the largest over all the
    // layers.
    QCOMPARE(p.dmin, paper().densityMin[0]);
    QCOMPARE(p.dmax, *std::max_element(paper().densityMax.begin(), paper().densityMax.end()));
    // Reflectance 18 % is a density of -log10(0.18), about 0.745, which is why the bounds are 0.5
    // and 1.0.
    QVERIFY(p.mid > 0.5f && p.mid < 1.0f); // mid grey prints near reflectance 18 %
    // Ranges are scaled against 2.3, so a paper with that range has a scale of 1.
    QCOMPARE(p.rangeScale, p.range / 2.3f);

    // Works on a copy, because the pack's own stock is shared by the other tests. With both
    // density lists empty the range falls back to 0 to 2.3.
    FilmStock bare = paper();
    bare.densityMax.clear();
    bare.densityMin.clear();
    const ToneInfo b = paperToneInfo(bare, *pack_);
    QCOMPARE(b.dmax, 2.3f);
    QCOMPARE(b.dmin, 0.0f);

    const FilmStock &slide = *pack_->stock(QStringLiteral("kodak_ektachrome_100"));
    const ToneInfo f = filmToneInfo(slide, *pack_);
    // Film densities are counted from the film's own minimum, unlike paper, whose minimum is kept.
    // The maximum is thus the first layer's maximum less its minimum.
    QCOMPARE(f.dmin, 0.0f);
    QVERIFY(std::abs(f.dmax - (slide.densityMax[0] - slide.densityMin[0])) < 1e-5f);
    QVERIFY(f.mid > 0.3f && f.mid < f.dmax);
}

void PrintToneTest::shapeDensityIsPlainWithoutControls()
{
    const ToneInfo tone = paperToneInfo(paper(), *pack_);
    const PrintControls none;
    for (const float x : {0.0f, 0.4f, 1.2f, 2.2f})
        QCOMPARE(shapeDensity(x, none, tone, 1, 115), x);
    // Even with no controls set, a density below zero is raised to 0, so the plain path is not a
    // pure pass-through.
    QCOMPARE(shapeDensity(-0.5f, none, tone, 0, 115), 0.0f);
}

void PrintToneTest::controlsShapeTheirRegion()
{
    const ToneInfo tone = paperToneInfo(paper(), *pack_);
    // Lightness 0.95 gives a low density near paper white, and 0.05 a high one near black, so the
    // two points sit at opposite ends of the scale.
    const float light = tone.lightness.densityAt(0.95f), dark = tone.lightness.densityAt(0.05f);
    PrintControls c;
    c.highlightCMY = {0, 0, 10}; // yellow in the highlights only
    QVERIFY(shapeDensity(light, c, tone, 2, 115) > light + 0.05f);
    QCOMPARE(shapeDensity(light, c, tone, 1, 115), light); // other layers untouched
    // The highlight weight has almost faded out here: less than 0.01 is left, against more than
    // 0.05 at the light end.
    QVERIFY(std::abs(shapeDensity(dark, c, tone, 2, 115) - dark) < 0.01f);

    // Snap turns the curve about tone.mid: darker densities rise, lighter ones fall, and mid
    // itself stays put to within rounding.
    PrintControls snap;
    snap.snap = 0.5;
    QVERIFY(shapeDensity(dark, snap, tone, 0, 115) > dark);
    QVERIFY(shapeDensity(light, snap, tone, 0, 115) < light);
    QVERIFY(std::abs(shapeDensity(tone.mid, snap, tone, 0, 115) - tone.mid) < 1e-6f);

    PrintControls toe;
    toe.toe = 1;
    toe.toeWidth = 1;
    QVERIFY(shapeDensity(tone.dmax, toe, tone, 0, 115) < tone.dmax); // blacks lifted
}

void PrintToneTest::gradeSlices()
{
    PrintControls c;
    const PrintResponse plain = printResponse(paper(), c, 180, *pack_);
    // The table holds 17 slices of 512 samples with 4 floats each. One slice is 2048 floats, the
    // stride used below.
    QCOMPARE(plain.table.size(), size_t(17 * 512 * 4));
    QCOMPARE(plain.start, paper().logExposure.front());
    // Without maskedGrade every slice repeats the first, so whichever slice is read gives the same
    // print.
    for (int s = 1; s < 17; ++s)
        QVERIFY(std::equal(plain.table.begin(), plain.table.begin() + 2048, plain.table.begin() + s * 2048));

    c.maskedGrade = true;
    const PrintResponse masked = printResponse(paper(), c, 180, *pack_);
    // Slice 8 is offset 0, the plain response; slice 0 prints harder (grade 75).
    QVERIFY(std::equal(plain.table.begin(), plain.table.begin() + 2048, masked.table.begin() + 8 * 2048));
    const size_t steep = 300 * 4; // a sample on the straight part
    // Adding 4 floats moves to the next sample in the same channel, so each difference is the
    // local slope of one curve.
    const float slope0 = masked.table[steep + 4] - masked.table[steep];
    const float slope8 = masked.table[8 * 2048 + steep + 4] - masked.table[8 * 2048 + steep];
    QVERIFY(slope0 > slope8);

    // Only an enabled mask with a grade asks for the slices.
    Recipe recipe;
    LocalMask graded;
    graded.grade = 10;
    LocalMask disabled = graded;
    disabled.enabled = false;
    // The disabled mask carries a grade too, so only its switch can keep the slices off. It then
    // stays in the list beside the enabled one, showing that one active mask is enough.
    recipe.masks = {disabled};
    QVERIFY(!printControlsOf(recipe).maskedGrade);
    recipe.masks.push_back(graded);
    QVERIFY(printControlsOf(recipe).maskedGrade);
}

void PrintToneTest::gradeClamps()
{
    // Past the hard and soft limits the table stops changing.
    PrintControls hard, harder;
    // Lower grades are harder. 50 and 20 both lie past the hard limit and must give identical
    // tables.
    hard.grade = 50;
    harder.grade = 20;
    QCOMPARE(printResponse(paper(), hard, 180, *pack_).table,
             printResponse(paper(), harder, 180, *pack_).table);
    PrintControls soft, softer;
    soft.grade = 150;
    softer.grade = 100;
    // 100 plus a trim of 60 makes 160, which ends in the same table as a plain 150. If the clamp
    // came before the trim, the two could differ.
    softer.gradeTrim = {60, 60, 60}; // the trim counts before the clamp
    QCOMPARE(printResponse(paper(), soft, 150, *pack_).table,
             printResponse(paper(), softer, 150, *pack_).table);

    const FilmStock &slide = *pack_->stock(QStringLiteral("kodak_ektachrome_100"));
    const PrintResponse scan = scanResponse(slide, PrintControls{}, *pack_);
    QCOMPARE(scan.start, 0.0f);
    // 512 samples have 511 gaps, so the last one lands on 1.25 times the film's maximum density,
    // leaving headroom above it.
    QVERIFY(std::abs(scan.step - 1.25f * scan.tone.dmax / 511) < 1e-7f);
    QVERIFY(std::abs(scan.table[0] - 0.0f) < 1e-6f); // grade 115: the input itself
    // Index 100 * 4 is sample 100 in the first channel, whose input is 100 steps from a start of
    // 0.
    QVERIFY(std::abs(scan.table[100 * 4] - 100 * scan.step) < 1e-5f);
}

void PrintToneTest::lightnessCurve()
{
    // With all three controls at zero no curve is returned at all. The leading :: is needed
    // because this member function hides the free function of the same name.
    QVERIFY(!::lightnessCurve(0, 0, 0, 0.5f));
    // The bump is 1 at its centre and 0 at lightness 0. Input past 1 also gives 0 instead of a
    // negative weight.
    QCOMPARE(midBump(0.5f, 0.5f), 1.0f);
    QCOMPARE(midBump(0.0f, 0.5f), 0.0f);
    QCOMPARE(midBump(1.2f, 0.5f), 0.0f);
    const auto up = ::lightnessCurve(1, 0, 0, 0.5f);
    QVERIFY(up);
    QCOMPARE(up->size(), size_t(1025));
    QCOMPARE(up->front(), 0.0f);
    QCOMPARE(up->back(), 1.0f);
    // Of 1025 entries, index 512 is exactly the middle, where an unchanged curve would read 0.5.
    // The ends stay pinned at 0 and 1 whatever the bump does.
    QVERIFY((*up)[512] > 0.5f);
    // A curve whose bumps would fall still rises.
    const auto steep = ::lightnessCurve(-3, 2, -2, 0.5f);
    for (size_t i = 1; i < steep->size(); ++i)
        QVERIFY((*steep)[i] > (*steep)[i - 1]);
}

void PrintToneTest::toneShiftTable()
{
    const ToneInfo tone = paperToneInfo(paper(), *pack_);
    // Controls at their defaults mark the table as absent, so a caller can tell that there is no
    // shift to apply.
    QVERIFY(!::toneShiftTable(tone, PrintControls{}).present);
    PrintControls brighter;
    brighter.brightness = 0.2;
    const ToneShiftTable t = ::toneShiftTable(tone, brighter);
    QVERIFY(t.present);
    QCOMPARE(t.shifts.size(), size_t(1024));
    QCOMPARE(t.span, 1.25f * tone.dmax);
    // Brighter prints lighter: mid densities shift down, and stay in order.
    const size_t mid = size_t(tone.mid / t.span * 1023);
    QVERIFY(t.shifts[mid] < -0.01f);
    for (size_t i = 1; i < 1024; ++i) {
        // e0 and e1 are the input densities of neighbouring entries, and adding the shifts gives
        // the output densities. With a dmax of 2.3 the span is 2.875 and the entries lie about
        // 0.0028 apart, so a shift may drop by no more than that per entry. Pairs with an exactly
        // zero shift are left out of the check.
        const float e0 = float(i - 1) * t.span / 1023, e1 = float(i) * t.span / 1023;
        if (t.shifts[i] != 0 && t.shifts[i - 1] != 0)
            QVERIFY(e1 + t.shifts[i] >= e0 + t.shifts[i - 1] - 1e-5f);
    }
}

QTEST_GUILESS_MAIN(PrintToneTest)
#include "tst_printtone.moc"
