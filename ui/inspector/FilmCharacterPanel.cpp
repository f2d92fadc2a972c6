// "Film Character": the marks the film itself leaves on the picture. Plain
// bound controls; the section shows the edge effects of a silver film or
// the couplers of a colour film, and only in Film Edit.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "film/FilmStock.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"

#include <QVBoxLayout>

namespace {

// Builds an empty, unparented column for controls that refresh() shows or hides with one call. The
// layout is installed on the widget, which is why callers can reach it through layout(); Qt gives
// the widget a parent when the caller adds it to the section.
QWidget *groupOf()
{
    auto *w = new QWidget;
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    return w;
}

// The Film Character section.
class FilmCharacterPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;

private:
    void buildEdgeEffects(QVBoxLayout *body);
    void buildCouplers(QVBoxLayout *body);
    void buildHalation(QVBoxLayout *body);
    void buildGrain(QVBoxLayout *body);
    void buildGlare(QVBoxLayout *body);
    void refresh();

    // The pointers kept here are those refresh() changes after the build. They are null until the
    // build methods run, and refresh() does not test them, so it must not run before build() has
    // made all five.
    QWidget *edge = nullptr;
    ParamSlider *edgeWidth = nullptr;
    QWidget *couplers = nullptr;
    ParamSlider *couplerDiffusion = nullptr;
    ParamSlider *scatter = nullptr;
};

} // namespace

void FilmCharacterPanel::build()
{
    Section *s = addSection(QStringLiteral("Film Character"), QString(), false);
    refreshers.push_back([this, s] { s->setVisible(!document.currentLook().recipe.noFilm); });
    QVBoxLayout *body = s->contentLayout();
    // Both groups are built whatever the film is, as the film can change later; refresh() then
    // picks the one to show.
    buildEdgeEffects(body);
    buildCouplers(body);
    buildHalation(body);
    buildGrain(body);
    body->addWidget(hairline());
    buildGlare(body);
    auto *reset = new LinkButton(QStringLiteral("Reset film character"));
    // The reset is left to the Document, so this panel holds no list of its own of the fields or
    // defaults involved.
    connect(reset, &QPushButton::clicked, this, [this] { document.resetFilmCharacter(); });
    body->addWidget(reset);
    refreshers.push_back([this] { refresh(); });
}

// A silver film's edge effects.
void FilmCharacterPanel::buildEdgeEffects(QVBoxLayout *body)
{
    edge = groupOf();
    // This switch and the two sliders below it are bound to the same three recipe fields as the
    // coupler group. Both groups show one stored value: an amount of 1.5 reads 1.5 as edge effect
    // and as coupler amount alike.
    edge->layout()->addWidget(
        toggle(QStringLiteral("Edge effects"), &Recipe::couplersEnabled,
               QStringLiteral(
                   "Development's by-products spread out of dense areas and hold back development beside "
                   "them, so every edge comes out crisper: the adjacency effect behind silver film's "
                   "acutance. Matched to each film's published sharpness, or to Kodak's measured Tri-X in "
                   "D-76 for a film that publishes none.")));
    edge->layout()->addWidget(
        slider(QStringLiteral("Edge effect"), 0, 2, 1, 2, QString(), &Recipe::couplersAmount,
               QStringLiteral(
                   "How strongly development holds back next to dense areas. 1 is the developer the film's "
                   "sheet measures, D-76 for most; above that leans toward a dilute acutance developer such "
                   "as Rodinal; 0 is none.")));
    edgeWidth = slider(
        QStringLiteral("Edge width"), 0, 3, 0.5, 2, QString(), &Recipe::couplersDiffusion,
        QStringLiteral("How far the by-products spread before they act. Wider reads as local contrast more "
                       "than as edge sharpness."));
    edge->layout()->addWidget(edgeWidth);
    body->addWidget(edge);
}

// A colour film's DIR couplers.
void FilmCharacterPanel::buildCouplers(QVBoxLayout *body)
{
    couplers = groupOf();
    couplers->layout()->addWidget(toggle(
        QStringLiteral("DIR couplers"), &Recipe::couplersEnabled,
        QStringLiteral("Inhibitors released as density forms, cutting density in neighboring layers. This "
                       "is where a film's saturation and edge sharpness come from: a datasheet curve alone "
                       "does not look like film.")));
    couplers->layout()->addWidget(
        slider(QStringLiteral("Coupler amount"), 0, 2, 1, 2, QString(), &Recipe::couplersAmount, QString()));
    // Kept for two reasons: a film whose diffusion size is 0 hides this slider, and camera
    // sharpness greys it out.
    couplerDiffusion =
        slider(QStringLiteral("Coupler diffusion"), 0, 3, 0.5, 2, QString(), &Recipe::couplersDiffusion,
               QStringLiteral("How far the inhibitor spreads before it acts. Wider diffusion reads as local "
                              "contrast and apparent sharpness."));
    couplers->layout()->addWidget(couplerDiffusion);
    body->addWidget(couplers);
}

