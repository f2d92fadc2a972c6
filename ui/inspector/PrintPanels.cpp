// Build steps 17 and 18: The Print (Curves+), the finished picture's
// histogram and point curves with, in Film Edit, the print's brightness and
// contrast; and the Parametric Curve, a gentle curve by four tonal bands.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "film/FilmStock.h"
#include "recipe/CurveMath.h"
#include "ui/CurvesEditor.h"
#include "ui/HistogramView.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The parametric curve as drawn: a square plot with its grid, the splits
// where they are stored, the diagonal and the curve, never falling.
class ParametricView : public QWidget {
public:
    ParametricView()
    {
        setMinimumHeight(150);
        setToolTip(
            QStringLiteral("The parametric curve: across, the tones as they come in; up, as they go out. The "
                           "dashed lines are the splits between the bands."));
    }
    ~ParametricView() override = default;

    // Takes the curve and repaints when it differs from the one drawn.
    void setCurve(const ParametricCurve &c)
    {
        // The panel's refresher passes the curve on each run, changed or not; leaving early here
        // spares working out 201 points for the same picture.
        if (c == curve)
            return;
        curve = c;
        update();
    }
    ParametricCurve curve;

protected:
    // Works everything out from the widget's current size and paints back to front: ground, grid,
    // splits, diagonal, then the curve, so that the curve lies over the rest.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The largest square that fits with 8 pixels free at each side and 4 above and below,
        // centred across. A widget 300 by 150 gives min(284, 142) = 142, and left becomes 8 + (284
        // - 142) / 2 = 79.
        const double side = std::min(width() - 16, height() - 8);
        const double left = 8 + ((width() - 16) - side) / 2;
        const double top = 4;
        p.fillRect(QRectF(left, top, side, side), QColor(30, 30, 30));
        const auto pen = [](QColor colour, double width, Qt::PenStyle style = Qt::SolidLine) {
            return QPen(colour, width, style, Qt::SquareCap, Qt::BevelJoin);
        };
        p.setPen(pen(QColor(70, 70, 70), 1));
        // side is a double, so side * i / 4 keeps its fraction. These quarter lines coincide with
        // the dashed ones while the split sliders stand at their defaults of 25, 50 and 75.
        for (int i = 1; i <= 3; ++i) {
            p.drawLine(QPointF(left + side * i / 4, top), QPointF(left + side * i / 4, top + side));
            p.drawLine(QPointF(left, top + side * i / 4), QPointF(left + side, top + side * i / 4));
        }
        p.setPen(pen(QColor(110, 110, 110), 1, Qt::DashLine));
        // Splits are percentages of the tone axis: 25 on a plot 142 wide falls 35.5 pixels from
        // its left edge.
        for (double split : {curve.split1, curve.split2, curve.split3})
            p.drawLine(QPointF(left + split * side / 100, top),
                       QPointF(left + split * side / 100, top + side));
        p.setPen(pen(QColor(90, 90, 90), 1));
        p.drawLine(QPointF(left, top + side), QPointF(left + side, top));
        QPainterPath path;
        // Carries the greatest output so far, which is what gets drawn. Outputs of 0.40, 0.38 and
        // 0.45 plot as 0.40, 0.40 and 0.45, so a dip shows as a flat stretch. The clamp to 0..1
        // keeps the line inside the square.
        double highest = 0;
        for (int i = 0; i <= 200; ++i) {
            const double x = i / 200.0;
            highest = std::max(highest, std::clamp(curves::apply(curve, x), 0.0, 1.0));
            // Widget coordinates grow downward, so the height is taken from the bottom edge: with
            // a side of 142, an output of 0 lands at 146 and an output of 1 at 4.
            const QPointF point(left + x * side, top + side - side * highest);
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        p.setPen(pen(QColor(235, 235, 235), 1.6));
        p.drawPath(path);
    }
};

} // namespace

