/*
 * Looks up one value by scanning the INI file anew on each call, so an edited file counts from the
 * next lookup. Section lines switch matching on or off, and the first matching entry ends the
 * scan.
 */
#include "platform/RegistryShim.h"

#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

namespace registry {

QString shimPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Halvex/registry.ini";
}

QString value(const QString &key, const QString &name)
{
    QFile file(shimPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString wanted = name.isEmpty() ? QStringLiteral("@") : name;
    QTextStream in(&file);
    bool inKey = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            inKey = line.mid(1, line.size() - 2).compare(key, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inKey || line.isEmpty() || line.startsWith(';'))
            continue;
        const qsizetype equals = line.indexOf('=');
        // Splits at the first equals sign, so the value may hold more of them.
        if (equals > 0 && line.left(equals).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

} // namespace registry
