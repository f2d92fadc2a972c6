// Build step 8: Film & Paper, where Film Edit starts: the film and its
// format, its exposure, how the developed film becomes a picture (printed,
// scanned or on a light table), the corrections in clicks, the paper, the
// couplers and Randomize. The film choice and Randomize act on the picture's
// own recipe through the Document; the rest goes through the edit path.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "film/FilmPack.h"
#include "film/FilmStock.h"
#include "film/ScanRoutes.h"
#include "film/Scanners.h"
#include "film/StockCatalogue.h"
#include "platform/AppSettings.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"
#include "ui/inspector/ButtonInPlace.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// One line of the correction grid: what to show, which ScanCorrection field it changes and how
// far. The field is a pointer to member, so a single slot in buildCorrections() serves all the
// rows.
struct CorrectionRow {
    const char *label;
    QColor colour;
    int ScanCorrection::*field;
    int limit;
    const char *tip;
};

// The order here is the order of the rows on screen, and a further row needs only an entry here
// and its ScanCorrection field. By the tips, the 18 clicks of density come to a stop and a half
// (18 / 12) and the 18 of contrast to 90 ISO-R points (18 x 5).
const CorrectionRow correctionRows[] = {
    {"Density", QColor(225, 225, 225), &ScanCorrection::density, 18,
     "Density: + makes the picture darker, - lighter, a twelfth of a stop a click."},
    {"C", QColor(80, 200, 225), &ScanCorrection::cyan, 18,
     "Cyan: + more cyan (less red), - more red, one filter unit a click."},
    {"M", QColor(235, 90, 185), &ScanCorrection::magenta, 18,
     "Magenta: + more magenta (less green), - more green, one filter unit a click."},
    {"Y", QColor(245, 210, 40), &ScanCorrection::yellow, 18,
     "Yellow: + more yellow (less blue), - more blue, one filter unit a click."},
    {"Contrast", QColor(225, 225, 225), &ScanCorrection::contrast, 18,
     "Contrast: + harder, - softer, 5 ISO-R points of grade a click."},
    {"Saturation", QColor(235, 150, 90), &ScanCorrection::saturation, 9,
     "Saturation, as the Frontier's and a film scanner's: -9 to +9, 0 its standard. + richer color, - "
     "quieter, "
     "about 4 percent of chroma a step, lightness and hue held."},
};

QString clicksText(int value)
{
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

// Rounds to whole degrees, so 13 °C (55.4) reads 55 °F and 21 °C (69.8) reads 70 °F. The text is a
// label only; the recipe keeps Celsius.
QString fahrenheitText(float celsius)
{
    return QStringLiteral("%1 °F").arg(std::lroundf(celsius * 9 / 5 + 32));
}

// The button of the temperature nearest to the one wanted; the earlier on a tie.
int nearestTemperature(const std::vector<float> &list, double wanted)
{
    // With one entry or none the first index is the answer, and the loop below can then rely on
    // list[0]. For an empty list the 0 does not point at an entry, so a caller must not index with
    // it unchecked.
    if (list.size() < 2)
        return 0;
    int best = 0;
    // The strict comparison is what keeps the earlier entry on a tie. With 13, 21 and 35, a wanted
    // 28 is 7 away from both 21 and 35, so index 1 stays; a wanted 30 moves on to index 2.
    for (int i = 1; i < int(list.size()); ++i)
        if (std::abs(list[std::size_t(i)] - wanted) < std::abs(list[std::size_t(best)] - wanted))
            best = i;
    return best;
}

// The Film & Paper section.
class FilmPaperPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;

private:
    void buildFilm();
    void buildRoute();
    void buildSliders();
    void buildCorrections();
    void buildPaper();
    void buildRandomize(QVBoxLayout *layout, QWidget *film);
    void refreshExposure();
    void refreshCharacter();
    void refreshCouplers();
    void refreshSection();
    void refreshInstant(const Recipe &r, const FilmStock *stock);

    Section *section = nullptr;
    // Shared by the five build methods that take no layout. build() has to set it before calling
    // them.
    QVBoxLayout *filmLayout = nullptr;
    StockPicker *filmPicker = nullptr;
    Segmented *format = nullptr;
    QWidget *formatRow = nullptr;
    QLabel *instantNote = nullptr;
    ParamSlider *exposure = nullptr;
    ParamSlider *character = nullptr;
    QWidget *processing = nullptr;
    QVBoxLayout *processingLayout = nullptr;
    Segmented *sharpness = nullptr;
    ToggleRow *printOnPaper = nullptr;
    QLabel *printNote = nullptr;
    LinkButton *normalRoute = nullptr;
    Choice *labScan = nullptr;
    QLabel *labNote = nullptr;
    Choice *slideScan = nullptr;
    QLabel *slideNote = nullptr;
    ParamSlider *fading = nullptr;
    ParamSlider *diffusion = nullptr;
    QWidget *grid = nullptr;
    std::vector<std::pair<QLabel *, int ScanCorrection::*>> values;
    LinkButton *resetCorrections = nullptr;
    StockPicker *paper = nullptr;
    LinkButton *referencePaper = nullptr;
    // The instant film's temperature buttons, remade when its list changes.
    std::vector<float> temperatures;
    // A QPointer turns null when its widget is deleted, which lets refreshInstant() see that the
    // buttons have to be made again even if the list is the same.
    QPointer<Segmented> temperatureButtons;
};

} // namespace

