// The motion page's viewer, transport bar and grading panel on the scripted
// Motion document: the frame's fit and probe, the timecodes, and the panel's
// edit path, visibility rules and mappings.

#include "tests/motion/MotionDocumentRig.h"

#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/ValueSlider.h"
#include "ui/motion/FrameFit.h"
#include "ui/motion/MotionCanvas.h"
#include "ui/motion/MotionInspector.h"
#include "ui/motion/TransportBar.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <limits>

namespace {

// Searches the whole widget tree below `panel` and returns null when no name matches. The `&&`
// means `nth` counts down only on a slider whose name fits, so 0 gives the first match and 1 the
// second. Where several sliders share a name, as "Amount" may, the default takes the first in
// child order.
ParamSlider *sliderNamed(QWidget *panel, const QString &name, int nth = 0)
{
    for (ParamSlider *s : panel->findChildren<ParamSlider *>())
        if (s->name() == name && nth-- == 0)
            return s;
    return nullptr;
}

// The row whose label reads `name` (ToggleRow, Choice or StockPicker).
template <class Row> Row *rowNamed(QWidget *panel, const QString &name)
{
    // `Row` is a template parameter, so `row->template findChildren` needs the extra keyword for
    // the compiler to read the `<` as a template argument list. A row matches when any label
    // inside it has the exact text, not just its first one, and hidden rows are found too.
    for (Row *row : panel->findChildren<Row *>())
        for (QLabel *label : row->template findChildren<QLabel *>())
            if (label->text() == name)
                return row;
    return nullptr;
}

// Looks up by key because the key stays fixed while the title changes: the section keyed "Negative
// Exposure" can be titled "Exposure", and "Log Input" gains a suffix.
Section *sectionKeyed(QWidget *panel, const QString &key)
{
    for (Section *s : panel->findChildren<Section *>())
        if (s->key() == key)
            return s;
    return nullptr;
}

// The text must match in full, so rewording a link in the panel makes this return null.
LinkButton *linkNamed(QWidget *panel, const QString &text)
{
    for (LinkButton *b : panel->findChildren<LinkButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Tests the widget's own hidden flag instead of `isVisible()`. Most panels here are built without
// ever being shown, which makes `isVisible()` false for all their children. A widget inside a
// hidden parent still counts as shown, so tests of a collapsed group ask the parent. A null
// pointer gives false.
bool shown(const QWidget *w)
{
    return w && !w->isHidden();
}

} // namespace

// Qt Test runs the private slots, and a slot ending in `_data` supplies the rows for the slot it
// is named after. The panel tests share one path: change a control as a user would, let
// `rig.idle()` return, then read the result from the document's look and from the refreshed
// controls. Each test builds its own document or rig, so none depends on another having run.
class TestMotionPage : public QObject {
    Q_OBJECT

private slots:
    // --- viewer ---
    void frameFit_data()
    {
        QTest::addColumn<QSize>("clip");
        QTest::addColumn<int>("turns");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<QSize>("render");
        QTest::addColumn<QRectF>("rect");
        // The view is 1000 × 600 and the expected rectangles keep 20 px free at the tighter sides,
        // leaving 960 × 560. UHD scales by the smaller of 960/3840 = 0.25 and 560/2160 ≈ 0.259,
        // which gives 960 × 540 at (20, 30).
        QTest::newRow("UHD at ratio 1")
            << QSize(3840, 2160) << 0 << 1.0 << QSize(960, 540) << QRectF(20, 30, 960, 540);
        // The rectangle stays in logical pixels while the render size counts device pixels, so a
        // ratio of 2 doubles 960 × 540 to 1920 × 1080.
        QTest::newRow("UHD at ratio 2")
            << QSize(3840, 2160) << 0 << 2.0 << QSize(1920, 1080) << QRectF(20, 30, 960, 540);
        // The render size stops at the clip's own 640 × 360. Enlarging to 960 × 540 is left to
        // drawing, since a larger render would add no detail.
        QTest::newRow("small clip drawn enlarged, rendered at its size")
            << QSize(640, 360) << 0 << 1.0 << QSize(640, 360) << QRectF(20, 30, 960, 540);
        // Turned, the picture is 2160 × 3840 and its height limits it: 560/3840 gives 315 × 560 on
        // screen. The render size stays 560 × 315 because the frame is rendered unturned and
        // rotated when drawn.
        QTest::newRow("quarter turn keeps the clip's orientation")
            << QSize(3840, 2160) << 1 << 1.0 << QSize(560, 315) << QRectF(343, 20, 315, 560);
    }
    void frameFit()
    {
        QFETCH(QSize, clip);
        QFETCH(int, turns);
        QFETCH(double, dpr);
        QFETCH(QSize, render);
        QFETCH(QRectF, rect);
        const auto layout = fitFrame(clip.width(), clip.height(), turns, QSizeF(1000, 600), dpr);
        QVERIFY(layout);
        QCOMPARE(layout->renderSize, render);
        // Centring 315 px in 1000 px starts at 342.5, so both rectangles are rounded to whole
        // pixels before they are compared; that edge rounds to 343.
        QCOMPARE(layout->rect.toRect(), rect.toRect());
        // A clip without a width has no aspect ratio to fit, so the result is empty rather than a
        // degenerate rectangle.
        QVERIFY(!fitFrame(0, 2160, 0, QSizeF(1000, 600), 1));
    }

    // Turns run clockwise, so after one turn the clip's origin sits at the top right of the drawn
    // frame. After two turns the top left shows the clip's far corner, and after three its top
    // right, (3840, 0). The later checks reuse the one-turn rectangle, which is enough because
    // corners map to corners whatever the rectangle's shape.
    void quarterTurnProbesTheFramesCorners()
    {
        const auto layout = fitFrame(3840, 2160, 1, QSizeF(1000, 600), 1);
        QVERIFY(layout);
        const QRectF r = layout->rect;
        QCOMPARE(clipPointAt(*layout, r.topRight(), 3840, 2160, 1), QPointF(0, 0));
        QCOMPARE(clipPointAt(*layout, r.bottomLeft(), 3840, 2160, 1), QPointF(3840, 2160));
        QCOMPARE(clipPointAt(*layout, r.topLeft(), 3840, 2160, 2), QPointF(3840, 2160));
        QCOMPARE(clipPointAt(*layout, r.topLeft(), 3840, 2160, 3), QPointF(3840, 0));
        // The frame's edges belong to it, as the corner checks show, but half a pixel beyond the
        // left edge there is no clip point at all.
        QVERIFY(!clipPointAt(*layout, r.topLeft() - QPointF(0.5, 0), 3840, 2160, 1));
    }

    void viewerAsksForItsRenderSizeAndProbes()
    {
        MotionRig rig;
        ClipInfo uhd = MotionScript::defaultClip();
        uhd.width = 3840;
        uhd.height = 2160;
        rig.script->clips["/clips/uhd.mov"] = uhd;
        MotionCanvas canvas(*rig.doc);
        canvas.resize(1000, 600);
        canvas.show();
        // The canvas has to be on screen before the size it asks for and its mouse handling can be
        // observed.
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        QVERIFY(shown(canvas.openButtonWidget()));
        QVERIFY(!canvas.frameLayout());

        QVERIFY(rig.open("/clips/uhd.mov"));
        QVERIFY(rig.idle());
        QVERIFY(!shown(canvas.openButtonWidget()));
        QVERIFY(!rig.script->requests.empty());
        // The last request is the one that counts, as earlier ones may have been made for another
        // size. At a device pixel ratio of 1 it equals the first row of the fit test.
        QCOMPARE(rig.script->requests.back().size, QSize(960, 540));
        QCOMPARE(canvas.frameLayout()->rect, QRectF(20, 30, 960, 540));

        // The scripted frame is 4 × 2 codes: a point near the clip's origin
        // lies on it and gets a readout; leaving the viewer clears it.
        QTest::mouseMove(&canvas, QPoint(20, 30));
        QTRY_VERIFY(!rig.doc->probeReadout().isEmpty());
        // The leave event is sent by hand, because moving a simulated pointer off the widget is
        // not dependable on every platform.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&canvas, &leave);
        QVERIFY(rig.doc->probeReadout().isEmpty());

        // Exporting: the bar shows the document's progress.
        rig.script->holdExport = true;
        rig.doc->exportTo(QDir::temp().filePath("motion-page-export.mov"));
        QTRY_VERIFY(shown(canvas.exportBarWidget()));
        // The bar counts in thousandths, so 1000 corresponds to the label's 100%.
        QTRY_COMPARE(canvas.exportProgressBar()->value(), 1000);
        QCOMPARE(canvas.exportPercentLabel()->text(), QStringLiteral("100%"));
        rig.doc->cancelExport();
        rig.script->holdExport = false;
        QTRY_VERIFY(!rig.doc->isExporting());
        QTRY_VERIFY(!shown(canvas.exportBarWidget()));
    }

    void noticeIsDismissedOnlyByAPressOnIt()
    {
        MotionRig rig;
        rig.script->openErrors["/clips/bad.mov"] = "bad.mov: no video stream";
        MotionCanvas canvas(*rig.doc);
        canvas.resize(800, 500);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        // The clip is expected to fail, so the test calls the document directly and waits for the
        // notice instead of for an opened clip.
        rig.doc->open("/clips/bad.mov");
        QTRY_VERIFY(!rig.doc->noticeText().isEmpty());
        // `repaint()` paints at once, whereas `update()` would only schedule it, so the notice has
        // been drawn when its rectangle is read on the next line.
        canvas.repaint();
        const QRectF pill = canvas.noticeRectangle();
        QVERIFY(!pill.isEmpty());
        // The pill hangs from the bottom edge: in a canvas 500 px high it ends 44 px above it, at
        // 456.
        QCOMPARE(pill.bottom(), 500.0 - 44);
        // A press in the corner misses the pill and must leave the notice standing; only the
        // second press, at the pill's centre, clears it.
        QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!rig.doc->noticeText().isEmpty());
        QTest::mouseClick(&canvas, Qt::LeftButton, {}, pill.center().toPoint());
        QVERIFY(rig.doc->noticeText().isEmpty());
    }

    // --- transport bar ---
    void timecodes_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("text");
        // The fields are minutes, seconds and frames. 10.5 × 23.976 = 251.7, so frame 251 is
        // shown; counting 24 frames to the second, 251 is 10 seconds and 11 frames.
        QTest::newRow("23.976 fps at 10.5 s") << 10.5 << 23.976 << "00:10:11";
        // Minutes run past 59 without carrying into an hours field: 112500 frames at 25 a second
        // are 4500 seconds, shown as 75:00:00.
        QTest::newRow("75 minutes are not hours") << 4500.0 << 25.0 << "75:00:00";
        // 0.4 would round to zero frames a second and leave nothing to divide by, so at least one
        // is used. 3 × 0.4 = 1.2 gives frame 1, which reads as one second.
        QTest::newRow("a rate below one counts one frame a second") << 3.0 << 0.4 << "00:01:00";
    }
    void timecodes()
    {
        QFETCH(double, seconds);
        QFETCH(double, fps);
        QFETCH(QString, text);
        // The time is floored to a frame that has already begun, so a timecode never names a frame
        // the playhead has not reached.
        QCOMPARE(transportTimecode(static_cast<long long>(std::floor(seconds * fps)), fps), text);
    }

