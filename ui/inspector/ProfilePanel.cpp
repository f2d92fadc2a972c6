// Build step 1: how the RAW is read in RAW Edit: the rendering engine, what
// new RAWs open with, the camera profile, highlight reconstruction with its
// filmic settings, demosaic and tone mapper, and the camera's own look.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "document/RawEngines.h"
#include "platform/AppSettings.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Renames one engine for the lists, by id; the others show their own title. The notice in
// buildEngines uses title directly, so this label does not appear there.
QString engineText(const RawEngine &e)
{
    return e.id == "pure2" ? QStringLiteral("Halvex RAW V2 (default)") : QString::fromStdString(e.title);
}

// Each pair is the text shown, then the value that stands for it. Both are const char pointers, so
// a swapped pair still compiles, and the recipe would then receive the shown text.
void addItems(Choice *c, std::initializer_list<std::pair<const char *, const char *>> items)
{
    for (const auto &[text, value] : items)
        c->addItem(QString::fromUtf8(text), QString::fromUtf8(value));
}

// The Profile section.
class ProfilePanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;

private:
    void buildCameraLook(QVBoxLayout *layout);
    void buildEngines(QVBoxLayout *layout);
    void buildHighlights(QVBoxLayout *layout);
    void buildFilmic(QVBoxLayout *layout);
    void buildDemosaic(QVBoxLayout *layout);
    void buildToneMapper(QVBoxLayout *layout);
    void refreshCameraLook();
    void refreshSection();

    // All null until build() and its helpers fill them. The refreshers use them without a check,
    // so each widget must be created before the first refresh runs.
    Section *section = nullptr;
    QWidget *lookRow = nullptr;
    QLabel *lookLabel = nullptr;
    QPushButton *lookButton = nullptr;
    Choice *engine = nullptr;
    Choice *newRaws = nullptr;
    LinkButton *update = nullptr;
    Choice *highlights = nullptr;
    QWidget *filmic = nullptr;
    Choice *demosaic = nullptr;
    Choice *mapper = nullptr;
};

} // namespace

// Lays the panel out from top to bottom and queues the refreshers as it goes. The filmic sliders'
// refreshers go in during buildFilmic, and refreshSection comes after them.
void ProfilePanel::build()
{
    section =
        addSection(QStringLiteral("Profile"),
                   QStringLiteral("How the camera's colors, detail, highlights and tones are read."), true);
    QVBoxLayout *layout = section->contentLayout();

    auto *docked = new ToggleRow(QStringLiteral("Keep at the top, open"));
    docked->setToolTip(QStringLiteral("Puts this panel at the top of the panels, under the search, and keeps "
                                      "it open there, so the rendering "
                                      "engine is always in reach. Off, it goes back to where it was."));
    // Set before toggled is connected, so restoring the saved choice neither writes the setting
    // again nor calls setProfileDocked while the panel is half built. With nothing saved it is
    // off.
    docked->setChecked(appSettings()->value(QStringLiteral("profileDocked"), false).toBool());
    connect(docked, &ToggleRow::toggled, this, [this](bool on) {
        appSettings()->setValue(QStringLiteral("profileDocked"), on);
        inspector.setProfileDocked(on);
    });
    layout->addWidget(docked);
    buildCameraLook(layout);
    buildEngines(layout);

    // Refresh order: camera look, engine, new RAWs, then the profile choice.
    refreshers.push_back([this] { refreshCameraLook(); });
    refreshers.push_back([this] {
        // The recipe holds separate settings, and the engine is worked out from them. When no
        // engine matches, as can happen after changing one choice below by hand, the pointer is
        // null and the list shows Custom.
        const RawEngine *e = rawEngineOf(document.currentLook().recipe);
        engine->setValue(e ? QString::fromStdString(e->id) : QStringLiteral("custom"));
    });
    refreshers.push_back([this] {
        // This choice is read from the document, not from the picture's recipe. The update link
        // makes sense only while new RAWs open with saved settings, so an engine's id hides it.
        newRaws->setValue(QString::fromStdString(document.newRawEngineId()));
        update->setVisible(document.newRawEngineId() == "current");
    });
    layout->addWidget(cameraProfileChoice());

    buildHighlights(layout);
    buildFilmic(layout);
    buildDemosaic(layout);
    buildToneMapper(layout);
    refreshers.push_back([this] { refreshSection(); });
}

