// The Document's edit modes, resets and view switches on the scripted
// engine: Film and RAW Edit keeping a Look each, the questions about the
// film, the panel and whole-look resets with their steps, and the view
// switches that are no edits.

#include "DocumentRig.h"
#include "document/RawEngines.h"
#include "IsolatedFolders.h"

#include "platform/AppSettings.h"
#include "recipe/LookJson.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

// The tests share one temporary folder and one set of application settings, so those that change a
// setting put it back at the end. Most compare labels and step counts as well as values, because a
// change that adds a needless undo step is also a failure.
class ModesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void filmAndRawEditKeepTheirOwnLook();
    void lensSettingsFollowOnlyWhenShared();
    void questionsAboutTheFilm();
    void setFilmAndResetDigital();
    void panelResets();
    void resetsOfWholeModes();
    void viewSwitchesAreNoEdits();
    void cameraProfilesListedOncePerCamera();
    void selectedMaskFollowsTheMode();
    void canvasSwitchesAndFailedOpening();
    void rawEnginesSetTheReading_data();
    void rawEnginesSetTheReading();
    void newRawsOpenWithTheirEngine();
    void panelFactsFromTheLastRender();

private:
    // The file lies in a folder shared by the tests of this class, so the name decides whether two
    // rigs open the same picture.
    QString picture(const QString &name) { return makePictureFile(QDir(dir.filePath("pictures")), name); }
    QTemporaryDir dir;
};

void ModesTest::initTestCase()
{
    QVERIFY(dir.isValid());
    isolateFolders(dir.path());
    // Set before the first Document is made. The folder does not exist yet;
    // cameraProfilesListedOncePerCamera creates it when it needs it.
    qputenv("HALVEX_CAMERA_PROFILES", dir.filePath("profiles").toUtf8());
}

// Each mode has its own recipe and white balance, and the one not on show waits in the look's
// otherMode. Spots are the exception, since they belong to the picture and cross over with every
// switch made here.
void ModesTest::filmAndRawEditKeepTheirOwnLook()
{
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("modes.raw")));
    QVERIFY(rig.doc->currentLook().recipe.noFilm); // new RAWs open in RAW Edit
    QSignalSpy filmStarted(rig.doc.get(), &Document::filmEditStarted);
    rig.edit([](Recipe &r) { r.exposureEV = 0.7; });
    // A balance unlike the defaults, so that it shows below whether Film Edit took it over and
    // whether RAW Edit gets it back.
    rig.doc->setCustomWhiteBalance(4200, 2);
    QVERIFY(rig.idle());
    const auto base = rig.steps();

    rig.doc->setNoFilm(false);
    QVERIFY(rig.idle());
    // A reference to the Document's own look, so the checks after each later switch read the state
    // of that moment.
    const Look &look = rig.doc->currentLook();
    QVERIFY(!look.recipe.noFilm);
    QCOMPARE(rig.lastLabel(), std::string("Film"));
    QCOMPARE(filmStarted.size(), 1);
    // The first Film Edit starts with its own balance and exposure, not with the 4200 K and 0.7
    // just set in RAW Edit.
    QCOMPARE(look.whiteBalance, 0);
    QCOMPARE(look.customTemperature, 5500.0);
    QCOMPARE(look.recipe.exposureEV, 0.0);
    // The film of new pictures' Film Edit.
    QCOMPARE(look.recipe.filmStock, rig.doc->newPicturesFilmRecipe().filmStock);
    // The mode is part of the decode key, so the switch must bring a new decode and not just
    // another render of the old one.
    QCOMPARE(rig.doc->shown()->key.noFilm, false);

    Spot spot;
    spot.x = 0.3;
    rig.edit([&](Recipe &r) {
        r.exposureEV = -0.3;
        r.spots.push_back(spot);
    });
    rig.doc->setNoFilm(true);
    QVERIFY(rig.idle());
    QCOMPARE(rig.lastLabel(), std::string("No Film"));
    QVERIFY(look.recipe.noFilm);
    QCOMPARE(look.recipe.exposureEV, 0.7);
    // Mode 6 is the custom balance set at the start; it returns together with its temperature.
    QCOMPARE(look.whiteBalance, 6);
    QCOMPARE(look.customTemperature, 4200.0);
    QCOMPARE(look.recipe.spots.size(), std::size_t(1)); // the spots follow the picture

    // The stored Film Edit look still held the spot when it was put away. It must come back
    // without it, since the deletion in RAW Edit counts for both modes.
    rig.edit([](Recipe &r) { r.spots.clear(); });
    rig.doc->setNoFilm(false);
    QVERIFY(rig.idle());
    QCOMPARE(look.recipe.exposureEV, -0.3);
    QVERIFY(look.recipe.spots.empty());
    QCOMPARE(filmStarted.size(), 1); // only the first entry
    // The five steps are the switch to film, the edit with the spot, the switch back, the clearing
    // of the spots and the second switch to film.
    QCOMPARE(rig.steps(), base + 5);

    // A mode switch is one step, so a single undo brings back the whole RAW Edit look at once. The
    // decode follows later, which is why the key is checked only after idle.
    rig.doc->editHistory().undo();
    QVERIFY(look.recipe.noFilm);
    QCOMPARE(look.recipe.exposureEV, 0.7);
    QVERIFY(rig.idle());
    QCOMPARE(rig.doc->shown()->key.noFilm, true);
}

