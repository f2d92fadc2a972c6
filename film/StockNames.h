#pragma once
// Every stock the program ships is modelled, not measured, and its display
// name says so: "Kodak Portra 400 (modelled)", "Pan 400 (black and white,
// modelled)". File names leave the bracketed note out.

#include <QString>

namespace stocknames {

inline QString modelled(const QString &name)
{
    if (name.endsWith(QLatin1Char(')')))
        return name.chopped(1) + QStringLiteral(", modelled)");
    return name + QStringLiteral(" (modelled)");
}

// The name as file names carry it: without the bracketed note the display
// adds, the modelled mark and anything beside it ("Pan 400 (black and white,
// modelled)" is "Pan 400").
inline QString withoutNote(const QString &name)
{
    if (!name.endsWith(QLatin1Char(')')))
        return name;
    const qsizetype open = name.lastIndexOf(QStringLiteral(" ("));
    return open > 0 ? name.left(open) : name;
}

} // namespace stocknames
