// The detail, tone, colour, spot and gradient panels of the develop panel on
// the real Document over the scripted engine: what each control writes, what
// its refresh shows, and the lists rebuilt from their own rows' signals.

#include "document/DocumentRig.h"
#include "document/IsolatedFolders.h"
#include "ui/inspector/InspectorColumn.h"

#include "film/FilmPack.h"
#include "film/FilmStock.h"
#include "film/ScanRoutes.h"
#include "film/Scanners.h"
#include "platform/AppSettings.h"
#include "recipe/RecipeRanges.h"
#include "ui/Choice.h"
#include "ui/CurvesEditor.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/TrimRow.h"
#include "ui/ValueSlider.h"
#include "ui/inspector/GradientRows.h"
#include "ui/inspector/Inspector.h"
#include "ui/inspector/PrintReadouts.h"
#include "ui/inspector/RowPieces.h"
#include "ui/inspector/SpotList.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds a spot centred at x with everything else at its default, so tests name only what matters
// to them. A brush spot also gets a path of two points at height 0.5: spotAt(0.2, "clone", true)
// runs from 0.2 to 0.25. A spot without the brush flag keeps its path empty.
Spot spotAt(double x, const std::string &mode = "heal", bool brush = false, bool on = true)
{
    Spot s;
    s.x = x;
    s.mode = mode;
    s.on = on;
    if (brush)
        s.path = {{x, 0.5}, {x + 0.05, 0.5}};
    return s;
}

// The rows of a list now in its layout (old rows wait for deferred deletion).
template <typename Row> QList<Row *> rowsIn(QWidget *list)
{
    // Walks the layout and not the child list, because a replaced row can still be a child of the
    // list until its deletion runs. A layout item without a widget, such as a stretch, gives null,
    // which dynamic_cast passes on and the test skips, as it does widgets of another type. The
    // rows come back in layout order, so the tests can index them.
    QList<Row *> rows;
    QLayout *layout = list->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto *row = dynamic_cast<Row *>(layout->itemAt(i)->widget()))
            rows << row;
    return rows;
}

// The name carries markup on purpose: gradientRowsRebuiltByTheirOwnSignals compares the row's
// label with the raw text, tags included. Shape is set for an oval alone; a linear gradient leaves
// the field as the struct starts it.
ExposureGradient gradientOf(const std::string &id, bool oval)
{
    ExposureGradient g;
    g.id = id;
    g.name = "Grad <b>" + id + "</b>";
    if (oval)
        g.shape = 1;
    return g;
}

// An empty effect makes an ordinary mask, whose look the panels can edit. The effect "highlights"
// makes a layer that belongs to Highlight Recovery, and the Effects panel treats the two
// differently.
LocalMask maskOf(const std::string &id, const std::string &effect = {})
{
    LocalMask m;
    m.id = id;
    m.name = id;
    m.shape = LocalMask::Brush;
    m.effect = effect;
    return m;
}

} // namespace

// Each test drives the real controls of a Column and then reads both the recipe and the widgets.
// Controls are found by section title and visible name, or by their order among the children, so
// renaming or reordering widgets in a panel means changing the lookups here.
class InspectorPanelsTest : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    // Made anew by init() and dropped by cleanup(). A Column holds the rig's document, so it has
    // to stay a local of the test function and be gone before the rig is.
    std::unique_ptr<DocumentRig> rig;

    // Gives a reference into the document's current look, not a snapshot. A test that compares
    // before and after an edit must copy the value first, as slidersWriteTheirField does.
    const Recipe &recipe() const { return rig->doc->currentLook().recipe; }
    std::size_t undoSteps() const
    {
        // Waits up to three seconds for the open step to close, so the count is not taken while an
        // edit is still being gathered. The result is dropped: after a timeout the size is
        // returned all the same, and the caller's comparison decides the test.
        [[maybe_unused]] const bool closed =
            QTest::qWaitFor([&] { return !rig->doc->editHistory().stepOpen(); }, 3000);
        return rig->doc->editHistory().undoList().size();
    }

