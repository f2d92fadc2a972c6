// Whole looks on the open picture: presets applied and previewed, the preset
// library through the Document, copy and paste, and Randomize.

#include "DocumentRig.h"
#include "IsolatedFolders.h"
#include "StreamCapture.h"

#include "film/FilmSwitch.h"
#include "library/PresetLibrary.h"
#include "platform/AppSettings.h"
#include "recipe/EditsFile.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeJson.h"
#include "recipe/RecipeParts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <set>

using presets::Preset;

namespace {

// The parts list stays empty, which marks a preset that carries the whole look. The look and its
// JSON form come from the same recipe, so the two agree.
Preset wholePreset(const QString &name, const Look &look)
{
    Preset p;
    p.name = name;
    p.look = look;
    p.recipeJson = recipeToJson(look.recipe);
    return p;
}

// Only the recipe and the part names are filled in; the rest of the look, white balance included,
// keeps its defaults.
Preset partPreset(const QString &name, const QStringList &parts, const Recipe &r)
{
    Preset p;
    p.name = name;
    p.look.recipe = r;
    p.parts = parts;
    p.recipeJson = recipeToJson(r);
    return p;
}

// QVERIFY leaves a function with a bare return, so this helper has to return void.
void writeJson(const QString &path, const QJsonObject &o)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(o).toJson());
}

// A copy of the program's film pack whose index lists only the given films.
QString packWithFilms(const QDir &dir, const QString &name, const QStringList &films)
{
    const QDir source(makeAppData().packs);
    dir.mkpath(name);
    const QDir target(dir.filePath(name));
    for (const QString &f : source.entryList(QDir::Files))
        QFile::copy(source.filePath(f), target.filePath(f));
    // The index is read from the source pack; the copy in the target folder is about to be
    // replaced.
    QFile in(source.filePath("index.json"));
    in.open(QIODevice::ReadOnly);
    QJsonObject index = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray kept;
    for (const QString &id : films) {
        // An id the source index does not list still gets this made-up entry, and no stock file is
        // written for it. That is how randomizeWithUnknownStock gets a film that is listed but
        // cannot be loaded.
        QJsonObject entry{{"stock", id},       {"name", id},        {"type", "negative"},
                          {"support", "film"}, {"targetPrint", ""}, {"channelModel", "rgb"},
                          {"use", "still"}};
        // A film the source does list keeps its full original entry in place of the made-up one.
        for (const QJsonValue &v : index.value("filming").toArray())
            if (v.toObject().value("stock").toString() == id)
                entry = v.toObject();
        kept.append(entry);
    }
    // Only the list of films is replaced; the other keys of the index, and the stock files copied
    // above, stay as they were.
    index["filming"] = kept;
    // QFile::copy also copies permissions, so the copy of a read-only index could not be opened
    // for writing. Removing it first lets writeJson create a fresh file.
    QFile::remove(target.filePath("index.json"));
    writeJson(target.filePath("index.json"), index);
    return target.path();
}

} // namespace

// Qt Test runs initTestCase once, then init before each test and before each row of a data-driven
// test. The tests share one temporary folder, so settings and picture files written by one are
// still there for the next. They therefore use different picture names and put back the settings
// they change.
class DocumentPresetsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void presetKeepsLocalWorkAndIsOneStep();
    void presetOfOtherModeSwitchesMode();
    void presetsWithMissingStocks_data();
    void presetsWithMissingStocks();
    void hoverPreviewsStartFromTheRealLook();
    void everyShippedLookApplies();
    void presetLibraryThroughTheDocument();
    void presetLibraryFailuresAreReported();
    void presetsAreReadWhenFirstAskedFor();
    void newPicturesTakeTheChosenPreset();
    void pasteKeepsLocalWorkAndTakesTheRest();
    void pasteOfChosenPartsOnly();
    void looksNamingASlideReadIt_data();
    void looksNamingASlideReadIt();
    void randomizeIsReproducibleFromItsSeed();
    void randomizeFilmChangesOnlyTheFilm();
    void randomizedPapersSuitTheFilm();
    void randomizeFilmInARowNeverPrintsColourOnBlackAndWhite();
    void randomizeEverythingDraws();
    void randomizeWithoutCandidatesDoesNothing();
    void randomizeWithUnknownStock();

private:
    QString picture(const QString &name) { return makePictureFile(QDir(dir.path()), name); }
    // The folder and what is in it are deleted when the test object goes.
    QTemporaryDir dir;
    QString userPresets;
    // Takes effect only in a test that puts this path into AppData::presets; the other rigs use
    // what makeAppData gives.
    QString builtInPresets;
};

// This has to run before any rig is made: the folders are isolated first, then the variable sends
// user presets to a folder that init can empty.
void DocumentPresetsTest::initTestCase()
{
    QVERIFY(dir.isValid());
    isolateFolders(dir.path());
    userPresets = dir.filePath("user-presets");
    builtInPresets = dir.filePath("builtin-presets");
    qputenv("HALVEX_PRESETS_DIR", userPresets.toUtf8());
}

// Removing a folder that does not exist counts as success, so the first run needs no special case.
// The folders are not made again here; a test that needs one before anything is saved makes it
// itself.
void DocumentPresetsTest::init()
{
    QDir(userPresets).removeRecursively();
    QDir(builtInPresets).removeRecursively();
}

