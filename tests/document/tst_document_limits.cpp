// What the window makes reads back whole: an edit that would go past what an
// edits file keeps (a mask's own look past the looks' budget, a spot past
// the spots' cost) is refused where it is made, with the reason, and what
// was made is saved, read back, synced and stepped back through whole.

#include "DocumentRig.h"
#include "IsolatedFolders.h"

#include "library/PresetApply.h"
#include "recipe/EditsFile.h"
#include "recipe/LookJson.h"
#include "recipe/MaskEffect.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/RecipeJson.h"
#include "recipe/RecipeLimits.h"

#include <QTemporaryDir>

namespace {

int masksWithLooks(const Recipe &r)
{
    return int(std::count_if(r.masks.begin(), r.masks.end(),
                             [&r](const LocalMask &m) { return recipelimits::lookPasses(m, r) > 0; }));
}

// `count` gradients, each with Saturation +10 as its own look, named by
// `prefix`.
std::vector<LocalMask> saturatedGradients(int count, const std::string &prefix)
{
    std::vector<LocalMask> masks(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        masks[size_t(i)].shape = LocalMask::Gradient;
        masks[size_t(i)].id = prefix + std::to_string(i);
        masks[size_t(i)].look.saturation = 10;
    }
    return masks;
}

// The recipe kept for the other edit mode.
Recipe otherRecipe(const Look &look)
{
    const std::optional<Look> other = lookFromBytes(look.otherMode);
    return other ? other->recipe : Recipe{};
}

} // namespace

class DocumentLimitsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolateFolders(dir.path());
    }
    void maskLooksStopAtTheirBudget();
    void spotsStopAtTheirCost_data();
    void spotsStopAtTheirCost();
    void dustPastTheSpotsCostStaysShown();
    void looksFromElsewhereKeepEachEditsMasks();
    void dearerSettingsUnderMasksAtTheBudgetAreRefused();

private:
    QTemporaryDir dir;
};

// Gradient masks, each given Saturation +10 as its own look, one more than
// the looks' budget holds: the last look is refused and said so; the masks
// and looks made come back whole from the file, through a new Document and
// a step back through the saved history.
void DocumentLimitsTest::maskLooksStopAtTheirBudget()
{
    const QString folder = dir.filePath("looks");
    LocalMask one;
    one.shape = LocalMask::Gradient;
    one.look.saturation = 10;
    Recipe made;
    int fit = 0;
    {
        DocumentRig rig({.pictures = folder});
        QVERIFY(rig.open("a.raw"));
        // Each such mask costs its look's passes (on the picture's road) and
        // one pass to draw.
        fit = std::min(int(recipelimits::maxLookPasses / recipelimits::lookPasses(one, rig.recipe())),
                       recipelimits::maxMaskPasses);
        for (int i = 0; i <= fit; ++i) {
            rig.doc->addMask(LocalMask::Gradient, false, false);
            rig.doc->editHistory().commit();
            rig.edit([](Recipe &r) { r.masks.back().look.saturation = 10; });
            rig.doc->editHistory().commit();
        }
        QCOMPARE(int(rig.recipe().masks.size()), fit + 1);
        QCOMPARE(masksWithLooks(rig.recipe()), fit);
        QVERIFY(isNeutral(rig.recipe().masks.back().look));
        // In a photographer's words: how many masks with their own look it keeps.
        QCOMPARE(
            rig.doc->editLimit(),
            QStringLiteral("Not done: with this change, only %1 of the picture's %2 masks with a look of "
                           "their own would be kept, as together their looks would take too long to "
                           "print. Make another mask's look simpler, or turn off or delete a mask you no "
                           "longer need, then try again.")
                .arg(fit)
                .arg(fit + 1));
        QCOMPARE(rig.doc->editLimitOf(), editrefusal::Of::MaskLooks);
        // The next edit that fits goes through and clears the reason.
        rig.edit([](Recipe &r) { r.exposureEV = 0.5; });
        rig.doc->editHistory().commit();
        QVERIFY(rig.doc->editLimit().isEmpty());
        made = rig.recipe();
        QVERIFY(rig.doc->saveEdits(true));
    }
    const QString picture = QDir(folder).filePath("a.raw");
    QCOMPARE(loadEdits(picture)->recipe, made);

    DocumentRig again({.pictures = folder});
    QVERIFY(again.open("a.raw"));
    QCOMPARE(again.recipe(), made);
    again.doc->editHistory().undo(); // the exposure
    again.doc->editHistory().undo(); // the last mask, without a look
    QCOMPARE(masksWithLooks(again.recipe()), fit);
    QCOMPARE(int(again.recipe().masks.size()), fit);
}