// Both modes get a lens of their own first. Then sharing is set to off or on, and the lens is
// checked in the stored mode and after a further edit and switch.
void ModesTest::lensSettingsFollowOnlyWhenShared()
{
    for (const bool shared : {false, true}) {
        // Each round starts unshared; otherwise the edits below could already copy the lens from
        // one mode to the other.
        appSettings()->setValue("lensSharedAcrossModes", false);
        DocumentRig rig;
        QVERIFY(rig.openAndSettle(picture("lens.raw")));
        rig.doc->setNoFilm(false);
        rig.edit([](Recipe &r) { r.lensProfile = "Film Lens"; });
        rig.doc->setNoFilm(true);
        QVERIFY(rig.idle());
        rig.edit([](Recipe &r) { r.lensProfile = "Raw Lens"; });
        QVERIFY(rig.idle());
        const auto before = rig.steps();
        rig.doc->setLensSharedAcrossModes(shared);
        QVERIFY(rig.idle());
        QCOMPARE(appSettings()->value("lensSharedAcrossModes").toBool(), shared);
        // Sharing copies the lens into the stored Film Edit as one step.
        QCOMPARE(rig.steps(), before + (shared ? 1 : 0));
        // Decoding the stored bytes reads the Film Edit without switching to it, which could
        // itself carry the lens across.
        QCOMPARE(lookFromBytes(rig.doc->currentLook().otherMode)->recipe.lensProfile,
                 std::string(shared ? "Raw Lens" : "Film Lens"));
        // With sharing on, an edit made later must cross over too, so the film shows "Newer Lens".
        // With sharing off it still has "Film Lens".
        rig.edit([](Recipe &r) { r.lensProfile = "Newer Lens"; });
        rig.doc->setNoFilm(false);
        QVERIFY(rig.idle());
        QCOMPARE(rig.doc->currentLook().recipe.lensProfile, std::string(shared ? "Newer Lens" : "Film Lens"));
    }
    // The setting outlives the rig, and panelFactsFromTheLastRender expects sharing to be off at
    // its start.
    appSettings()->setValue("lensSharedAcrossModes", false);
}