    void transportFollowsTheDocument()
    {
        MotionRig rig;
        TransportBar bar(*rig.doc);
        QVERIFY(!bar.playButton()->isEnabled());
        QVERIFY(!bar.scrubberSlider()->isEnabled());
        // Without a clip the scrubber keeps a tiny maximum above zero, so its range is not empty.
        QCOMPARE(bar.scrubberSlider()->maximum(), 0.001);
        QCOMPARE(bar.timeText()->text(), QStringLiteral("00:00:00"));
        QCOMPARE(bar.durationText()->text(), QStringLiteral("00:00:00"));

        ClipInfo ntsc = MotionScript::defaultClip();
        ntsc.frameRate = 23.976;
        ntsc.duration = 20;
        rig.script->clips["/clips/ntsc.mov"] = ntsc;
        ClipInfo unknown = MotionScript::defaultClip();
        unknown.frameRate = 0;
        rig.script->clips["/clips/unknown.mov"] = unknown;

        QVERIFY(rig.open("/clips/ntsc.mov"));
        QVERIFY(bar.playButton()->isEnabled());
        QSignalSpy seeks(rig.doc.get(), &MotionDocument::timeChanged);
        // Emitting `moved` stands in for a drag. The document takes the new time, and its change
        // signal brings the bar's text and handle up to date.
        emit bar.scrubberSlider()->moved(10.5);
        QCOMPARE(rig.doc->playhead(), 10.5);
        const int afterSeek = seeks.count();
        QCOMPARE(bar.timeText()->text(), QStringLiteral("00:10:11"));
        QCOMPARE(bar.scrubberSlider()->value(), 10.5);
        QCOMPARE(seeks.count(), afterSeek); // the refresh did not seek again

        // The play icon is redrawn when playback starts but not on the ticks that follow, which
        // would otherwise repaint it for each frame. The count is taken just before `play()` so
        // that earlier redraws do not matter.
        const int before = bar.iconRedraws();
        rig.doc->play();
        QCOMPARE(bar.iconRedraws(), before + 1);
        rig.script->advance(0.1);
        rig.doc->tick();
        rig.doc->tick();
        QCOMPARE(bar.iconRedraws(), before + 1);
        rig.doc->pause();

        QVERIFY(rig.open("/clips/unknown.mov"));
        QVERIFY(rig.idle());
        // With a frame rate of 0 the bar still has to show sensible times, so whole seconds are
        // used here: they read the same at any fallback rate, with 00 in the frame field.
        rig.doc->seek(2.0);
        QCOMPARE(bar.timeText()->text(), QStringLiteral("00:02:00"));
        QCOMPARE(bar.durationText()->text(), QStringLiteral("00:10:00"));
    }

