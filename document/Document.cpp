// The Document's construction, settings, history callbacks, timers and teardown.

#include "document/Document.h"

#include "ai/ModelCatalog.h"
#include "ai/Runtime.h"
#include "document/NewPictures.h"
#include "document/PrintAhead.h"
#include "document/QuickPreviewRuns.h"
#include "platform/AppSettings.h"
#include "platform/GpuClass.h"
#include "raw/MosaicCache.h"
#include "recipe/ChangeLabels.h"
#include "recipe/RecipeJson.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QStyleHints>

#include <algorithm>

namespace {

QString settingText(const char *key, const QString &fallback = QString())
{
    return appSettings()->value(QLatin1String(key), fallback).toString();
}

bool settingFlag(const char *key, bool fallback)
{
    return appSettings()->value(QLatin1String(key), fallback).toBool();
}

Document::Platform machinePlatform()
{
    Document::Platform p;
    p.primaryButtonDown = [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); };
    p.memory = []() -> std::optional<memstatus::SystemMemory> {
        const auto m = memstatus::systemMemory();
        // A total of zero stands for a failed reading and is passed on as no value, so callers
        // need not test for it.
        if (m.totalBytes == 0)
            return std::nullopt;
        return m;
    };
    p.preloadMosaic = [](const std::string &path, const DecodeOptions &options) {
        preloadMosaic(path, options);
    };
    return p;
}

// The system's double-click time, which construct uses as the history's merge window. The cast
// gives null when there is no application object or it has no GUI; 400 ms is used then.
int doubleClickMs()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return app->styleHints()->mouseDoubleClickInterval();
    return 400;
}

} // namespace

const std::vector<int> &Document::previewSizeChoices()
{
    static const std::vector<int> choices{1024, 1536, 2048, 2560, 3072, 4096};
    return choices;
}

Document::Document(const AppData &appData, QObject *parent)
    : Document(appData, makeRenderEngine, machinePlatform(), Timing{}, parent)
{
}

Document::Document(const AppData &appData, DocumentEngineFactory engineFactory, Platform platform,
                   Timing timing, QObject *parent)
    : QObject(parent), appData(appData), engineFactory(std::move(engineFactory)),
      platform(std::move(platform)), timing(timing),
      decodeGeneration(std::make_shared<std::atomic<std::uint32_t>>(0)),
      batchExportCancel(std::make_shared<std::atomic<bool>>(false))
{
    // The parameter of the same name has been moved from by now, so this-> is needed to reach the
    // member. Each function left empty is filled on its own, so a caller may replace just one of
    // the three.
    if (!this->platform.primaryButtonDown)
        this->platform.primaryButtonDown = machinePlatform().primaryButtonDown;
    if (!this->platform.memory)
        this->platform.memory = machinePlatform().memory;
    if (!this->platform.preloadMosaic)
        this->platform.preloadMosaic = machinePlatform().preloadMosaic;
    statusText = QStringLiteral("Open a RAW file to begin");
    construct();
}

