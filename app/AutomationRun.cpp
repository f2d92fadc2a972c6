#include "app/AutomationRun.h"

#include "app/AutomationIo.h"
#include "app/CommandLine.h"
#include "app/OptionText.h"
#include "app/ScriptOptionChecks.h"
#include "automation/BenchEdits.h"
#include "automation/CommandValues.h"
#include "automation/Readiness.h"
#include "automation/ReportLines.h"
#include "document/Document.h"
#include "library/Preset.h"
#include "library/collections/Store.h"
#include "platform/MemoryStatus.h"
#include "platform/TestSwitches.h"
#include "recipe/EditsFile.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/RecipeJson.h"
#include "recipe/WhiteBalanceNames.h"
#include "ui/canvas/Canvas.h"
#include "ui/library/FolderPanel.h"
#include "ui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace automation {

namespace {

constexpr int runLimitMs = 600000;

bool given(const AutomationState &s, const QCommandLineOption &option)
{
    return s.options->parser.isSet(option);
}

QString valueOf(const AutomationState &s, const QCommandLineOption &option)
{
    return s.options->parser.value(option);
}

QByteArray compactRecipe(const Recipe &recipe)
{
    return QJsonDocument(recipeToJson(recipe)).toJson(QJsonDocument::Compact);
}

void endRun(AutomationState &s, int code)
{
    s.ended = true;
    s.timer->stop();
    s.application->exit(code);
}

// Whether --select names a mask or gradient of the picture as the run will
// edit it (the recipe's, when one is given). Asked before any edit, so that
// a refusal leaves the picture's edits as they were.
bool selectionFound(AutomationState &s)
{
    const CommandLine &cl = *s.options;
    if (!given(s, cl.select))
        return true;
    Recipe recipe = s.document->currentLook().recipe;
    if (!s.recipeDone)
        recipe = recipeFromJson(readJsonFile(valueOf(s, cl.recipe)));
    const std::string id = valueOf(s, cl.select).toStdString();
    QStringList ids;
    for (const LocalMask &mask : recipe.masks)
        ids << QString::fromStdString(mask.id);
    for (const ExposureGradient &gradient : recipe.exposureGradients)
        ids << QString::fromStdString(gradient.id);
    if (ids.contains(QString::fromStdString(id)))
        return true;
    std::fprintf(stderr, "%s\n",
                 optionchecks::badValue(
                     QStringLiteral("--select"), valueOf(s, cl.select),
                     ids.isEmpty()
                         ? QStringLiteral("the picture has no masks or gradients")
                         : QStringLiteral("the picture's are %1").arg(ids.join(QLatin1String(", "))),
                     QStringLiteral("the id of one of the picture's masks or gradients"))
                     .toLocal8Bit()
                     .constData());
    return false;
}

// The edits that the command line and a few switches ask for, each once on
// a settled picture. True when a step acted and the tick ends.
bool oneShotStep(AutomationState &s)
{
    Document &doc = *s.document;
    const CommandLine &cl = *s.options;
    const testswitches::Automation switches = testswitches::automation();

    if (!s.selectChecked) {
        s.selectChecked = true;
        if (!selectionFound(s)) {
            endRun(s, 2);
            return true;
        }
    }
    if (!s.recipeDone) {
        const QString path = valueOf(s, cl.recipe);
        // A recipe that cannot be read whole (missing, not a regular file,
        // too large, not a JSON object) ends the run before it changes
        // anything: putting the default recipe in its place would export it
        // and save it over the picture's own edits.
        QString why;
        const QJsonObject recipe = readJsonFile(path, why);
        if (!why.isEmpty()) {
            std::fprintf(stderr, "cannot read %s\n(%s)\n", qPrintable(path), qPrintable(why));
            endRun(s, 2);
            return true;
        }
        std::vector<std::string> cuts;
        doc.setRecipe(recipeFromJson(recipe, &cuts));
        recipelimits::warnOfCuts(path, cuts);
        s.recipeDone = true;
        s.readyTicks = 0;
        return true;
    }
    if (given(s, cl.savePreset) && !s.presetSaved) {
        s.presetSaved = true;
        const SavePreset preset = savePresetFrom(valueOf(s, cl.savePreset));
        doc.savePreset(preset.name, preset.parts, preset.group);
        s.readyTicks = 0;
        return true;
    }
    if (given(s, cl.applyPreset) && !s.presetsApplied) {
        s.presetsApplied = true;
        // The file named, and only it: the presets beside it in its folder
        // are none of the run's business.
        const QString path = valueOf(s, cl.applyPreset);
        const std::optional<presets::Preset> preset = presets::readPresetFile(path, QString());
        if (!preset) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            endRun(s, 2);
            return true;
        }
        if (switches.previewPreset)
            doc.showHoverPreview(*preset);
        else
            doc.applyPreset(*preset);
        s.readyTicks = 0;
        return true;
    }
    if (given(s, cl.pickWhite)) {
        const std::vector<WhitePick> picks = whitePicksFrom(valueOf(s, cl.pickWhite));
        if (s.whitePicks > 0) {
            const auto [temperature, tint] = doc.effectiveWhiteBalance();
            writeErr(pickLine(s.whitePicks, temperature, tint));
        }
        if (s.whitePicks < int(picks.size())) {
            const WhitePick &pick = picks[std::size_t(s.whitePicks)];
            ++s.whitePicks;
            if (pick.automatic)
                doc.autoWhiteBalance();
            else
                doc.pickWhiteBalance(pick.point);
            s.readyTicks = -10;
            return true;
        }
    }
    if (switches.pickHover && !s.pickHoverDone) {
        s.pickHoverDone = true;
        doc.setPickingWhiteBalance(true);
        if (Canvas *canvas = s.window->canvasWidget()) {
            const PointD p = pointFrom(*switches.pickHover);
            const QPointF local(p.x * canvas->width(), p.y * canvas->height());
            QMouseEvent move(QEvent::MouseMove, local, canvas->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier, QPointingDevice::primaryPointingDevice());
            QApplication::sendEvent(canvas, &move);
        }
        s.readyTicks = -10;
        return true;
    }
    if (given(s, cl.pickPrint) && s.printPick < 2) {
        if (s.printPick == 0) {
            s.printPick = 1;
            doc.pickPrintNeutral(pointFrom(valueOf(s, cl.pickPrint)));
            s.readyTicks = -30;
            return true;
        }
        const Recipe &r = doc.currentLook().recipe;
        writeErr(printPickLine(r.filterShiftY, r.filterShiftM, doc.status()));
        s.printPick = 2;
    }
    if (given(s, cl.brushSpot) && !s.spotBrushed) {
        s.spotBrushed = true;
        if (const std::optional<SpotStroke> stroke = spotStrokeFrom(valueOf(s, cl.brushSpot))) {
            doc.setSpotToolActive(true);
            doc.setSpotMode(stroke->mode.toStdString());
            doc.setSpotRadius(stroke->radius);
            doc.addSpotStroke(stroke->points);
        }
        s.readyTicks = -10;
        return true;
    }
    if (switches.collection && !s.collectionChosen) {
        s.collectionChosen = true;
        if (auto *panel = s.window->findChild<FolderPanel *>()) {
            const std::vector<collections::Collection> all = collections::all();
            for (const collections::Collection &c : all)
                if (c.name == *switches.collection)
                    emit panel->collectionChosen(c.id);
        }
        s.readyTicks = -10;
        return true;
    }
    if (given(s, cl.findDust) && !s.dustFound) {
        s.dustFound = true;
        if (switches.dustView)
            doc.setDustView(true);
        const double sensitivity = optionDecimal(valueOf(s, cl.findDust));
        if (switches.dustReview)
            doc.detectDust(sensitivity);
        else
            doc.findDust(sensitivity);
        s.readyTicks = -10;
        return true;
    }
    if (given(s, cl.select)) {
        const std::string id = valueOf(s, cl.select).toStdString();
        if (doc.selectedMaskId() != id) {
            doc.selectMask(id);
            s.readyTicks = 0;
            return true;
        }
    }
    if (given(s, cl.whiteBalance)) {
        const int mode = optionchecks::whiteBalanceNamed(valueOf(s, cl.whiteBalance)).value_or(0);
        if (doc.currentLook().whiteBalance != mode) {
            doc.setWhiteBalanceMode(mode);
            s.readyTicks = 0;
            return true;
        }
    }
    if (s.modeSwitches < cl.intValue(cl.switchMode)) {
        ++s.modeSwitches;
        doc.setNoFilm(!doc.currentLook().recipe.noFilm);
        writeOut(modeLine(s.modeSwitches, doc.currentLook().whiteBalance,
                          compactRecipe(doc.currentLook().recipe)));
        s.readyTicks = 0;
        return true;
    }
    return false;
}