    // --- grading panel ---
    void aChangeWritesOneLookAndTheRefreshNone()
    {
        MotionRig rig;
        MotionInspector panel(*rig.doc, 0);
        QSignalSpy changed(rig.doc.get(), &MotionDocument::changed);
        // Refreshing copies the document into the controls. If those updates were emitted as
        // edits, they would come back as changes and as undo steps, so both counts have to stay at
        // zero.
        panel.refresh();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(rig.steps(), std::size_t(0));

        ParamSlider *shadows = sliderNamed(&panel, "Shadows");
        QVERIFY(shadows);
        QVERIFY(shadows->toolTip().contains("Darkroom name: Shadow density (currently 0.00)."));
        // The slider runs in hundredths of the recipe value: 40 is stored as 0.4, and the refresh
        // turns it back into 40. The tooltip quotes the recipe's number, so it moves from 0.00 to
        // 0.40.
        shadows->setValueAndEmit(40);
        QVERIFY(rig.idle());
        QCOMPARE(rig.steps(), std::size_t(1));
        QCOMPARE(rig.doc->currentLook().recipe.shadows, 0.4);
        QVERIFY(shadows->toolTip().contains("(currently 0.40)."));
        QCOMPARE(shadows->value(), 40.0);
    }

    void darkroomVocabularyNamesTheSliders()
    {
        // The second constructor argument picks the vocabulary. With 0 the sliders carry
        // photographic names and the tooltip gives the darkroom one; with 1 the two change places.
        MotionRig rig;
        MotionInspector panel(*rig.doc, 1);
        QVERIFY(sliderNamed(&panel, "Midtone density"));
        QVERIFY(sliderNamed(&panel, "Grade"));
        QVERIFY(sliderNamed(&panel, "Yellow filter"));
        QVERIFY(sliderNamed(&panel, "Midtone density")->toolTip().contains("Photographic name: Brightness"));
    }