// The order matters here. The settings are read before the migrations that compare and rewrite
// them, and the history, timers and helpers exist before changed() is connected to code that uses
// them.
void Document::construct()
{
    filmPack = std::make_unique<FilmPack>(appData.packs);
    engine = engineFactory(appData);

    // Has no parent, because Qt does not move an object with a parent to another thread. The
    // finished signal deletes it instead.
    renderWorker = new QObject;
    renderWorker->moveToThread(&renderThread);
    connect(&renderThread, &QThread::finished, renderWorker, &QObject::deleteLater);
    renderThread.setObjectName(QStringLiteral("render"));
    renderThread.start(QThread::InheritPriority);

    readSettings();
    // The data folder in effect for this run: the start-up applies a pending
    // move before the Document exists, and nothing moves it while it runs.
    aitools::setModelsFolder(
        QFile::encodeName(QDir::toNativeSeparators(aitools::modelsFolderForDownloads())).toStdString());
    readNewPictureSettings();
    // With no stored mode, new pictures start on this film with mode 1 and lab mode 2. The modes
    // are set after the film call, so these values are the ones in effect when the defaults are
    // stored.
    if (!appSettings()->contains(QStringLiteral("newPictures/mode"))) {
        setNewPicturesFilm(QStringLiteral("kodak_gold_200"), QStringLiteral("kodak_ektacolor_edge"),
                           QStringLiteral("frontier_sp3000"));
        newPicturesMode = 1;
        newPicturesLabMode = 2;
        storeNewPictureDefaults();
    }
    runMigrations();

    // The first callback reads history itself, so it must not run before this assignment is
    // complete.
    history = std::make_unique<EditHistory<HistoryLook>>(
        this, [this] { return historyState(); }, [this](const HistoryLook &l) { restoreLook(l.value()); },
        [this](const HistoryLook &before, const HistoryLook &after) {
            return describeChange(before.value(), after.value());
        },
        [this] { announce(Area::History); });
    history->pressed = [this] { return platform.primaryButtonDown(); };
    // Milliseconds to seconds: an interval of 400 gives a window of 0.4.
    history->mergeWindow = doubleClickMs() / 1000.0;

    fullQualityZoom = settingFlag("fullQualityZoom", true);

    // An empty status still announces the Jobs area but leaves the status text as it was.
    quickPreviews =
        std::make_unique<QuickPreviewRuns>(this, appData, engineFactory, [this](const QString &status) {
            if (!status.isEmpty())
                statusText = status;
            announce(Area::Jobs);
        });

    ahead = std::make_unique<PrintAhead>(platform.preloadMosaic,
                                         printahead::Calm{timing.printAheadCalm, timing.printAheadPoll});

    auto singleShot = [this](int ms) {
        auto *t = new QTimer(this);
        t->setSingleShot(true);
        t->setInterval(ms);
        return t;
    };
    keepPreviewTimer = singleShot(timing.keepPreview);
    connect(keepPreviewTimer, &QTimer::timeout, this, &Document::keepPreview);
    detailTimer = singleShot(timing.detail);
    connect(detailTimer, &QTimer::timeout, this, [this] { renderDetail(); });
    rerenderTimer = singleShot(timing.rerender);
    connect(rerenderTimer, &QTimer::timeout, this, [this] { scheduleRender(); });
    releaseTimer = singleShot(timing.release);
    connect(releaseTimer, &QTimer::timeout, this, [this] { releaseCheck(); });
    saveTimer = singleShot(timing.save);
    connect(saveTimer, &QTimer::timeout, this, [this] { saveEdits(false); });

    // A direct connection made during construction, so it runs inside the emit and ahead of
    // listeners attached to changed() afterwards: by the time they are called, the save timer and
    // the change number are up to date.
    connect(
        this, &Document::changed, this,
        [this] {
            saveCheck();
            sendAreaSignals();
        },
        Qt::DirectConnection);
}

void Document::announce(Areas areas)
{
    // Handed to sendAreaSignals through the member, since changed() carries no argument. It is put
    // back to everyArea there, which is why a bare emit of changed() counts as touching all areas.
    announcedAreas = areas;
    emit changed();
}

void Document::sendAreaSignals()
{
    // Taken before the signals go out: a handler that edits announces a change of its own.
    const Areas areas = std::exchange(announcedAreas, everyArea);
    sentAreas = areas;
    ++changes;
    // Tested on the local copy: a handler that announces a change of its own overwrites sentAreas
    // before the remaining signals have gone out.
    if (areas & Area::Look)
        emit lookChanged();
    if (areas & Area::History)
        emit historyChanged();
    if (areas & Area::Picture)
        emit pictureChanged();
    if (areas & Area::View)
        emit viewChanged();
    if (areas & Area::Jobs)
        emit jobsChanged();
}

int Document::effectivePreviewSize() const
{
    return previewSize > 0 ? previewSize : defaultPreviewSize();
}

