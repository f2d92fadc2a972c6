// Opening pictures and keeping the decoded source in step with the edits:
// debounced decodes on the render thread, stale ones dropped by generation,
// recent decodes kept for reuse; and the edits file.

#include "document/Document.h"
#include "document/PrintAhead.h"
#include "platform/TestSwitches.h"

#include "io/KeptPreview.h"
#include "platform/AppSettings.h"
#include "platform/GpuClass.h"
#include "recipe/EditHistory.h"
#include "recipe/EditsFile.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/UncutCopy.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdio>
#include <utility>

namespace {

// A decode must be smaller than this to be copied for reuse; one of exactly this size is not kept.
constexpr std::uint64_t keepablePictureBytes = 209715200;   // 200 MiB
constexpr std::uint64_t keptPicturesLimitBytes = 251658241; // 240 MiB + 1

// A missing file gives an invalid time and a size of -1. syncSource asks for a valid time, so such
// a stamp never matches a kept decode.
std::pair<QDateTime, qint64> fileStamp(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {QDateTime(), -1};
    return {info.lastModified(), info.size()};
}

} // namespace

void Document::open(const QString &path)
{
    // This comes first so that look is the user's own again, not a trial one, by the time the
    // picture being left is saved and remembered.
    endHoverPreview();
    errorText.clear();
    failedPath.clear();
    failedError.clear();
    // Asking for the picture already open calls off an open still under way: with pendingPath
    // empty, syncSource compares against the current picture again and drops the other decode.
    if (path == currentPath) {
        pendingPath.clear();
    } else {
        // currentPath stays as it is until the decode has landed; takeDecodedPicture makes the
        // actual switch. A failed open therefore leaves the former picture in place.
        pendingPath = path;
        // A refused edit's note speaks of the picture it was made on.
        clearEditLimit();
        statusText = QStringLiteral("Opening %1…").arg(QFileInfo(path).fileName());
        keepPreviewTimer->stop();
        ahead->editedNow();
        // HALVEX_NO_KEPT: every picture opens without its kept preview.
        const QImage kept = qEnvironmentVariableIsSet("HALVEX_NO_KEPT")
                                ? QImage()
                                : readKeptPreview(path, keptPreviewKey(path, lookFor(path)));
        if (!kept.isNull()) {
            // The kept preview is shown while the decode runs. renderedPath is emptied because the
            // image on screen now comes from no render.
            displayImage = kept;
            standInShown = true;
            renderedPath.clear();
            emit imageChanged();
        }
    }
    syncSource();
    announce(everyArea);
}