    // Each row pairs a film and a paper with what the panel should then offer. The paper picker
    // follows whether printing is on, not whether the switch is there: the slide film shows the
    // switch but hides the picker. The white balance column covers both the Temperature slider and
    // the "Reset color" link.
    void stockVisibility_data()
    {
        QTest::addColumn<QString>("film");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<bool>("printSwitch");
        QTest::addColumn<bool>("printing");
        QTest::addColumn<bool>("paperPicker");
        QTest::addColumn<bool>("whiteBalance");
        QTest::addColumn<QString>("exposureTitle");
        QTest::newRow("negative") << "kodak_gold_200"
                                  << "kodak_portra_endura" << true << true << true << true
                                  << "Negative Exposure";
        // The switch stays so that printing can be switched on again.
        QTest::newRow("slide") << "kodak_ektachrome_100"
                               << "kodak_portra_endura" << true << false << false << true << "Exposure";
        QTest::newRow("instant") << "instant_color"
                                 << "kodak_portra_endura" << false << false << false << true << "Exposure";
        QTest::newRow("black-and-white paper")
            << "bw_pan_400"
            << "bw_fibre_paper" << true << true << true << false << "Negative Exposure";
    }
    void stockVisibility()
    {
        QFETCH(QString, film);
        QFETCH(QString, paper);
        QFETCH(bool, printSwitch);
        QFETCH(bool, printing);
        QFETCH(bool, paperPicker);
        QFETCH(bool, whiteBalance);
        QFETCH(QString, exposureTitle);
        MotionRig rig;
        // The stocks are set before the panel exists, so this checks the state the constructor
        // builds and not just a later refresh.
        rig.edit([&](MotionLook &l) {
            l.recipe.filmStock = film.toStdString();
            l.recipe.printStock = paper.toStdString();
        });
        MotionInspector panel(*rig.doc, 0);
        auto *print = rowNamed<ToggleRow>(&panel, "Print on paper");
        QCOMPARE(shown(print), printSwitch);
        // The row is read even where the switch is hidden, as for the instant film, so the panel
        // must keep it and hide it rather than leave it out.
        QCOMPARE(print->isChecked(), printing);
        QCOMPARE(shown(rowNamed<StockPicker>(&panel, "Paper")), paperPicker);
        QCOMPARE(shown(sliderNamed(&panel, "Temperature")), whiteBalance);
        QCOMPARE(shown(linkNamed(&panel, "Reset color")), whiteBalance);
        QCOMPARE(sectionKeyed(&panel, "Negative Exposure")->title(), exposureTitle);
        if (film == "kodak_ektachrome_100") {
            // The recipe stores the opposite of the switch: turning printing on writes an explicit
            // `false` into `scanFilm`, and the paper picker appears. The second click turns
            // printing off again and the switch has to survive it.
            print->click();
            QVERIFY(rig.idle());
            QCOMPARE(rig.doc->currentLook().recipe.scanFilm, std::optional<bool>(false));
            QVERIFY(shown(rowNamed<StockPicker>(&panel, "Paper")));
            print->click();
            QVERIFY(rig.idle());
            QVERIFY(shown(print));
        }
    }

