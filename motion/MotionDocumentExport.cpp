// The Motion document's exports: the open clip graded into a movie on a
// thread of its own, and the look as a .cube lookup table baked on the
// motion thread; their default names, texts and comment lines.

#include "motion/MotionDocument.h"

#include "film/FilmPack.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

// Turns the current look into a graded movie or a .cube table. Both exports copy what they need on
// the GUI thread, so later edits do not reach a job already started. The movie runs on its own
// thread, one at a time, and reports through the application object and a guarded pointer; tables
// queue on the motion thread, counted by lutsInFlight, and answer the document directly.
// lookDescription supplies the wording for the table's title, its first comment and its default
// file name.
QString encoderNote(const std::string &encoder)
{
    if (encoder == "libx265")
        return QStringLiteral(" (HEVC with x265, on the processor)");
    if (encoder == "hevc_amf")
        return QStringLiteral(" (HEVC on AMD's encoder)");
    if (encoder == "hevc_qsv")
        return QStringLiteral(" (HEVC on Intel's encoder)");
    if (encoder == "hevc_nvenc")
        return QStringLiteral(" (HEVC on NVIDIA's encoder)");
    if (encoder == "hevc_videotoolbox")
        return QStringLiteral(" (HEVC on Apple's encoder)");
    return {};
}

QString filterTitle(const LensFilter &filter)
{
    return filter.wratten.isEmpty() ? filter.name
                                    : filter.name + QStringLiteral(", Wratten ") + filter.wratten;
}

// Written through a save file: a failure leaves the older table in place.
QString writeWhole(const QString &path, const QByteArray &text)
{
    // An empty return means success; otherwise it is the file's error text.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Comparing with the full size catches a short write as well as the -1 of a failed one. Only
    // commit() puts the new file in place of the old.
    if (file.write(text) != text.size() || !file.flush() || !file.commit())
        return file.errorString();
    return {};
}

} // namespace

void MotionDocument::exportTo(const QString &path)
{
    if (!clip || exporting)
        return;
    pause();
    exporting = true;
    exportProgress = 0;
    // Clears a cancel left from an earlier export, or one asked for while none was running.
    cancelRequested.store(false);

    MotionLook exported = look;
    // The copy carries final values: metered exposure, effects as rendered and the format in
    // force, so the writer has nothing left to work out from the document.
    exported.recipe = gradedRecipe();
    exported.effects = renderEffects(look, *filmPack);
    const video::LogType format = effectiveFormat();
    exported.format = format;
    const QString fileName = QFileInfo(path).fileName();
    status = QStringLiteral("Exporting %1\u2026").arg(fileName);

    // `cancel` points into the document. It stays valid because the destructor waits for the
    // worker threads before the members are destroyed.
    QThread *run = QThread::create([write = services.exportMovie, packs = appData.packs, source = clipPath,
                                    path, exported, format, fileName, self = QPointer<MotionDocument>(this),
                                    cancel = &cancelRequested] {
        // Starts at -1 so that the first report, 0 included, goes out.
        int lastPerMille = -1;
        const ExportProgress progress = [&lastPerMille, self, cancel](double x) {
            // Limits the events posted to the GUI thread: 0.1234 and 0.1239 both give 123, so the
            // second posts nothing.
            const int perMille = int(1000.0 * x);
            if (perMille != lastPerMille) {
                lastPerMille = perMille;
                // Posted to the application object because the document may be gone by then. The
                // guarded pointer is tested on the GUI thread, where the document is also
                // destroyed, so it cannot vanish between test and use.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, x] {
                        if (!self || !self->exporting)
                            return;
                        self->exportProgress = x;
                        emit self->statusChanged();
                    },
                    Qt::QueuedConnection);
            }
            // False asks the writer to stop; a writer that ends with ExportCancelled is reported
            // as canceled, not as failed.
            return !cancel->load();
        };
        std::string encoder;
        QString error;
        bool cancelled = false;
        try {
            encoder = write(packs, source, path, exported, format, progress);
        } catch (const ExportCancelled &) {
            cancelled = true;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("Could not write the export: the export failed.");
        }
        // Runs for success, failure and cancel alike, so that exporting is lowered in each case
        // and another export can start.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, encoder, error, cancelled, fileName] {
                if (!self)
                    return;
                MotionDocument &d = *self;
                d.exporting = false;
                if (cancelled) {
                    d.status = QStringLiteral("Export canceled");
                } else if (!error.isEmpty()) {
                    d.notice = error;
                    // The reason goes into the notice, while the status line returns to describing
                    // the clip.
                    d.status = d.clip ? QString::fromStdString(d.clip->description()) : QString();
                } else {
                    d.status = QStringLiteral("Exported %1").arg(fileName) + encoderNote(encoder);
                }
                emit d.changed();
                emit d.statusChanged();
            },
            Qt::QueuedConnection);
    });
    startWorker(run, QThread::InheritPriority);
    emit changed();
    emit statusChanged();
}

// Only raises the flag. The export stays marked as running until its thread has noticed and its
// last queued call arrives.
void MotionDocument::cancelExport()
{
    cancelRequested.store(true);
}