void FilmPaperPanel::build()
{
    section = addSection(QStringLiteral("Film & Paper"),
                         QStringLiteral("Modelled from published data sheet figures."), true);
    QVBoxLayout *layout = section->contentLayout();
    layout->addWidget(cameraProfileChoice());

    // The film controls share one inner widget, apart from Randomize, so that keepButtonInPlace()
    // can be given the whole block that changes above the button.
    auto *film = new QWidget;
    filmLayout = new QVBoxLayout(film);
    filmLayout->setContentsMargins(0, 0, 0, 0);
    filmLayout->setSpacing(5);
    buildFilm();
    buildRoute();
    buildSliders();
    buildCorrections();
    buildPaper();
    // Room the block is held to beyond its controls (while Randomize is
    // clicked again and again) stays below them.
    filmLayout->addStretch(1);
    layout->addWidget(film);
    layout->addWidget(hairline());
    buildRandomize(layout, film);

    // Refresh functions, in order: exposure, under/over, the couplers, the section.
    refreshers.push_back([this] { refreshExposure(); });
    // The call names no refresher, so its place directly after the push of refreshExposure()
    // matters: another push in between would change which one is last.
    refreshLastAfterRenders();
    refreshers.push_back([this] { refreshCharacter(); });
    refreshers.push_back([this] { refreshCouplers(); });
    refreshers.push_back([this] { refreshSection(); });
}

