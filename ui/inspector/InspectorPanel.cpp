/*
 * Passes a section panel's requests on to the Inspector that owns it, so a panel can build its
 * widgets without being part of the Inspector class. The constructor binds references to the
 * Inspector's document and refresher list, and the builder calls forward their arguments
 * unchanged. A few accessors return a reference to one of the Inspector's pointers, through which
 * a panel can fill it in. The refreshLast functions work by position: they must follow the
 * registration they are meant for, before another refresher is added.
 */
#include "ui/inspector/InspectorPanel.h"

// The Inspector becomes the QObject parent and so deletes the panel. document and refreshers are
// references into it, not copies: what a panel appends to refreshers lands in the Inspector's
// list.
InspectorPanel::InspectorPanel(Inspector &owner)
    : QObject(&owner), inspector(owner), document(owner.document), refreshers(owner.refreshers)
{
}

Section *InspectorPanel::addSection(const QString &title, const QString &note, bool open)
{
    return inspector.addSection(title, note, open);
}

ParamSlider *InspectorPanel::slider(const QString &name, double min, double max, double defaultValue,
                                    int decimals, const QString &unit, double Recipe::*field,
                                    const QString &tooltip)
{
    return inspector.slider(name, min, max, defaultValue, decimals, unit, field, tooltip);
}

ToggleRow *InspectorPanel::toggle(const QString &name, bool Recipe::*field, const QString &tooltip)
{
    return inspector.toggle(name, field, tooltip);
}

ParamSlider *InspectorPanel::boundSlider(const QString &name, double min, double max, double defaultValue,
                                         int decimals, const QString &unit,
                                         std::function<double &(Recipe &)> field, const QString &tooltip)
{
    return inspector.boundSlider(name, min, max, defaultValue, decimals, unit, std::move(field), tooltip);
}

Choice *InspectorPanel::cameraProfileChoice()
{
    return inspector.cameraProfileChoice();
}

QWidget *InspectorPanel::maskViewRow(bool withOverlay)
{
    return inspector.maskViewRow(withOverlay);
}

bool InspectorPanel::maskEdited() const
{
    return inspector.maskEdited();
}

const LocalMask *InspectorPanel::editedMask(const Recipe &r) const
{
    return inspector.editedMask(r);
}

void InspectorPanel::addPresenceSliders(QVBoxLayout *layout)
{
    inspector.addPresenceSliders(layout);
}

// The Inspector's constructor sets the flag before it runs the build steps, so build() can already
// read it.
bool InspectorPanel::darkroomVocabulary() const
{
    return inspector.darkroomVocabulary;
}

// Returns the pointer itself by reference, so a panel can assign the slider it made; a plain
// return value would leave the Inspector's member unchanged.
ParamSlider *&InspectorPanel::couplerSlider()
{
    return inspector.couplerSlider;
}

ParamSlider *InspectorPanel::specSlider(std::function<ControlSpec()> spec, std::function<double()> get,
                                        std::function<void(double)> set, std::function<double()> defaultValue)
{
    return inspector.specSlider(std::move(spec), std::move(get), std::move(set), std::move(defaultValue));
}

ParamSlider *InspectorPanel::skinToneSlider(QBoxLayout *layout, const QString &name, double min, double max,
                                            double defaultValue, double Recipe::SkinTone::*field,
                                            const QString &tooltip)
{
    return inspector.skinToneSlider(layout, name, min, max, defaultValue, field, tooltip);
}

ParamSlider *InspectorPanel::calibrationSlider(QBoxLayout *layout, const QString &name,
                                               double Calibration::*field, const QString &tooltip)
{
    return inspector.calibrationSlider(layout, name, field, tooltip);
}

QWidget *InspectorPanel::whiteBalanceControls()
{
    return inspector.whiteBalanceControls();
}

QWidget *InspectorPanel::brightnessMask(bool flash, const QString &toggleLabel, const QString &toggleTooltip)
{
    return inspector.brightnessMask(flash, toggleLabel, toggleTooltip);
}

GlowLook InspectorPanel::glowLook()
{
    return inspector.glowLook();
}

void InspectorPanel::editGlowLook(const std::function<void(GlowLook &)> &change)
{
    inspector.editGlowLook(change);
}

void InspectorPanel::fillFrames(Choice *choice)
{
    inspector.fillFrames(choice);
}

QToolButton *&InspectorPanel::tightenButton()
{
    return inspector.tightenButton;
}

void InspectorPanel::buildHighlightLayers(QVBoxLayout *layout)
{
    inspector.buildHighlightLayers(layout);
}

QWidget *&InspectorPanel::highlightLayersBox()
{
    return inspector.highlightLayersBox;
}

QWidget *InspectorPanel::dodgeBurnRow(const LocalMask &mask, bool selected,
                                      std::vector<Inspector::Refresher> &rowRefreshers)
{
    return inspector.dodgeBurnRow(mask, selected, rowRefreshers);
}

QWidget *InspectorPanel::maskHeader() const
{
    return inspector.maskHeader;
}

QVBoxLayout *InspectorPanel::maskHeaderLayout() const
{
    return inspector.maskHeaderLayout;
}

// Records the index of the newest refresher, not the function: with 12 registered it stores 11.
// The list must hold at least one entry, because size() - 1 wraps round on an empty one, and the
// index stays right only while earlier entries are neither removed nor reordered.
void InspectorPanel::refreshLastAfterRenders()
{
    inspector.renderRefreshers.push_back(refreshers.size() - 1);
}

void InspectorPanel::refreshLastAfterHistorySteps()
{
    inspector.historyRefreshers.push_back(refreshers.size() - 1);
}

// Finds the slider by pointer among the bindings already registered, so it must come after the
// call that bound it. A slider without a binding changes nothing.
void InspectorPanel::refreshSliderAfterRenders(const ParamSlider *slider)
{
    for (Inspector::SpecBinding &b : inspector.specBindings)
        if (b.slider == slider)
            b.readsRender = true;
}