// Compares the decode the edits now call for with the one under way and the one shown, and starts
// work only when it matches neither. Calling it again with nothing changed costs little.
void Document::syncSource()
{
    const QString picture = !pendingPath.isEmpty() ? pendingPath : currentPath;
    if (picture.isEmpty())
        return;
    const DecodeKey key = decodeKeyFor(picture);
    // The same decode is already on its way; asking again would only restart its wait.
    if (requestedKey && *requestedKey == key)
        return;
    slowDebounce = false;
    if (shownPicture) {
        // The edits have come back to what is on screen. Raising the generation makes the decode
        // still under way drop itself, as its number no longer matches.
        if (shownPicture->key == key) {
            if (requestedKey) {
                ++*decodeGeneration;
                requestedKey.reset();
                decoding = false;
            }
            return;
        }
        if (pendingPath.isEmpty()) {
            // The shown key is given the new white balance and compared with the key wanted. Going
            // from 5000 K to 5600 K with all else equal makes the two match, which selects the
            // slower debounce; a change of any other decode setting as well does not.
            DecodeKey bridged = shownPicture->key;
            bridged.whiteBalance = key.whiteBalance;
            bridged.temperature = key.temperature;
            bridged.tint = key.tint;
            slowDebounce = bridged == key;
        }
    }

    // The file's time and size are taken before the decode starts, so a file
    // rewritten while it decodes is never reused with the old pixels.
    const auto [fileTime, fileSize] = fileStamp(key.path);
    // Reuse needs the same key and a file with the same time and size as when it was decoded, so a
    // rewritten file is decoded anew.
    for (const KeptDecode &kept : keptDecodes) {
        if (!(kept.key == key) || !kept.picture || !fileTime.isValid() || kept.fileTime != fileTime ||
            kept.fileSize != fileSize)
            continue;
        requestedKey = key;
        // Each request takes the next number. A job that finds another number in the counter has
        // been overtaken and gives up.
        const std::uint32_t g = ++*decodeGeneration;
        decoding = true;
        onRenderThread(
            [this, key, g, picture = kept.picture, generation = decodeGeneration](DocumentEngine &) {
                if (generation->load() != g)
                    return;
                // The kept decode is const and stays in the list for next time, so the load gets a
                // copy. The copying is done on the render thread to keep the interface free.
                auto copy = std::make_shared<DecodedPicture>(copyDecodedPicture(*picture));
                QMetaObject::invokeMethod(
                    this, [this, copy, key, g] { decodeFinished(copy, QString(), key, g); },
                    Qt::QueuedConnection);
            });
        return;
    }

    requestedKey = key;
    const std::uint32_t g = ++*decodeGeneration;
    decoding = true;
    // The function must be able to schedule itself again, so it holds itself only weakly; a strong
    // pointer would be a cycle and never be freed. The timer's own lambda keeps it alive between
    // checks.
    auto deferred = std::make_shared<std::function<void()>>();
    *deferred = [this, key, g, fileTime = fileTime, fileSize = fileSize, weak = std::weak_ptr(deferred)] {
        if (decodeGeneration->load() != g)
            return;
        // While a white-balance slider is being dragged the decode is put off and checked for
        // again, until the button is up or a newer request has raised the generation.
        if (slowDebounce && platform.primaryButtonDown()) {
            if (auto again = weak.lock())
                QTimer::singleShot(timing.whiteBalanceDragCheck, this, [again] { (*again)(); });
            return;
        }
        postDecode(key, g, fileTime, fileSize);
    };
    // Earlier timers are not cancelled. They run out and find their generation stale, so of a
    // quick series of changes only the last one decodes.
    QTimer::singleShot(slowDebounce ? timing.whiteBalanceDebounce : timing.decodeDebounce, this,
                       [deferred] { (*deferred)(); });
}

// Only marks the path. The next postDecode for it takes the mark off and decodes for export;
// decodes of other paths leave the mark in place.
void Document::decodeNextForExport(const QString &path)
{
    exportAheadPath = path;
    planFullSizeAhead(path);
}

void Document::postDecode(const DecodeKey &key, std::uint32_t g, const QDateTime &fileTime, qint64 fileSize)
{
    const bool forExport = !exportAheadPath.isEmpty() && key.path == exportAheadPath;
    if (forExport)
        exportAheadPath.clear();
    // Read here and passed by value, so the render thread does not look into the Document's Looks.
    const std::string toneMapper = lookFor(key.path).recipe.toneMapper;
    onRenderThread([this, key, g, fileTime, fileSize, forExport, toneMapper,
                    generation = decodeGeneration](DocumentEngine &e) {
        // Checked again on the render thread, as the job may have waited in the queue behind
        // others. A decode once begun is not stopped; decodeFinished drops its result instead.
        if (generation->load() != g)
            return;
        std::shared_ptr<DecodedPicture> picture;
        std::shared_ptr<const DecodedPicture> copy;
        QString error;
        try {
            e.readCameraJpegAhead(key, toneMapper);
            picture = std::make_shared<DecodedPicture>(forExport ? e.decodeForExport(key)
                                                                 : e.decodeKeepingFullSize(key));
            // The copy is made before the load is given the picture, so what is kept is the
            // picture as decoded. One with no pixel bytes, or at the size limit, is left out.
            const std::uint64_t bytes = decodedPixelBytes(*picture);
            if (bytes > 0 && bytes < keepablePictureBytes)
                copy = std::make_shared<const DecodedPicture>(copyDecodedPicture(*picture));
        } catch (const std::bad_alloc &) {
            // bad_alloc is itself a std::exception, so it has to be caught first to get this
            // message. The picture may already be set when its copy fails, and decodeFinished
            // takes a set picture for success, hence the reset.
            picture.reset();
            error = QStringLiteral("There is not enough memory to decode this picture.");
        } catch (const std::exception &x) {
            picture.reset();
            error = QString::fromUtf8(x.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, picture, copy, error, key, g, fileTime, fileSize] {
                // Done before decodeFinished looks at the generation, so a decode that was
                // overtaken is still kept for when its settings are asked for again.
                if (copy)
                    addKeptDecode(key, copy, fileTime, fileSize);
                decodeFinished(picture, error, key, g);
            },
            Qt::QueuedConnection);
    });
}