void DocumentPresetsTest::presetKeepsLocalWorkAndIsOneStep()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    QVERIFY(rig.openAndSettle(picture("local.raw")));
    // The picture's local work and the preset's are built with different names and numbers (own
    // and 0.3 here, preset and 0.7 below), so a mix-up of the two shows in the comparisons.
    Recipe own = withLocalWork(rig.doc->currentLook().recipe, "own", 0.3);
    own.grade = 130;
    rig.commitEdit(own);
    // A copy, since it must still hold the old look after the preset goes on and again after the
    // undo.
    const Look before = rig.doc->currentLook();
    const std::size_t steps = rig.steps();

    Look presetLook;
    presetLook.recipe = withLocalWork(Recipe{}, "preset", 0.7);
    presetLook.recipe.grade = 100;
    presetLook.recipe.filmStock = "kodak_portra_800";
    presetLook.whiteBalance = 3;
    const Preset warm = wholePreset("Warm", presetLook);
    rig.doc->applyPreset(warm);

    const Look &after = rig.doc->currentLook();
    QCOMPARE(after.recipe.grade, 100.0);
    QCOMPARE(after.recipe.filmStock, std::string("kodak_portra_800"));
    QCOMPARE(after.whiteBalance, 3);
    QVERIFY(after.recipe.masks == before.recipe.masks);
    QVERIFY(after.recipe.exposureGradients == before.recipe.exposureGradients);
    QVERIFY(after.recipe.frameGeometry == before.recipe.frameGeometry);
    QVERIFY(after.recipe.spots == before.recipe.spots); // presets never carry spots
    QCOMPARE(rig.steps(), steps + 1);
    QCOMPARE(rig.lastLabel(), std::string("Preset: Warm"));
    // The flag is up as soon as applyPreset returns. It goes down later, while qWaitFor keeps the
    // event loop running for at most five seconds.
    QVERIFY(rig.doc->presetLoadingNow());
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->presetLoadingNow(); }, 5000));

    // The same preset again changes nothing and leaves no step.
    rig.doc->applyPreset(warm);
    // Still one step more than before the preset, so the single undo below must take back the
    // preset itself.
    QCOMPARE(rig.steps(), steps + 1);

    // Comparing the whole look after one undo shows that the recipe and the white balance went in
    // as the same step.
    rig.doc->editHistory().undo();
    QVERIFY(rig.doc->currentLook() == before);
}

void DocumentPresetsTest::presetOfOtherModeSwitchesMode()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    QVERIFY(rig.openAndSettle(picture("modes.raw")));
    Recipe raw = rig.doc->currentLook().recipe;
    // The edit puts the picture in the mode without film, and the exposure of 0.7 is the value to
    // look for once that look has been set aside.
    raw.noFilm = true;
    raw.exposureEV = 0.7;
    rig.commitEdit(raw);
    const Look before = rig.doc->currentLook();

    Look film;
    film.recipe.noFilm = false;
    film.recipe.grade = 95;
    rig.doc->applyPreset(wholePreset("Film look", film));

    const Look &after = rig.doc->currentLook();
    QVERIFY(!after.recipe.noFilm);
    QCOMPARE(after.recipe.grade, 95.0);
    // The RAW look waits in the other mode.
    const auto other = lookFromBytes(after.otherMode);
    // The bytes may not hold a look, so the result is checked before it is dereferenced.
    QVERIFY(other);
    QVERIFY(other->recipe.noFilm);
    QCOMPARE(other->recipe.exposureEV, 0.7);
    QCOMPARE(rig.lastLabel(), std::string("Preset: Film look"));

    // One undo must bring back the mode together with the rest of the look.
    rig.doc->editHistory().undo();
    QVERIFY(rig.doc->currentLook() == before);
}

// An empty parts list stands for a whole preset. In the refused rows at least one id that the
// preset would put on is unknown; one bad id is enough, even when the other is good.
void DocumentPresetsTest::presetsWithMissingStocks_data()
{
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("film");
    QTest::addColumn<QString>("paper");
    QTest::addColumn<bool>("refused");
    QTest::newRow("whole, missing film") << QStringList() << "no_such_film"
                                         << "kodak_portra_endura" << true;
    QTest::newRow("whole, missing paper") << QStringList() << "kodak_gold_200"
                                          << "no_such_paper" << true;
    // An empty film id is refused just like an unknown one.
    QTest::newRow("whole, empty film id") << QStringList() << ""
                                          << "kodak_portra_endura" << true;
    QTest::newRow("film part, missing film") << QStringList{"film"} << "no_such_film"
                                             << "kodak_portra_endura" << true;
    // A partial preset that leaves the film alone is not refused for the
    // film its file names.
    QTest::newRow("vignette part, missing film") << QStringList{"vignette"} << "no_such_film"
                                                 << "no_such_paper" << false;
}

void DocumentPresetsTest::presetsWithMissingStocks()
{
    QFETCH(QStringList, parts);
    QFETCH(QString, film);
    QFETCH(QString, paper);
    QFETCH(bool, refused);
    DocumentRig rig({.newPicturesFilmEdit = true});
    QVERIFY(rig.openAndSettle(picture("stocks.raw")));
    Recipe r;
    r.filmStock = film.toStdString();
    r.printStock = paper.toStdString();
    // The one visible change in the accepted row: the vignette must arrive although neither the
    // film nor the paper is known.
    r.vignette = -40;
    const Preset p =
        parts.isEmpty() ? wholePreset("Odd", Look{r, 0, 5500, 0, {}}) : partPreset("Odd", parts, r);

    // Shown while hovering, then applied: the hover ends either way.
    const Look real = rig.doc->currentLook();
    // Hovering gets no error check here; for a refused preset the test asks only that the shown
    // look stays the real one.
    rig.doc->showHoverPreview(p);
    if (refused)
        QVERIFY(rig.doc->currentLook() == real);
    // Counted after the preview, so that only what applyPreset does is measured.
    const std::size_t steps = rig.steps();
    rig.doc->applyPreset(p);
    QVERIFY(!rig.doc->hoverPreviewShown());
    if (refused) {
        QCOMPARE(rig.doc->error(),
                 QStringLiteral("The preset Odd uses a film or paper this version does not have."));
        // A refused preset must leave nothing half done: the look and the number of steps are as
        // they were before.
        QVERIFY(rig.doc->currentLook() == real);
        QCOMPARE(rig.steps(), steps);
    } else {
        QVERIFY(rig.doc->error().isEmpty());
        QCOMPARE(rig.doc->currentLook().recipe.vignette, -40.0);
        // The film named in the preset is not taken over; the picture keeps its own.
        QCOMPARE(rig.doc->currentLook().recipe.filmStock, real.recipe.filmStock);
        QCOMPARE(rig.steps(), steps + 1);
    }
}

