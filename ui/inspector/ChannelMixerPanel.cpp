// "Channel Mixer": each output channel made of the three inputs, and the
// false-colour infrared look. It works on the whole picture only and keeps
// out of the way while a mask is edited.
#include "platform/Matrix3.h"
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"

#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// Percentages, with one row of three inputs for each output: red, green, blue. The entry for
// output o and input i is at o * 3 + i, so the 100s at 0, 4 and 8 pass each channel through
// unchanged.
constexpr MatrixRows<double> identityMix{100, 0, 0, 0, 100, 0, 0, 0, 100};

} // namespace

namespace {

// The Channel Mixer section.
class ChannelMixerPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

void ChannelMixerPanel::build()
{
    Section *s = addSection(
        QStringLiteral("Channel Mixer"),
        QStringLiteral("Each output channel made of the three, before the film sees them."), false);
    QVBoxLayout *body = s->contentLayout();

    auto *infrared = new Choice(QStringLiteral("False-color infrared"));
    // The number beside each label is what the recipe stores as infrared, with 0 for off. The
    // refresher looks the entry up by the same number.
    infrared->addItem(QStringLiteral("Off"), 0);
    infrared->addItem(QStringLiteral("Yellow filter (Wratten 12)"), 12);
    infrared->addItem(QStringLiteral("Orange filter (Wratten 21)"), 21);
    infrared->addItem(QStringLiteral("Red filter (Wratten 25)"), 25);
    infrared->setToolTip(QStringLiteral(
        "Kodak Aerochrome's false color: infrared prints red, red prints green, green prints blue. A camera "
        "records no infrared, so it is estimated for each pixel: foliage glows (leaves reflect several times "
        "more infrared than green light), most surfaces reflect about as much as red, and sky, water and "
        "shade "
        "little. Foliage turns crimson-magenta, red paint yellow, skies deep blue, shadows cyan. The yellow "
        "filter is the film's own; orange and red make foliage redder and skies darker. Anything green that "
        "is "
        "not a plant glows too."));
    connect(infrared, &Choice::chosen, this,
            [this](const QVariant &value) { edit([&](Recipe &r) { r.infrared = value.toInt(); }); });
    body->addWidget(infrared);
    refreshers.push_back([this, infrared] {
        const QSignalBlocker block(infrared);
        infrared->setValue(document.currentLook().recipe.infrared);
    });

    auto *output = new Segmented({QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")});
    output->setToolTip(QStringLiteral("The output channel the sliders below make."));
    body->addWidget(output);

    // Which output the sliders show is a matter of view and isn't stored in the recipe, so
    // switching it makes no edit. It is shared because several handlers need the same value after
    // build() has returned.
    auto shownOutput = std::make_shared<int>(0);
    const QColor colours[3] = {QColor(230, 90, 90), QColor(100, 200, 110), QColor(100, 150, 240)};
    const QString names[3] = {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")};
    std::array<ParamSlider *, 3> inputs{};
    for (int i = 0; i < 3; ++i) {
        // Negative amounts subtract an input from the output. The default of 100 for the first
        // slider fits the red output shown at the start; mixerRefresh moves it when another output
        // is chosen.
        auto *p = new ParamSlider(names[i], -200, 200, i == 0 ? 100 : 0, 0, QStringLiteral(" %"));
        p->setTrack(QColor(40, 40, 40), colours[i]);
        p->setTip(QStringLiteral("How much of the input's %1 channel goes into the output chosen above. Each "
                                 "output starts at 100 of its own channel and none of the others. The "
                                 "false-color infrared look: green into the red output, red into the green.")
                      .arg(names[i].toLower()));
        // The output is looked up when the slider moves, not when it is connected, so three
        // sliders serve all nine entries. With Green chosen (1), the blue slider (2) writes entry
        // 1 * 3 + 2 = 5.
        connect(p, &ParamSlider::valueChanged, this, [this, shownOutput, i](double v) {
            edit([&](Recipe &r) { r.channelMixer[*shownOutput * 3 + i] = v; });
        });
        body->addWidget(p);
        inputs[i] = p;
    }
    auto *reset = new LinkButton(QStringLiteral("Reset channel mixer"));
    // Resets all nine entries, not just the three of the output being shown.
    connect(reset, &QPushButton::clicked, this,
            [this] { edit([](Recipe &r) { r.channelMixer = identityMix; }); });
    body->addWidget(reset);

    // Shows the row of the chosen output. It runs both when the recipe is refreshed and when
    // another output is picked, and both copies of the lambda share the same shownOutput.
    auto mixerRefresh = [this, output, shownOutput, inputs, reset] {
        const int o = *shownOutput;
        output->setCurrent(o);
        const auto &mix = document.currentLook().recipe.channelMixer;
        for (int i = 0; i < 3; ++i) {
            inputs[i]->setValue(mix[o * 3 + i]);
            // The default moves with the output: with Blue shown, the blue slider goes back to 100
            // and the other two to 0.
            inputs[i]->setDefault(i == o ? 100 : 0);
        }
        // Compares the whole matrix, so the link also appears when the change is in an output that
        // isn't shown.
        reset->setVisible(mix != identityMix);
    };
    connect(output, &Segmented::chosen, this, [shownOutput, mixerRefresh](int index) {
        *shownOutput = std::clamp(index, 0, 2);
        // Must come after the new index is stored; otherwise it would show the previous output's
        // values and set the selector back to it.
        mixerRefresh();
    });
    refreshers.push_back(mixerRefresh);
    // Only while a mask is edited: shown again once it ends.
    refreshers.push_back([this, s] { s->setVisible(!maskEdited()); });
}

void Inspector::buildChannelMixer()
{
    (new ChannelMixerPanel(*this))->build();
}
