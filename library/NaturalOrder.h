#pragma once
// The order of names people expect: numbers by value ("Group 2" before
// "Group 10") and letter case ignored, by the default locale's collation.
// Under the C locale, whose collation knows no numeric mode, the same rule
// is applied by hand.

#include <QString>

namespace thumbs {

// <0, 0 or >0; 0 for names the order finds equal (such as "A" and "a").
int naturalCompare(const QString &a, const QString &b);

} // namespace thumbs