void benchSample(AutomationState &s)
{
    Document &doc = *s.document;
    const testswitches::Automation switches = testswitches::automation();
    if (!s.benchSamples.isEmpty() || doc.currentLook().recipe.autoExposure) {
        s.benchSamples.append(s.lastRenderMs);
        if (switches.benchLevels)
            printLevels(doc);
    }
    const auto [temperature, tint] = doc.effectiveWhiteBalance();
    s.renderClock.start();
    const BenchEdit edit = benchEdit(doc.currentLook().recipe, switches.benchSlider,
                                     int(s.benchSamples.size()), temperature, tint);
    if (edit.whiteBalance)
        doc.setCustomWhiteBalance(edit.temperature, edit.tint);
    else
        doc.setRecipe(edit.recipe);
    s.readyTicks = 0;
}

// The loupe of --loupe, and waiting for it. True when the tick ends.
bool loupeStep(AutomationState &s)
{
    Document &doc = *s.document;
    const CommandLine &cl = *s.options;
    if (!doc.loupeIsOn() && given(s, cl.loupe)) {
        if (const std::optional<LoupeValue> loupe = loupeFrom(valueOf(s, cl.loupe))) {
            doc.setLoupeCenter(loupe->center);
            doc.setLoupeViewSize(loupe->size);
            doc.setLoupe(true);
            s.readyTicks = 0;
            return true;
        }
        // Without its four parts no loupe opens: say so once and go on.
        if (!s.loupeValueReported) {
            s.loupeValueReported = true;
            std::fprintf(stderr, "--loupe needs x,y,w,h: %s\n", qPrintable(valueOf(s, cl.loupe)));
        }
        return false;
    }
    if (doc.loupeIsOn() && (doc.fullSizeLoadingNow() || doc.loupePicture().isNull())) {
        s.readyTicks = 0;
        return true;
    }
    return false;
}