// The answers depend on film, paper and scan together, so each row gives a full combination and
// all the expected answers to it.
void ModesTest::questionsAboutTheFilm()
{
    struct Row {
        const char *name;
        bool noFilm;
        std::string film, paper;
        int scan; // -1 unset
        std::string scanner;
        QString title;
        bool positive, bwPrint;
        double miredScale, grade;
    };
    const QString gold = "Kodak Gold 200 (modelled)", endura = "Kodak Portra Endura (modelled)";
    // An unset scan leaves it to the film: a slide is positive, a negative is printed. A set value
    // overrides that, except for the instant film, which stays positive at 0. The scale is 1.7 for
    // the positive rows and 4.2 for the others, and the grade is 105 for the black and white film
    // and 115 elsewhere.
    const std::vector<Row> rows{
        {"RAW Edit", true, "kodak_gold_200", "kodak_portra_endura", -1, "", "No film (RAW)", false, false,
         4.2, 115},
        {"negative printed", false, "kodak_gold_200", "kodak_portra_endura", -1, "", gold + " on " + endura,
         false, false, 4.2, 115},
        {"negative scanned", false, "kodak_gold_200", "kodak_portra_endura", 1, "frontier_sp3000",
         gold + ", Fujifilm Frontier SP-3000", true, false, 1.7, 115},
        {"slide", false, "kodak_ektachrome_100", "kodak_portra_endura", -1, "frontier_sp3000",
         "Kodak Ektachrome 100 (modelled)", true, false, 1.7, 115},
        {"slide printed", false, "kodak_ektachrome_100", "kodak_portra_endura", 0, "",
         "Kodak Ektachrome 100 (modelled) on " + endura, false, false, 4.2, 115},
        {"instant", false, "instant_color", "kodak_portra_endura", 0, "", "Instant color (modelled)", true,
         false, 1.7, 115},
        {"black and white", false, "bw_pan_400", "bw_fibre_paper", -1, "",
         "Pan 400 (black and white, modelled) on Fibre paper (black and white, modelled)", false, true, 4.2,
         105},
        {"film missing", false, "no_such_film", "kodak_portra_endura", -1, "frontier_sp3000", "no_such_film",
         false, false, 4.2, 115},
        {"film missing, scanned", false, "no_such_film", "bw_fibre_paper", 1, "", "no_such_film", true, false,
         1.7, 115},
    };
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("questions.raw")));
    // One rig serves all rows. Each edit sets the same five fields, so nothing is left over from
    // the row before.
    for (const Row &row : rows) {
        rig.edit([&](Recipe &r) {
            r.noFilm = row.noFilm;
            r.filmStock = row.film;
            r.printStock = row.paper;
            // Three states in one int: -1 leaves the choice to the film, 0 is a set "no" and 1 a
            // set "yes".
            r.scanFilm = row.scan < 0 ? std::nullopt : std::optional<bool>(row.scan == 1);
            r.labScan = row.scanner;
        });
        const Document &d = *rig.doc;
        QVERIFY2(d.currentFilmTitle() == row.title, qPrintable(d.currentFilmTitle()));
        QVERIFY2(d.isPositiveStock() == row.positive, row.name);
        // Negative is the exact opposite of positive, so RAW Edit and an unknown film count as
        // negative here.
        QVERIFY2(d.isNegativeStock() == !row.positive, row.name);
        QVERIFY2(d.isBlackAndWhitePrint() == row.bwPrint, row.name);
        QVERIFY2(d.printFilterMiredScale() == row.miredScale, row.name);
        QVERIFY2(d.stockPrintDefault() == row.grade, row.name);
        // An unknown film id gives a null pointer, and the title falls back to the id itself. In
        // RAW Edit the film is still found, since the recipe keeps it.
        QVERIFY2((d.currentFilmStock() != nullptr) == (row.film != "no_such_film"), row.name);
    }
    QVERIFY(rig.idle());
}

void ModesTest::setFilmAndResetDigital()
{
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("setfilm.raw")));
    rig.doc->setNoFilm(false);
    QVERIFY(rig.idle());
    const auto steps = rig.steps();
    // Choosing the film already in use is no edit and must not add a step.
    rig.doc->setFilm(rig.doc->currentLook().recipe.filmStock);
    QVERIFY(rig.idle());
    QCOMPARE(rig.steps(), steps);
    rig.doc->setFilm("cine_500t");
    QVERIFY(rig.idle());
    QCOMPARE(rig.steps(), steps + 1);
    QCOMPARE(rig.doc->currentLook().recipe.filmStock, std::string("cine_500t"));
    QVERIFY(rig.doc->currentLook().recipe.halationEnabled); // the film's own default
    // The film's light changes the film reference decode.
    QCOMPARE(rig.doc->shown()->key.filmLight, std::string("BB3200"));

    // Reset Digital touches the tone block of the mode on show only.
    rig.edit([](Recipe &r) {
        // filmBasic is the tone block of Film Edit and digital that of RAW Edit. Both are changed,
        // so the checks can tell which one the reset reached.
        r.filmBasic.contrast = 20;
        r.filmBasic.whitesRange = 70;
        r.digital.contrast = 30;
        r.clarity = 10;
        r.vibrance = 5;
        r.exposureEV = 0.4;
    });
    rig.doc->resetDigital();
    // Read before the wait for idle: the reset changes the recipe at once and only the render
    // comes later.
    const Recipe &r = rig.doc->currentLook().recipe;
    QVERIFY(r.filmBasic == BasicTone{});
    // The block of the mode not on show keeps its 30. Exposure keeps its 0.4 too, as it is not
    // part of this reset.
    QCOMPARE(r.digital.contrast, 30.0);
    QCOMPARE(r.clarity, 0.0);
    QCOMPARE(r.vibrance, 0.0);
    QCOMPARE(r.exposureEV, 0.4);
    QVERIFY(rig.idle());
}

