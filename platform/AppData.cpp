/*
 * Joins fixed resource names to the executable's folder, which Qt can tell only once the
 * application object exists.
 */
#include "platform/AppData.h"

#include <QCoreApplication>
#include <QDir>

AppData makeAppData()
{
    const QDir folder(QCoreApplication::applicationDirPath());
    return AppData{
        folder.filePath(QStringLiteral("packs")),   folder.filePath(QStringLiteral("apple-colour.json")),
        folder.filePath(QStringLiteral("lensfun")), folder.filePath(QStringLiteral("cameras.xml")),
        folder.filePath(QStringLiteral("presets")),
    };
}