namespace {

// The Print (Curves+) section.
class PrintPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// Creates the widgets once. After that, user changes go into the recipe through edit(), and the
// sliders' getters and the refresher at the end bring the recipe back to the widgets.
void PrintPanel::build()
{
    Section *section = addSection(
        QStringLiteral("The Print (Curves+)"),
        QStringLiteral(
            "How bright the print is, how much contrast it carries, and the curves laid on it last."),
        true);
    QVBoxLayout *layout = section->contentLayout();
    auto *histogram = new HistogramView;
    layout->addWidget(histogram);
    layout->addSpacing(6);
    auto *editor = new CurvesEditor;
    // Film and film-free pictures keep separate curves, and the refresher below makes the same
    // choice when it reads them back. value is captured by reference, so edit() has to run the
    // function before it returns.
    connect(editor, &CurvesEditor::curvesChanged, this, [this](const std::optional<PrintCurves> &value) {
        edit([&value](Recipe &r) { (r.noFilm ? r.rawCurves : r.curves) = value; });
    });
    layout->addWidget(editor);
    layout->addSpacing(6);
    tightenButton() = editor->tightenButton;
    // The counts come from the rendered picture, not the recipe, so they follow imageChanged
    // instead of the refreshers.
    connect(&document, &Document::imageChanged, this, [this, histogram, editor] {
        histogram->setCounts(document.histogramCounts().print);
        editor->setHistogram(document.histogramCounts());
    });

    auto *controlsBox = new QWidget;
    controlsBox->setObjectName(QStringLiteral("printControls"));
    auto *box = new QVBoxLayout(controlsBox);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(5);
    // Binds a slider to one plain Recipe number with a default of 0. It keeps the address of spec,
    // not a copy, so pass only a spec that outlives the slider; a temporary would leave the
    // pointer dangling.
    const auto linear = [this](const ControlSpec &spec, double Recipe::*field) {
        return specSlider(
            [s = &spec] { return *s; }, [this, field] { return document.currentLook().recipe.*field; },
            [this, field](double v) { edit([field, v](Recipe &r) { r.*field = v; }); }, [] { return 0.0; });
    };

    auto *autoBrightness = new ToggleRow(QStringLiteral("Auto brightness"));
    autoBrightness->setToolTip(QStringLiteral(
        "Meters the textured parts of the frame and sets Brightness to move the midtones partway toward a "
        "mid-gray "
        "print, so a deliberately low-key or high-key shot keeps its mood. Move the slider to take over from "
        "there; that turns the auto off."));
    connect(autoBrightness, &ToggleRow::toggled, this, [this](bool on) {
        // Switching off stores the metered value so the picture does not jump: with 0.3 metered
        // over a stored 0, brightness becomes 0.3. Without a reading the stored number stays.
        // Testing r.autoDensity limits this to a real change from on to off, so a number set by
        // hand is not overwritten.
        const std::optional<double> metered = document.meteredBrightnessNow();
        edit([on, metered](Recipe &r) {
            if (!on && r.autoDensity && metered)
                r.brightness = *metered;
            r.autoDensity = on;
        });
    });
    box->addWidget(autoBrightness);
    ParamSlider *brightness = specSlider([] { return controls::brightness; },
                                         [this] {
                                             const Recipe &r = document.currentLook().recipe;
                                             const auto &metered = document.meteredBrightnessNow();
                                             // While auto is on the slider shows the reading, or
                                             // the stored number until there is one.
                                             return r.autoDensity && metered ? *metered : r.brightness;
                                         },
                                         [this](double v) {
                                             // Both fields change in one edit. If autoDensity
                                             // stayed on, the getter above would go on returning
                                             // the metered number and the slider would spring back
                                             // from where it was put.
                                             edit([v](Recipe &r) {
                                                 r.brightness = v;
                                                 r.autoDensity = false;
                                             });
                                         },
                                         [] { return 0.0; });
    // A metered number can change with a render while the recipe stands still. The sliders made by
    // linear show only stored numbers and go without this.
    refreshSliderAfterRenders(brightness);
    box->addWidget(brightness);
    box->addWidget(linear(controls::density, &Recipe::density));

    auto *autoContrast = new ToggleRow(QStringLiteral("Auto contrast"));
    autoContrast->setToolTip(QStringLiteral("Fits the frame's textured range onto the paper and sets "
                                            "Contrast to it: softens until the darkest and "
                                            "lightest textured tones still hold detail, and hardens a flat "
                                            "scene only partway. Move the slider to take "
                                            "over from there; that turns the auto off."));
    connect(autoContrast, &ToggleRow::toggled, this, [this](bool on) {
        const std::optional<double> metered = document.meteredGradeNow();
        edit([on, metered](Recipe &r) {
            if (!on && r.autoGrade && metered)
                r.grade = *metered;
            r.autoGrade = on;
        });
    });
    box->addWidget(autoContrast);
    ParamSlider *contrast = specSlider(
        [this] {
            // Asked for through a function because the range depends on the film stock: its own
            // softest grade where it has one, 180 with no stock or none given. The default below
            // is the stock's too, and not 0.
            const FilmStock *stock = document.currentFilmStock();
            return controls::contrast(stock && stock->gradeSoftest ? *stock->gradeSoftest : 180.0f);
        },
        [this] {
            const Recipe &r = document.currentLook().recipe;
            const auto &metered = document.meteredGradeNow();
            return r.autoGrade && metered ? *metered : r.grade;
        },
        [this](double v) {
            edit([v](Recipe &r) {
                r.grade = v;
                r.autoGrade = false;
            });
        },
        [this] { return document.stockPrintDefault(); });
    refreshSliderAfterRenders(contrast);
    box->addWidget(contrast);
    QLabel *split = noteLabel(QString());
    QFont splitFont = theme::smallFont();
    splitFont.setWeight(QFont::Medium);
    split->setFont(splitFont);
    box->addWidget(split);
    box->addWidget(linear(controls::shadowGrade, &Recipe::shadowGrade));
    box->addWidget(linear(controls::highlightGrade, &Recipe::highlightGrade));
    layout->addWidget(controlsBox);

    // Whatever depends on film or on the darkroom vocabulary is set here, including the title and
    // note first given to addSection. The toggles are set from the recipe because moving a slider
    // clears their flag there.
    refreshers.push_back([this, section, controlsBox, autoBrightness, autoContrast, split, editor] {
        const Recipe &r = document.currentLook().recipe;
        controlsBox->setVisible(!r.noFilm);
        section->setTitle(r.noFilm ? QStringLiteral("Tone Curve") : QStringLiteral("The Print (Curves+)"));
        section->setNote(
            r.noFilm ? QStringLiteral("The finished picture's histogram, and curves laid on it last.")
                     : QStringLiteral("How bright the print is, how much contrast it carries, and the "
                                      "curves laid on it last."));
        autoBrightness->setChecked(r.autoDensity);
        autoContrast->setChecked(r.autoGrade);
        split->setText(darkroomVocabulary() ? QStringLiteral("Split grade")
                                            : QStringLiteral("Split contrast"));
        editor->setCurves(r.noFilm ? r.rawCurves : r.curves);
    });
}

// The panel must live on after this call: its connections and refreshers hold a pointer to it.
void Inspector::buildPrint()
{
    (new PrintPanel(*this))->build();
}

namespace {

// The Parametric Curve section.
class ParametricCurvePanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

void ParametricCurvePanel::build()
{
    Section *section = addSection(
        QStringLiteral("Parametric Curve"),
        QStringLiteral("A gentle tone curve by bands: highlights, lights, darks and shadows."), true);
    QVBoxLayout *layout = section->contentLayout();
    auto *view = new ParametricView;
    view->setObjectName(QStringLiteral("parametricView"));
    layout->addWidget(view);
    // One slider tied to one field by member pointer. The refresher reads editedRecipe(), as the
    // plot's does below, so sliders and plot show the same curve.
    const auto row = [this, layout](const char *name, double min, double max, double defaultValue,
                                    double ParametricCurve::*field, const char *tip) {
        auto *s = new ParamSlider(QString::fromUtf8(name), min, max, defaultValue, 0, QString());
        s->setTip(QString::fromUtf8(tip));
        connect(s, &ParamSlider::valueChanged, this,
                [this, field](double v) { edit([field, v](Recipe &r) { r.parametricCurve.*field = v; }); });
        refreshers.push_back([this, s, field] { s->setValue(editedRecipe().parametricCurve.*field); });
        layout->addWidget(s);
    };
    row("Highlights", -100, 100, 0, &ParametricCurve::highlights,
        "Raises or lowers the brightest band, above the third split, gently. White stays white.");
    row("Lights", -100, 100, 0, &ParametricCurve::lights,
        "Raises or lowers the light middle tones, between the middle and third splits.");
    row("Darks", -100, 100, 0, &ParametricCurve::darks,
        "Raises or lowers the dark middle tones, between the first and middle splits.");
    row("Shadows", -100, 100, 0, &ParametricCurve::shadows,
        "Raises or lowers the darkest band, under the first split, gently. Black stays black.");
    auto *splits = new QLabel(QStringLiteral("Splits"));
    splits->setFont(theme::bodyFont());
    layout->addWidget(splits);
    // In percent, on the scale ParametricView draws. The limits leave the shadows at least 5 wide
    // (from 0 to 5) and the highlights at least 5 (from 95 to 100).
    row("Shadows / Darks", 5, 45, 25, &ParametricCurve::split1, "Where the shadows end and the darks begin.");
    row("Darks / Lights", 30, 80, 50, &ParametricCurve::split2, "Where the darks end and the lights begin.");
    row("Lights / Highlights", 55, 95, 75, &ParametricCurve::split3,
        "Where the lights end and the highlights begin.");
    auto *reset = new LinkButton(QStringLiteral("Reset Parametric Curve"));
    connect(reset, &QPushButton::clicked, this, [this] { edit([](Recipe &r) { r.parametricCurve = {}; }); });
    layout->addWidget(reset);
    refreshers.push_back([this, view, reset] {
        const ParametricCurve &c = editedRecipe().parametricCurve;
        view->setCurve(c);
        // Compared as a whole, so a moved split alone brings the button up.
        reset->setVisible(!(c == ParametricCurve{}));
    });
}

void Inspector::buildParametricCurve()
{
    (new ParametricCurvePanel(*this))->build();
}
