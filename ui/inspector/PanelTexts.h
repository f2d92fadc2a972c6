#pragma once
// Texts the panels compose from numbers and outside names.
#include <QString>

// "Name, Wratten 12 · 1.5×, 0.6 stops": the filter, its factor and the stops
// it opens up (log2 of the factor, none below 1).
QString lensFilterItemText(const QString &name, const QString &wratten, double factor);