// Each look shipped beside the program names films, papers and scanners the
// pack has, and goes on as one step in the mode it is made for.
void DocumentPresetsTest::everyShippedLookApplies()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    QVERIFY(rig.openAndSettle(picture("shipped.raw")));
    int shipped = 0;
    // The loop runs over a copy of the list, so its references stay valid whatever the document
    // does with its own list while presets are applied.
    for (const Preset &p : std::vector<Preset>(rig.doc->presetList())) {
        if (!p.builtIn)
            continue;
        ++shipped;
        // The count is taken anew for each preset. A preset that changes nothing leaves no step,
        // so this also asks that each shipped look differs from the one applied just before it.
        const std::size_t steps = rig.steps();
        rig.doc->applyPreset(p);
        QVERIFY2(rig.doc->error().isEmpty(), qPrintable(p.name + ": " + rig.doc->error()));
        QVERIFY2(rig.steps() == steps + 1, qPrintable(p.name));
        // -1 means that the preset does not settle the mode, so there is nothing to compare; 1
        // stands for no film, and another value for film.
        if (p.noFilm() != -1)
            QCOMPARE(rig.doc->currentLook().recipe.noFilm, p.noFilm() == 1);
    }
    // Adding or removing a shipped look means changing this number. It also keeps the test from
    // passing when no preset was found at all.
    QCOMPARE(shipped, 52);
}

void DocumentPresetsTest::hoverPreviewsStartFromTheRealLook()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    const QString path = picture("hover.raw");
    QVERIFY(rig.openAndSettle(path));
    const Look real = rig.doc->currentLook();
    const std::size_t steps = rig.steps();

    Recipe vignetted;
    vignetted.vignette = -30;
    Recipe grainy;
    grainy.grainAmount = 1.7;
    // The two presets touch different parts, so anything left over from A would still be visible
    // in the vignette while B is shown.
    const Preset a = partPreset("A", {"vignette"}, vignetted);
    const Preset b = partPreset("B", {"character"}, grainy);

    rig.doc->showHoverPreview(a);
    QVERIFY(rig.doc->hoverPreviewShown());
    QCOMPARE(rig.doc->currentLook().recipe.vignette, -30.0);
    // B is shown without ending A first. Its preview must be built on the real look and not on the
    // one on screen.
    rig.doc->showHoverPreview(b);
    QCOMPARE(rig.doc->currentLook().recipe.grainAmount, 1.7);
    QCOMPARE(rig.doc->currentLook().recipe.vignette, real.recipe.vignette); // not stacked on A

    // A preset of the other mode cannot be previewed: the real look shows.
    Look rawLook;
    rawLook.recipe.noFilm = true;
    rig.doc->showHoverPreview(wholePreset("Raw", rawLook));
    QVERIFY(!rig.doc->hoverPreviewShown());
    QVERIFY(rig.doc->currentLook() == real);

    {
        // The hover log names what each preview shows and when it ends.
        qputenv("HALVEX_TEST_HOVERLOG", "1");
        StreamCapture out(1);
        rig.doc->showHoverPreview(a);
        rig.doc->showHoverPreview(b);
        rig.doc->endHoverPreview();
        rig.doc->endHoverPreview(); // nothing held: no line
        qunsetenv("HALVEX_TEST_HOVERLOG");
        // Going straight from A to B logs no end in between, so four calls give three lines.
        QCOMPARE(out.text(), QByteArray("hover: show A\nhover: show B\nhover: end\n"));
    }
    QVERIFY(rig.doc->currentLook() == real);
    // Previews leave no trace in the history, however many were shown.
    QCOMPARE(rig.steps(), steps);

    // Applying while hovering starts from the real look.
    rig.doc->showHoverPreview(a);
    // A is still on screen here. If the preset were laid over the preview, the vignette of -30
    // would end up in the saved look.
    rig.doc->applyPreset(b);
    QCOMPARE(rig.doc->currentLook().recipe.grainAmount, 1.7);
    QCOMPARE(rig.doc->currentLook().recipe.vignette, real.recipe.vignette);
    QCOMPARE(rig.steps(), steps + 1);

    // The setting that switches previews on.
    QVERIFY(!rig.doc->hoverPreviewEnabled());
    // The setting was still off during the previews above, so it does not stop showHoverPreview
    // itself; it is a stored choice that callers can ask for.
    rig.doc->setHoverPreviewEnabled(true);
    QVERIFY(appSettings()->value("presets/hoverPreview").toBool());
    QVERIFY(rig.doc->hoverPreviewEnabled());
    // Switched off again because the value is kept in the application settings, which outlive this
    // rig.
    rig.doc->setHoverPreviewEnabled(false);
}