// The phases; true when one acted (or waits) and the tick ends.
bool phaseStep(AutomationState &s)
{
    Document &doc = *s.document;
    const CommandLine &cl = *s.options;
    if (!s.straightenDone) {
        s.straightenDone = true;
        doc.autoStraighten();
        s.readyTicks = -10;
        return true;
    }
    if (!s.cropDone) {
        s.cropDone = true;
        doc.autoCrop();
        s.readyTicks = -10;
        return true;
    }
    if (given(s, cl.showFlashMask) && !doc.showFlashMaskOn()) {
        doc.setShowFlashMask(true);
        s.readyTicks = 0;
        return true;
    }
    if (given(s, cl.before) && !doc.showBeforeOn()) {
        doc.setShowBefore(true);
        s.readyTicks = 0;
        return true;
    }
    if (!s.randomizeDone) {
        s.randomizeDone = true;
        doc.randomize(Document::RandomizeScope(randomizeScopeFrom(valueOf(s, cl.randomize))));
        writeOut(randomizedLine(compactRecipe(doc.currentLook().recipe)));
        s.readyTicks = 0;
        return true;
    }
    if (!s.thenDone) {
        s.thenDone = true;
        doc.open(QFileInfo(valueOf(s, cl.then)).absoluteFilePath());
        s.readyTicks = -10;
        return true;
    }
    if (given(s, cl.cropping) && !doc.croppingNow()) {
        doc.setCropping(true);
        s.readyTicks = 0;
        return true;
    }
    if (s.benchSamples.size() < s.benchCount) {
        benchSample(s);
        return true;
    }
    if (loupeStep(s))
        return true;
    if (given(s, cl.exportTo) && !s.exportStarted) {
        s.exportStarted = true;
        const QString target = QFileInfo(valueOf(s, cl.exportTo)).absoluteFilePath();
        doc.exportTo(target, exportOptionsFrom(target, valueOf(s, cl.exportOptions)));
        s.readyTicks = 0;
        return true;
    }
    if (!s.zoomDone && s.window->canvasWidget()) {
        s.zoomDone = true;
        Canvas *canvas = s.window->canvasWidget();
        canvas->fitToWindow();
        for (int i = zoomInSteps(valueOf(s, cl.zoom)); i > 0; --i)
            canvas->zoomIn();
        canvas->repaint();
        s.zoomClock.start();
        s.readyTicks = 0;
        return true;
    }
    if (given(s, cl.zoom) && doc.detailRenderPending()) {
        s.readyTicks = 0;
        return true;
    }
    return false;
}

