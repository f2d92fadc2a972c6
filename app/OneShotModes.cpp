/*
 * Does one small job per function without a main window: fetching a model by its id, or drawing
 * the export dialog or the splash screen into an image file. The functions share no state, and
 * each turns success into exit code 0 and failure into 1.
 */
#include "app/OneShotModes.h"

#include "ai/ModelCatalog.h"
#include "app/Splash.h"
#include "ui/ai/ModelDialogs.h"
#include "ui/dialogs/ExportDialog.h"

#include <QImage>

#include <cstdio>

int fetchModelMode(const QString &id)
{
    QStringList known;
    for (const aitools::ModelInfo &model : aitools::modelCatalog())
        known << model.id;
    // Refused here, an unknown id never reaches ensureModel.
    if (!known.contains(id)) {
        // Scripts read the first line; the second says what the option takes.
        std::fprintf(stderr, "%s: not fetched\n", id.toLocal8Bit().constData());
        std::fprintf(stderr, "--fetch-model: \"%s\" is not a model Halvex knows; it takes one of %s\n",
                     id.toLocal8Bit().constData(), known.join(QLatin1String(", ")).toLocal8Bit().constData());
        return 1;
    }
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
    // A fixed default keeps the progress the same from run to run unless the variable sets
    // another.
    double progress = 0.42;
    if (qEnvironmentVariableIsSet("HALVEX_SPLASH_AT"))
        progress = qEnvironmentVariable("HALVEX_SPLASH_AT").trimmed().toDouble(); // 0 when not a number
    splash.setProgressNow(progress);
    splash.setMessage(QStringLiteral("Loading the film library…"));
    const QImage image = splash.renderImage();
    return image.save(png) ? 0 : 1;
}