// The film, its format and how it was exposed.
void FilmPaperPanel::buildFilm()
{
    const FilmPack &pack = document.films();
    filmPicker = new StockPicker(QStringLiteral("Film"), stockCatalogue(pack.filming, true));
    connect(filmPicker, &Choice::chosen, this,
            [this](const QVariant &id) { document.setFilm(id.toString().toStdString()); });
    filmLayout->addWidget(filmPicker);

    format = new Segmented({QStringLiteral("35 mm"), QStringLiteral("120")});
    format->setToolTip(QStringLiteral("Sets the frame size, and with it the pixel pitch that scales grain, "
                                      "halation and coupler diffusion: 36 x "
                                      "24 mm on 35 mm, 84 x 56 mm for a 6x9 on 120. The picture is laid on "
                                      "the frame as large as it fits, so a "
                                      "4:3 one spans the short side. The same emulsion on 120 shows visibly "
                                      "finer grain than on 35 mm, because "
                                      "the frame is enlarged less."));
    // refreshSection() compares the stored text with "35 mm" to choose the button, so the spelling
    // here and there has to stay the same.
    connect(format, &Segmented::chosen, this,
            [this](int i) { edit([i](Recipe &r) { r.filmFormat = i == 0 ? "35 mm" : "120"; }); });
    formatRow = labelledRow(QStringLiteral("Film format"), format);
    filmLayout->addWidget(formatRow);
    instantNote = noteLabel(QString());
    instantNote->setObjectName(QStringLiteral("instantNote"));
    filmLayout->addWidget(instantNote);

    exposure = new ParamSlider(QStringLiteral("Negative exposure"), -5, 5, 0, 2, QStringLiteral(" EV"));
    exposure->setTip(QStringLiteral(
        "How much light the film received: the same setting as the Negative Exposure panel, here beside the "
        "film. Overexposing a color negative lifts shadow detail and softens color; underexposing crushes "
        "the "
        "shadows. Moving it turns auto exposure off."));
    // Both fields change in one edit. If autoExposure stayed on, refreshExposure() would put the
    // metered value back on the slider: metered at 0.7 and dragged to 1.2, it would return to 0.7.
    connect(exposure, &ParamSlider::valueChanged, this, [this](double v) {
        edit([v](Recipe &r) {
            r.exposureEV = v;
            r.autoExposure = false;
        });
    });
    filmLayout->addWidget(exposure);
    character =
        new ParamSlider(QStringLiteral("Under / over exposed"), -3, 3, 0, 1, QStringLiteral(" stops"));
    character->setTrack(QColor(40, 40, 40), QColor(235, 235, 235));
    character->setTip(QStringLiteral(
        "Gives a well-exposed picture the look of film shot under or over, without making it darker or "
        "brighter. Left, the negative is underexposed and printed up, as a lab would: the shadows sink into "
        "the "
        "film's toe, turn muddy and take on this stock's tint there, and the grain grows. Right, it is "
        "overexposed and printed down: the shadows open up and the highlights move onto the shoulder, denser "
        "and softer, in this stock's color. Each stock does it its own way, from its own curves. Negative "
        "film "
        "only."));
    connect(character, &ParamSlider::valueChanged, this,
            [this](double v) { edit([v](Recipe &r) { r.exposureCharacter = v; }); });
    filmLayout->addWidget(character);
}

// From the developed film to a picture: development, sharpness, print or scan.
void FilmPaperPanel::buildRoute()
{
    processing = new QWidget;
    processing->setObjectName(QStringLiteral("processing"));
    processingLayout = new QVBoxLayout(processing);
    processingLayout->setContentsMargins(0, 0, 0, 0);
    filmLayout->addWidget(processing);

    sharpness = new Segmented({QStringLiteral("Film"), QStringLiteral("Camera")});
    sharpness->setToolTip(QStringLiteral(
        "Film: detail as the film renders it. Scattering inside the emulsion softens the finest detail and "
        "development's edge effects lift coarser edges, so on 35 mm a high-resolution file's finest detail "
        "softens as the film's would. Camera: the camera file's detail, with the film's color, tone, "
        "halation "
        "and grain."));
    // Camera stores true, while Film clears the optional and does not store false. Both an unset
    // and a false value read as Film in refreshSection(), but clearing leaves the recipe with no
    // choice of its own.
    connect(sharpness, &Segmented::chosen, this, [this](int i) {
        edit([i](Recipe &r) {
            if (i == 1)
                r.cameraSharpness = true;
            else
                r.cameraSharpness.reset();
        });
    });
    filmLayout->addWidget(labelledRow(QStringLiteral("Sharpness"), sharpness));

    printOnPaper = new ToggleRow(QStringLiteral("Print on paper"));
    printOnPaper->setToolTip(QStringLiteral(
        "Off reads the developed film straight off a light table, the way a slide is viewed. Slide stocks "
        "default to that: printing a positive onto RA-4 paper inverts it, which is what a lab would really "
        "produce and almost never what you want."));
    // The switch and the field run opposite ways: print on stores scanFilm = false, print off
    // stores true.
    connect(printOnPaper, &ToggleRow::toggled, this,
            [this](bool on) { edit([on](Recipe &r) { r.scanFilm = !on; }); });
    filmLayout->addWidget(printOnPaper);
    printNote = noteLabel(QString());
    printNote->setObjectName(QStringLiteral("printNote"));
    filmLayout->addWidget(printNote);
    normalRoute = new LinkButton(QStringLiteral("Use this film's normal setting"));
    // Clearing scanFilm differs from either position of the switch above, which both store a
    // value. With no value the route is again the film's own default.
    connect(normalRoute, &QPushButton::clicked, this,
            [this] { edit([](Recipe &r) { r.scanFilm.reset(); }); });
    filmLayout->addWidget(normalRoute);

    labScan = new Choice(QStringLiteral("Lab scan"));
    labScan->addItem(QStringLiteral("None (the negative on a light table)"), QString());
    for (const LabScanner &s : labScanners())
        labScan->addItem(s.name, s.id);
    labScan->setToolTip(
        QStringLiteral("How a negative that is not printed on paper is turned into a picture: "
                       "shown as it is on a light table, or scanned as a lab's scanner rendered "
                       "it."));
    connect(labScan, &Choice::chosen, this, [this](const QVariant &id) {
        edit([s = id.toString().toStdString()](Recipe &r) { r.labScan = s; });
    });
    filmLayout->addWidget(labScan);
    labNote = noteLabel(QString());
    labNote->setObjectName(QStringLiteral("labNote"));
    filmLayout->addWidget(labNote);
    slideScan = new Choice(QStringLiteral("Slide scan"));
    slideScan->addItem(QStringLiteral("None (the slide on a light table)"), QString());
    for (const SlideScanner &s : slideScanners())
        slideScan->addItem(s.name, s.id);
    slideScan->setToolTip(QStringLiteral(
        "How a slide is turned into a picture: seen on a light table, as the eye sees it, or read by a "
        "scanner, "
        "which sees through its own light and color channels and turns what it reads into color through a "
        "profile made on an E-6 target. That is why a scanned slide looks a little different from the slide, "
        "and why Kodachrome, whose dyes are not E-6's, scans with a blue-cyan cast unless the scanner has a "
        "Kodachrome mode."));
    connect(slideScan, &Choice::chosen, this, [this](const QVariant &id) {
        edit([s = id.toString().toStdString()](Recipe &r) { r.slideScanner = s; });
    });
    filmLayout->addWidget(slideScan);
    slideNote = noteLabel(QString());
    slideNote->setObjectName(QStringLiteral("slideNote"));
    filmLayout->addWidget(slideNote);
}

