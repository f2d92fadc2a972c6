// "Skin Tone": a skin colour picked from the picture, and sliders that draw
// the skin near it toward it. Whole picture only: hidden while a mask is
// edited.
#include "ui/inspector/InspectorPanel.h"
#include "ui/inspector/RowPieces.h"
#include "ui/inspector/SwatchColours.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace {

// The Skin Tone section.
class SkinTonePanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// Lays out the eyedropper with its swatch, a hint, five sliders and a reset link, then registers
// one refresher that sets them all from the document. Picking goes through the document, so the
// swatch and sliders learn of a new tone only when that refresher runs.
void SkinTonePanel::build()
{
    Section *s = addSection(QStringLiteral("Skin Tone"),
                            QStringLiteral("Pick a skin tone, then make the skin near it more even."), false);
    QVBoxLayout *body = s->contentLayout();

    auto *pickRow = new QWidget;
    auto *pickLayout = new QHBoxLayout(pickRow);
    pickLayout->setContentsMargins(0, 0, 0, 0);
    pickLayout->setSpacing(8);
    auto *label = new QLabel(QStringLiteral("Skin tone"));
    label->setFont(theme::bodyFont());
    auto *swatch = new QLabel;
    swatch->setObjectName(QStringLiteral("skinSwatch"));
    // The label has no text or picture to give it a size, so the swatch needs a fixed one.
    swatch->setFixedSize(34, 22);
    QToolButton *picker =
        pickerButton(QStringLiteral("Click it, then click some skin in the picture: its color "
                                    "is the one the sliders below even the skin toward. Escape "
                                    "cancels."));
    picker->setProperty("picker", QStringLiteral("skin"));
    // clicked comes from the user's press and not from setChecked, so the refresher's update of
    // the button cannot start or stop picking.
    connect(picker, &QToolButton::clicked, this, [this](bool on) { document.setPickingSkinTone(on); });
    pickLayout->addWidget(label, 1);
    pickLayout->addWidget(swatch);
    pickLayout->addWidget(picker);
    body->addWidget(pickRow);
    QLabel *note = noteLabel(QStringLiteral("Pick a skin tone first, with the eyedropper."));
    body->addWidget(note);

    using Skin = Recipe::SkinTone;
    // Each slider is given its minimum, maximum, default and field; Range goes from 5 to 90 and
    // defaults to 30. The array is kept so that the refresher can enable and set the sliders in
    // one loop.
    const std::array<ParamSlider *, 5> sliders{
        skinToneSlider(
            body, QStringLiteral("Range"), 5, 90, 30, &Skin::range,
            QStringLiteral("How far round the picked hue a color still counts as skin, in degrees: "
                           "narrow to leave lips and clothes alone, wider for skin in mixed light.")),
        skinToneSlider(body, QStringLiteral("Hue uniformity"), 0, 100, 0, &Skin::hueUniformity,
                       QStringLiteral("Draws the skin's hues toward the one picked: red blotches and yellow "
                                      "patches come closer to the rest.")),
        skinToneSlider(
            body, QStringLiteral("Saturation uniformity"), 0, 100, 0, &Skin::saturationUniformity,
            QStringLiteral("Draws the skin's saturation toward the one picked: patches too strong or "
                           "too pale even out.")),
        // The two lightness sliders edit the fields across their names.
        skinToneSlider(
            body, QStringLiteral("Lightness uniformity"), 0, 100, 0, &Skin::lightnessEven,
            QStringLiteral("Evens out blotchy, mottled lightness in the skin without softening it: "
                           "pores and fine texture stay sharp, and the face keeps its light and "
                           "shape.")),
        skinToneSlider(
            body, QStringLiteral("Lightness softening"), 0, 100, 0, &Skin::lightnessUniformity,
            QStringLiteral("Smooths the skin's lightness against the skin right round it: a softening "
                           "of fine texture, like a beauty filter. Use a little.")),
    };
    // Must list the fields in the same order as the sliders, since the refresher pairs them by
    // index. At k = 3 the "Lightness uniformity" slider shows lightnessEven, and at k = 4
    // "Lightness softening" shows lightnessUniformity; sorting the two by name would make each
    // show the other's value.
    const std::array<double Skin::*, 5> fields{&Skin::range, &Skin::hueUniformity,
                                               &Skin::saturationUniformity, &Skin::lightnessEven,
                                               &Skin::lightnessUniformity};

    auto *reset = new LinkButton(QStringLiteral("Reset skin tone"));
    // Puts back the whole struct, the picked tone included, and not just the five sliders.
    connect(reset, &QPushButton::clicked, this, [this] { edit([](Recipe &r) { r.skinTone = Skin{}; }); });
    body->addWidget(reset);

    refreshers.push_back([this, s, picker, note, sliders, fields, reset, swatch] {
        // Only while a mask is edited: shown again once it ends.
        s->setVisible(!maskEdited());
        {
            // Silences the button for this block only, so that matching it to the document is not
            // reported as a change. Picking can end without a press on the button, which is why
            // its state is read back here.
            const QSignalBlocker block(picker);
            picker->setChecked(document.pickers().skinTone);
        }
        const Skin &skin = document.currentLook().recipe.skinTone;
        // The hint and the reset link take turns: before a tone is picked only the hint shows,
        // afterwards only the link.
        note->setVisible(!skin.picked);
        reset->setVisible(skin.picked);
        for (std::size_t k = 0; k < sliders.size(); ++k) {
            // Without a picked tone there is nothing to draw the skin toward, so the sliders are
            // disabled, though they still show the recipe's values.
            sliders[k]->setEnabled(skin.picked);
            sliders[k]->setValue(skin.*fields[k]);
        }
        // The stored lightness, chroma and hue are turned into a screen color only once a tone is
        // picked; until then the swatch is a neutral dark grey.
        const QColor colour =
            skin.picked ? skinSwatchColour(skin.lightness, skin.chroma, skin.hue) : QColor(60, 60, 60);
        // name() gives the color as hex text for the style sheet, so the grey of 60, 60, 60
        // becomes #3c3c3c.
        swatch->setStyleSheet(
            QStringLiteral("background: %1; border: 1px solid #666; border-radius: 4px;").arg(colour.name()));
    });
}

void Inspector::buildSkinTone()
{
    (new SkinTonePanel(*this))->build();
}