void Document::decodeFinished(std::shared_ptr<DecodedPicture> picture, const QString &error,
                              const DecodeKey &key, std::uint32_t g)
{
    if (g != decodeGeneration->load())
        return;
    // The picture decides between success and failure; the error text is read only when the
    // picture is null. Loading it into the engine is a second step with its own answer, which can
    // fail too.
    if (picture) {
        askEngine([picture, key](DocumentEngine &e) { return e.load(*picture, key.path); },
                  [this, key](auto answer) {
                      if (answer.ok) {
                          takeDecodedPicture(answer.value, key);
                          return;
                      }
                      const QString loadError = answer.error.isEmpty()
                                                    ? QStringLiteral("Could not load the picture.")
                                                    : answer.error;
                      requestedKey.reset();
                      decoding = false;
                      errorText = loadError;
                      announce(everyArea);
                  });
        return;
    }
    requestedKey.reset();
    decoding = false;
    const QString name = QFileInfo(key.path).fileName();
    // A failed open clears pendingPath and leaves the picture before it current. failedPath is
    // what makes isLoading answer false. When a new decode of the current picture fails, only the
    // messages change.
    if (key.path == pendingPath) {
        pendingPath.clear();
        failedPath = key.path;
        failedError = error;
        errorText = QStringLiteral("Could not open %1: %2").arg(name, error);
        statusText = statusSummary();
    } else {
        errorText = error;
        statusText = QStringLiteral("Could not decode %1").arg(name);
    }
    announce(everyArea);
}

void Document::rememberPicture(const QString &path, const Look &l, Stacks stacks)
{
    lookCache[path] = l;
    historyCache[path] = std::move(stacks);
    boundRememberedPictures(path);
}

void Document::boundRememberedPictures(const QString &newest) const
{
    // The path is taken out and put at the end, so the list has no doubles and runs from the
    // oldest to the newest.
    std::erase(rememberedOrder, newest);
    rememberedOrder.push_back(newest);
    // forgetReplacedPicture compares this stamp later to tell whether the file at the path is
    // still the same one.
    rememberedStamps[newest] = thumbs::fileStamp(newest);
    // Only the most recent pictures are held; the others' edits files hold
    // what was saved of them.
    while (rememberedOrder.size() > rememberedPictureLimit) {
        // A copy, not a reference: the next line erases the element, and the path is still needed
        // for the three maps.
        const QString oldest = rememberedOrder.front();
        rememberedOrder.erase(rememberedOrder.begin());
        lookCache.erase(oldest);
        historyCache.erase(oldest);
        rememberedStamps.erase(oldest);
    }
}

// A different stamp means another file now lies at this path, so the Look and the undo steps held
// in memory do not belong to it. A path without a stamp is left alone.
void Document::forgetReplacedPicture(const QString &path) const
{
    const auto it = rememberedStamps.find(path);
    if (it == rememberedStamps.end() || it->second == thumbs::fileStamp(path))
        return;
    rememberedStamps.erase(it);
    lookCache.erase(path);
    historyCache.erase(path);
    std::erase(rememberedOrder, path);
}

// A cheap mark for whether the history moved since the last save, made from the two lengths and
// the id of the latest undo step. Three steps with last id 3 give 3000012; undoing one, with last
// id 2, gives 2000139. What the steps contain does not enter into it.
std::uint64_t Document::historyFingerprint() const
{
    const auto &undo = history->undoList();
    const auto &redo = history->redoList();
    return std::uint64_t(undo.size()) * 1000003u + std::uint64_t(redo.size()) * 131u +
           std::uint64_t(undo.empty() ? 0 : undo.back().id);
}