// Fading, intensity and the couplers, bound to their recipe fields.
void FilmPaperPanel::buildSliders()
{
    fading =
        slider(QStringLiteral("Fading"), 0, 100, 0, 0, QString(), &Recipe::slideFade,
               QStringLiteral(
                   "A slide's dyes lost with the years. Most E-6 and older Ektachromes lose their cyan dye "
                   "first and then their yellow, so they drift toward magenta and red. Kodachrome keeps its "
                   "dyes far longer in the dark, losing yellow first and slowly. Modeled loosely, from how "
                   "these dyes are known to fade, not measured."));
    filmLayout->addWidget(fading);
    filmLayout->addWidget(slider(
        QStringLiteral("Intensity"), 0, 150, 100, 0, QStringLiteral(" %"), &Recipe::intensity,
        QStringLiteral(
            "How much of the look is laid on the picture. At 100 it is the film, print and color as "
            "they are, and nothing changes. Lower, the picture goes toward itself with no film at all; "
            "higher, to 150, the look is pushed as far again the other way. The films and presets "
            "themselves are not altered.")));
    // couplerSlider() is assigned to, so it returns a reference to a pointer, and that pointer is
    // not among this class's own fields. The assignment has to come before refreshCouplers() can
    // use it.
    couplerSlider() =
        slider(QStringLiteral("Coupler amount"), 0, 2, 1, 2, QString(), &Recipe::couplersAmount,
               QStringLiteral("How strongly the DIR couplers act: inhibitors released as density "
                              "forms, cutting density in neighboring layers. More gives richer color "
                              "and crisper edges. The same slider as in Film Character."));
    filmLayout->addWidget(couplerSlider());
    diffusion =
        slider(QStringLiteral("Coupler diffusion"), 0, 3, 0.5, 2, QString(), &Recipe::couplersDiffusion,
               QStringLiteral("How far the inhibitor spreads before it acts. Wider diffusion reads as local "
                              "contrast and apparent sharpness. The same slider as in Film Character."));
    filmLayout->addWidget(diffusion);
}

