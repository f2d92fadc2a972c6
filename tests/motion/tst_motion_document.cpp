// The Motion document on scripted services, with its real motion thread:
// the saved look, opening clips, the render road, the per-clip looks and
// histories, the resets, metering and the pixel probe.

#include "MotionDocumentRig.h"

#include "film/AutoPrint.h"
#include "motion/ClipMetering.h"
#include "platform/AppSettings.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

// Each test builds its own MotionRig, changes the document, waits, and then checks both the
// document and what the script recorded. Rendering happens on another thread, so a count read
// before rig.idle() could miss work still on its way.
class TestMotionDocument : public QObject {
    Q_OBJECT

private slots:
    void savedLookKeepsOnlyTheFilm_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QString>("film");
        QTest::addColumn<double>("grade");

        // The saved look differs from the defaults in exposure, shadows, grade and format as well
        // as in film, so the test can tell which of them come back. Grade 90 must not: 105 is the
        // default for bw_pan_400.
        MotionLook saved;
        saved.recipe.filmStock = "bw_pan_400";
        saved.recipe.printStock = "bw_fibre_paper";
        saved.recipe.exposureEV = 1.5;
        saved.recipe.shadows = 0.4;
        saved.recipe.grade = 90;
        saved.format = 4;
        QTest::newRow("saved look: its film with that film's grade")
            << QJsonDocument(motionLookToJson(saved)).toJson(QJsonDocument::Compact) << "bw_pan_400" << 105.0;
        // A setting that cannot be read as a JSON object falls back to the default film and its
        // grade of 115.
        QTest::newRow("not JSON") << QByteArray("{nope") << "kodak_portra_800" << 115.0;
        QTest::newRow("a JSON array") << QByteArray("[1,2]") << "kodak_portra_800" << 115.0;
        // The unknown name is kept as saved instead of being replaced by the default film; the
        // grade is then 115.
        QTest::newRow("a film that cannot be loaded")
            << QByteArray(R"({"recipe":{"filmStock":"no_such_film"}})") << "no_such_film" << 115.0;
    }
    void savedLookKeepsOnlyTheFilm()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QString, film);
        QFETCH(double, grade);
        // The setting must be stored before the rig is made, because the document is expected to
        // hold the look from it as soon as it exists.
        appSettings()->setValue("motionLook", setting);
        MotionRig rig(true);
        const MotionLook &l = rig.doc->currentLook();
        QCOMPARE(QString::fromStdString(l.recipe.filmStock), film);
        QCOMPARE(l.recipe.grade, grade);
        QCOMPARE(l.recipe.exposureEV, 0.0);
        QCOMPARE(l.recipe.shadows, 0.0);
        QVERIFY(!l.format);
        QCOMPARE(rig.doc->statusText(), QString("Open a log clip to begin"));
    }

    void rendersOnlyWithAClipAndAViewSize()
    {
        MotionRig rig;
        // Both calls would ask for a render if a clip were open; without one they must leave the
        // motion thread with nothing to draw.
        rig.doc->setViewSize(QSize(32, 18));
        rig.doc->setShowLog(true);
        QVERIFY(rig.idle());
        QCOMPARE(rig.script->renders.load(), 0);

        QSignalSpy changed(rig.doc.get(), &MotionDocument::changed);
        QVERIFY(rig.open("/clips/a.mov"));
        QVERIFY(changed.count() >= 2); // opening, opened
        QVERIFY(rig.idle());
        QCOMPARE(rig.script->renders.load(), 0); // the view size went with the open
        // One zero side is enough to make the size unusable, even with a clip open.
        rig.doc->setViewSize(QSize(0, 18));
        QVERIFY(rig.idle());
        QCOMPARE(rig.script->renders.load(), 0);

        QSignalSpy frames(rig.doc.get(), &MotionDocument::frameChanged);
        QVERIFY(rig.showFrame(QSize(32, 18)));
        QCOMPARE(rig.script->renders.load(), 1);
        QCOMPARE(frames.count(), 1);
        QCOMPARE(rig.doc->picture().size(), QSize(32, 18));
        QCOMPARE(rig.doc->gradeMilliseconds(), 1.5);
        const FrameRequest &r = rig.script->requests.back();
        QCOMPARE(r.mode, 1);
        // The request names its format outright, in agreement with its log type, although this
        // test never picked one.
        QVERIFY(r.format && *r.format == r.logType);

        // The same size again asks for nothing.
        rig.doc->setViewSize(QSize(32, 18));
        QVERIFY(rig.idle());
        QCOMPARE(rig.script->renders.load(), 1);

        // An unchanged picture keeps the one shown.
        rig.script->unchangedPicture = true;
        rig.doc->setShowLog(false);
        QVERIFY(rig.idle());
        QCOMPARE(rig.script->renders.load(), 2);
        QCOMPARE(frames.count(), 1);
        QVERIFY(!rig.doc->picture().isNull());
    }

    void changesDuringARenderCollapseIntoOne()
    {
        MotionRig rig;
        QVERIFY(rig.open("/clips/a.mov"));
        // With the gate closed the first render is held, so the ten edits below arrive while it is
        // in progress.
        rig.script->gated = true;
        rig.doc->setViewSize(QSize(32, 18));
        for (int i = 1; i <= 10; ++i)
            rig.edit([i](MotionLook &l) { l.recipe.brightness = i; });
        rig.script->gate.release(1);
        QVERIFY(QTest::qWaitFor([&] { return rig.script->renders.load() == 1; }, 5000));
        // More permits than needed are released, so any surplus renders could run and be counted.
        // Eleven requests (the view size and ten edits) must end as two renders: the one held and
        // a single repeat.
        rig.script->gate.release(10);
        QVERIFY(rig.idle());
        QCOMPARE(rig.script->renders.load(), 2);
        // The repeat is built from the newest state.
        QCOMPARE(rig.script->requests.back().recipe.brightness, 10.0);
    }

    void answersForAnEarlierClipAreDropped_data()
    {
        QTest::addColumn<bool>("failing");
        // Both rows follow the same course; they differ in whether the repeat render delivers a
        // picture or fails.
        QTest::newRow("a picture") << false;
        QTest::newRow("an error") << true;
    }
    void answersForAnEarlierClipAreDropped()
    {
        QFETCH(bool, failing);
        MotionRig rig;
        QVERIFY(rig.open("/clips/a.mov"));
        rig.script->gated = true;
        // The first render is left to succeed, and the error is set up to start with the second,
        // which is the repeat asked for below.
        if (failing) {
            rig.script->renderError = "The clip has no frame there.";
            rig.script->failFromRender = 2;
        }
        // This render of a.mov stops at the gate, so the open that follows is issued while its
        // answer is still due.
        rig.doc->setViewSize(QSize(32, 18));
        rig.doc->open("/clips/b.mov");
        // A repeat, asked for a.mov while b.mov is opening: it reaches the
        // motion thread behind the open.
        rig.edit([](MotionLook &l) { l.recipe.brightness = 5; });
        rig.script->gate.release(10);
        QVERIFY(QTest::qWaitFor([&] { return rig.doc->clipFile() == "/clips/b.mov"; }, 5000));
        QVERIFY(rig.idle());
        // Both renders belong to a.mov, as generation 1 shows. Their answers arrive after b.mov
        // was asked for, so neither may become its picture or current frame.
        QCOMPARE(rig.script->renders.load(), 2);
        QCOMPARE(rig.script->requests.back().generation, 1);
        QVERIFY(rig.doc->picture().isNull());
        QVERIFY(!rig.doc->currentFrame());
        // Its error still reaches the page.
        QCOMPARE(rig.doc->noticeText(), failing ? QString("The clip has no frame there.") : QString());
    }

    void renderFailureKeepsThePicture()
    {
        MotionRig rig;
        QVERIFY(rig.open("/clips/a.mov"));
        QVERIFY(rig.showFrame());
        // The picture is kept as a QImage value, so the later comparison is between images and
        // does not depend on the document still holding the same object.
        const QImage shown = rig.doc->picture();
        QSignalSpy status(rig.doc.get(), &MotionDocument::statusChanged);
        rig.script->renderError = "The clip has no frame there.";
        // Moving to another frame asks for a new render, which now fails. The failure is reported
        // through one statusChanged while the earlier picture stays on show.
        rig.doc->seek(3);
        QVERIFY(rig.idle());
        QCOMPARE(rig.doc->noticeText(), QString("The clip has no frame there."));
        QCOMPARE(rig.doc->picture(), shown);
        QCOMPARE(status.count(), 1);
        rig.doc->dismissNotice();
        QVERIFY(rig.doc->noticeText().isEmpty());
    }

    void statusAfterRendersAtMostEvery300ms()
    {
        MotionRig rig;
        QVERIFY(rig.open("/clips/a.mov"));
        // The spy starts after the open, so signals from opening the clip are not counted.
        QSignalSpy status(rig.doc.get(), &MotionDocument::statusChanged);
        // Time here is the script's own clock, in seconds, so the test does not depend on real
        // delays. The first frame after this second signals at once.
        rig.script->advance(1.0);
        QVERIFY(rig.showFrame());
        QCOMPARE(status.count(), 1);
        // Only 0.2 s have passed since the last signal, so this render stays silent. The next step
        // brings the gap to 0.4 s, above the 0.3 s limit, and the count becomes 2.
        rig.script->advance(0.2);
        rig.doc->seek(1);
        QVERIFY(rig.idle());
        QCOMPARE(status.count(), 1);
        rig.script->advance(0.2);
        rig.doc->seek(2);
        QVERIFY(rig.idle());
        QCOMPARE(status.count(), 2);
    }

    void openingTexts_data()
    {
        QTest::addColumn<int>("bitDepth");
        QTest::addColumn<QString>("notice");
        // Only a depth known to be below 10 bits is questioned here; 0 stands for unknown and must
        // not raise the warning.
        QTest::newRow("8-bit") << 8
                               << "This clip is 8-bit; log footage is recorded in 10-bit. Is it a log clip?";
        QTest::newRow("depth unknown") << 0 << "";
        QTest::newRow("10-bit") << 10 << "";
    }
    void openingTexts()
    {
        QFETCH(int, bitDepth);
        QFETCH(QString, notice);
        MotionRig rig;
        ClipInfo info = MotionScript::defaultClip();
        info.bitDepth = bitDepth;
        // The script stores a copy under this path, and it has to be there before the open looks
        // it up.
        rig.script->clips["/clips/a.mov"] = info;
        QVERIFY(rig.open("/clips/a.mov"));
        QCOMPARE(rig.doc->noticeText(), notice);
        // The path is filled in before description() builds the expected status text, since the
        // clip held by the document was opened from that path.
        info.path = "/clips/a.mov";
        QCOMPARE(rig.doc->statusText(), QString::fromStdString(info.description()));
        QCOMPARE(rig.script->sound.last(), QString("clip /clips/a.mov 1"));
    }

    void failedOpenKeepsTheOpenClip()
    {
        MotionRig rig;
        QVERIFY(rig.open("/clips/a.mov"));
        // This edit marks the look of a.mov, so a failed open that reset or swapped it would be
        // noticed below.
        rig.edit([](MotionLook &l) { l.recipe.exposureEV = 1; });
        rig.script->openErrors["/clips/bad.jpg"] = "bad.jpg: it has no video track";
        QSignalSpy status(rig.doc.get(), &MotionDocument::statusChanged);
        rig.doc->open("/clips/bad.jpg");
        // The opening state is set within the open() call itself, before the motion thread has
        // answered, so it can be checked without waiting.
        QVERIFY(rig.doc->isOpening());
        QVERIFY(QTest::qWaitFor([&] { return !rig.doc->isOpening(); }, 5000));
        QCOMPARE(rig.doc->noticeText(), QString("bad.jpg: it has no video track"));
        // Starting and failing together give one statusChanged.
        QCOMPARE(status.count(), 1);
        QCOMPARE(rig.doc->clipFile(), QString("/clips/a.mov"));
        QCOMPARE(rig.doc->currentLook().recipe.exposureEV, 1.0);
    }

    void eachClipKeepsItsLookAndHistory()
    {
        MotionRig rig;
        QVERIFY(rig.open("/clips/a.mov"));
        rig.edit([](MotionLook &l) {
            l.recipe.exposureEV = 1.25;
            l.recipe.grade = 90;
        });
        rig.edit([](MotionLook &l) { l.effects.glow.enabled = true; });
        // A codec change is no history step, which is why three edits leave two steps.
        rig.edit([](MotionLook &l) { l.codec = HEVC10; });
        const MotionLook gradedA = rig.doc->currentLook();
        QCOMPARE(rig.steps(), std::size_t(2));

        QVERIFY(rig.open("/clips/b.mov"));
        const MotionLook &b = rig.doc->currentLook();
        // A clip opened for the first time takes over film, paper, effects and codec from the look
        // in use, but starts with neutral exposure, the film's default grade and an empty history.
        // So the 1.25 and 90 set for a.mov must not appear here.
        QCOMPARE(b.recipe.filmStock, gradedA.recipe.filmStock);
        QCOMPARE(b.recipe.printStock, gradedA.recipe.printStock);
        QVERIFY(b.effects == gradedA.effects);
        QCOMPARE(b.recipe.exposureEV, 0.0);
        QCOMPARE(b.recipe.grade, rig.doc->defaultGrade());
        QCOMPARE(b.codec, int(HEVC10));
        QCOMPARE(rig.steps(), std::size_t(0));
        // An edit of its own for b.mov, looked for again at the end after switching away and back.
        rig.edit([](MotionLook &l) { l.recipe.shadows = 0.5; });

        QVERIFY(rig.open("/clips/a.mov"));
        // The complete look returns, including the exposure and grade that b.mov did not take
        // over.
        QVERIFY(rig.doc->currentLook() == gradedA);
        QCOMPARE(rig.steps(), std::size_t(2));
        // The undo also proves that the restored history works on the restored look: it takes the
        // glow off and leaves one step.
        rig.doc->editHistory().undo();
        QVERIFY(!rig.doc->currentLook().effects.glow.enabled);

        // Reopening the open clip keeps its look and steps.
        QVERIFY(rig.open("/clips/a.mov"));
        QCOMPARE(rig.steps(), std::size_t(1));
        QVERIFY(!rig.doc->currentLook().effects.glow.enabled);

        QVERIFY(rig.open("/clips/b.mov"));
        QCOMPARE(rig.doc->currentLook().recipe.shadows, 0.5);
        QCOMPARE(rig.steps(), std::size_t(1));

        // Every change is saved as compact JSON.
        const QJsonDocument saved = QJsonDocument::fromJson(appSettings()->value("motionLook").toByteArray());
        QVERIFY(motionLookFromJson(saved.object()) == rig.doc->currentLook());
    }

    void exportSettingsStayOutOfTheHistory()
    {
        MotionRig rig;
        QVERIFY(rig.open("/clips/a.mov"));
        // Codec and display take effect in the look but add no step.
        rig.edit([](MotionLook &l) { l.codec = HEVC10; });
        rig.edit([](MotionLook &l) { l.display = 1; });
        QCOMPARE(rig.steps(), std::size_t(0));
        rig.edit([](MotionLook &l) { l.recipe.exposureEV = 2; });
        QCOMPARE(rig.steps(), std::size_t(1));
        // The display is changed after the exposure step was made at display 1. Undo and redo must
        // move the exposure between 0 and 2 and leave display at 0; restoring whole looks from the
        // history would bring the 1 back.
        rig.edit([](MotionLook &l) { l.display = 0; });
        rig.doc->editHistory().undo();
        QCOMPARE(rig.doc->currentLook().recipe.exposureEV, 0.0);
        QCOMPARE(rig.doc->currentLook().codec, int(HEVC10));
        QCOMPARE(rig.doc->currentLook().display, 0);
        rig.doc->editHistory().redo();
        QCOMPARE(rig.doc->currentLook().recipe.exposureEV, 2.0);
        QCOMPARE(rig.doc->currentLook().display, 0);
    }

    void resets_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("label");
        // The number picks the method in the switch of resets(), and the label is the text the
        // history must show for it.
        QTest::newRow("exposure") << 0 << "Reset Exposure";
        QTest::newRow("tone") << 1 << "Reset Tone";
        QTest::newRow("colour") << 2 << "Reset Color";
        QTest::newRow("effects") << 3 << "Reset Effects";
    }
    void resets()
    {
        QFETCH(int, which);
        QFETCH(QString, label);
        MotionRig rig;
        QVERIFY(rig.open("/clips/a.mov"));
        // One edit moves settings of all four groups away from their defaults, so a reset that
        // reaches into another group is caught.
        rig.edit([](MotionLook &l) {
            Recipe &r = l.recipe;
            r.exposureEV = 1;
            r.autoExposure = false;
            r.brightness = 0.2;
            r.grade = 80;
            r.shadows = 0.3;
            r.highlights = -0.3;
            r.filterShiftY = 4;
            r.filterShiftM = -3;
            l.effects.bloom.enabled = true;
            l.effects.glow.enabled = true;
        });
        const MotionLook before = rig.doc->currentLook();
        switch (which) {
        case 0:
            rig.doc->resetExposure();
            break;
        case 1:
            rig.doc->resetTone();
            break;
        case 2:
            rig.doc->resetColour();
            break;
        default:
            rig.doc->resetEffects();
            break;
        }
        QCOMPARE(QString::fromStdString(rig.doc->editHistory().undoList().back().label), label);
        // The edit above and the reset are one step each, however many fields the reset changes.
        QCOMPARE(rig.steps(), std::size_t(2));

        // The expected look is the one before the reset with a single group put back. Comparing
        // complete looks also checks that all other fields were left alone.
        MotionLook expected = before;
        Recipe &r = expected.recipe;
        if (which == 0) {
            r.exposureEV = 0;
            // Resetting exposure also turns automatic exposure back on, besides clearing the
            // manual value.
            r.autoExposure = true;
        } else if (which == 1) {
            r.brightness = r.shadows = r.highlights = 0;
            r.grade = 115; // Portra 800's default
        } else if (which == 2) {
            r.filterShiftY = r.filterShiftM = 0;
        } else {
            expected.effects = motionDefaultEffects();
        }
        QVERIFY(rig.doc->currentLook() == expected);
    }

    void filmQueries_data()
    {
        QTest::addColumn<QString>("film");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<int>("scan"); // -1 unset, 0 false, 1 true
        QTest::addColumn<bool>("onPaper");
        QTest::addColumn<bool>("onBlackAndWhitePaper");
        QTest::addColumn<double>("grade");
        // With scan unset the kind of film decides: a negative is printed, a slide is not. An
        // explicit 0 or 1 overrides that in the rows below, except for instant film.
        QTest::newRow("negative on colour paper") << "kodak_portra_800"
                                                  << "kodak_portra_endura" << -1 << true << false << 115.0;
        QTest::newRow("black and white") << "bw_pan_400"
                                         << "bw_fibre_paper" << -1 << true << true << 105.0;
        // The paper is still black and white, but nothing is printed on it when the film is
        // scanned, so both paper queries say no. The grade follows the film and stays 105.
        QTest::newRow("negative scanned") << "bw_pan_400"
                                          << "bw_fibre_paper" << 1 << false << false << 105.0;
        QTest::newRow("slide") << "kodak_ektachrome_100"
                               << "kodak_portra_endura" << -1 << false << false << 115.0;
        QTest::newRow("slide printed") << "kodak_ektachrome_100"
                                       << "kodak_portra_endura" << 0 << true << false << 115.0;
        // Instant film is not printed on paper even when scanning is switched off explicitly.
        QTest::newRow("instant print") << "instant_color"
                                       << "kodak_portra_endura" << 0 << false << false << 115.0;
        // A film that cannot be found is treated like a negative: printed unless scanned, with
        // grade 115.
        QTest::newRow("unknown film") << "no_such_film"
                                      << "bw_fibre_paper" << -1 << true << true << 115.0;
        QTest::newRow("unknown film scanned") << "no_such_film"
                                              << "bw_fibre_paper" << 1 << false << false << 115.0;
    }
    void filmQueries()
    {
        QFETCH(QString, film);
        QFETCH(QString, paper);
        QFETCH(int, scan);
        QFETCH(bool, onPaper);
        QFETCH(bool, onBlackAndWhitePaper);
        QFETCH(double, grade);
        MotionRig rig;
        MotionLook l = rig.doc->currentLook();
        l.recipe.filmStock = film.toStdString();
        l.recipe.printStock = paper.toStdString();
        // For -1 the field is left alone, so the unset case is tested as such and not as false.
        if (scan >= 0)
            l.recipe.scanFilm = scan == 1;
        rig.doc->setLook(l);
        QCOMPARE(rig.doc->printsOnPaper(), onPaper);
        QCOMPARE(rig.doc->printsOnBlackAndWhitePaper(), onBlackAndWhitePaper);
        QCOMPARE(rig.doc->defaultGrade(), grade);
        // The film pointer is null for an unknown name, so code that uses it has to check; the
        // queries above still give an answer then.
        QCOMPARE(rig.doc->currentFilmStock() == nullptr, film == "no_such_film");
    }

    void setFilmIsOneStepAndNothingForTheSameFilm()
    {
        MotionRig rig;
        QVERIFY(rig.open("/clips/a.mov"));
        // This is the film the document starts with, so choosing it changes nothing and must not
        // add a step.
        rig.doc->setFilm("kodak_portra_800");
        QVERIFY(rig.idle());
        QCOMPARE(rig.steps(), std::size_t(0));
        rig.doc->setFilm("bw_pan_400");
        QVERIFY(rig.idle());
        QCOMPARE(rig.steps(), std::size_t(1));
        QCOMPARE(rig.doc->currentLook().recipe.filmStock, std::string("bw_pan_400"));
    }

    void meteringIsCachedPerInputSettings()
    {
        MotionRig rig;
        // The highlight has to be set before the open, because opening a clip also meters it: the
        // run count is already 1 right after.
        rig.script->highlight = 20.0;
        QVERIFY(rig.open("/clips/a.mov"));
        QCOMPARE(rig.script->meterRuns.load(), 1);
        // The test loads a film pack of its own and works out the expected correction from the
        // same highlight, 20.0, and the range of the film.
        FilmPack pack(makeAppData().packs);
        const auto correction = [&](const char *film) {
            return autoExposureEV(20.0, stockExposureRange(*pack.stock(film)));
        };
        QVERIFY(rig.doc->meteredExposure());
        QCOMPARE(*rig.doc->meteredExposure(), correction("kodak_portra_800"));

        // Another film: the cached measurement, corrected for that film.
        rig.doc->setFilm("bw_pan_400");
        QVERIFY(rig.idle());
        QCOMPARE(rig.script->meterRuns.load(), 1);
        QCOMPARE(*rig.doc->meteredExposure(), correction("bw_pan_400"));
        // If the two films gave the same correction, the check above could not tell a fresh
        // correction from a stale one.
        QVERIFY(correction("bw_pan_400") != correction("kodak_portra_800"));

        // One entry per clip: switching the levels there and back measures twice.
        rig.edit([](MotionLook &l) { l.levels = LevelsVideo; });
        QVERIFY(rig.idle());
        rig.edit([](MotionLook &l) { l.levels = LevelsFromFile; });
        QVERIFY(rig.idle());
        QCOMPARE(rig.script->meterRuns.load(), 3);
        QCOMPARE(rig.doc->meterCache().size(), std::size_t(1));

        // Reopening uses the cache.
        QVERIFY(rig.open("/clips/b.mov"));
        QVERIFY(rig.open("/clips/a.mov"));
        QCOMPARE(rig.script->meterRuns.load(), 4);
        QVERIFY(rig.doc->meteredExposure());
    }

    void meteredExposureOnlyWhenAutomatic()
    {
        MotionRig rig;
        rig.script->highlight = 20.0;
        QVERIFY(rig.open("/clips/a.mov"));
        QVERIFY(rig.showFrame());
        const double metered = *rig.doc->meteredExposure();
        // A bright highlight asks for less exposure, so the correction is below zero and can be
        // told apart from the look's 0.0.
        QVERIFY(metered < 0);
        QCOMPARE(rig.script->requests.back().recipe.exposureEV, metered);
        // The look itself never holds it.
        QCOMPARE(rig.doc->currentLook().recipe.exposureEV, 0.0);

        // With automatic exposure off the request carries the manual 0.5. The metered value is
        // still known and reported, but no longer used for the render.
        rig.edit([](MotionLook &l) {
            l.recipe.autoExposure = false;
            l.recipe.exposureEV = 0.5;
        });
        QVERIFY(rig.idle());
        QCOMPARE(*rig.doc->meteredExposure(), metered);
        QCOMPARE(rig.script->requests.back().recipe.exposureEV, 0.5);
    }

    void nothingMeasuredClearsTheCorrection()
    {
        MotionRig rig;
        rig.script->highlight = 20.0;
        QVERIFY(rig.open("/clips/a.mov"));
        QVERIFY(rig.doc->meteredExposure());
        rig.script->highlight.reset();
        // Changing an input setting is what forces a new measurement; without it the cached
        // highlight of 20.0 would still apply. The new run finds nothing, so the earlier
        // correction must go and not linger.
        rig.edit([](MotionLook &l) { l.matrix = MatrixBT709; });
        QVERIFY(rig.idle());
        QVERIFY(!rig.doc->meteredExposure());
        QCOMPARE(rig.script->meterRuns.load(), 2);
    }

    void teardownCancelsMeteringRuns()
    {
        MotionRig rig;
        rig.script->holdMeter = true;
        rig.doc->open("/clips/a.mov");
        // Waiting until the run has begun makes sure that the teardown meets one in progress, not
        // one still queued.
        QVERIFY(QTest::qWaitFor([&] { return rig.script->meterRuns.load() == 1; }, 5000));
        QVERIFY(rig.doc->isMetering());
        rig.doc.reset(); // would wait for ever on a run that cannot be stopped
    }

    void probeReadout_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<QString>("readout");
        // The percentage is (code - 64) / 876: 940 gives 100, 64 gives 0, and 4 gives -60 / 876,
        // rounded to -7. These texts are compared as a prefix, so the part after the last dot is
        // left open for white and black.
        QTest::newRow("white") << 940 << QString("V-Log 940 940 940 \u00b7 100% IRE \u00b7 ");
        QTest::newRow("black") << 64 << QString("V-Log 64 64 64 \u00b7 0% IRE \u00b7 ");
        QTest::newRow("below the signal") << 4 << QString("V-Log 4 4 4 \u00b7 -7% IRE \u00b7 below black");
    }
    void probeReadout()
    {
        QFETCH(int, y);
        QFETCH(QString, readout);
        MotionRig rig;
        // The frame is 4 pixels wide, so x 1, y 1 is index 1 * 4 + 1 = 5. Chroma 512 is neutral,
        // which makes red, green and blue equal to the luma code.
        rig.script->pixels[5] = {std::uint16_t(y), 512, 512}; // x 1, y 1
        QVERIFY(rig.open("/clips/a.mov"));
        rig.edit([](MotionLook &l) { l.format = 1; });
        QVERIFY(rig.showFrame());
        QSignalSpy status(rig.doc.get(), &MotionDocument::statusChanged);
        // Fractions are cut off, not rounded: 1.9 and 1.2 mean pixel 1, 1. Rounding would read x 2
        // instead, which does not hold the scripted value.
        rig.doc->setProbe(QPointF(1.9, 1.2));
        QVERIFY2(rig.doc->probeReadout().startsWith(readout), qPrintable(rig.doc->probeReadout()));
        QCOMPARE(status.count(), 1);
        rig.doc->setProbe(QPointF(1.1, 1.9)); // the same pixel: no signal
        QCOMPARE(status.count(), 1);
    }

    void probeAtMiddleGreyReadsZeroStops()
    {
        MotionRig rig;
        // F-Log's middle grey: code 470 (Y' = R' = G' = B').
        rig.script->pixels[0] = {470, 512, 512};
        QVERIFY(rig.open("/clips/a.mov"));
        rig.edit([](MotionLook &l) { l.format = 4; });
        QVERIFY(rig.showFrame());
        rig.doc->setProbe(QPointF(0, 0));
        // 470 gives (470 - 64) / 876 = 0.463, shown as 46%. Stops are counted from middle grey, so
        // that code reads as zero.
        QCOMPARE(rig.doc->probeReadout(), QString("F-Log 470 470 470 \u00b7 46% IRE \u00b7 +0.0 stops"));
    }

    void probeOutsideTheFrameClears_data()
    {
        QTest::addColumn<QPointF>("position");
        // The frame is 4 by 2, so valid positions end below 4 and below 2; the first two rows sit
        // exactly on the first position outside.
        QTest::newRow("right edge") << QPointF(4, 0);
        QTest::newRow("below") << QPointF(0, 2);
        QTest::newRow("left of it") << QPointF(-1, 0);
        // This value does not fit an integer, so the range has to be checked before the
        // conversion, which would be undefined in C++.
        QTest::newRow("far away") << QPointF(1e300, 0);
    }
    void probeOutsideTheFrameClears()
    {
        QFETCH(QPointF, position);
        MotionRig rig;
        QVERIFY(rig.open("/clips/a.mov"));
        QVERIFY(rig.showFrame());
        // The probe starts on a valid pixel so that leaving the frame is a real change, worth one
        // signal.
        rig.doc->setProbe(QPointF(0, 0));
        QVERIFY(!rig.doc->probeReadout().isEmpty());
        QSignalSpy status(rig.doc.get(), &MotionDocument::statusChanged);
        rig.doc->setProbe(position);
        QVERIFY(rig.doc->probeReadout().isEmpty());
        QCOMPARE(status.count(), 1);
        // The readout is already empty, so clearing it again must not signal.
        rig.doc->setProbe(std::nullopt);
        QCOMPARE(status.count(), 1);
    }

    void probeFollowsTheInputSettings()
    {
        MotionRig rig;
        QVERIFY(rig.open("/clips/a.mov"));
        QVERIFY(rig.showFrame());
        rig.doc->setProbe(QPointF(0, 0));
        const QString before = rig.doc->probeReadout();
        // The probe stays where it is and its text is worked out anew within the edit; there is no
        // wait for a render before the checks.
        rig.edit([](MotionLook &l) { l.format = 4; });
        QVERIFY(rig.doc->probeReadout().startsWith("F-Log "));
        QVERIFY(rig.doc->probeReadout() != before);
        QCOMPARE(rig.doc->coding()->logType, 4);
        // A new clip clears the probe.
        QVERIFY(rig.open("/clips/b.mov"));
        QVERIFY(rig.doc->probeReadout().isEmpty());
        QVERIFY(!rig.doc->coding());
    }
};

QTEST_MAIN(TestMotionDocument)
#include "tst_motion_document.moc"