// Each row sets up a changed look, runs one panel's reset, and checks the label, the fields put
// back and the fields that must stay. One undo must then restore the recipe as it was set up.
void ModesTest::panelResets()
{
    struct Row {
        const char *name;
        bool noFilm;
        std::string film;
        // Only the recipe of this Look is handed to the Document; a white balance set here would
        // be lost.
        std::function<void(Look &)> setup;
        std::function<void(Document &)> reset;
        std::string label;
        std::function<void(const Look &)> check;
    };
    // Film Edit and RAW Edit have separate curves. Both are filled, so a tone reset shows that it
    // clears only those of its own mode.
    const auto curves = [](Recipe &r) {
        r.curves = PrintCurves{};
        r.rawCurves = PrintCurves{};
    };
    // Copies the helper into the lambda, and the rows store copies in turn, so nothing refers back
    // to a local variable.
    const auto toneSetup = [curves](Look &l) {
        curves(l.recipe);
        l.recipe.brightness = 3;
        l.recipe.grade = 140;
        l.recipe.toeWidth = 2;
        l.recipe.toeTrim.red = 2;
        l.recipe.highlightCMY.yellow = 4;
        // Exposure belongs to another panel. It is changed here only to show that the tone reset
        // leaves it alone.
        l.recipe.exposureEV = 1.5;
    };
    const std::vector<Row> rows{
        {"tone in RAW Edit", true, "bw_pan_400", toneSetup, [](Document &d) { d.resetTone(); }, "Reset Tone",
         [](const Look &l) {
             QVERIFY(!l.recipe.rawCurves);
             QVERIFY(l.recipe.curves);
             // The film's default grade (105), not the paper's (none: 115).
             QCOMPARE(l.recipe.grade, 105.0);
             QCOMPARE(l.recipe.brightness, 0.0);
             QCOMPARE(l.recipe.toeWidth, 1.0);
             QVERIFY(l.recipe.toeTrim == RgbTriple{});
             QVERIFY(l.recipe.highlightCMY == CmyTriple{});
             QCOMPARE(l.recipe.exposureEV, 1.5);
         }},
        {"tone in Film Edit, film missing", false, "no_such_film", toneSetup,
         [](Document &d) { d.resetTone(); }, "Reset Tone",
         [](const Look &l) {
             // The reverse of the row before: in Film Edit the film curves go and the RAW curves
             // stay.
             QVERIFY(l.recipe.rawCurves);
             QVERIFY(!l.recipe.curves);
             // With no film to ask for its default grade, the reset falls back to 115.
             QCOMPARE(l.recipe.grade, 115.0);
         }},
        {"colour", false, "kodak_portra_400",
         [](Look &l) {
             l.recipe.filterShiftY = 12;
             l.recipe.filterShiftM = -3;
             l.recipe.preflashM = 3;
             l.recipe.shadowCMY.cyan = 4;
             l.recipe.exposureEV = 1.5;
         },
         [](Document &d) { d.resetColour(); }, "Reset Color",
         [](const Look &l) {
             QCOMPARE(l.recipe.filterShiftY, 0.0);
             QCOMPARE(l.recipe.filterShiftM, 0.0);
             QCOMPARE(l.recipe.preflashM, 0.0);
             QVERIFY(l.recipe.shadowCMY == CmyTriple{});
             QCOMPARE(l.recipe.exposureEV, 1.5);
         }},
        {"film character", false, "cine_500t",
         [](Look &l) {
             // The opposite of this film's default, so the reset has to switch halation on again.
             // A reset that simply cleared each switch would fail.
             l.recipe.halationEnabled = false;
             l.recipe.halationHue = 20;
             l.recipe.halationSaturation = 0.5;
             l.recipe.grainTone = 0.3;
             l.recipe.grainAmount = 2;
             l.recipe.glareEnabled = true;
             l.recipe.cameraSharpness = true;
         },
         [](Document &d) { d.resetFilmCharacter(); }, "Reset Film Character",
         [](const Look &l) {
             QVERIFY(l.recipe.halationEnabled); // the stock's halation is on by default
             // Hue, saturation and grain tone keep their changed values although they sit beside
             // the ones put back. Only the switches and the grain amount are reset.
             QCOMPARE(l.recipe.halationHue, 20.0);
             QCOMPARE(l.recipe.halationSaturation, 0.5);
             QCOMPARE(l.recipe.grainTone, 0.3);
             QCOMPARE(l.recipe.grainAmount, 1.0);
             QVERIFY(!l.recipe.glareEnabled);
             QVERIFY(!l.recipe.cameraSharpness);
         }},
        {"exposure", true, "kodak_portra_400",
         [](Look &l) {
             l.recipe.exposureEV = 1.5;
             l.recipe.autoExposure = false;
             l.recipe.polarizer = 0.4;
         },
         [](Document &d) {
             // Set here and not in setup, because setup passes on only the recipe.
             d.setCustomWhiteBalance(4100, 9);
             d.resetExposure();
         },
         "Reset Exposure",
         [](const Look &l) {
             QCOMPARE(l.recipe.exposureEV, 0.0);
             QVERIFY(l.recipe.autoExposure);
             // The polarizer was changed together with the exposure but is not part of this reset.
             QCOMPARE(l.recipe.polarizer, 0.4);
             QCOMPARE(l.whiteBalance, 0);
             QCOMPARE(l.customTemperature, 5500.0);
             QCOMPARE(l.customTint, 0.0);
         }},
        {"exposure, only the white balance changed", true, "kodak_portra_400", [](Look &) {},
         [](Document &d) {
             // The recipe is untouched in this row. The reset must notice that the white balance
             // alone differs, or there would be no "Reset Exposure" step.
             d.setCustomWhiteBalance(4100, 9);
             d.resetExposure();
         },
         "Reset Exposure", [](const Look &l) { QCOMPARE(l.whiteBalance, 0); }},
    };
    for (const Row &row : rows) {
        // The checks inside the lambdas do not name their row, so this line in the log tells which
        // one failed.
        qInfo("%s", row.name);
        DocumentRig rig;
        QVERIFY(rig.openAndSettle(picture("resets.raw")));
        Look setUp = rig.doc->currentLook();
        setUp.recipe.noFilm = row.noFilm;
        setUp.recipe.filmStock = row.film;
        row.setup(setUp);
        rig.doc->setRecipe(setUp.recipe);
        QVERIFY(rig.idle());
        row.reset(*rig.doc);
        QVERIFY(rig.idle());
        QCOMPARE(rig.lastLabel(), row.label);
        row.check(rig.doc->currentLook());
        // A failed QVERIFY or QCOMPARE in a lambda returns from the lambda only. Without this
        // question the test would carry on with the next steps and rows.
        if (QTest::currentTestFailed())
            return;
        rig.doc->editHistory().undo();
        // Only the recipe is compared, since the exposure rows change the white balance after
        // setUp was taken.
        QCOMPARE(rig.doc->currentLook().recipe, setUp.recipe);
        QVERIFY(rig.idle());
    }
}

