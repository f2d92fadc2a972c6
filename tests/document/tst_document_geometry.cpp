// The crop tool and the geometry edits of the Document on the scripted
// engine: turns, mirrors, levelling and found crops as tables; the crop
// tool's cancel through the history; undo and redo over every geometry edit;
// the automatic tools' steps, texts, failures and stale replies.

#include "DocumentRig.h"
#include "IsolatedFolders.h"

#include "document/GeometryEdits.h"
#include "platform/AppSettings.h"

#include <QSignalSpy>
#include <QStandardPaths>

#include <cmath>

// Checks geometry edits at two levels: first the geomedit functions on a bare FrameGeometry, then
// the same kinds of edit through a Document, where history steps, labels, status text and the
// geometry flag count too. Table tests come in pairs, a _data slot that fills the rows and a slot
// that Qt Test runs once per row. The Document tests build a DocumentRig on its own folder, put
// the engine's answers into rig.script before calling an automatic tool, then let the event loop
// run until the reply shows. Between manual edits, commit() closes one history step before the
// next begins.
Q_DECLARE_METATYPE(NormalizedRect)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// The tolerance is absolute, not relative, which suits values compared with 0 as well as crop
// fractions between 0 and 1.
bool near(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance;
}

// An empty crop never matches, so a test that loses its crop fails here instead of reading an
// empty optional.
bool sameCrop(const std::optional<NormalizedRect> &a, const NormalizedRect &b, double tolerance = 1e-9)
{
    return a && near(a->x, b.x, tolerance) && near(a->y, b.y, tolerance) && near(a->w, b.w, tolerance) &&
           near(a->h, b.h, tolerance);
}

// Feeds the failure messages: a failed crop comparison prints the whole geometry, so a wrong turn
// or mirror can be told from a wrong rectangle.
QString describe(const FrameGeometry &g)
{
    QString crop =
        g.crop ? QStringLiteral("(%1 %2 %3 %4)").arg(g.crop->x).arg(g.crop->y).arg(g.crop->w).arg(g.crop->h)
               : QStringLiteral("none");
    return QStringLiteral("turns %1 mirrored %2 straighten %3 crop %4 V %5 H %6")
        .arg(g.quarterTurns)
        .arg(g.mirrored)
        .arg(g.straighten)
        .arg(crop)
        .arg(g.perspectiveVertical)
        .arg(g.perspectiveHorizontal);
}

// The values are chosen so that mix-ups show: the crop's four numbers differ, the custom ratio is
// not square and the two perspective amounts are unequal. A swapped axis, a lost sign or a missed
// field therefore changes some compared number.
FrameGeometry sample()
{
    FrameGeometry g;
    g.crop = NormalizedRect{0.1, 0.2, 0.3, 0.4};
    g.portrait = true;
    g.customWidth = 3;
    g.customHeight = 2;
    g.perspectiveVertical = 10;
    g.perspectiveHorizontal = 20;
    g.straighten = 3;
    return g;
}

} // namespace

