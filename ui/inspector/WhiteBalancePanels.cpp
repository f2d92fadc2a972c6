// Build steps 9 and 10: the White Balance section (the white balance block
// and, in Film Edit, the lens filter) and Film Edit's Negative Exposure.
#include "ui/inspector/InspectorPanel.h"
#include "ui/inspector/PanelTexts.h"

#include "document/Document.h"
#include "film/FilmStock.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Used when at least one filter in the stock's list carries a Wratten number; a list with none
// gets the warming text below.
const QString colouredFilterTip =
    QStringLiteral("A colored filter on the lens, measured from Kodak's Wratten data. It passes its own "
                   "color and holds back the "
                   "rest: yellow, orange and red darken a blue sky progressively; red lightens skin and "
                   "darkens foliage; green does "
                   "the opposite; blue lightens skies and haze and deepens reds. Exposure is opened up by "
                   "the filter factor shown, "
                   "as a photographer would, so a gray card prints the same.");
const QString warmingFilterTip = QStringLiteral("A warming or conversion filter on the lens, measured from "
                                                "its maker's transmission curves (Kodak's Wratten "
                                                "81C, 85 and 85B, Tiffen's 812): the film sees the scene "
                                                "through it, wavelength by wavelength, with its own "
                                                "sensitivities. The 81C holds back blue and some green, a "
                                                "plain amber warmth; the 812 holds back violet and a "
                                                "little blue and lets blue and green through alike, so its "
                                                "warmth leans pink: both for daylight film's cool "
                                                "shade, overcast light and flash. The 85 and 85B hold back "
                                                "blue and much of the green and pass the red: they "
                                                "convert daylight for tungsten film, rated 5500 K to 3400 K "
                                                "and to 3200 K. Measured, both go further than "
                                                "rated, to about 3300 K and 2800 K, and a tungsten film's "
                                                "layers see the same: balanced for 3200 K, it takes "
                                                "daylight through the 85 a little cool and through the 85B a "
                                                "little warm. Kodak names the 85 for its tungsten "
                                                "stocks in daylight. On daylight film they warm strongly. "
                                                "Exposure is opened up by the filter factor shown, as "
                                                "a photographer would, so the picture keeps its brightness: "
                                                "for the 85 and 85B the factor in daylight, the "
                                                "light they are made for.");

} // namespace

// Builds one line of the filter list from the name, the optional Wratten number and the exposure
// factor. A factor of 4 reads as 4.0× and 2.0 stops, one of 1.5 as 1.5× and 0.6 stops. It stands
// outside the unnamed namespace, so other files can link to it.
QString lensFilterItemText(const QString &name, const QString &wratten, double factor)
{
    QString title = name;
    if (!wratten.isEmpty())
        title += QStringLiteral(", Wratten ") + wratten;
    // Stops are the base 2 logarithm of the factor. The clamp to 1 keeps a zero or a fraction from
    // giving minus infinity or negative stops; the factor itself is printed unclamped.
    return title + QStringLiteral(" · ") +
           QStringLiteral("%1×, %2 stops")
               .arg(QString::number(factor, 'f', 1),
                    QString::number(std::log2(std::max(1.0, factor)), 'f', 1));
}

