// "Color Grading": a tint and a lightness for the shadows, midtones and
// highlights, where they meet and how softly they blend, and the saved grades
// of the presets. Every control goes through the edit path, so a mask being
// edited is graded the same way as the whole picture.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "ui/Choice.h"
#include "ui/ColorWheel.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace {

// Ties a region's label to a pointer to its member in ColorGrade, so one builder serves the three
// regions and reaches the right wheel in whichever recipe it is handed.
struct WheelRow {
    const char *name;
    GradeWheel ColorGrade::*region;
};

// Table order is the order on screen. The names go through QString::fromLatin1, so they must stay
// within Latin-1.
const WheelRow colorWheelRows[] = {
    {"Shadows", &ColorGrade::shadows},
    {"Midtones", &ColorGrade::midtones},
    {"Highlights", &ColorGrade::highlights},
};

// An exact match of the parts list: a preset that carries another part beside the grade, or no
// part, does not count, because the choice promises to change nothing else of the picture.
bool gradeOnly(const presets::Preset &p)
{
    return p.parts == QStringList{QStringLiteral("colorGrade")};
}

// For display only: "Color grade · Warm" is shown as "Warm". The argument is a copy, so the
// preset's own name stays whole for lookups.
QString stripGradePrefix(QString name)
{
    for (const QString &prefix : {QStringLiteral("Color grade · "), QStringLiteral("Color grade - ")})
        if (name.startsWith(prefix))
            name.remove(0, prefix.size());
    return name;
}

// A hue says nothing without saturation, so at saturation 0 the text is "No tint" instead. Hue
// 210, saturation 35 and luminance -10 give "Hue 210°  ·  Sat 35  ·  Lum -10"; a luminance of 0 is
// left out.
QString gradeSummary(const GradeWheel &w)
{
    QString text = w.saturation > 0
                       ? QStringLiteral("Hue %1°  ·  Sat %2")
                             .arg(QString::number(w.hue, 'f', 0), QString::number(w.saturation, 'f', 0))
                       : QStringLiteral("No tint");
    if (w.luminance != 0)
        text += QStringLiteral("  ·  Lum %1").arg(QString::number(w.luminance, 'f', 0));
    return text;
}

// The Color Grading section.
class ColorGradingPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;

private:
    void buildWheel(QVBoxLayout *body, const WheelRow &row);
    void buildBalance(QVBoxLayout *body);
    void buildPresetChoice(QVBoxLayout *body);
    void refreshPresetChoice();

    // Null until buildPresetChoice makes it. refreshPresetChoice uses it unchecked, so that
    // refresher must not run earlier.
    Choice *preset = nullptr;
    // The grade presets the choice was last filled with.
    QStringList shown;
};

} // namespace

// No values are set here: the builders queue refreshers that read them from the edited recipe.
// Widgets stand in the section in the order they are added.
void ColorGradingPanel::build()
{
    Section *s =
        addSection(QStringLiteral("Color Grading"),
                   QStringLiteral("A tint and a lightness for the shadows, midtones and highlights."), true);
    QVBoxLayout *body = s->contentLayout();
    for (const WheelRow &row : colorWheelRows)
        buildWheel(body, row);
    body->addWidget(hairline());
    buildBalance(body);
    buildPresetChoice(body);

    auto *reset = new LinkButton(QStringLiteral("Reset color grading"));
    // Replaces the whole struct, so balance and blending return to their defaults along with the
    // three wheels.
    connect(reset, &QPushButton::clicked, this,
            [this] { edit([](Recipe &r) { r.colorGrade = ColorGrade{}; }); });
    body->addWidget(reset);
}

// One region's wheel, its summary and its hue, saturation and luminance sliders.
void ColorGradingPanel::buildWheel(QVBoxLayout *body, const WheelRow &row)
{
    // Kept as a value because the handlers below outlive this call.
    const auto region = row.region;
    auto *line = new QWidget;
    auto *lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 2, 0, 0);
    lineLayout->setSpacing(10);
    auto *wheel = new ColorWheel;
    lineLayout->addWidget(wheel, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(QString::fromLatin1(row.name));
    name->setFont(theme::bodyFont());
    QLabel *summary = noteLabel(QString());
    summary->setObjectName(QStringLiteral("gradeSummary"));
    texts->addWidget(name);
    texts->addWidget(summary);
    texts->addStretch(1);
    lineLayout->addLayout(texts, 1);
    body->addWidget(line);

    auto *sliders = new Disclosure(QStringLiteral("Hue, saturation, luminance"));
    sliders->setOpen(true);
    auto *hue = new ParamSlider(QStringLiteral("Hue"), 0, 360, 0, 0, QStringLiteral("°"));
    hue->setTip(QStringLiteral("The tint's hue, around the wheel: 0 red, 120 green, 240 blue."));
    auto *saturation = new ParamSlider(QStringLiteral("Saturation"), 0, 100, 0, 0, QString());
    saturation->setTip(QStringLiteral("How strong the tint is: out from the wheel's middle."));
    auto *luminance = new ParamSlider(QStringLiteral("Luminance"), -100, 100, 0, 0, QString());
    luminance->setTip(QStringLiteral("Lightens or darkens this region of the print alone."));
    for (ParamSlider *p : {hue, saturation, luminance})
        sliders->contentLayout->addWidget(p);
    body->addWidget(sliders);

    // One move on the wheel changes hue and saturation together, so both go into a single edit.
    // The inner function captures by reference and must therefore run before edit returns.
    connect(wheel, &ColorWheel::valueChanged, this, [this, region](double h, double sat) {
        edit([&](Recipe &r) {
            (r.colorGrade.*region).hue = h;
            (r.colorGrade.*region).saturation = sat;
        });
    });
    // Two member pointers find the number to write: region picks the wheel, field the value in it.
    // For the shadows row, bind(luminance, ...) writes colorGrade.shadows.luminance and leaves the
    // other eight wheel values alone.
    const auto bind = [this, region](ParamSlider *p, double GradeWheel::*field) {
        connect(p, &ParamSlider::valueChanged, this, [this, region, field](double v) {
            edit([&](Recipe &r) { (r.colorGrade.*region).*field = v; });
        });
    };
    bind(hue, &GradeWheel::hue);
    bind(saturation, &GradeWheel::saturation);
    bind(luminance, &GradeWheel::luminance);
    refreshers.push_back([this, region, wheel, summary, hue, saturation, luminance] {
        const GradeWheel &w = editedRecipe().colorGrade.*region;
        {
            // With its signals blocked, the wheel can show a value without valueChanged sending it
            // back as a new edit.
            const QSignalBlocker block(wheel);
            wheel->setValue(w.hue, w.saturation);
        }
        hue->setValue(w.hue);
        saturation->setValue(w.saturation);
        luminance->setValue(w.luminance);
        summary->setText(gradeSummary(w));
    });
}