// A stock the pack does not know appears under its identifier from the recipe.
MotionDocument::LookNames MotionDocument::lookDescription() const
{
    const Recipe &r = look.recipe;
    const FilmStock *film = currentFilmStock();
    const FilmStock *paper = filmPack->findStock(r.printStock);
    const std::string filmName = film ? film->name.toStdString() : r.filmStock;
    const std::string paperName = paper ? paper->name.toStdString() : r.printStock;

    if (film && film->isInstant()) {
        // With a temperature of 75 the text ends in "processed at 75 F"; without one the
        // temperature is left out.
        if (const std::optional<int> f = film->processingTemperature(r.processingTemperature))
            return {filmName, filmName + ", an instant print processed at " + std::to_string(*f) + " F"};
        return {filmName, filmName + ", an instant print"};
    }
    // An explicit scanFilm wins, even when false; only an unset one falls back to whether the film
    // is a positive. An unknown film then counts as printed.
    const bool lightTable = r.scanFilm ? *r.scanFilm : film && film->isPositive();
    if (lightTable)
        return {filmName, filmName + " on a light table"};
    return {filmName + " on " + paperName, filmName + " printed on " + paperName};
}

QString MotionDocument::defaultLutName() const
{
    return QString::fromStdString(lookDescription().name) + QStringLiteral(".cube");
}

QString MotionDocument::defaultExportName() const
{
    // Only the last suffix is cut: A001.take2.mov gives A001.take2.
    const QString base = clip ? QFileInfo(clipPath).completeBaseName() : QStringLiteral("Halvex");
    const FilmStock *film = currentFilmStock();
    QString stock = film ? film->name : QString::fromStdString(look.recipe.filmStock);
    // Each maker's name is removed together with its trailing space, so no double space is left in
    // the file name.
    for (const char *maker : {"Kodak ", "Fujifilm ", "Ilford "})
        stock.remove(QLatin1String(maker), Qt::CaseSensitive);
    return base + QLatin1Char(' ') + stock + QStringLiteral(".mov");
}

void MotionDocument::exportLUT(const QString &path)
{
    const Recipe recipe = gradedRecipe();
    // Full range is assumed unless the look asks for video levels, or follows the file and the
    // clip is known not to be full range. This also covers having no clip open.
    bool dataLevels = true;
    if (look.levels == LevelsFromFile)
        dataLevels = clip && clip->rangeKnown ? clip->fullRange : true;
    else if (look.levels == LevelsVideo)
        dataLevels = false;
    const int inputType = video::logTypeForLevels(effectiveFormat(), dataLevels);
    const LookNames names = lookDescription();

    QList<QByteArray> comments;
    comments.append("Made with Halvex (Motion): " + QByteArray::fromStdString(names.description));
    if (const FilmStock *film = currentFilmStock()) {
        std::optional<QString> filterId;
        if (recipe.lensFilter)
            filterId = QString::fromStdString(*recipe.lensFilter);
        if (const LensFilter *filter = film->lensFilter(filterId)) {
            // Held at 1 or above so that the stops never go negative: a factor of 4 gives 2.0
            // stops, and 0.5 gives 0.0 although the text still shows 0.5x.
            const double factor = std::max(1.0, double(filter->factor));
            comments.append(QString::asprintf("Camera filter: %s, %.1fx (exposure opened %.1f stops)",
                                              filterTitle(*filter).toUtf8().constData(),
                                              double(filter->factor), std::log2(factor))
                                .toUtf8());
        }
    }
    // The signs are always printed: an exposure of 0.5 reads +0.50, and a grade of 115 reads R115.
    comments.append(QString::asprintf("Exposure %+.2f EV, brightness %+.3f, grade R%.0f, shadows %+.2f, "
                                      "highlights %+.2f",
                                      recipe.exposureEV, recipe.brightness, recipe.grade, recipe.shadows,
                                      recipe.highlights)
                        .toUtf8());
    comments.append(QString::asprintf("Filtration on top of neutral: %+.0fY %+.0fM", recipe.filterShiftY,
                                      recipe.filterShiftM)
                        .toUtf8());
    comments.append("Per-pixel only: diffusion, glow and halation are not in a LUT");

    const QString fileName = QFileInfo(path).fileName();
    FrameRenderer *r = renderer.get();
    // Encoded for the display the movie export writes for, so that the
    // table and the movie agree.
    const int display = look.display;
    // Counted before queuing and taken back in the reply on success and failure alike, so
    // isWritingLut() stays true until the last pending table has answered.
    ++lutsInFlight;
    // Capturing `this` is sound because the destructor lets the motion thread finish its queued
    // tasks first.
    runOnWorker([this, r, recipe, inputType, display, title = QByteArray::fromStdString(names.name), comments,
                 path, fileName] {
        QString error;
        try {
            // Rendering fails by throwing and writing fails by returning text; both end up in
            // `error`. If rendering throws, the file has not been touched.
            error = writeWhole(path, r->cubeLut(recipe, inputType, display, title, comments));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("the table could not be made");
        }
        QMetaObject::invokeMethod(
            this,
            [this, error, fileName] {
                --lutsInFlight;
                if (!error.isEmpty())
                    notice = QStringLiteral("Could not write the LUT: %1").arg(error);
                else
                    status = QStringLiteral("Wrote %1").arg(fileName);
                emit statusChanged();
            },
            Qt::QueuedConnection);
    });
}