private slots:
    // Qt Test runs this once ahead of the first init(), so the folders are set before any test
    // touches appSettings() or opens a picture.
    void initTestCase() { isolateFolders(root.path()); }

    void init()
    {
        // Settings outlive the rig, and panels read them while they are built. A value left by one
        // test, such as a colorMixerPage of 7 or a denoiseMode of 3, would otherwise change the
        // starting state of the next.
        for (const char *key : {"denoiseMode", "denoiseAmount", "denoiseStrength", "superScaleKind",
                                "vocabulary", "dustSensitivity", "colorMixerPage", "randomizeScope"})
            appSettings()->remove(QString::fromLatin1(key));
        DocumentRig::Options options;
        options.pictures = root.path();
        rig = std::make_unique<DocumentRig>(options);
        // When a check fails inside init(), Qt Test does not run the test function, so no test
        // goes on with a document that has no picture open.
        QVERIFY(rig->open(testPictureName()));
    }
    // Runs after every test function and after every data row, so rows of one table share no
    // document state.
    void cleanup() { rig.reset(); }

    // One slider move is one edit of its field alone, and a refresh emits nothing.
    void slidersWriteTheirField_data()
    {
        // Section and control are the texts on screen, value is what the slider shows, and film
        // picks the mode the panel is built in.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("control");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("film");
        // The last column holds the expected edit as a function on the recipe, since the stored
        // number often differs from the shown one. Qt Test ties a cell to its column's exact type,
        // so each lambda is wrapped in F and the values are written as doubles.
        QTest::addColumn<std::function<void(Recipe &, double)>>("expected");
        using F = std::function<void(Recipe &, double)>;
        QTest::newRow("color noise") << "Noise Reduction"
                                     << "Color" << 60.0 << false
                                     << F([](Recipe &r, double v) { r.colorNoise = v; });
        QTest::newRow("luminance noise")
            << "Noise Reduction"
            << "Luminance" << 15.0 << false << F([](Recipe &r, double v) { r.luminanceNoise = v; });
        QTest::newRow("polarizer") << "Effects"
                                   << "Polarizer" << 30.0 << false
                                   << F([](Recipe &r, double v) { r.polarizer = v; });
        QTest::newRow("shadow contrast") << "Effects"
                                         << "Shadow contrast" << -20.0 << false
                                         << F([](Recipe &r, double v) { r.localContrast.shadows = v; });
        QTest::newRow("sharpening radius")
            << "Sharpening"
            << "Radius" << 1.5 << false << F([](Recipe &r, double v) { r.sharpening.radius = v; });
        QTest::newRow("highlight recovery")
            << "Highlight Recovery"
            << "Highlights" << -40.0 << false << F([](Recipe &r, double v) { r.highlightRecovery = v; });
        QTest::newRow("film-side recovery") << "Highlight Recovery"
                                            << "Bright areas (RAW Edit's)" << -25.0 << true
                                            << F([](Recipe &r, double v) { r.filmRecover = v; });
        // Whites reverses the sign: +50 stores shoulder -0.5.
        QTest::newRow("whites") << "Shadows & Highlights"
                                << "Whites" << 50.0 << true
                                << F([](Recipe &r, double) { r.shoulder = -0.5; });
        // Full print exposure stores a density of -3: the sign turns round, and the end of the
        // slider's travel is three units of density.
        QTest::newRow("print exposure")
            << "The Print (Curves+)"
            << "Print exposure" << 100.0 << true << F([](Recipe &r, double) { r.density = -3; });
        // Two fields change here. Moving Brightness by hand must also switch the automatic density
        // off, and both have to arrive in the single change the test counts.
        QTest::newRow("brightness takes over from auto")
            << "The Print (Curves+)"
            << "Brightness" << -100.0 << true << F([](Recipe &r, double) {
                   r.brightness = -0.2;
                   r.autoDensity = false;
               });
        QTest::newRow("split moved") << "Parametric Curve"
                                     << "Darks / Lights" << 30.0 << false
                                     << F([](Recipe &r, double v) { r.parametricCurve.split2 = v; });
        // A shown 25 stores -10, so the sign is reversed and the size is two fifths at this point.
        QTest::newRow("temperature") << "Color"
                                     << "Temperature" << 25.0 << true
                                     << F([](Recipe &r, double) { r.filterShiftY = -10; });
        // The slider shows percent and the recipe holds a factor: 250 becomes 2.5.
        QTest::newRow("blacks range")
            << "Shadows & Highlights"
            << "Blacks range" << 250.0 << true << F([](Recipe &r, double) { r.toeWidth = 2.5; });
    }
    void slidersWriteTheirField()
    {
        QFETCH(QString, section);
        QFETCH(QString, control);
        QFETCH(double, value);
        QFETCH(bool, film);
        QFETCH(std::function<void(Recipe &, double)>, expected);
        // The mode is set before the Column is built and before the signal spy exists, so the
        // panel starts out in the right mode and this edit is not counted as the slider's.
        rig->edit([film](Recipe &r) { r.noFilm = !film; });
        Column p(*rig->doc);
        ParamSlider *s = p.slider(section, control);
        QVERIFY2(s, qPrintable(control));
        // A copy, taken before the move. The expected edit is applied to it, and the whole recipes
        // are then compared, so a slider that also touched some other field fails the test.
        const Recipe before = recipe();
        QSignalSpy changed(rig->doc.get(), &Document::changed);
        s->setValueAndEmit(value);
        QCOMPARE(changed.count(), 1);
        Recipe want = before;
        expected(want, value);
        QVERIFY(recipe() == want);
        changed.clear();
        // A refresh loads the sliders from the recipe. If doing so emitted a change, showing a
        // picture would edit it. The value must also survive the way there and back: Whites at 50
        // is stored as -0.5 and has to show 50 again.
        p.inspector->refresh();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(s->value(), value);
    }

    // The reader clamps an edits file to the recipe's range table: each
    // slider spans the same ends, so neither can drift from the other. These
    // sliders store the value they show.
    void slidersSpanTheReaderRanges()
    {
        // The section is part of the key because names repeat: Amount stands in Dynamic Range, in
        // Sharpening and in Bloom & Glow, each with a range of its own.
        struct Row {
            const char *section;
            const char *control;
            ranges::Range range;
        };
        // A slider that converts has no place in this table, because its ends are in other units
        // than the stored range. Whites is one: it shows 50 and stores -0.5.
        const Row rows[] = {
            {"Basic", "Exposure", ranges::exposure},
            {"Basic", "Contrast", ranges::signedHundred},
            {"Basic", "Whites range", ranges::percent},
            {"Basic", "Wide Exposure", ranges::wideExposure},
            {"Dynamic Range", "Amount", ranges::percent},
            {"Dynamic Range", "Smart contrast", ranges::signedHundred},
            {"Presence", "Vibrance", ranges::signedHundred},
            {"Dehaze", "Dehaze", ranges::signedHundred},
            {"Effects", "Clarity", ranges::signedHundred},
            {"Effects", "Punch", ranges::punch},
            {"Effects", "Polarizer", ranges::polarizer},
            {"Effects", "Clarity radius", ranges::localContrastRadius},
            {"Film Character", "Halation hue", ranges::halationHue},
            {"Film Character", "Halation size", ranges::halationScale},
            {"Film Character", "Grain size", ranges::grainScale},
            {"Film Character", "Glare", ranges::glareAmount},
            {"Film Character", "Curve gamma", ranges::densityCurveGamma},
            {"Film & Paper", "Under / over exposed", ranges::exposureCharacter},
            {"Film & Paper", "Intensity", ranges::intensity},
            {"Sharpening", "Amount", ranges::sharpenAmount},
            {"Sharpening", "Radius", ranges::sharpenRadius},
            {"Sharpening", "High pass radius", ranges::highPassRadius},
            {"Noise Reduction", "Color", ranges::percent},
            {"Lens Corrections", "Remove vignetting", ranges::lensVignetting},
            {"Lens Corrections", "Purple/magenta hue", ranges::fringeHue},
            {"Vignette", "Midpoint", ranges::percent},
            {"Channel Mixer", "Green", ranges::channelMixer},
            {"Calibration", "Shadows tint", ranges::signedHundred},
            {"Color Grading", "Hue", ranges::hue},
            {"Color Grading", "Blending", ranges::percent},
            {"Parametric Curve", "Shadows / Darks", ranges::split1},
            {"Parametric Curve", "Darks / Lights", ranges::split2},
            {"Parametric Curve", "Lights / Highlights", ranges::split3},
            {"Profile", "Threshold", ranges::filmicThreshold},
            {"Profile", "Transition", ranges::filmicTransition},
            {"HDR Tone", "Exposure", ranges::hdrExposure},
            {"Crop & Straighten", "Straighten", ranges::straighten},
            {"Skin Tone", "Range", ranges::skinToneRange},
            {"Bloom & Glow", "Amount", ranges::bloomAmount},
        };
        Column p(*rig->doc); // built once: the whole table reads one inspector
        for (const Row &row : rows) {
            const QString where = QStringLiteral("%1: %2").arg(row.section, row.control);
            // Checked apart from the slider, so a renamed section fails here and a renamed control
            // fails at the next check, both with the row's name in the message.
            QVERIFY2(p.section(row.section), qPrintable(where));
            ParamSlider *s = p.slider(row.section, row.control);
            QVERIFY2(s, qPrintable(where));
            QVERIFY2(s->slider()->minimum() == row.range.min && s->slider()->maximum() == row.range.max,
                     qPrintable(QStringLiteral("%1 spans %2..%3, the reader %4..%5")
                                    .arg(where)
                                    .arg(s->slider()->minimum())
                                    .arg(s->slider()->maximum())
                                    .arg(row.range.min)
                                    .arg(row.range.max)));
        }
    }

    // --- Noise Reduction and AI Noise Removal ---
    void aiNoiseOptionsReadClampedAndStore()
    {
        // These are stored before the panel is built, since it reads them at that moment. Each
        // lies outside what its control accepts: 250 must show as 100, -5 as 0, and a scale kind
        // of 0 as 1.
        appSettings()->setValue("denoiseAmount", 250);
        appSettings()->setValue("denoiseStrength", -5);
        appSettings()->setValue("superScaleKind", 0);
        Column p(*rig->doc);
        const QString ai = QStringLiteral("AI Noise Removal");
        QCOMPARE(p.slider(ai, "Amount")->value(), 100.0);
        QCOMPARE(p.slider(ai, "Strength")->value(), 0.0);
        // The children come in the order they were added: the first Choice is the noise mode, the
        // second the Super Scale kind.
        auto choices = p.section(ai)->findChildren<Choice *>();
        QCOMPARE(choices.size(), 2);
        QCOMPARE(choices[1]->value().toInt(), 1);
        // Nothing is written back until a control moves.
        QCOMPARE(appSettings()->value("denoiseAmount").toInt(), 250);

        // The answer is whether the slider would appear once the inspector's widget is shown,
        // hidden parents included. isVisible() would need a window on screen, and isHidden() reads
        // the slider's own flag alone.
        const auto shown = [&](const QString &name) {
            return p.slider(ai, name)->isVisibleTo(p.inspector->widget());
        };
        QVERIFY(shown("Amount") && !shown("Detail"));
        // Picking mode 1 has to do two things at once: store the setting and swap the Amount row
        // for the Detail row.
        choices[0]->setIndex(1);
        QCOMPARE(appSettings()->value("denoiseMode").toInt(), 1);
        QVERIFY(!shown("Amount") && shown("Detail"));
        p.slider(ai, "Grain")->setValueAndEmit(30);
        QCOMPARE(appSettings()->value("denoiseGrain").toDouble(), 30.0);
        choices[0]->setIndex(0);
        QVERIFY(!p.slider(ai, "Amount")->isHidden());
        // A new panel starts from the stored choice.
        appSettings()->setValue("denoiseMode", 3);
        Column again(*rig->doc);
        QVERIFY(again.slider(ai, "Amount")->isHidden());
        // A hidden slider is still loaded and clamped, so it already holds a valid value when a
        // change of mode brings it back.
        QVERIFY(again.slider(ai, "Amount")->value() == 100.0);
    }

    void noiseReductionToggleIsOneEdit()
    {
        Column p(*rig->doc);
        auto *toggle = p.section("Noise Reduction")->findChild<ToggleRow *>();
        QVERIFY(toggle->isChecked());
        // The picture starts with noise reduction on, which the check above makes sure of. The
        // click therefore has to turn it off in the recipe, and the toggle has to show the new
        // state.
        toggle->click();
        QCOMPARE(recipe().noiseReduction, false);
        QVERIFY(!toggle->isChecked());
    }

    void jobButtonsFollowTheDocument()
    {
        Column p(*rig->doc);
        QPushButton *scale = p.button("AI Noise Removal", QStringLiteral("Make Super Scale DNG (2×)"));
        QVERIFY(scale);
        // The expected state is asked of the document and not fixed, so the test holds whether or
        // not the scripted engine offers these jobs. With no job started, the progress label has
        // to stay hidden.
        QCOMPARE(scale->isEnabled(), rig->doc->readyForDerivedFile());
        QCOMPARE(p.button("AI Noise Removal", "Make Denoised DNG")->isEnabled(), rig->doc->canRemoveNoise());
        auto *progress = p.section("AI Noise Removal")->findChild<QLabel *>("jobProgress");
        QVERIFY(progress->isHidden());
    }

    // --- Effects ---
    void effectsWithAMaskShowOnlyWhatMasksCarry()
    {
        // M1 is an ordinary mask and H1 a highlight layer. Midtones is the one contrast amount
        // that is not zero, which decides which radius sliders are live below.
        rig->edit([](Recipe &r) {
            r.masks = {maskOf("M1"), maskOf("H1", "highlights")};
            r.localContrast.midtones = 12;
        });
        Column p(*rig->doc);
        const QString fx = QStringLiteral("Effects");
        // A radius has nothing to act on while its amount is zero. Clarity and the polarizer are
        // at 0, so their radius and halo sliders are off; midtone contrast is at 12, so its radius
        // is on.
        QVERIFY(!p.slider(fx, "Clarity radius")->isEnabled());
        QVERIFY(!p.slider(fx, "Polarizer halo reduction")->isEnabled());
        QVERIFY(p.slider(fx, "Midtone contrast radius")->isEnabled());
        p.inspector->setEditedMask("M1");
        QStringList shown;
        for (ParamSlider *s : p.section(fx)->findChildren<ParamSlider *>())
            if (!s->isHidden())
                shown << s->name();
        QCOMPARE(shown, (QStringList{"Clarity", "Punch"}));
        // With a mask selected the slider writes to that mask's look. The picture's own clarity
        // must stay 0, or one move would be applied in both places.
        p.slider(fx, "Clarity")->setValueAndEmit(20);
        QCOMPARE(recipe().masks[0].look.clarity, 20.0);
        QCOMPARE(recipe().clarity, 0.0);
        // A highlight layer leaves the panel on the picture.
        p.inspector->setEditedMask("H1");
        QVERIFY(!p.slider(fx, "Polarizer")->isHidden());
    }

    // Settled: Reset Effects makes two recipe changes (the edited Clarity and
    // Punch, then the picture's local contrast), which land in one undo step.
    void resetEffectsIsOneUndoStep()
    {
        // Holds three kinds of value: the edited mask's clarity and the picture's local contrast,
        // which the reset clears, and the polarizer, which it leaves alone.
        rig->edit([](Recipe &r) {
            r.masks = {maskOf("M1")};
            r.masks[0].look.clarity = 15;
            r.localContrast.shadows = 30;
            r.localContrast.shadowsRadius = 70;
            r.polarizer = 40;
        });
        Column p(*rig->doc);
        p.inspector->setEditedMask("M1");
        LinkButton *reset = p.link("Effects", "Reset Effects");
        QVERIFY(!reset->isHidden());
        // Counting first also waits for a step still open from the setup to close, so the reset
        // cannot be gathered into it. The spy comes after, for the same reason.
        const std::size_t steps = undoSteps();
        QSignalSpy changed(rig->doc.get(), &Document::changed);
        reset->click();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(recipe().masks[0].look.clarity, 0.0);
        // The whole struct is compared, so the radius of 70 must go back to its default along with
        // the amount of 30.
        QVERIFY(recipe().localContrast == LocalContrast{});
        QCOMPARE(recipe().polarizer, 40.0);
        QCOMPARE(undoSteps(), steps + 1);
        // The polarizer is still 40 here, yet the link goes away: it follows the values it can
        // reset, not everything in the section.
        QVERIFY(reset->isHidden());
    }

    // --- Sharpening ---
    void sharpeningBlendResetAndMode()
    {
        // The section appears without film only, as the end of the test shows. Sharpening is set
        // to its defaults so that the reset link has a reason to start hidden.
        rig->edit([](Recipe &r) {
            r.noFilm = true;
            r.sharpening = {};
        });
        Column p(*rig->doc);
        LinkButton *reset = p.link("Sharpening", "Reset sharpening");
        QVERIFY(reset->isHidden());
        auto *blend = p.section("Sharpening")->findChild<Segmented *>();
        // The second segment chooses the soft high-pass blend. That alone makes the sharpening
        // differ from its defaults, with every slider untouched, so the reset link must appear.
        blend->click(1);
        QVERIFY(recipe().sharpening.highPassSoft);
        QVERIFY(!reset->isHidden());
        p.slider("Sharpening", "Amount")->setValueAndEmit(90);
        QSignalSpy changed(rig->doc.get(), &Document::changed);
        reset->click();
        // Blend and Amount were both moved, but the reset puts the whole struct back in one
        // change. The segment then has to follow the recipe back to the first position.
        QCOMPARE(changed.count(), 1);
        QVERIFY(recipe().sharpening == Recipe::Sharpening{});
        QCOMPARE(blend->current(), 0);
        QVERIFY(reset->isHidden());
        rig->doc->setNoFilm(false);
        QVERIFY(p.section("Sharpening")->isHidden());
    }

    // --- Shadows & Highlights ---
    void shadowsHighlightsVocabularyTrimsAndMode()
    {
        rig->edit([](Recipe &r) { r.noFilm = false; });
        Column p(*rig->doc);
        const QString key = QStringLiteral("Shadows & Highlights");
        QVERIFY(!p.section(key)->isHidden());
        QCOMPARE(p.slider(key, "Blacks range")->value(), 100.0);
        auto trims = p.section(key)->findChildren<TrimRow *>();
        QCOMPARE(trims.size(), 4);
        // The slider is set first and the row's signal is then sent by hand with channel and
        // value, so a handler finds the same number whether it reads the argument or the slider.
        // The second row is the toe trim, and channel 1 is green.
        trims[1]->slider(1)->setValue(0.25);
        emit trims[1]->valueChanged(1, 0.25);
        QCOMPARE(recipe().toeTrim, (RgbTriple{0, 0.25, 0}));
        // The other vocabulary renames the controls and must leave the recipe as it is. The new
        // names have to be found, the old name Whites has to be gone, and the green trim set above
        // has to be kept.
        p.inspector->setVocabulary(true);
        p.inspector->refresh();
        QVERIFY(p.slider(key, "Toe reach"));
        QVERIFY(p.slider(key, "Snap"));
        QVERIFY(!p.slider(key, "Whites"));
        QCOMPARE(recipe().toeTrim.green, 0.25);
        rig->doc->setNoFilm(true);
        QVERIFY(p.section(key)->isHidden());
    }

    // --- Highlight Recovery ---
    void highlightRecoveryResetTakesTheLayersOnly()
    {
        // Highlight layers and ordinary masks alternate, so a reset that cut off one end of the
        // list, or removed by a stale index, would leave the wrong ones. D1 and D2 must remain, in
        // that order.
        rig->edit([](Recipe &r) {
            r.noFilm = false;
            r.filmRecover = -30;
            r.masks = {maskOf("H1", "highlights"), maskOf("D1"), maskOf("H2", "highlights"), maskOf("D2")};
        });
        Column p(*rig->doc);
        const QString key = QStringLiteral("Highlight Recovery");
        LinkButton *reset = p.link(key, "Reset highlight recovery");
        QVERIFY(!reset->isHidden());
        QVERIFY(!p.slider(key, "Bright areas range")->isHidden());
        // The reset takes out two layers and sets the film-side amount back to 0. The count taken
        // here shows that one undo brings all of it back.
        const std::size_t steps = undoSteps();
        reset->click();
        QCOMPARE(recipe().masks.size(), std::size_t(2));
        QCOMPARE(recipe().masks[0].id, std::string("D1"));
        QCOMPARE(recipe().masks[1].id, std::string("D2"));
        QCOMPARE(recipe().filmRecover, 0.0);
        QVERIFY(reset->isHidden());
        QCOMPARE(undoSteps(), steps + 1);
        // The film side alone shows no reset link.
        p.slider(key, "Bright areas (RAW Edit's)")->setValueAndEmit(-10);
        QVERIFY(reset->isHidden());
        rig->doc->setNoFilm(true);
        QVERIFY(p.slider(key, "Bright areas range")->isHidden());
        // A recovery mask left off but with its range moved counts.
        rig->edit([](Recipe &r) { r.recoveryMask.range = 60; });
        QVERIFY(!reset->isHidden());
    }
    // --- Color ---
    void kelvinReadoutOfTheYellowFilter()
    {
        // A shift of 0 gives the starting temperature back, rounded into text. Without a
        // temperature, or with 0, the text is empty, so the readout disappears and shows no
        // made-up number.
        QCOMPARE(filterKelvinText(5500, 25, 0), QStringLiteral("≈ 5,500 K"));
        QCOMPARE(filterKelvinText(std::nullopt, 25, 0), QString());
        QCOMPARE(filterKelvinText(0.0, 25, 0), QString());
        // More Temperature winds in less mireds: a higher readout, up to the cap.
        QString warmer = filterKelvinText(5500, 25, 10);
        QVERIFY2(warmer.remove(QRegularExpression("[^0-9]")).toInt() > 5500, qPrintable(warmer));
        // In mireds, a million divided by kelvin, 5500 K is about 182 and 50,000 K is 20. Taking
        // away 162 or more therefore reaches the cap, and going on to zero or below would have no
        // temperature to show.
        QCOMPARE(filterKelvinText(5500, 25, 100), QStringLiteral("≈ 50,000+ K"));
    }

    void colorPanelRowsAndReset()
    {
        // The flash mask's range is moved off its default so that the check after the reset can
        // tell that Reset color leaves it at 70.
        rig->edit([](Recipe &r) {
            r.noFilm = false;
            r.flashMask.range = 70;
        });
        Column p(*rig->doc);
        QVERIFY(!p.section("Color")->isHidden());
        QVERIFY(p.slider("Color", "Temperature"));
        auto rows = p.section("Color")->findChildren<TrimRow *>();
        QCOMPARE(rows.size(), 2);
        // Sends the row's own signal as a drag would. The second row holds the highlight filters,
        // and channel 1 is the middle one of the three, so only that number becomes 6.
        emit rows[1]->valueChanged(1, 6);
        QCOMPARE(recipe().highlightCMY, (CmyTriple{0, 6, 0}));
        p.slider("Color", "Highlight protection")->setValueAndEmit(50);
        // Highlight protection is a percentage on screen and an exposure in the recipe: 50 stores
        // 0.15.
        QCOMPARE(recipe().preflashExposure, 0.15);
        p.link("Color", "Reset color")->click();
        QCOMPARE(recipe().highlightCMY, CmyTriple{});
        QCOMPARE(recipe().flashMask.range, 70.0);
        rig->doc->setNoFilm(true);
        QVERIFY(p.section("Color")->isHidden());
    }

    // Silver has no colour to balance: on a black-and-white paper only the
    // pre-flash rows stay, under a note that says why. What counts is the
    // print, not the film: a slide shows no paper, a colour negative printed
    // on black-and-white paper does.
    void colorPanelOnBlackAndWhitePaper_data()
    {
        QTest::addColumn<QString>("film");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<int>("scan"); // -1 unset, 0 printed, 1 scanned
        QTest::addColumn<bool>("silver");
        QTest::newRow("colour negative, colour paper") << "kodak_gold_200"
                                                       << "kodak_portra_endura" << -1 << false;
        QTest::newRow("black and white throughout") << "bw_pan_400"
                                                    << "bw_fibre_paper" << -1 << true;
        QTest::newRow("colour negative, black and white paper") << "kodak_gold_200"
                                                                << "bw_fibre_paper" << -1 << true;
        // Film and paper are both black and white, yet the answer is false: a scan uses no paper,
        // so there is no silver print.
        QTest::newRow("negative scanned, paper unused") << "bw_pan_400"
                                                        << "bw_fibre_paper" << 1 << false;
        QTest::newRow("slide, paper unused") << "kodak_ektachrome_100"
                                             << "bw_fibre_paper" << -1 << false;
        // The same film and paper as the row above. The difference is an explicit false for
        // scanning in place of an unset field, which sends the slide to paper and brings the
        // silver into play.
        QTest::newRow("slide printed on silver") << "kodak_ektachrome_100"
                                                 << "bw_fibre_paper" << 0 << true;
    }
    void colorPanelOnBlackAndWhitePaper()
    {
        QFETCH(QString, film);
        QFETCH(QString, paper);
        QFETCH(int, scan);
        QFETCH(bool, silver);
        // Start from a colour print, so the rows the paper hides were shown first.
        rig->edit([](Recipe &r) {
            r.noFilm = false;
            r.filmStock = "kodak_gold_200";
            r.printStock = "kodak_portra_endura";
        });
        Column p(*rig->doc);
        Section *section = p.section("Color");
        const auto shown = [&](QWidget *w) { return w->isVisibleTo(section); };
        // The label is found by its text, but the panel hides the whole row, so the test watches
        // the parent widget that holds the label and its button.
        QWidget *neutralRow = p.named<QLabel>("Color", "Balance on a neutral")->parentWidget();
        QToolButton *picker = nullptr;
        // The section's tool buttons are told apart by their "picker" property, since the one for
        // the print has no text the test could rely on.
        for (auto *b : section->findChildren<QToolButton *>())
            if (b->property("picker").toString() == "print")
                picker = b;
        QVERIFY(picker);
        auto *maskSwitch = section->findChild<Disclosure *>();
        QVERIFY(maskSwitch);
        // The pointers are collected once and used again after two more edits, so the panel has to
        // show and hide these same widgets. Were it to rebuild them, the pointers would be left
        // dangling.
        const QList<QWidget *> colourRows{p.slider("Color", "Temperature"), p.slider("Color", "Tint"),
                                          neutralRow, section->findChildren<TrimRow *>()[0],
                                          section->findChildren<TrimRow *>()[1]};
        const QList<QWidget *> flashRows{p.slider("Color", "Highlight protection"), maskSwitch,
                                         p.link("Color", "Reset color")};
        for (QWidget *w : colourRows + flashRows)
            QVERIFY(shown(w));

        rig->edit([&](Recipe &r) {
            r.filmStock = film.toStdString();
            r.printStock = paper.toStdString();
            // The three numbers map to unset, false and true. The cast gives both arms of the
            // conditional a common type; nullopt and a plain bool have none.
            r.scanFilm = scan < 0 ? std::nullopt : std::optional<bool>(scan == 1);
        });
        QCOMPARE(rig->doc->isBlackAndWhitePrint(), silver);
        QVERIFY(!section->isHidden());
        for (QWidget *w : colourRows)
            QCOMPARE(shown(w), !silver);
        for (QWidget *w : flashRows)
            QVERIFY(shown(w));
        const QString silverNote = QStringLiteral(
            "A black-and-white paper prints in silver, which has no color to balance. Pre-flash still "
            "holds the highlights.");
        // The note is looked up by its full wording and must be absent on a colour print, so a
        // change to the sentence in the panel has to be made here too.
        QCOMPARE(p.named<QLabel>("Color", silverNote) != nullptr, silver);

        // Pre-flash still prints on silver, and a colour paper brings every row back.
        p.slider("Color", "Highlight protection")->setValueAndEmit(50);
        QCOMPARE(recipe().preflashExposure, 0.15);
        // Goes back from silver to colour on the same panel, because rows that were hidden once
        // must also return.
        rig->edit([](Recipe &r) {
            r.filmStock = "kodak_gold_200";
            r.printStock = "kodak_portra_endura";
            r.scanFilm.reset();
        });
        for (QWidget *w : colourRows)
            QVERIFY(shown(w));
    }

    // --- Color Mixer ---
    void colorMixerPagesFromTheSetting_data()
    {
        // The marker -99 means that the setting is not written at all. The four flags stand for
        // the hue, saturation and luminance pages and for the HUE caption, which these rows expect
        // on the page that shows all three together.
        QTest::addColumn<int>("stored");
        QTest::addColumn<QList<bool>>("shown");
        QTest::newRow("absent") << -99 << QList<bool>{true, false, false, false};
        QTest::newRow("below") << -2 << QList<bool>{true, false, false, false};
        QTest::newRow("luminance") << 2 << QList<bool>{false, false, true, false};
        QTest::newRow("all") << 3 << QList<bool>{true, true, true, true};
        QTest::newRow("above") << 7 << QList<bool>{true, true, true, true};
    }
    void colorMixerPagesFromTheSetting()
    {
        QFETCH(int, stored);
        QFETCH(QList<bool>, shown);
        if (stored != -99)
            appSettings()->setValue("colorMixerPage", stored);
        Column p(*rig->doc);
        QWidget *top = p.inspector->widget();
        const auto labels = p.section("Color Mixer")->findChildren<QLabel *>();
        const auto captionShown = [&](const QString &text) {
            for (QLabel *l : labels)
                if (l->text() == text)
                    return l->isVisibleTo(top);
            return false;
        };
        const auto pageShown = [&](int page) {
            // Each page has eight sliders and the pages follow one another, so the first sliders
            // are at 0, 8 and 16. One slider stands for its whole page.
            return p.section("Color Mixer")->findChildren<ParamSlider *>()[page * 8]->isVisibleTo(top);
        };
        QCOMPARE((QList<bool>{pageShown(0), pageShown(1), pageShown(2), captionShown("HUE")}), shown);
        // The clamp covers the marker too: -99 and -2 both give page 0, and 7 gives page 3, the
        // one with everything.
        QCOMPARE(p.section("Color Mixer")->findChild<Segmented *>()->current(), std::clamp(stored, 0, 3));
    }

    void colorMixerToolsPagesAndReset()
    {
        Column p(*rig->doc);
        Section *mixer = p.section("Color Mixer");
        auto *choice = mixer->findChild<Segmented *>();
        QToolButton *sat = nullptr;
        for (QToolButton *b : mixer->findChildren<QToolButton *>())
            if (b->text() == QStringLiteral("✛ Sat"))
                sat = b;
        QVERIFY(sat);
        sat->click();
        // The picker counts from 1 and the page from 0, because a picker of 0 means off: Sat is
        // picker 2 and page 1. Starting the tool also turns to its page and stores that page.
        QCOMPARE(rig->doc->pickers().colorMixer, 2);
        QCOMPARE(choice->current(), 1);
        QCOMPARE(appSettings()->value("colorMixerPage").toInt(), 1);
        // A second click puts the tool away but leaves the page where it is, so the user is not
        // thrown back to another set of sliders.
        sat->click();
        QCOMPARE(rig->doc->pickers().colorMixer, 0);
        QCOMPARE(choice->current(), 1);
        // Here the change comes from the document and not from the button, and the button has to
        // let go of its checked state.
        rig->doc->setColorMixerPicking(3);
        QVERIFY(!sat->isChecked());

        LinkButton *reset = p.link("Color Mixer", "Reset color mixer");
        QVERIFY(reset->isHidden());
        // Past the eight hue sliders, index 5 is the sixth saturation slider, which must land in
        // saturation[5] and in no other band.
        mixer->findChildren<ParamSlider *>()[8 + 5]->setValueAndEmit(5);
        QCOMPARE(recipe().colorMix.saturation[5], 5.0);
        QVERIFY(!reset->isHidden());
        QSignalSpy changed(rig->doc.get(), &Document::changed);
        reset->click();
        QCOMPARE(changed.count(), 1);
        QVERIFY(recipe().colorMix == ColorMix{});
        QVERIFY(reset->isHidden());

        // A selected mask has a mixer of its own.
        rig->edit([](Recipe &r) { r.masks = {maskOf("M1")}; });
        p.inspector->setEditedMask("M1");
        mixer->findChildren<ParamSlider *>()[0]->setValueAndEmit(-30);
        QCOMPARE(recipe().masks[0].look.colorMix.hue[0], -30.0);
        QCOMPARE(recipe().colorMix.hue[0], 0.0);
    }
    // --- Spot Removal ---
    void spotListSignatureText()
    {
        // The text starts with the selected index, then gives each spot's mode and two digits:
        // brush, then on. A plain heal spot that is on gives heal01, a clone brush clone11, a
        // remove spot that is off remove00. Position is left out, so moving a spot does not change
        // the text.
        QCOMPARE(spotListSignature(0, {spotAt(0.2), spotAt(0.4, "clone", true)}),
                 QStringLiteral("0|heal01|clone11"));
        QCOMPARE(spotListSignature(-1, {spotAt(0.2, "remove", false, false)}), QStringLiteral("-1|remove00"));
    }

    void spotListCountsAndLabels()
    {
        Column p(*rig->doc);
        Section *spots = p.section("Spot Removal");
        auto *count = spots->findChild<QLabel *>("spotCount");
        auto *area = spots->findChild<QScrollArea *>("spotList");
        QCOMPARE(count->text(), QStringLiteral("No spots."));
        QVERIFY(area->isHidden());
        QVERIFY(p.link("Spot Removal", "Clear all spots")->isHidden());
        // The test calls no refresh() after this edit, so the count has to follow the document by
        // itself. One spot also needs the singular form.
        rig->edit([](Recipe &r) { r.spots = {spotAt(0.1)}; });
        QCOMPARE(count->text(), QStringLiteral("1 spot."));
        rig->edit([](Recipe &r) {
            r.spots = {spotAt(0.1), spotAt(0.2, "clone", true), spotAt(0.3, "remove", false, false)};
        });
        QCOMPARE(count->text(), QStringLiteral("3 spots."));
        QVERIFY(!area->isHidden());
        const auto rows = rowsIn<ItemRow>(area->widget());
        QCOMPARE(rows.size(), 3);
        QStringList labels;
        for (ItemRow *row : rows)
            labels << row->findChild<QLabel *>()->text();
        QCOMPARE(labels, (QStringList{"1   Heal spot", "2   Clone brush", "3   Remove (AI) spot"}));
        // A spot that is off gets a text colour of its own and an empty check box, but keeps its
        // row and its number.
        QVERIFY(rows[2]->findChild<QLabel *>()->styleSheet().startsWith("color: #"));
        QVERIFY(!rows[2]->findChild<QCheckBox *>()->isChecked());
        // Three rows leave no empty space below them.
        int height = 0;
        // Each row takes its size hint and one pixel of spacing, the last one included.
        for (ItemRow *row : rows)
            height += row->sizeHint().height() + 1;
        QCOMPARE(area->height(), height);
        // Moving a spot keeps the rows as they are.
        rig->edit([](Recipe &r) { r.spots[0].x = 0.6; });
        // This compares the widgets themselves and not their texts. Rebuilding the rows during a
        // drag would put new pointers in the list and fail.
        QCOMPARE(rowsIn<ItemRow>(area->widget()), rows);
        // Twelve spots show ten rows' height and scroll.
        rig->edit([](Recipe &r) {
            r.spots.clear();
            for (int i = 0; i < 12; ++i)
                r.spots.push_back(spotAt(0.05 * i));
        });
        const auto twelve = rowsIn<ItemRow>(area->widget());
        QCOMPARE(twelve.size(), 12);
        // The height stops growing at ten rows, so the two left over are reached by scrolling and
        // a long list cannot push the rest of the panel away.
        QCOMPARE(area->height(), 10 * (twelve[0]->sizeHint().height() + 1));
    }

    // The rows are rebuilt by their own check box, click and cross: the old
    // rows go out of the list at once and are deleted later.
    void spotRowsRebuiltByTheirOwnSignals()
    {
        rig->edit([](Recipe &r) { r.spots = {spotAt(0.1), spotAt(0.2), spotAt(0.3)}; });
        Column p(*rig->doc);
        // The row is clicked by position further down, which needs a window that is shown and laid
        // out.
        p.window.show();
        auto *area = p.section("Spot Removal")->findChild<QScrollArea *>("spotList");
        auto rows = rowsIn<ItemRow>(area->widget());
        // A QPointer turns null when its object is destroyed, so the test can see the deletion
        // without touching freed memory.
        QPointer<ItemRow> old = rows[1];
        // The check box belongs to the row that its own signal replaces. Deleting the row on the
        // spot would destroy the sender while it is still emitting, so the row must leave the
        // layout now and be deleted once control is back in the event loop.
        rows[1]->findChild<QCheckBox *>()->click();
        QVERIFY(!recipe().spots[1].on);
        QVERIFY(!rowsIn<ItemRow>(area->widget()).contains(old.data()));
        QTRY_VERIFY(old.isNull());

        // The list is fetched again after every action that rebuilds it, because the pointers from
        // before belong to rows already deleted or about to be.
        rows = rowsIn<ItemRow>(area->widget());
        QTest::mouseClick(rows[2], Qt::LeftButton, {}, QPoint(40, 5));
        QCOMPARE(rig->doc->selectedSpotIndex(), 2);
        QVERIFY(!p.link("Spot Removal", "Delete this spot")->isHidden());
        rows = rowsIn<ItemRow>(area->widget());
        QCOMPARE(rows[2]->findChild<QLabel *>()->font().weight(), QFont::DemiBold);

        rows[0]->findChild<QToolButton *>()->click();
        QCOMPARE(recipe().spots.size(), std::size_t(2));
        QCOMPARE(rowsIn<ItemRow>(area->widget()).size(), 2);
        // Lets the last deferred deletions run while the window still exists, so a row that is
        // freed twice or used late fails in this test and not in a later one.
        QTest::qWait(0);
    }

    void spotToolControlsShowTheSelectedSpot()
    {
        rig->edit([](Recipe &r) {
            r.spots = {spotAt(0.1, "clone")};
            r.spots[0].radius = 0.03;
            r.spots[0].feather = 0.7;
        });
        Column p(*rig->doc);
        const QString key = QStringLiteral("Spot Removal");
        // With no spot selected, the sliders set the tool for the next spot: a Size of 1.2 is a
        // radius of 0.012, one hundredth of the number shown.
        p.slider(key, "Size")->setValueAndEmit(1.2);
        QCOMPARE(rig->doc->spotRadiusNow(), 0.012);
        rig->doc->selectSpot(0);
        QCOMPARE(p.slider(key, "Size")->value(), 3.0);
        QCOMPARE(p.slider(key, "Feather")->value(), 70.0);
        QCOMPARE(p.section(key)->findChildren<Segmented *>()[0]->current(), 1);
        // Selecting a spot must show its values without copying them into the tool. Once nothing
        // is selected, Size goes back to the 1.2 set earlier and not to the spot's 3.0.
        rig->doc->selectSpot(-1);
        QCOMPARE(p.slider(key, "Size")->value(), 1.2);
        QVERIFY(p.link(key, "Delete this spot")->isHidden());
        // Outlines follow a change made elsewhere.
        p.section(key)->findChildren<Segmented *>()[1]->click(2);
        QCOMPARE(rig->doc->spotOutlinesNow(), std::string("never"));
        rig->doc->setSpotOutlines("auto");
        QCOMPARE(p.section(key)->findChildren<Segmented *>()[1]->current(), 1);
    }

    void dustReviewAndSensitivity()
    {
        {
            // The script is shared with the engine, so it is written under its lock. The block
            // around it releases the lock before anything can start a search that needs it.
            QMutexLocker l(&rig->script->lock);
            rig->script->dust = {spotAt(0.3)};
        }
        appSettings()->setValue("dustSensitivity", 140);
        Column p(*rig->doc);
        const QString key = QStringLiteral("Spot Removal");
        ParamSlider *sensitivity = p.slider(key, "Dust sensitivity");
        QCOMPARE(sensitivity->value(), 100.0);
        // Without candidates shown a move only stores the setting.
        sensitivity->setValueAndEmit(40);
        QCOMPARE(appSettings()->value("dustSensitivity").toDouble(), 40.0);
        // The request number goes up with each search, so 0 shows that the move stored the setting
        // and started nothing.
        QCOMPARE(rig->doc->dust().request, 0u);
        QPushButton *find = p.button(key, "Find Dust");
        QVERIFY(find->isEnabled());
        find->click();
        QWidget *review = p.section(key)->findChild<QWidget *>("dustReview");
        QVERIFY(!review->isHidden() && find->isHidden());
        // The search finishes later, so the test runs the event loop until it is done. The button
        // and the label can name the one scripted speck only after that.
        QTRY_VERIFY(!rig->doc->dust().searching);
        QPushButton *accept = review->findChildren<QPushButton *>()[0];
        QCOMPARE(accept->text(), QStringLiteral("Heal 1 speck"));
        QVERIFY(accept->isEnabled());
        QVERIFY(review->findChild<QLabel *>()->text().startsWith("1 speck ringed"));
        // Five moves in a burst search once, after the last.
        const std::uint32_t before = rig->doc->dust().request;
        // Each move puts the search off again. Right after the burst the request number must be
        // unchanged; it then goes up by exactly one when the moves have stopped.
        for (double v : {41.0, 42.0, 43.0, 44.0, 45.0})
            sensitivity->setValueAndEmit(v);
        QCOMPARE(rig->doc->dust().request, before);
        QTRY_COMPARE(rig->doc->dust().request, before + 1);
        QTimer *pending = nullptr;
        // The delay timer is recognised by its interval of 180 ms alone, so a new delay in the
        // panel has to be entered here as well. That it is idle shows no second search is waiting
        // after the first.
        for (QTimer *t : p.inspector->findChildren<QTimer *>())
            if (t->interval() == 180)
                pending = t;
        QVERIFY(pending && !pending->isActive());
        // The running search has to end before the review is closed, so its result does not arrive
        // halfway through the last checks.
        QTRY_VERIFY(!rig->doc->dust().searching);
        review->findChildren<QPushButton *>()[1]->click();
        QVERIFY(review->isHidden() && !find->isHidden());
    }
    // --- Graduated Exposure ---
    void gradientExposureTexts()
    {
        // The sign is written for zero as well, and negative zero must read like zero: it equals 0
        // in a comparison, but plain number formatting would print it with a minus.
        QCOMPARE(gradientExposureText(0), QStringLiteral("+0.00 EV"));
        QCOMPARE(gradientExposureText(-0.0), QStringLiteral("+0.00 EV"));
        QCOMPARE(gradientExposureText(1.25), QStringLiteral("+1.25 EV"));
        QCOMPARE(gradientExposureText(-0.5), QStringLiteral("-0.50 EV"));
        QCOMPARE(gradientExposureText(-1), QStringLiteral("-1.00 EV"));
    }

    void gradientRowsAddSelectAndLimit()
    {
        Column p(*rig->doc);
        const QString key = QStringLiteral("Graduated Exposure");
        QWidget *rows = p.section(key)->findChild<QWidget *>("gradientRows");
        QPushButton *addOval = p.button(key, "Add oval");
        QVERIFY(rowsIn<ItemRow>(rows).isEmpty());
        QVERIFY(addOval->isVisibleTo(p.inspector->widget()));
        // Adding also selects, and a new gradient starts one stop down, so it can be seen in the
        // picture before any slider is moved.
        addOval->click();
        auto list = rowsIn<ItemRow>(rows);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0]->findChild<QLabel *>("gradientExposure")->text(), QStringLiteral("-1.00 EV"));
        // The new oval is selected: Exposure, Feather at 0.50 and Invert.
        QStringList sliders;
        for (ParamSlider *s : list[0]->findChildren<ParamSlider *>())
            sliders << s->name();
        QCOMPARE(sliders, (QStringList{"Exposure", "Feather"}));
        QCOMPARE(list[0]->findChildren<ParamSlider *>()[1]->value(), 0.5);
        // The slider shows 0.50 as a default while the recipe keeps the field unset. Showing the
        // row must not store the number.
        QVERIFY(!recipe().exposureGradients[0].feather);
        // Each click has to add one gradient for this loop to end, so a lower limit in the panel
        // would leave it running here and not fail a check.
        while (recipe().exposureGradients.size() < 8)
            p.button(key, "Add gradient")->click();
        // At the most a picture keeps, the buttons stay, off, with the reason.
        QVERIFY(addOval->isVisibleTo(p.inspector->widget()) && !addOval->isEnabled());
        QVERIFY(
            p.inspector->widget()->findChild<QLabel *>("gradientsFull")->isVisibleTo(p.inspector->widget()));
        // A selected linear gradient has the Exposure slider alone.
        list = rowsIn<ItemRow>(rows);
        QCOMPARE(list.size(), 8);
        // The gradient added last is selected and linear, so it has one slider. The oval from the
        // beginning has lost the selection and with it both of its sliders: only the selected row
        // is opened out.
        QCOMPARE(list[7]->findChildren<ParamSlider *>().size(), 1);
        QCOMPARE(list[0]->findChildren<ParamSlider *>().size(), 0);
        // Going back below the limit has to bring the add buttons back without a new panel.
        list[7]->findChild<QToolButton *>()->click();
        QCOMPARE(recipe().exposureGradients.size(), std::size_t(7));
        QVERIFY(addOval->isVisibleTo(p.inspector->widget()));
    }

    // The rows are rebuilt by their own click and cross: taken out at once,
    // deleted later. Values alone change no row.
    void gradientRowsRebuiltByTheirOwnSignals()
    {
        // The oval stands between two linear gradients, so an edit or a deletion that picks a
        // wrong neighbour shows up in the ids.
        rig->edit([](Recipe &r) {
            r.exposureGradients = {gradientOf("G1", false), gradientOf("G2", true), gradientOf("G3", false)};
        });
        Column p(*rig->doc);
        p.window.show();
        QWidget *rows = p.section("Graduated Exposure")->findChild<QWidget *>("gradientRows");
        auto list = rowsIn<ItemRow>(rows);
        QCOMPARE(list[0]->findChildren<QLabel *>()[0]->text(), QStringLiteral("Grad <b>G1</b>"));
        QPointer<ItemRow> old = list[1];
        // Selecting opens the clicked row and closes the others, which means new rows. The clicked
        // row is handling its own mouse event at this moment, so it must outlive the click.
        QTest::mouseClick(list[1], Qt::LeftButton, {}, QPoint(60, 6));
        QCOMPARE(rig->doc->selectedMaskId(), std::string("G2"));
        QTRY_VERIFY(old.isNull());
        list = rowsIn<ItemRow>(rows);
        ParamSlider *exposure = list[1]->findChildren<ParamSlider *>()[0];
        exposure->setValueAndEmit(0);
        QCOMPARE(recipe().exposureGradients[1].exposureEV, 0.0);
        QCOMPARE(list[1]->findChild<QLabel *>("gradientExposure")->text(), QStringLiteral("+0.00 EV"));
        list[1]->findChild<QCheckBox *>()->click();
        QVERIFY(!recipe().exposureGradients[1].enabled);
        // Neither the exposure nor the check box replaced a row, so a slider stays in place under
        // the mouse during a drag. The spot list is different: there the on state is part of the
        // signature and its check box does rebuild the rows.
        QCOMPARE(rowsIn<ItemRow>(rows), list);

        // Settled: unchecking Invert takes the value away rather than storing false.
        QCheckBox *invert = nullptr;
        // The row has two check boxes, one for the gradient itself and this one, so it is picked
        // by its text.
        for (QCheckBox *c : list[1]->findChildren<QCheckBox *>())
            if (c->text() == QStringLiteral("Invert"))
                invert = c;
        QVERIFY(invert);
        invert->click();
        QCOMPARE(recipe().exposureGradients[1].inverted, std::optional<bool>(true));
        invert->click();
        QVERIFY(!recipe().exposureGradients[1].inverted.has_value());
        list[1]->findChildren<ParamSlider *>()[1]->setValueAndEmit(0.2);
        QCOMPARE(recipe().exposureGradients[1].feather, std::optional<double>(0.2));

        // The watch is moved to the present row before its cross is clicked. With G2 gone, G3
        // moves up to index 1.
        old = list[1];
        list[1]->findChild<QToolButton *>()->click();
        QCOMPARE(recipe().exposureGradients.size(), std::size_t(2));
        QCOMPARE(recipe().exposureGradients[1].id, std::string("G3"));
        QTRY_VERIFY(old.isNull());
        QCOMPARE(rowsIn<ItemRow>(rows).size(), 2);
    }
    // --- The Print and Parametric Curve ---
    void printPanelFollowsTheMode()
    {
        // Without film there is no print, so the section turns into a plain tone curve. The
        // automatic density is off so that it plays no part in the first checks.
        rig->edit([](Recipe &r) {
            r.noFilm = true;
            r.autoDensity = false;
        });
        Column p(*rig->doc);
        Section *print = p.section("The Print (Curves+)");
        QCOMPARE(print->title(), QStringLiteral("Tone Curve"));
        QWidget *controls = print->findChild<QWidget *>("printControls");
        QVERIFY(controls->isHidden());
        auto *editor = print->findChild<CurvesEditor *>();
        PrintCurves bent;
        bent.rgb = {{0, 0.1}, {1, 1}};
        // One editor serves two fields. Without film the curve goes to rawCurves and leaves curves
        // empty; after the switch to film the same signal fills curves. An empty curve clears the
        // field and does not store a straight line.
        emit editor->curvesChanged(bent);
        QVERIFY(recipe().rawCurves && !recipe().curves);
        rig->doc->setNoFilm(false);
        QCOMPARE(print->title(), QStringLiteral("The Print (Curves+)"));
        QVERIFY(!controls->isHidden());
        emit editor->curvesChanged(bent);
        QVERIFY(recipe().curves);
        emit editor->curvesChanged(std::nullopt);
        QVERIFY(!recipe().curves);
        // Contrast at -100 is the stock's softest grade, 180 without one.
        const FilmStock *stock = rig->doc->currentFilmStock();
        // The stock may be missing, or may not name its softest grade, and both cases fall back to
        // 180. The comparison allows a thousandth for the arithmetic of the slider.
        const double softest = stock && stock->gradeSoftest ? *stock->gradeSoftest : 180.0;
        p.slider("The Print (Curves+)", "Contrast")->setValueAndEmit(-100);
        QVERIFY(qAbs(recipe().grade - softest) < 1e-3);
        // Switching the auto off with nothing metered keeps the stored value.
        rig->edit([](Recipe &r) {
            r.autoDensity = true;
            r.brightness = 0.05;
        });
        // The case depends on the scripted engine having metered nothing. If there is a metered
        // value, the toggle would have one to take over, so these checks are passed over.
        if (!rig->doc->meteredBrightnessNow()) {
            auto toggles = controls->findChildren<ToggleRow *>();
            toggles[0]->click();
            QVERIFY(!recipe().autoDensity);
            QCOMPARE(recipe().brightness, 0.05);
        }
        p.inspector->setVocabulary(true);
        p.inspector->refresh();
        QVERIFY(p.slider("The Print (Curves+)", "Midtone density"));
        QVERIFY(p.named<QLabel>("The Print (Curves+)", "Split grade"));
    }

    void parametricResetOnlyWhenMoved()
    {
        Column p(*rig->doc);
        LinkButton *reset = p.link("Parametric Curve", "Reset Parametric Curve");
        QVERIFY(reset->isHidden());
        // The reset is then clicked while it is hidden and nothing has been moved. The handler
        // itself has to make no edit, or an empty step would land in the undo list.
        const std::size_t steps = undoSteps();
        reset->click();
        QCOMPARE(undoSteps(), steps);
        p.slider("Parametric Curve", "Shadows / Darks")->setValueAndEmit(45);
        QVERIFY(!reset->isHidden());
        reset->click();
        QVERIFY(recipe().parametricCurve == ParametricCurve{});
        QVERIFY(reset->isHidden());
    }
    // --- Film & Paper ---
    void filmPaperFollowsEveryStock()
    {
        Column p(*rig->doc);
        Section *section = p.section("Film & Paper");
        // Visibility is asked relative to the section, so the section's own hidden state does not
        // count. That is why the tests check the section separately.
        const auto shown = [&](QWidget *w) { return w->isVisibleTo(section); };
        const auto choice = [&](const QString &label) {
            for (Choice *c : section->findChildren<Choice *>())
                if (c->findChild<QLabel *>() && c->findChild<QLabel *>()->text() == label)
                    return c;
            // A lambda with several return statements needs the same type in each, so the null is
            // cast to the pointer type that the loop returns.
            return static_cast<Choice *>(nullptr);
        };
        auto *printToggle = section->findChildren<ToggleRow *>()[0];
        QWidget *grid = section->findChild<QWidget *>("corrections");
        auto *format = section->findChildren<Segmented *>()[0];
        // The list starts with a film that no pack has, which reaches the branch for a missing
        // stock. The check after the loop wants more than three entries, so an empty pack cannot
        // pass unnoticed.
        QStringList ids{"no_such_film"};
        for (const StockInfo &info : rig->doc->films().filming)
            ids << info.stock;
        QVERIFY(ids.size() > 3);
        for (const QString &id : ids) {
            rig->edit([&](Recipe &r) {
                r.noFilm = false;
                r.filmStock = id.toStdString();
                // The scan choice is cleared for each film, so what shows is the route the film
                // takes by itself and not one left over from the film before.
                r.scanFilm.reset();
            });
            QVERIFY(!section->isHidden());
            const FilmStock *stock = rig->doc->currentFilmStock();
            const QByteArray what = id.toUtf8();
            if (!stock) {
                // An unknown film is treated like a negative to be printed, with the print toggle
                // and a paper, but there is no stock to take scan corrections from, so the grid
                // stays hidden.
                QVERIFY2(shown(printToggle) && shown(choice("Paper")) && !shown(grid), what);
                QVERIFY2(!shown(choice("Lab scan")) && !shown(choice("Slide scan")), what);
            } else if (stock->isInstant()) {
                // Instant film is tested before positive film, which matters for a stock that
                // answers yes to both: it is its own print, so it has no format, no print toggle
                // and no corrections.
                QVERIFY2(!shown(format) && !shown(printToggle) && !shown(grid), what);
                QVERIFY2(section->findChild<QLabel *>("instantNote")
                             ->text()
                             .contains(QRegularExpression(
                                 "^A 4x5 instant print, \\d+ x \\d+ mm: the film is the print\\.$")),
                         what);
            } else if (stock->isPositive()) {
                // A slide is viewed or scanned and not printed unless asked, so it has a scan
                // choice and a fading slider in place of the print toggle and the paper.
                QVERIFY2(!shown(printToggle) && shown(choice("Slide scan")) && shown(grid), what);
                QVERIFY2(shown(p.slider("Film & Paper", "Fading")) && !shown(choice("Paper")), what);
                QCOMPARE(p.slider("Film & Paper", "Exposure") != nullptr, true);
            } else {
                QVERIFY2(shown(printToggle) && printToggle->isChecked() && shown(choice("Paper")), what);
                QVERIFY2(shown(grid) && !shown(choice("Lab scan")) && !shown(choice("Slide scan")), what);
                QVERIFY2(!shown(section->findChild<QLabel *>("printNote")), what);
                QVERIFY2(shown(p.slider("Film & Paper", "Under / over exposed")), what);
            }
        }
        rig->doc->setNoFilm(true);
        QVERIFY(section->isHidden());
    }

    void filmPaperRoutesAndNotes()
    {
        // The format is spelled without its space and the sharpness is stored as an explicit
        // false, two values an edits file could hold that the panel itself does not write.
        rig->edit([](Recipe &r) {
            r.noFilm = false;
            r.filmStock = "kodak_portra_400";
            r.filmFormat = "35mm";
            r.cameraSharpness = false;
        });
        Column p(*rig->doc);
        Section *section = p.section("Film & Paper");
        const auto shown = [&](QWidget *w) { return w->isVisibleTo(section); };
        auto segments = section->findChildren<Segmented *>();
        QCOMPARE(segments[0]->current(), 1); // "35mm" is not "35 mm"
        QCOMPARE(segments[1]->current(), 0);
        segments[1]->click(1);
        QCOMPARE(recipe().cameraSharpness, std::optional<bool>(true));
        segments[1]->click(0);
        // Off is the normal state, so clicking it clears the field and does not store false. The
        // stored false from the setup shows the same segment.
        QVERIFY(!recipe().cameraSharpness.has_value());

        // Turning the print off stores a scan, and as this goes against the film's usual route,
        // the note and the link back to the normal setting appear.
        section->findChildren<ToggleRow *>()[0]->click();
        QCOMPARE(recipe().scanFilm, std::optional<bool>(true));
        auto *note = section->findChild<QLabel *>("printNote");
        QVERIFY(shown(note) && note->text().startsWith("Showing the developed negative itself"));
        LinkButton *normal = p.link("Film & Paper", "Use this film's normal setting");
        QVERIFY(shown(normal));
        Choice *lab = nullptr;
        for (Choice *c : section->findChildren<Choice *>())
            if (c->findChild<QLabel *>() && c->findChild<QLabel *>()->text() == "Lab scan")
                lab = c;
        QVERIFY(lab && shown(lab));
        if (!labScanners().empty()) {
            // Entry 0 means no lab, so the scanners begin at 1 and the first of them is
            // labScanners()[0]. Choosing one replaces the note on the bare negative and shows the
            // corrections.
            lab->setIndex(1);
            QCOMPARE(QString::fromStdString(recipe().labScan), labScanners()[0].id);
            QVERIFY(shown(section->findChild<QLabel *>("labNote")));
            QVERIFY(!shown(note) && !shown(normal));
            QVERIFY(shown(section->findChild<QWidget *>("corrections")));
            // The link clicked next is hidden while a lab is chosen, so the choice goes back to
            // none first.
            lab->setIndex(0);
        }
        normal->click();
        QVERIFY(!recipe().scanFilm.has_value());
    }

    void filmPaperCorrectionsStopAtTheirLimits()
    {
        rig->edit([](Recipe &r) {
            r.noFilm = false;
            r.filmStock = "kodak_portra_400";
        });
        Column p(*rig->doc);
        QWidget *grid = p.section("Film & Paper")->findChild<QWidget *>("corrections");
        auto *gridLayout = static_cast<QGridLayout *>(grid->layout());
        // In each row of the grid, column 1 is the minus button, column 2 the value and column 3
        // the plus button. Row 0 is density and row 5 saturation. The casts on the cells are
        // unchecked, so a new order in the panel has to be followed here.
        const auto cell = [&](int row, int column) {
            return gridLayout->itemAtPosition(row, column)->widget();
        };
        auto *saturationUp = static_cast<QToolButton *>(cell(5, 3));
        // More clicks than there are steps: the value has to stop at 9, and the density further
        // down at -18, with the clicks beyond the limit doing nothing.
        for (int i = 0; i < 10; ++i)
            saturationUp->click();
        QCOMPARE(recipe().scanCorrection.saturation, 9);
        QCOMPARE(static_cast<QLabel *>(cell(5, 2))->text(), QStringLiteral("+9"));
        auto *densityDown = static_cast<QToolButton *>(cell(0, 1));
        // The button is drawn with the typographic minus sign, while the readout below uses the
        // plain hyphen, so the two texts cannot be compared with each other.
        QCOMPARE(densityDown->text(), QStringLiteral("−"));
        for (int i = 0; i < 20; ++i)
            densityDown->click();
        QCOMPARE(recipe().scanCorrection.density, -18);
        QCOMPARE(static_cast<QLabel *>(cell(0, 2))->text(), QStringLiteral("-18"));
        LinkButton *reset = p.link("Film & Paper", "Reset the corrections");
        QVERIFY(!reset->isHidden());
        reset->click();
        // The target is the stock's own default correction, which need not be all zeros.
        QVERIFY(recipe().scanCorrection == defaultScanCorrection("kodak_portra_400"));
    }

    void instantProcessingTemperatures()
    {
        rig->edit([](Recipe &r) {
            r.noFilm = false;
            r.filmStock = "instant_color";
        });
        Column p(*rig->doc);
        const FilmStock *stock = rig->doc->currentFilmStock();
        if (!stock || !stock->processing)
            QSKIP("The pack has no instant film with processing temperatures.");
        auto *block = p.section("Film & Paper")->findChild<QWidget *>("processing");
        auto *buttons = block->findChild<Segmented *>();
        QVERIFY(buttons);
        QStringList expected;
        // The pack stores Celsius and the buttons show whole Fahrenheit: 13 gives 55.4 and reads
        // 55, 21 gives 69.8 and reads 70, 35 gives exactly 95.
        for (float c : stock->processing->temperaturesC)
            expected << QStringLiteral("%1 °F").arg(std::lroundf(c * 9 / 5 + 32));
        QCOMPARE(buttons->labels(), expected);
        // The fixed labels are compared only if the pack has exactly these three temperatures.
        // Otherwise the comparison with the computed labels has to do.
        if (stock->processing->temperaturesC == std::vector<float>{13, 21, 35})
            QCOMPARE(expected, (QStringList{"55 °F", "70 °F", "95 °F"}));
        buttons->click(0);
        // The recipe gets the Celsius value from the list, not the rounded number on the button.
        QCOMPARE(recipe().processingTemperature, std::optional<double>(stock->processing->temperaturesC[0]));
        // The same list keeps the row; the normal temperature unsets the field.
        QCOMPARE(block->findChild<Segmented *>(), buttons);
        const auto &list = stock->processing->temperaturesC;
        // The position equals the length of the list if the normal temperature is not in it, and
        // the next check stops the test before that index is clicked.
        const int normal =
            int(std::find(list.begin(), list.end(), stock->processing->normalC) - list.begin());
        QVERIFY(normal < int(list.size()));
        buttons->click(normal);
        QVERIFY(!recipe().processingTemperature.has_value());
        QCOMPARE(buttons->current(), normal);
    }

    void randomizeScopeReadClamped_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        // There are three scopes, 0 to 2: -1 has to show the first and 5 the last.
        QTest::newRow("below") << -1 << 0;
        QTest::newRow("film + paper") << 1 << 1;
        QTest::newRow("above") << 5 << 2;
    }
    void randomizeScopeReadClamped()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        appSettings()->setValue("randomizeScope", stored);
        Column p(*rig->doc);
        Segmented *scope = nullptr;
        // The section has several segmented controls, and the number of them varies with the film,
        // so this one is found by a label that belongs to it.
        for (Segmented *s : p.section("Film & Paper")->findChildren<Segmented *>())
            if (s->labels().contains("Everything"))
                scope = s;
        QVERIFY(scope);
        QCOMPARE(scope->current(), shown);
        scope->click(1);
        QCOMPARE(appSettings()->value("randomizeScope").toInt(), 1);
    }
};

// Supplies main() with an application object and runs the class's slots. The class with Q_OBJECT
// is defined in a source file and not in a header, so moc's output is included right after;
// without it the class would not link.
QTEST_MAIN(InspectorPanelsTest)
#include "tst_inspector_panels.moc"