// The print or scan corrections in whole clicks.
void FilmPaperPanel::buildCorrections()
{
    grid = new QWidget;
    grid->setObjectName(QStringLiteral("corrections"));
    auto *gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 4, 0, 0);
    gridLayout->setHorizontalSpacing(6);
    gridLayout->setVerticalSpacing(4);
    // Columns 0 to 3 hold the label, the minus, the count and the plus. The empty column 4 takes
    // the spare width and keeps them together at the left.
    gridLayout->setColumnStretch(4, 1);
    const QString buttonStyle =
        QStringLiteral(
            "QToolButton { background: #2c2c2c; color: #e6e6e6; border: 1px solid #4a4a4a; "
            "border-radius: 4px; font-weight: 700; min-width: 30px; min-height: 22px; }QToolButton:hover "
            "{ background: #3a3a3a; border-color: %1; }QToolButton:pressed { background: %1; color: "
            "#181818; }")
            .arg(theme::accentColor().name());
    int gridRow = 0;
    for (const CorrectionRow &c : correctionRows) {
        const QString tip = QString::fromUtf8(c.tip);
        auto *label = new QLabel(QString::fromLatin1(c.label));
        label->setFont(theme::bodyFont());
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, c.colour);
        label->setPalette(pal);
        label->setToolTip(tip);
        auto *value = new QLabel(QStringLiteral("0"));
        value->setFont(theme::monoFont(12));
        value->setAlignment(Qt::AlignCenter);
        value->setMinimumWidth(36);
        const auto field = c.field;
        const int limit = c.limit;
        // The helper captures by reference and is called only within this pass of the loop, where
        // those variables are alive. The slot it connects outlives the pass and so copies the
        // field, limit and step.
        const auto button = [&](const QString &text, int step) {
            auto *b = new QToolButton;
            b->setText(text);
            b->setToolTip(tip);
            b->setStyleSheet(buttonStyle);
            b->setCursor(Qt::PointingHandCursor);
            // Holding a button down repeats its clicked signal, and each repeat is one more step
            // through edit().
            b->setAutoRepeat(true);
            connect(b, &QToolButton::clicked, this, [this, field, limit, step] {
                edit([field, limit, step](Recipe &r) {
                    int &v = r.scanCorrection.*field;
                    // Clamping after the step holds the ends: density at 18 stays 18 on plus, and
                    // saturation at -9 stays -9 on minus. A stored value outside the range comes
                    // back into it at the next click.
                    v = std::clamp(v + step, -limit, limit);
                });
            });
            return b;
        };
        gridLayout->addWidget(label, gridRow, 0);
        gridLayout->addWidget(button(QStringLiteral("−"), -1), gridRow, 1);
        gridLayout->addWidget(value, gridRow, 2);
        gridLayout->addWidget(button(QStringLiteral("+"), 1), gridRow, 3);
        values.emplace_back(value, field);
        ++gridRow;
    }
    filmLayout->addWidget(grid);
    resetCorrections = new LinkButton(QStringLiteral("Reset the corrections"));
    // Goes back to the correction defaultScanCorrection() gives for the film, rather than simply
    // zeroing the clicks. The film is read inside the edit, so it is the one in the recipe at the
    // time of the click.
    connect(resetCorrections, &QPushButton::clicked, this, [this] {
        edit(
            [](Recipe &r) { r.scanCorrection = defaultScanCorrection(QString::fromStdString(r.filmStock)); });
    });
    filmLayout->addWidget(resetCorrections);
}

void FilmPaperPanel::buildPaper()
{
    paper = new StockPicker(QStringLiteral("Paper"), stockCatalogue(document.films().printing, false));
    connect(paper, &Choice::chosen, this, [this](const QVariant &id) {
        edit([s = id.toString().toStdString()](Recipe &r) { r.printStock = s; });
    });
    filmLayout->addWidget(paper);
    referencePaper = new LinkButton(QStringLiteral("Use this film's reference paper"));
    connect(referencePaper, &QPushButton::clicked, this, [this] {
        // Looked up at the click and not at the build, since the film may have changed in between.
        // Without a film there is no reference paper and the click does nothing.
        const FilmStock *stock = document.currentFilmStock();
        if (!stock)
            return;
        edit([target = stock->targetPrint.toStdString()](Recipe &r) { r.printStock = target; });
    });
    filmLayout->addWidget(referencePaper);
}