// The film simulation the camera recorded, and the button that develops with it.
void ProfilePanel::buildCameraLook(QVBoxLayout *layout)
{
    lookRow = new QWidget;
    auto *lookLayout = new QHBoxLayout(lookRow);
    lookLayout->setContentsMargins(0, 2, 0, 2);
    lookLabel = new QLabel;
    lookLabel->setFont(theme::smallFont());
    lookLabel->setWordWrap(true);
    // Rich text is needed for the bold name, which obliges refreshCameraLook to escape what it
    // inserts.
    lookLabel->setTextFormat(Qt::RichText);
    lookLayout->addWidget(lookLabel, 1);
    lookButton = new QPushButton(QStringLiteral("Use the camera's look"));
    lookButton->setToolTip(
        QStringLiteral("Develops this RAW the way the camera did with its film simulation: Tessin V3 learns "
                       "the camera's tone and "
                       "color from the JPEG the camera rendered into the file, then gives the RAW the same, "
                       "with all of its range "
                       "still there to edit. Settings can make every Fujifilm RAW open this way."));
    // Looked up by id on each click; if no engine has that id, nothing happens. The whole engine
    // is applied, not just its tone mapper, so the engine list can match it on the next refresh.
    connect(lookButton, &QPushButton::clicked, this, [this] {
        if (const RawEngine *e = rawEngineNamed("tessin3"))
            edit([e](Recipe &r) { applyRawEngine(r, *e); });
    });
    lookLayout->addWidget(lookButton);
    layout->addWidget(lookRow);
}

// The rendering engine of this picture and the one new RAWs open with.
void ProfilePanel::buildEngines(QVBoxLayout *layout)
{
    engine = new Choice(QStringLiteral("Rendering engine"));
    engine->setObjectName(QStringLiteral("renderingEngine"));
    engine->setToolTip(QStringLiteral(
        "How the RAW is read and shown before any edit. Halvex RAW shows the RAW's light as it is, with no "
        "contrast "
        "or punch added: middle gray where the scene had it and only the very top rolled off, the way a RAW "
        "developer's plain start looks. Halvex RAW V2 (default) is the same, with lamp-lit oranges and brick "
        "kept "
        "rich and red-orange, as the camera's JPEG shows them, instead of drifting yellow. Halvex RAW-J is "
        "Halvex's "
        "first curve, with a RAW developer's punch. Tessin opens it with AMaZE demosaic, the camera's "
        "standard color "
        "matrix, rebuilt highlights, and its Auto-Matched Curve, fitted so the picture is as bright and as "
        "contrasty as the camera's JPEG inside the file. Tessin V2 matches the JPEG's color as well, so it "
        "opens "
        "close to how the camera showed it, still as a RAW with all its range. Tessin V3 goes further: it "
        "learns "
        "how the camera draws each hue (its reds, oranges, skies) from that JPEG and does the same. "
        "Scene-referred "
        "opens it as a scene-referred RAW developer's default does: RCD demosaic, the standard matrix, "
        "inpaint "
        "opposed highlights, the Sigmoid tone mapper and +0.7 EV of exposure. It sets the Profile, "
        "Highlights, "
        "Demosaic and Tone mapper below together, and nothing else; change any of them and it shows "
        "Custom."));
    newRaws = new Choice(QStringLiteral("New RAWs open with"));
    newRaws->setObjectName(QStringLiteral("newRawsOpenWith"));
    newRaws->setToolTip(QStringLiteral(
        "How a RAW opens the first time it is opened in RAW Edit: with a rendering engine, or with this "
        "picture's "
        "Profile settings (its profile, highlights, demosaic and tone mapper), saved as they are now. "
        "Pictures "
        "already edited keep their own, and pictures that open in Film Edit are not touched."));
    // Both lists use the engines' own ids, so a pick can go straight to rawEngineNamed or
    // setNewRawEngine. Each then gets one extra entry whose word is handled specially: custom in
    // the first, current in the second; neither may become an engine's id.
    for (const RawEngine &e : rawEngines()) {
        engine->addItem(engineText(e), QString::fromStdString(e.id));
        newRaws->addItem(engineText(e), QString::fromStdString(e.id));
    }
    engine->addItem(QStringLiteral("Custom (the choices below)"), QStringLiteral("custom"));
    newRaws->addItem(QStringLiteral("This picture's settings"), QStringLiteral("current"));
    connect(engine, &Choice::chosen, this, [this](const QVariant &v) {
        // Custom names no engine, so picking it ends here and leaves the recipe as it is. It only
        // reports a mixture of choices made below.
        const RawEngine *e = rawEngineNamed(v.toString().toStdString());
        if (!e)
            return;
        // The notice is left out when the recipe already matches the picked engine. Comparing
        // pointers works only while both lookups return addresses from the same engine table. The
        // notice is set before edit(), so the message is in place when the change begins.
        if (e != rawEngineOf(document.currentLook().recipe))
            document.setNotice(
                QStringLiteral("Reading the RAW as %1 does…").arg(QString::fromStdString(e->title)));
        edit([e](Recipe &r) { applyRawEngine(r, *e); });
    });
    connect(newRaws, &Choice::chosen, this, [this](const QVariant &v) {
        const std::string id = v.toString().toStdString();
        // The settings are saved first, so by the time the id says current there is something
        // behind it. Picking an engine saves nothing from this picture.
        if (id == "current")
            document.useProfileForNewRaws();
        document.setNewRawEngine(id);
    });
    layout->addWidget(engine);
    layout->addWidget(newRaws);
    // What new RAWs use was saved at the moment of choosing; this link saves it afresh after the
    // picture's settings have changed.
    update = new LinkButton(QStringLiteral("Update from this picture"));
    update->setToolTip(
        QStringLiteral("Saves this picture's Profile settings as the ones new RAWs open with."));
    connect(update, &QPushButton::clicked, this, [this] { document.useProfileForNewRaws(); });
    layout->addWidget(update);
}

