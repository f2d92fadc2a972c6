// The Motion document's exports on scripted services: the movie export's
// thread, progress, cancel and texts; the lookup table's names, comment lines
// and file.

#include "MotionDocumentRig.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Checks both exports by setting fields on the rig's script, driving the document, and reading
// back what the script recorded. Movie exports are awaited through isExporting, lookup tables
// mostly through the status text, because the table export has its own completion message. The
// script has to be set up before the call that uses it, and a look is edited only after the clip
// is open. Lookup tables go to a real temporary folder, so the file itself can be compared or made
// to fail.
class TestMotionDocumentExport : public QObject {
    Q_OBJECT

    static bool finished(MotionRig &rig)
    {
        // Returns false if the export is still running after five seconds, so callers wrap it in
        // QVERIFY. The wait also processes events, which lets reports from the export's thread
        // reach the document.
        return QTest::qWaitFor([&] { return !rig.doc->isExporting(); }, 5000);
    }
    // Changes the two stocks on a copy of the current look and sets the copy back, so every other
    // setting stays as it was. The default paper is set for slide and instant films too, which
    // lets defaultNames show that their names leave it out.
    static void useFilm(MotionRig &rig, const char *film, const char *paper = "kodak_portra_endura")
    {
        MotionLook l = rig.doc->currentLook();
        l.recipe.filmStock = film;
        l.recipe.printStock = paper;
        rig.doc->setLook(l);
    }

private slots:
    // The status follows the encoder the script reports, not the codec in the look: the test asks
    // for HEVC10 in every row, yet the prores_ks row expects the plain text with no encoder named.
    void exportsTheGradedLook_data()
    {
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<QString>("status");
        QTest::newRow("ProRes") << "prores_ks"
                                << "Exported out.mov";
        QTest::newRow("x265") << "libx265"
                              << "Exported out.mov (HEVC with x265, on the processor)";
        QTest::newRow("NVIDIA") << "hevc_nvenc"
                                << "Exported out.mov (HEVC on NVIDIA's encoder)";
    }
    void exportsTheGradedLook()
    {
        QFETCH(QString, encoder);
        QFETCH(QString, status);
        MotionRig rig;
        rig.script->encoder = encoder.toStdString();
        rig.script->highlight = 20.0;
        QVERIFY(rig.open("/clips/a.mov"));
        useFilm(rig, "bw_pan_400", "bw_fibre_paper");
        rig.edit([](MotionLook &l) {
            l.codec = HEVC10;
            l.display = 1;
            l.effects.halation.enabled = true;
        });
        QVERIFY(rig.showFrame());
        // Playback is running when the export starts, so the isPlaying check below proves that
        // exportTo stops it.
        rig.doc->play();

        // Connected after play, so the status signal that play sends is not counted.
        QSignalSpy progressed(rig.doc.get(), &MotionDocument::statusChanged);
        rig.doc->exportTo("/movies/out.mov");
        // No events are processed between exportTo and these three checks, so they cover what the
        // call has done by the time it returns: playback stopped, the flag raised and the text
        // set.
        QVERIFY(!rig.doc->isPlaying());
        QVERIFY(rig.doc->isExporting());
        QCOMPARE(rig.doc->statusText(), QString("Exporting out.mov\u2026"));
        rig.doc->exportTo("/movies/second.mov"); // one at a time
        QVERIFY(finished(rig));
        // The second call was dropped, not queued: one export ran, and the target checked below is
        // still the first file.
        QCOMPARE(rig.script->exports.load(), 1);
        QCOMPARE(rig.doc->statusText(), status);
        QVERIFY(rig.doc->noticeText().isEmpty());
        QVERIFY(progressed.count() >= 3);
        QCOMPARE(rig.doc->exportFraction(), 1.0);

        const MotionLook &sent = rig.script->exportedLook;
        QCOMPARE(rig.script->exportedSource, QString("/clips/a.mov"));
        QCOMPARE(rig.script->exportedTarget, QString("/movies/out.mov"));
        QCOMPARE(sent.codec, int(HEVC10));
        QCOMPARE(sent.display, 1);
        // The look handed over is complete: the metered exposure stands in its recipe and its
        // format is filled in with the effective one, though this test sets neither.
        QCOMPARE(sent.recipe.exposureEV, *rig.doc->meteredExposure());
        QVERIFY(sent.format && *sent.format == rig.doc->effectiveFormat());
        QCOMPARE(rig.script->exportedFormat, rig.doc->effectiveFormat());
        // A monochrome look's halation is grey.
        QCOMPARE(sent.effects.halation.tint.r, sent.effects.halation.tint.b);
        // The grey tint belongs to the exported copy only. The document's own look keeps its
        // coloured tint, so going back to a colour film loses nothing.
        QVERIFY(rig.doc->currentLook().effects.halation.tint.r !=
                rig.doc->currentLook().effects.halation.tint.b);
    }

