// Build step 14: Effects. Clarity and Punch go through the edit path and so
// follow a selected mask; the polarizer and the local contrast belong to the
// picture and hide while a mask is edited.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The Effects section.
class EffectsPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    // Makes the controls once, in screen order. The refreshers registered along the way later set
    // values, visibility and enabled state again from the recipe, so nothing here is rebuilt when
    // the picture or its settings change.
    void build() override;

private:
    void buildPolarizer(QVBoxLayout *layout);
    void buildLocalContrast(QVBoxLayout *layout);
    // Binds one slider to one LocalContrast field through a pointer to member, with the upper end
    // fixed at 100. An empty enabled function means the slider is not greyed out from here;
    // otherwise the function is asked again at each refresh.
    void pictureSlider(QVBoxLayout *layout, const QString &name, double min, double defaultValue,
                       double LocalContrast::*field, const QString &tip,
                       std::function<bool(const Recipe &)> enabled);
    void buildReset(QVBoxLayout *layout);
};

} // namespace

void EffectsPanel::build()
{
    Section *section = addSection(
        QStringLiteral("Effects"),
        QStringLiteral("Clarity, Punch, and the shadows', midtones' and highlights' own contrast."), true);
    QVBoxLayout *layout = section->contentLayout();
    buildPolarizer(layout);
    layout->addWidget(
        slider(QStringLiteral("Clarity"), -100, 100, 0, 0, QString(), &Recipe::clarity,
               QStringLiteral(
                   "Micro contrast: crisper fine detail and texture in the midtones, such as brick, bark, "
                   "fabric, hair and clouds, at the picture's resolution. Strong edges get no halo and "
                   "noise or grain is not sharpened, and the deepest shadows and brightest highlights are "
                   "left alone. Below zero it softens fine contrast. It works on the scene's light, before "
                   "the film or the RAW's develop, so the film renders the detail it brings out.")));
    layout->addWidget(
        slider(QStringLiteral("Punch"), 0, 100, 0, 0, QString(), &Recipe::punch,
               QStringLiteral(
                   "Clarity's strong sibling: the gritty, carved look of a detail extractor. Texture and "
                   "edges pop and skies and forms take shape, at two scales at once. A little goes a long "
                   "way; it works before the film or the RAW's develop, as Clarity does.")));
    buildLocalContrast(layout);
    buildReset(layout);
}

// The polarizer belongs to the picture and hides while a mask is edited.
void EffectsPanel::buildPolarizer(QVBoxLayout *layout)
{
    auto *polarizer = new ParamSlider(QStringLiteral("Polarizer"), 0, 100, 0, 0, QString());
    polarizer->setTip(QStringLiteral(
        "As a polarizing filter turned on the lens: a blue sky goes a deeper, darker blue (up to nearly "
        "three "
        "stops) while white clouds stay white, the haze clears so the whole scene gains contrast and color, "
        "and the glare on leaves, water, glass and paint comes off so their color shows. It works on the "
        "light before the film or the RAW's develop. In RAW Edit and in Film Edit."));
    polarizer->setTrack(QColor(128, 128, 128), QColor(29, 78, 216));
    // The write goes through edit(), which follows a selected mask. The value stays on the picture
    // because the refresher below hides the slider for as long as a mask is edited.
    connect(polarizer, &ParamSlider::valueChanged, this,
            [this](double v) { edit([v](Recipe &r) { r.polarizer = v; }); });
    layout->addWidget(polarizer);
    auto *halo = new ParamSlider(QStringLiteral("Polarizer halo reduction"), 0, 100, 0, 0, QString());
    halo->setTip(QStringLiteral(
        "Takes away the bright glow that can show round branches, roofs, wires and hills once the sky is "
        "darkened: the light rim between them and the sky is darkened along with the sky. Cloud edges are "
        "left "
        "alone. It does nothing while the Polarizer is at zero."));
    halo->setTrack(QColor(229, 231, 235), QColor(29, 78, 216));
    connect(halo, &ParamSlider::valueChanged, this,
            [this](double v) { edit([v](Recipe &r) { r.polarizerHalo = v; }); });
    layout->addWidget(halo);
    // One refresher serves both sliders because the halo's enabled state depends on the
    // polarizer's value. The slider pointers are captured by value, since the local variables are
    // gone by the time it runs.
    refreshers.push_back([this, polarizer, halo] {
        // Reads the picture's recipe, not editedRecipe(), so the sliders hold the picture's values
        // even while they are hidden under a mask.
        const Recipe &r = document.currentLook().recipe;
        const bool mask = maskEdited();
        polarizer->setValue(r.polarizer);
        halo->setValue(r.polarizerHalo);
        polarizer->setVisible(!mask);
        halo->setVisible(!mask);
        // At polarizer 0 the halo slider is greyed out but its field is left alone: with a
        // polarizer of 40 and a halo of 25, taking the polarizer to 0 and back leaves the halo at
        // 25.
        halo->setEnabled(r.polarizer > 0);
    });
}