void ProfilePanel::refreshCameraLook()
{
    // With no picture shown there is no look either, and the empty string hides the row below.
    const QString look = document.shown() ? document.shown()->loaded.cameraLook : QString();
    const Recipe &r = document.currentLook().recipe;
    lookRow->setVisible(!look.isEmpty() && r.noFilm);
    // Escaping makes a name with an angle bracket show as written instead of being taken for
    // formatting.
    lookLabel->setText(QStringLiteral("Film simulation in camera: <b>%1</b>").arg(look.toHtmlEscaped()));
    // Off while the recipe has the V3 tone mapper, the same string buildToneMapper offers; a
    // change to it belongs in both places. The test reads the mapper alone, not the whole engine.
    lookButton->setEnabled(r.toneMapper != "rtmatched3");
}

void ProfilePanel::buildHighlights(QVBoxLayout *layout)
{
    highlights = new Choice(QStringLiteral("Highlights"));
    highlights->setToolTip(QStringLiteral("How clipped highlights are rebuilt, where the sensor filled. "
                                          "Inpaint Opposed: each clipped photosite "
                                          "rebuilt from the colours still there round it, on the raw data "
                                          "before the demosaic, so a sky where only "
                                          "green clipped keeps its own color instead of turning pink or "
                                          "purple; where two or all three clipped, it "
                                          "goes toward white (Film Edit rebuilds its clipped highlights this "
                                          "way too). Halvex (as before) rebuilds "
                                          "after the demosaic. Filmic: the clipped parts found by a soft "
                                          "threshold and rebuilt from what is round them, "
                                          "scale by scale, with how much colour they keep set from gray to "
                                          "colorful; softer, a glow where much is "
                                          "clipped. Each way the rebuilt highlights hold more than white, "
                                          "for Dynamic Range's Highlights to bring "
                                          "back. Choosing one reads the picture again."));
    // filmic is also the word refreshSection tests to show the filmic settings, so renaming it
    // here alone would leave them hidden. The Tone mapper list has a filmic of its own, kept in
    // another field.
    addItems(highlights, {{"Inpaint Opposed", "opposed"},
                          {"Halvex (as before)", "classic"},
                          {"Filmic (gray to colorful)", "filmic"}});
    // Writes one field only. The engine list is not touched here; its refresher compares the
    // recipe again and moves to Custom, or to another engine if the new mix matches one.
    connect(highlights, &Choice::chosen, this, [this](const QVariant &v) {
        edit([&](Recipe &r) { r.rawHighlights = v.toString().toStdString(); });
    });
    layout->addWidget(highlights);
}

