// The Effects section of the grading panel: bloom, glow and halation, each a
// switch over a group of sliders that shows while the effect is on.

#include "motion/MotionDocument.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/motion/MotionInspector.h"

#include <QVBoxLayout>

namespace {

// The layout is installed by its constructor, so callers can add rows through layout() at once.
// The widget starts without a parent and gets one when buildEffects() adds it to the section.
QWidget *effectGroup()
{
    auto *group = new QWidget;
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    return group;
}

} // namespace

// Controls are wired in two directions: a user's move goes through edit() to the document, and
// closures pushed to refreshers carry the document's values back. No switch or group is given its
// state here; the refresh() at the end of the constructor does that, after the build methods have
// run.
void MotionInspector::buildEffects()
{
    auto *section = new Section(
        QStringLiteral("Effects"),
        QStringLiteral(
            "Bloom spreads the highlights softly; glow adds light around them; halation stands in for "
            "the film's halation. Laid on the print, with sizes that follow the frame, so the preview "
            "matches the export."),
        true, content);
    content->layout()->addWidget(section);
    QVBoxLayout *rows = section->contentLayout();

    // Narrows edit() to the effects part of the look. The handlers below capture this closure by
    // value, because they outlive this call and its locals.
    const auto editEffects = [this](const std::function<void(GlowLook &)> &change) {
        edit([change](MotionLook &l) { change(l.effects); });
    };
    // One accessor serves both directions, since it returns a reference: the handler assigns
    // through it and the refresher reads through it. It is a plain function pointer, so only
    // lambdas without captures fit. Sliders made here run from 0 to max and show no decimals.
    const auto effectSlider = [this, editEffects](const QString &label, double max, double defaultValue,
                                                  const QString &unit, double &(*field)(GlowLook &),
                                                  const QString &help) {
        auto *slider = new ParamSlider(label, 0, max, defaultValue, 0, unit);
        slider->setTip(help);
        // Moving Bloom's Amount to 150, for example, calls this with v = 150, which sets
        // bloom.amount to 150 in a copy of the look and hands that copy to the document.
        connect(slider, &ParamSlider::valueChanged, this,
                [editEffects, field](double v) { editEffects([field, v](GlowLook &g) { field(g) = v; }); });
        refreshers.push_back([this, slider, field] {
            // The accessor takes a non-const reference, so it reads from a local copy instead of
            // the document's own look.
            GlowLook copy = document->currentLook().effects;
            slider->setValue(field(copy));
        });
        return slider;
    };
    // Unlike effectSlider, this registers no refresher. A switch made here follows the document
    // only if the closure at the end of buildEffects() sets it too.
    const auto toggle = [this, editEffects](const QString &label, const QString &help,
                                            bool &(*field)(GlowLook &)) {
        auto *row = new ToggleRow(label);
        row->setToolTip(help);
        connect(row, &ToggleRow::toggled, this,
                [editEffects, field](bool on) { editEffects([field, on](GlowLook &g) { field(g) = on; }); });
        return row;
    };

    ToggleRow *bloom =
        toggle(QStringLiteral("Bloom"),
               QStringLiteral("Diffusion, like a mist filter on the lens: highlights bleed softly "
                              "into darker surroundings and contrast falls around them, but nothing "
                              "gets brighter than the highlight it came from. The classic glow "
                              "recipe: highlights selected, blurred and blended back with Lighten."),
               [](GlowLook &g) -> bool & { return g.bloom.enabled; });
    QWidget *bloomGroup = effectGroup();
    // The one effect slider that goes past 100: its default of 100 is half of its maximum.
    bloomGroup->layout()->addWidget(effectSlider(
        QStringLiteral("Amount"), 200, 100, QStringLiteral(" %"),
        [](GlowLook &g) -> double & { return g.bloom.amount; },
        QStringLiteral("Layer opacity. Above 100 % it stacks like duplicated layers.")));
    bloomGroup->layout()->addWidget(effectSlider(
        QStringLiteral("Size"), 100, 45, QString(), [](GlowLook &g) -> double & { return g.bloom.size; },
        QStringLiteral("Blur radius, relative to the frame.")));
    bloomGroup->layout()->addWidget(effectSlider(
        QStringLiteral("Threshold"), 100, 80, QString(),
        [](GlowLook &g) -> double & { return g.bloom.threshold; },
        QStringLiteral("How bright a highlight must be to bloom. Lower includes more midtones.")));
    auto *more = new Disclosure(QStringLiteral("More"));
    more->contentLayout->addWidget(effectSlider(
        QStringLiteral("Softness"), 100, 100, QStringLiteral(" %"),
        [](GlowLook &g) -> double & { return g.bloom.softness; },
        QStringLiteral("How gradually highlights above the threshold are selected.")));
    auto *blend = new Choice(QStringLiteral("Blend"));
    blend->addItem(QStringLiteral("Lighten"), QStringLiteral("lighten"));
    blend->addItem(QStringLiteral("Screen"), QStringLiteral("screen"));
    blend->addItem(QStringLiteral("Add"), QStringLiteral("add"));
    // What is stored is the item's data, such as "screen", not its label. The refresher selects
    // the item by the same string, so a label can be reworded freely but the data must keep
    // matching what looks hold.
    connect(blend, &Choice::chosen, this, [editEffects](const QVariant &data) {
        const std::string mode = data.toString().toStdString();
        editEffects([mode](GlowLook &g) { g.bloom.blend = mode; });
    });
    more->contentLayout->addWidget(blend);
    more->contentLayout->addWidget(effectSlider(
        QStringLiteral("Haze"), 100, 0, QString(), [](GlowLook &g) -> double & { return g.bloom.haze; },
        QStringLiteral(
            "A wide veil over the whole frame, like a physical mist filter: it lifts the shadows and "
            "lowers contrast.")));
    bloomGroup->layout()->addWidget(more);

    ToggleRow *glow =
        toggle(QStringLiteral("Glow"),
               QStringLiteral("Added light, like the halo round a street lamp: the blurred highlights "
                              "are added on top in linear light, so bright areas and what is near "
                              "them get brighter. Brask-style."),
               [](GlowLook &g) -> bool & { return g.glow.enabled; });
    QWidget *glowGroup = effectGroup();
    glowGroup->layout()->addWidget(effectSlider(
        QStringLiteral("Amount"), 100, 30, QString(), [](GlowLook &g) -> double & { return g.glow.amount; },
        QString()));
    glowGroup->layout()->addWidget(effectSlider(
        QStringLiteral("Size"), 100, 40, QString(), [](GlowLook &g) -> double & { return g.glow.size; },
        QString()));
    glowGroup->layout()->addWidget(effectSlider(
        QStringLiteral("Threshold"), 100, 50, QString(),
        [](GlowLook &g) -> double & { return g.glow.threshold; },
        QStringLiteral("How bright an area must be to glow.")));

    ToggleRow *halation = toggle(
        QStringLiteral("Halation"),
        QStringLiteral("Light scattered back off the film base around bright highlights, Brask-style: red on "
                       "color film, whose red-sensitive layer sits nearest the base; gray in black and "
                       "white."),
        [](GlowLook &g) -> bool & { return g.halation.enabled; });
    QWidget *halationGroup = effectGroup();
    halationGroup->layout()->addWidget(effectSlider(
        QStringLiteral("Amount"), 100, 40, QString(),
        [](GlowLook &g) -> double & { return g.halation.amount; }, QString()));
    halationGroup->layout()->addWidget(effectSlider(
        QStringLiteral("Size"), 100, 52, QString(), [](GlowLook &g) -> double & { return g.halation.size; },
        QString()));
    halationGroup->layout()->addWidget(effectSlider(
        QStringLiteral("Threshold"), 100, 83, QString(),
        [](GlowLook &g) -> double & { return g.halation.threshold; },
        QStringLiteral("How bright a highlight must be to halate.")));
    // Sits inside the halation group, so it hides with the effect while its stored value stays as
    // it was.
    ToggleRow *haloOnly = toggle(
        QStringLiteral("Halo only"),
        QStringLiteral("Keeps halation off the highlight itself, so it shows only as a ring around it."),
        [](GlowLook &g) -> bool & { return g.halation.haloOnly; });
    halationGroup->layout()->addWidget(haloOnly);

    auto *reset = new LinkButton(QStringLiteral("Reset effects"));
    // Only the document is told; the controls are not touched here and take their new values from
    // the next refresh.
    connect(reset, &LinkButton::clicked, this, [this] { document->resetEffects(); });

    // Each switch goes directly above the group it shows or hides. The casts give the list's items
    // one type, without which the braces could not be deduced. Adding the widgets to the layout
    // also makes them children of the section.
    for (QWidget *w : {static_cast<QWidget *>(bloom), bloomGroup, static_cast<QWidget *>(glow), glowGroup,
                       static_cast<QWidget *>(halation), halationGroup, static_cast<QWidget *>(reset)})
        rows->addWidget(w);

    // Covers what effectSlider does not: the switches, the blend choice and the groups'
    // visibility. It is pushed last, after the sliders' own refreshers, which also run for hidden
    // groups, so a group that opens already shows current values. The groups must have a parent
    // before this runs, as setVisible(true) on a parentless widget would open it as a window.
    refreshers.push_back(
        [this, bloom, bloomGroup, blend, glow, glowGroup, halation, halationGroup, haloOnly] {
            const GlowLook &g = document->currentLook().effects;
            bloom->setChecked(g.bloom.enabled);
            // Switching an effect off changes only its enabled flag and hides the group; amount,
            // size and threshold stay in the look and are there when it is switched on again.
            bloomGroup->setVisible(g.bloom.enabled);
            blend->setValue(QString::fromStdString(g.bloom.blend));
            glow->setChecked(g.glow.enabled);
            glowGroup->setVisible(g.glow.enabled);
            halation->setChecked(g.halation.enabled);
            halationGroup->setVisible(g.halation.enabled);
            haloOnly->setChecked(g.halation.haloOnly);
        });
}
