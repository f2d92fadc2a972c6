#include "app/OneShotModes.h"

#include "app/Splash.h"
#include "ui/ai/ModelDialogs.h"
#include "ui/dialogs/ExportDialog.h"

#include <QImage>

#include <cstdio>

int fetchModelMode(const QString &id)
{
    const bool present = aitools::ensureModel(id, nullptr, false);
    std::fprintf(stderr, "%s: %s\n", id.toLocal8Bit().constData(), present ? "present" : "not fetched");
    return present ? 0 : 1;
}

int saveExportDialogMode(const QString &png)
{
    return drawExportDialog(png) ? 0 : 1;
}

int saveSplashMode(const QString &png)
{
    Splash splash;
    double progress = 0.42;
    if (qEnvironmentVariableIsSet("HALVEX_SPLASH_AT"))
        progress = qEnvironmentVariable("HALVEX_SPLASH_AT").trimmed().toDouble(); // 0 when not a number
    splash.setProgressNow(progress);
    splash.setMessage(QStringLiteral("Loading the film library…"));
    const QImage image = splash.renderImage();
    return image.save(png) ? 0 : 1;
}