// When the path is new, this is where the switch of pictures happens. Until currentPath is set
// further down, look, currentPath and, up to the swap, the history still belong to the picture
// being left, and the order of the steps relies on that.
void Document::takeDecodedPicture(const LoadedPicture &loaded, const DecodeKey &key)
{
    if (!loaded.notice.isEmpty())
        errorText = loaded.notice;
    // Worked out before requestedKey is reset below, since the test reads it. isLoading does not
    // count this picture number as loading, so a white-balance change does not show as an open.
    bridgedPictureNumber = (slowDebounce && key.path == currentPath && requestedKey && *requestedKey == key)
                               ? loaded.number
                               : -1;
    // Another decode may have been asked for meanwhile; its key differs, and it stays on request.
    if (requestedKey && *requestedKey == key) {
        requestedKey.reset();
        decoding = false;
    }
    if (key.path != currentPath) {
        // Must run before the stacks are swapped and look is replaced: it writes the look and
        // history of the picture being left under currentPath.
        saveEdits(true);
        showBefore = false;
        releaseTimer->stop();
        // The new picture starts fitted to the view.
        zoomed = false;
        if (fullSizeKey && !loupe.on())
            releaseFullSize();
        Stacks incoming;
        bool inMemory = false;
        forgetReplacedPicture(key.path);
        // The stacks are moved out of the cache, so the emptied entry is removed too. From here on
        // the history owns them, and rememberPicture puts them back when this picture is left.
        if (auto it = historyCache.find(key.path); it != historyCache.end()) {
            incoming = std::move(it->second);
            historyCache.erase(it);
            inMemory = true;
        }
        Stacks previous = history->swapStacks(std::move(incoming));
        if (!currentPath.isEmpty())
            rememberPicture(currentPath, look, std::move(previous));
        Look next = lookFor(key.path);
        // The edits file is read once per opening: for its Look, its cuts
        // and its history together, when lookFor read it for this picture;
        // else (a Look remembered from before) here.
        EditsFileParts edits;
        if (lastEditsRead && lastEditsRead->first == key.path) {
            edits = std::move(lastEditsRead->second);
        } else {
            const QJsonObject o = editsObjectFor(key.path, &edits.from);
            if (o.value("recipe").isObject()) {
                edits.cuts = uncut::cutsOf(o);
                edits.history = o.value("history").toObject();
            }
        }
        // Cleared so that a later opening cannot take up the parts of this read.
        lastEditsRead.reset();
        const QString editsFrom = edits.from;
        editsNoteText = edits.cuts.empty()
                            ? QString()
                            : recipelimits::cutsLine(editsFrom, edits.cuts, uncut::promise(editsFrom));
        // What the save of the picture left said (undo steps folded, edits
        // saved in the fallback folder) stays in view over the next.
        if (!lastSaveNote.isEmpty())
            editsNoteText = lastSaveNote + (editsNoteText.isEmpty() ? "" : "\n") + editsNoteText;
        lastSaveNote.clear();
        // What the save on quitting said of this picture, once.
        if (const QString quit = takeQuitSaveNote(key.path); !quit.isEmpty())
            editsNoteText = quit + (editsNoteText.isEmpty() ? "" : "\n") + editsNoteText;
        // Steps still in memory win over those in the edits file; the file's history is read only
        // when there are none.
        if (!inMemory) {
            if (auto record = historyFromJson(std::exchange(edits.history, QJsonObject()));
                record && !record->steps.empty()) {
                Stacks fromFile;
                // The record holds just the Look after each step. The Look before a step is the
                // one after the step ahead of it, starting from the base, and the ids count up
                // from 1.
                HistoryLook before = record->base;
                std::vector<EditHistory<HistoryLook>::Entry> all;
                for (std::size_t i = 0; i < record->steps.size(); ++i) {
                    all.push_back(
                        {record->steps[i].name, before, record->steps[i].look, std::int64_t(i) + 1});
                    before = record->steps[i].look;
                }
                // The position comes from a file, so it is held between 0 and the number of steps
                // before it is used to divide them.
                const std::size_t position = std::min<std::size_t>(std::max(record->position, 0), all.size());
                fromFile.undo.assign(all.begin(), all.begin() + std::ptrdiff_t(position));
                // Redo steps go in from the last to the first, so the next one to redo is at the
                // back. With steps A, B, C and position 1, undo is A and redo is C, B.
                for (std::size_t i = all.size(); i > position; --i)
                    fromFile.redo.push_back(all[i - 1]);
                // The Look that the saved history leads to at its position; with nothing to undo,
                // that is the base.
                const Look top = (fromFile.undo.empty() ? record->base : fromFile.undo.back().after).value();
                if (lookToBytes(next) == lookToBytes(top) &&
                    next.otherMode.isEmpty() == top.otherMode.isEmpty()) {
                    // The stacks put in earlier for this picture were empty, so what this swap
                    // gives back can be dropped.
                    history->swapStacks(std::move(fromFile));
                } else {
                    // Its steps would lead elsewhere than the picture's Look:
                    // they are left out, and the file is kept whole before a
                    // save writes the new history over it.
                    const QString droppedHistoryFile = editsFrom;
                    droppedHistories[key.path] = droppedHistoryFile;
                    const QString line =
                        QStringLiteral(
                            "%1: its %2 saved history steps do not end at its look and are left out, "
                            "and %3")
                            .arg(droppedHistoryFile)
                            .arg(record->steps.size())
                            .arg(uncut::promise(droppedHistoryFile));
                    std::fprintf(stderr, "%s\n", qPrintable(line));
                    editsNoteText += (editsNoteText.isEmpty() ? "" : "\n") + line;
                }
            }
        }
        // Taken once the history is in place, so that opening a picture does not count as a change
        // to be saved.
        savedHistoryMark = historyFingerprint();
        restoringLook = true;
        look = next;
        cropping = false;
        levelTool = false;
        cropEntryGeometry.reset();
        cropEntryHistory.reset();
        currentPath = key.path;
        restoringLook = false;
        savedLook = look;
        if (pendingPath == key.path)
            pendingPath.clear();
        // These values were worked out for the picture before and do not hold for this one.
        resolvedRecipe.reset();
        meteredExposure.reset();
        meteredBrightness.reset();
        meteredGrade.reset();
        geometryMap.reset();
        selectedMask.clear();
    }
    LoadedPicture shownFields = loaded;
    shownFields.camera.clear();
    shownFields.notice.clear();
    shownPicture = ShownPicture{key, shownFields};
    cameraText = loaded.camera;
    statusText = statusSummary();
    // The edits may have moved on during the decode, or the new Look may call for another one.
    // syncSource asks for it now, and returns at once when the key shown is already right.
    syncSource();
    scheduleRender();
    // The loupe follows the picture, and a new decode of it.
    loadFullSize();
    // A refinement of a white-balance pick waits for a picture decoded with the picked values, and
    // this may be it.
    continueWhiteBalanceRefine();
    announce(everyArea);
}

