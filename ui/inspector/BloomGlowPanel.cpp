// "Bloom & Glow": two light effects laid on the finished print. Every edit
// starts from the effective effects record and stores it whole, so the first
// edit of a recipe without effects writes the complete record.
#include "ui/inspector/InspectorPanel.h"
#include "ui/inspector/RowPieces.h"

#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"

#include <QVBoxLayout>

namespace {

// Makes a bare container and hands its layout back through the reference, overwriting whatever
// pointer the caller passed. The margins are zero so that rows inside line up with rows added
// straight to the section. The layout belongs to the widget, and hiding the widget hides every row
// in it at once, which is how build() folds away the controls of an effect that is off.
QWidget *group(QVBoxLayout *&layout)
{
    auto *w = new QWidget;
    layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    return w;
}

} // namespace

namespace {

// The Bloom & Glow section.
class BloomGlowPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// Lays out the widgets from top to bottom and ties each control to the recipe in two directions:
// signal handlers write through editGlowLook, and entries in refreshers read glowLook() back into
// the widgets. A new control needs both halves, or it will either not store its value or go on
// showing an old one.
void BloomGlowPanel::build()
{
    Section *s =
        addSection(QStringLiteral("Bloom & Glow"),
                   QStringLiteral("Bloom spreads the highlights softly; glow adds light around them. Laid "
                                  "on the finished print, with sizes that follow the frame, so the preview "
                                  "matches the export."),
                   false);
    QVBoxLayout *body = s->contentLayout();

    // A slider on one member of the bloom or the glow part.
    const auto effectSlider = [this](QVBoxLayout *layout, const QString &name, double max,
                                     double defaultValue, const QString &unit,
                                     const std::function<double &(GlowLook &)> &member, const QString &tip) {
        // The range always starts at 0, and the value is stored just as the slider gives it: 150 %
        // is kept as 150, not as 1.5.
        auto *p = new ParamSlider(name, 0, max, defaultValue, 0, unit);
        if (!tip.isEmpty())
            p->setTip(tip);
        // The member accessor is copied into the handler, because the argument of effectSlider is
        // gone by the time the slider moves. The inner lambda only borrows v and member, so it is
        // good no longer than this one call.
        connect(p, &ParamSlider::valueChanged, this,
                [this, member](double v) { editGlowLook([&](GlowLook &g) { member(g) = v; }); });
        // The accessor returns a reference that can be written to, so it needs a record that isn't
        // const. The local copy provides one, and reading through it leaves the recipe alone.
        refreshers.push_back([this, p, member] {
            GlowLook g = glowLook();
            p->setValue(member(g));
        });
        layout->addWidget(p);
    };

    auto *bloom = new ToggleRow(QStringLiteral("Bloom"));
    bloom->setToolTip(QStringLiteral(
        "Diffusion, like a mist filter on the lens: highlights bleed softly into darker surroundings and "
        "contrast falls around them, but nothing gets brighter than the highlight it came from. The classic "
        "glow recipe: highlights selected, blurred and blended back with Lighten."));
    // Only the flag changes. Amount, size and the rest stay in the record, so switching bloom off
    // and on again brings back the same settings.
    connect(bloom, &ToggleRow::toggled, this,
            [this](bool on) { editGlowLook([on](GlowLook &g) { g.bloom.enabled = on; }); });
    body->addWidget(bloom);
    QVBoxLayout *bloomLayout = nullptr;
    QWidget *bloomGroup = group(bloomLayout);
    effectSlider(
        bloomLayout, QStringLiteral("Amount"), 200, 100, QStringLiteral(" %"),
        [](GlowLook &g) -> double & { return g.bloom.amount; },
        QStringLiteral("Layer opacity. Above 100 % it stacks like duplicated layers."));
    effectSlider(
        bloomLayout, QStringLiteral("Size"), 100, 45, QString(),
        [](GlowLook &g) -> double & { return g.bloom.size; },
        QStringLiteral("Blur radius, relative to the frame."));
    effectSlider(
        bloomLayout, QStringLiteral("Threshold"), 100, 80, QString(),
        [](GlowLook &g) -> double & { return g.bloom.threshold; },
        QStringLiteral("How bright a highlight must be to bloom. Lower includes more midtones."));
    // This lies inside bloomGroup, so the extra rows disappear with the others when bloom is off,
    // whether or not the disclosure is open.
    auto *more = new Disclosure(QStringLiteral("More"));
    effectSlider(
        more->contentLayout, QStringLiteral("Softness"), 100, 100, QStringLiteral(" %"),
        [](GlowLook &g) -> double & { return g.bloom.softness; },
        QStringLiteral("How gradually highlights above the threshold are selected."));
    auto *blend = new Choice(QStringLiteral("Blend"));
    // The first string is only shown; the second is what the recipe stores and what the refresher
    // looks up. Labels can be reworded freely, but a changed second string would no longer match
    // recipes that hold the old one.
    blend->addItem(QStringLiteral("Lighten"), QStringLiteral("lighten"));
    blend->addItem(QStringLiteral("Screen"), QStringLiteral("screen"));
    blend->addItem(QStringLiteral("Add"), QStringLiteral("add"));
    connect(blend, &Choice::chosen, this, [this](const QVariant &value) {
        editGlowLook([&](GlowLook &g) { g.bloom.blend = value.toString().toStdString(); });
    });
    more->contentLayout->addWidget(blend);
    effectSlider(
        more->contentLayout, QStringLiteral("Haze"), 100, 0, QString(),
        [](GlowLook &g) -> double & { return g.bloom.haze; },
        QStringLiteral("A wide veil over the whole frame, like a physical mist filter: it lifts the "
                       "shadows and lowers contrast."));
    bloomLayout->addWidget(more);
    body->addWidget(bloomGroup);

    auto *glow = new ToggleRow(QStringLiteral("Glow"));
    glow->setToolTip(
        QStringLiteral("Added light, like the halo round a street lamp: the blurred highlights are "
                       "added on top in linear light, so bright areas and what is near them get "
                       "brighter. Brask-style."));
    connect(glow, &ToggleRow::toggled, this,
            [this](bool on) { editGlowLook([on](GlowLook &g) { g.glow.enabled = on; }); });
    body->addWidget(glow);
    QVBoxLayout *glowLayout = nullptr;
    QWidget *glowGroup = group(glowLayout);
    effectSlider(
        glowLayout, QStringLiteral("Amount"), 100, 30, QString(),
        [](GlowLook &g) -> double & { return g.glow.amount; }, QString());
    effectSlider(
        glowLayout, QStringLiteral("Size"), 100, 40, QString(),
        [](GlowLook &g) -> double & { return g.glow.size; }, QString());
    effectSlider(
        glowLayout, QStringLiteral("Threshold"), 100, 50, QString(),
        [](GlowLook &g) -> double & { return g.glow.threshold; },
        QStringLiteral("How bright an area must be to glow."));
    body->addWidget(glowGroup);

    // The doubled ampersand shows as a single one: in a button's text, Qt takes a lone ampersand
    // as the mark of a shortcut key.
    auto *reset = new LinkButton(QStringLiteral("Reset bloom && glow"));
    // Removes the record instead of writing default values into it, so the recipe is again one
    // without effects. That is why it calls edit directly: editGlowLook would store a complete
    // record.
    connect(reset, &QPushButton::clicked, this, [this] { edit([](Recipe &r) { r.effects.reset(); }); });
    body->addWidget(reset);

    // Covers what effectSlider doesn't: the two switches, the blend list and which groups are
    // seen. Visibility follows the stored flags here rather than the toggled signals, so a change
    // made elsewhere, such as the reset, also shows the right rows.
    refreshers.push_back([this, bloom, bloomGroup, blend, glow, glowGroup] {
        const GlowLook g = glowLook();
        bloom->setChecked(g.bloom.enabled);
        bloomGroup->setVisible(g.bloom.enabled);
        {
            // Holds back the list's signals while the stored blend is shown, so that showing it
            // can't come back through chosen as a new edit.
            const QSignalBlocker block(blend);
            blend->setValue(QString::fromStdString(g.bloom.blend));
        }
        glow->setChecked(g.glow.enabled);
        glowGroup->setVisible(g.glow.enabled);
    });
}

// The panel is made on the heap because its handlers and refreshers capture this and are called
// long after this function has returned.
void Inspector::buildEffects()
{
    (new BloomGlowPanel(*this))->build();
}
