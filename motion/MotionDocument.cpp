// The Motion document: construction and teardown, opening clips, the look
// and its history, and the road of a frame render.

#include "motion/MotionDocument.h"

#include "film/FilmPack.h"
#include "film/FilmSwitch.h"
#include "motion/MotionLookLabel.h"
#include "platform/AppSettings.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QMetaObject>
#include <QStyleHints>

namespace {

// Keeps one clip, its look and its rendered picture in step on the GUI thread while a clip
// renderer works on a second thread. Opening and rendering queue closures to a worker object and
// take the answers back as queued calls, where counters tell a stale answer from a current one.
// Look edits go through setLook, which notes them in the history, then meters again if needed,
// saves and schedules a render. One render is in flight at a time; requests arriving meanwhile
// collapse into one follow-up built from the state at that later moment.
QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// onRendered stores and announces a new coding only when this finds a difference, so a field
// missing from the comparison could change without the interface hearing of it.
bool sameCoding(const FrameCoding &a, const FrameCoding &b)
{
    return a.bitDepth == b.bitDepth && a.chromaLayout == b.chromaLayout && a.fullRange == b.fullRange &&
           a.kr == b.kr && a.kb == b.kb && a.matrixName == b.matrixName && a.sitingX == b.sitingX &&
           a.sitingY == b.sitingY && a.logType == b.logType;
}

} // namespace

MotionDocument::MotionDocument(const AppData &appData, QObject *parent)
    : MotionDocument(appData, editorServices(), parent)
{
}

