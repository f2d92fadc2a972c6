// Build step 22: Color, the print's balance in Film Edit: the enlarger's
// yellow and magenta filters, a neutral picker, the shadows' and highlights'
// own correction and the paper's pre-flash with its brightness mask.
#include "ui/inspector/InspectorPanel.h"
#include "ui/inspector/PrintReadouts.h"
#include "ui/inspector/RowPieces.h"

#include "document/Document.h"
#include "recipe/RecipeRanges.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"
#include "ui/TrimRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// Works in mired, a million divided by kelvin, where a filter's shift can simply be added. The
// slider's shown value is first turned back into the filter value. With a white balance of 5000 K,
// 200 mired, and a shift of 20, the sum is 220, which is 4545 K and reads "≈ 4,550 K".
QString filterKelvinText(std::optional<double> kelvin, double miredScale, double shownTemperature)
{
    // No reading without a known white balance; this also keeps the division below away from zero.
    if (!kelvin || *kelvin <= 0)
        return {};
    const double filter = controls::yellowFilter.fromShown(shownTemperature);
    const double mired = miredScale * filter + 1e6 / *kelvin;
    // 20 mired is 50,000 K. Below it the kelvin value runs away, and at zero or less it has no
    // meaning, so one open-ended text covers them all.
    if (mired <= 20)
        return QStringLiteral("≈ 50,000+ K");
    // Rounded to the nearest 50 K, so small slider moves do not suggest more precision than an
    // estimate has.
    const double k = std::round(1e6 / mired / 50) * 50;
    // The English locale gives the comma in "4,550" on any system, matching the fixed text above.
    return QStringLiteral("≈ %1 K").arg(QLocale(QLocale::English).toString(k, 'f', 0));
}