void Document::addKeptDecode(const DecodeKey &key, std::shared_ptr<const DecodedPicture> picture,
                             const QDateTime &fileTime, qint64 fileSize)
{
    // One decode is kept per path, so a picture decoded again with other settings replaces its
    // older copy.
    std::erase_if(keptDecodes, [&](const KeptDecode &k) { return k.key.path == key.path; });
    keptDecodes.push_back(KeptDecode{key, fileTime, fileSize, std::move(picture)});
    auto bytesOf = [](const KeptDecode &k) { return k.picture ? decodedPixelBytes(*k.picture) : 0; };
    // At most two are kept, and the older is dropped when the two are too large together: 100 and
    // 140 MiB come to exactly 240 and both stay, while 100 and 150 do not. A single one is kept
    // whatever the sum.
    while (keptDecodes.size() > 2 ||
           (keptDecodes.size() == 2 &&
            bytesOf(keptDecodes[0]) + bytesOf(keptDecodes[1]) >= keptPicturesLimitBytes))
        keptDecodes.erase(keptDecodes.begin());
}

namespace {

// The settings key of the notes of saves on quitting not shown yet, by picture.
const QString quitSaveNotesKey = QStringLiteral("edits/unshownQuitSaveNotes");
// A bound: notes of pictures never opened again do not pile up.
constexpr qsizetype quitSaveNotesLimit = 64;

} // namespace

