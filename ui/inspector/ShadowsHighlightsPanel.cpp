// Build step 19: Shadows & Highlights, the print's tone curve in Film Edit:
// its two halves, the roll-off of each end, the midtone snap, and per dye
// layer the trims that mend colour crossover.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "recipe/RecipeRanges.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/TrimRow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The Shadows & Highlights section.
class ShadowsHighlightsPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// Builds the widgets once. After that, edits go from a widget through edit() into the recipe, and
// the refreshers carry the recipe's values back to the trim rows and the visibility.
void ShadowsHighlightsPanel::build()
{
    Section *section = addSection(QStringLiteral("Shadows & Highlights"),
                                  QStringLiteral("Lighten or darken one half of the print without touching "
                                                 "mid-gray, then set how each end rolls off."),
                                  true);
    QVBoxLayout *layout = section->contentLayout();
    // Adds one slider bound to a single number of the recipe. The member pointer lets the same
    // code read and write whichever field is passed, and the last argument is the value a reset
    // returns to. The spec is captured by address, so it must outlive the slider, which a local
    // ControlSpec would not.
    const auto tone = [this, layout](const ControlSpec &spec, double Recipe::*field, double reset) {
        layout->addWidget(specSlider(
            [s = &spec] { return *s; }, [this, field] { return document.currentLook().recipe.*field; },
            [this, field](double v) { edit([field, v](Recipe &r) { r.*field = v; }); },
            [reset] { return reset; }));
    };
    tone(controls::shadows, &Recipe::shadows, 0);
    tone(controls::highlights, &Recipe::highlights, 0);
    layout->addWidget(hairline());
    // The amounts reset to 0 but the two widths to 1, so a new slider here needs its own neutral
    // value.
    tone(controls::toe, &Recipe::toe, 0);
    tone(controls::toeWidth, &Recipe::toeWidth, 1);
    tone(controls::shoulder, &Recipe::shoulder, 0);
    tone(controls::shoulderWidth, &Recipe::shoulderWidth, 1);
    tone(controls::snap, &Recipe::snap, 0);

    auto *crossover = new Disclosure(QStringLiteral("Color crossover"));
    crossover->contentLayout->addWidget(noteLabel(
        QStringLiteral("Each dye layer has its own curve. A filter can only shift a whole layer in parallel, "
                       "so it cannot fix "
                       "crossover: shadows casting one color and highlights the complement. These can.")));
    // What one trim row needs: the color triple it edits, the range shared by its three channels,
    // and its title in each vocabulary.
    struct Trim {
        RgbTriple Recipe::*field;
        double min, max;
        const char *photographic;
        const char *darkroom;
    };
    const Trim trims[] = {
        {&Recipe::gradeTrim, ranges::gradeTrim.min, ranges::gradeTrim.max, "Contrast", "Grade trim"},
        {&Recipe::toeTrim, ranges::toeTrim.min, ranges::toeTrim.max, "Blacks", "Toe trim"},
        {&Recipe::shoulderTrim, ranges::shoulderTrim.min, ranges::shoulderTrim.max, "Whites",
         "Shoulder trim"},
        {&Recipe::snapTrim, ranges::snapTrim.min, ranges::snapTrim.max, "Midtones", "Snap trim"},
    };
    for (const Trim &t : trims) {
        auto *row =
            new TrimRow(QString::fromUtf8(t.photographic),
                        {QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")},
                        {QColor(255, 69, 58), QColor(48, 209, 88), QColor(10, 132, 255)}, t.min, t.max);
        // Copied out of the loop's reference, because the connection outlives the local array.
        const auto field = t.field;
        connect(row, &TrimRow::valueChanged, this, [this, field](int index, double v) {
            edit([field, index, v](Recipe &r) {
                // Index follows the order of the labels above: 0 is red, 1 green and 2 blue.
                // Moving channel 1 of "Blacks" to 0.2 thus sets toeTrim.green and leaves the other
                // two as they were.
                RgbTriple &trim = r.*field;
                (index == 0 ? trim.red : index == 1 ? trim.green : trim.blue) = v;
            });
        });
        // Captures t by value for the same lifetime reason; its title pointers stay valid as they
        // point to string literals. The title is set again on each refresh, so a change of
        // vocabulary shows without rebuilding the row.
        refreshers.push_back([this, row, t] {
            row->setTitle(QString::fromUtf8(darkroomVocabulary() ? t.darkroom : t.photographic));
            const RgbTriple &v = document.currentLook().recipe.*(t.field);
            row->setValues(v.red, v.green, v.blue);
        });
        crossover->contentLayout->addWidget(row);
    }
    layout->addWidget(crossover);

    auto *reset = new LinkButton(QStringLiteral("Reset tone"));
    connect(reset, &QPushButton::clicked, this, [this] { document.resetTone(); });
    layout->addWidget(reset);
    // Shown only while the recipe has a film, the reverse of the Sharpening section. The crossover
    // part goes away for a black and white print.
    refreshers.push_back([this, section, crossover] {
        section->setVisible(!document.currentLook().recipe.noFilm);
        crossover->setVisible(!document.isBlackAndWhitePrint());
    });
}

void Inspector::buildShadowsHighlights()
{
    (new ShadowsHighlightsPanel(*this))->build();
}