// The full-quality report after --zoom, the detail edits and the memory
// line. True when a detail edit was made and the tick ends.
bool zoomReport(AutomationState &s)
{
    Document &doc = *s.document;
    // The time it landed, not this report's: the report waits for the
    // run's ready beats after it.
    const qint64 t = s.zoomLandedMs ? *s.zoomLandedMs : s.zoomClock.isValid() ? s.zoomClock.elapsed() : 0;
    std::optional<QSize> shown;
    if (doc.detailIsCurrent())
        shown = doc.detailPicture().size();
    writeOut(fullQualityLine(shown, t));

    if (const std::optional<int> wanted = testswitches::automation().detailEdits) {
        if (!s.detailReportConnected) {
            s.detailReportConnected = true;
            QObject::connect(s.document, &Document::loupeChanged, s.application, [&s] {
                if (s.detailEdits > s.detailEditReported && s.document->detailIsCurrent()) {
                    s.detailEditReported = s.detailEdits;
                    writeOut(detailEditLine(s.detailEdits, s.detailEditClock.elapsed()));
                }
            });
        }
        if (s.detailEdits < *wanted) {
            ++s.detailEdits;
            Recipe r = doc.currentLook().recipe;
            r.exposureEV += s.detailEdits % 2 == 1 ? 0.1 : -0.05;
            doc.setRecipe(r);
            s.detailEditClock.start();
            s.renderClock.start();
            s.readyTicks = 0;
            return true;
        }
    }
    const memstatus::ProcessMemory memory = memstatus::processMemory();
    if (memory.residentBytes > 0)
        writeOut(memoryLine(double(memory.residentBytes), double(memory.peakResidentBytes)));
    return false;
}

