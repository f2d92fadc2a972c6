// The widget-free half of scripted runs: the HALVEX_TEST_KEYS script, the
// command-line values, the benchmark edits, the level statistics and the
// fixed-format lines, under a locale that writes "1,5".

#include "automation/BenchEdits.h"
#include "automation/CommandValues.h"
#include "automation/Readiness.h"
#include "automation/ReportLines.h"
#include "automation/Script.h"
#include "automation/StepArguments.h"

#include "platform/TestSwitches.h"

#include <QtTest>

#include <clocale>
#include <cstdio>

using namespace automation;

// Each slot feeds literal input straight to the parsing, arithmetic, statistics and formatting
// functions and compares the results with literal expectations, without a window or a posted
// event. Slots with a partner ending in _data run once per row of that table, and the type
// registrations here let the project's own types travel through its columns. The slots keep no
// members, so they depend on no order among themselves. What they do share is the process: the
// numeric locale, which must not leak into numbers read or written, and the environment variables,
// which the switch test clears before and after use.
Q_DECLARE_METATYPE(automation::Step)
Q_DECLARE_METATYPE(automation::DocumentActivity)
Q_DECLARE_METATYPE(automation::BenchProgress)

class AutomationTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this slot once before the others. It only warns, so the run still goes ahead
    // on a machine without the locale, where the exact-text checks can no longer reveal a comma
    // slipping in.
    void initTestCase()
    {
        // The application object took the environment's locale: make sure the
        // test really runs where printf would write a comma.
        char text[16];
        // snprintf follows the C library's numeric locale, so its output shows which decimal sign
        // printf-style code would write in this process.
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        if (QByteArray(text) != "1,5")
            qWarning("the German locale is not installed; the lines are checked under %s", text);
    }

    // Positions in a script carry meaning, so a separator always yields an entry on both of its
    // sides: one comma alone gives two entries, and a trailing comma adds an empty last one.
    void splitKeepsEmptyEntries()
    {
        QCOMPARE(splitScript("pause,,F8"), (QStringList{"pause", "", "F8"}));
        QCOMPARE(splitScript(""), QStringList{""});
        QCOMPARE(splitScript(","), (QStringList{"", ""}));
        QCOMPARE(splitScript("a,"), (QStringList{"a", ""}));
    }

    // The argument column is what remains after the matched word. Words that take a value match as
    // prefixes, others only as the whole entry, and whatever matches nothing becomes a KeySequence
    // carrying the full entry.
    void matching_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("argument");
        // The two popup words differ by one letter before the "=", so the sign has to be part of
        // the match: "save-popup=" cannot claim "save-popups=a.png".
        QTest::newRow("popups") << "save-popups=a.png" << Step::SavePopups << "a.png";
        QTest::newRow("popup") << "save-popup=b.png" << Step::SavePopup << "b.png";
        QTest::newRow("popups, nothing after") << "save-popups=" << Step::SavePopups << "";
        QTest::newRow("press") << "press-Ctrl+B" << Step::Press << "Ctrl+B";
        QTest::newRow("browse-wait whole") << "browse-wait" << Step::BrowseWait << "";
        // A whole-entry word with one extra letter is not cut down to the word. The entry falls
        // through to KeySequence with nothing removed.
        QTest::newRow("browse-wait and more") << "browse-waitX" << Step::KeySequence << "browse-waitX";
        // Here the remainder "-now" is handed on as the argument, in contrast to browse-wait
        // above, which refuses trailing text.
        QTest::newRow("filters-open is a prefix") << "filters-open-now" << Step::FiltersOpen << "-now";
        QTest::newRow("empty entry") << "" << Step::KeySequence << "";
        QTest::newRow("case counts") << "Pause" << Step::KeySequence << "Pause";
        QTest::newRow("pause") << "pause" << Step::Pause << "";
        QTest::newRow("upright") << "upright-vertical" << Step::Upright << "vertical";
        QTest::newRow("highlights") << "highlights=opposed" << Step::Highlights << "opposed";
        QTest::newRow("film") << "film=kodak_gold_200" << Step::Film << "kodak_gold_200";
        QTest::newRow("update-download") << "update-download" << Step::UpdateDownload << "";
        QTest::newRow("dock-strip") << "dock-strip" << Step::DockStrip << "";
        QTest::newRow("a key") << "Ctrl+Shift+F" << Step::KeySequence << "Ctrl+Shift+F";
    }
    // Step and argument are compared separately, because a wrong prefix length would still give
    // the right step but a damaged argument.
    void matching()
    {
        QFETCH(QString, entry);
        QFETCH(Step, step);
        QFETCH(QString, argument);
        const ScriptEntry matched = matchEntry(entry);
        QCOMPARE(matched.step, step);
        QCOMPARE(matched.argument, argument);
    }

    void exportOptions()
    {
        // With no option text, the format comes from the file suffix regardless of case, and the
        // other fields keep their defaults. Format 1 stands for both JPEG spellings, 2 for PNG,
        // and 0 for TIFF as well as for a name without a suffix.
        ExportOptions o = exportOptionsFrom("/tmp/out.JPG", QString());
        QCOMPARE(o.format, 1);
        QCOMPARE(o.quality, 95);
        QVERIFY(o.colorSpace.empty());
        QCOMPARE(o.longEdge, 0);
        QVERIFY(o.camera && o.border && o.location);
        QCOMPARE(o.ppi, 0);
        QCOMPARE(o.sharpen, 0);
        QCOMPARE(exportFormatFor("a.jpeg"), 1);
        QCOMPARE(exportFormatFor("a.PNG"), 2);
        QCOMPARE(exportFormatFor("a.tif"), 0);
        QCOMPARE(exportFormatFor("noSuffix"), 0);

        // Entries apply from left to right, so quality ends at 70 rather than 80, and the
        // unreadable second long= replaces 2048 with 0 instead of being ignored. The empty entry
        // and the unknown key change nothing.
        o = exportOptionsFrom("a.tif", "long=2048,,quality=80,space=Display P3,camera=false,gps=0,ppi=240,"
                                       "sharpen=2,border=false,bogus=1,quality=70,long=x");
        QCOMPARE(o.format, 0);
        QCOMPARE(o.longEdge, 0); // a later key wins; "x" reads as 0
        QCOMPARE(o.quality, 70);
        QCOMPARE(QString::fromStdString(o.colorSpace), QStringLiteral("Display P3"));
        QVERIFY(o.camera);    // only "0" switches camera data off
        QVERIFY(!o.location); // "0" does
        QVERIFY(!o.border);   // text reads as the integer 0
        QCOMPARE(o.ppi, 240);
        QCOMPARE(o.sharpen, 2);
        // The border value is read as an integer and any tested nonzero number turns it on, so 2
        // works here while the word "false" above read as 0 and turned it off.
        QVERIFY(exportOptionsFrom("a.png", "border=2").border);
    }

    // One step multiplies the zoom by 1.5, and the result is the number of whole steps that fit in
    // the requested value: 1.5 x 1.5 = 2.25 gives 2, while 2 lies between the first and second
    // step and gives 1.
    void zoomSteps_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("steps");
        QTest::newRow("1.5") << "1.5" << 1;
        // The value is 1e-10 short of 1.5, inside the tolerance, so a rounding error does not cost
        // a step. 1.49 is far outside it and yields none.
        QTest::newRow("within 1e-9") << "1.4999999999" << 1;
        QTest::newRow("1.49 stays fitted") << "1.49" << 0;
        QTest::newRow("2") << "2" << 1;
        QTest::newRow("2.25") << "2.25" << 2;
        QTest::newRow("3.375") << "3.375" << 3;
        QTest::newRow("not a number") << "near" << 0;
        // An infinite value would never be reached by multiplying, so the count stops at 64.
        QTest::newRow("endless") << "inf" << 64;
    }
    void zoomSteps()
    {
        QFETCH(QString, value);
        QFETCH(int, steps);
        QCOMPARE(zoomInSteps(value), steps);
    }

    void editValues()
    {
        // Fields are separated by "|" in the order name, parts, group. An empty parts field must
        // give an empty list, not a list holding one empty string.
        SavePreset preset = savePresetFrom("Name||");
        QCOMPARE(preset.name, QStringLiteral("Name"));
        QVERIFY(preset.parts.isEmpty());
        QVERIFY(preset.group.isEmpty());
        preset = savePresetFrom("Warm|film,,paper|Mine");
        QCOMPARE(preset.parts, (QStringList{"film", "paper"}));
        QCOMPARE(preset.group, QStringLiteral("Mine"));
        // QCOMPARE treats a null and an empty QString as equal, so this asks for no group text
        // without fixing which of the two is returned.
        QCOMPARE(savePresetFrom("Only").group, QString());

        // The empty entry between the semicolons is dropped, which leaves three picks. The size is
        // checked first because a failing QCOMPARE leaves the slot, so the indexing below never
        // runs on a shorter vector.
        const std::vector<WhitePick> picks = whitePicksFrom("auto;0.5,0.25;;0.7");
        QCOMPARE(picks.size(), size_t(3));
        QVERIFY(picks[0].automatic);
        QCOMPARE(picks[1].point, (PointD{0.5, 0.25}));
        QCOMPARE(picks[2].point, (PointD{0.7, 0})); // a missing part is 0

        // A stroke is stricter than a white pick: a point needs exactly two coordinates. "bad" has
        // one and "0.3,0.4,0.5" has three, so both are skipped and the outer two points remain in
        // order.
        const std::optional<SpotStroke> spot = spotStrokeFrom("heal:0.02:0.1,0.2;bad;0.3,0.4,0.5;0.6,0.7");
        QVERIFY(spot);
        QCOMPARE(spot->mode, QStringLiteral("heal"));
        QCOMPARE(spot->radius, 0.02);
        QCOMPARE(spot->points, (std::vector<PointD>{{0.1, 0.2}, {0.6, 0.7}}));
        // The outer layout must have exactly three colon-separated fields. Two or four reject the
        // whole value, unlike a bad point, which is only left out.
        QVERIFY(!spotStrokeFrom("heal:0.02"));
        QVERIFY(!spotStrokeFrom("heal:0.02:0.1,0.2:x"));

        // The first two numbers are the center and the last two the size in whole units. Three
        // numbers give no value at all rather than a size with a zero side.
        const std::optional<LoupeValue> loupe = loupeFrom("0.5,0.25,640,480");
        QVERIFY(loupe);
        QCOMPARE(loupe->center, (PointD{0.5, 0.25}));
        QCOMPARE(loupe->size, QSize(640, 480));
        QVERIFY(!loupeFrom("0.5,0.5,640"));

        // Matching is exact and case-sensitive, and a word that is not recognised falls back to
        // scope 0, the same result as "film".
        QCOMPARE(randomizeScopeFrom("everything"), 2);
        QCOMPARE(randomizeScopeFrom("paper"), 1);
        QCOMPARE(randomizeScopeFrom("Paper"), 0);
        QCOMPARE(randomizeScopeFrom("film"), 0);
    }

    // s is -1 after an even number of samples and 2 after an odd one.
    void benchEdits()
    {
        Recipe start;
        start.highlights = 10;
        // The edit adds s - 3, so sample 0 gives 10 - 4 = 6 and sample 1 gives 10 - 1 = 9. Both
        // calls start from the same recipe because the edited copy is returned and start is left
        // alone.
        QCOMPARE(benchEdit(start, "highlights", 0, 5000, 0).recipe.highlights, 6.0);
        QCOMPARE(benchEdit(start, "highlights", 1, 5000, 0).recipe.highlights, 9.0);
        start.clarity = 50;
        // Clarity moves the other way by 3 + s: 50 + 5 = 55 after one sample and 50 + 2 = 52 after
        // two. From 99 the sum would be 104, which is held at 100.
        QCOMPARE(benchEdit(start, "clarity", 1, 5000, 0).recipe.clarity, 55.0);
        QCOMPARE(benchEdit(start, "clarity", 2, 5000, 0).recipe.clarity, 52.0);
        start.clarity = 99;
        QCOMPARE(benchEdit(start, "clarity", 1, 5000, 0).recipe.clarity, 100.0); // clamped
        start.sharpening.amount = 1;
        QCOMPARE(benchEdit(start, "sharpen", 0, 5000, 0).recipe.sharpening.amount, 3.0);

        // From 4.98 the upward step passes the limit and is held at 5. Feeding that result back in
        // shows that a run already at the limit stays there instead of wrapping or turning round.
        start.exposureEV = 4.98;
        Recipe up = benchEdit(start, "exposureUp", 0, 5000, 0).recipe;
        QCOMPARE(up.exposureEV, 5.0);
        QCOMPARE(benchEdit(up, "exposureUp", 1, 5000, 0).recipe.exposureEV, 5.0);
        start.exposureEV = 0;
        // Even samples subtract 0.05 and odd ones add 0.08, so two successive edits do not cancel
        // but leave a net change of 0.03.
        QCOMPARE(benchEdit(start, "exposure", 4, 5000, 0).recipe.exposureEV, -0.05);
        QCOMPARE(benchEdit(start, "exposure", 3, 5000, 0).recipe.exposureEV, 0.08);

        // The default edit walks brightness and exposure round by n mod 4.
        QCOMPARE(benchEdit(start, "", 0, 5000, 0).recipe.brightness, 0.01);
        // Steps 1 and 3 move exposure by equal and opposite amounts, as 0 and 2 do for brightness,
        // so a full round of four has no net drift.
        QCOMPARE(benchEdit(start, "", 1, 5000, 0).recipe.exposureEV, 0.05);
        QCOMPARE(benchEdit(start, "", 2, 5000, 0).recipe.brightness, -0.01);
        QCOMPARE(benchEdit(start, "", 3, 5000, 0).recipe.exposureEV, -0.05);

        // An unknown name is not an error: the recipe comes back equal to the input and no white
        // balance change is flagged.
        const BenchEdit unknown = benchEdit(start, "nonesuch", 1, 5000, 0);
        QVERIFY(!unknown.whiteBalance);
        QVERIFY(unknown.recipe == start);
        QVERIFY(benchEdit(start, "refine", 1, 5000, 0).recipe == start); // no mask, nothing

        // The last two arguments are the current temperature and tint. White balance edits return
        // their result beside the recipe and set a flag, so a caller has to look at whiteBalance
        // before using these two numbers.
        BenchEdit tint = benchEdit(start, "tint", 0, 5200, 148);
        QVERIFY(tint.whiteBalance);
        QCOMPARE(tint.temperature, 5200.0);
        QCOMPARE(tint.tint, 145.0);
        QCOMPARE(benchEdit(start, "tint", 1, 5200, 148).tint, 150.0);
        // Only the temperature moves, by 120 for this odd sample; the tint of 3 is passed through
        // so that the pair can be applied together.
        const BenchEdit warmer = benchEdit(start, "temperature", 1, 5200, 3);
        QVERIFY(warmer.whiteBalance);
        QCOMPARE(warmer.temperature, 5320.0);
        QCOMPARE(warmer.tint, 3.0);

        // Luma: five straight curves when there are none, the middle at
        // 0.51 + 0.005 s; from a three-point curve, its middle + 0.01 + 0.005 s.
        start.noFilm = true;
        // With noFilm set, the curves go into rawCurves and curves stays empty. For sample 0 the
        // middle is 0.51 - 0.005 = 0.505, and the other channels, such as rgb, stay straight.
        const Recipe luma = benchEdit(start, "luma", 0, 5000, 0).recipe;
        QVERIFY(luma.rawCurves && !luma.curves);
        QCOMPARE(luma.rawCurves->luma, (PointCurve{{0, 0}, {0.5, 0.505}, {1, 1}}));
        QCOMPARE(luma.rawCurves->rgb, straightPointCurve());
        // The earlier result is fed back, so the existing three-point curve is moved rather than
        // rebuilt: 0.505 + 0.01 + 0.005 x 2 = 0.525.
        const Recipe again = benchEdit(luma, "luma", 1, 5000, 0).recipe;
        QCOMPARE(again.rawCurves->luma[1].y, 0.505 + 0.01 + 0.01);

        // The same edit name writes to a different field depending on noFilm: filmBasic with film,
        // digital without. In both cases sample 0 adds 3 - 1 = 2.
        start.noFilm = false;
        QCOMPARE(benchEdit(start, "contrast", 0, 5000, 0).recipe.filmBasic.contrast, 2.0);
        start.noFilm = true;
        QCOMPARE(benchEdit(start, "contrast", 0, 5000, 0).recipe.digital.contrast, 2.0);
    }

    // An 8 x 8 picture whose grey at (x, y) is 10 x + y: the samples at
    // (0, 0), (4, 0), (0, 4), (4, 4) are 0, 40, 4, 44; sorted 0 4 40 44.
    void levels()
    {
        // A QImage made from a size starts with undefined pixels, so the loop below writes all 64.
        // The largest grey is 10 x 7 + 7 = 77, which fits a byte.
        QImage image(8, 8, QImage::Format_Grayscale8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                image.scanLine(y)[x] = uchar(10 * x + y);
        const std::optional<LevelStatistics> stats = levelStatistics(image);
        QVERIFY(stats);
        // The mean is (0 + 4 + 40 + 44) / 4 = 22. The percentiles pick actual samples by integer
        // index, so with an even count p50 is the upper middle value, 40, and not the average of 4
        // and 40.
        QCOMPARE(stats->mean, 22.0);
        QCOMPARE(stats->p10, 0);  // index 4/10 = 0
        QCOMPARE(stats->p50, 40); // index 2
        QCOMPARE(stats->p90, 44); // index 36/10 = 3
        QCOMPARE(levelLine(0.5, *stats), QByteArray("level EV 0.50 mean 22.00 p10 0 p50 40 p90 44\n"));
        // A null image has no samples to average or index, so the result is an empty optional
        // rather than zeros.
        QVERIFY(!levelStatistics(QImage()));
    }

    void lines()
    {
        // The first time, 100, is left out. The rest sort to 10 20 30 40, and index 4 / 2 = 2
        // picks 30 as the median; the number in brackets counts the times used.
        QCOMPARE(renderStatisticsLine({100, 30, 10, 20, 40}),
                 QByteArray("renders after the first: median 30.0 ms, fastest 10.0, slowest 40.0 (4)\n"));
        // Two times remain, 8 and 12.25, and index 1 picks the larger. 12.25 is exact in binary,
        // so one decimal is a true tie and rounds to the even digit, 12.2.
        QCOMPARE(renderStatisticsLine({100, 12.25, 8}),
                 QByteArray("renders after the first: median 12.2 ms, fastest 8.0, slowest 12.2 (2)\n"));
        // With only the first render there is nothing to summarise, and the empty line keeps a
        // caller from printing a median of no values.
        QVERIFY(renderStatisticsLine({100}).isEmpty());
        QCOMPARE(finalExposureLine(-0.3), QByteArray("final exposureEV -0.3000\n"));
        QCOMPARE(geometryLine(1.234, std::nullopt), QByteArray("geometry: straighten 1.23, crop none\n"));
        QCOMPARE(geometryLine(0, QRectF(0.125, 0.25, 0.5, 0.625)),
                 QByteArray("geometry: straighten 0.00, crop 0.1250 0.2500 0.5000 0.6250\n"));
        // The title's middle dot has to come out as the same bytes as in this literal, and the
        // time is rounded to a whole number, 412.6 to 413, rather than cut off.
        QCOMPARE(statusLine(QStringLiteral("Film Edit · Gold 200"), 412.6),
                 QByteArray("Film Edit · Gold 200  413 ms\n"));
        QCOMPARE(fullQualityLine(QSize(1200, 800), 250),
                 QByteArray("full quality: 1200x800 shown, 250 ms after the zoom\n"));
        QCOMPARE(fullQualityLine(std::nullopt, 90),
                 QByteArray("full quality: not used, 90 ms after the zoom\n"));
        QCOMPARE(fullQualityRegionLine(QRectF(0.25, 0.5, 0.125, 0.0625)),
                 QByteArray("full quality region 0.250000 0.500000 0.125000 0.062500\n"));
        QCOMPARE(detailEditLine(2, 180), QByteArray("edit 2: full quality again 180 ms after it\n"));
        // Bytes are divided by one million, not by 1024 x 1024, and rounded: 812.4 becomes 812 and
        // 1400.6 becomes 1401.
        QCOMPARE(memoryLine(812.4e6, 1400.6e6), QByteArray("memory: 812 MB in use, 1401 MB at the most\n"));
        QCOMPARE(pickLine(1, 5234.56, -3.456), QByteArray("pick 1: 5234.6 K, tint -3.46\n"));
        QCOMPARE(printPickLine(0.1234, -0.5, QStringLiteral("Ready")),
                 QByteArray("print pick: Y 0.123 M -0.500 (Ready)\n"));
        // The JSON text is passed on as it is. The backslashes belong only to the C++ literal and
        // are not part of the line.
        QCOMPARE(modeLine(2, 1, R"({"noFilm":true})"), QByteArray("mode 2: wb=1 {\"noFilm\":true}\n"));
        QCOMPARE(randomizedLine("{}"), QByteArray("randomized: {}\n"));
        QCOMPARE(pointFrom("1.5,2.25"), (PointD{1.5, 2.25})); // C-locale reading too
    }

    // The document column decides readiness together with the benchmark state, while the ticks
    // needed depend on the benchmark alone: normally 3, but 1 once a drag run has its recipe and
    // at least one sample.
    void readiness_data()
    {
        QTest::addColumn<DocumentActivity>("document");
        QTest::addColumn<BenchProgress>("bench");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<int>("needed");
        // These flags are set by position; the one true value is imageShown, without which the
        // document would never count as ready. Reordering the members would silently change this
        // base, from which the variants below are copied.
        const DocumentActivity quiet{false, false, false, true, false, false};
        DocumentActivity decoding = quiet;
        decoding.decoding = true;
        DocumentActivity wbDecode = decoding;
        wbDecode.whiteBalanceRedecode = true;
        DocumentActivity pending = quiet;
        pending.renderPending = true;
        DocumentActivity rendering = quiet;
        rendering.rendering = true;
        DocumentActivity noImage = quiet;
        noImage.imageShown = false;
        DocumentActivity job = quiet;
        job.jobRunning = true;
        const BenchProgress none;
        // The last two numbers are the samples taken and the samples wanted, so these states stand
        // before the first sample, in the middle and at the end of a run of five.
        const BenchProgress dragFirst{true, true, 0, 5};
        const BenchProgress dragMid{true, true, 2, 5};
        const BenchProgress dragDone{true, true, 5, 5};
        const BenchProgress dragBeforeRecipe{true, false, 2, 5};
        QTest::newRow("quiet") << quiet << none << true << 3;
        QTest::newRow("decoding") << decoding << none << false << 3;
        // A render in progress blocks even in the middle of a drag, where a merely pending one is
        // tolerated. The job row shows the same for a running job.
        QTest::newRow("rendering") << rendering << dragMid << false << 1;
        QTest::newRow("no image") << noImage << none << false << 3;
        QTest::newRow("job") << job << dragMid << false << 1;
        QTest::newRow("pending") << pending << none << false << 3;
        // The drag benchmark tolerates a pending re-render while it samples...
        QTest::newRow("drag pending") << pending << dragFirst << true << 3;
        QTest::newRow("drag pending mid") << pending << dragMid << true << 1;
        // Once 5 of 5 samples are taken the tolerance ends, so the closing steps wait for the last
        // render, though they still need only one ready tick.
        QTest::newRow("drag pending done") << pending << dragDone << false << 1;
        // ...and a white-balance decode only after its first sample.
        QTest::newRow("drag wb first") << wbDecode << dragFirst << false << 3;
        QTest::newRow("drag wb mid") << wbDecode << dragMid << true << 1;
        // The exception covers only decodes marked as white balance ones. A plain decode blocks
        // although the drag is in the same state as in the row above.
        QTest::newRow("drag full decode") << decoding << dragMid << false << 1;
        QTest::newRow("drag wb done") << wbDecode << dragDone << false << 1;
        // Two samples are recorded, but without the recipe flag they count for nothing: the decode
        // blocks and three ticks are needed.
        QTest::newRow("drag before recipe") << wbDecode << dragBeforeRecipe << false << 3;
    }
    void readiness()
    {
        QFETCH(DocumentActivity, document);
        QFETCH(BenchProgress, bench);
        QFETCH(bool, ready);
        QFETCH(int, needed);
        QCOMPARE(automation::isReady(document, bench), ready);
        QCOMPARE(automation::readyTicksNeeded(bench), needed);
        // A step that asks for -10 waits 13 ready ticks; any unready tick starts over.
        int ticks = -10;
        // Starting below zero is how a longer wait is expressed. Each ready tick adds one, so
        // going from -10 to the usual 3 takes exactly 13 calls.
        int count = 0;
        while (ticks < 3) {
            ticks = automation::nextReadyTicks(ticks, true);
            ++count;
        }
        QCOMPARE(count, 13);
        QCOMPARE(automation::nextReadyTicks(7, false), 0);
    }

    // The keys column is written in sorted order, and values[i] belongs to keys[i], so a new row
    // needs both lists equally long and in that order.
    void metaWriteArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<QStringList>>("values");
        QTest::newRow("two fields") << "title=Harbour;keywords=boat|sea" << false
                                    << QStringList{"keywords", "title"}
                                    << QList<QStringList>{{"boat", "sea"}, {"Harbour"}};
        // The final "!" is taken off before the fields are read, so the value is "3" and not "3!".
        QTest::newRow("forced") << "rating=3!" << true << QStringList{"rating"} << QList<QStringList>{{"3"}};
        // The key is present with an empty list, which differs from the key being absent. Below,
        // an empty part between two others does stay in the list.
        QTest::newRow("nothing after =")
            << "caption=" << false << QStringList{"caption"} << QList<QStringList>{{}};
        QTest::newRow("= in a value")
            << "title=a=b" << false << QStringList{"title"} << QList<QStringList>{{"a=b"}};
        QTest::newRow("empty parts kept")
            << "keywords=a||b" << false << QStringList{"keywords"} << QList<QStringList>{{"a", "", "b"}};
        // A repeated key replaces the earlier list instead of adding to it, so "one" is gone.
        QTest::newRow("last list wins, empty entries dropped")
            << ";title=one;;title=two;" << false << QStringList{"title"} << QList<QStringList>{{"two"}};
        QTest::newRow("only the bang") << "!" << true << QStringList{} << QList<QStringList>{};
    }
    void metaWriteArguments()
    {
        QFETCH(QString, argument);
        QFETCH(bool, force);
        QFETCH(QStringList, keys);
        QFETCH(QList<QStringList>, values);
        const MetaWrite write = metaWriteFrom(argument);
        QCOMPARE(write.force, force);
        // Sorting keeps the comparison independent of the order in which the container returns its
        // keys. Comparing the keys before the values also makes sure that each lookup below finds
        // an entry that exists.
        QStringList got = write.fields.keys();
        got.sort();
        QCOMPARE(got, keys);
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(write.fields.value(keys[i]), values[i]);
    }

    void stepArguments()
    {
        // highlights= drops every "!"; filmic-fill= reads hue and amount.
        QVERIFY(quickEntry("highlights=filmic!") && !quickEntry("highlights=filmic"));
        QCOMPARE(highlightModeFrom("filmic!"), QStringLiteral("filmic"));
        QCOMPARE(highlightModeFrom("fil!mic"), QStringLiteral("filmic"));
        // The second argument says whether the entry was quick. When it is true the "!" is removed
        // before the split at ":", so "40!" reads as 40.
        FillEdit fill = fillEditFrom("210.5:40!", true);
        QCOMPARE(fill.hue, 210.5);
        QCOMPARE(fill.amount, 40.0);
        fill = fillEditFrom("30", false);
        QCOMPARE(fill.hue, 30.0);
        QCOMPARE(fill.amount, 0.0);
        fill = fillEditFrom("x:5!", false); // not quick: the "!" stays and the amount does not read
        QCOMPARE(fill.hue, 0.0);
        QCOMPARE(fill.amount, 0.0);

        // open-time= waits 2500 ms without "|", else the number (0 when it is not one).
        OpenTime open = openTimeFrom("/p/a.dng");
        QCOMPARE(open.picture, QStringLiteral("/p/a.dng"));
        QCOMPARE(open.waitMs, 2500);
        QCOMPARE(openTimeFrom("/p/a.dng|300").waitMs, 300);
        QCOMPARE(openTimeFrom("/p/a.dng|soon").waitMs, 0);
        // Everything behind the first "|" counts as the wait, and with a second bar in it that is
        // not a number, so the 9 is not picked up.
        QCOMPARE(openTimeFrom("/p/a.dng||9").waitMs, 0);

        // popup-type= presses Return only for a final "!".
        PopupTyping typing = popupTypingFrom("Nikon!");
        QCOMPARE(typing.text, QStringLiteral("Nikon"));
        QVERIFY(typing.pressReturn);
        // The text ends at the first "!" wherever it stands, so "kon" is lost, yet Return depends
        // on the last character, which is not "!" here.
        typing = popupTypingFrom("Ni!kon");
        QCOMPARE(typing.text, QStringLiteral("Ni"));
        QVERIFY(!typing.pressReturn);
        typing = popupTypingFrom("Nikon");
        QCOMPARE(typing.text, QStringLiteral("Nikon"));
        QVERIFY(!typing.pressReturn);

        QCOMPARE(rulesFrom(";"), QStringList{});
        QCOMPARE(rulesFrom("stars>=3;;camera:Nikon"), (QStringList{"stars>=3", "camera:Nikon"}));
        // The split happens at the first "=" only, so a value may itself contain the sign.
        const Assignment form = assignmentFrom("title=x=y");
        QCOMPARE(form.key, QStringLiteral("title"));
        QCOMPARE(form.value, QStringLiteral("x=y"));
        QCOMPARE(assignmentFrom("nothing").value, QString());

        // Zero, negative and unreadable pauses all fall back to 40 ms, as does an unset switch, so
        // a sweep never runs without a pause. The smallest accepted value is 1.
        for (const char *bad : {"0", "-3", "fast", ""})
            QCOMPARE(sweepPauseMs(QString::fromLatin1(bad)), 40);
        QCOMPARE(sweepPauseMs(std::nullopt), 40);
        QCOMPARE(sweepPauseMs(QStringLiteral("1")), 1);
    }

    void stepLines()
    {
        // The field list sits between two spaces, so an empty list leaves both of them. Codes 0, 1
        // and 3 have words of their own, and the out-of-range 7 and -1 read as failed.
        QCOMPARE(metaWriteLine(0, false, {}, "done"), QByteArray("meta-write: written  done\n"));
        QCOMPARE(metaWriteLine(1, false, {"title", "caption"}, "changed elsewhere"),
                 QByteArray("meta-write: conflict title,caption changed elsewhere\n"));
        QCOMPARE(metaWriteLine(0, true, {}, "ok"), QByteArray("meta-write: written (to a sidecar)  ok\n"));
        QCOMPARE(metaWriteLine(3, false, {}, "x"), QByteArray("meta-write: skipped  x\n"));
        QCOMPARE(metaWriteLine(7, false, {}, "x"), QByteArray("meta-write: failed  x\n"));
        QCOMPARE(metaWriteLine(-1, false, {}, "x"), QByteArray("meta-write: failed  x\n"));

        // The chain stops growing at 300 characters; the line shows 160.
        QString chain;
        // An entry is 11 characters up to w9 and 12 from w10 on. Ten short and sixteen long ones
        // make 110 + 192 = 302, after which further calls add nothing; the limit is tested before
        // appending, so the chain may overshoot by less than one entry.
        for (int i = 0; i < 100; ++i)
            addToChain(chain, QStringLiteral("QWidget"), QStringLiteral("w%1").arg(i));
        QVERIFY(chain.size() >= 300 && chain.size() < 300 + 12);
        QVERIFY(chain.startsWith(QStringLiteral("QWidget/w0 QWidget/w1 ")));
        SweepPoint point;
        point.y = -3;
        point.hit = QStringLiteral("-");
        point.firstTop = 120;
        point.enabled = 4;
        point.popup = true;
        point.chain = chain;
        const QByteArray line = sweepLine(point);
        // The member named hit is printed inside the brackets, while the text after "hit=" is the
        // chain. modal was not set above and prints as its default, 0.
        QVERIFY(line.startsWith("sweep y=-3 under [-] first=120 enabled=4 modal=0 popup=1 hit=QWidget/w0 "));
        // The length is the fixed prefix plus 160 characters of chain plus the newline, so the cut
        // applies to the chain alone and the line still ends properly.
        QCOMPARE(
            line.size(),
            qsizetype(QByteArray("sweep y=-3 under [-] first=120 enabled=4 modal=0 popup=1 hit=").size() +
                      160 + 1));
        QVERIFY(line.endsWith('\n'));
    }

    void switches()
    {
        const char *names[] = {"HALVEX_BENCH_DRAG",        "HALVEX_BENCH_SLIDER",
                               "HALVEX_BENCH_LEVELS",      "HALVEX_DETAIL_EDITS",
                               "HALVEX_TEST_SEARCH",       "HALVEX_TEST_PICK_HOVER",
                               "HALVEX_TEST_COLLECTION",   "HALVEX_TEST_DUST_VIEW",
                               "HALVEX_TEST_DUST_REVIEW",  "HALVEX_TEST_PREVIEW_PRESET",
                               "HALVEX_TEST_STRIP",        "HALVEX_TEST_BUSY",
                               "HALVEX_TEST_ONWHITE",      "HALVEX_TEST_STALE",
                               "HALVEX_TEST_BEFORE_TITLE", "HALVEX_SWEEP_MS"};
        // Variables inherited from the shell would make the checks for unset switches fail, so all
        // of them are removed first. A switch added to the checks below needs its name in this
        // list too.
        for (const char *name : names)
            qunsetenv(name);
        testswitches::Automation a = testswitches::automation();
        QVERIFY(!a.benchDrag && a.benchSlider.isEmpty() && !a.benchLevels && !a.detailEdits && !a.search);
        QVERIFY(!a.pickHover && !a.collection && !a.dustView && !a.dustReview && !a.previewPreset);
        QVERIFY(!a.strip && !a.busy && !a.onWhite && !a.stale && !a.beforeTitle && !a.sweepMs);

        qputenv("HALVEX_BENCH_DRAG", "1");
        qputenv("HALVEX_BENCH_SLIDER", "clarity");
        qputenv("HALVEX_BENCH_LEVELS", "");
        qputenv("HALVEX_DETAIL_EDITS", "5");
        qputenv("HALVEX_TEST_SEARCH", "grain");
        qputenv("HALVEX_TEST_PICK_HOVER", "0.5,0.5");
        qputenv("HALVEX_TEST_COLLECTION", "Best");
        qputenv("HALVEX_TEST_DUST_VIEW", "1");
        qputenv("HALVEX_TEST_DUST_REVIEW", "1");
        qputenv("HALVEX_TEST_PREVIEW_PRESET", "1");
        qputenv("HALVEX_TEST_STRIP", "/tmp/strip.png");
        qputenv("HALVEX_TEST_BUSY", "1");
        qputenv("HALVEX_TEST_ONWHITE", "/tmp/white.png");
        // The environment is read anew on each call, so the struct has to be fetched again after
        // the variables change; the earlier copy keeps its old values.
        a = testswitches::automation();
        QVERIFY(a.benchDrag && a.benchLevels && a.dustView && a.dustReview && a.previewPreset && a.busy);
        QCOMPARE(a.benchSlider, QStringLiteral("clarity"));
        // This switch is converted to a number on reading, whereas the optional ones below are
        // kept as text and left for their users to parse.
        QCOMPARE(a.detailEdits, std::optional<int>(5));
        QCOMPARE(a.search, std::optional<QString>("grain"));
        QCOMPARE(a.pickHover, std::optional<QString>("0.5,0.5"));
        QCOMPARE(a.collection, std::optional<QString>("Best"));
        QCOMPARE(a.strip, std::optional<QString>("/tmp/strip.png"));
        QCOMPARE(a.onWhite, std::optional<QString>("/tmp/white.png"));
        qputenv("HALVEX_TEST_STALE", "");
        qputenv("HALVEX_TEST_BEFORE_TITLE", "Another title");
        qputenv("HALVEX_SWEEP_MS", "5");
        a = testswitches::automation();
        QVERIFY(a.stale);
        QCOMPARE(a.beforeTitle, std::optional<QString>("Another title"));
        // The raw text goes through the same parser as a script value, which checks the path from
        // the variable to the pause in milliseconds.
        QCOMPARE(sweepPauseMs(a.sweepMs), 5);
        // A set but unreadable count gives 0 inside the optional, which stays distinct from the
        // empty optional of an unset variable.
        qputenv("HALVEX_DETAIL_EDITS", "many");
        QCOMPARE(testswitches::automation().detailEdits, std::optional<int>(0));
        for (const char *name : names)
            qunsetenv(name);
    }
};

// This main creates a QCoreApplication only, so no display is needed; QImage works without a GUI
// application. The moc include after it is required because the Q_OBJECT class is defined in a
// source file rather than a header.
QTEST_GUILESS_MAIN(AutomationTest)
#include "tst_automation.moc"