// The slots share nothing but the temporary directory. Each one makes its own geometry or rig, so
// a slot can run alone or in another order once initTestCase has run.
class DocumentGeometryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Has to come before the first Document is built, so that the rigs of the later slots
        // already start with the redirected folders.
        isolateFolders(dir.path());
    }

    void turnsAndMirrors()
    {
        FrameGeometry g = sample();
        geomedit::turn(g, true);
        QCOMPARE(g.quarterTurns, 1);
        // A right turn maps the crop to x' = 1 - y - h, y' = x, with width and height swapped: 1 -
        // 0.2 - 0.4 gives 0.4, and the old x of 0.1 becomes y.
        QVERIFY2(sameCrop(g.crop, {0.4, 0.1, 0.4, 0.3}), qPrintable(describe(g)));
        QCOMPARE(g.portrait, std::optional<bool>(false));
        QCOMPARE(g.customWidth, 2.0);
        QCOMPARE(g.customHeight, 3.0);
        // The perspective axes trade places with the turn: the old horizontal 20 becomes vertical,
        // and the old vertical 10 becomes horizontal with its sign reversed. The straighten angle
        // is the same seen from either side, so it stays 3.
        QCOMPARE(g.perspectiveVertical, 20.0);
        QCOMPARE(g.perspectiveHorizontal, -10.0);
        QCOMPARE(g.straighten, 3.0);

        g = sample();
        for (int i = 0; i < 4; ++i)
            geomedit::turn(g, true);
        // Repeated 1 - y - h arithmetic can leave rounding in the crop's last digits, so the crop
        // is compared with a tolerance. It is then replaced by the exact one, which lets the
        // strict comparison below cover the remaining fields, including quarterTurns back at 0.
        QVERIFY2(sameCrop(g.crop, *sample().crop, 1e-12), qPrintable(describe(g)));
        g.crop = sample().crop;
        QVERIFY(g == sample());
        g = sample();
        geomedit::turn(g, true);
        geomedit::turn(g, false);
        QVERIFY2(sameCrop(g.crop, *sample().crop, 1e-12), qPrintable(describe(g)));
        g.crop = sample().crop;
        QVERIFY(g == sample());

        // Top to bottom is a left-to-right mirror and a half turn.
        g = sample();
        // Mirroring reverses the sense of rotation, so straighten goes from 3 to -3. The vertical
        // perspective changes sign while the horizontal one stays, and the crop moves to y = 1 -
        // 0.2 - 0.4 = 0.4.
        geomedit::flip(g, false);
        QCOMPARE(g.quarterTurns, 2);
        QVERIFY(g.mirrored);
        QCOMPARE(g.straighten, -3.0);
        QCOMPARE(g.perspectiveVertical, -10.0);
        QCOMPARE(g.perspectiveHorizontal, 20.0);
        QVERIFY2(sameCrop(g.crop, {0.1, 0.4, 0.3, 0.4}), qPrintable(describe(g)));
        g = sample();
        // Left to right, the horizontal perspective changes sign and the crop moves to x = 1 - 0.1
        // - 0.3 = 0.6. A second flip must restore everything, the mirrored flag included.
        geomedit::flip(g, true);
        QCOMPARE(g.perspectiveHorizontal, -20.0);
        QVERIFY2(sameCrop(g.crop, {0.6, 0.2, 0.3, 0.4}), qPrintable(describe(g)));
        geomedit::flip(g, true);
        QVERIFY2(sameCrop(g.crop, *sample().crop, 1e-12), qPrintable(describe(g)));
        g.crop = sample().crop;
        QVERIFY(g == sample());

        // A correction of 0 stays plus zero through a turn.
        g = FrameGeometry{};
        geomedit::turn(g, true);
        // The turn negates one correction, and -0.0 == 0.0 is true in C++, so an ordinary
        // comparison would miss a negative zero. Hence the look at the sign bit.
        QVERIFY(!std::signbit(g.perspectiveHorizontal) && !std::signbit(g.perspectiveVertical));
    }

    // The rows start from a straighten of 2, and the line's tilt from the nearest axis is
    // subtracted. At 10 degrees 2 - 10 gives -8; at 80 degrees the line is 10 short of vertical,
    // so 2 + 10 gives 12. At -44 the sum is 46, held at 45. Lines of 1 or 2 pixels leave the angle
    // at 2.
    void levelByLine_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("straighten");
        QTest::newRow("10 degrees lowers by 10") << 10.0 << 100.0 << -8.0;
        QTest::newRow("80 degrees raises by 10") << 80.0 << 100.0 << 12.0;
        QTest::newRow("-170 acts as 10") << -170.0 << 100.0 << -8.0;
        QTest::newRow("line of 1 pixel") << 10.0 << 1.0 << 2.0;
        QTest::newRow("line of 2 pixels") << 10.0 << 2.0 << 2.0;
        QTest::newRow("past 45 degrees clamps") << -44.0 << 100.0 << 45.0;
    }
    void levelByLine()
    {
        QFETCH(double, degrees);
        QFETCH(double, length);
        QFETCH(double, straighten);
        FrameGeometry g;
        g.straighten = 2;
        // The picture is deliberately not square. The end points are fractions of its width and
        // height, so the angle has to be measured after scaling by the size: taken straight from
        // the fractions, a 10 degree line would read as about 19.4 degrees.
        const PointD size{400, 200};
        const double t = degrees * M_PI / 180;
        const PointD a{0.3, 0.4};
        const PointD b{a.x + length * std::cos(t) / size.x, a.y + length * std::sin(t) / size.y};
        geomedit::level(g, a, b, size);
        QVERIFY2(near(g.straighten, straighten, 1e-9), qPrintable(QString::number(g.straighten)));
    }

    // The found rectangle is given in the unturned picture's fractions. One turn takes {0.1, 0.2,
    // 0.5, 0.6} to x = 1 - 0.2 - 0.6 = 0.2 and y = 0.1. With the mirror, x first becomes 1 - 0.1 -
    // 0.5 = 0.4 and the turn makes that the y, which shows that the mirror applies before the
    // turn.
    void foundCropPlaced_data()
    {
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<NormalizedRect>("expected");
        QTest::newRow("one turn") << false << NormalizedRect{0.2, 0.1, 0.6, 0.5};
        QTest::newRow("one turn, mirrored") << true << NormalizedRect{0.2, 0.4, 0.6, 0.5};
    }
    void foundCropPlaced()
    {
        QFETCH(bool, mirrored);
        QFETCH(NormalizedRect, expected);
        FrameGeometry g;
        g.quarterTurns = 1;
        g.mirrored = mirrored;
        // A fixed portrait ratio is set beforehand so that the reset is visible: a found crop has
        // whatever shape the borders leave, so placing it must drop to Free and clear the
        // orientation.
        g.aspect = CropAspect::Ratio3x2;
        g.portrait = true;
        geomedit::placeFoundCrop(g, {0.1, 0.2, 0.5, 0.6}, PointD{200, 300});
        QCOMPARE(g.aspect, CropAspect::Free);
        QVERIFY(!g.portrait);
        QVERIFY2(sameCrop(g.crop, expected, 1e-9), qPrintable(describe(g)));
    }

    // Leaving the crop tool with Cancel rolls the history back when only the
    // geometry changed since entering it, else adds "Cancel Crop".
    void cancelCrop_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("rolledBack");
        QTest::newRow("two crop drags") << "drags" << true;
        QTest::newRow("a drag and an exposure change") << "exposure" << false;
        QTest::newRow("an undo past the entry") << "undo" << false;
    }
    void cancelCrop()
    {
        QFETCH(QString, between);
        QFETCH(bool, rolledBack);
        // Each row gets its own picture folder, so edits written for one row are not there when
        // the next opens a.raw.
        DocumentRig rig({.pictures = dir.filePath("cancel-" + between), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        // Two steps, the second undone: a redo list to bring back.
        Recipe r = rig.recipe();
        r.colorContrast = 10;
        doc.setRecipe(r);
        doc.editHistory().commit();
        r.colorContrast = 20;
        doc.setRecipe(r);
        doc.editHistory().undo();
        // The state at entry is one contrast step to undo and one to redo. A new crop step would
        // normally discard the redo list, so a cancel that rolls back has to restore that list as
        // well as drop the crop steps.
        const auto undoAtEntry = rig.labels();
        const auto redoAtEntry = doc.editHistory().redoList().size();
        const FrameGeometry entry = rig.recipe().frameGeometry;

        doc.setCropping(true);
        QVERIFY(doc.croppingNow());
        // This takes back the contrast step made before the crop tool was entered. The history no
        // longer contains the point of entry as its past, so Cancel cannot simply return to it and
        // has to add a step.
        if (between == "undo")
            doc.editHistory().undo();
        doc.setCropAspect(CropAspect::Square);
        doc.editHistory().commit();
        if (between != "undo") {
            doc.setStraighten(4);
            doc.editHistory().commit();
        }
        // A step outside the geometry now lies among the crop steps. Rolling back the history
        // would lose the exposure, so Cancel restores the geometry alone and the 0.7 has to
        // survive.
        if (between == "exposure") {
            Recipe e = rig.recipe();
            e.exposureEV = 0.7;
            doc.setRecipe(e);
            doc.editHistory().commit();
        }
        doc.endCropping(false);
        QVERIFY(!doc.croppingNow());
        QVERIFY(rig.recipe().frameGeometry == entry);
        // The geometry at entry was the default one, so the flag must be off again once it is
        // restored, whichever way Cancel got there.
        QCOMPARE(rig.recipe().geometryActive, false);
        if (rolledBack) {
            QCOMPARE(rig.labels(), undoAtEntry);
            QCOMPARE(doc.editHistory().redoList().size(), redoAtEntry);
        } else {
            QCOMPARE(rig.labels().back(), std::string("Cancel Crop"));
            // The step undoes back to the geometry made in the crop tool.
            QVERIFY(!(doc.editHistory().undoList().back().before.value().recipe.frameGeometry == entry));
        }
        if (between == "exposure")
            QCOMPARE(rig.recipe().exposureEV, 0.7);
    }

    // Done adds no step of its own: the two committed edits account for the whole growth of the
    // history. It also drops the remembered entry geometry, otherwise the later Cancel would bring
    // back the untouched frame.
    void doneKeepsEachDrag()
    {
        DocumentRig rig({.pictures = dir.filePath("done"), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        const std::size_t before = rig.labels().size();
        doc.setCropping(true);
        doc.setCropAspect(CropAspect::Square);
        doc.editHistory().commit();
        doc.setStraighten(2);
        doc.editHistory().commit();
        doc.endCropping(true);
        QCOMPARE(rig.labels().size(), before + 2);
        QCOMPARE(rig.recipe().frameGeometry.straighten, 2.0);
        QCOMPARE(rig.recipe().frameGeometry.aspect, CropAspect::Square);
        // Leaving again or cancelling now finds no entry state.
        doc.endCropping(false);
        QCOMPARE(rig.recipe().frameGeometry.straighten, 2.0);
    }

    // Every geometry edit is one step that undo and redo take back and forth,
    // with the geometry flag following the geometry.
    void undoRedoEveryEdit_data()
    {
        using Edit = std::function<void(Document &)>;
        QTest::addColumn<Edit>("edit");
        QTest::newRow("turn right") << Edit([](Document &d) { d.turn(true); });
        QTest::newRow("turn left") << Edit([](Document &d) { d.turn(false); });
        QTest::newRow("mirror") << Edit([](Document &d) { d.flip(true); });
        QTest::newRow("mirror top to bottom") << Edit([](Document &d) { d.flip(false); });
        QTest::newRow("aspect") << Edit([](Document &d) { d.setCropAspect(CropAspect::Ratio4x3); });
        // The rows with a commit inside first make a state that the edit under test can change: a
        // 3:2 ratio to swap, perspective to switch off, an angle to reset. Committing it keeps the
        // preparation in a step of its own, so the last step holds just the edit being tested.
        QTest::newRow("swap orientation") << Edit([](Document &d) {
            d.setCropAspect(CropAspect::Ratio3x2);
            d.editHistory().commit();
            d.swapCropOrientation();
        });
        QTest::newRow("custom aspect") << Edit([](Document &d) { d.setCustomAspect(7, 5); });
        QTest::newRow("straighten") << Edit([](Document &d) { d.setStraighten(-6); });
        QTest::newRow("level") << Edit([](Document &d) { d.level({0.1, 0.1}, {0.9, 0.2}); });
        QTest::newRow("perspective") << Edit([](Document &d) { d.setPerspective(150, -150); });
        QTest::newRow("constrain off") << Edit([](Document &d) { d.setConstrainPerspective(false); });
        QTest::newRow("upright off") << Edit([](Document &d) {
            d.setPerspective(30, 40);
            d.editHistory().commit();
            d.upright(-1);
        });
        QTest::newRow("reset") << Edit([](Document &d) {
            d.setStraighten(9);
            d.editHistory().commit();
            d.resetGeometry();
        });
    }
    void undoRedoEveryEdit()
    {
        QFETCH(std::function<void(Document &)>, edit);
        DocumentRig rig(
            {.pictures = dir.filePath(QStringLiteral("undo-") + QTest::currentDataTag()), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        edit(doc);
        doc.editHistory().commit();
        const Look after = doc.currentLook();
        const auto &last = doc.editHistory().undoList().back();
        // Guards against an edit that changes nothing, for which the undo and redo checks below
        // would pass without proving anything.
        QVERIFY(!(last.before.value().recipe.frameGeometry == last.after.value().recipe.frameGeometry));
        QCOMPARE(after.recipe.geometryActive, !after.recipe.frameGeometry.isDefault());
        // Not always the default geometry: in the reset row it holds the straighten of 9. There
        // undo must switch the geometry flag on again, while in a row such as the single turn it
        // must switch it off.
        const FrameGeometry before = last.before.value().recipe.frameGeometry;
        doc.editHistory().undo();
        QVERIFY(rig.recipe().frameGeometry == before);
        QCOMPARE(rig.recipe().geometryActive, !before.isDefault());
        doc.editHistory().redo();
        QVERIFY(doc.currentLook() == after);
    }

    void editValues()
    {
        DocumentRig rig({.pictures = dir.filePath("values"), .saveMs = 5});
        Document &doc = *rig.doc;
        // Without a picture no geometry edit acts.
        doc.setStraighten(5);
        // Called without a picture too, since an edit accepted here would leave a history step
        // that belongs to no file.
        doc.upright(-1);
        QCOMPARE(rig.recipe().frameGeometry.straighten, 0.0);
        QVERIFY(doc.editHistory().undoList().empty());
        QVERIFY(rig.open("a.raw"));
        // The size follows the quarter turns: 300 by 200 as opened becomes 200 by 300 after one
        // turn.
        QCOMPARE(*doc.orientedPictureSize(), (PointD{300, 200}));
        doc.turn(true);
        QCOMPARE(*doc.orientedPictureSize(), (PointD{200, 300}));
        doc.setPerspective(150, -150);
        // Perspective is limited to 100 either way, so the 150 and -150 asked for are stored as
        // 100 and -100.
        QCOMPARE(rig.recipe().frameGeometry.perspectiveVertical, 100.0);
        QCOMPARE(rig.recipe().frameGeometry.perspectiveHorizontal, -100.0);
        QVERIFY(doc.geometrySliderTime() > 0);
        const FrameGeometry g = rig.recipe().frameGeometry;
        // A side of zero or below gives no usable ratio, so both calls must leave the geometry
        // exactly as it was rather than clamp the numbers.
        doc.setCustomAspect(0, 3);
        doc.setCustomAspect(3, -1);
        QVERIFY(rig.recipe().frameGeometry == g);
        doc.setStraighten(7);
        doc.editHistory().commit();
        // Upright Off clears the perspective but keeps the straighten angle, so the 7 set by hand
        // remains.
        doc.upright(-1);
        QCOMPARE(rig.labels().back(), std::string("Upright Off"));
        QCOMPARE(rig.recipe().frameGeometry.straighten, 7.0);
        QCOMPARE(rig.recipe().frameGeometry.perspectiveVertical, 0.0);
        // The level tool enters the crop tool; leaving the crop tool ends it.
        doc.setLevelTool(true);
        QVERIFY(doc.levelToolNow() && doc.croppingNow());
        doc.setCropping(false);
        QVERIFY(!doc.levelToolNow());
    }

    // The measured tilt is corrected by its opposite, and in a mirrored picture that opposite
    // changes sign again, though the text still reports -2.50. A tilt as small as 0.03 is stored
    // as exactly 0 while the text gives the measured amount.
    void autoStraighten_data()
    {
        QTest::addColumn<std::optional<double>>("measured");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<double>("straighten");
        QTest::addColumn<QString>("status");
        QTest::newRow("tilted") << std::optional<double>(2.5) << false << -2.5 << "Leveled by -2.50°";
        QTest::newRow("tilted, mirrored") << std::optional<double>(2.5) << true << 2.5 << "Leveled by -2.50°";
        QTest::newRow("level already") << std::optional<double>(0.03) << false << 0.0 << "Leveled by -0.03°";
        QTest::newRow("no lines") << std::optional<double>() << false << 1.0
                                  << "No straight lines clear enough to level by";
    }
    void autoStraighten()
    {
        QFETCH(std::optional<double>, measured);
        QFETCH(bool, mirrored);
        QFETCH(double, straighten);
        QFETCH(QString, status);
        DocumentRig rig(
            {.pictures = dir.filePath(QStringLiteral("straighten-") + QTest::currentDataTag()), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        if (mirrored)
            doc.flip(true);
        // Starting away from 0 shows that the result replaces the old angle: 2.5 measured gives
        // -2.5, not 1 - 2.5 = -1.5. It also shows that finding no lines leaves the 1 alone, and
        // gives the nearly level row a change to record.
        doc.setStraighten(mirrored ? -1 : 1);
        doc.editHistory().commit();
        rig.script->straightenAngle = measured;
        doc.autoStraighten();
        // The progress text is set during the call and the answer comes later through the event
        // loop, so the test can see this text first and then wait for it to go.
        QCOMPARE(doc.status(), QStringLiteral("Looking for straight lines…"));
        QVERIFY(
            QTest::qWaitFor([&] { return doc.status() != QStringLiteral("Looking for straight lines…"); }));
        QCOMPARE(doc.status(), status);
        QCOMPARE(rig.recipe().frameGeometry.straighten, straighten);
        // The step exists exactly when something was measured; a search without a result must not
        // add an empty step to undo.
        QCOMPARE(rig.labels().back() == "Auto Straighten", measured.has_value());
    }

    void uprightAndAutoCrop()
    {
        DocumentRig rig({.pictures = dir.filePath("upright"), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        // The figures have more digits than the status shows: the text rounds 12.34 to 12.3, -5.06
        // to -5.1 and 1.234 to 1.23, while the recipe keeps them unrounded.
        rig.script->upright = DocumentEngine::UprightFound{12.34, -5.06, 1.234, 17};
        doc.upright(7);
        QVERIFY(QTest::qWaitFor([&] { return doc.status().startsWith("Upright"); }));
        QCOMPARE(doc.status(),
                 QStringLiteral("Upright Full: vertical 12.3, horizontal -5.1, level 1.23°, from 17 lines"));
        QCOMPARE(rig.labels().back(), std::string("Upright Full"));
        QCOMPARE(rig.script->callsStartingWith("upright"), QStringList{"upright 7"});
        const FrameGeometry &g = rig.recipe().frameGeometry;
        QCOMPARE(g.perspectiveVertical, 12.34);
        QCOMPARE(g.perspectiveHorizontal, -5.06);
        QCOMPARE(g.straighten, 1.234);

        rig.script->upright.reset();
        doc.upright(1);
        // Waits for the exact sentence, and the last label is still the earlier "Upright Full", so
        // a search that finds nothing adds no step.
        QVERIFY(QTest::qWaitFor(
            [&] { return doc.status() == QStringLiteral("Not enough straight lines to go by"); }));
        QCOMPARE(rig.labels().back(), std::string("Upright Full"));

        // The result of the crop search arrives as a rectangle and is stored with a Free aspect,
        // as in the placement table above.
        rig.script->autoCrop = NormalizedRect{0.1, 0.2, 0.5, 0.6};
        doc.autoCrop();
        QVERIFY(QTest::qWaitFor([&] { return doc.status() == QStringLiteral("Cropped away the borders"); }));
        QCOMPARE(rig.labels().back(), std::string("Auto Crop"));
        QCOMPARE(rig.recipe().frameGeometry.aspect, CropAspect::Free);
        QVERIFY(rig.recipe().frameGeometry.crop);

        rig.script->autoCrop.reset();
        doc.autoCrop();
        QVERIFY(QTest::qWaitFor(
            [&] { return doc.status() == QStringLiteral("No plain borders found to crop away"); }));
    }

    // An engine failure in a task is the Document's error, reported as no result.
    void analysisFailureIsTheError()
    {
        DocumentRig rig({.pictures = dir.filePath("failure"), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        rig.script->analysisFailure = "the picture is gone";
        // A usable angle is scripted next to the failure, so if the failure were ignored the
        // picture would be straightened by it and the check for 0 would catch that.
        rig.script->straightenAngle = 4;
        doc.autoStraighten();
        QVERIFY(QTest::qWaitFor([&] { return !doc.error().isEmpty(); }));
        QCOMPARE(doc.error(), QStringLiteral("the picture is gone"));
        QCOMPARE(doc.status(), QStringLiteral("No straight lines clear enough to level by"));
        QCOMPARE(rig.recipe().frameGeometry.straighten, 0.0);
        doc.upright(0);
        doc.autoCrop();
        // Both requests are pending here. Draining lets them finish before the status is read, and
        // the text that remains is that of autoCrop, the later one.
        QVERIFY(rig.drain());
        QCOMPARE(doc.status(), QStringLiteral("No plain borders found to crop away"));
        QVERIFY(rig.recipe().frameGeometry.isDefault());
    }

    // Replies for a picture no longer on screen change nothing there but the
    // idle status.
    void staleRepliesDropped()
    {
        DocumentRig rig({.pictures = dir.filePath("stale"), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        // The answers are real findings, not empty ones: applied to b.raw they would change its
        // geometry and add steps, so the checks below would notice.
        rig.script->straightenAngle = 3;
        rig.script->upright = DocumentEngine::UprightFound{10, 10, 2, 9};
        QVERIFY(rig.switchBehind(
            "b.raw",
            [&] {
                doc.autoStraighten();
                doc.upright(0);
                rig.script->autoCrop = NormalizedRect{0.1, 0.1, 0.5, 0.5};
                doc.autoCrop();
            },
            "upright"));
        QVERIFY(rig.recipe().frameGeometry.isDefault());
        QVERIFY(doc.editHistory().undoList().empty());
        // The progress text set by the requests must not stay behind when their replies are
        // dropped, so the status has to be back at the plain summary.
        QCOMPARE(doc.status(), doc.statusSummary());
    }

private:
    // Holds the rigs' picture folders and is deleted with the test object, after the last slot has
    // run.
    QTemporaryDir dir;
};

// Supplies main() with an application object, whose event loop the waits above depend on. The moc
// include that follows is needed because a Q_OBJECT class is defined in this source file rather
// than in a header.
QTEST_MAIN(DocumentGeometryTest)
#include "tst_document_geometry.moc"