void finalReport(AutomationState &s, QDockWidget *filmstripDock, bool &writeFailed)
{
    Document &doc = *s.document;
    const CommandLine &cl = *s.options;
    const testswitches::Automation switches = testswitches::automation();
    auto save = [&writeFailed](const QImage &image, const QString &path) {
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            writeFailed = true;
        }
    };

    if (testswitches::scriptedKeys() && switches.strip && filmstripDock && filmstripDock->isFloating())
        save(filmstripDock->grab().toImage(), *switches.strip);
    if (switches.busy)
        doc.setNotice(QStringLiteral("Reading the RAW as Tessin does…"));
    if (given(s, cl.screenshot))
        save(s.window->grab().toImage(), valueOf(s, cl.screenshot));
    if (switches.onWhite)
        save(s.window->grabOnWhite(), *switches.onWhite);
    if (given(s, cl.savePreview))
        save(doc.image(), valueOf(s, cl.savePreview));

    const FrameGeometry &geometry = doc.currentLook().recipe.frameGeometry;
    std::optional<QRectF> crop;
    if (geometry.crop)
        crop = QRectF(geometry.crop->x, geometry.crop->y, geometry.crop->w, geometry.crop->h);
    // The geometry line serves the runs that look at the window (its
    // screenshot, the preview, the loupe, a test script): a plain --export
    // reports only what it wrote.
    if (given(s, cl.screenshot) || given(s, cl.savePreview) || given(s, cl.saveLoupe) ||
        testswitches::scriptedKeys())
        writeOut(geometryLine(geometry.straighten, crop));

    if (given(s, cl.saveLoupe)) {
        if (given(s, cl.zoom) && doc.detailIsCurrent()) {
            save(doc.detailPicture(), valueOf(s, cl.saveLoupe));
            writeOut(fullQualityRegionLine(doc.detailPictureRegion()));
        } else {
            save(doc.loupePicture(), valueOf(s, cl.saveLoupe));
        }
    }
    if (!s.benchSamples.isEmpty()) {
        const std::vector<double> samples(s.benchSamples.begin(), s.benchSamples.end());
        if (samples.size() > 1)
            writeOut(finalExposureLine(doc.currentLook().recipe.exposureEV));
        if (switches.benchLevels) {
            writeOut("settled: ");
            printLevels(doc);
        }
        if (samples.size() > 1)
            writeOut(renderStatisticsLine(samples));
    }
    writeOut(statusLine(doc.status(), s.lastRenderMs));
}

} // namespace

void automationTick(AutomationState &s)
{
    if (s.ended || s.inTick)
        return;
    s.inTick = true;
    struct Leave {
        bool &flag;
        ~Leave() { flag = false; }
    } leave{s.inTick};

    Document &doc = *s.document;
    const CommandLine &cl = *s.options;
    if (!doc.error().isEmpty()) {
        std::fprintf(stderr, "error: %s\n", qPrintable(doc.error()));
        if (!doc.shown()) {
            endRun(s, 1);
            return;
        }
    }

    const bool drag = testswitches::automation().benchDrag;
    const BenchProgress bench{drag, s.recipeDone, int(s.benchSamples.size()), s.benchCount};
    // An export still being written counts as a running job: the report and
    // the exit wait for it, so that its file is whole and its outcome counted.
    const DocumentActivity activity{doc.decodingNow(),
                                    doc.quietRedecodeNow(),
                                    doc.renderBusy(),
                                    !doc.image().isNull(),
                                    doc.jobRunningNow() || doc.exportRunning(),
                                    doc.renderPending()};
    s.readyTicks = nextReadyTicks(s.readyTicks, isReady(activity, bench));
    if (s.readyTicks < readyTicksNeeded(bench))
        return;

    if (oneShotStep(s) || s.ended)
        return;
    if (phaseStep(s))
        return;
    if (given(s, cl.zoom) && zoomReport(s))
        return;
    if (const std::optional<QString> search = testswitches::automation().search)
        typePanelSearch(s, *search);
    // An edit asked for that the editor refused (its edits file would leave
    // part of it out) ends the run as a failure, the edits file as it was.
    if (!doc.editLimit().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(doc.editLimit()));
        endRun(s, 1);
        return;
    }
    // A save that fails here (edits that could not be read are kept as they
    // are) is said before the run ends on it.
    const QString errorBefore = doc.error();
    doc.saveEdits(false);
    if (doc.error() != errorBefore)
        std::fprintf(stderr, "error: %s\n", qPrintable(doc.error()));

    QDockWidget *filmstripDock = nullptr;
    if (testswitches::scriptedKeys())
        runTestScript(s, filmstripDock);
    if (s.ended)
        return;

    bool writeFailed = false;
    finalReport(s, filmstripDock, writeFailed);
    endRun(s, !doc.error().isEmpty() || writeFailed || s.imageWriteFailed || s.exportFailed ? 1 : 0);
}