void DocumentLimitsTest::spotsStopAtTheirCost_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("feather");
    QTest::newRow("Size slider's largest, feather as it starts") << 0.10 << 0.4;
    QTest::newRow("bracket keys' largest, full feather") << recipelimits::maxSpotRadius << 1.0;
}

// Heal spots of one size added until one is refused: all those added come
// back from the file, through Sync Settings into another picture, and
// through a new Document with its saved history.
void DocumentLimitsTest::spotsStopAtTheirCost()
{
    QFETCH(double, radius);
    QFETCH(double, feather);
    const QString folder = dir.filePath(QString("spots-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    Recipe made;
    {
        DocumentRig rig({.pictures = folder});
        QVERIFY(rig.open("a.raw"));
        const QString other = rig.picture("b.raw");
        rig.doc->setSpotRadius(radius);
        rig.doc->setSpotFeather(feather);
        QCOMPARE(rig.doc->spotRadiusNow(), radius);
        for (int i = 0; i < 200 && rig.doc->editLimit().isEmpty(); ++i) {
            rig.doc->selectSpot(-1);
            const size_t before = rig.recipe().spots.size();
            rig.doc->addSpot({0.1 + 0.004 * i, 0.5});
            QVERIFY(QTest::qWaitFor(
                [&] { return rig.recipe().spots.size() > before || !rig.doc->editLimit().isEmpty(); }));
            rig.doc->editHistory().commit();
        }
        QVERIFY2(
            rig.doc->editLimit().contains(QStringLiteral("of the picture's %1 retouch spots would be kept")
                                              .arg(rig.recipe().spots.size() + 1)),
            qPrintable(rig.doc->editLimit()));
        QCOMPARE(rig.doc->editLimitOf(), editrefusal::Of::Spots);
        made = rig.recipe();
        QVERIFY(made.spots.size() >= 3);
        QVERIFY(rig.doc->saveEdits(true));
        rig.doc->syncSettings({other});
        QCOMPARE(loadEdits(other)->recipe.spots, made.spots);
    }
    QCOMPARE(loadEdits(QDir(folder).filePath("a.raw"))->recipe, made);

    DocumentRig again({.pictures = folder});
    QVERIFY(again.open("a.raw"));
    QCOMPARE(again.recipe(), made);
    again.doc->editHistory().undo();
    QCOMPARE(again.recipe().spots.size(), made.spots.size() - 1);
    again.doc->editHistory().redo();
    QCOMPARE(again.recipe(), made);
}

// Accepted dust that would take the spots past their cost is not healed:
// the specks stay shown, the reason is given, and nothing is said healed.
void DocumentLimitsTest::dustPastTheSpotsCostStaysShown()
{
    DocumentRig rig({.pictures = dir.filePath("dust")});
    QVERIFY(rig.open("a.raw"));
    std::vector<Spot> specks(recipelimits::maxSpots + 1);
    for (size_t i = 0; i < specks.size(); ++i) {
        specks[i].x = specks[i].sx = 0.5;
        specks[i].y = specks[i].sy = 0.5;
        specks[i].radius = 0.002;
    }
    rig.script->dust = specks;
    rig.doc->detectDust(30);
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->dust().searching; }));
    QCOMPARE(rig.doc->dust().spots.size(), specks.size());
    rig.doc->acceptDust();
    QVERIFY(QTest::qWaitFor([&] { return rig.doc->dustCandidatesShown(); }));
    QVERIFY(rig.recipe().spots.empty());
    QCOMPARE(rig.doc->dust().spots.size(), specks.size());
    QVERIFY2(rig.doc->editLimit().contains("would then have more than 10000 spots"),
             qPrintable(rig.doc->editLimit()));
    QVERIFY2(!rig.doc->status().contains("healed"), qPrintable(rig.doc->status()));

    rig.doc->dropDustCandidate(0);
    rig.doc->acceptDust();
    QVERIFY(QTest::qWaitFor([&] { return rig.recipe().spots.size() == size_t(recipelimits::maxSpots); }));
    QVERIFY(rig.doc->editLimit().isEmpty());
}

