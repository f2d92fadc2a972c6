// Masks, gradients, brush strokes, spots and dust of the Document on the
// scripted engine: starting values and numbering, the selection rules, a
// brush drag as one step, stroke thinning, the dust overlap filter, the
// candidates' request count, and results that arrive after a picture switch.

#include "DocumentRig.h"
#include "IsolatedFolders.h"

#include "platform/AppSettings.h"

#include <QSignalSpy>

// QVariant has to know this type before QTest::addColumn and QFETCH can carry the stroke and path
// columns of strokeThinning, so the declaration stands at global scope ahead of the class.
Q_DECLARE_METATYPE(std::vector<PointD>)

namespace {

// The source lies on the spot itself, so a speck that later shows another source must have got it
// from the engine. Feather, mode and the rest keep the Spot defaults.
Spot speck(double x, double y, double radius)
{
    Spot s;
    s.x = s.sx = x;
    s.y = s.sy = y;
    s.radius = radius;
    return s;
}

// Gradients come first and masks after them, each in recipe order. A caller that wants the masks
// alone has to skip as many names as there are gradients.
QStringList names(const Recipe &r)
{
    QStringList out;
    for (const ExposureGradient &g : r.exposureGradients)
        out << QString::fromStdString(g.name);
    for (const LocalMask &m : r.masks)
        out << QString::fromStdString(m.name);
    return out;
}

} // namespace