void DocumentPresetsTest::presetLibraryThroughTheDocument()
{
    // Built-in presets first; a user preset of the same name replaces one.
    Look shared;
    // The grade tells the two presets named Shared apart: 101 is the built-in one, 102 the user's.
    shared.recipe.grade = 101;
    presets::PresetLibrary(builtInPresets).save(wholePreset("Shared", shared));
    presets::PresetLibrary(builtInPresets).save(wholePreset("Zeta built in", shared));
    shared.recipe.grade = 102;
    presets::PresetLibrary(userPresets).save(wholePreset("Shared", shared));
    AppData data = makeAppData();
    data.presets = builtInPresets;
    DocumentRig rig({.appData = data, .newPicturesFilmEdit = true});
    {
        // The reference is confined to this block, because the saves below change the list it
        // refers to.
        const auto &list = rig.doc->presetList();
        // Three files were saved but two presets are listed: the user's Shared hides the built-in
        // one, and the built-in Zeta comes before it.
        QCOMPARE(list.size(), std::size_t(2));
        QCOMPARE(list[0].name, QStringLiteral("Zeta built in"));
        QVERIFY(list[0].builtIn);
        QCOMPARE(list[1].name, QStringLiteral("Shared"));
        QVERIFY(!list[1].builtIn);
        QCOMPARE(list[1].look.recipe.grade, 102.0);
    }

    // Nothing is saved without an open picture or with a blank name.
    rig.doc->savePreset("Early", {}, {});
    QVERIFY(QDir(userPresets).entryList({"Early*"}).isEmpty());
    QVERIFY(rig.openAndSettle(picture("library.raw")));
    // A name of nothing but spaces counts as blank, so the list keeps its two entries.
    rig.doc->savePreset("   ", {}, {});
    QCOMPARE(rig.doc->presetList().size(), std::size_t(2));

    // The ids are collected from recipeParts() and not written out, so a part added there is
    // included here as well.
    QStringList all;
    for (const RecipePart &p : recipeParts())
        all << p.id;
    // Spaces around the name and the group are trimmed: the file is looked for below as
    // Street/Every part.json. Without a group, Two parts goes straight into the user folder.
    rig.doc->savePreset("  Every part ", all, " Street ");
    rig.doc->savePreset("Two parts", {"vignette", "character"}, {});
    const QJsonObject every = readJsonFile(QDir(userPresets).filePath("Street/Every part.json"));
    QCOMPARE(every.value("name").toString(), QStringLiteral("Every part"));
    QVERIFY(!every.contains("parts")); // all 18 parts: a whole-look preset
    const QJsonObject two = readJsonFile(QDir(userPresets).filePath("Two parts.json"));
    QCOMPARE(two.value("parts").toArray(), QJsonArray({"vignette", "character"}));
    // The two presets from the start plus the two just saved.
    QCOMPARE(rig.doc->presetList().size(), std::size_t(4));

    // Moving and deleting find a preset by its name alone; the delete below does not say that the
    // file is now in Night.
    rig.doc->movePreset("Two parts", "Night");
    QVERIFY(QFileInfo::exists(QDir(userPresets).filePath("Night/Two parts.json")));
    rig.doc->deletePreset("Two parts");
    QVERIFY(!QFileInfo::exists(QDir(userPresets).filePath("Night/Two parts.json")));
    // A deleted preset goes to the Trash inside the test's own data folder, so it can still be
    // found there.
    QVERIFY(QFileInfo::exists(dir.filePath("data/Trash/files/Two parts.json")));
    QCOMPARE(rig.doc->presetList().size(), std::size_t(3));
    QVERIFY(rig.doc->error().isEmpty());
    QCOMPARE(rig.doc->presetsFolder(), userPresets);
}