// Masks at the looks' budget in RAW Edit, where each look prints once, and a
// few in Film Edit, where each prints eight times: a Film Edit preset and a
// paste of settings from a picture in Film Edit switch the picture to Film
// Edit with its own Film Edit masks, and a sync gives another picture its
// own; the RAW Edit masks stay in RAW Edit, and everything reads back whole.
void DocumentLimitsTest::looksFromElsewhereKeepEachEditsMasks()
{
    const QString folder = dir.filePath("elsewhere");
    const int fit = int(recipelimits::maxLookPasses); // a pass each in RAW Edit
    Look made;
    Recipe bFilm;
    {
        DocumentRig rig({.pictures = folder});
        // b: three masks of its own in Film Edit, and a spot; its settings copied.
        QVERIFY(rig.open("b.raw"));
        rig.doc->setNoFilm(false);
        rig.edit([](Recipe &r) {
            r.masks = saturatedGradients(3, "b");
            r.spots.push_back(Spot{});
            r.grade = 95;
        });
        rig.doc->editHistory().commit();
        bFilm = rig.recipe();
        rig.doc->copySettings();
        QVERIFY(rig.doc->saveEdits(true));

        // a: two masks in Film Edit, then the budget's worth in RAW Edit.
        QVERIFY(rig.open("a.raw"));
        QVERIFY(rig.recipe().noFilm);
        rig.doc->setNoFilm(false);
        rig.edit([](Recipe &r) { r.masks = saturatedGradients(2, "a-film"); });
        rig.doc->setNoFilm(true);
        rig.edit([&](Recipe &r) { r.masks = saturatedGradients(fit, "a-raw"); });
        rig.doc->editHistory().commit();
        QVERIFY2(rig.doc->editLimit().isEmpty(), qPrintable(rig.doc->editLimit()));
        const Look inRaw = rig.doc->currentLook();
        const auto keptApart = [&](const Look &l) {
            QVERIFY(!l.recipe.noFilm);
            QCOMPARE(l.recipe.masks, saturatedGradients(2, "a-film"));
            QCOMPARE(otherRecipe(l).masks, inRaw.recipe.masks);
            QVERIFY(recipelimits::budgetsPassed(l.recipe).empty());
            QVERIFY(recipelimits::budgetsPassed(otherRecipe(l)).empty());
            QVERIFY2(rig.doc->editLimit().isEmpty(), qPrintable(rig.doc->editLimit()));
        };

        presets::Preset film;
        film.name = "Film look";
        film.look.recipe.noFilm = false;
        film.look.recipe.grade = 120;
        film.recipeJson = recipeToJson(film.look.recipe);
        QVERIFY(rig.doc->applyPreset(film));
        keptApart(rig.doc->currentLook());
        QCOMPARE(rig.recipe().grade, 120.0);
        rig.doc->editHistory().undo();
        QVERIFY(rig.doc->currentLook() == inRaw);

        rig.doc->pasteSettings();
        keptApart(rig.doc->currentLook());
        QCOMPARE(rig.recipe().grade, 95.0);
        QCOMPARE(rig.recipe().spots, bFilm.spots); // spots come with the settings
        made = rig.doc->currentLook();
        QVERIFY(rig.doc->saveEdits(true));

        rig.doc->syncSettings({QDir(folder).filePath("b.raw")});
        const std::optional<Look> b = loadEdits(QDir(folder).filePath("b.raw"));
        QVERIFY(b);
        QCOMPARE(b->recipe.masks, bFilm.masks);
        QVERIFY(otherRecipe(*b).masks.empty()); // a's RAW Edit masks stay on a
    }
    QCOMPARE(loadEdits(QDir(folder).filePath("a.raw")).value(), made);
    QVERIFY(editsCutsLine(QDir(folder).filePath("a.raw")).isEmpty());

    DocumentRig again({.pictures = folder});
    QVERIFY(again.open("a.raw"));
    QVERIFY(again.doc->currentLook() == made);
    again.doc->setNoFilm(true);
    QCOMPARE(again.recipe().masks, saturatedGradients(fit, "a-raw"));
    again.doc->editHistory().undo(); // the switch
    again.doc->editHistory().undo(); // the paste
    QCOMPARE(again.recipe().masks, saturatedGradients(fit, "a-raw"));
}

