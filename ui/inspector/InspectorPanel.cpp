#include "ui/inspector/InspectorPanel.h"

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

bool InspectorPanel::darkroomVocabulary() const
{
    return inspector.darkroomVocabulary;
}

ParamSlider *&InspectorPanel::couplerSlider()
{
    return inspector.couplerSlider;
}