void DocumentPresetsTest::presetLibraryFailuresAreReported()
{
    AppData data = makeAppData();
    data.presets = builtInPresets; // none
    DocumentRig rig({.appData = data, .newPicturesFilmEdit = true});
    QVERIFY(rig.openAndSettle(picture("failing.raw")));
    // A regular file where the group folder must go.
    QDir().mkpath(userPresets);
    QFile blocker(QDir(userPresets).filePath("Blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The group needs a folder called Blocked, but a plain file already has that name, so the save
    // must fail and name the preset.
    rig.doc->savePreset("Nowhere", {}, "Blocked");
    // Only the fixed beginning is compared, because the reason after the colon may differ between
    // systems.
    QVERIFY2(rig.doc->error().startsWith("Could not save the preset Nowhere: "),
             qPrintable(rig.doc->error()));
    QVERIFY(rig.doc->presetList().empty());

    // Without a group the blocker is not in the way. This preset is the starting point for the
    // failing move and the failing delete.
    rig.doc->savePreset("Kept", {}, {});
    QCOMPARE(rig.doc->presetList().size(), std::size_t(1));
    rig.doc->movePreset("Kept", "Blocked");
    QVERIFY2(rig.doc->error().startsWith("Could not move the preset Kept: "), qPrintable(rig.doc->error()));

    // A Trash that cannot be made: the file stays where it is.
    const QString trash = dir.filePath("data/Trash");
    // An earlier test may have left a real Trash here, and a plain file can take its path only
    // once that is gone.
    QDir(trash).removeRecursively();
    QDir().mkpath(dir.filePath("data"));
    QFile trashBlocker(trash);
    QVERIFY(trashBlocker.open(QIODevice::WriteOnly));
    trashBlocker.close();
    rig.doc->deletePreset("Kept");
    // Removed before the checks: a failing QVERIFY returns at once and would leave the blocker in
    // the way of later tests.
    QFile::remove(trash);
    QVERIFY2(rig.doc->error().startsWith("Could not delete the preset Kept: "), qPrintable(rig.doc->error()));
    QVERIFY(QFileInfo::exists(QDir(userPresets).filePath("Kept.json")));
    // The failed move and the failed delete must both leave the preset in the list.
    QCOMPARE(rig.doc->presetList().size(), std::size_t(1));
}

// A start reads no preset: the list is read when first asked for, so what
// the folders hold by then is in it.
void DocumentPresetsTest::presetsAreReadWhenFirstAskedFor()
{
    AppData data = makeAppData();
    data.presets = builtInPresets;
    DocumentRig rig({.appData = data, .newPicturesFilmEdit = true});
    // Saved through a separate library object after the rig was made, so the document is not told.
    // The preset can be found only if the folder is read at the first call of presetList.
    presets::PresetLibrary(userPresets).save(wholePreset("Late", Look{}));
    QCOMPARE(rig.doc->presetList().size(), std::size_t(1));
    QCOMPARE(rig.doc->presetList().front().name, QStringLiteral("Late"));
}

void DocumentPresetsTest::newPicturesTakeTheChosenPreset()
{
    Look night;
    night.recipe.filmStock = "kodak_portra_800";
    night.recipe.grade = 97;
    night.whiteBalance = 4;
    presets::PresetLibrary(userPresets).save(wholePreset("Night", night));
    // Differs from Night only in the paper, so a refusal can come from nothing else.
    Look odd = night;
    odd.recipe.printStock = "no_such_paper";
    presets::PresetLibrary(userPresets).save(wholePreset("Odd paper", odd));
    DocumentRig rig({.newPicturesFilmEdit = true});
    rig.doc->setNewPicturesPreset("Night");
    // lookFor gives the look a picture would start with, without opening it. The name is new, so
    // no earlier edits can answer instead.
    const Look fresh = rig.doc->lookFor(picture("new-night.raw"));
    QCOMPARE(fresh.recipe.filmStock, std::string("kodak_portra_800"));
    QCOMPARE(fresh.recipe.grade, 97.0);
    QCOMPARE(fresh.whiteBalance, 4);

    // A preset whose paper the pack lacks leaves the base.
    rig.doc->setNewPicturesPreset("Odd paper");
    const Look base = rig.doc->lookFor(picture("new-odd.raw"));
    // The refusal covers the whole preset: its white balance of 4 is left out along with the paper
    // the pack lacks.
    QCOMPARE(base.recipe.printStock, Recipe{}.printStock);
    QCOMPARE(base.whiteBalance, 0);
    // Back to the film the other tests open pictures with.
    rig.doc->setNewPicturesFilm("kodak_gold_200", "kodak_ektacolor_edge", "frontier_sp3000");
}

void DocumentPresetsTest::pasteKeepsLocalWorkAndTakesTheRest()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    const QString a = picture("paste-a.raw");
    const QString b = picture("paste-b.raw");
    QVERIFY(rig.openAndSettle(a));
    rig.doc->pasteSettings(); // nothing copied yet
    QCOMPARE(rig.steps(), std::size_t(0));
    Recipe ra = withLocalWork(rig.doc->currentLook().recipe, "a", 0.2);
    ra.grade = 140;
    ra.vignette = -25;
    rig.commitEdit(ra);
    // The spy starts after the edit, so it counts only the signal that copySettings sends.
    QSignalSpy changed(rig.doc.get(), &Document::changed);
    rig.doc->copySettings();
    QCOMPARE(changed.count(), 1);
    // The clipboard holds the look together with the name of its picture, without the folder.
    QCOMPARE(rig.doc->copied()->second, QStringLiteral("paste-a.raw"));
    const Look copied = rig.doc->currentLook();

    QVERIFY(rig.openAndSettle(b));
    // This picture gets local work of its own, so the checks below can tell whether it was kept or
    // overwritten by what was copied.
    Recipe rb = withLocalWork(rig.doc->currentLook().recipe, "b", 0.6);
    rig.commitEdit(rb);
    const Look before = rig.doc->currentLook();
    const std::size_t steps = rig.steps();
    rig.doc->pasteSettings();

    const Look &after = rig.doc->currentLook();
    QVERIFY(after.recipe.masks == before.recipe.masks);
    QVERIFY(after.recipe.exposureGradients == before.recipe.exposureGradients);
    QVERIFY(after.recipe.frameGeometry == before.recipe.frameGeometry);
    // Here pasting differs from a preset: masks, gradients and frame stay with the target picture,
    // while spots come from the copied one.
    QVERIFY(after.recipe.spots == copied.recipe.spots); // spots come along
    QCOMPARE(after.recipe.grade, 140.0);
    QCOMPARE(after.recipe.vignette, -25.0);
    QCOMPARE(rig.steps(), steps + 1);
    QCOMPARE(rig.lastLabel(), std::string("Paste Settings"));
    rig.doc->editHistory().undo();
    QVERIFY(rig.doc->currentLook() == before);

    // The clipboard outlives the switch back.
    QVERIFY(rig.openAndSettle(a));
    QVERIFY(rig.doc->copied().has_value());
}

void DocumentPresetsTest::pasteOfChosenPartsOnly()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    QVERIFY(rig.openAndSettle(picture("parts-a.raw")));
    Recipe ra = rig.doc->currentLook().recipe;
    // Three values are changed but only two of their parts are pasted; the grade of 140 is there
    // to show what must stay behind.
    ra.vignette = -25;
    ra.grade = 140;
    ra.grainAmount = 1.5;
    rig.commitEdit(ra);
    rig.doc->copySettings();

    QVERIFY(rig.openAndSettle(picture("parts-b.raw")));
    const Look before = rig.doc->currentLook();
    rig.doc->pasteSettings({"vignette", "character"});
    // Building the expected look from the target's own and comparing it whole also catches changes
    // in parts nobody asked for.
    Look expected = before;
    expected.recipe.vignette = -25;
    expected.recipe.grainAmount = 1.5;
    QVERIFY(rig.doc->currentLook() == expected); // the grade stays the picture's
    QCOMPARE(rig.lastLabel(), std::string("Paste Settings"));
}

// A way a whole look reaches the picture: it returns the look the picture got.
using PutOn = std::function<Look(DocumentRig &, const Look &)>;
// Lets QVariant hold a PutOn, which the data table needs for its column. The macro must stand in
// the global namespace, so it cannot move into the unnamed ones around it.
Q_DECLARE_METATYPE(PutOn)

namespace {

// A picture file name of the running row's own.
QString rowPicture(const char *what)
{
    // Each character that is not a letter becomes an underscore: the row "slide, film part" with
    // "open" gives slide__film_part-open.raw. This needs a running data row, since the tag comes
    // from Qt Test.
    const QString tag =
        QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z]"), "_");
    return QStringLiteral("%1-%2.raw").arg(tag, QLatin1String(what));
}

} // namespace