bool Document::saveEditsOnQuit()
{
    const QString path = currentPath;
    const bool saved = saveEdits(true);
    if (saved && !lastSaveNote.isEmpty()) {
        QVariantMap notes = appSettings()->value(quitSaveNotesKey).toMap();
        // The map is sorted by path, so the note dropped when it is full is the first by name, not
        // the oldest. A picture already in the map only has its note replaced and needs no room.
        if (notes.size() >= quitSaveNotesLimit && !notes.contains(path))
            notes.erase(notes.begin());
        notes.insert(path, lastSaveNote);
        appSettings()->setValue(quitSaveNotesKey, notes);
    }
    return saved;
}

QString Document::takeQuitSaveNote(const QString &path)
{
    QVariantMap notes = appSettings()->value(quitSaveNotesKey).toMap();
    // take removes the note as it reads it, so it is shown once. The settings are written only
    // when there was a note to remove.
    const QString note = notes.take(path).toString();
    if (!note.isEmpty()) {
        if (notes.isEmpty())
            appSettings()->remove(quitSaveNotesKey);
        else
            appSettings()->setValue(quitSaveNotesKey, notes);
    }
    return note;
}

bool Document::saveEdits(bool withHistory)
{
    saveTimer->stop();
    // Emptied even when nothing gets written, so afterwards it holds only what this save had to
    // say.
    lastSaveNote.clear();
    retryDerivedEdits();
    // During a hover preview look is just a trial, so the Look held aside is the one to save. For
    // the same reason no history is written then.
    const Look toSave = hoverPreviewActive ? heldLook : look;
    const auto &undo = history->undoList();
    const auto &redo = history->redoList();
    const bool writeHistory = withHistory && !hoverPreviewActive &&
                              historyFingerprint() != savedHistoryMark && (!undo.empty() || !redo.empty());
    // A picture deleted while open gets no edits file beside the place it was.
    if (currentPath.isEmpty() || !savedLook || (toSave == *savedLook && !writeHistory) ||
        !QFileInfo::exists(currentPath))
        return false;
    try {
        // A history the picture could not take is written over only once
        // its file is kept whole; the save then writes the picture's own
        // history (none, or the steps since). Where that file cannot be kept
        // (a read-only folder), the save goes to the fallback file and
        // leaves it as it is.
        const auto dropped = droppedHistories.find(currentPath);
        const bool replaceHistory = dropped != droppedHistories.end() && QFileInfo::exists(dropped->second);
        QString note;
        if (writeHistory || replaceHistory) {
            HistoryRecord record;
            // The base is the Look before the very first step. When everything has been undone
            // that step is at the back of redo, as redo runs from the last step to the next one.
            if (!undo.empty() || !redo.empty())
                record.base = !undo.empty() ? undo.front().before : redo.back().before;
            for (const auto &e : undo)
                record.steps.push_back({e.label, e.after});
            // Walked backwards to put the steps into the order they were made: undo A with redo C,
            // B is written as A, B, C at position 1, which takeDecodedPicture divides up again.
            for (auto it = redo.rbegin(); it != redo.rend(); ++it)
                record.steps.push_back({it->label, it->after});
            record.position = int(undo.size());
            const QString written = saveEditsWithHistory(currentPath, toSave, record, &note,
                                                         replaceHistory ? dropped->second : "");
            savedHistoryMark = historyFingerprint();
            // Until the file with that history is written over (and so kept
            // whole), every save keeps it in mind.
            if (!replaceHistory || written == dropped->second || !QFileInfo::exists(dropped->second))
                droppedHistories.erase(currentPath);
        } else {
            ::saveEdits(currentPath, toSave, &note);
        }
        if (!note.isEmpty() && !editsNoteText.contains(note)) {
            editsNoteText += (editsNoteText.isEmpty() ? "" : "\n") + note;
            announce(everyArea);
        }
        lastSaveNote = note;
        // Set only after the write went through, so a failed save still counts as unsaved.
        savedLook = toSave;
        noEditsFile.erase(currentPath);
        // The picture, not its edits file (which may lie in the fallback
        // folder): the filmstrip marks and thumbnails pictures by their path.
        emit editsSaved(currentPath);
        return true;
    } catch (const std::exception &x) {
        // savedLook stays as it was, so the next change or the exit tries again.
        errorText = QString::fromUtf8(x.what());
        announce(everyArea);
        return false;
    }
}

