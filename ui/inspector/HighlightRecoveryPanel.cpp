// Build step 20: Highlight Recovery, bright areas brought down or lifted as
// areas; in Film Edit also the same recovery on the scene's light before the
// film. The painted highlight layers are listed in their own box.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The Highlight Recovery section.
class HighlightRecoveryPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// The main slider is bound by the shared slider helper through its Recipe field. The two film
// sliders are bound by hand, since their refresher also has to hide them. All of them, and the
// reset link, change the recipe through edit.
void HighlightRecoveryPanel::build()
{
    Section *section =
        addSection(QStringLiteral("Highlight Recovery"),
                   QStringLiteral("Bright areas brought down or lifted as areas, their detail kept."), true);
    QVBoxLayout *layout = section->contentLayout();
    layout->addWidget(slider(
        QStringLiteral("Highlights"), -100, 100, 0, 0, QString(), &Recipe::highlightRecovery,
        QStringLiteral(
            "Left brings the bright parts of the picture down, a sky, a window, a lit face, up to two stops "
            "at "
            "-100, so their detail and color come back off paper white; right lifts them. It works by area, "
            "the "
            "way a printer burns in a sky, so texture inside a bright area keeps its contrast and an edge "
            "keeps "
            "its line, with no halo. On film it acts on the print, so the paper's curve shapes the result. "
            "Shadows & Highlights' Highlights slider moves the print's tone curve instead.")));
    auto *filmSide = new ParamSlider(QStringLiteral("Bright areas (RAW Edit's)"), -100, 100, 0, 0, QString());
    filmSide->setTip(QStringLiteral("RAW Edit's Highlights, on the film's side: left brings the bright areas "
                                    "of the scene down before the "
                                    "film sees them, a sky by about a stop at -100, their texture kept, and "
                                    "the ground and the middle tones "
                                    "left where they are. It works on the light, so the film and paper still "
                                    "make the color; at 0 the film "
                                    "is exactly as it was."));
    connect(filmSide, &ParamSlider::valueChanged, this,
            [this](double v) { edit([v](Recipe &r) { r.filmRecover = v; }); });
    layout->addWidget(filmSide);
    // The resting value of 50 appears again in the reset below; the two have to stay equal for a
    // reset to put the slider back at its default.
    auto *filmRange = new ParamSlider(QStringLiteral("Bright areas range"), 0, 100, 50, 0, QString());
    filmRange->setTip(
        QStringLiteral("How far down the tones it reaches. Left, only the very brightest; right, "
                       "on down toward the middle tones. 50 is the usual. It does nothing while "
                       "the slider above is at 0."));
    connect(filmRange, &ParamSlider::valueChanged, this,
            [this](double v) { edit([v](Recipe &r) { r.filmRecoverRange = v; }); });
    layout->addWidget(filmRange);
    // Both sliders get their values even while hidden, so they are already right when the picture
    // is switched to Film Edit. In RAW Edit the values stay in the recipe and just the sliders
    // disappear.
    refreshers.push_back([this, filmSide, filmRange] {
        const Recipe &r = document.currentLook().recipe;
        filmSide->setValue(r.filmRecover);
        filmRange->setValue(r.filmRecoverRange);
        filmSide->setVisible(!r.noFilm);
        filmRange->setVisible(!r.noFilm);
    });
    layout->addWidget(brightnessMask(
        false, QStringLiteral("Set which highlights"),
        QStringLiteral(
            "Chooses which bright areas the slider acts on, by a mask of the picture's brightness. "
            "Off, it reaches from about a stop over the picture's middle brightness to the "
            "brightest. Range sets how bright a place must be, Feather how softly the mask comes "
            "in, Smoothness whether it follows broad areas or finer detail. Show mask tints red "
            "where it acts.")));
    // The painted highlight layers' rows go in this box, made by the layer
    // editor with the other mask panels.
    QWidget *layersBox = highlightLayersBox() = new QWidget;
    // highlightLayersBox() returns a reference, so the statement above both stores the new box
    // where that reference leads and keeps it in a local for the lines here.
    layersBox->setObjectName(QStringLiteral("highlightLayers"));
    auto *layersLayout = new QVBoxLayout(layersBox);
    layersLayout->setContentsMargins(0, 0, 0, 0);
    // Adds its widgets to the layout it is given, so the box's layout must exist first. The rows
    // then keep themselves up to date through a refresher of their own.
    buildHighlightLayers(layersLayout);
    layout->addWidget(layersBox);

    auto *reset = new LinkButton(QStringLiteral("Reset highlight recovery"));
    connect(reset, &QPushButton::clicked, this, [this] {
        // Everything is put back inside one edit, so the recipe is committed once with all the
        // values changed, not step by step through half-reset states.
        edit([](Recipe &r) {
            r.highlightRecovery = 0;
            r.filmRecover = 0;
            r.filmRecoverRange = 50;
            // A default-constructed mask. The test in the refresher below compares range, feather
            // and smoothness with 50, so those defaults must agree with it for the link to
            // disappear again.
            r.recoveryMask = Recipe::FlashMask{};
            // This deletes the highlight layers themselves, with anything painted in them, and
            // does not merely set their amounts to 0. Masks of other kinds stay in the list.
            std::erase_if(r.masks, [](const LocalMask &m) { return m.isHighlightLayer(); });
        });
    });
    layout->addWidget(reset);
    refreshers.push_back([this, reset] {
        const Recipe &r = document.currentLook().recipe;
        const auto &m = r.recoveryMask;
        const bool layers = std::any_of(r.masks.begin(), r.masks.end(),
                                        [](const LocalMask &l) { return l.isHighlightLayer(); });
        // A setting that has no effect at the moment still counts: with the slider at 0 and the
        // mask off, a range of 60 is enough to show the link, and so is a single highlight layer
        // with an amount of 0.
        reset->setVisible(r.highlightRecovery != 0 || m.enabled || m.range != 50 || m.feather != 50 ||
                          m.smoothness != 50 || layers);
    });
}

void Inspector::buildHighlightRecovery()
{
    (new HighlightRecoveryPanel(*this))->build();
}
