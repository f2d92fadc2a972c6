// Build step 23: the Color Mixer, hue, saturation and luminance of eight
// colour bands on three pages, and the tools that drag on a colour in the
// picture. Its sliders go through the edited recipe, so a selected mask
// gets its own mixer.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "ops/colour/ColorMixer.h"
#include "platform/AppSettings.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Describes a page by the array of ColorMix it edits; the index into that array is the color band.
struct MixerPage {
    const char *name;
    std::array<double, 8> ColorMix::*values;
    const char *tip;
};

// The position here is shared: it is also the segment in the page choice, the index of the drag
// tool and the page number that buildPage and showPages test. Reordering the rows means changing
// those too.
const MixerPage mixerPages[3] = {
    {"Hue", &ColorMix::hue,
     "Turns the color toward its neighbours: red toward magenta (left) or orange (right), and so on round."},
    {"Saturation", &ColorMix::saturation,
     "How vivid the color is: left to gray at -100, right to twice as strong."},
    {"Luminance", &ColorMix::luminance,
     "How bright the color is, up to 1.2 stops either way, the other colors left as they are: a blue sky "
     "darkened, a green lightened."},
};

// Brings a hue, counted in turns, back into 0 to 1 for QColor. Adding 1 first matters because
// std::fmod keeps the sign: -1/12 becomes 11/12, or 330°, instead of staying negative. Holds for
// inputs from -1 upward.
double wrapped(double hue)
{
    return std::fmod(hue + 1, 1.0);
}

// The Color Mixer section.
class ColorMixerPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;

private:
    void buildTools(QVBoxLayout *layout);
    void buildPage(QVBoxLayout *layout, int p);
    // Which pages show: one, or all three under their captions.
    void showPages(int page);

    Segmented *choice = nullptr;
    // These three arrays run in the order of mixerPages. They are null until buildTools and
    // buildPage fill them, and showPages and the handlers do not check.
    std::array<QToolButton *, 3> tools{};
    std::array<QWidget *, 3> pages{};
    std::array<QLabel *, 3> captions{};
};

} // namespace

// The tools and the pages must exist before the stored page is shown and the tools are connected,
// because both steps go through the arrays the builders fill.
void ColorMixerPanel::build()
{
    Section *section = addSection(
        QStringLiteral("Color Mixer"),
        QStringLiteral(
            "Each color's hue, saturation and luminance. On the picture's color, before the film."),
        true);
    QVBoxLayout *layout = section->contentLayout();
    choice = new Segmented({QStringLiteral("Hue"), QStringLiteral("Saturation"), QStringLiteral("Luminance"),
                            QStringLiteral("All")});
    choice->setToolTip(QStringLiteral(
        "Which of the eight colors' sliders show: their hue, saturation or luminance, or all three"));
    layout->addWidget(choice);
    buildTools(layout);
    for (int p = 0; p < 3; ++p)
        buildPage(layout, p);

    // The setting may hold any number, so it is clamped for the segments. showPages takes it as it
    // is and agrees: 7 shows all three pages like 3, and -1 shows Hue like 0.
    const int stored = appSettings()->value(QStringLiteral("colorMixerPage"), 0).toInt();
    choice->setCurrent(std::clamp(stored, 0, 3));
    showPages(stored);
    // The page is remembered in the application settings and not in the recipe, so switching pages
    // is no edit of the picture.
    connect(choice, &Segmented::chosen, this, [this](int index) {
        appSettings()->setValue(QStringLiteral("colorMixerPage"), index);
        showPages(index);
    });
    for (int i = 0; i < 3; ++i)
        connect(tools[i], &QToolButton::clicked, this, [this, i](bool on) {
            // The document counts the tools from 1 and keeps 0 for none: the Sat tool, i = 1,
            // sends 2, and clicking it again while it is down sends 0.
            document.setColorMixerPicking(on ? i + 1 : 0);
            if (on) {
                // Taking up a tool also turns to its page, so the sliders it moves are in view.
                // Putting it away leaves the page as it is.
                choice->setCurrent(i);
                // Sent by hand so that the handler above stores the page and shows it, just as for
                // a click on the segment.
                emit choice->chosen(i);
            }
        });

    auto *reset = new LinkButton(QStringLiteral("Reset color mixer"));
    connect(reset, &QPushButton::clicked, this, [this] { edit([](Recipe &r) { r.colorMix = ColorMix{}; }); });
    layout->addWidget(reset);
    // The link shows only while the edited mix differs from the default, so it can come and go as
    // another mask is selected.
    refreshers.push_back([this, reset] { reset->setVisible(!(editedRecipe().colorMix == ColorMix{})); });
}