    void referencePaperAndFilters()
    {
        MotionRig rig;
        // Pairs a black-and-white film with a color paper, so the paper differs from the film's
        // reference and the link has something to offer. Once clicked, the two agree and the link
        // hides.
        rig.edit([](MotionLook &l) {
            l.recipe.filmStock = "bw_pan_400";
            l.recipe.printStock = "kodak_portra_endura";
        });
        MotionInspector panel(*rig.doc, 0);
        LinkButton *reference = linkNamed(&panel, "Use this film's reference paper");
        QVERIFY(shown(reference));
        reference->click();
        QVERIFY(rig.idle());
        QCOMPARE(rig.doc->currentLook().recipe.printStock, std::string("bw_fibre_paper"));
        QVERIFY(!shown(reference));

        auto *filter = rowNamed<Choice>(&panel, "Filter");
        QVERIFY(shown(filter));
        // Entry 0 stands for no filter and carries an empty value; entry 1 is the first real one,
        // `yellow_8`.
        QCOMPARE(filter->value().toString(), QString());
        filter->setIndex(1);
        QVERIFY(rig.idle());
        QCOMPARE(rig.doc->currentLook().recipe.lensFilter, std::optional<std::string>("yellow_8"));
        filter->setIndex(0);
        QVERIFY(rig.idle());
        QVERIFY(!rig.doc->currentLook().recipe.lensFilter); // None clears rather than storing ""
    }

