// Build step 15: Sharpening, the RAW's own crispness (a film brings its own,
// so the section shows in RAW Edit only).
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The Sharpening section.
class SharpeningPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

void SharpeningPanel::build()
{
    Section *section =
        addSection(QStringLiteral("Sharpening"),
                   QStringLiteral("Crispness for the RAW's detail; a film has its own."), true);
    QVBoxLayout *layout = section->contentLayout();
    // Adds one slider and ties it to a field of Recipe::Sharpening in both directions: a moved
    // slider writes the field through edit(), and a refresher puts the field's value back into the
    // slider. The numbers are minimum, maximum, default and decimals, in that order.
    const auto row = [this, layout](const char *name, double min, double max, double defaultValue,
                                    int decimals, double Recipe::Sharpening::*field, const char *tip) {
        auto *s = new ParamSlider(QString::fromUtf8(name), min, max, defaultValue, decimals, QString());
        s->setTip(QString::fromUtf8(tip));
        connect(s, &ParamSlider::valueChanged, this,
                [this, field](double v) { edit([field, v](Recipe &r) { r.sharpening.*field = v; }); });
        refreshers.push_back(
            [this, s, field] { s->setValue(document.currentLook().recipe.sharpening.*field); });
        layout->addWidget(s);
    };
    // Runs from 0 to 150 with a default of 40 and whole numbers. The defaults given to these rows
    // are separate from those of Recipe::Sharpening{}, which the reset link restores, so change
    // the two together.
    row("Amount", 0, 150, 40, 0, &Recipe::Sharpening::amount,
        "How much the edges are crisped. 40, where most RAW developers start, takes off the softness every "
        "RAW "
        "decode has. Judge it zoomed in to 100%.");
    // One decimal here, as the useful range is only 0.5 to 3 and whole steps would leave few
    // choices.
    row("Radius", 0.5, 3, 1, 1, &Recipe::Sharpening::radius,
        "How wide an edge it works on, in the camera's pixels: small for fine detail, larger for broader "
        "edges.");
    row("Masking", 0, 100, 0, 0, &Recipe::Sharpening::masking,
        "Keeps the sharpening to edges: higher leaves smooth areas such as skies and skin, and their noise, "
        "alone.");
    layout->addSpacing(4);
    QLabel *caption = noteLabel(QStringLiteral("High pass"));
    QFont captionFont = theme::smallFont();
    captionFont.setWeight(QFont::Medium);
    caption->setFont(captionFont);
    layout->addWidget(caption);
    // The high pass rows write to the same struct as the ones above, so they share its reset and
    // its comparison with the defaults.
    row("High pass amount", 0, 100, 0, 0, &Recipe::Sharpening::highPass,
        "High pass sharpening: a copy of the picture with a High Pass filter on it, blended over the "
        "picture. "
        "This is the copy's opacity. It adds to the sharpening above.");
    row("High pass radius", 0.5, 30, 4, 1, &Recipe::Sharpening::highPassRadius,
        "The High Pass filter's radius, in the camera's pixels: 1 to 4 for fine detail, wider for local "
        "contrast and punch.");
    // The order of the labels is a rule: position 1 means Soft Light both when a choice is stored
    // and when the refresher shows it. A label put in front would turn the stored meaning round.
    auto *blend = new Segmented({QStringLiteral("Overlay"), QStringLiteral("Soft Light")});
    blend->setToolTip(
        QStringLiteral("How the High Pass copy is blended: Overlay is stronger, Soft Light gentler."));
    connect(blend, &Segmented::chosen, this,
            [this](int i) { edit([i](Recipe &r) { r.sharpening.highPassSoft = i == 1; }); });
    layout->addWidget(blend);
    auto *reset = new LinkButton(QStringLiteral("Reset sharpening"));
    // Replaces the whole struct in a single edit, so the high pass values and the blend go back
    // along with amount, radius and masking.
    connect(reset, &QPushButton::clicked, this,
            [this] { edit([](Recipe &r) { r.sharpening = Recipe::Sharpening{}; }); });
    layout->addWidget(reset);
    // Keeps the parts the rows do not handle in step with the recipe. The section shows only
    // without a film, and the reset link only while some value differs from the defaults: moving
    // Masking from its default to 10 brings it up, and moving it back hides it again.
    refreshers.push_back([this, section, blend, reset] {
        const Recipe &r = document.currentLook().recipe;
        blend->setCurrent(r.sharpening.highPassSoft ? 1 : 0);
        section->setVisible(r.noFilm);
        reset->setVisible(!(r.sharpening == Recipe::Sharpening{}));
    });
}

void Inspector::buildSharpening()
{
    (new SharpeningPanel(*this))->build();
}
