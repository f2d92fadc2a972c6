#pragma once
// The develop panel's controls as a control-link client names them: a section
// by its title, a control by its label, each name possibly several
// alternatives joined with "|", compared without letter case. Nothing is
// kept: every call walks the live widgets, so names follow the vocabulary
// and re-titled sections.

#include <QList>
#include <QString>

#include <optional>

class QWidget;
class Section;

struct NamedControl {
    QString label;             // trimmed; " 2", " 3", ... for repeats in one panel
    QWidget *widget = nullptr; // a ParamSlider, ToggleRow, Choice or Segmented
};

namespace lookup {

// The controls below the panel, depth first in child order.
QList<NamedControl> controlsIn(const QWidget *panel);
// The control the first matching alternative of the label names.
std::optional<NamedControl> findControl(const QWidget *panel, const QString &label);
// As findControl, else the control at index in the panel's list.
std::optional<NamedControl> findControlAt(const QWidget *panel, const QString &label, int index);
// The section a name means, preferring one that holds the wanted control and
// then one the panel wants shown; null when no alternative matches.
Section *findSection(const QList<Section *> &sections, const QString &sectionName,
                     const QString &controlName);

} // namespace lookup