void Document::readSettings()
{
    const int stored = appSettings()->value(QStringLiteral("previewSize"), 0).toInt();
    const auto &choices = previewSizeChoices();
    // A stored size outside the list counts as unset: 2048 is kept, 2000 becomes 0 and leads to
    // the default size.
    previewSizeSetting = std::find(choices.begin(), choices.end(), stored) != choices.end() ? stored : 0;
    // The default size asks the graphics adapter; that waits until a preview is made.
    previewSize = previewSizeSetting;

    maskTools.read();
    lensSharedAcrossModes = settingFlag("lensSharedAcrossModes", false);
    fujiCameraLook = settingFlag("fujiCameraLook", false);

    const std::string engineId = settingText("newRawEngine", QStringLiteral("pure2")).toStdString();
    // An unknown id is ignored, and newRawEngine keeps the value it was initialised with.
    if (newpictures::isRawReadingMode(engineId) || engineId == "current")
        newRawEngine = engineId;
    newRawDemosaic = settingText("newRawProfile/demosaic").toStdString();
    newRawCameraProfile = settingText("newRawProfile/profile").toStdString();
    newRawHighlights = settingText("newRawProfile/highlights", QStringLiteral("opposed")).toStdString();
    newRawMapper = settingText("newRawProfile/mapper").toStdString();

    showClipping = settingFlag("showClipping", false);
    // The variable's presence decides, whatever its value: when it is set, the stored gpuEdits
    // choice is not applied.
    if (!qEnvironmentVariableIsSet("HALVEX_CPU_EDITS"))
        setGpuEdits(settingFlag("gpuEdits", true));
    spotBrush.read();
}

void Document::readNewPictureSettings()
{
    const QString mode = settingText("newPictures/mode");
    newPicturesMode = newpictures::modeFromText(mode);
    // Text that is missing or not a JSON object gives a recipe read from an empty object, so
    // broken settings do not stop the start.
    const QJsonDocument film = QJsonDocument::fromJson(settingText("newPictures/film").toUtf8());
    newPicturesFilm = recipeFromJson(film.isObject() ? film.object() : QJsonObject());
    newPicturesFilmLabel = settingText("newPictures/filmLabel");
    newPicturesPreset = settingText("newPictures/preset");
    // Mode 3 needs a preset and mode 2 a film; without it the mode falls back to 0. This comes
    // before the lab mode is worked out, which depends on the corrected mode.
    if ((newPicturesMode == 3 && newPicturesPreset.isEmpty()) ||
        (newPicturesMode == 2 && newPicturesFilm.filmStock.empty()))
        newPicturesMode = 0;
    newPicturesFilmFormat = settingText("newPictures/filmFormat") == QLatin1String("120") ? "120" : "35 mm";
    const QString lab = settingText("newPictures/labMode");
    // The lab mode has a setting of its own just for mode 1, where a film or preset that is
    // missing turns it into 0. In the other modes it follows the mode, so mode 3 gives lab mode 3.
    if (newPicturesMode == 1) {
        if (lab == QLatin1String("film"))
            newPicturesLabMode = newPicturesFilm.filmStock.empty() ? 0 : 2;
        else if (lab == QLatin1String("preset"))
            newPicturesLabMode = newPicturesPreset.isEmpty() ? 0 : 3;
        else
            newPicturesLabMode = 0;
    } else {
        newPicturesLabMode = newPicturesMode;
    }
}