namespace {

// The White Balance section.
class WhiteBalancePanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// Puts the shared white balance block first and the film's lens filter under it. Two refreshers
// follow, one for the filter and one for the section's note, since the first can return early.
void WhiteBalancePanel::build()
{
    Section *section = addSection(QStringLiteral("White Balance"),
                                  QStringLiteral("The light the RAW is balanced for."), true);
    section->contentLayout()->addWidget(whiteBalanceControls());

    auto *filter = new Choice(QStringLiteral("Filter"));
    filter->setObjectName(QStringLiteral("lensFilter"));
    // The None entry carries an empty id, which clears the optional instead of storing an empty
    // string. An unset lensFilter is therefore what this handler leaves for no filter.
    connect(filter, &Choice::chosen, this, [this](const QVariant &v) {
        const std::string id = v.toString().toStdString();
        edit([&](Recipe &r) {
            if (id.empty())
                r.lensFilter.reset();
            else
                r.lensFilter = id;
        });
    });
    section->contentLayout()->addWidget(filter);
    // Remembers which stock the list was filled for from one refresh to the next. It is shared
    // because a lambda's own captures are const, and copies of the refresher must go on seeing the
    // same name.
    auto listed = std::make_shared<QString>();
    refreshers.push_back([this, filter, listed] {
        const FilmStock *stock = document.currentFilmStock();
        // The filter needs a film stock that offers some and a recipe that uses film. The null
        // test comes first, as the list is read through the pointer.
        const bool shown = stock && !stock->lensFilters.empty() && !document.currentLook().recipe.noFilm;
        filter->setVisible(shown);
        if (!shown)
            return;
        // Refills the list only when the stock's name differs from the last one, so an ordinary
        // refresh leaves the items alone. The name is the whole key: filters altered under an
        // unchanged name would not be picked up.
        if (stock->stock != *listed) {
            *listed = stock->stock;
            filter->clear();
            filter->addItem(QStringLiteral("None"), QString());
            bool wratten = false;
            for (const LensFilter &f : stock->lensFilters) {
                filter->addItem(lensFilterItemText(f.name, f.wratten, f.factor), f.id);
                wratten = wratten || !f.wratten.isEmpty();
            }
            filter->setToolTip(wratten ? colouredFilterTip : warmingFilterTip);
        }
        // Runs on each refresh, not just after a refill, because the recipe's filter can change
        // while the stock stays. It comes after the refill so the id is set against the new
        // stock's items; an unset filter goes back to None.
        const auto &chosen = document.currentLook().recipe.lensFilter;
        filter->setValue(chosen ? QString::fromStdString(*chosen) : QString());
    });
    // Kept apart from the refresher above, which stops when the filter is hidden. RAW Edit hides
    // it, and that is just when this note has to change.
    refreshers.push_back([this, section] {
        section->setNote(
            document.currentLook().recipe.noFilm
                ? QStringLiteral("The light the RAW is balanced for.")
                : QStringLiteral("The light the film sees: the RAW balanced for it before the film is "
                                 "exposed. Film reference is the light the film is balanced for."));
    });
}

void Inspector::buildWhiteBalance()
{
    (new WhiteBalancePanel(*this))->build();
}

namespace {

// The Negative Exposure section.
class ExposurePanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

void ExposurePanel::build()
{
    Section *section = addSection(QStringLiteral("Negative Exposure"),
                                  QStringLiteral("How much light the film received."), true);
    QVBoxLayout *layout = section->contentLayout();
    const QString autoTip = QStringLiteral("Meters the frame and sets the Exposure slider to it: the median "
                                           "is pulled most of the way to an 18% gray, "
                                           "but never so far that the brightest tones run past the stock's "
                                           "highlight headroom. Move the slider to take "
                                           "over from there; that turns the auto off.");
    auto *autoRow = new ToggleRow(QStringLiteral("Auto exposure"));
    autoRow->setToolTip(autoTip);
    // Turning the auto off copies the metered value into exposureEV, so the exposure stays where
    // the meter had put it: metered at 0.7, the slider carries on from 0.7. The test of
    // r.autoExposure keeps an off toggle from overwriting a value when the auto is off already, as
    // after the slider was moved. Without a metered value exposureEV stays as it was.
    connect(autoRow, &ToggleRow::toggled, this, [this](bool on) {
        edit([&](Recipe &r) {
            if (!on && r.autoExposure && document.meteredExposureNow())
                r.exposureEV = *document.meteredExposureNow();
            r.autoExposure = on;
        });
    });
    layout->addWidget(autoRow);
    auto *exposure = new ParamSlider(QStringLiteral("Exposure"), -5, 5, 0, 2, QStringLiteral(" EV"));
    exposure->setTip(
        QStringLiteral("Moves the scene along the film's characteristic curve. Overexposing a color "
                       "negative lifts shadow detail and desaturates; underexposing crushes it."));
    // Both fields change in one edit. Were autoExposure left on, the refresher would go on showing
    // the metered value over the one just chosen.
    connect(exposure, &ParamSlider::valueChanged, this, [this](double v) {
        edit([v](Recipe &r) {
            r.exposureEV = v;
            r.autoExposure = false;
        });
    });
    layout->addWidget(exposure);
    auto *reset = new LinkButton(QStringLiteral("Reset exposure"));
    connect(reset, &QPushButton::clicked, this, [this] { document.resetExposure(); });
    layout->addWidget(reset);
    refreshers.push_back([this, section, autoRow, autoTip, exposure] {
        const Recipe &r = document.currentLook().recipe;
        // Plain Exposure needs both a positive stock and a current film stock; otherwise the title
        // says negative.
        section->setTitle(document.isPositiveStock() && document.currentFilmStock()
                              ? QStringLiteral("Exposure")
                              : QStringLiteral("Negative Exposure"));
        section->setVisible(!r.noFilm);
        autoRow->setChecked(r.autoExposure);
        autoRow->setToolTip(autoTip);
        const auto &metered = document.meteredExposureNow();
        // Shows the metered value only while the auto is on and a value exists. Auto on with
        // nothing metered yet falls back to the stored exposureEV, so the optional is never read
        // empty.
        exposure->setValue(r.autoExposure && metered ? *metered : r.exposureEV);
    });
    // Takes no argument, so it should stay directly after the push_back above: a refresher pushed
    // between them would become the last one.
    refreshLastAfterRenders();
}

void Inspector::buildExposure()
{
    (new ExposurePanel(*this))->build();
}