// The tools that drag on a colour in the picture.
void ColorMixerPanel::buildTools(QVBoxLayout *layout)
{
    auto *toolRow = new QWidget;
    auto *toolLayout = new QHBoxLayout(toolRow);
    toolLayout->setContentsMargins(0, 2, 0, 4);
    toolLayout->setSpacing(6);
    auto *dragLabel = new QLabel(QStringLiteral("Drag on the picture:"));
    dragLabel->setFont(theme::smallFont());
    toolLayout->addWidget(dragLabel);
    const char *toolNames[3] = {"Hue", "Sat", "Lum"};
    const char *toolWhat[3] = {"hue", "saturation", "luminance"};
    for (int i = 0; i < 3; ++i) {
        auto *b = new QToolButton;
        b->setText(QStringLiteral("✛ ") + QString::fromLatin1(toolNames[i]));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(theme::smallFont());
        b->setToolTip(
            QStringLiteral("Then press on a color in the picture and drag up to raise its %1, down to "
                           "lower it. The bands that color belongs to move together. Escape or a "
                           "right-click puts the tool away.")
                .arg(QString::fromLatin1(toolWhat[i])));
        // QString::arg replaces both places marked %1, so one color serves the background and the
        // border of a checked tool.
        b->setStyleSheet(
            QStringLiteral("QToolButton { background: #333; color: #d8d8d8; border: 1px solid #444; "
                           "border-radius: 4px; padding: 3px 9px; }QToolButton:hover { background: "
                           "#3b3b3b; }QToolButton:checked { background: %1; color: #181818; "
                           "border-color: %1; }")
                .arg(theme::accentColor().name()));
        b->setProperty("picker", QStringLiteral("mixer"));
        toolLayout->addWidget(b);
        tools[i] = b;
    }
    toolLayout->addStretch(1);
    layout->addWidget(toolRow);
    // The document decides which tool is down. Its one number can match at most one button, so the
    // others come up, also when the tool was put away elsewhere. setChecked does not emit clicked,
    // so this does not call setColorMixerPicking again.
    refreshers.push_back([this] {
        for (int i = 0; i < 3; ++i)
            tools[i]->setChecked(document.pickers().colorMixer == i + 1);
    });
}

// One page: a band's slider for each of the eight colours.
void ColorMixerPanel::buildPage(QVBoxLayout *layout, int p)
{
    // The row is in a static table, and the handlers below copy the member pointer out of it.
    const MixerPage &page = mixerPages[p];
    auto *box = new QWidget;
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 6, 0, 0);
    boxLayout->setSpacing(5);
    auto *caption = new QLabel(QString::fromLatin1(page.name).toUpper());
    caption->setFont(theme::captionFont());
    QPalette pal = caption->palette();
    pal.setColor(QPalette::WindowText, theme::dimTextColor());
    caption->setPalette(pal);
    boxLayout->addWidget(caption);
    // The count must match the eight values of the ColorMix arrays, which are indexed with j
    // unchecked.
    for (int j = 0; j < 8; ++j) {
        auto *s = new ParamSlider(QString::fromLatin1(colorMixerBandName(j)), -100, 100, 0, 0, QString());
        s->setTip(QString::fromUtf8(page.tip));
        // Degrees become a fraction of a turn, the scale QColor::fromHsvF takes.
        const double h = colorMixerBandHue(j) / 360.0;
        // The track previews what the slider does to its band. On the hue page it runs a twelfth
        // of a turn, 30°, to either side: a band at 120° goes from 90° to 150°, and one at 0° from
        // 330° to 30°. Saturation runs from gray to vivid, luminance from dark to a bright, paler
        // tone.
        if (p == 0)
            s->setTrack(QColor::fromHsvF(float(wrapped(h - 1.0 / 12)), 0.8f, 0.9f),
                        QColor::fromHsvF(float(wrapped(h + 1.0 / 12)), 0.8f, 0.9f));
        else if (p == 1)
            s->setTrack(QColor(120, 120, 120), QColor::fromHsvF(float(h), 0.95f, 0.95f));
        else
            s->setTrack(QColor::fromHsvF(float(h), 0.85f, 0.22f), QColor::fromHsvF(float(h), 0.35f, 1.0f));
        const auto values = page.values;
        // Writes one band on one page. The values are captured by copy, as the loop's variables
        // are gone when the slider moves.
        connect(s, &ParamSlider::valueChanged, this, [this, values, j](double v) {
            edit([values, j, v](Recipe &r) { (r.colorMix.*values)[j] = v; });
        });
        refreshers.push_back([this, s, values, j] { s->setValue((editedRecipe().colorMix.*values)[j]); });
        boxLayout->addWidget(s);
    }
    layout->addWidget(box);
    pages[p] = box;
    captions[p] = caption;
}

// Pages 0, 1 and 2 show hue, saturation or luminance alone, and 3 shows all. For 3, the first test
// passes as it is neither 1 nor 2, the second as it is above 2, the third as it is above 1.
// Captions appear only then, since otherwise the chosen segment names the page.
void ColorMixerPanel::showPages(int page)
{
    pages[0]->setVisible(page != 1 && page != 2);
    pages[1]->setVisible(page == 1 || page > 2);
    pages[2]->setVisible(page > 1);
    for (QLabel *caption : captions)
        caption->setVisible(page > 2);
}

// The pointer is not kept here; the panel hands itself to its connections and refreshers, so it
// has to outlive this call.
void Inspector::buildColorMixer()
{
    (new ColorMixerPanel(*this))->build();
}