// The resets run one after another on a single picture, and steps follows the expected count. Each
// reset is tried where it has something to do, and several also where it has not and must add no
// step.
void ModesTest::resetsOfWholeModes()
{
    {
        // Without a picture nothing resets.
        DocumentRig rig;
        rig.doc->resetAll();
        rig.doc->reset(Document::ResetRawEdit);
        QCOMPARE(rig.steps(), std::size_t(0));
    }
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("whole.raw")));
    const Look &look = rig.doc->currentLook();
    // Film Edit not on show and never entered: nothing to reset.
    rig.doc->reset(Document::ResetFilmEdit);
    QCOMPARE(rig.steps(), std::size_t(0));

    rig.doc->setNoFilm(false);
    rig.edit([](Recipe &r) { r.exposureEV = -1; });
    rig.doc->setNoFilm(true);
    rig.edit([](Recipe &r) { r.exposureEV = 2; });
    QVERIFY(rig.idle());
    QVERIFY(!look.otherMode.isEmpty());
    // A copy, because look follows the Document and would otherwise be compared with itself.
    const Recipe rawRecipe = look.recipe;
    auto steps = rig.steps();

    // The mode not on show: only its stored state goes.
    rig.doc->reset(Document::ResetFilmEdit);
    QVERIFY(rig.idle());
    // Raises the expected count by one and compares in the same line, so the later checks start
    // from the new number.
    QCOMPARE(rig.steps(), ++steps);
    QCOMPARE(rig.lastLabel(), std::string("Reset Film Edit"));
    QVERIFY(look.otherMode.isEmpty());
    QCOMPARE(look.recipe, rawRecipe);
    rig.doc->editHistory().undo();
    QVERIFY(!look.otherMode.isEmpty());
    QVERIFY(rig.idle());
    // Read again, because the undo may have changed the number of steps.
    steps = rig.steps();

    // The mode on show: a fresh RAW Edit that keeps the stored Film Edit.
    const QByteArray stored = look.otherMode;
    rig.doc->reset(Document::ResetRawEdit);
    QVERIFY(rig.idle());
    QCOMPARE(rig.steps(), ++steps);
    QCOMPARE(rig.lastLabel(), std::string("Reset RAW Edit"));
    QVERIFY(look.recipe.noFilm);
    QCOMPARE(look.recipe.exposureEV, 0.0);
    // A fresh RAW Edit is not all zeros: it starts with lens vignetting at 50 and white balance
    // mode 1, where Film Edit starts at 0.
    QCOMPARE(look.recipe.lensVignetting, 50.0);
    QCOMPARE(look.whiteBalance, 1);
    QCOMPARE(look.otherMode, stored);
    rig.doc->reset(Document::ResetRawEdit); // already fresh
    QVERIFY(rig.idle());
    QCOMPARE(rig.steps(), steps);

    // Reset Both: the whole Look, still RAW Edit, the Film Edit forgotten.
    rig.doc->reset(Document::ResetBoth);
    QVERIFY(rig.idle());
    QCOMPARE(rig.steps(), ++steps);
    QCOMPARE(rig.lastLabel(), std::string("Reset All"));
    QVERIFY(look.recipe.noFilm);
    QVERIFY(look.otherMode.isEmpty());
    // The look is already as a full reset leaves it, so the second one adds no step.
    rig.doc->resetAll();
    QVERIFY(rig.idle());
    QCOMPARE(rig.steps(), steps);

    // In Film Edit it stays Film Edit, with the film reference balance, and
    // starts again on the film a picture's first Film Edit starts on (the
    // new pictures' film, paper and scan), not on the bare defaults.
    rig.doc->setNoFilm(false);
    // A copy of the recipe just after entering, before any edit; the resets below are measured
    // against it.
    const Recipe entered = look.recipe;
    QCOMPARE(entered.filmStock, rig.doc->newPicturesFilmRecipe().filmStock);
    // Makes sure the two starting films differ. If they were the same, a reset to the bare
    // defaults would pass the checks below unnoticed.
    QVERIFY(entered.filmStock != Recipe{}.filmStock);
    // Moves grade, film and scanner away from their starting values, so the reset has something to
    // bring back in each.
    rig.edit([](Recipe &r) {
        r.grade = 150;
        r.filmStock = "kodak_portra_800";
        r.labScan.clear();
    });
    rig.doc->resetAll();
    QVERIFY(rig.idle());
    QVERIFY(!look.recipe.noFilm);
    QCOMPARE(look.whiteBalance, 0);
    QCOMPARE(look.recipe.filmStock, entered.filmStock);
    QCOMPARE(look.recipe.printStock, entered.printStock);
    QCOMPARE(look.recipe.labScan, entered.labScan);
    QCOMPARE(look.recipe.scanFilm, entered.scanFilm);
    QCOMPARE(look.recipe.grade, entered.grade);
    rig.edit([](Recipe &r) { r.exposureEV = 1; });
    // Resetting only the mode on show must start on the same film as resetting everything did.
    rig.doc->reset(Document::ResetFilmEdit);
    QVERIFY(rig.idle());
    QCOMPARE(look.recipe.filmStock, entered.filmStock);
    QCOMPARE(look.recipe.labScan, entered.labScan);
    QCOMPARE(look.recipe.exposureEV, 0.0);
    QVERIFY(look.otherMode.isEmpty());
    QCOMPARE(rig.doc->shown()->key.noFilm, false);
}