// Kodachrome printed on colour paper comes out as an inverted negative, a
// route the film panel never offers for a slide: whichever way a look that
// prints a slide arrives, it goes on with the slide read directly, as
// choosing that film gives. A printed negative stays printed.
void DocumentPresetsTest::looksNamingASlideReadIt_data()
{
    QTest::addColumn<QString>("film");
    QTest::addColumn<PutOn>("putOn");
    QTest::addColumn<bool>("printed");

    const PutOn preset = [](DocumentRig &rig, const Look &l) {
        rig.doc->applyPreset(wholePreset("Printed", l));
        return rig.doc->currentLook();
    };
    // The exposure part goes along because the test checks the exposure of 0.3 for each way, and
    // the film part alone need not carry it.
    const PutOn filmPart = [](DocumentRig &rig, const Look &l) {
        rig.doc->applyPreset(partPreset("Printed", {"film", "exposure"}, l.recipe));
        return rig.doc->currentLook();
    };
    const PutOn hover = [](DocumentRig &rig, const Look &l) {
        rig.doc->showHoverPreview(wholePreset("Printed", l));
        // A copy taken while the preview is still up; after the next line the document shows the
        // real look again.
        const Look shown = rig.doc->currentLook();
        rig.doc->endHoverPreview();
        return shown;
    };
    const PutOn paste = [](DocumentRig &rig, const Look &l) {
        rig.commitEdit(l.recipe); // an edit the panels could not make, copied
        rig.doc->copySettings();
        // The paste goes to a second picture, so the film must come from the clipboard and not
        // from the edit made above.
        rig.open(rowPicture("target"));
        rig.doc->pasteSettings();
        return rig.doc->currentLook();
    };
    const PutOn pasteParts = [](DocumentRig &rig, const Look &l) {
        rig.commitEdit(l.recipe);
        rig.doc->copySettings();
        rig.open(rowPicture("target"));
        rig.doc->pasteSettings({"film", "exposure"});
        return rig.doc->currentLook();
    };
    const PutOn snapshot = [](DocumentRig &rig, const Look &l) {
        // The snapshot is written to the edits directly, past the document, so that restoring it
        // is the only step that can correct the route.
        saveSnapshots(rig.doc->currentFile(), rig.doc->currentLook(), {Snapshot{"Printed", l}});
        rig.doc->restoreSnapshot("Printed");
        return rig.doc->currentLook();
    };
    const PutOn newPictures = [](DocumentRig &rig, const Look &l) {
        // This lambda captures nothing and cannot see the test's members, so it reads the folder
        // from the variable that initTestCase set.
        presets::PresetLibrary(QString::fromLocal8Bit(qgetenv("HALVEX_PRESETS_DIR")))
            .save(wholePreset("Printed", l));
        // The preset was saved behind the document's back; reading the folders again makes sure
        // the list holds it before it is chosen by name.
        rig.doc->reloadPresets();
        rig.doc->setNewPicturesPreset("Printed");
        const Look fresh = rig.doc->lookFor(rig.picture(rowPicture("new")));
        // Put back before returning, since the choice would otherwise reach the following rows and
        // tests.
        rig.doc->setNewPicturesFilm("kodak_gold_200", "kodak_ektacolor_edge", "frontier_sp3000");
        return fresh;
    };
    const std::pair<const char *, PutOn> ways[] = {
        {"preset", preset},           {"film part", filmPart}, {"hover preview", hover},     {"paste", paste},
        {"pasted parts", pasteParts}, {"snapshot", snapshot},  {"new pictures", newPictures}};
    // Seven ways with two films each make fourteen rows. The negative rows guard against a
    // correction that stops printing altogether.
    for (const auto &[way, putOn] : ways) {
        QTest::addRow("slide, %s", way) << "kodak_kodachrome_64" << putOn << false;
        QTest::addRow("negative, %s", way) << "kodak_gold_200" << putOn << true;
    }
}

void DocumentPresetsTest::looksNamingASlideReadIt()
{
    QFETCH(QString, film);
    QFETCH(PutOn, putOn);
    QFETCH(bool, printed);
    // The rig works in the shared folder, so the ways above can open further pictures by bare
    // name.
    DocumentRig rig({.pictures = dir.path(), .newPicturesFilmEdit = true});
    QVERIFY(rig.open(rowPicture("open")));
    Look look = rig.doc->currentLook();
    look.recipe.filmStock = film.toStdString();
    look.recipe.printStock = "kodak_portra_endura";
    // Set to false and not left empty: the look explicitly asks for printing, which is what a
    // slide must not get.
    look.recipe.scanFilm = false;
    // A value to recognise the look by: a way that changed the film but lost the rest would fail
    // on it.
    look.recipe.exposureEV = 0.3;

    const Look got = putOn(rig, look);
    QCOMPARE(got.recipe.filmStock, film.toStdString());
    QCOMPARE(got.recipe.exposureEV, 0.3);
    // scanFilm has three states: empty leaves the route to the film, false asks for a print and
    // true for a scan.
    if (printed)
        QVERIFY(got.recipe.scanFilm == std::optional<bool>(false));
    else
        QVERIFY(!got.recipe.scanFilm); // the slide's own route: read directly
}

void DocumentPresetsTest::randomizeIsReproducibleFromItsSeed()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    QVERIFY(rig.openAndSettle(picture("seed.raw")));
    const Look before = rig.doc->currentLook();
    // The seed sets the shared random source that the document draws from, so it must be set right
    // before the draw it is meant for.
    randomlook::seed(20261214);
    rig.doc->randomize(Document::RandomizeScope::Everything);
    const Look first = rig.doc->currentLook();
    QVERIFY(!(first == before));
    QCOMPARE(rig.lastLabel(), std::string("Randomize Everything"));
    // Undone before drawing again, because a draw starts from the current look; the same seed on
    // another look need not give the same result.
    rig.doc->editHistory().undo();
    QVERIFY(rig.doc->currentLook() == before);

    randomlook::seed(20261214);
    rig.doc->randomize(Document::RandomizeScope::Everything);
    QVERIFY(rig.doc->currentLook() == first);
    rig.doc->editHistory().undo();
    randomlook::seed(7);
    rig.doc->randomize(Document::RandomizeScope::Everything);
    QVERIFY(!(rig.doc->currentLook() == first));

    const std::size_t steps = rig.steps();
    rig.doc->randomize(Document::RandomizeScope::Film);
    QCOMPARE(rig.lastLabel(), std::string("Randomize Film"));
    rig.doc->randomize(Document::RandomizeScope::FilmAndPaper);
    QCOMPARE(rig.lastLabel(), std::string("Randomize Film & Paper"));
    // The film in use is not a candidate, so each of the two draws must change the look and leave
    // a step of its own.
    QCOMPARE(rig.steps(), steps + 2);
}

