// The Film & Paper and Exposure sections of the grading panel.

#include "film/StockCatalogue.h"
#include "motion/MotionDocument.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/motion/MotionInspector.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Puts a new section at the end of the content widget's layout and hands it back to be filled. The
// content widget is the section's parent, so Qt deletes the section with it. It must already have
// a layout, because the pointer is used without a check.
Section *addSection(QWidget *content, const QString &title, const QString &note, bool open)
{
    auto *section = new Section(title, note, open, content);
    content->layout()->addWidget(section);
    return section;
}

// A filter named Yellow with the number 8 becomes "Yellow, Wratten 8". One without a number keeps
// its bare name, so no dangling comma appears.
QString filterTitle(const LensFilter &filter)
{
    QString title = filter.name;
    if (!filter.wratten.isEmpty())
        title += QStringLiteral(", Wratten ") + filter.wratten;
    return title;
}

} // namespace

// Creates the rows once, then leaves all later updating to the refresher pushed at the end. The
// handlers write to the document and don't touch the widgets; the refresher reads the document
// back and sets values and visibility.
void MotionInspector::buildStocks()
{
    Section *section = addSection(
        content, QStringLiteral("Film & Paper"),
        QStringLiteral("The look is the film's and the paper's spectral data, baked into the clip's colors."),
        true);
    QVBoxLayout *rows = section->contentLayout();
    const FilmPack &pack = document->pack();

    // Both pickers get their lists here, once. The refresher only selects an entry in them, it
    // doesn't refill them.
    auto *film = new StockPicker(QStringLiteral("Film"), stockCatalogue(pack.filming, true));
    auto *print = new ToggleRow(QStringLiteral("Print on paper"));
    print->setToolTip(
        QStringLiteral("Off reads the developed film straight off a light table, the way a slide is "
                       "viewed. Slide stocks default to that."));
    auto *paper = new StockPicker(QStringLiteral("Paper"), stockCatalogue(pack.printing, false));
    auto *reference = new LinkButton(QStringLiteral("Use this film's reference paper"));
    rows->addWidget(film);
    rows->addWidget(print);
    rows->addWidget(paper);
    rows->addWidget(reference);

    // A film change goes through the document's own setFilm, unlike the rows below, which write a
    // recipe field through edit.
    connect(film, &Choice::chosen, this,
            [this](const QVariant &id) { document->setFilm(id.toString().toStdString()); });
    // The switch is the inverse of the stored flag: on means print, so scanFilm becomes false.
    connect(print, &ToggleRow::toggled, this,
            [this](bool on) { edit([on](MotionLook &l) { l.recipe.scanFilm = !on; }); });
    connect(paper, &Choice::chosen, this, [this](const QVariant &id) {
        edit([id](MotionLook &l) { l.recipe.printStock = id.toString().toStdString(); });
    });
    // The film is looked up at the click, not when the panel is built, so the link follows
    // whichever film is current by then. With no film the click does nothing. The paper's name is
    // copied into a string first, so the edit holds no pointer into the stock.
    connect(reference, &LinkButton::clicked, this, [this] {
        const FilmStock *stock = document->currentFilmStock();
        if (!stock)
            return;
        const std::string target = stock->targetPrint.toStdString();
        edit([target](MotionLook &l) { l.recipe.printStock = target; });
    });

    // Captures the widgets as plain pointers, so it must not run once they are deleted. The look,
    // film and pack are fetched anew at each run and not kept between runs.
    refreshers.push_back([this, film, print, paper, reference] {
        const MotionLook &look = document->currentLook();
        const FilmStock *f = document->currentFilmStock();
        const bool p = document->printsOnPaper();
        film->setValue(QString::fromStdString(look.recipe.filmStock));
        print->setChecked(p);
        // An instant film is its own print. A slide film keeps the switch
        // too, so printing that was switched off can be switched on again.
        print->setVisible(!f || !f->isInstant());
        // Only the visibility depends on printing. The picker's value is set even while it is
        // hidden, so it is right when paper is switched back on.
        paper->setVisible(p);
        const QString printStock = QString::fromStdString(look.recipe.printStock);
        paper->setValue(printStock);
        const FilmPack &pack = document->pack();
        // Offers the link only where clicking it would change something and the result can be
        // selected: a film is known, it is printed on paper, it names a reference paper, that
        // paper is not already chosen, and the pack has it. If the film names paper A and the
        // recipe holds B, the link shows; once the recipe holds A, it hides. The test of f must
        // stay first, as the later ones read through it.
        reference->setVisible(f && p && !f->targetPrint.isEmpty() && f->targetPrint != printStock &&
                              std::any_of(pack.printing.begin(), pack.printing.end(),
                                          [f](const StockInfo &s) { return s.stock == f->targetPrint; }));
    });
}

