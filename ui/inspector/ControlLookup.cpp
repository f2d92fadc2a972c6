/*
 * Finds live widgets by the names a client gives. A name is split into alternatives, collect walks
 * a widget's children to list the labeled controls, and findControl compares the two;
 * findControlAt adds a position to fall back on. findSection runs findControl inside its
 * candidates, so a section that lacks the wanted control gives way to one that has it. The
 * pointers handed out are borrowed and hold only while the widgets exist.
 */
#include "ui/inspector/ControlLookup.h"

#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"

#include <QHash>
#include <QLabel>

namespace lookup {
namespace {

// "Film | Stock" gives "Film" and "Stock". An empty name gives no alternatives and so matches
// nothing.
QStringList alternatives(const QString &name)
{
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        parts << part.trimmed();
    return parts;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The label a segmented row goes by: the first label with text beside it.
QString segmentedLabel(const Segmented *segmented)
{
    const QWidget *parent = segmented->parentWidget();
    if (!parent)
        return {};
    // Looks at direct children only; layouts and other objects that are not labels are passed over
    // by the cast.
    for (const QObject *child : parent->children())
        if (const auto *label = qobject_cast<const QLabel *>(child); label && !label->text().isEmpty())
            return label->text();
    return {};
}

// The label text of a control widget; null for a widget that is no control.
QString controlLabel(const QWidget *w)
{
    if (const auto *slider = qobject_cast<const ParamSlider *>(w))
        return slider->name();
    if (const auto *toggle = qobject_cast<const ToggleRow *>(w))
        return toggle->label();
    if (const auto *choice = qobject_cast<const Choice *>(w))
        return choice->label->text();
    if (const auto *segmented = qobject_cast<const Segmented *>(w))
        return segmentedLabel(segmented);
    return QString();
}

// Must name the same kinds as controlLabel: one added only here would get a null label and drop
// out of the list.
bool isControl(const QWidget *w)
{
    return qobject_cast<const ParamSlider *>(w) || qobject_cast<const ToggleRow *>(w) ||
           qobject_cast<const Choice *>(w) || qobject_cast<const Segmented *>(w);
}

// Visits a control before its own children and goes on into them. Visibility is not tested, so
// controls on hidden pages are listed too. seen is shared through the recursion, which makes the
// numbering run across the whole panel.
void collect(const QWidget *parent, QList<NamedControl> &out, QHash<QString, int> &seen)
{
    for (QObject *child : parent->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w)
            continue;
        if (isControl(w)) {
            const QString label = controlLabel(w).trimmed();
            if (!label.isEmpty()) {
                // A missing key starts at 0, so three sliders named "Hue" become "Hue", "Hue 2"
                // and "Hue 3".
                const int n = ++seen[label];
                out.push_back({n == 1 ? label : label + QLatin1Char(' ') + QString::number(n), w});
            }
        }
        collect(w, out, seen);
    }
}

bool sectionMatches(const Section *s, const QString &alternative)
{
    return sameName(s->key(), alternative) || sameName(s->title(), alternative);
}

Section *firstMatching(const QList<Section *> &sections, const QString &alternative)
{
    for (Section *s : sections)
        if (sectionMatches(s, alternative))
            return s;
    return nullptr;
}

} // namespace

// Counting starts anew on each call, so a slider that is "Hue 2" in the whole panel may be plain
// "Hue" within its own section.
QList<NamedControl> controlsIn(const QWidget *panel)
{
    QList<NamedControl> out;
    if (!panel)
        return out;
    QHash<QString, int> seen;
    collect(panel, out, seen);
    return out;
}

std::optional<NamedControl> findControl(const QWidget *panel, const QString &label)
{
    if (!panel)
        return std::nullopt;
    const QList<NamedControl> controls = controlsIn(panel);
    // The order of the alternatives outranks the order in the panel: for "Tint|Hue", a Tint
    // further down wins over a Hue at the top.
    for (const QString &alternative : alternatives(label))
        for (const NamedControl &c : controls)
            if (sameName(c.label, alternative))
                return c;
    return std::nullopt;
}

// The index counts from 0 over labeled controls and is used only when the label finds nothing;
// outside the list the result is empty.
std::optional<NamedControl> findControlAt(const QWidget *panel, const QString &label, int index)
{
    if (std::optional<NamedControl> found = findControl(panel, label))
        return found;
    if (!panel)
        return std::nullopt;
    const QList<NamedControl> controls = controlsIn(panel);
    if (index >= 0 && index < controls.size())
        return controls[index];
    return std::nullopt;
}

// The first pass accepts sections that match by name and, if a control is named, contain it. Among
// those, the first wanted one wins, else the first of all. The second pass drops the demand for
// the control.
Section *findSection(const QList<Section *> &sections, const QString &sectionName, const QString &controlName)
{
    const QStringList names = alternatives(sectionName);
    Section *fallback = nullptr;
    bool anyQualified = false;
    for (const QString &alternative : names) {
        Section *s = firstMatching(sections, alternative);
        if (!s)
            continue;
        if (!controlName.isEmpty() && !findControl(s, controlName))
            continue;
        anyQualified = true;
        if (s->isWanted())
            return s;
        if (!fallback)
            fallback = s;
    }
    if (anyQualified)
        return fallback;
    // No section holds the control: the first match, or a later one the
    // panel wants shown when the first is not.
    Section *kept = nullptr;
    // A match is replaced only by a later one that is wanted when it is not, so the first wanted
    // match stays.
    for (const QString &alternative : names) {
        Section *s = firstMatching(sections, alternative);
        if (s && (!kept || (!kept->isWanted() && s->isWanted())))
            kept = s;
    }
    return kept;
}

} // namespace lookup
