// Build steps 12, 13 and 21: Dynamic Range, Presence and Dehaze.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The Dynamic Range section.
class DynamicRangePanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// Makes one slider for each row of a table, then a reset link that a refresher shows or hides.
// Another slider of this section needs a row here and a term in the refresher's test.
void DynamicRangePanel::build()
{
    Section *section =
        addSection(QStringLiteral("Dynamic Range"),
                   QStringLiteral("The scene's shadows brightened and highlights darkened, cleanly."), true);
    QVBoxLayout *layout = section->contentLayout();
    // The pointer to member names the value a slider edits, so one loop serves them all. The upper
    // end is 100 for each row and only the lower end differs: Amount runs from 0, the others from
    // -100.
    struct Row {
        const char *name;
        double min;
        double Recipe::DynamicRange::*field;
        const char *tip;
    };
    const Row rows[] = {
        {"Amount", 0, &Recipe::DynamicRange::amount,
         "The smart one: brightens the shadows and darkens the highlights together, more for a scene of wide "
         "range "
         "and less for a flat one, measured from the picture. It works by how bright each area is, read from "
         "an "
         "edge-aware map of the frame, so strong edges take no halo, and fine detail and texture keep their "
         "contrast. The true blacks stay black. It acts on the scene's light, before the film or the RAW's "
         "develop, "
         "so a film answers as it would to a gentler scene. Editing the RAW, it and the Basic panel's "
         "Highlights and "
         "Shadows are laid on by a local Laplacian filter: detail passes untouched and only the large "
         "differences "
         "are brought in, measured from middle gray, so nothing glows round a window or a lamp."},
        {"Highlights", -100, &Recipe::DynamicRange::highlights,
         "The bright areas alone, from a little over the middle up: left darkens them, to bring back a sky "
         "or a lit "
         "face; right brightens them. As areas, so their detail stays."},
        {"Shadows", -100, &Recipe::DynamicRange::shadows,
         "The dark areas alone, not the blacks nor the midtones: right brightens them to open up what is in "
         "them; "
         "left darkens them. As areas, so their detail stays."},
        {"Smart contrast", -100, &Recipe::DynamicRange::smartContrast,
         "Contrast that reads the picture first. It finds the picture's middle tone and its own darkest and "
         "brightest "
         "tones, and pushes the tones between them apart on a smooth curve, while the very ends stay put, so "
         "nothing "
         "new clips. A flat, foggy or hazy picture gets more of it, one that is already contrasty less, so "
         "the same "
         "setting suits most pictures. Left softens the contrast the same way."},
    };
    for (const Row &row : rows) {
        // Copied out of the row because the slider's accessor captures it and is kept after
        // build() returns, when the table is gone.
        const auto field = row.field;
        // The value sits one struct deep inside the recipe, which a plain pointer to a Recipe
        // member cannot reach, so the slider gets a function that returns a reference to it.
        layout->addWidget(boundSlider(
            QString::fromUtf8(row.name), row.min, 100, 0, 0, QString(),
            [field](Recipe &r) -> double & { return r.dynamicRange.*field; }, QString::fromUtf8(row.tip)));
    }
    auto *reset = new LinkButton(QStringLiteral("Reset Dynamic Range"));
    // Assigning an empty value puts the whole struct back to its defaults in a single edit,
    // including fields that have no slider here.
    connect(reset, &QPushButton::clicked, this, [this] { edit([](Recipe &r) { r.dynamicRange = {}; }); });
    layout->addWidget(reset);
    // Reads the look afresh at each run and holds no copy of it. The link shows as soon as one of
    // the four values is not zero: Shadows at 5 with the rest at 0 is enough.
    refreshers.push_back([this, reset] {
        const auto &d = document.currentLook().recipe.dynamicRange;
        reset->setVisible(!(d.amount == 0 && d.highlights == 0 && d.shadows == 0 && d.smartContrast == 0));
    });
}

// The panel is made with new because its handlers and refresher keep its this pointer after
// build() returns; a local object would leave them dangling.
void Inspector::buildDynamicRange()
{
    (new DynamicRangePanel(*this))->build();
}

namespace {

// The Presence section.
class PresencePanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// The sliders come from addPresenceSliders; this method adds the reset link and the rule for when
// the section shows at all.
void PresencePanel::build()
{
    Section *section =
        addSection(QStringLiteral("Presence"),
                   QStringLiteral("Clarity, Vibrance and Saturation over the whole picture."), true);
    // Comes after addSection, which was given the shorter title, so this longer heading is the one
    // that stays.
    section->setTitle(QStringLiteral("Presence (Vib/Sat)"));
    QVBoxLayout *layout = section->contentLayout();
    addPresenceSliders(layout);
    auto *reset = new LinkButton(QStringLiteral("Reset Presence"));
    // Color Contrast belongs to the picture: with a mask edited the link
    // resets only what the mask carries (its slider is hidden then too).
    connect(reset, &QPushButton::clicked, this, [this] {
        // Asked at the moment of the click, not when the panel is built, since a mask may start or
        // stop being edited in between. The answer is then passed by value into the edit.
        const bool mask = maskEdited();
        edit([mask](Recipe &r) {
            r.vibrance = 0;
            r.saturation = 0;
            if (!mask)
                r.colorContrast = 0;
        });
    });
    layout->addWidget(reset);
    // Works on the recipe being edited. Without film the section is hidden unless a mask is
    // edited. The link follows the same rule as the reset: with a mask edited and only
    // colorContrast at 20, it stays hidden, because a click would change nothing.
    refreshers.push_back([this, section, reset] {
        const Recipe &r = editedRecipe();
        const bool mask = maskEdited();
        section->setVisible(!r.noFilm || mask);
        reset->setVisible(r.vibrance != 0 || r.saturation != 0 || (!mask && r.colorContrast != 0));
    });
}

void Inspector::buildPresence()
{
    (new PresencePanel(*this))->build();
}

namespace {

// The Dehaze section.
class DehazePanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// A single slider, with no reset link and no refresher of its own added here.
void DehazePanel::build()
{
    Section *section =
        addSection(QStringLiteral("Dehaze"),
                   QStringLiteral("The veil haze lays over distance, taken off, or laid on."), true);
    // Here the value is a direct member of Recipe, so a pointer to member is enough and no
    // accessor function is needed as in the Dynamic Range rows.
    section->contentLayout()->addWidget(slider(
        QStringLiteral("Dehaze"), -100, 100, 0, 0, QString(), &Recipe::dehaze,
        QStringLiteral(
            "Right takes off the veil of light that haze, mist or smog lays over distance, so far things "
            "come "
            "back in contrast and color; left lays haze on. It reads where the haze lies and how thick it is "
            "from the picture itself (He's dark channel prior) and acts on the picture's light before the "
            "film sees it, more where the haze is thicker. A clear sky is left mostly alone.")));
}

void Inspector::buildDehaze()
{
    (new DehazePanel(*this))->build();
}