// The filmic reconstruction's settings, shown while it is chosen.
void ProfilePanel::buildFilmic(QVBoxLayout *layout)
{
    // A widget of its own, so refreshSection can show or hide all seven sliders in one step.
    filmic = new QWidget;
    auto *filmicLayout = new QVBoxLayout(filmic);
    filmicLayout->setContentsMargins(0, 2, 0, 4);
    filmicLayout->setSpacing(2);
    // One line of the table below. The braces fill the members in order, so keep min, max and
    // default in that order: Transition runs from 0.25 to 6, has a default of 3 and shows 2
    // decimals.
    struct FilmicRow {
        const char *name;
        double min, max, defaultValue;
        int decimals;
        // A member pointer lets one loop serve every setting: the same value picks the field to
        // write and the field to read back.
        double filmichl::Settings::*field;
        const char *tip;
    };
    const FilmicRow rows[] = {
        {"Gray ↔ colorful", -100, 100, 100, 0, &filmichl::Settings::grayColorful,
         "How much colour the rebuilt highlights keep: left, neutral, toward white; right, the colours round "
         "them "
         "carried in."},
        {"Bloom ↔ reconstruct", -100, 100, 100, 0, &filmichl::Settings::bloomReconstruct,
         "Left, the clipped parts filled with a soft glow; right, their details rebuilt from what is round "
         "them."},
        {"Structure ↔ texture", -100, 100, 0, 0, &filmichl::Settings::structureTexture,
         "Left, smooth shapes carried in; right, the texture round them copied in."},
        {"Threshold", -6, 6, 0, 2, &filmichl::Settings::threshold,
         "In stops: how bright a part must be to be rebuilt. Lower takes in more round the clipped parts; "
         "higher, "
         "only the clipped."},
        {"Transition", 0.25, 6, 3, 2, &filmichl::Settings::transition,
         "How softly the rebuilt parts blend into the rest: higher is softer."},
        {"Fill hue", 0, 360, 210, 0, &filmichl::Settings::fillHue,
         "The color the rebuilt highlights are tinted toward, set with Fill amount. Only the rebuilt parts "
         "change, "
         "and their brightness stays."},
        {"Fill amount", 0, 100, 0, 0, &filmichl::Settings::fillAmount,
         "How far the rebuilt highlights go toward the fill hue: 0 leaves them as rebuilt, 100 fills them "
         "with that "
         "color. A clipped sky, say, gets its blue back."},
    };
    for (const FilmicRow &row : rows) {
        auto *s = new ParamSlider(QString::fromUtf8(row.name), row.min, row.max, row.defaultValue,
                                  row.decimals, QString());
        s->setTip(QString::fromUtf8(row.tip));
        // Picks out the row by its field and not by its name, so the wording can change freely.
        if (row.field == &filmichl::Settings::fillHue)
            s->setHueTrack();
        // Copied out of the row because rows is gone once this function returns, while the lambdas
        // below go on being called.
        const auto field = row.field;
        connect(s, &ParamSlider::valueChanged, this,
                [this, field](double v) { edit([&](Recipe &r) { r.filmicHighlights.*field = v; }); });
        // Runs also while the sliders are hidden, so they show the right numbers as soon as Filmic
        // is chosen.
        refreshers.push_back(
            [this, s, field] { s->setValue(document.currentLook().recipe.filmicHighlights.*field); });
        filmicLayout->addWidget(s);
    }
    layout->addWidget(filmic);
}