// Where the regions meet and how softly they blend.
void ColorGradingPanel::buildBalance(QVBoxLayout *body)
{
    auto *balance = new ParamSlider(QStringLiteral("Balance"), -100, 100, 0, 0, QString());
    balance->setTip(QStringLiteral(
        "Moves where the regions meet: right gives the highlights more of the print, left the shadows."));
    auto *blending = new ParamSlider(QStringLiteral("Blending"), 0, 100, 50, 0, QString());
    blending->setTip(
        QStringLiteral("How far each region fades into the next: low keeps the tints apart with a "
                       "near-hard line, high lets them overlap across the middle."));
    connect(balance, &ParamSlider::valueChanged, this,
            [this](double v) { edit([v](Recipe &r) { r.colorGrade.balance = v; }); });
    connect(blending, &ParamSlider::valueChanged, this,
            [this](double v) { edit([v](Recipe &r) { r.colorGrade.blending = v; }); });
    // Balance and blending belong to the grade as a whole, so they are refreshed once here and not
    // by the wheels' refreshers.
    refreshers.push_back([this, balance, blending] {
        const ColorGrade &g = editedRecipe().colorGrade;
        balance->setValue(g.balance);
        blending->setValue(g.blending);
    });
    body->addWidget(balance);
    body->addWidget(blending);
}

// The saved grades of the presets, put on the wheels alone.
void ColorGradingPanel::buildPresetChoice(QVBoxLayout *body)
{
    preset = new Choice(QStringLiteral("Grade preset"));
    preset->setToolTip(QStringLiteral("A saved color grade put on the wheels: nothing else of the picture "
                                      "changes. Save your own from the Presets menu with only Color Grading "
                                      "ticked."));
    // The value is the preset's full name, looked up in the current list at the moment of
    // choosing. A name that is no longer there, or the empty one of the "Choose…" row, changes
    // nothing.
    connect(preset, &Choice::chosen, this, [this](const QVariant &value) {
        const QString name = value.toString();
        for (const presets::Preset &p : document.presetList())
            if (p.name == name && !name.isEmpty()) {
                // Copies the grade out of the preset's recipe and nothing more, so the rest of the
                // edited recipe keeps its values.
                edit([&](Recipe &r) { r.colorGrade = p.look.recipe.colorGrade; });
                return;
            }
    });
    refreshers.push_back([this] { refreshPresetChoice(); });
    body->addWidget(preset);
}

// Works in two steps: refill the rows if the names of the grade presets changed, then select the
// row whose grade equals the edited one. The second step runs on every refresh, since the grade
// can change while the names do not.
void ColorGradingPanel::refreshPresetChoice()
{
    QStringList names;
    for (const presets::Preset &p : document.presetList())
        if (gradeOnly(p))
            names << p.name;
    // Rebuilding the rows only on a change of names or of their order spares the work on ordinary
    // refreshes. A preset saved again with a new grade under its old name needs no rebuild, as the
    // grade is read when chosen.
    if (names != shown) {
        shown = names;
        // Clearing and filling must not look like a choice by the user, which would put a grade on
        // the picture.
        const QSignalBlocker block(preset);
        preset->clear();
        preset->addItem(QStringLiteral("Choose…"), QString());
        for (const QString &name : names)
            preset->addItem(stripGradePrefix(name), name);
    }
    // Stays empty when no preset equals the edited grade, which selects "Choose…"; moving a wheel
    // after picking a preset does this. If two presets hold the same grade, the later one in the
    // list is shown.
    QString inUse;
    const ColorGrade &now = editedRecipe().colorGrade;
    for (const presets::Preset &p : document.presetList())
        if (gradeOnly(p) && p.look.recipe.colorGrade == now)
            inUse = p.name;
    const QSignalBlocker block(preset);
    preset->setValue(inUse);
    // With no grade presets there is nothing to choose, so the control is hidden and not left with
    // a lone placeholder.
    preset->setVisible(!names.isEmpty());
}

// The panel is made on the heap because its handlers and refreshers hold a pointer to it long
// after this function returns.
void Inspector::buildColorGrading()
{
    (new ColorGradingPanel(*this))->build();
}