void DocumentPresetsTest::randomizeFilmChangesOnlyTheFilm()
{
    FilmPack pack(makeAppData().packs);
    Recipe current;
    current.grade = 133;
    current.vignette = -10;
    // A default recipe supplies the current film, which is why kodak_portra_400 is the one left
    // out below.
    const QStringList films = randomlook::candidateFilms(pack, current);
    QVERIFY(!films.contains("kodak_portra_400"));        // the current film
    QVERIFY(!films.contains("slide_100_bleach_bypass")); // not offered as a film
    QVERIFY(films.contains("bw_pan_400"));
    std::set<std::string> drawn;
    randomlook::seed(1);
    for (int i = 0; i < 200; ++i) {
        const Recipe r =
            randomlook::draw(current, films, randomlook::Scope::Film, pack, randomlook::source());
        QVERIFY(r.filmStock != current.filmStock);
        // A draw of the film alone must equal choosing that film by hand: whatever withFilmStock
        // keeps or adapts is kept or adapted here too.
        QVERIFY(r == withFilmStock(current, QString::fromStdString(r.filmStock), pack));
        drawn.insert(r.filmStock);
    }
    // Each candidate must turn up at least once in the 200 draws. A much longer list of films
    // could need more draws or another seed.
    QCOMPARE(drawn.size(), std::size_t(films.size()));
}

void DocumentPresetsTest::randomizedPapersSuitTheFilm()
{
    FilmPack pack(makeAppData().packs);
    const QStringList films = randomlook::candidateFilms(pack, Recipe{});
    randomlook::seed(2);
    int bwFilms = 0;
    int samePaper = 0;
    for (int i = 0; i < 400; ++i) {
        const Recipe r =
            randomlook::draw(Recipe{}, films, randomlook::Scope::FilmAndPaper, pack, randomlook::source());
        const bool bwFilm = pack.stock(QString::fromStdString(r.filmStock))->isMonochrome();
        const bool bwPaper = pack.stock(QString::fromStdString(r.printStock))->isMonochrome();
        QCOMPARE(bwPaper, bwFilm);
        // Adds 1 for a black-and-white film and 0 for a colour one.
        bwFilms += bwFilm;
        samePaper += r.printStock == Recipe{}.printStock;
    }
    // Without a black-and-white film among the draws, the comparison in the loop would have tested
    // colour alone.
    QVERIFY(bwFilms > 0);
    QVERIFY(samePaper > 0); // the paper in use may be drawn again
}

// Pressed again and again, Randomize Film passes through slides, which keep
// the paper they came with unused: a colour negative after them must still
// be printed on a colour paper, never on the fibre paper of an earlier
// black-and-white film (a grey picture).
void DocumentPresetsTest::randomizeFilmInARowNeverPrintsColourOnBlackAndWhite()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    QVERIFY(rig.openAndSettle(picture("row.raw")));
    FilmPack pack(makeAppData().packs);
    Recipe r = rig.doc->currentLook().recipe;
    r = withFilmStock(r, QStringLiteral("bw_pan_400"), pack);
    // The test depends on this start: only with a fibre paper in the recipe can that paper be
    // carried past a slide to a colour negative.
    QCOMPARE(r.printStock, std::string("bw_fibre_paper"));
    rig.commitEdit(r);
    randomlook::seed(11);
    for (int i = 0; i < 120; ++i) {
        // Each draw builds on the look the last one left, so a paper kept unused by a slide is
        // still there for the next film.
        rig.doc->randomize(Document::RandomizeScope::Film);
        const Recipe now = rig.doc->currentLook().recipe;
        const FilmStock *film = pack.stock(QString::fromStdString(now.filmStock));
        const FilmStock *paper = pack.stock(QString::fromStdString(now.printStock));
        // Slides are skipped because their paper is not used, so it may be of either kind.
        if (!film->isPositive())
            QVERIFY2(paper->isMonochrome() == film->isMonochrome(),
                     qPrintable(QStringLiteral("%1 on %2 at draw %3")
                                    .arg(QString::fromStdString(now.filmStock),
                                         QString::fromStdString(now.printStock))
                                    .arg(i)));
    }
}