// Randomize and what it changes.
void FilmPaperPanel::buildRandomize(QVBoxLayout *layout, QWidget *film)
{
    auto *scope =
        new Segmented({QStringLiteral("Film"), QStringLiteral("Film + paper"), QStringLiteral("Everything")});
    scope->setToolTip(QStringLiteral(
        "What Randomize changes. Film: another film stock, picked at random; the paper follows only when the "
        "film crosses between color and black and white. Film + paper: a film and a paper of its kind. "
        "Everything: a film, a paper and every setting of the look, each moved about as far as you might by "
        "hand: the print, shadows and highlights, color, the film's character, the format, bloom and glow. "
        "Masks, gradients, the crop, the white balance, the curves and the output stay as they are, and an "
        "auto "
        "left on stays on. Undo takes a roll back."));
    // A setting that is missing or not a number reads as 0, and the clamp brings 7 to 2 or -1 to
    // 0, so the index fits the three buttons. It is set before the connect below, so restoring the
    // choice does not write it back.
    scope->setCurrent(std::clamp(appSettings()->value(QStringLiteral("randomizeScope"), 0).toInt(), 0, 2));
    connect(scope, &Segmented::chosen, this,
            [](int i) { appSettings()->setValue(QStringLiteral("randomizeScope"), i); });
    layout->addWidget(labelledRow(QStringLiteral("Randomize"), scope));
    auto *randomize = new QToolButton;
    randomize->setText(QStringLiteral("Randomize"));
    randomize->setToolTip(QStringLiteral(
        "Picks at random what the choice above says. Press again for another; Ctrl+Z takes it back."));
    randomize->setCursor(Qt::PointingHandCursor);
    randomize->setFont(theme::bodyFont());
    randomize->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    randomize->setStyleSheet(
        QStringLiteral("QToolButton { background: #333; color: #d8d8d8; border: 1px solid #444; "
                       "border-radius: 5px; padding: 3px 8px; }QToolButton:hover { background: "
                       "%1; color: #181818; border-color: %1; }QToolButton:pressed { "
                       "background: #3b3b3b; }")
            .arg(theme::accentColor().name()));
    // The scope is read when the button is pressed, so a change of choice needs no connection to
    // this button. The indexes follow the order of the three labels above, and a value other than
    // 1 or 2 falls to Film, the narrowest scope.
    connect(randomize, &QToolButton::clicked, this, [this, scope] {
        const int i = scope->current();
        document.randomize(i == 2   ? Document::RandomizeScope::Everything
                           : i == 1 ? Document::RandomizeScope::FilmAndPaper
                                    : Document::RandomizeScope::Film);
    });
    layout->addWidget(randomize);
    // Each draw may bring a film with other controls above the button (a
    // slide's fading, a negative's scan): the button stays under the pointer
    // for the next draw.
    keepButtonInPlace(randomize, film);
}

void FilmPaperPanel::refreshExposure()
{
    const Recipe &r = document.currentLook().recipe;
    const FilmStock *stock = document.currentFilmStock();
    exposure->setName(stock && stock->isPositive() ? QStringLiteral("Exposure")
                                                   : QStringLiteral("Negative exposure"));
    const auto &metered = document.meteredExposureNow();
    // The metered value shows only when auto exposure is on and there is one. With auto on, a
    // metered 0.7 and a stored 0, the slider reads 0.7; with nothing metered it reads the stored
    // 0.
    exposure->setValue(r.autoExposure && metered ? *metered : r.exposureEV);
    exposure->setVisible(!r.noFilm);
}

void FilmPaperPanel::refreshCharacter()
{
    const Recipe &r = document.currentLook().recipe;
    const FilmStock *stock = document.currentFilmStock();
    character->setValue(r.exposureCharacter);
    character->setVisible(stock && !r.noFilm && !stock->isPositive() && !stock->isInstant());
}

