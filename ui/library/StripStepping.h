#pragma once
// The strip's moves as plain rules over its shown list: where a step lands,
// which picture takes the place of pictures that leave, whether a picture
// lies below a folder, and where a wheel turn sends the strip.

#include <QString>
#include <QStringList>

namespace strip {

// The row a step of delta from row `from` (-1: not shown) lands on in a list
// of `count`, or -1 when nothing moves (empty list, or already at that end).
int stepTarget(int from, int delta, int count);
// The first shown path after the last leaving one that is not leaving, else
// the first before the first leaving one; empty when none is shown or none stays.
QString nextAfter(const QStringList &shown, const QStringList &leaving);
// The path is the folder or lies below it.
bool isInsideFolder(const QString &folder, const QString &path);
// Where a wheel turn of `delta` (angle units) sends a strip scrolled to `base`.
double wheelTarget(double base, int delta, double minimum, double maximum);

} // namespace strip