void Document::markSaved()
{
    saveTimer->stop();
    savedLook = hoverPreviewActive ? heldLook : look;
}

void Document::setPreviewSize(int size, bool store)
{
    if (store) {
        previewSizeSetting = size;
        appSettings()->setValue(QStringLiteral("previewSize"), size);
    }
    // A size of zero or less stands for the default. The setting is stored as given, and only the
    // effective size is compared, so choosing the size the default already gives starts no new
    // decode.
    const int effective = size > 0 ? size : defaultPreviewSize();
    if (effective == effectivePreviewSize())
        return;
    previewSize = effective;
    syncSource();
    announce(everyArea);
}

bool Document::isLoading() const
{
    // The order matters: a failed open ends the loading state before anything else is asked.
    if (!failedPath.isEmpty())
        return false;
    if (!pendingPath.isEmpty())
        return true;
    // A decoded picture counts as loading until a render of that same number is on screen, unless
    // it only bridges a white-balance change.
    if (shownPicture)
        return shownPicture->loaded.number != renderedPictureNumber &&
               shownPicture->loaded.number != bridgedPictureNumber;
    return false;
}

QString Document::statusSummary() const
{
    if (!shownPicture)
        return QStringLiteral("Open a RAW file to begin");
    QString s = QStringLiteral("%1x%2").arg(shownPicture->loaded.width).arg(shownPicture->loaded.height);
    // The camera's text is the picture's description.
    if (!cameraText.isEmpty())
        s += QStringLiteral("  ·  ") + cameraText;
    return s;
}

QString Document::lensStatus() const
{
    if (!shownPicture)
        return QString();
    const LoadedPicture &p = shownPicture->loaded;
    QStringList lines;
    if (look.recipe.lensVignetting > 0)
        lines << (!p.vignettingSource.isEmpty()
                      ? QStringLiteral("Vignetting taken out from %1.").arg(p.vignettingSource)
                      : QStringLiteral(
                            "No vignetting profile for this lens at this aperture: Lensfun has none, or "
                            "the file does not name the lens. Nothing is taken out."));
    else if (!p.vignettingSource.isEmpty())
        lines << QStringLiteral("A vignetting profile is there for this lens (%1).").arg(p.vignettingSource);
    // Distortion and chromatic aberration are read from the key of the decode on screen, not from
    // the Look, so the text tells what was done to the picture shown even while a new decode is on
    // its way.
    if (shownPicture->key.lensCorrection)
        lines << (!p.lensCorrectionSource.isEmpty()
                      ? QStringLiteral("Distortion corrected from %1.").arg(p.lensCorrectionSource)
                      : QStringLiteral("No distortion data for this lens: the RAW has none, and Lensfun does "
                                       "not know the lens."));
    if (shownPicture->key.removeChromaticAberration) {
        if (p.lateralCaMeasured && (p.lateralCaRed != 0 || p.lateralCaBlue != 0))
            lines << QStringLiteral("Chromatic aberration taken out: red %1 px, blue %2 px at the corners.")
                         .arg(QString::asprintf("%+.1f", p.lateralCaRed),
                              QString::asprintf("%+.1f", p.lateralCaBlue));
        else if (p.lateralCaMeasured)
            lines << QStringLiteral(
                "No chromatic aberration measured: too few clean edges, or none to take out.");
        else
            lines << QStringLiteral(
                "Chromatic aberration is measured on Bayer sensors only; this one is not.");
    }
    return lines.join(QLatin1Char('\n'));
}

void Document::setNotice(const QString &text)
{
    notice = text;
    announce(everyArea);
}

void Document::endHoverPreview()
{
    if (testswitches::hoverLog() && hoverPreviewActive) {
        std::printf("hover: end\n");
        std::fflush(stdout);
    }
    if (!hoverPreviewActive)
        return;
    hoverPreviewActive = false;
    // The preview may have left the Look as it was, and then nothing needs decoding or rendering.
    if (heldLook == look)
        return;
    restoringLook = true;
    look = heldLook;
    restoringLook = false;
    syncSource();
    scheduleRender();
    announce(everyArea);
}