// Brings older stored defaults up to date. Each step sets its flag in the settings as it runs, so
// it is not repeated at the next start and does not undo what the user chooses later.
void Document::runMigrations()
{
    AppSettings *s = appSettings();
    if (!s->value(QStringLiteral("defaults/rawEditFirst"), false).toBool()) {
        s->setValue(QStringLiteral("defaults/rawEditFirst"), true);
        // The earlier mode lives on as the lab mode: a stored mode 3 becomes mode 1 with lab mode
        // 3. This must be copied before newPicturesMode is overwritten below.
        if (newPicturesMode != 1)
            newPicturesLabMode = newPicturesMode;
        if (newPicturesLabMode == 2 && newPicturesFilm.filmStock.empty())
            newPicturesLabMode = 0;
        newPicturesMode = 1;
        storeNewPictureDefaults();
        newRawEngine = "pure2";
        s->setValue(QStringLiteral("newRawEngine"), QStringLiteral("pure2"));
        // The engine was just set to pure2, so the next step is marked done as well and is
        // skipped.
        s->setValue(QStringLiteral("defaults/rawV2"), true);
    }
    if (!s->value(QStringLiteral("defaults/rawV2"), false).toBool()) {
        s->setValue(QStringLiteral("defaults/rawV2"), true);
        if (newRawEngine == "pure") {
            newRawEngine = "pure2";
            s->setValue(QStringLiteral("newRawEngine"), QStringLiteral("pure2"));
        }
    }
    if (!s->value(QStringLiteral("defaults/filmEditFrontier"), false).toBool()) {
        s->setValue(QStringLiteral("defaults/filmEditFrontier"), true);
        s->setValue(QStringLiteral("defaults/filmEditPrint"), true);
        // Touches just this film and paper pair, and not when scanFilm is already true. An unset
        // scanFilm and one set to false both qualify.
        if (newPicturesFilm.filmStock == "kodak_gold_200" &&
            newPicturesFilm.printStock == "kodak_ektacolor_edge" &&
            !(newPicturesFilm.scanFilm && *newPicturesFilm.scanFilm)) {
            // Held across setNewPicturesFilm and put back, so that the step changes the film and
            // leaves the modes alone.
            const int mode = newPicturesMode;
            const int lab = newPicturesLabMode;
            setNewPicturesFilm(QStringLiteral("kodak_gold_200"), QStringLiteral("kodak_ektacolor_edge"),
                               QStringLiteral("frontier_sp3000"));
            newPicturesMode = mode;
            newPicturesLabMode = lab;
            storeNewPictureDefaults();
        }
    }
}

void Document::restoreLook(const Look &l)
{
    // Marks the time in which the Look is being replaced, and ends before the source and render
    // calls. Undo and redo bring back the five fields assigned here, so a new field of Look must
    // be added to take part.
    restoringLook = true;
    look.recipe = l.recipe;
    look.whiteBalance = l.whiteBalance;
    look.customTemperature = l.customTemperature;
    look.customTint = l.customTint;
    look.otherMode = l.otherMode;
    restoringLook = false;
    syncSource();
    scheduleRender();
    announce(Area::Look);
}

HistoryLook Document::historyState() const
{
    // A step's Look before is most often the Look after the step before:
    // kept once, a step costs one Look rather than two.
    const auto &undo = history->undoList();
    // The empty test has to come first, as back() on an empty list is undefined.
    if (!undo.empty() && undo.back().after.holds(look))
        return undo.back().after;
    return HistoryLook(look);
}

std::string Document::describeChange(const Look &before, const Look &after) const
{
    const bool darkroom =
        appSettings()->value(QStringLiteral("vocabulary")).toString() == QLatin1String("Darkroom");
    // An unknown stock id gives null, and the change is then labelled as for a colour film.
    const FilmStock *stock = filmPack->findStock(after.recipe.filmStock);
    const bool bw = stock && stock->isMonochrome();
    return lookChangeLabel(before, after, darkroom, bw);
}

void Document::saveCheck()
{
    if (currentPath.isEmpty() || !savedLook)
        return;
    // Starting a running timer restarts it, so the save waits for a pause: with 800 ms, changes at
    // 0 and 500 are saved at 1300. Going back to the saved Look does not stop a timer already
    // running.
    if (!(look == *savedLook))
        saveTimer->start();
}

// Waits until the task has run. Calling it from the render thread would deadlock, and so would
// calling it once that thread's event loop has ended.
void Document::runOnRenderThreadBlocking(const std::function<void()> &task)
{
    QMetaObject::invokeMethod(renderWorker, task, Qt::BlockingQueuedConnection);
}

// The edits are saved first, while all members are still alive. The helpers with work of their own
// are stopped next, and the engine and its thread go last.
Document::~Document()
{
    saveEdits(true);
    if (batchThread) {
        // A batch never outlives the Document it reports to.
        batchExportCancel->store(true);
        batchThread->wait();
    }
    quickPreviews->stop();
    ahead->stop();
    stopDragPoll();
    // Queued behind the tasks already posted, so those still find an engine, and it is destroyed
    // on the thread that uses it. It must come before quit, since a stopped event loop would leave
    // this call waiting.
    runOnRenderThreadBlocking([this] { engine.reset(); });
    renderThread.quit();
    renderThread.wait();
}
