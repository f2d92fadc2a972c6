/*
 * Works out each folder afresh on every call: cacheFolder and modelsFolder ask dataFolder first
 * and fall back to the platform's locations when it answers empty.
 */
#include "platform/Folders.h"

#include "platform/AppSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString dataFolder()
{
    // A variable that is set but empty still wins over the setting, so it means no data folder.
    const QString candidate = qEnvironmentVariableIsSet("HALVEX_DATA_FOLDER")
                                  ? qEnvironmentVariable("HALVEX_DATA_FOLDER")
                                  : appSettings()->value("dataFolder", QString()).toString();
    if (candidate.isEmpty())
        return {};
    QDir dir(candidate);
    // mkpath also succeeds when the folder already exists.
    if (!dir.mkpath("."))
        return {};
    if (!QFileInfo(dir.absolutePath()).isWritable())
        return {};
    return dir.absolutePath();
}

QString cacheFolder()
{
    const QString data = dataFolder();
    if (!data.isEmpty())
        return data;
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString modelsFolder()
{
    const QString data = dataFolder();
    if (!data.isEmpty())
        return data + "/models";
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/models";
}