// Each test builds its own DocumentRig and sets the answers of its scripted engine in advance,
// such as spotSource or dust. Searches answer later through the event loop, so the tests wait for
// a visible result and only then compare recipe, labels and selection.
class DocumentMasksSpotsTest : public QObject {
    Q_OBJECT
private slots:
    // The folder must exist before its path is handed on. The rigs below also put their pictures
    // into subfolders of it, one name for each test or data row.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolateFolders(dir.path());
    }

    // Starting values depend on the kind of mask and on the flags passed, so one of each is added
    // first and then read back by index. The order of the add calls fixes those indices.
    void gradientsAndMasksNumbered()
    {
        DocumentRig rig({.pictures = dir.filePath("numbers"), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        doc.addGradient(false);
        doc.addGradient(true);
        doc.addGradient(false);
        // This refers into the recipe's vector. It is read before the loop below adds more
        // gradients, which may move the elements and leave the reference dangling.
        const ExposureGradient &oval = rig.recipe().exposureGradients[1];
        QCOMPARE(oval.shape, std::optional<int>(1));
        QCOMPARE(oval.pointCount, 3);
        QCOMPARE(oval.points[1], (PointD{0.75, 0.5}));
        QCOMPARE(oval.exposureEV, -1.0);
        QVERIFY(!oval.feather && !oval.inverted);
        // A plain gradient leaves the shape unset instead of storing a zero; only the oval carries
        // a value.
        QCOMPARE(rig.recipe().exposureGradients[2].shape, std::optional<int>());
        QCOMPARE(doc.selectedMaskId(), rig.recipe().exposureGradients[2].id);
        // 36 characters is a UUID as text, 32 hex digits and four hyphens, without braces. The
        // next check wants its letters in upper case.
        QCOMPARE(QString::fromStdString(doc.selectedMaskId()).size(), 36);
        QCOMPARE(QString::fromStdString(doc.selectedMaskId()),
                 QString::fromStdString(doc.selectedMaskId()).toUpper());
        // Three gradients exist, so seven more calls would make ten. The list stops at eight and
        // the last two calls add nothing.
        for (int i = 0; i < 7; ++i)
            doc.addGradient(false);
        QCOMPARE(rig.recipe().exposureGradients.size(), std::size_t(8));

        doc.addMask(LocalMask::Polygon, false, false);
        doc.addMask(LocalMask::Brush, false, false);
        doc.addMask(LocalMask::Oval, true, false);
        doc.addMask(LocalMask::Polygon, false, true);
        doc.addAiMask("sky", false);
        doc.addAiMask("subject", false);
        doc.addAiMask("sky", false);
        doc.addAiMask("sky", true);
        // Skipping the eight gradients leaves the masks. Polygon, brush and the full-picture layer
        // share one count (1, 2, 3), while the highlights oval between them starts its own at 1.
        // AI masks count by kind, so the second sky is 2, and the sky added as a layer begins
        // again at 1.
        QCOMPARE(names(rig.recipe()).mid(8), (QStringList{"Polygon 1", "Brush 2", "Oval 1", "Layer 3",
                                                          "Sky 1", "Subject 1", "Sky 2", "Sky 1"}));
        // Gradients of both shapes share one count: the oval was added second and is called 2, and
        // the next straight one is 3.
        QCOMPARE(names(rig.recipe()).mid(0, 3), (QStringList{"Gradient 1", "Oval 2", "Gradient 3"}));

        // Taken after the last mask was added, so the reference stays good for all the reads
        // below.
        const auto &m = rig.recipe().masks;
        QVERIFY(m[1].points.empty());
        QCOMPARE(m[1].stops, -0.5);
        QCOMPARE(m[1].feather, 0.01);
        QCOMPARE(m[0].feather, 0.04);
        QCOMPARE(m[2].effect, std::string("highlights"));
        QCOMPARE(m[2].stops, 0.0);
        QCOMPARE(m[2].recovery, -50.0);
        // Corners are fractions of the picture, so this square reaches one full picture size
        // beyond each edge. It covers everything, and with no feather no edge falls off inside the
        // frame.
        QCOMPARE(m[3].points, (std::vector<PointD>{{-1, -1}, {2, -1}, {2, 2}, {-1, 2}}));
        QCOMPARE(m[3].feather, 0.0);
        // The AI kinds start with different strengths: the sky at 0.4, the subject at -0.3.
        QCOMPARE(m[4].stops, 0.4);
        QCOMPARE(m[5].stops, -0.3);
        QCOMPARE(m[4].feather, 0.0);
        QVERIFY(doc.maskOverlayOn());
        // A missing key would read as false, so this holds only if the value was really written to
        // the settings.
        QCOMPARE(appSettings()->value("maskOverlay").toBool(), true);
        QCOMPARE(rig.labels().back(), std::string("Add AI Layer"));
        QCOMPARE(rig.labels()[rig.labels().size() - 2], std::string("Add AI Mask"));
    }

    // The steps build on each other: a brush mask, then an object mask, then the smart vignette.
    // The last two are removed again, which is why one mask is left near the end.
    void selectionAndViewSettings()
    {
        DocumentRig rig({.pictures = dir.filePath("select"), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        doc.addMask(LocalMask::Brush, false, false);
        const std::string brush = doc.selectedMaskId();
        QVERIFY(doc.selectedBrushMask());
        QVERIFY(!doc.selectedObjectMask());
        // Hiding the lines also drops the selection, and selecting a mask shows the lines again,
        // so the user does not edit a mask whose outline is hidden.
        doc.setHideMaskLines(true);
        QVERIFY(doc.selectedMaskId().empty());
        QVERIFY(!doc.selectedBrushMask());
        doc.selectMask(brush);
        QVERIFY(!doc.maskLinesHidden());
        QCOMPARE(appSettings()->value("hideMaskLines").toBool(), false);
        QVERIFY(doc.selectedBrushMask());

        // Object points: labels filled in for points that had none.
        Recipe r = rig.recipe();
        LocalMask object;
        object.id = "OBJ";
        object.shape = LocalMask::Ai;
        object.aiKind = "object";
        // Points without labels, as a recipe may hold them. Labels run parallel to points, so the
        // first addObjectPoint must fill in a 1 for both old points before it appends its own 0;
        // otherwise the 0 would belong to the first point.
        object.points = {{0.1, 0.1}, {0.2, 0.2}};
        r.masks.push_back(object);
        doc.setRecipe(r);
        doc.selectMask("OBJ");
        QVERIFY(doc.selectedObjectMask());
        doc.addObjectPoint({0.3, 0.3}, false);
        QCOMPARE(rig.labels().back(), std::string("Leave Out of Object"));
        QCOMPARE(doc.selectedObjectMask()->labels, (std::vector<int>{1, 1, 0}));
        doc.addObjectPoint({0.4, 0.4}, true);
        QCOMPARE(rig.labels().back(), std::string("Add to Object"));
        QCOMPARE(doc.selectedObjectMask()->labels, (std::vector<int>{1, 1, 0, 1}));

        // The smart vignette: made once, selected the second time; while it
        // is edited brush strokes go to it and object points to nothing.
        doc.addSmartVignette();
        QCOMPARE(rig.labels().back(), std::string("Add Smart Vignette"));
        const LocalMask *v = doc.findSmartVignette();
        QVERIFY(v);
        QVERIFY(v->inverted);
        QCOMPARE(v->stops, 0.8);
        QCOMPARE(v->feather, 0.12);
        // The id is copied because v points into the recipe's masks, and later edits may move or
        // remove what it points to.
        const std::string vignette = v->id;
        doc.selectMask(brush);
        // Counted after the vignette exists and another mask is selected, so the second
        // addSmartVignette can be seen to move the selection without adding a step.
        const std::size_t steps = rig.labels().size();
        doc.addSmartVignette();
        QCOMPARE(rig.labels().size(), steps);
        QCOMPARE(doc.selectedMaskId(), vignette);
        doc.setSmartVignetteEditing(true);
        QVERIFY(!doc.selectedObjectMask());
        // Both calls return pointers, so this compares addresses: the brush works on the vignette
        // inside the recipe, although no brush-shaped mask is selected.
        QCOMPARE(doc.selectedBrushMask(), doc.findSmartVignette());
        doc.startBrushStroke({0.5, 0.5}, false);
        QCOMPARE(doc.findSmartVignette()->strokes.size(), std::size_t(1));
        // Removing the vignette must also end its editing mode, or strokes would still be directed
        // to a mask that is gone.
        doc.removeSmartVignette();
        QVERIFY(!doc.findSmartVignette());
        QVERIFY(!doc.smartVignetteEditingOn());
        QCOMPARE(rig.labels().back(), std::string("Remove Smart Vignette"));
        doc.removeMask("OBJ");
        QCOMPARE(rig.recipe().masks.size(), std::size_t(1));

        // The size is held between 0.003 and 0.4: 1.0 becomes 0.4 and 0 becomes 0.003. The setting
        // stores the limited value, not the one asked for.
        doc.setBrushSize(1.0);
        QCOMPARE(doc.brushSizeNow(), 0.4);
        doc.setBrushSize(0);
        QCOMPARE(doc.brushSizeNow(), 0.003);
        QCOMPARE(appSettings()->value("brushSize").toDouble(), 0.003);
        // An invalid colour goes first, then a valid one. The check is on what the valid one
        // stores, as #rrggbb text in hex: 1, 2, 3 give #010203.
        doc.setMaskOverlayColor(QColor());
        doc.setMaskOverlayColor(QColor(1, 2, 3));
        QCOMPARE(appSettings()->value("maskOverlayColor").toString(), QStringLiteral("#010203"));
    }

    // A drag of many points is one undo step holding the whole stroke.
    void brushDragIsOneStep()
    {
        DocumentRig rig({.pictures = dir.filePath("brush"), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        doc.addMask(LocalMask::Brush, false, false);
        // Closes the step that added the mask, so the drag opens one of its own and the count
        // below can be exactly one more.
        doc.editHistory().commit();
        doc.setBrushSize(0.1);
        doc.setBrushFlow(0.5);
        doc.setBrushDensity(0.25);
        const std::size_t steps = rig.labels().size();
        *rig.buttonDown = true;
        doc.startBrushStroke({0.1, 0.1}, true);
        // The start point and 19 extensions make the 20 points expected below. The short wait runs
        // the event loop between moves, which gives a step the chance to close too early if the
        // held button did not keep it open.
        for (int i = 1; i < 20; ++i) {
            doc.extendBrushStroke({0.1 + i * 0.01, 0.1});
            QTest::qWait(1);
        }
        *rig.buttonDown = false;
        // The step closes from the event loop some time after the button is released, so the count
        // is read only once no step is open.
        QVERIFY(QTest::qWaitFor([&] { return !doc.editHistory().stepOpen(); }));
        QCOMPARE(rig.labels().size(), steps + 1);
        const BrushStroke &s = rig.recipe().masks[0].strokes.at(0);
        QCOMPARE(s.points.size(), std::size_t(20));
        QCOMPARE(s.radius, 0.1);
        QCOMPARE(s.flow, 0.5);
        QCOMPARE(s.density, 0.25);
        QVERIFY(s.erase);
        // One undo must take back all 20 points. The mask itself stays, because its step was
        // committed before the drag; s may not be read after this.
        doc.editHistory().undo();
        QVERIFY(rig.recipe().masks[0].strokes.empty());
    }

    // A click spot first asks the engine for a source and enters the recipe when the answer
    // arrives, hence the waits after addSpot.
    void clickSpots()
    {
        DocumentRig rig({.pictures = dir.filePath("click"), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        doc.setSpotRadius(0.02);
        doc.setSpotFeather(0.3);
        rig.script->spotSource = PointD{0.7, 0.2};
        doc.addSpot({0.4, 0.5});
        QVERIFY(QTest::qWaitFor([&] { return rig.recipe().spots.size() == 1; }));
        Spot s = rig.recipe().spots[0];
        QCOMPARE(s.sx, 0.7);
        QCOMPARE(s.sy, 0.2);
        QCOMPARE(s.radius, 0.02);
        QCOMPARE(s.feather, 0.3);
        QCOMPARE(s.mode, std::string("heal"));
        QCOMPARE(doc.selectedSpotIndex(), 0);
        QCOMPARE(rig.labels().back(), std::string("Add Spot"));

        // A "remove" spot is not searched and keeps its source on itself.
        doc.selectSpot(-1);
        // With no spot selected the mode is for the next spot. With one selected the same call
        // edits that spot, as the "clone" case below shows.
        doc.setSpotMode("remove");
        // Forgets the search made for the first spot, so a spotSource call found below could only
        // come from the "remove" spot.
        rig.script->clear();
        doc.addSpot({0.6, 0.6});
        QVERIFY(QTest::qWaitFor([&] { return rig.recipe().spots.size() == 2; }));
        QVERIFY(rig.script->callsStartingWith("spotSource").isEmpty());
        QCOMPARE(rig.recipe().spots[1].sx, 0.6);
        QCOMPARE(doc.selectedSpotIndex(), 1);

        // Editing the selected spot.
        doc.setSpotRadius(0.5);
        // The radius is limited to 0.15, and the selected spot in the recipe gets the same limited
        // value as the tool.
        QCOMPARE(doc.spotRadiusNow(), 0.15);
        QCOMPARE(rig.recipe().spots[1].radius, 0.15);
        doc.setSpotMode("clone");
        QCOMPARE(rig.recipe().spots[1].mode, std::string("clone"));
        QCOMPARE(rig.labels().back(), std::string("Spot Kind"));
        doc.setSpotEnabled(1, false);
        doc.setSpotEnabled(1, false);
        // There is no spot 7. Neither this call nor the repeated one before it may leave a label
        // after "Hide Spot".
        doc.setSpotEnabled(7, true);
        QCOMPARE(rig.labels().back(), std::string("Hide Spot"));
        QVERIFY(!rig.recipe().spots[1].on);
        doc.removeSpot(0);
        QCOMPARE(rig.recipe().spots.size(), std::size_t(1));
        // Spot 1 was selected and slid to index 0 when its neighbour went. The selection is
        // dropped instead of following it.
        QCOMPARE(doc.selectedSpotIndex(), -1);
        doc.clearSpots();
        QVERIFY(rig.recipe().spots.empty());
        QCOMPARE(rig.labels().back(), std::string("Clear Spots"));
        const std::size_t steps = rig.labels().size();
        doc.clearSpots();
        QCOMPARE(rig.labels().size(), steps);

        // After a word that is not one of the choices the setting reads "always".
        doc.setSpotOutlines("sometimes");
        QCOMPARE(doc.spotOutlinesNow(), std::string("always"));
        doc.setSpotOutlines("auto");
        // The toggle goes from "auto" to "never" and back to "auto", without passing through
        // "always".
        doc.toggleSpotOutlines();
        QCOMPARE(doc.spotOutlinesNow(), std::string("never"));
        doc.toggleSpotOutlines();
        QCOMPARE(doc.spotOutlinesNow(), std::string("auto"));
        QCOMPARE(appSettings()->value("spotOutlines").toString(), QStringLiteral("auto"));
    }

    // Thinning on the scripted 300 x 200 picture with spot radius 0.02: a
    // step of 1.5 pixels.
    void strokeThinning_data()
    {
        QTest::addColumn<std::vector<PointD>>("stroke");
        QTest::addColumn<std::vector<PointD>>("path");
        // One pixel of the 300 wide picture as a fraction of its width. The strokes run along x
        // only, so the height plays no part in the distances.
        const double px = 1.0 / 300;
        // The stroke ends 0.4 pixels from its start, which is no real movement. The path stays
        // empty and the spot is handled like a click.
        QTest::newRow("within half a pixel: a click spot")
            << std::vector<PointD>{{0.5, 0.5}, {0.5 + 0.2 * px, 0.5}, {0.5 + 0.4 * px, 0.5}}
            << std::vector<PointD>{};
        // The middle point is only half a pixel on and is dropped. The end, one pixel away, is
        // also short of the 1.5 pixel step but is kept, so the path ends where the stroke did.
        QTest::newRow("last point a pixel away: two points")
            << std::vector<PointD>{{0.5, 0.5}, {0.5 + 0.5 * px, 0.5}, {0.5 + px, 0.5}}
            << std::vector<PointD>{{0.5, 0.5}, {0.5 + px, 0.5}};
        // From 0, the point at 1 is too near and 2 is kept. From 2, the point at 3 is too near;
        // 3.2 is only 1.2 pixels on but stays because it is the last.
        QTest::newRow("points closer than the step are dropped")
            << std::vector<PointD>{{0.5, 0.5},
                                   {0.5 + px, 0.5},
                                   {0.5 + 2 * px, 0.5},
                                   {0.5 + 3 * px, 0.5},
                                   {0.5 + 3.2 * px, 0.5}}
            << std::vector<PointD>{{0.5, 0.5}, {0.5 + 2 * px, 0.5}, {0.5 + 3.2 * px, 0.5}};
    }
    void strokeThinning()
    {
        QFETCH(std::vector<PointD>, stroke);
        QFETCH(std::vector<PointD>, path);
        DocumentRig rig(
            {.pictures = dir.filePath(QStringLiteral("thin-") + QTest::currentDataTag()), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        doc.setSpotRadius(0.02);
        doc.setSpotMode("heal");
        // For a stroke the engine answers with an offset, not a place: 0.5 + 0.1 and 0.5 - 0.05
        // give the source (0.6, 0.45) checked below.
        rig.script->strokeSource = PointD{0.1, -0.05};
        doc.addSpotStroke(stroke);
        QVERIFY(QTest::qWaitFor([&] { return rig.recipe().spots.size() == 1; }));
        const Spot s = rig.recipe().spots[0];
        QString got;
        // 17 digits are enough to tell any two doubles apart, so a failed comparison shows even a
        // difference in the last place of x.
        for (const PointD &p : s.path)
            got += QStringLiteral("(%1 %2) ").arg(p.x, 0, 'g', 17).arg(p.y);
        QVERIFY2(s.path == path, qPrintable(got));
        QCOMPARE(s.x, 0.5);
        if (path.empty()) {
            QCOMPARE(rig.script->callsStartingWith("spotSource").size(), 1);
            return;
        }
        // The logged number is the length of the thinned path, so the search got that and not the
        // raw stroke: three points of five in the last row.
        QCOMPARE(rig.script->callsStartingWith("strokeSource"),
                 QStringList{QStringLiteral("strokeSource %1").arg(path.size())});
        QCOMPARE(s.sx, 0.6);
        QCOMPARE(s.sy, 0.45);

        // Dragging the spot moves its path and source; dragging the source
        // alone leaves the path.
        doc.moveSpot(0, {0.6, 0.4}, false);
        // The spot moved by (0.1, -0.1), so source and path move by the same amount: the source
        // goes from (0.6, 0.45) to (0.7, 0.35). The sums are not exact in floating point, hence
        // the fuzzy comparison.
        const Spot moved = rig.recipe().spots[0];
        QVERIFY(qFuzzyCompare(moved.sx, 0.7) && qFuzzyCompare(moved.sy, 0.35));
        QVERIFY(qFuzzyCompare(moved.path.back().x, path.back().x + 0.1));
        QVERIFY(qFuzzyCompare(moved.path.front().y, 0.4));
        doc.moveSpot(0, {0.2, 0.2}, true);
        QCOMPARE(rig.recipe().spots[0].path, moved.path);
        QCOMPARE(rig.recipe().spots[0].sx, 0.2);
    }

    // A found speck is dropped when its centre is nearer to a kept spot than the larger of the two
    // radii. The speck at 0.105 is 0.005 from the first, below 0.01; 0.6 is 0.1 from the old spot,
    // below 0.25; 0.75 is exactly 0.25 away and stays.
    void findDustFiltersOverlaps()
    {
        DocumentRig rig({.pictures = dir.filePath("dust"), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        Recipe r = rig.recipe();
        r.spots.push_back(speck(0.5, 0.5, 0.25));
        doc.setRecipe(r);
        // Gives the old spot a step of its own, so the undo further down takes back the specks and
        // leaves that spot.
        doc.editHistory().commit();
        // The second overlaps the first found, the third the spot already
        // there; the fourth lies exactly at the larger radius and is kept.
        rig.script->dust = {speck(0.1, 0.1, 0.01), speck(0.105, 0.1, 0.005), speck(0.6, 0.5, 0.01),
                            speck(0.75, 0.5, 0.01)};
        doc.findDust(50);
        QCOMPARE(doc.status(), QStringLiteral("Finding dust…"));
        QVERIFY(QTest::qWaitFor([&] { return doc.status() != QStringLiteral("Finding dust…"); }));
        QCOMPARE(
            doc.status(),
            QStringLiteral(
                "2 specks healed: each is a spot you can click and delete, and Ctrl+Z takes them all back"));
        QCOMPARE(rig.recipe().spots.size(), std::size_t(3));
        QCOMPARE(rig.recipe().spots[1].x, 0.1);
        QCOMPARE(rig.recipe().spots[2].x, 0.75);
        QCOMPARE(rig.labels().back(), std::string("Find Dust"));
        // Healing at once needs a source for each speck from the same search. detectDust asks
        // without sources and has them filled in later by healDust.
        QCOMPARE(rig.script->callsStartingWith("findDust"), QStringList{"findDust with sources"});

        const std::size_t steps = rig.labels().size();
        // The engine reports the same four specks, but each now overlaps a spot in the recipe.
        // Nothing is left to add, so there is no step either.
        doc.findDust(50);
        QVERIFY(QTest::qWaitFor([&] { return doc.status() == QStringLiteral("No dust found"); }));
        QCOMPARE(rig.labels().size(), steps);
        doc.editHistory().undo();
        QCOMPARE(rig.recipe().spots.size(), std::size_t(1));

        // An engine failure is the error; the process lives on.
        rig.script->analysisFailure = "out of scene memory";
        doc.findDust(50);
        QVERIFY(QTest::qWaitFor([&] { return !doc.error().isEmpty(); }));
        QCOMPARE(doc.error(), QStringLiteral("out of scene memory"));
        QCOMPARE(doc.status(), doc.statusSummary());
        QCOMPARE(rig.recipe().spots.size(), std::size_t(1));
    }

    // Candidates live outside the recipe until they are accepted. The test follows them through a
    // replaced search, dropping, accepting, discarding and a change of picture.
    void dustCandidates()
    {
        DocumentRig rig({.pictures = dir.filePath("candidates"), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        // Two requests in quick succession: only the second one counts.
        rig.script->holdAnalyses = true;
        rig.script->dust = {speck(0.2, 0.2, 0.01)};
        doc.detectDust(30);
        QVERIFY(doc.dustCandidatesShown());
        QVERIFY(doc.dust().searching);
        // The first search must already be in the engine, held at the gate, before the second is
        // asked for; otherwise there would be no outdated result to ignore.
        QVERIFY(QTest::qWaitFor([&] { return rig.script->callsStartingWith("findDust").size() == 1; }));
        rig.script->dust = {speck(0.2, 0.2, 0.01), speck(0.3, 0.3, 0.01), speck(0.31, 0.3, 0.01)};
        doc.detectDust(60);
        rig.script->holdAnalyses = false;
        // Two permits, one for each search that may be waiting at the gate.
        rig.script->analysisGate.release(2);
        QVERIFY(QTest::qWaitFor([&] { return !doc.dust().searching; }));
        QVERIFY(rig.drain());
        QCOMPARE(doc.dust().spots.size(), std::size_t(3)); // candidates are not compared with each other
        QCOMPARE(doc.status(), QStringLiteral("3 specks found: nothing is healed until you accept them"));
        QCOMPARE(rig.script->callsStartingWith("findDust").last(),
                 QStringLiteral("findDust without sources"));
        QVERIFY(rig.recipe().spots.empty());

        doc.dropDustCandidate(2);
        // Index 9 is past the end and changes nothing, so three candidates less one leaves two.
        doc.dropDustCandidate(9);
        QCOMPARE(doc.dust().spots.size(), std::size_t(2));
        rig.script->healSource = PointD{0.8, 0.1};
        doc.acceptDust();
        QCOMPARE(doc.status(), QStringLiteral("Healing 2 specks…"));
        // The candidates leave the screen at once, while the spots reach the recipe only when the
        // engine has found their sources.
        QVERIFY(!doc.dustCandidatesShown());
        QVERIFY(QTest::qWaitFor([&] { return rig.recipe().spots.size() == 2; }));
        // The candidates had their source on themselves at 0.3, so 0.8 shows that healDust filled
        // it in.
        QCOMPARE(rig.recipe().spots[1].sx, 0.8);
        QCOMPARE(rig.labels().back(), std::string("Find Dust"));
        QCOMPARE(
            doc.status(),
            QStringLiteral(
                "2 specks healed: each is a spot you can click and delete, and Ctrl+Z takes them all back"));

        // A result that lands after a discard changes nothing.
        rig.script->holdAnalyses = true;
        doc.detectDust(30);
        // Two searches ran before, so the third call means this one has reached the engine and the
        // discard below happens in the middle of it.
        QVERIFY(QTest::qWaitFor([&] { return rig.script->callsStartingWith("findDust").size() == 3; }));
        doc.discardDustCandidates();
        rig.script->holdAnalyses = false;
        rig.script->analysisGate.release(1);
        QVERIFY(rig.drain());
        QVERIFY(!doc.dustCandidatesShown());
        QVERIFY(doc.dust().spots.empty());
        QCOMPARE(doc.status(), doc.statusSummary());

        // Candidates of another picture are only discarded by accepting.
        rig.script->dust = {speck(0.7, 0.7, 0.01)};
        doc.detectDust(30);
        QVERIFY(QTest::qWaitFor([&] { return !doc.dust().searching; }));
        QVERIFY(rig.open("b.raw"));
        QVERIFY(!doc.dustCandidatesShown());
        doc.acceptDust();
        QVERIFY(rig.drain());
        QVERIFY(rig.recipe().spots.empty());
        // The one call is from the accept further up. Accepting on the new picture did not even
        // ask the engine.
        QVERIFY(rig.script->callsStartingWith("healDust").size() == 1);
    }

    // A spot or dust searched on picture A never lands in picture B.
    void resultsForAnotherPictureDropped_data()
    {
        // kind picks the action to start on the first picture, and call is the engine call that
        // action leads to.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("call");
        QTest::newRow("click spot") << "click"
                                    << "spotSource";
        QTest::newRow("brushed spot") << "stroke"
                                      << "strokeSource";
        QTest::newRow("find and heal") << "find"
                                       << "findDust with sources";
        QTest::newRow("accept candidates") << "accept"
                                           << "healDust";
    }
    void resultsForAnotherPictureDropped()
    {
        QFETCH(QString, kind);
        QFETCH(QString, call);
        DocumentRig rig({.pictures = dir.filePath("switch-" + kind), .saveMs = 5});
        QVERIFY(rig.open("a.raw"));
        Document &doc = *rig.doc;
        rig.script->spotSource = PointD{0.2, 0.2};
        rig.script->dust = {speck(0.4, 0.4, 0.01)};
        // Accepting needs candidates to be there, so they are searched for on the first picture
        // before the switch.
        if (kind == "accept") {
            doc.detectDust(50);
            QVERIFY(QTest::qWaitFor([&] { return !doc.dust().searching && !doc.dust().spots.empty(); }));
        }
        QVERIFY(rig.switchBehind(
            "b.raw",
            [&] {
                if (kind == "click")
                    doc.addSpot({0.5, 0.5});
                else if (kind == "stroke")
                    doc.addSpotStroke({{0.1, 0.1}, {0.3, 0.3}});
                else if (kind == "find")
                    doc.findDust(50);
                else
                    doc.acceptDust();
            },
            call));
        QVERIFY(rig.recipe().spots.empty());
        // The new picture must get no undo step either; an empty recipe alone would not show that.
        QVERIFY(doc.editHistory().undoList().empty());
    }

private:
    // Deletes the folder and all it holds when the test object goes, after the rigs, which are
    // local to their tests.
    QTemporaryDir dir;
};

QTEST_MAIN(DocumentMasksSpotsTest)
#include "tst_document_masks_spots.moc"
