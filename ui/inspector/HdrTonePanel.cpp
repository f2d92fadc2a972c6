// Build step 5: the tone a merged HDR starts from. It edits the picture's
// own recipe directly, so a selected mask never takes these values.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The HDR Tone section.
class HdrTonePanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// Each control here is tied to the recipe in two directions. A handler takes a copy of the current
// look's recipe, changes its hdrTone part and hands the whole copy to document.setRecipe. The
// refreshers pushed along the way carry the recipe's values back into the widgets, so a new
// control needs both halves or it will show a stale value after an undo or a change of picture.
void HdrTonePanel::build()
{
    Section *section = addSection(
        QStringLiteral("HDR Tone"),
        QStringLiteral("How the merged HDR starts, kept apart from Basic, which you edit on top."), true);
    QVBoxLayout *layout = section->contentLayout();
    layout->addWidget(noteLabel(QStringLiteral(
        "This merge's tone: its range brought in and its punch put back. It sits under Basic, so Basic's "
        "sliders start "
        "at zero and are yours to edit on top. Change these to set how the merge itself looks.")));
    auto *automatic = new ToggleRow(QStringLiteral("Auto Settings"));
    automatic->setToolTip(QStringLiteral("The values the merge worked out from its own light: the bright sky "
                                         "brought under white, the shadows opened, "
                                         "contrast, a black point and Mid highlights for depth. Moving a "
                                         "slider turns it off; turn it on again to go "
                                         "back to them."));
    connect(automatic, &ToggleRow::toggled, this, [this](bool on) {
        Recipe r = document.currentLook().recipe;
        r.hdrTone.automatic = on;
        // Switching on copies the whole autoValues set over the sliders' values. Switching off by
        // hand replaces them with a default-constructed set, so hand-set values do not survive
        // either direction of the toggle.
        r.hdrTone.values = on ? r.hdrTone.autoValues : HdrTone::Values{};
        document.setRecipe(r);
    });
    layout->addWidget(automatic);
    // One slider's description. The pointer to member says which double of HdrTone::Values the
    // slider reads and writes, so a single loop can build and bind them all.
    struct Row {
        const char *name;
        double min, max, defaultValue;
        int decimals;
        const char *unit;
        double HdrTone::Values::*field;
        const char *tip;
    };
    // The order here is the order on screen. The first row, for example, gives a slider from -3 to
    // 3 that rests at 0 and shows two decimals with " EV" after them. Highlights range differs
    // from its neighbours: it runs from 0 to 100 and rests at 50.
    const Row rows[] = {
        {"Exposure", -3, 3, 0, 2, " EV", &HdrTone::Values::exposure,
         "The merge's brightness, added to the Exposure panel's."},
        {"Contrast", -100, 100, 0, 0, "", &HdrTone::Values::contrast,
         "The merge's punch about mid-gray, under Basic's Contrast."},
        {"Highlights", -100, 100, 0, 0, "", &HdrTone::Values::highlights,
         "How far the merge's bright areas come down: the sky's detail brought in under white."},
        {"Highlights range", 0, 100, 50, 0, "", &HdrTone::Values::highlightsRange,
         "How far down Highlights reaches: left, only the brightest, so the rest keeps its depth; right, on "
         "into the "
         "middle tones (flatter). Basic's Highlights range wins once you move it."},
        {"Shadows", -100, 100, 0, 0, "", &HdrTone::Values::shadows,
         "How far the merge's dark areas open up."},
        {"Whites", -100, 100, 0, 0, "", &HdrTone::Values::whites,
         "The merge's brightest tones, so it reaches a clean white again."},
        {"Mid highlights", -100, 100, 0, 0, "", &HdrTone::Values::midHighlights,
         "The upper middle tones lifted, the brightest left where they are: depth back without clipping."},
        {"Blacks", -100, 100, 0, 0, "", &HdrTone::Values::blacks,
         "The merge's black point, so it reaches a true black again."},
    };
    for (const Row &row : rows) {
        auto *s = new ParamSlider(QString::fromUtf8(row.name), row.min, row.max, row.defaultValue,
                                  row.decimals, QString::fromUtf8(row.unit));
        s->setTip(QString::fromUtf8(row.tip));
        // Copied out of the row because the lambdas below run long after build has returned, when
        // the rows array no longer exists.
        const auto field = row.field;
        connect(s, &ParamSlider::valueChanged, this, [this, field](double v) {
            Recipe r = document.currentLook().recipe;
            // A value the recipe already holds stops here, so an echo of the shown value neither
            // clears automatic nor sets the recipe again. With automatic on and Contrast at 12, a
            // signal of 12 changes nothing; 13 stores 13 and turns automatic off, while the other
            // sliders keep the values they had.
            if (r.hdrTone.values.*field == v)
                return;
            r.hdrTone.values.*field = v;
            r.hdrTone.automatic = false;
            document.setRecipe(r);
        });
        refreshers.push_back(
            [this, s, field] { s->setValue(document.currentLook().recipe.hdrTone.values.*field); });
        layout->addWidget(s);
    }
    auto *row = new QHBoxLayout;
    auto *merged = new LinkButton(QStringLiteral("As merged"));
    merged->setToolTip(QStringLiteral("Every HDR Tone value at 0: the merged light as it is."));
    connect(merged, &QPushButton::clicked, this, [this] {
        Recipe r = document.currentLook().recipe;
        // Leaves the same state as switching Auto Settings off by hand: default values and
        // automatic cleared. Clearing automatic matters, because the toggle's refresher reads it
        // and would otherwise still show the automatic values as being in force.
        r.hdrTone.values = {};
        r.hdrTone.automatic = false;
        document.setRecipe(r);
    });
    auto *again = new LinkButton(QStringLiteral("Merge settings…"));
    again->setToolTip(
        QStringLiteral("The Merged HDR panel again: how the frames blend, the edges and fringes, and "
                       "Merge again."));
    // Raises the document's own signal and leaves the recipe alone; whatever listens to the
    // document opens the panel.
    connect(again, &QPushButton::clicked, this, [this] { emit document.hdrPanelRequested(); });
    row->addWidget(merged);
    row->addStretch(1);
    row->addWidget(again);
    layout->addLayout(row);
    // The section shows when three things hold together: the picture is in RAW Edit (noFilm), its
    // recipe has an active HDR tone, and no mask is being edited. The last keeps these
    // whole-picture controls out of sight while other panels are scoped to a mask.
    refreshers.push_back([this, section, automatic] {
        const Recipe &r = document.currentLook().recipe;
        section->setVisible(r.noFilm && r.hdrTone.active && !maskEdited());
        automatic->setChecked(r.hdrTone.automatic);
    });
}

// The panel object has to outlive this call, since the connections and refreshers made in build
// capture its this pointer.
void Inspector::buildHdrTone()
{
    (new HdrTonePanel(*this))->build();
}