namespace {

// The Color section.
class ColourPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// The refresher at the end decides which rows show, so the rows are built here for color and
// black-and-white papers alike and merely hidden later.
void ColourPanel::build()
{
    Section *section = addSection(QStringLiteral("Color"), QString(), true);
    QVBoxLayout *layout = section->contentLayout();

    auto *neutralRow = new QWidget;
    auto *neutralLayout = new QHBoxLayout(neutralRow);
    neutralLayout->setContentsMargins(0, 0, 0, 0);
    neutralLayout->setSpacing(8);
    auto *neutralLabel = new QLabel(QStringLiteral("Balance on a neutral"));
    neutralLabel->setFont(theme::bodyFont());
    neutralLayout->addWidget(neutralLabel, 1);
    QToolButton *picker = pickerButton(QStringLiteral(
        "Print neutral picker: click it, then click something in the print that should print neutral grey or "
        "white. It winds the enlarger's yellow and magenta filters (Temperature and Tint) until that spot "
        "prints neutral, as a printer works a test strip. The film's color is left as it is. Escape "
        "cancels."));
    picker->setProperty("picker", QStringLiteral("print"));
    // clicked carries the new checked state, so a second click on the button turns the picker off
    // again.
    connect(picker, &QToolButton::clicked, this, [this](bool on) { document.setPickingPrintNeutral(on); });
    neutralLayout->addWidget(picker);
    layout->addWidget(neutralRow);

    // Builds the slider for either filter from its spec and a pointer to the recipe's field. The
    // spec is held by address, so it must outlive the slider: pass a lasting object from controls,
    // not a temporary.
    const auto filterSlider = [this](const ControlSpec &spec, double Recipe::*field) {
        return specSlider(
            [s = &spec] { return *s; }, [this, field] { return document.currentLook().recipe.*field; },
            [this, field](double v) { edit([field, v](Recipe &r) { r.*field = v; }); }, [] { return 0.0; });
    };
    ParamSlider *temperature = filterSlider(controls::yellowFilter, &Recipe::filterShiftY);
    // The ends are the filter's color and its opposite: blue to yellow here, green to magenta for
    // the tint.
    temperature->setTrack(QColor(66, 128, 232), QColor(240, 200, 52));
    // The text depends on the document's white balance and mired scale as well as on the slider,
    // and both are read afresh whenever it is formatted. It can therefore go stale while the
    // slider stands still.
    temperature->setFormat([this](double shown) {
        return filterKelvinText(document.whiteBalanceKelvin(), document.printFilterMiredScale(), shown);
    });
    refreshSliderAfterRenders(temperature);
    layout->addWidget(temperature);
    ParamSlider *tint = filterSlider(controls::magentaFilter, &Recipe::filterShiftM);
    tint->setTrack(QColor(72, 186, 92), QColor(222, 78, 200));
    layout->addWidget(tint);

    // Collected so that the refresher can hide the rows; it takes a copy, so both rows must be
    // added before it is made.
    std::vector<TrimRow *> colourRows;
    // This helper itself captures by reference and is used only within build. The handlers it
    // connects take field and row by value, because they run after build's locals are gone.
    const auto colourRow = [&](const QString &title, const QString &tip, CmyTriple Recipe::*field) {
        auto *row = new TrimRow(title, {QStringLiteral("C"), QStringLiteral("M"), QStringLiteral("Y")},
                                {QColor(50, 173, 230), QColor(255, 51, 179), QColor(255, 214, 10)},
                                ranges::shadowHighlightColour.min, ranges::shadowHighlightColour.max);
        row->setToolTip(tip);
        // The index follows the order of the letters given to the row: 0 is cyan, 1 magenta and
        // the last yellow. So a move of the second slider in "Shadow color" writes
        // shadowCMY.magenta alone. setValues below relies on the same order.
        connect(row, &TrimRow::valueChanged, this, [this, field](int index, double v) {
            edit([field, index, v](Recipe &r) {
                CmyTriple &c = r.*field;
                (index == 0 ? c.cyan : index == 1 ? c.magenta : c.yellow) = v;
            });
        });
        refreshers.push_back([this, row, field] {
            const CmyTriple &c = document.currentLook().recipe.*field;
            row->setValues(c.cyan, c.magenta, c.yellow);
        });
        layout->addWidget(row);
        colourRows.push_back(row);
    };
    colourRow(QStringLiteral("Shadow color"),
              QStringLiteral("Color correction weighted to the shadows only, in Kodak CC units."),
              &Recipe::shadowCMY);
    colourRow(QStringLiteral("Highlight color"),
              QStringLiteral("Color correction weighted to the highlights only, in Kodak CC units."),
              &Recipe::highlightCMY);

    // Pre-flash and its mask work on a black-and-white paper too, so they are not among the rows
    // the refresher hides.
    layout->addWidget(specSlider(
        [] { return controls::preflash; }, [this] { return document.currentLook().recipe.preflashExposure; },
        [this](double v) { edit([v](Recipe &r) { r.preflashExposure = v; }); }, [] { return 0.0; }));
    layout->addWidget(brightnessMask(
        true, QStringLiteral("Only where it is bright"),
        QStringLiteral(
            "Lays the flash only on the bright parts of the picture, by a mask of its brightness, so "
            "the midtones and shadows keep their full depth however far the slider goes. Range sets "
            "how bright a place must be, Feather how softly the mask comes in, Smoothness whether it "
            "follows broad areas or finer detail.")));
    auto *reset = new LinkButton(QStringLiteral("Reset color"));
    // Goes to a Document operation and not through edit, so what counts as color here is decided
    // there.
    connect(reset, &QPushButton::clicked, this, [this] { document.resetColour(); });
    layout->addWidget(reset);

    // Matches the section to the look: without film it disappears whole, and on a black-and-white
    // paper the neutral picker, both filters and the regional colors go while the pre-flash stays.
    // The note changes to say why.
    refreshers.push_back([this, section, neutralRow, picker, temperature, tint, colourRows] {
        section->setVisible(!document.currentLook().recipe.noFilm);
        const bool bw = document.isBlackAndWhitePrint();
        section->setNote(
            bw ? QStringLiteral("A black-and-white paper prints in silver, which has no color to "
                                "balance. Pre-flash still holds the highlights.")
               : QStringLiteral("Overall balance moves the enlarger's real filters. The regional "
                                "pair works in density, which a filter cannot do."));
        // The casts give the list a single element type; ParamSlider and QWidget pointers could
        // not be deduced together.
        for (QWidget *w : {static_cast<QWidget *>(temperature), static_cast<QWidget *>(tint), neutralRow})
            w->setVisible(!bw);
        for (TrimRow *row : colourRows)
            row->setVisible(!bw);
        {
            // Follows the document, so the button comes up when picking ends by other means,
            // without signaling a change of its own.
            const QSignalBlocker block(picker);
            picker->setChecked(document.pickers().printNeutral);
        }
        // The kelvin readout follows the white balance.
        temperature->setValue(temperature->value());
    });
}

// Heap-made for the same reason as the other panels: handlers and refreshers keep using the object
// after build.
void Inspector::buildColour()
{
    (new ColourPanel(*this))->build();
}