void FilmPaperPanel::refreshCouplers()
{
    const Recipe &r = document.currentLook().recipe;
    const FilmStock *stock = document.currentFilmStock();
    // All five conditions have to hold. couplersEnabled is also the switch in the Film Character
    // section, so turning the couplers off there removes these two sliders here.
    const bool couplers =
        stock && stock->dirCouplers && !stock->isMonochrome() && r.couplersEnabled && !r.noFilm;
    couplerSlider()->setVisible(couplers);
    diffusion->setVisible(couplers && stock->dirCouplers->diffusionSizeUm > 0);
}

// Works out the kind of film and its route first, then derives what to show from those few flags.
// The steps build on one another: the grid and the print note both need the scanner flags set
// above them, so the order matters.
void FilmPaperPanel::refreshSection()
{
    const Recipe &r = document.currentLook().recipe;
    const FilmStock *stock = document.currentFilmStock();
    section->setVisible(!r.noFilm);
    filmPicker->setValue(QString::fromStdString(r.filmStock));
    format->setCurrent(r.filmFormat == "35 mm" ? 0 : 1);
    sharpness->setCurrent(r.cameraSharpness.value_or(false) ? 1 : 0);
    const bool instant = stock && stock->isInstant();
    const bool slide = stock && stock->isPositive();
    // Going by its use here, the answer is whether the picture goes onto paper: it sets the print
    // switch and shows the paper picker. The code below allows for it being true with a slide as
    // well, the inverted case the note explains.
    const bool printed = document.isNegativeStock();
    const bool noScan = !stock || instant;

    refreshInstant(r, stock);

    printOnPaper->setChecked(printed);
    // A slide on the light table does not offer the switch, but one already set to print does, so
    // that the print can be switched back off.
    printOnPaper->setVisible(!instant && (!slide || printed));

    const bool labShown = !noScan && !slide && !printed;
    labScan->setVisible(labShown);
    labScan->setValue(QString::fromStdString(r.labScan));
    const LabScanner *lab = findLabScanner(QString::fromStdString(r.labScan));
    // lab is null when the stored id matches no scanner. The flag covers that, so description is
    // read only through a valid pointer, and it also tells the lines below that a lab scan is in
    // force.
    const bool labNoteShown = labShown && lab;
    labNote->setText(labNoteShown ? lab->description : QString());
    labNote->setVisible(labNoteShown);

    const bool slideShown = !noScan && slide && !printed;
    slideScan->setVisible(slideShown);
    fading->setVisible(slideShown);
    slideScan->setValue(QString::fromStdString(r.slideScanner));
    const SlideScanner *scanner = findSlideScanner(QString::fromStdString(r.slideScanner));
    const bool slideNoteShown = slideShown && scanner;
    slideNote->setText(slideNoteShown ? scanner->description : QString());
    slideNote->setVisible(slideNoteShown);

    // The corrections show for a slide off paper, with a scanner or without, for a negative with a
    // lab scanner, and for any film but an instant one on paper. A negative lying on the light
    // table with no scanner has none.
    const bool gridShown = slideShown || labNoteShown || (stock && !instant && printed);
    grid->setVisible(gridShown);
    for (const auto &[label, field] : values)
        label->setText(clicksText(r.scanCorrection.*field));
    resetCorrections->setVisible(gridShown && !(r.scanCorrection == ScanCorrection{}));

    // slide == printed picks two routes with one test: a slide on paper (both true) and a negative
    // off paper (both false). A slide off paper and a negative on paper differ and get no note. A
    // chosen lab scanner also silences it, as the picture is then no bare negative.
    const bool noteShown = !noScan && slide == printed && !labNoteShown;
    printNote->setText(!noteShown ? QString()
                       : slide
                           ? QStringLiteral("This is a slide film, already a positive. Printed onto color "
                                            "paper, which is made for negatives, it comes out inverted, as "
                                            "it would from a lab.")
                           : QStringLiteral("Showing the developed negative itself, orange mask and all, "
                                            "as on a light table. Print it on paper to see the picture."));
    printNote->setVisible(noteShown);
    normalRoute->setVisible(noteShown);

    paper->setVisible(printed);
    paper->setValue(QString::fromStdString(r.printStock));
    // The reference paper may be one the loaded pack does not list, and the link would then choose
    // a paper the picker was not given. Hence the search; without a stock the answer stays false.
    bool knownPaper = false;
    if (stock)
        for (const StockInfo &p : document.films().printing)
            knownPaper = knownPaper || p.stock == stock->targetPrint;
    referencePaper->setVisible(printed && stock && !stock->targetPrint.isEmpty() &&
                               stock->targetPrint.toStdString() != r.printStock && knownPaper);
}

