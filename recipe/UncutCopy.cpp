#include "recipe/UncutCopy.h"

#include "recipe/EditHistory.h"
#include "recipe/LookJson.h"

#include <QFileInfo>
#include <QJsonArray>

#include <string>
#include <vector>

namespace uncut {

namespace {

bool cutOnReading(const QJsonObject &lookObject)
{
    std::vector<std::string> cuts;
    lookFromJson(lookObject, &cuts);
    return !cuts.empty();
}

} // namespace

QString keptName(const QString &editsFile)
{
    QString name = editsFile + QStringLiteral(" (uncut).bak");
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = editsFile + QStringLiteral(" (uncut %1).bak").arg(n);
    return name;
}

bool holdsMore(const QJsonObject &editsObject, bool newSnapshots, bool newHistory)
{
    if (cutOnReading(editsObject) || cutOnReading(editsObject.value("otherMode").toObject()))
        return true;
    if (newSnapshots)
        for (const QJsonValue &snapshot : editsObject.value("snapshots").toArray())
            if (cutOnReading(snapshot.toObject()))
                return true;
    // The steps of a history read back are written again as the file gave
    // them, so only the steps the reader leaves out are lost by a save.
    if (newHistory)
        return !historyCuts(editsObject.value("history").toObject()).empty();
    return false;
}

} // namespace uncut