void ProfilePanel::buildDemosaic(QVBoxLayout *layout)
{
    demosaic = new Choice(QStringLiteral("Demosaic"));
    demosaic->setToolTip(QStringLiteral(
        "How the sensor's single-colour photosites become full-colour pixels. Halvex's is quick, on the "
        "graphics "
        "card. RCD (Ratio Corrected Demosaicing): clean, sharp edges with little false colour. AMaZE is "
        "Tessin's "
        "default: the most fine detail and the least moire, best for landscapes and fabric, and the slowest. "
        "Both "
        "are ported from their source and run on the processor, so a picture takes a moment longer to open. "
        "For "
        "Bayer sensors; Fujifilm's X-Trans keeps Halvex's. Choosing one reads the picture again."));
    // Each value goes into the recipe unchanged, and refreshSection hands the same string back to
    // the list, so an entry must keep its value even if its text changes.
    addItems(demosaic, {{"Halvex (default)", ""}, {"RCD (Tessin)", "rcd"}, {"AMaZE (Tessin)", "amaze"}});
    connect(demosaic, &Choice::chosen, this, [this](const QVariant &v) {
        edit([&](Recipe &r) { r.rawDemosaic = v.toString().toStdString(); });
    });
    layout->addWidget(demosaic);
}

void ProfilePanel::buildToneMapper(QVBoxLayout *layout)
{
    mapper = new Choice(QStringLiteral("Tone mapper"));
    mapper->setToolTip(QStringLiteral("How the scene's light is fitted to the screen. Halvex RAW: the light "
                                      "as it is, only the top rolled off. "
                                      "Halvex RAW V2: the same, with oranges kept rich and red-orange as the "
                                      "camera shows them. Halvex RAW-J: "
                                      "Halvex's first curve, with punch. Sigmoid: a smooth S-curve that "
                                      "rolls highlights to white and keeps hues, "
                                      "ported from its source. Filmic: a log curve with a long, soft "
                                      "shoulder and its chroma kept by its power "
                                      "norm. Film-like: Tessin's, the curve on each pixel's brightest and "
                                      "darkest channel with the middle one kept "
                                      "between, as Adobe's curves do, so colors hold their hue as they "
                                      "brighten. The Basic panel's Contrast sets "
                                      "each one's contrast."));
    // These strings are tone mappers, not engine ids, though pure2 occurs as both: here it sets
    // toneMapper alone, while picking the engine of that id applies the whole engine.
    addItems(mapper, {{"Halvex RAW (plain)", "pure"},
                      {"Halvex RAW V2", "pure2"},
                      {"Halvex RAW-J", ""},
                      {"Sigmoid", "sigmoid"},
                      {"Filmic", "filmic"},
                      {"Film-like (Tessin)", "filmlike"},
                      {"Auto-matched (Tessin)", "rtmatched"},
                      {"Auto-matched, color too (Tessin V2)", "rtmatched2"},
                      {"Auto-matched, camera hues (Tessin V3)", "rtmatched3"}});
    connect(mapper, &Choice::chosen, this, [this](const QVariant &v) {
        edit([&](Recipe &r) { r.toneMapper = v.toString().toStdString(); });
    });
    layout->addWidget(mapper);
}

// Everything here follows from the recipe alone. The section is hidden for film pictures, but its
// lists are still set, so they are right when it comes back.
void ProfilePanel::refreshSection()
{
    const Recipe &r = document.currentLook().recipe;
    section->setVisible(r.noFilm);
    highlights->setValue(QString::fromStdString(r.rawHighlights));
    demosaic->setValue(QString::fromStdString(r.rawDemosaic));
    mapper->setValue(QString::fromStdString(r.toneMapper));
    // Decided by the recipe and not by the click, so applying an engine or any other change to
    // rawHighlights shows or hides the settings too.
    filmic->setVisible(r.rawHighlights == "filmic");
}

// As the panel's lambdas hold its address, it has to outlive this function; nothing here deletes
// it.
void Inspector::buildProfile()
{
    (new ProfilePanel(*this))->build();
}