void FilmCharacterPanel::buildHalation(QVBoxLayout *body)
{
    body->addWidget(
        toggle(QStringLiteral("Halation"), &Recipe::halationEnabled,
               QStringLiteral("Light passing through the emulsion, reflecting off the base and coming "
                              "back: the red bloom around bright edges.")));
    body->addWidget(
        slider(QStringLiteral("Halation intensity"), 0, 4, 1, 2, QString(), &Recipe::halationAmount,
               QStringLiteral("How strong the halation's bloom is: 1 as the film has it, 0 none.")));
    body->addWidget(
        slider(QStringLiteral("Halation saturation"), 0, 2, 1, 2, QString(), &Recipe::halationSaturation,
               QStringLiteral("How red the bloom is: 1 as the film has it, 0 a neutral white glow, 2 a "
                              "deeper red. Its strength stays as Halation intensity sets it.")));
    body->addWidget(
        slider(QStringLiteral("Halation hue"), -180, 180, 0, 0, QStringLiteral("°"), &Recipe::halationHue,
               QStringLiteral("The bloom's color turned round the color circle: 0 the film's red; "
                              "toward the right it goes through orange and yellow to green, toward "
                              "the left through magenta to blue. Its strength stays as it was.")));
    // The range stops at 0.2 rather than 0, so the size slider cannot take the halation away; that
    // is left to the switch and the intensity.
    body->addWidget(
        slider(QStringLiteral("Halation size"), 0.2, 4, 1, 2, QString(), &Recipe::halationScale, QString()));
    // Scatter sits with halation on screen but has its own field, and of this group it is the one
    // slider refresh() greys out under camera sharpness.
    scatter =
        slider(QStringLiteral("Scatter"), 0, 4, 1, 2, QString(), &Recipe::scatterAmount,
               QStringLiteral("Scattering inside the emulsion itself, a much tighter effect than halation."));
    body->addWidget(scatter);
}

void FilmCharacterPanel::buildGrain(QVBoxLayout *body)
{
    body->addWidget(
        toggle(QStringLiteral("Grain"), &Recipe::grainEnabled,
               QStringLiteral("The stock's grain, as strong as its modelled data sheet granularity, in each "
                              "emulsion layer: coarsest where a negative is thin. Its dye clouds or "
                              "silver clumps have a real size on the film, so the preview shows the "
                              "grain the export will.")));
    // The switch and this slider carry the same label but bind different fields: grainEnabled
    // turns grain on or off, grainAmount sets how much. Turning the switch off therefore leaves
    // the amount as it was.
    body->addWidget(slider(QStringLiteral("Grain"), 0, 3, 1, 2, QString(), &Recipe::grainAmount, QString()));
    body->addWidget(slider(QStringLiteral("Grain size"), 0.25, 4, 1, 2, QString(), &Recipe::grainScale,
                           QStringLiteral("Larger clouds and coarser grain, as a faster emulsion has.")));
    body->addWidget(
        slider(QStringLiteral("Grain by tone"), -100, 100, 0, 0, QString(), &Recipe::grainTone,
               QStringLiteral("Where the grain shows most. Right, more in the dark parts of the picture "
                              "and less in the light, up to twice and half, as a thin negative printed "
                              "up shows it; left, the other way. 0 is the film's grain, as it always "
                              "was.")));
}

// Glare off the print and the negative's own contrast.
void FilmCharacterPanel::buildGlare(QVBoxLayout *body)
{
    body->addWidget(
        toggle(QStringLiteral("Viewing glare"), &Recipe::glareEnabled,
               QStringLiteral("Light scattering off the print surface, which is why a real print's "
                              "blacks are never as deep as the numbers suggest.")));
    body->addWidget(slider(QStringLiteral("Glare"), 0, 0.4, 0.03, 3, QStringLiteral("%"),
                           &Recipe::glareAmount, QString()));
    body->addWidget(slider(QStringLiteral("Curve gamma"), 0.5, 2, 1, 2, QString(), &Recipe::densityCurveGamma,
                           QStringLiteral("Development contrast of the negative itself: push and pull "
                                          "processing.")));
}

void FilmCharacterPanel::refresh()
{
    // A null stock makes both tests below false and hides both groups.
    const FilmStock *stock = document.currentFilmStock();
    const bool bw = stock && stock->channelModel == QLatin1String("bw");
    // The !bw keeps the two groups from showing together: a "bw" stock that also lists couplers
    // still gets the edge effects alone. Another stock without couplers gets neither group.
    const bool hasCouplers = stock && !bw && stock->dirCouplers.has_value();
    edge->setVisible(bw);
    couplers->setVisible(hasCouplers);
    // hasCouplers is tested first and is true only for a stock that has dirCouplers, so the
    // dereferences after it cannot meet a null pointer or an empty optional. A diffusion size of 0
    // hides this slider and leaves the rest of the group.
    couplerDiffusion->setVisible(hasCouplers && stock->dirCouplers->diffusionSizeUm > 0);
    // The camera file's detail stands in for the film's.
    const auto &camera = document.currentLook().recipe.cameraSharpness;
    // cameraSharpness has three states. Unset and false both mean the film's detail; true alone
    // greys out the sliders below.
    const bool cameraDetail = camera.has_value() && *camera;
    // These are greyed out and not hidden, and their recipe fields are left alone, so the settings
    // count again when the sharpness returns to Film. Edge width and coupler diffusion show the
    // same field and have to be handled alike.
    for (ParamSlider *p : {edgeWidth, couplerDiffusion, scatter})
        p->setEnabled(!cameraDetail);
}

// The panel has to outlive this call, as the section's refreshers and the reset link's slot hold
// its pointer.
void Inspector::buildFilmCharacter()
{
    (new FilmCharacterPanel(*this))->build();
}