// The view switches change what is rendered, or a setting, but not the look and not the history.
// Look and step count are copied first and compared after all the switches.
void ModesTest::viewSwitchesAreNoEdits()
{
    DocumentRig rig;
    rig.doc->setShowBefore(true); // no picture yet
    QVERIFY(!rig.doc->showBeforeOn());
    QVERIFY(rig.openAndSettle(picture("views.raw")));
    rig.edit([](Recipe &r) { r.exposureEV = 1; });
    QVERIFY(rig.idle());
    const Look before = rig.doc->currentLook();
    const auto steps = rig.steps();
    // Forgets the renders made for opening and for the edit, so those found below come from the
    // view switches.
    rig.script->clear();
    QSignalSpy loupe(rig.doc.get(), &Document::loupeChanged);

    rig.doc->setShowBefore(true);
    QVERIFY(rig.doc->showBeforeOn());
    QCOMPARE(loupe.size(), 1);
    QVERIFY(rig.idle());
    // The look still holds an exposure of 1, while the recipe resolved for the render has 0. The
    // before view replaces what is drawn, not what is stored.
    QCOMPARE(rig.doc->resolved()->exposureEV, 0.0); // the picture before edits
    rig.doc->setShowFlashMask(true);
    rig.doc->setShowRecoveryMask(true);
    // The two masks exclude each other: switching one on switches the other off, in either order.
    QVERIFY(!rig.doc->showFlashMaskOn());
    rig.doc->setShowFlashMask(true);
    QVERIFY(!rig.doc->showRecoveryMaskOn());
    // Starts from a known false, so the true read below must have been written by setShowClipping.
    appSettings()->setValue("showClipping", false);
    rig.doc->setShowClipping(true);
    QVERIFY(appSettings()->value("showClipping").toBool());
    rig.doc->setShowClipping(true); // unchanged: nothing
    QVERIFY(rig.idle());
    QVERIFY(!rig.script->callsStartingWith("render").isEmpty());
    QVERIFY(rig.doc->currentLook() == before);
    QCOMPARE(rig.steps(), steps);
    // An edit ends the before view.
    rig.edit([](Recipe &r) { r.exposureEV = 2; });
    QVERIFY(!rig.doc->showBeforeOn());
    QVERIFY(rig.idle());
    QCOMPARE(rig.doc->resolved()->exposureEV, 2.0);
    // Put back because the setting is kept beyond this rig.
    appSettings()->setValue("showClipping", false);
}