// Masks at the looks' budget, each running the scene steps again (Clarity
// -1): settings whose punch and local contrast every such layer would run
// with are refused with the reason whichever road brings them (a slider, a
// paste, a preset), and a sync leaves that picture's edits file as it was.
void DocumentLimitsTest::dearerSettingsUnderMasksAtTheBudgetAreRefused()
{
    const QString folder = dir.filePath("dearer");
    DocumentRig rig({.pictures = folder});
    const auto dearer = [](Recipe &r) {
        r.punch = 100;
        r.localContrast.midtones = 100;
    };
    QVERIFY(rig.open("b.raw"));
    rig.edit(dearer);
    rig.doc->editHistory().commit();
    rig.doc->copySettings();
    QVERIFY(rig.doc->saveEdits(true));

    QVERIFY(rig.open("a.raw"));
    std::vector<LocalMask> masks;
    LocalMask one;
    one.shape = LocalMask::Gradient;
    one.look.clarity = -1;
    const int fit = int(recipelimits::maxLookPasses / recipelimits::lookPasses(one, rig.recipe()));
    for (int i = 0; i < fit; ++i) {
        masks.push_back(one);
        masks.back().id = "c" + std::to_string(i);
    }
    rig.edit([&](Recipe &r) { r.masks = masks; });
    rig.doc->editHistory().commit();
    QVERIFY2(rig.doc->editLimit().isEmpty(), qPrintable(rig.doc->editLimit()));
    QVERIFY(rig.doc->saveEdits(true));
    const Look atBudget = rig.doc->currentLook();
    const size_t steps = rig.steps();
    const auto refused = [&](const char *road) {
        QVERIFY2(rig.doc->currentLook() == atBudget, road);
        QCOMPARE(rig.steps(), steps);
        QVERIFY2(rig.doc->editLimit().contains("masks with a look of their own would be kept"),
                 qPrintable(road + (": " + rig.doc->editLimit())));
    };

    rig.edit(dearer);
    refused("slider");
    rig.doc->pasteSettings();
    refused("paste");
    presets::Preset preset;
    preset.name = "Dearer";
    preset.look.recipe.noFilm = true;
    dearer(preset.look.recipe);
    preset.recipeJson = recipeToJson(preset.look.recipe);
    QVERIFY(!rig.doc->applyPreset(preset));
    refused("preset");
    // A change that leaves the looks' cost as it was goes through.
    rig.edit([](Recipe &r) { r.exposureEV = 0.3; });
    QVERIFY(rig.doc->editLimit().isEmpty());
    rig.doc->editHistory().undo();

    const QString a = rig.doc->currentFile();
    QVERIFY(rig.open("b.raw")); // saves a's edits
    QFile file(editsFilePath(a));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    rig.doc->syncSettings({a});
    QVERIFY2(rig.doc->error().contains("a.raw is not synced"), qPrintable(rig.doc->error()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);
    QCOMPARE(loadEdits(a)->recipe.masks, masks);
}

QTEST_MAIN(DocumentLimitsTest)
#include "tst_document_limits.moc"