int runStillsAutomation(QApplication &app, const CommandLine &cl, Document &document, MainWindow &window)
{
    AutomationState state;
    state.application = &app;
    state.document = &document;
    state.window = &window;
    state.options = &cl;
    state.recipeDone = !cl.parser.isSet(cl.recipe);
    state.straightenDone = !cl.parser.isSet(cl.autoStraighten);
    state.cropDone = !cl.parser.isSet(cl.autoCrop);
    state.randomizeDone = !cl.parser.isSet(cl.randomize);
    state.thenDone = !cl.parser.isSet(cl.then);
    state.zoomDone = !cl.parser.isSet(cl.zoom);
    state.benchCount = cl.intValue(cl.bench);

    // How long the runner's own edits take to show: from the edit (or the
    // start) to the image that answers it.
    state.renderClock.start();
    QObject::connect(&document, &Document::imageChanged, &app, [&state] {
        if (state.renderClock.isValid()) {
            state.lastRenderMs = double(state.renderClock.nsecsElapsed()) / 1e6;
            state.renderClock.invalidate();
        }
    });
    // An export that fails ends the run as a failure even when the
    // Document's error text stays empty.
    QObject::connect(&document, &Document::exportFinished, &app, [&state](const QString &path, bool ok) {
        if (!ok) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(path));
            state.exportFailed = true;
        }
    });
    auto *timer = new QTimer(&app);
    state.timer = timer;
    // A picture that never settles, or a step whose peer never answers, must
    // not hold the run for ever.
    QTimer::singleShot(runLimitMs, &app, [&state] {
        if (state.ended)
            return;
        std::fprintf(stderr, "the scripted run did not end within %d s\n", runLimitMs / 1000);
        endRun(state, 1);
    });
    QObject::connect(timer, &QTimer::timeout, &app, [&state] { automationTick(state); });
    timer->start(testswitches::automation().benchDrag ? 8 : 100);
    // A wait that a signal ends (the picture has landed, the export is
    // written) counts its ready ticks from that signal rather than from the
    // timer's next beat, up to 100 ms later: this serves the scripted
    // export's start-to-exit time. The drag benchmark keeps its own beat.
    const auto tickAtSignal = [&state, timer] {
        QTimer::singleShot(0, timer, [&state, timer] {
            if (state.ended || state.inTick)
                return;
            automationTick(state);
            if (!state.ended)
                timer->start();
        });
    };
    if (!testswitches::automation().benchDrag) {
        QObject::connect(&document, &Document::imageChanged, &app, tickAtSignal);
        QObject::connect(&document, &Document::exportFinished, &app, tickAtSignal);
        // After the zoom, the zoomed view's full quality lands as a loupe
        // change: the time is noted there for the report, which follows only
        // once the run has counted its ready beats (up to two beats later),
        // and the run ticks at once. Other loupe changes must not tick, or ready
        // ticks would be counted faster than the beat.
        if (cl.parser.isSet(cl.zoom))
            QObject::connect(&document, &Document::loupeChanged, &app, [&state, tickAtSignal] {
                if (state.zoomClock.isValid() && !state.document->detailRenderPending()) {
                    if (state.document->detailIsCurrent())
                        state.zoomLandedMs = state.zoomClock.elapsed();
                    tickAtSignal();
                }
            });
    }
    const int result = app.exec();
    timer->stop();
    delete timer;
    return result;
}

} // namespace automation