// The list is looked up once for a camera and then remembered by the Document. The pictures differ
// here but the scripted engine gives them the same camera, so only a new Document sees the added
// file.
void ModesTest::cameraProfilesListedOncePerCamera()
{
    QDir profiles(dir.filePath("profiles"));
    profiles.mkpath("Adobe Standard");
    DocumentRig rig;
    QVERIFY(rig.doc->cameraProfileList().isEmpty()); // no picture
    QVERIFY(rig.openAndSettle(picture("camera-a.raw")));
    QVERIFY(rig.doc->cameraProfileList().isEmpty());
    // A profile that appears later is not seen for the same camera...
    QFile f(profiles.filePath("Adobe Standard/Scripted Camera Adobe Standard.dcp"));
    // An empty file is enough, because the profile is listed here without any valid content.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(rig.openAndSettle(picture("camera-b.raw")));
    QVERIFY(rig.doc->cameraProfileList().isEmpty());
    // ...but is there for a Document that looks for the first time.
    DocumentRig fresh;
    QVERIFY(fresh.openAndSettle(picture("camera-c.raw")));
    QCOMPARE(fresh.doc->cameraProfileList(), QStringList{"Adobe Standard"});
}

// A mode switch keeps the selected mask only when the new mode's look has it.
void ModesTest::selectedMaskFollowsTheMode()
{
    DocumentRig rig;
    QVERIFY(rig.openAndSettle(picture("masks.raw")));
    // Adds a mask with a chosen id instead of a generated one, so that both modes can hold a mask
    // of the same id.
    const auto addMask = [&](const char *id) {
        rig.edit([id](Recipe &r) {
            LocalMask m;
            m.id = id;
            r.masks.push_back(m);
        });
        QVERIFY(rig.idle());
    };
    addMask("raw-only");
    addMask("both");
    rig.doc->selectMask("raw-only");
    rig.doc->setNoFilm(false);
    QVERIFY(rig.idle());
    // The new Film Edit look has neither mask, so the selection is cleared and does not point to
    // an id that is not there.
    QCOMPARE(rig.doc->selectedMaskId(), std::string());

    addMask("both");
    rig.doc->selectMask("both");
    rig.doc->setNoFilm(true); // RAW Edit's own look has a mask of that id too
    QVERIFY(rig.idle());
    QCOMPARE(rig.doc->selectedMaskId(), std::string("both"));
}

// The switches the develop panel sets for the canvas emit changed only when
// they change; a failed opening names the file and the reason until the
// next opening.
void ModesTest::canvasSwitchesAndFailedOpening()
{
    DocumentRig rig;
    QSignalSpy changed(rig.doc.get(), &Document::changed);
    QVERIFY(rig.doc->cropPanelShownNow());
    // The panel already counts as shown, so this call must stay silent; the count goes to 1 only
    // with the real change below.
    rig.doc->setCropPanelShown(true);
    QCOMPARE(changed.size(), 0);
    rig.doc->setCropPanelShown(false);
    QVERIFY(!rig.doc->cropPanelShownNow());
    QCOMPARE(changed.size(), 1);

    QVERIFY(!rig.doc->dustViewOn());
    rig.doc->setDustView(true);
    rig.doc->setDustView(true);
    QVERIFY(rig.doc->dustViewOn());
    // One signal from the crop panel and one from the dust view. The repeated call added none.
    QCOMPARE(changed.size(), 2);

    QVERIFY(rig.doc->failedFile().isEmpty());
    // The script looks up failures by the bare file name, while failedFile below gives the full
    // path.
    rig.script->decodeFailures["broken.raw"] = "the file is not a picture";
    const QString broken = picture("broken.raw");
    rig.doc->open(broken);
    QVERIFY(QTest::qWaitFor([&] { return !rig.doc->failedFile().isEmpty(); }, 5000));
    QCOMPARE(rig.doc->failedFile(), broken);
    QCOMPARE(rig.doc->failedReason(), QStringLiteral("the file is not a picture"));
    // A later opening that succeeds must clear both the file and the reason, or the old message
    // would stay beside a good picture.
    QVERIFY(rig.openAndSettle(picture("fine.raw")));
    QVERIFY(rig.doc->failedFile().isEmpty());
    QVERIFY(rig.doc->failedReason().isEmpty());
}