// Both clocks read services.now after `given` has been moved into services. This works because the
// class declares services ahead of the clocks, and members initialise in declaration order.
MotionDocument::MotionDocument(const AppData &folders, MotionServices given, QObject *parent)
    : QObject(parent), appData(folders), services(std::move(given)), statusClock(services.now),
      playClock(services.now)
{
    filmPack = std::make_unique<FilmPack>(appData.packs);
    renderer = services.makeRenderer(appData.packs);
    audio = services.makeAudio();

    // Created without a parent because Qt refuses to move an object that has one to another
    // thread.
    worker = new QObject;
    worker->moveToThread(&thread);
    // Qt still runs deferred deletions for a thread after it emits finished, so the worker is
    // destroyed although its event loop has ended.
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.setObjectName(QStringLiteral("motion"));
    thread.start(QThread::InheritPriority);

    // Only the film side of the saved look survives a restart.
    const QJsonDocument saved =
        QJsonDocument::fromJson(appSettings()->value(QStringLiteral("motionLook")).toByteArray());
    // A missing or damaged setting parses to a document that is not an object, which selects the
    // default look.
    look = saved.isObject() ? motionLookFromJson(saved.object()) : defaultMotionLook();
    // defaultGrade() looks up the film of the look just loaded, so filmPack and look must both be
    // set by now.
    look = look.forNewClip(defaultGrade());

    playTimer.setTimerType(Qt::PreciseTimer);
    connect(&playTimer, &QTimer::timeout, this, &MotionDocument::tick);
    statusClock.start();

    history = std::make_unique<EditHistory<MotionLook>>(
        this, [this] { return captureLook(); },
        [this](const MotionLook &l) {
            MotionLook restored = l;
            restored.codec = look.codec;
            restored.display = look.display;
            setLook(restored);
        },
        [this](const MotionLook &before, const MotionLook &after) {
            return motionLookChangeLabel(before, after, monochromeFilm(after));
        },
        [this] { emit changed(); });
    // Only a GUI application has style hints; the history's own window stays otherwise.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        history->mergeWindow = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}

MotionDocument::~MotionDocument()
{
    playTimer.stop();
    // Raised before the waits below, so that a running export sees it at its next progress call
    // instead of being waited for to the end.
    cancelRequested.store(true);
    for (const auto &cancel : meterCancels)
        cancel->store(true);
    // A finished job's own deleteLater may never be reached once the event
    // loop is gone: delete what is left here (its pending events go with it).
    for (const QPointer<QThread> &t : workers)
        if (t) {
            // The export thread holds a raw pointer to cancelRequested, a member of this object,
            // so it must have ended before the members go.
            t->wait();
            delete t.data();
        }
    // The renderer's GPU objects belong to the motion thread.
    QMetaObject::invokeMethod(
        worker, [this] { renderer.reset(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

void MotionDocument::runOnWorker(std::function<void()> task)
{
    QMetaObject::invokeMethod(worker, std::move(task), Qt::QueuedConnection);
}

MotionLook MotionDocument::captureLook() const
{
    // The export settings stay out of the history.
    MotionLook captured = look;
    captured.codec = ProRes422HQ;
    captured.display = 3;
    return captured;
}

// A stock the pack does not know counts as colour.
bool MotionDocument::monochromeFilm(const MotionLook &l) const
{
    const FilmStock *film = filmPack->findStock(l.recipe.filmStock);
    return film && film->isMonochrome();
}

const FilmStock *MotionDocument::currentFilmStock() const
{
    return filmPack->findStock(look.recipe.filmStock);
}

// Falls back to 115 when the film is unknown or names no default grade.
double MotionDocument::defaultGrade() const
{
    const FilmStock *film = currentFilmStock();
    return film && film->gradeDefault ? double(*film->gradeDefault) : 115.0;
}

// An explicit scanFilm choice decides for ordinary films; without one, a negative prints and a
// positive does not. An unknown film with no choice made counts as printed.
bool MotionDocument::printsOnPaper() const
{
    const FilmStock *film = currentFilmStock();
    const std::optional<bool> &scan = look.recipe.scanFilm;
    if (!film)
        return !(scan && *scan);
    // Tested before the scan choice, so an instant film stays off paper even when scanFilm is
    // false.
    if (film->isInstant())
        return false;
    if (scan)
        return !*scan;
    return !film->isPositive();
}

bool MotionDocument::printsOnBlackAndWhitePaper() const
{
    if (!printsOnPaper())
        return false;
    const FilmStock *paper = filmPack->findStock(look.recipe.printStock);
    return paper && paper->isMonochrome();
}

// The user's choice comes first, then a guess from the clip's tags, then 0 when no clip is open.
video::LogType MotionDocument::effectiveFormat() const
{
    if (look.format)
        return *look.format;
    if (clip)
        return video::guessLogType(clip->tags).logType;
    return 0;
}

Recipe MotionDocument::gradedRecipe() const
{
    Recipe r = look.recipe;
    // Until a measurement arrives, the recipe's own exposure is used even with automatic exposure
    // on.
    if (r.autoExposure && meteredEV)
        r.exposureEV = *meteredEV;
    return r;
}

// --- opening ---

QString MotionDocument::eightBitClipNotice()
{
    return QStringLiteral("This clip is 8-bit; log footage is recorded in 10-bit. Is it a log clip?");
}

void MotionDocument::open(const QString &path)
{
    opening = true;
    emit changed();
    // Numbers each request. onOpened keeps the number as clipGeneration, which onRendered compares
    // with the generation of each result.
    const int n = ++openCounter;
    FrameRenderer *r = renderer.get();
    runOnWorker([this, r, path, n] {
        std::optional<ClipInfo> info;
        QString error;
        try {
            info = r->open(path, n);
        } catch (const std::exception &e) {
            error = errorText(e);
        } catch (...) {
            error = QStringLiteral("The clip could not be opened.");
        }
        QMetaObject::invokeMethod(
            this,
            [this, info, path, n, error] {
                if (info) {
                    onOpened(*info, path, n);
                    return;
                }
                // A later request still on its way keeps the page waiting.
                opening = n != openCounter;
                notice = error;
                emit changed();
                emit statusChanged();
            },
            Qt::QueuedConnection);
    });
}

void MotionDocument::onOpened(const ClipInfo &info, const QString &path, int n)
{
    if (playing)
        pause();
    // Undo stacks are kept per path. Reopening the same path leaves the current stacks in place,
    // and stacks gathered before the first clip are dropped.
    if (path != clipPath) {
        Stacks incoming;
        if (const auto it = historyByClip.find(path); it != historyByClip.end()) {
            incoming = std::move(it->second);
            historyByClip.erase(it);
        }
        Stacks outgoing = history->swapStacks(std::move(incoming));
        if (clip)
            historyByClip[clipPath] = std::move(outgoing);
    }
    // Must run while clipPath still names the outgoing clip. It also means that reopening the same
    // path finds its present look in the lookup below.
    if (clip)
        looksByClip[clipPath] = look;
    clip = info;
    clipPath = path;
    clipGeneration = n;

    const auto known = looksByClip.find(path);
    MotionLook next = known != looksByClip.end() ? known->second : look.forNewClip(defaultGrade());
    // Codec and display carry over from clip to clip, even when the clip has a remembered look.
    next.codec = look.codec;
    next.display = look.display;
    look = next;

    frameCoding.reset();
    meteredEV.reset();
    frame.reset();
    frameImage = QImage();
    probe.reset();
    probeText.clear();
    time = 0;
    audio->setClip(path, info.hasSound);
    // Files the look under clipPath, so both must already belong to the new clip.
    saveLook();
    meter();

    notice.clear();
    status = QString::fromStdString(info.description());
    // A depth of 8 brings the notice, 10 does not, and a depth below 1 is passed over.
    if (info.bitDepth >= 1 && info.bitDepth < 10)
        notice = eightBitClipNotice();
    opening = n != openCounter;
    // Nothing renders until the viewer reports its size for this clip.
    viewSize = QSize();
    emit changed();
    emit frameChanged();
    emit statusChanged();
}

// --- the look ---

void MotionDocument::setLook(const MotionLook &next)
{
    // The callback reads look when it is called, so the history has to be told before the new look
    // is assigned.
    history->begin([this] { return captureLook(); });
    const MotionLook previous = look;
    look = next;
    applyLook(previous);
}

// Does the least work the change calls for: new input settings need a new measurement, a new film
// only a fresh use of the one at hand, and other changes neither.
void MotionDocument::applyLook(const MotionLook &previous)
{
    const bool sameInput =
        look.levels == previous.levels && look.matrix == previous.matrix && look.format == previous.format;
    if (!sameInput)
        meter();
    else if (look.recipe.filmStock != previous.recipe.filmStock)
        applyMeter(); // the automatic exposure depends on the film
    if (!sameInput && frame) {
        // Worked out at once from the frame in hand, so the probe readout follows the new input
        // settings without waiting for the render.
        frameCoding = ycbcrCoefficients(*frame, look.levels, look.matrix, effectiveFormat());
        if (probe)
            setProbe(probe);
    }
    saveLook();
    scheduleRender();
    emit changed();
}

// Stores the look twice: in memory for the open clip, and in the settings as the starting point
// for the next session.
void MotionDocument::saveLook()
{
    if (clip)
        looksByClip[clipPath] = look;
    appSettings()->setValue(QStringLiteral("motionLook"),
                            QJsonDocument(motionLookToJson(look)).toJson(QJsonDocument::Compact));
}

void MotionDocument::resetExposure()
{
    history->perform("Reset Exposure", [this] {
        MotionLook next = look;
        next.recipe.exposureEV = 0;
        next.recipe.autoExposure = defaultMotionLook().recipe.autoExposure;
        setLook(next);
    });
}

void MotionDocument::resetTone()
{
    history->perform("Reset Tone", [this] {
        MotionLook next = look;
        next.recipe.brightness = 0;
        // The neutral grade belongs to the current film, so it is looked up instead of being a
        // constant.
        next.recipe.grade = defaultGrade();
        next.recipe.shadows = 0;
        next.recipe.highlights = 0;
        setLook(next);
    });
}

void MotionDocument::resetColour()
{
    history->perform("Reset Color", [this] {
        MotionLook next = look;
        next.recipe.filterShiftY = 0;
        next.recipe.filterShiftM = 0;
        setLook(next);
    });
}

void MotionDocument::resetEffects()
{
    history->perform("Reset Effects", [this] {
        MotionLook next = look;
        next.effects = defaultMotionLook().effects;
        setLook(next);
    });
}

void MotionDocument::setFilm(const std::string &stock)
{
    // Choosing the film already in use adds no history step and starts no render.
    if (stock == look.recipe.filmStock)
        return;
    MotionLook next = look;
    next.recipe = withFilmStock(look.recipe, QString::fromStdString(stock), *filmPack);
    setLook(next);
}

// --- the view ---

void MotionDocument::setViewSize(QSize size)
{
    if (size == viewSize)
        return;
    viewSize = size;
    scheduleRender();
}

void MotionDocument::setShowLog(bool on)
{
    if (on == showLog)
        return;
    showLog = on;
    scheduleRender();
    emit changed();
}

void MotionDocument::dismissNotice()
{
    notice.clear();
    emit statusChanged();
}

// Does nothing without a clip or a view size. Five calls during one render set renderAgain five
// times but lead to a single further render.
void MotionDocument::scheduleRender()
{
    if (!clip || viewSize.isEmpty())
        return;
    if (renderInFlight) {
        renderAgain = true;
        return;
    }
    renderInFlight = true;
    // Filled in on the GUI thread and captured by value, so the motion thread reads no document
    // state while the user goes on editing.
    FrameRequest request;
    request.generation = clipGeneration;
    request.time = time;
    request.recipe = gradedRecipe();
    request.logType = effectiveFormat();
    request.levels = look.levels;
    request.matrix = look.matrix;
    request.format = request.logType;
    request.effects = renderEffects(look, *filmPack);
    request.mode = showLog ? 1 : 0;
    request.size = viewSize;
    FrameRenderer *r = renderer.get();
    runOnWorker([this, r, request] {
        std::optional<RenderedFrame> result;
        QString error;
        try {
            result = r->renderFrame(request);
        } catch (const std::exception &e) {
            error = errorText(e);
        } catch (...) {
            error = QStringLiteral("The frame could not be drawn.");
        }
        QMetaObject::invokeMethod(
            this, [this, result, error] { onRendered(result, error); }, Qt::QueuedConnection);
    });
}

void MotionDocument::onRendered(std::optional<RenderedFrame> result, const QString &error)
{
    // Cleared before the result is looked at: a failed or outdated render must also free the slot,
    // or no later one would start.
    renderInFlight = false;
    if (!error.isEmpty())
        notice = error;
    // A frame of the previous clip can arrive after a new one has opened; its generation differs
    // and it is dropped.
    if (result && result->generation == clipGeneration) {
        frame = result->frame;
        if (!frameCoding || !sameCoding(*frameCoding, result->coding)) {
            frameCoding = result->coding;
            emit changed();
        }
        // A result without an image still updates the frame and coding, while the last picture
        // stays on screen.
        if (!result->image.isNull()) {
            frameImage = result->image;
            gradeMs = result->gradeMs;
            emit frameChanged();
        }
        if (probe)
            setProbe(probe);
        // During a run of frames, status updates go out at most once in 300 ms; an error is
        // announced at once.
        if (statusClock.msecsElapsed() > 300) {
            statusClock.start();
            emit statusChanged();
        } else if (!error.isEmpty()) {
            emit statusChanged();
        }
    } else if (!error.isEmpty()) {
        emit statusChanged();
    }
    if (renderAgain) {
        // Lowered before the call, which can start straight away because renderInFlight is already
        // false.
        renderAgain = false;
        scheduleRender();
    }
}