// The local contrast is the picture's own: written straight to the
// Document's recipe, never into a mask.
void EffectsPanel::pictureSlider(QVBoxLayout *layout, const QString &name, double min, double defaultValue,
                                 double LocalContrast::*field, const QString &tip,
                                 std::function<bool(const Recipe &)> enabled)
{
    auto *s = new ParamSlider(name, min, 100, defaultValue, 0, QString());
    s->setTip(tip);
    // The slot keeps only the pointer to member and fetches the recipe when the slider moves. A
    // recipe copied at build time would put back old values of the other settings.
    connect(s, &ParamSlider::valueChanged, this, [this, field](double v) {
        Recipe r = document.currentLook().recipe;
        r.localContrast.*field = v;
        document.setRecipe(r);
    });
    refreshers.push_back([this, s, field, enabled] {
        const Recipe &r = document.currentLook().recipe;
        s->setValue(r.localContrast.*field);
        s->setVisible(!maskEdited());
        // An empty std::function tests false here. Calling it without the test would throw
        // std::bad_function_call.
        if (enabled)
            s->setEnabled(enabled(r));
    });
    layout->addWidget(s);
}

void EffectsPanel::buildLocalContrast(QVBoxLayout *layout)
{
    const auto amount = [&](const char *name, double LocalContrast::*field, const char *tip) {
        pictureSlider(layout, QString::fromUtf8(name), -100, 0, field, QString::fromUtf8(tip), {});
    };
    // Radii run from 0 to 100 with 50 as the default. Each caller gives a test on the setting the
    // radius belongs to, so the radius is greyed out while that setting is 0 and has nothing to
    // spread.
    const auto radius = [&](const char *name, double LocalContrast::*field, const char *tip,
                            std::function<bool(const Recipe &)> enabled) {
        pictureSlider(layout, QString::fromUtf8(name), 0, 50, field, QString::fromUtf8(tip),
                      std::move(enabled));
    };
    const char *spread = "How far %1 spreads round each area: left, small and close detail; right, broad "
                         "shapes and the light across them. 50 is the usual.";
    // c_str() points into these strings, so they have to live until the radius() calls below have
    // turned the text into a QString, which holds its own copy.
    const std::string shadowSpread = QString::fromLatin1(spread).arg("Shadow contrast").toStdString();
    const std::string midSpread = QString::fromLatin1(spread).arg("Midtone contrast").toStdString();
    const std::string highSpread = QString::fromLatin1(spread).arg("Highlight contrast").toStdString();
    // Clarity itself belongs to Recipe and not to LocalContrast, so the test reads r.clarity while
    // the slider writes localContrast.clarityRadius. A negative Clarity counts as in use too: -20
    // leaves the radius enabled.
    radius(
        "Clarity radius", &LocalContrast::clarityRadius,
        "How far Clarity spreads round each detail. Left keeps it to the finest texture; right reaches out "
        "to broader shapes, toward a softer, wider contrast. 50 is the usual.",
        [](const Recipe &r) { return r.clarity != 0; });
    radius("Punch radius", &LocalContrast::punchRadius,
           "How far Punch spreads. Left, a tight, gritty detail; right, broad carved shapes and skies. 50 is "
           "the usual.",
           [](const Recipe &r) { return r.punch != 0; });
    amount(
        "Shadow contrast", &LocalContrast::shadows,
        "The local contrast in the dark tones alone: right gives the shade depth and shape (bark, folds, a "
        "face in shadow) without lifting or crushing it; left softens it. The midtones and highlights are "
        "left as they are.");
    radius("Shadow contrast radius", &LocalContrast::shadowsRadius, shadowSpread.c_str(),
           [](const Recipe &r) { return r.localContrast.shadows != 0; });
    amount(
        "Midtone contrast", &LocalContrast::midtones,
        "The local contrast in the middle tones, at a broader scale than Clarity: forms and surfaces stand "
        "out, skin and walls take shape. Left flattens them gently.");
    radius("Midtone contrast radius", &LocalContrast::midtonesRadius, midSpread.c_str(),
           [](const Recipe &r) { return r.localContrast.midtones != 0; });
    amount(
        "Highlight contrast", &LocalContrast::highlights,
        "The local contrast in the bright tones alone: clouds, snow, a lit wall or a white shirt get their "
        "texture and depth back. Left softens them.");
    radius("Highlight contrast radius", &LocalContrast::highlightsRadius, highSpread.c_str(),
           [](const Recipe &r) { return r.localContrast.highlights != 0; });
    amount(
        "Fine details", &LocalContrast::fine,
        "The strongest fine edges made crisper: the outlines of branches, hair, lettering and architecture, "
        "at the picture's finest scale, while faint texture and noise are left alone. Left softens those "
        "edges.");
}