void ModesTest::rawEnginesSetTheReading_data()
{
    // from is the engine applied first, empty for none, and to is the one applied next. The last
    // three columns are the values expected after the change.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("autoExposure");
    QTest::addColumn<double>("exposure");
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("radius");
    // From no engine (defaults 40 / 1.0, exposure 0.5) and between engines.
    QTest::newRow("none to scene-referred") << "" << "darktable" << false << 1.2 << 40.0 << 1.0;
    // The exposure goes back from 1.2 to 0.5, and the sharpening takes this engine's own values,
    // 55 and 0.8.
    QTest::newRow("scene-referred to pure") << "darktable" << "pure" << false << 0.5 << 55.0 << 0.8;
    // With auto exposure on, the engine leaves the exposure at 0.5 where the first row goes to
    // 1.2.
    QTest::newRow("auto exposure keeps EV") << "" << "darktable" << true << 0.5 << 40.0 << 1.0;
    // The start has 55 and 0.8, so 40 and 1.0 show that the next engine sets the sharpening back
    // and does not inherit it.
    QTest::newRow("pure back to tessin resets sharpening") << "pure" << "rawtherapee" << false << 0.5 << 40.0 << 1.0;
}

void ModesTest::rawEnginesSetTheReading()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, autoExposure);
    QFETCH(double, exposure);
    QFETCH(double, amount);
    QFETCH(double, radius);
    Recipe r;
    r.rawAutoExposure = autoExposure;
    if (!from.isEmpty())
        applyRawEngine(r, *rawEngineNamed(from.toStdString()));
    // Sets the starting exposure by hand: 1.2 when coming from the scene-referred engine, the
    // plain 0.5 otherwise.
    r.exposureEV = from == "darktable" ? 1.2 : 0.5;
    const RawEngine *e = rawEngineNamed(to.toStdString());
    QVERIFY(e);
    applyRawEngine(r, *e);
    // Compares pointers: the engine recognised from the recipe's values must be the very entry
    // found by name.
    QCOMPARE(rawEngineOf(r), e);
    QCOMPARE(r.exposureEV, exposure);
    QCOMPARE(r.sharpening.amount, amount);
    QCOMPARE(r.sharpening.radius, radius);
    // These two words are not engine names, and the lookup gives null for them.
    QVERIFY(!rawEngineNamed("custom") && !rawEngineNamed("current"));
    // The engine is recognised by the values in the recipe, so one unknown demosaic is enough for
    // no engine to match.
    r.rawDemosaic = "nothing known";
    QVERIFY(!rawEngineOf(r));
}

// No picture is opened and the paths need not exist. The profile is applied to a look directly,
// and the ending of the path separates a RAW file from a plain image.
void ModesTest::newRawsOpenWithTheirEngine()
{
    DocumentRig rig;
    rig.doc->setNewRawEngine("tessin2");
    Look l;
    l.recipe.noFilm = true;
    rig.doc->applyNewRawProfile(l, QStringLiteral("/pictures/a.nef"));
    QCOMPARE(rawEngineOf(l.recipe), rawEngineNamed("tessin2"));
    // Plain images and the engine of the old curve keep the recipe as it is.
    Look plain;
    rig.doc->applyNewRawProfile(plain, QStringLiteral("/pictures/a.jpg"));
    // The whole recipe must still equal a default one, so no field was touched for the plain
    // image.
    QVERIFY(plain.recipe == Recipe{});
}

void ModesTest::panelFactsFromTheLastRender()
{
    DocumentRig rig;
    // The scripted answers have to be in place before the picture opens, because the facts are
    // taken from its render.
    rig.script->meteredExposure = 0.8;
    rig.script->asShotTemperature = 4800;
    rig.script->asShotTint = 6;
    rig.script->printHistogram = QList<quint32>(768, 2);
    // Before the first render there is no metered value, and the optional is empty. After it the
    // value may be read with *.
    QVERIFY(!rig.doc->meteredExposureNow());
    QVERIFY(rig.open("a.dng"));
    QVERIFY(rig.drain());
    QCOMPARE(*rig.doc->meteredExposureNow(), 0.8);
    QCOMPARE(rig.doc->asShotTemperatureNow(), 4800.0);
    QCOMPARE(rig.doc->asShotTintNow(), 6.0);
    QCOMPARE(rig.doc->histogramCounts().print.size(), qsizetype(768));
    QVERIFY(!rig.doc->films().filming.empty());
    QVERIFY(!rig.doc->lensSharedOn());
    rig.doc->setLensSharedAcrossModes(true);
    QVERIFY(rig.doc->lensSharedOn());
    // Switched off again because the call also stores the setting, which later Documents would
    // read.
    rig.doc->setLensSharedAcrossModes(false);
}

QTEST_MAIN(ModesTest)
#include "tst_document_modes.moc"