// An instant film's frame note and development temperatures; the format row otherwise.
void FilmPaperPanel::refreshInstant(const Recipe &r, const FilmStock *stock)
{
    const bool instant = stock && stock->isInstant();
    if (instant) {
        formatRow->hide();
        const bool small = r.filmFormat == "35 mm";
        // Passes the frame of the chosen format, 36 x 24 or 84 x 56 mm, and takes the sides to
        // print from the stock's answer; the note rounds both to whole millimetres.
        const auto [longSide, shortSide] = stock->frameSizeMm(small ? 36 : 84, small ? 24 : 56);
        instantNote->setText(QStringLiteral("A 4x5 instant print, %1 x %2 mm: the film is the print.")
                                 .arg(std::lround(longSide))
                                 .arg(std::lround(shortSide)));
        instantNote->show();
        processing->setVisible(stock->processing.has_value());
        if (stock->processing) {
            const StockProcessing &p = *stock->processing;
            // The buttons are remade only when the film's list differs from the one they were made
            // for, or when they no longer exist. Otherwise a refresh keeps the widgets and only
            // sets the selection.
            if (p.temperaturesC != temperatures || !temperatureButtons) {
                temperatures = p.temperaturesC;
                // takeAt() hands over the layout item, and deleting the item does not delete its
                // widget, so both are deleted. The widget goes first because it is reached through
                // the item.
                while (QLayoutItem *item = processingLayout->takeAt(0)) {
                    delete item->widget();
                    delete item;
                }
                QStringList labels;
                for (float c : p.temperaturesC)
                    labels << fahrenheitText(c);
                auto *buttons = new Segmented(labels);
                buttons->setToolTip(QStringLiteral(
                    "The temperature the print develops at, in the camera or the holder: the three "
                    "Polaroid's sheet plots it at, 55, 70 and 95 F (13, 21 and 35 C), each its own "
                    "curves. "
                    "Its normal is 70 F. The exposure stays as you set it, as a meter's would; the "
                    "sheet's "
                    "table opens up for cold processing and stops down for hot."));
                // The slot holds copies of the list and the normal temperature. It can then work
                // without reading the stock's data again after the film has changed.
                connect(buttons, &Segmented::chosen, this,
                        [this, list = p.temperaturesC, normal = p.normalC](int i) {
                            if (i < 0 || i >= int(list.size()))
                                return;
                            const float t = list[std::size_t(i)];
                            edit([t, normal](Recipe &rr) {
                                // The exact comparison of floats works when the normal is one of
                                // the listed temperatures, as both then hold the same value. The
                                // normal is stored as no value, so the recipe goes on following
                                // the film's own normal.
                                if (t == normal)
                                    rr.processingTemperature.reset();
                                else
                                    rr.processingTemperature = t;
                            });
                        });
                processingLayout->addWidget(labelledRow(QStringLiteral("Processing"), buttons));
                temperatureButtons = buttons;
            }
            // Runs at every refresh with a processing list, whether or not the buttons are new.
            // With no temperature stored the film's normal is used: 21 among 13, 21 and 35 selects
            // index 1. A stored temperature that is not in the list lands on its nearest button.
            temperatureButtons->setCurrent(
                nearestTemperature(p.temperaturesC, r.processingTemperature.value_or(p.normalC)));
        }
    } else {
        // Undoes what the instant branch shows and hides, so that another film gets its format row
        // back. The temperature buttons are hidden, not deleted, and serve again if the same list
        // returns.
        formatRow->show();
        instantNote->hide();
        processing->hide();
    }
}

// The new panel has to outlive this call: its slots and refreshers use its fields each time they
// run.
void Inspector::buildStocks()
{
    (new FilmPaperPanel(*this))->build();
}