    void failureAndCancel()
    {
        MotionRig rig;
        QVERIFY(rig.open("/clips/a.mov"));
        // Kept for the check after the failure: the error goes to the notice, while the status
        // text returns to the clip's description.
        const QString description = rig.doc->statusText();
        rig.script->exportError = "Could not write the export: no space left";
        rig.doc->exportTo("/movies/out.mov");
        QVERIFY(finished(rig));
        QCOMPARE(rig.doc->noticeText(), QString("Could not write the export: no space left"));
        QCOMPARE(rig.doc->statusText(), description);

        // Clears the failure's notice, so that the last check speaks for the cancel alone.
        rig.doc->dismissNotice();
        rig.script->holdExport = true;
        rig.doc->exportTo("/movies/out.mov");
        // The held export reports full progress but does not end, so the cancel meets an export
        // that is still running.
        QVERIFY(QTest::qWaitFor([&] { return rig.doc->exportFraction() == 1.0; }, 5000));
        rig.doc->cancelExport();
        QVERIFY(finished(rig));
        QCOMPARE(rig.doc->statusText(), QString("Export canceled"));
        QVERIFY(rig.doc->noticeText().isEmpty());
    }

    void nothingWithoutAClipAndTeardownStopsAnExport()
    {
        MotionRig rig;
        rig.doc->exportTo("/movies/out.mov");
        QVERIFY(!rig.doc->isExporting());
        // Letting the rig settle gives a wrongly started export time to be counted before the zero
        // is checked.
        QVERIFY(rig.idle());
        QCOMPARE(rig.script->exports.load(), 0);

        QVERIFY(rig.open("/clips/a.mov"));
        rig.script->holdExport = true;
        rig.doc->exportTo("/movies/out.mov");
        // Waits until the export has reached the script, so that the teardown below meets one in
        // progress.
        QVERIFY(QTest::qWaitFor([&] { return rig.script->exports.load() == 1; }, 5000));
        rig.doc.reset();                   // raises the cancel flag and waits for the export
        QCoreApplication::processEvents(); // its late reports find no document
    }