    void autoExposureHandsOverTheMeteredValue()
    {
        MotionRig rig;
        MotionInspector panel(*rig.doc, 0);
        // The readout has no name to search by, so it is found by the text it shows without a
        // clip. That must happen before the clip is opened, when the text changes; the pointer
        // stays good afterwards.
        QLabel *readout = nullptr;
        for (QLabel *l : panel.findChildren<QLabel *>())
            if (l->text() == "Meters when a clip is open")
                readout = l;
        QVERIFY(readout);
        QVERIFY(rig.open("/clips/a.mov"));
        QVERIFY(rig.doc->meteredExposure());
        // Copied before auto exposure is switched off, so the comparison below does not depend on
        // the document still holding a metered value then.
        const double metered = *rig.doc->meteredExposure();
        QCOMPARE(readout->text(), *rig.doc->meteredExposure() == 0
                                      ? QStringLiteral("The clip fits this film's highlights as shot")
                                      : QStringLiteral("Pulled %1 EV to hold the clip's highlights")
                                            .arg(QString::asprintf("%+.2f", metered)));
        // Switching auto off writes the metered value into the manual exposure, so the picture
        // keeps its brightness and the user goes on from there. The readout hides because it no
        // longer describes what is applied.
        rowNamed<ToggleRow>(&panel, "Auto exposure")->click();
        QVERIFY(rig.idle());
        QVERIFY(!rig.doc->currentLook().recipe.autoExposure);
        QCOMPARE(rig.doc->currentLook().recipe.exposureEV, metered);
        QVERIFY(readout->isHidden());
    }