// Auto exposure and the slider share two recipe fields: autoExposure says who is in charge, and
// exposureEV holds the manual value. The metered value stays in the document and enters the recipe
// only when the switch is turned off.
void MotionInspector::buildExposure()
{
    Section *section = addSection(content, QStringLiteral("Negative Exposure"), QString(), true);
    QVBoxLayout *rows = section->contentLayout();

    auto *autoExposure = new ToggleRow(QStringLiteral("Auto exposure"));
    autoExposure->setToolTip(QStringLiteral("Keeps the clip's brightest tones inside the film's highlight "
                                            "latitude, metered once across the whole "
                                            "clip so exposure never moves within it. It only ever pulls "
                                            "exposure down: a negative has stops to spare "
                                            "and prints as shot, a slide keeps about one and a half stops "
                                            "above gray and is pulled down as far as it "
                                            "needs — what a slide shooter metering for the highlights would "
                                            "do. Move the slider to take over from "
                                            "there; that turns the auto off."));
    auto *exposure = new ParamSlider(QStringLiteral("Exposure"), -4, 4, 0, 2, QStringLiteral(" EV"));
    exposure->setTip(QStringLiteral(
        "Moves the scene along the film's characteristic curve, as if the aperture had been different: "
        "overexposing a color negative opens the shadows and softens color, underexposing crushes them; a "
        "slide "
        "runs out of highlights first."));
    QLabel *readout = readoutLabel();
    auto *filter = new Choice(QStringLiteral("Filter"));
    auto *reset = new LinkButton(QStringLiteral("Reset exposure"));
    rows->addWidget(autoExposure);
    rows->addWidget(exposure);
    rows->addWidget(readout);
    rows->addWidget(filter);
    rows->addWidget(reset);

    // Switching off copies the metered value into the recipe, so the exposure stays where the auto
    // had put it. With a metered value of -0.75 and a stored 0, switching off stores -0.75. If
    // nothing has been metered, the stored value stands. Switching on leaves exposureEV alone.
    connect(autoExposure, &ToggleRow::toggled, this, [this](bool on) {
        const std::optional<double> metered = document->meteredExposure();
        edit([on, metered](MotionLook &l) {
            if (!on && metered)
                l.recipe.exposureEV = *metered;
            l.recipe.autoExposure = on;
        });
    });
    // Both fields change in one edit. If autoExposure stayed on, the refresher would put the
    // slider back to the metered value.
    connect(exposure, &ParamSlider::valueChanged, this, [this](double ev) {
        edit([ev](MotionLook &l) {
            l.recipe.exposureEV = ev;
            l.recipe.autoExposure = false;
        });
    });
    // The "None" entry carries an empty id. It is stored as no filter at all, not as a filter with
    // an empty name.
    connect(filter, &Choice::chosen, this, [this](const QVariant &data) {
        const QString id = data.toString();
        edit([id](MotionLook &l) {
            if (id.isEmpty())
                l.recipe.lensFilter.reset();
            else
                l.recipe.lensFilter = id.toStdString();
        });
    });
    connect(reset, &LinkButton::clicked, this, [this] { document->resetExposure(); });

    // Remembers which film the filter list was last filled for. It has to outlive this function
    // and keep its value from one refresh to the next, and the refresher is not mutable, so the
    // string is held through a shared pointer.
    auto filledFor = std::make_shared<QString>();
    refreshers.push_back([this, section, autoExposure, exposure, readout, filter, filledFor] {
        const Recipe &r = document->currentLook().recipe;
        const FilmStock *f = document->currentFilmStock();
        // With no current film the title falls back to the negative wording.
        section->setTitle(f && f->isPositive() ? QStringLiteral("Exposure")
                                               : QStringLiteral("Negative Exposure"));
        const video::LogType format = document->effectiveFormat();
        // Both texts go into one arg call, which fills the two places in a single pass, so a
        // percent sign inside the first text can't be taken for a placeholder.
        section->setNote(
            QStringLiteral("How much light the film received. Expose for an 18% gray at %1's %2 and 0 "
                           "here prints it as mid-gray.")
                .arg(QString::fromStdString(video::logTypeFamilyName(format)),
                     QString::fromStdString(video::middleGreyText(format))));
        autoExposure->setChecked(r.autoExposure);
        const std::optional<double> &metered = document->meteredExposure();
        // While auto is on and a metered value exists, the slider shows that value and not the
        // stored one. With -0.5 metered and 1 stored it reads -0.5, and the recipe still holds 1.
        // Before metering has given a result it shows the stored value.
        exposure->setValue(r.autoExposure && metered ? *metered : r.exposureEV);

        readout->setVisible(r.autoExposure);
        // The order matters: a running metering is reported first, so a value that is already
        // there is not presented as the result. The later branches read the value through the
        // optional and rely on the missing case having been dealt with.
        if (document->isMetering())
            readout->setText(QStringLiteral("Metering the clip…"));
        else if (!metered)
            readout->setText(QStringLiteral("Meters when a clip is open"));
        else if (*metered != 0)
            readout->setText(QStringLiteral("Pulled %1 EV to hold the clip's highlights")
                                 .arg(QString::asprintf("%+.2f", *metered)));
        else
            readout->setText(QStringLiteral("The clip fits this film's highlights as shot"));

        // A film without filters hides the row and ends the refresh here, so the code below can
        // use f without a check. Anything that must run for all films belongs above this point.
        const bool hasFilters = f && !f->lensFilters.empty();
        filter->setVisible(hasFilters);
        if (!hasFilters)
            return;
        // Refills the list only when the film differs from the one it was filled for. Going from a
        // film with filters to one without and back again keeps the list, since the early return
        // leaves the remembered name alone.
        if (f->stock != *filledFor) {
            *filledFor = f->stock;
            filter->clear();
            filter->addItem(QStringLiteral("None"), QString());
            bool wratten = false;
            for (const LensFilter &lf : f->lensFilters) {
                // A filter factor is a multiple of the light, so its base-2 logarithm gives stops:
                // factor 2 is 1.0 stop, factor 3 about 1.6. Factors below 1 count as 1 here, which
                // gives 0 stops and keeps zero or negative numbers out of the logarithm.
                const double stops = std::log2(std::max(1.0, double(lf.factor)));
                filter->addItem(
                    filterTitle(lf) + QStringLiteral(" · ") +
                        QStringLiteral("%1×, %2 stops").arg(lf.factor, 0, 'f', 1).arg(stops, 0, 'f', 1),
                    lf.id);
                // A single filter with a Wratten number is enough to give the whole list the
                // colored-filter tooltip.
                wratten = wratten || !lf.wratten.isEmpty();
            }
            filter->setToolTip(
                wratten
                    ? QStringLiteral(
                          "A colored filter on the lens, measured from Kodak's Wratten data. It passes its "
                          "own "
                          "color and holds back the rest: yellow, orange and red darken a blue sky "
                          "progressively; "
                          "red lightens skin and darkens foliage; green does the opposite; blue lightens "
                          "skies "
                          "and haze and deepens reds. Exposure is opened up by the filter factor shown, as a "
                          "photographer would, so a gray card prints the same.")
                    : QStringLiteral(
                          "A warming or conversion filter on the lens, measured from its maker's "
                          "transmission "
                          "curves (Kodak's Wratten 81C, 85 and 85B, Tiffen's 812): the film sees the scene "
                          "through "
                          "it, wavelength by wavelength, with its own sensitivities. The 81C holds back blue "
                          "and "
                          "some green, a plain amber warmth; the 812 holds back violet and a little blue and "
                          "lets "
                          "blue and green through alike, so its warmth leans pink: both for daylight film's "
                          "cool "
                          "shade, overcast light and flash. The 85 and 85B hold back blue and much of the "
                          "green and "
                          "pass the red: they convert daylight for tungsten film, rated 5500 K to 3400 K and "
                          "to "
                          "3200 K. Measured, both go further than rated, to about 3300 K and 2800 K, and a "
                          "tungsten film's layers see the same: balanced for 3200 K, it takes daylight "
                          "through the "
                          "85 a little cool and through the 85B a little warm. Kodak names the 85 for its "
                          "tungsten "
                          "stocks in daylight. On daylight film they warm strongly. Exposure is opened up by "
                          "the "
                          "filter factor shown, as a photographer would, so the picture keeps its "
                          "brightness: for "
                          "the 85 and 85B the factor in daylight, the light they are made for."));
        }
        // Must come after the refill, so that the entry to select exists. No filter in the recipe
        // becomes an empty id, which matches the "None" entry.
        filter->setValue(QString::fromStdString(r.lensFilter.value_or(std::string())));
    });
}