void DocumentPresetsTest::randomizeEverythingDraws()
{
    FilmPack pack(makeAppData().packs);
    Recipe current;
    // With both automatic switches on, the draw must leave brightness alone and take the grade
    // from the film switch. The odd values set here make a change show up.
    current.autoDensity = true;
    current.autoGrade = true;
    current.brightness = 0.123;
    current.grade = 131;
    GlowLook glow;
    // The start has glow switched on, so a draw without effects proves that the old ones were
    // cleared and not just left alone.
    glow.glow.enabled = true;
    current.effects = glow;
    const QStringList films = randomlook::candidateFilms(pack, current);
    randomlook::seed(3);
    // Enough draws for the shares below to settle: for a chance of 0.52 the usual spread is about
    // 0.011, so the margin of 0.04 is more than three times as wide.
    const int n = 2000;
    int noEffects = 0;
    int noPreflash = 0;
    std::set<double> densities;
    for (int i = 0; i < n; ++i) {
        const Recipe r =
            randomlook::draw(current, films, randomlook::Scope::Everything, pack, randomlook::source());
        QCOMPARE(r.brightness, 0.123); // automatic density keeps it
        QCOMPARE(r.grade, withFilmStock(current, QString::fromStdString(r.filmStock), pack).grade);
        densities.insert(r.density);
        for (const CmyTriple &t : {r.shadowCMY, r.highlightCMY})
            for (double v : {t.cyan, t.magenta, t.yellow}) {
                QVERIFY(v >= -5 && v <= 5);
                QCOMPARE(v, std::round(v));
            }
        if (r.preflashExposure == 0) {
            ++noPreflash;
        } else {
            // One shown unit is 0.003, so the allowed 5 to 25 are stored as 0.015 to 0.075. The
            // division is not exact in floating point, hence the small tolerance.
            const double shown = r.preflashExposure / 0.003;
            QVERIFY(std::abs(shown - std::round(shown)) < 1e-9);
            QVERIFY(shown >= 5 && shown <= 25);
        }
        QVERIFY(r.filmFormat == "35 mm" || r.filmFormat == "120");
        QVERIFY(r.couplersAmount >= 0.7 && r.couplersAmount <= 1.4);
        // The amount must have at most two decimals: 1.24 stays 1.24 when rounded this way, while
        // 1.237 would become 1.24 and fail.
        QCOMPARE(r.grainAmount, std::round(r.grainAmount * 100) / 100);
        QVERIFY(r.densityCurveGamma >= 0.9 && r.densityCurveGamma <= 1.1);
        // Shown values are whole and within the control's range.
        const double shownDensity = r.density / -0.03;
        // One shown unit is -0.03, so a stored density of -0.15 is shown as 5, and the limit of 20
        // either way is 0.6 in stored terms.
        QVERIFY(std::abs(shownDensity - std::round(shownDensity)) < 1e-9 && std::abs(shownDensity) <= 20);
        if (!r.effects) {
            ++noEffects;
        } else {
            // Effects that are present must have something switched on; a draw with neither bloom
            // nor glow leaves them empty, and is counted above.
            QVERIFY(r.effects->bloom.enabled || r.effects->glow.enabled);
            if (r.effects->bloom.enabled)
                QVERIFY(r.effects->bloom.amount >= 25 && r.effects->bloom.amount <= 90);
        }
    }
    // Automatic density holds the brightness still but not the density, which must keep varying.
    QVERIFY(densities.size() > 10);
    // Neither bloom (0.35) nor glow (0.2): 0.65 x 0.8 = 0.52.
    QVERIFY2(std::abs(noEffects / double(n) - 0.52) < 0.04, qPrintable(QString::number(noEffects)));
    QVERIFY2(std::abs(noPreflash / double(n) - 0.75) < 0.04, qPrintable(QString::number(noPreflash)));

    // Without the automatic switches, brightness and grade are drawn.
    current.autoDensity = false;
    current.autoGrade = false;
    std::set<double> grades;
    for (int i = 0; i < 50; ++i) {
        const Recipe r =
            randomlook::draw(current, films, randomlook::Scope::Everything, pack, randomlook::source());
        grades.insert(r.grade);
        // The lower limit works out as 115 - 65 = 50.
        QVERIFY(r.grade >= 115 - 0.65 * 100 && r.grade < 300);
    }
    QVERIFY(grades.size() > 5);
}

void DocumentPresetsTest::randomizeWithoutCandidatesDoesNothing()
{
    AppData data = makeAppData();
    // One of the two films is set as the current one below and the other is not offered as a film,
    // so no candidate is left.
    data.packs = packWithFilms(QDir(dir.path()), "one-film", {"kodak_portra_400", "slide_100_bleach_bypass"});
    DocumentRig rig({.appData = data, .newPicturesFilmEdit = true});
    QVERIFY(rig.openAndSettle(picture("alone.raw")));
    Recipe r = rig.doc->currentLook().recipe;
    // Without this, the picture would have the film new pictures start with, and kodak_portra_400
    // would be a candidate.
    r.filmStock = "kodak_portra_400";
    rig.commitEdit(r);
    const Look before = rig.doc->currentLook();
    const std::size_t steps = rig.steps();
    for (auto scope : {Document::RandomizeScope::Film, Document::RandomizeScope::Everything})
        rig.doc->randomize(scope);
    QVERIFY(rig.doc->currentLook() == before);
    // With nothing to draw from, not even the scope that also varies other controls may leave a
    // step.
    QCOMPARE(rig.steps(), steps);
}

void DocumentPresetsTest::randomizeWithUnknownStock()
{
    // The only other film is listed without a stock file.
    const QString packs =
        packWithFilms(QDir(dir.path()), "unknown-film", {"kodak_portra_400", "listed_without_file"});
    FilmPack pack(packs);
    Recipe current;
    current.grade = 125;
    current.effects.reset();
    const QStringList films = randomlook::candidateFilms(pack, current);
    QCOMPARE(films, QStringList{"listed_without_file"});
    randomlook::seed(4);
    // The reference for both draws: what switching to this film by hand gives when its stock
    // cannot be loaded.
    const Recipe switched = withFilmStock(current, "listed_without_file", pack);
    const Recipe paper =
        randomlook::draw(current, films, randomlook::Scope::FilmAndPaper, pack, randomlook::source());
    // With no stock to tell colour from black and white, the paper is left as the film switch gave
    // it.
    QVERIFY(paper == switched);
    const Recipe every =
        randomlook::draw(current, films, randomlook::Scope::Everything, pack, randomlook::source());
    QCOMPARE(every.filmStock, std::string("listed_without_file"));
    QCOMPARE(every.printStock, switched.printStock);
    QCOMPARE(every.grade, 125.0);
    // Other controls are still drawn for a film without a stock file. One of them could land on
    // its starting value by chance, so a change in either is enough.
    QVERIFY(every.couplersAmount != current.couplersAmount || every.grainScale != current.grainScale);
}

// Supplies main() for the test program. The moc file is included after it because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(DocumentPresetsTest)
#include "tst_document_presets.moc"