    // The rows fit a scale with grade 115 at the centre. The positive half falls from 115 to 50
    // for every film, and the negative half climbs from 115 to the film's softest grade. A softest
    // grade of 115 or less would leave the negative half empty or reversed, so 180 takes its
    // place.
    void contrastMapsThePaperGrade_data()
    {
        QTest::addColumn<double>("softest");
        QTest::addColumn<double>("atMinus100");
        QTest::addColumn<double>("atPlus100");
        QTest::newRow("softest 180") << 180.0 << 180.0 << 50.0;
        QTest::newRow("softest 150") << 150.0 << 150.0 << 50.0;
        QTest::newRow("softest 115 uses 180") << 115.0 << 180.0 << 50.0;
        QTest::newRow("softest 90 uses 180") << 90.0 << 180.0 << 50.0;
    }
    void contrastMapsThePaperGrade()
    {
        QFETCH(double, softest);
        QFETCH(double, atMinus100);
        QFETCH(double, atPlus100);
        // A copy of the pack whose Gold 200 has the softest grade asked for.
        QTemporaryDir folder;
        const QString source = makeAppData().packs;
        const QString packs = folder.filePath("packs");
        QVERIFY(QDir().mkpath(packs));
        for (const QString &name : QDir(source).entryList({"*.json"}, QDir::Files))
            QVERIFY(QFile::copy(source + "/" + name, packs + "/" + name));
        QFile gold(packs + "/kodak_gold_200.json");
        QVERIFY(gold.open(QIODevice::ReadOnly));
        QJsonObject stock = QJsonDocument::fromJson(gold.readAll()).object();
        gold.close();
        stock["gradeSoftest"] = softest;
        stock["gradeDefault"] = 100;
        // A copied file keeps its source's permissions, so a read-only pack could not be
        // overwritten. Removing the copy first lets `open` create a new file, and the `&&`
        // guarantees that order.
        QVERIFY(gold.remove() && gold.open(QIODevice::WriteOnly));
        gold.write(QJsonDocument(stock).toJson());
        gold.close();

        // A look saved in the settings could carry over into the new document, so it is removed
        // before the document is constructed.
        appSettings()->remove("motionLook");
        auto script = std::make_shared<MotionScript>();
        AppData data = makeAppData();
        data.packs = packs;
        // Built by hand instead of through the rig, because the pack folder has to be swapped
        // before the document is constructed.
        MotionDocument doc(data, scriptedServices(script));
        MotionLook look = doc.currentLook();
        look.recipe.filmStock = "kodak_gold_200";
        doc.setLook(look);
        doc.editHistory().commit();
        MotionInspector panel(doc, 0);
        ParamSlider *contrast = sliderNamed(&panel, "Contrast");
        QVERIFY(contrast);
        contrast->setValueAndEmit(-100);
        QCOMPARE(doc.currentLook().recipe.grade, atMinus100);
        contrast->setValueAndEmit(100);
        QCOMPARE(doc.currentLook().recipe.grade, atPlus100);
        QCOMPARE(contrast->value(), 100.0);
        // The reset value is the film's default grade: 15 ÷ 0.65 shown.
        QVERIFY(std::abs(contrast->slider()->value() - 100) < 1e-9);
        // On the positive half one slider unit is worth 0.65 of a grade, so 15 ÷ 0.65 ≈ 23.08
        // lowers 115 by 15 to 100. The softest grade plays no part there, so the check holds for
        // all four rows.
        contrast->setValueAndEmit(15 / 0.65);
        QVERIFY(std::abs(doc.currentLook().recipe.grade - 100) < 1e-9);
        QVERIFY(std::isfinite(contrast->value()));
        doc.editHistory().commit();
    }

    void temperatureAndTintStoreFilterShifts()
    {
        MotionRig rig;
        MotionInspector panel(*rig.doc, 0);
        // Both sliders scale by −0.4: 50 becomes −20 on the yellow filter and −25 becomes +10 on
        // the magenta one. The look is read without waiting, so the edit must reach the document
        // during the call itself.
        sliderNamed(&panel, "Temperature")->setValueAndEmit(50);
        QCOMPARE(rig.doc->currentLook().recipe.filterShiftY, -20.0);
        sliderNamed(&panel, "Tint")->setValueAndEmit(-25);
        QCOMPARE(rig.doc->currentLook().recipe.filterShiftM, 10.0);
        QVERIFY(rig.idle());
    }