    void defaultNames_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("film");
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QString>("lut");
        QTest::addColumn<QString>("firstComment");
        // Only the last suffix of the clip's name is removed, so "Beach day.take2.mov" gives
        // "Beach day.take2". The movie name drops the film's maker, while the table's name and
        // comment keep it and add the paper.
        QTest::newRow("negative on colour paper")
            << "/clips/Beach day.take2.mov"
            << "kodak_portra_800"
            << "Beach day.take2 Portra 800 (modelled).mov"
            << "Kodak Portra 800 (modelled) on Kodak Portra Endura (modelled).cube"
            << "Made with Halvex (Motion): Kodak Portra 800 (modelled) printed on Kodak Portra Endura "
               "(modelled)";
        // Without a clip the movie name starts with the program's name. A slide is viewed
        // directly, so no paper is named.
        QTest::newRow("slide, no clip")
            << ""
            << "kodak_ektachrome_100"
            << "Halvex Ektachrome 100 (modelled).mov"
            << "Kodak Ektachrome 100 (modelled).cube"
            << "Made with Halvex (Motion): Kodak Ektachrome 100 (modelled) on a light table";
        QTest::newRow("instant print")
            << "/clips/a.mov"
            << "instant_color"
            << "a Instant color (modelled).mov"
            << "Instant color (modelled).cube"
            << "Made with Halvex (Motion): Instant color (modelled), an instant print processed at 70 F";
        // An unknown film is shown by its raw identifier and is described like a negative, printed
        // on the paper.
        QTest::newRow("a film that cannot be loaded")
            << "/clips/a.mov"
            << "no_such_film"
            << "a no_such_film.mov"
            << "no_such_film on Kodak Portra Endura (modelled).cube"
            << "Made with Halvex (Motion): no_such_film printed on Kodak Portra Endura (modelled)";
    }
    void defaultNames()
    {
        QFETCH(QString, clip);
        QFETCH(QString, film);
        QFETCH(QString, movie);
        QFETCH(QString, lut);
        QFETCH(QString, firstComment);
        MotionRig rig;
        // The row with an empty path opens nothing and still writes its table, so exportLUT does
        // not need a clip.
        if (!clip.isEmpty())
            QVERIFY(rig.open(clip));
        useFilm(rig, film.toUtf8().constData());
        QCOMPARE(rig.doc->defaultExportName(), movie);
        QCOMPARE(rig.doc->defaultLutName(), lut);

        QTemporaryDir dir;
        rig.doc->exportLUT(dir.filePath("look.cube"));
        QVERIFY(QTest::qWaitFor([&] { return rig.doc->statusText() == "Wrote look.cube"; }, 5000));
        QCOMPARE(QString::fromUtf8(rig.script->cubeComments.value(0)), firstComment);
        // The title inside the table is the default file name without its suffix.
        QCOMPARE(rig.script->cubeTitle + ".cube", lut.toUtf8());
    }

    void lutCommentLines()
    {
        MotionRig rig;
        rig.script->highlight = 20.0;
        QVERIFY(rig.open("/clips/a.mov"));
        // The values bring out the number formats: 0.25 becomes +0.250 with three decimals, 0.13
        // becomes +0.13 with two, a grade of 95 becomes R95, and filter shifts of 3 and -2 become
        // +3Y -2M.
        rig.edit([](MotionLook &l) {
            Recipe &r = l.recipe;
            r.brightness = 0.25;
            r.grade = 95;
            r.shadows = -0.5;
            r.highlights = 0.13;
            r.filterShiftY = 3;
            r.filterShiftM = -2;
        });
        QTemporaryDir dir;
        const QString path = dir.filePath("look.cube");
        rig.doc->exportLUT(path);
        QVERIFY(QTest::qWaitFor([&] { return rig.doc->statusText() == "Wrote look.cube"; }, 5000));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), rig.script->cubeText);

        const QList<QByteArray> &lines = rig.script->cubeComments;
        QCOMPARE(lines.size(), 4);
        const double metered = *rig.doc->meteredExposure();
        // QByteArray::number writes no plus sign, so it is added for zero and above: 0.5 would
        // read +0.50.
        const QByteArray exposure = (metered >= 0 ? "+" : "") + QByteArray::number(metered, 'f', 2);
        QCOMPARE(lines[1], "Exposure " + exposure +
                               " EV, brightness +0.250, grade R95, shadows -0.50, highlights +0.13");
        QCOMPARE(lines[2], QByteArray("Filtration on top of neutral: +3Y -2M"));
        QCOMPARE(lines[3], QByteArray("Per-pixel only: diffusion, glow and halation are not in a LUT"));
        QCOMPARE(rig.script->cubeRecipe.exposureEV, *rig.doc->meteredExposure());

        // A camera filter adds its line second.
        MotionLook l = rig.doc->currentLook();
        l.recipe.filmStock = "bw_pan_400";
        l.recipe.printStock = "bw_fibre_paper";
        l.recipe.lensFilter = "yellow_8";
        rig.doc->setLook(l);
        rig.doc->exportLUT(path);
        // Waits for the fifth comment line instead of the status text, which still reads "Wrote
        // look.cube" from the first export and would end the wait at once.
        QVERIFY(QTest::qWaitFor([&] { return rig.script->cubeComments.size() == 5; }, 5000));
        // A factor of 1.5 is log2(1.5) = 0.585 stops, shown as 0.6.
        QCOMPARE(rig.script->cubeComments[1],
                 QByteArray("Camera filter: Yellow, Wratten 8, 1.5x (exposure opened 0.6 stops)"));
    }

    // With levels taken from the file, only a range known to be video gives 7; an unknown range
    // counts as full. The last two rows give the clip the opposite range, to show that an explicit
    // choice wins over the file.
    void lutInputType_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("clipFullRange");
        QTest::addColumn<bool>("rangeKnown");
        QTest::addColumn<int>("inputType");
        // F-Log: data levels 6, video levels 7.
        QTest::newRow("from the file, video range") << int(LevelsFromFile) << false << true << 7;
        QTest::newRow("from the file, full range") << int(LevelsFromFile) << true << true << 6;
        QTest::newRow("from the file, range unknown") << int(LevelsFromFile) << false << false << 6;
        QTest::newRow("video") << int(LevelsVideo) << true << true << 7;
        QTest::newRow("full") << int(LevelsFull) << false << true << 6;
    }
    void lutInputType()
    {
        QFETCH(int, levels);
        QFETCH(bool, clipFullRange);
        QFETCH(bool, rangeKnown);
        QFETCH(int, inputType);
        MotionRig rig;
        ClipInfo info = MotionScript::defaultClip();
        info.fullRange = clipFullRange;
        info.rangeKnown = rangeKnown;
        rig.script->clips["/clips/a.mov"] = info;
        QVERIFY(rig.open("/clips/a.mov"));
        rig.edit([levels](MotionLook &l) {
            l.levels = levels;
            l.format = 4;
            l.display = 3;
        });
        QTemporaryDir dir;
        rig.doc->exportLUT(dir.filePath("look.cube"));
        QVERIFY(QTest::qWaitFor([&] { return rig.doc->statusText() == "Wrote look.cube"; }, 5000));
        QCOMPARE(rig.script->cubeInputType, inputType);
        QCOMPARE(rig.script->cubeDisplay, 3); // the movie export's encoding
    }

    void lutWriteFailureIsTheNotice()
    {
        MotionRig rig;
        QTemporaryDir dir;
        // A parent that is a file: the write fails even for root.
        QFile blocker(dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSignalSpy status(rig.doc.get(), &MotionDocument::statusChanged);
        QSignalSpy changed(rig.doc.get(), &MotionDocument::changed);
        rig.doc->exportLUT(dir.filePath("blocker/look.cube"));
        // QSignalSpy::wait only notices signals sent after it begins, so this passes because the
        // failure is reported through the event loop and not from inside exportLUT.
        QVERIFY(status.wait(5000));
        QVERIFY(rig.doc->noticeText().startsWith("Could not write the LUT: "));
        // Something must follow the prefix; the wording of the reason is left open.
        QVERIFY(rig.doc->noticeText().size() > QString("Could not write the LUT: ").size());
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_MAIN(TestMotionDocumentExport)
#include "tst_motion_document_export.moc"
