// The Tone and White Balance sections of the grading panel: spec sliders in
// the panel's vocabulary, mapped like the develop panel's print controls.

#include "motion/MotionDocument.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/motion/MotionInspector.h"

#include <QVBoxLayout>

#include <cmath>

// Each slider is made from functions and not from values: one returns its spec, one reads the
// recipe and one writes it. The document stays the single holder of the numbers.
void MotionInspector::buildTone()
{
    auto *section = new Section(QStringLiteral("Tone"),
                                QStringLiteral("The print: paper grade and lightness moves, as in Stills."),
                                true, content);
    content->layout()->addWidget(section);
    QVBoxLayout *rows = section->contentLayout();

    // Writes one field of the recipe through the edit path.
    const auto setter = [this](double Recipe::*field) {
        // The field pointer is copied into the closure, because the slider calls it long after
        // this function and its locals are gone.
        return [this, field](double stored) {
            edit([field, stored](MotionLook &l) { l.recipe.*field = stored; });
        };
    };
    // Looks up the current look at each call, so the value read belongs to whichever look is
    // current then.
    const auto getter = [this](double Recipe::*field) {
        return [this, field] { return document->currentLook().recipe.*field; };
    };
    // The paper-grade spec of the current film: its softest grade, 180 when it
    // has none (controls::contrast takes 180 for one not above 115 too).
    const auto contrastSpec = [this] {
        // The tests run from left to right, each one making the next legal. The finite test is
        // needed because infinity would pass the comparison with 115. A softest grade of 160 is
        // used as it is; 100, NaN or infinity give 180.
        const FilmStock *f = document->currentFilmStock();
        const float softest =
            f && f->gradeSoftest && std::isfinite(*f->gradeSoftest) && *f->gradeSoftest > 115.0f
                ? *f->gradeSoftest
                : 180.0f;
        return controls::contrast(softest);
    };

    rows->addWidget(specSlider([] { return controls::brightness; }, getter(&Recipe::brightness),
                               setter(&Recipe::brightness)));
    // The spec is a function because its range depends on the film, which can change after the
    // slider is made. The document's default grade is passed as a function for the same reason: it
    // is worked out when asked for.
    rows->addWidget(specSlider(contrastSpec, getter(&Recipe::grade), setter(&Recipe::grade),
                               [this] { return document->defaultGrade(); }));
    rows->addWidget(
        specSlider([] { return controls::shadows; }, getter(&Recipe::shadows), setter(&Recipe::shadows)));
    rows->addWidget(specSlider([] { return controls::highlights; }, getter(&Recipe::highlights),
                               setter(&Recipe::highlights)));
    auto *reset = new LinkButton(QStringLiteral("Reset tone"));
    rows->addWidget(reset);
    connect(reset, &LinkButton::clicked, this, [this] { document->resetTone(); });
}

// Temperature edits the yellow filter shift and tint the magenta one. The widgets are kept in
// variables because the refresher shows or hides the three together.
void MotionInspector::buildColour()
{
    auto *section = new Section(QStringLiteral("White Balance"), QString(), true, content);
    content->layout()->addWidget(section);
    QVBoxLayout *rows = section->contentLayout();

    ParamSlider *temperature = specSlider(
        [] { return controls::yellowFilter; }, [this] { return document->currentLook().recipe.filterShiftY; },
        [this](double v) { edit([v](MotionLook &l) { l.recipe.filterShiftY = v; }); });
    ParamSlider *tint =
        specSlider([] { return controls::magentaFilter; },
                   [this] { return document->currentLook().recipe.filterShiftM; },
                   [this](double v) { edit([v](MotionLook &l) { l.recipe.filterShiftM = v; }); });
    auto *reset = new LinkButton(QStringLiteral("Reset color"));
    rows->addWidget(temperature);
    rows->addWidget(tint);
    rows->addWidget(reset);
    connect(reset, &LinkButton::clicked, this, [this] { document->resetColour(); });

    // On black-and-white paper the controls are hidden and the note says why. The filter shifts in
    // the recipe are not touched here, so the sliders come back with their values when a color
    // paper is chosen again.
    refreshers.push_back([this, section, temperature, tint, reset] {
        const bool silver = document->printsOnBlackAndWhitePaper();
        section->setNote(
            silver ? QStringLiteral("A black-and-white paper prints in silver, which has no color to "
                                    "balance.")
                   : QStringLiteral("Corrected the way a lab would: with the enlarger's filters. A "
                                    "clip shot at a fixed 5500 K under tungsten goes orange, as "
                                    "daylight film does."));
        // The casts give the list one element type; without them the loop could not deduce it from
        // the differing widget classes.
        for (QWidget *w : {static_cast<QWidget *>(temperature), static_cast<QWidget *>(tint),
                           static_cast<QWidget *>(reset)})
            w->setVisible(!silver);
    });
}