void EffectsPanel::buildReset(QVBoxLayout *layout)
{
    // Two edits in a row: the first through the edit path (a selected
    // mask's own Clarity and Punch), the second on the picture's local
    // contrast. The Document's history is still open for the second, so
    // the reset is one undo step.
    auto *reset = new LinkButton(QStringLiteral("Reset Effects"));
    // Clears Clarity and Punch, the four local contrast amounts and the five radii. The polarizer
    // and its halo reduction are not touched.
    connect(reset, &QPushButton::clicked, this, [this] {
        edit([](Recipe &r) {
            r.clarity = 0;
            r.punch = 0;
        });
        // The recipe is read after the edit above, not before it. With no mask selected that edit
        // changed this same recipe, and an older copy would write the previous Clarity and Punch
        // back.
        Recipe r = document.currentLook().recipe;
        // A default-constructed LocalContrast supplies the reset values, so the defaults are not
        // repeated here. The fields are copied one at a time; a field added to LocalContrast needs
        // its own line to be reset.
        const LocalContrast fresh;
        r.localContrast.shadows = fresh.shadows;
        r.localContrast.midtones = fresh.midtones;
        r.localContrast.highlights = fresh.highlights;
        r.localContrast.fine = fresh.fine;
        r.localContrast.clarityRadius = fresh.clarityRadius;
        r.localContrast.punchRadius = fresh.punchRadius;
        r.localContrast.shadowsRadius = fresh.shadowsRadius;
        r.localContrast.midtonesRadius = fresh.midtonesRadius;
        r.localContrast.highlightsRadius = fresh.highlightsRadius;
        document.setRecipe(r);
    });
    layout->addWidget(reset);
    refreshers.push_back([this, reset] {
        // Clarity and Punch are taken from whatever is being edited, the mask or the picture, and
        // the local contrast from the picture, matching the two places the click writes to.
        const Recipe &edited = editedRecipe();
        const LocalContrast &lc = document.currentLook().recipe.localContrast;
        // Only amounts are tested. A radius moved away from 50 does not bring the link up by
        // itself; its slider is greyed out anyway while its amount is 0.
        reset->setVisible(edited.clarity != 0 || edited.punch != 0 || lc.shadows != 0 || lc.midtones != 0 ||
                          lc.highlights != 0 || lc.fine != 0);
    });
}

// The panel is made on the heap and not deleted here: its connections and refreshers capture it
// and run after build() has returned, so it has to live as long as they can be called.
void Inspector::buildLocalEffects()
{
    (new EffectsPanel(*this))->build();
}