    void effectsGroupsAndResetAsOneStep()
    {
        MotionRig rig;
        MotionInspector panel(*rig.doc, 0);
        auto *bloom = rowNamed<ToggleRow>(&panel, "Bloom");
        ParamSlider *bloomAmount = sliderNamed(&panel, "Amount");
        QVERIFY(bloom && bloomAmount);
        QVERIFY(!bloom->isChecked());
        // The whole group is hidden through its container, which leaves the slider's own hidden
        // flag unset. That is why the parent is asked and `shown()` is not used.
        QVERIFY(bloomAmount->parentWidget()->isHidden());
        bloom->click();
        QVERIFY(rig.idle());
        QVERIFY(!bloomAmount->parentWidget()->isHidden());
        bloomAmount->setValueAndEmit(150);
        QVERIFY(rig.idle());
        QCOMPARE(rig.doc->currentLook().effects.bloom.amount, 150.0);
        rowNamed<ToggleRow>(&panel, "Halation")->click();
        QVERIFY(rig.idle());
        auto *blend = rowNamed<Choice>(&panel, "Blend");
        blend->setIndex(2);
        QVERIFY(rig.idle());
        QCOMPARE(rig.doc->currentLook().effects.bloom.blend, std::string("add"));

        const std::size_t before = rig.steps();
        linkNamed(&panel, "Reset effects")->click();
        QVERIFY(rig.idle());
        // The edits above changed several fields in two effect groups, yet the reset has to be a
        // single undo step, so that one undo brings them all back.
        QCOMPARE(rig.steps(), before + 1);
        QCOMPARE(rig.doc->currentLook().effects, defaultMotionLook().effects);
        QVERIFY(!bloom->isChecked());
        QVERIFY(bloomAmount->parentWidget()->isHidden());
        // The slider is now inside a hidden group but must be refreshed all the same, or it would
        // show 150 when Bloom is next switched on.
        QCOMPARE(bloomAmount->value(), defaultMotionLook().effects.bloom.amount);

        // An unknown blend selects nothing.
        rig.edit([](MotionLook &l) { l.effects.bloom.blend = "multiply"; });
        QCOMPARE(blend->combo->currentIndex(), -1);
    }

    void logInputAndExport()
    {
        MotionRig rig;
        MotionInspector panel(*rig.doc, 0);
        QSignalSpy movie(&panel, &MotionInspector::exportRequested);
        auto *format = rowNamed<Choice>(&panel, "Format");
        QCOMPARE(format->combo->itemText(0), QStringLiteral("From the file"));
        // "From the file" comes first and eleven log formats follow it.
        QCOMPARE(format->combo->count(), 12);
        QPushButton *exportMovie = nullptr;
        for (QPushButton *b : panel.findChildren<QPushButton *>())
            if (b->text() == "Export…")
                exportMovie = b;
        QVERIFY(exportMovie && !exportMovie->isEnabled());

        QVERIFY(rig.open("/clips/a.mov"));
        QVERIFY(rig.showFrame());
        QVERIFY(format->combo->itemText(0).startsWith("From the file ("));
        // Entry 0 means the file decides, so the log types sit one place further down: entry 3
        // stores type 2. Going back to entry 0 clears the optional instead of storing a type.
        format->setIndex(3); // Apple Log
        QVERIFY(rig.idle());
        QCOMPARE(rig.doc->currentLook().format, std::optional<video::LogType>(2));
        QCOMPARE(sectionKeyed(&panel, "Log Input")->title(),
                 QStringLiteral("Log Input · ") + QString::fromStdString(video::logTypeShortName(2)));
        format->setIndex(0);
        QVERIFY(rig.idle());
        QVERIFY(!rig.doc->currentLook().format);

        QVERIFY(exportMovie->isEnabled());
        // The panel's part ends with the signal; the spy was attached before the click so that it
        // is counted.
        exportMovie->click();
        QCOMPARE(movie.count(), 1);

        auto *display = rowNamed<Choice>(&panel, "For");
        // A stored value without a matching entry leaves the list with no selection, so the panel
        // does not claim a display the look does not hold.
        rig.edit([](MotionLook &l) { l.display = 2; });
        QCOMPARE(display->combo->currentIndex(), -1);
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included at
// the end here; without it `Q_OBJECT` would fail to link.
QTEST_MAIN(TestMotionPage)
#include "tst_motion_page.moc"
