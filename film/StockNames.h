#pragma once
// Every stock the program ships is modelled, not measured, and its display
// name says so: "Kodak Portra 400 (modelled)", "Pan 400 (black and white,
// modelled)". File names leave that mark out.

#include <QString>

namespace stocknames {

inline QString modelled(const QString &name)
{
    if (name.endsWith(QLatin1Char(')')))
        return name.chopped(1) + QStringLiteral(", modelled)");
    return name + QStringLiteral(" (modelled)");
}

inline QString withoutModelledMark(const QString &name)
{
    static const QString alone = QStringLiteral(" (modelled)"), last = QStringLiteral(", modelled)");
    if (name.endsWith(alone))
        return name.chopped(alone.size());
    if (name.endsWith(last))
        return name.chopped(last.size()) + QLatin1Char(')');
    return name;
}

} // namespace stocknames
