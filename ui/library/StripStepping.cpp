/*
 * Works out rows, neighbouring paths and scroll positions from the arguments alone, keeping no
 * state between calls.
 */
#include "ui/library/StripStepping.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace strip {

int stepTarget(int from, int delta, int count)
{
    if (count <= 0)
        return -1;
    // A hidden start row (-1) lands on row 0 whatever the delta; row 4 of 6 with delta 3 clamps to
    // 5.
    const int target = from >= 0 ? std::clamp(from + delta, 0, count - 1) : 0;
    return target == from ? -1 : target;
}

QString nextAfter(const QStringList &shown, const QStringList &leaving)
{
    // The leaving paths are made absolute but the shown ones are compared as they stand, so those
    // must be absolute already.
    QSet<QString> gone;
    for (const QString &path : leaving)
        gone.insert(QFileInfo(path).absoluteFilePath());
    int lo = -1, hi = -1;
    for (int i = 0; i < shown.size(); ++i) {
        if (!gone.contains(shown[i]))
            continue;
        if (lo < 0)
            lo = i;
        hi = i;
    }
    if (hi < 0)
        return {};
    for (int i = hi + 1; i < shown.size(); ++i)
        if (!gone.contains(shown[i]))
            return shown[i];
    for (int i = lo - 1; i >= 0; --i)
        if (!gone.contains(shown[i]))
            return shown[i];
    return {};
}

bool isInsideFolder(const QString &folder, const QString &path)
{
    const QString relative = QDir(folder).relativeFilePath(path);
    // On Windows a path on another drive comes back absolute, hence the second test.
    return !relative.startsWith(QLatin1String("..")) && QDir::isRelativePath(relative);
}

double wheelTarget(double base, int delta, double minimum, double maximum)
{
    return std::clamp(base - 1.5 * delta, minimum, std::max(minimum, maximum));
}

} // namespace strip
