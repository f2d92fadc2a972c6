// The derived-file jobs of the Document: noise removal, HDR merge and Super
// Scale. The writers (DerivedJobs) run on the render thread; back here the
// new file gets its edits file and the status says how it went.

#include "document/Document.h"

#include "platform/AppSettings.h"
#include "platform/Trash.h"
#include "recipe/EditsFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Resolves a relative path against the working directory. Links are not followed, so one file
// reached by two routes still gives two different strings.
QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

// Guards the jobs that work on the open picture. They read shownPicture->key without a check of
// their own and pair it with currentPath, so no other picture may be on its way while they start,
// and only one derived job runs at a time.
bool Document::readyForDerivedFile() const
{
    return shownPicture && pendingPath.isEmpty() && !decoding && !exporting && !derivedJobs.running();
}

bool Document::canRemoveNoise() const
{
    return readyForDerivedFile() && !derived::isPlainImage(currentPath);
}

// Gives nullopt unless the stored mode is 1; a missing setting counts as 0. The job then has only
// the plain amount to go by.
std::optional<rawdenoise::Enhanced> Document::storedDenoiseOptions()
{
    AppSettings *s = appSettings();
    if (s->value(QStringLiteral("denoiseMode"), 0).toInt() != 1)
        return std::nullopt;
    // Turns a stored 0..100 value into a 0..1 fraction; the fallback is on the 0..100 scale too. A
    // stored 250 gives 1.0, and text that is no number gives the fallback, so 60 becomes 0.6. The
    // finite check has to come before the clamp, because std::clamp hands a NaN straight through.
    auto part = [s](const char *key, double fallback) {
        bool ok = false;
        double v = s->value(QLatin1String(key), fallback).toDouble(&ok);
        if (!ok || !std::isfinite(v))
            v = fallback;
        return float(std::clamp(v, 0.0, 100.0) / 100.0);
    };
    rawdenoise::Enhanced e;
    e.strength = part("denoiseStrength", 50);
    e.detail = part("denoiseDetail", 60);
    e.sharpness = part("denoiseSharpness", 40);
    e.color = part("denoiseColor", 25);
    e.grain = part("denoiseGrain", 0);
    e.shadows = part("denoiseShadows", 0);
    e.twoPass = s->value(QStringLiteral("denoiseTwoPass"), false).toBool();
    return e;
}

// Common start of the three jobs: saves the open edits, registers the job and returns the working
// path its task writes to. The status is set but not announced; callers announce Area::Jobs once
// the task is queued. Each begin needs the matching end in derivedJobFailed.
QString Document::beginDerivedJob(const QString &source, derived::Kind kind, const QString &name,
                                  const QString &status)
{
    saveEdits(false);
    const QString working = derivedJobs.begin(source, kind, name);
    statusText = status;
    return working;
}

// Ends the job on success as well as on failure, so a completion handler has to call it once
// before it uses the result. An empty error means success. On failure it has already announced the
// error, and the caller only returns.
bool Document::derivedJobFailed(const QString &error, const QString &target)
{
    derivedJobs.end();
    if (error.isEmpty())
        return false;
    // The task already removed its working file, the one file the job made.
    Q_UNUSED(target);
    errorText = error;
    statusText = statusSummary();
    announce(Area::Jobs);
    return true;
}

// A failed edits write does not fail the job: the picture itself exists, so the status still says
// it was written and errorText carries the reason. Callers announce the change.
void Document::writeDerivedEdits(const QString &target, const Look &l)
{
    // Opening the new file takes this Look even when its edits file could not
    // be written; the next save tries the write again.
    lookCache[target] = l;
    boundRememberedPictures(target);
    noEditsFile.erase(target);
    if (const std::optional<QString> failure = derivedJobs.writeEdits(target, l)) {
        errorText = *failure;
        statusText = QStringLiteral("Wrote %1, but its edits are not saved yet").arg(fileNameOf(target));
    } else {
        statusText = QStringLiteral("Wrote %1").arg(fileNameOf(target));
    }
}

void Document::retryDerivedEdits()
{
    // During a hover preview the look on show is only being tried out; heldLook is the one that
    // belongs in the file.
    const Look &openLook = hoverPreviewActive ? heldLook : look;
    const QStringList written = derivedJobs.retryEdits(currentPath, openLook);
    // What was just written now counts as the saved state of the open picture.
    if (written.contains(currentPath))
        savedLook = openLook;
    for (const QString &path : written)
        emit editsSaved(path);
}

void Document::removeNoise(int amount)
{
    runNoiseRemoval(amount, storedDenoiseOptions());
}

// Returns silently when the picture is not ready. Otherwise the work is split in two: the first
// lambda writes the file with the engine, the second takes the answer back and gives the new file
// its look.
void Document::runNoiseRemoval(int amount, const std::optional<rawdenoise::Enhanced> &options)
{
    if (!canRemoveNoise())
        return;
    const QString working =
        beginDerivedJob(currentPath, derived::Kind::NoiseRemoval, QStringLiteral("Removing noise"),
                        QStringLiteral("Removing noise…"));
    // Everything is captured by value, since the open picture and its look may change while the
    // task runs. The new file gets the look held at the start, not edits made in the meantime.
    askEngine(
        [key = shownPicture->key, amount, options, working, source = currentPath,
         shown = developmentOf(currentPath)](DocumentEngine &e) {
            return DerivedJobs::removeNoise(e, key, amount, options, working, source, shown);
        },
        [this, key = shownPicture->key, l = look](auto answer) {
            const DerivedJobs::Written &w = answer.value;
            if (derivedJobFailed(w.error, w.target))
                return;
            // fromDecode tells denoisedLook whether the pixels already carry the decode's lens and
            // chromatic-aberration corrections. The look is cached before the signal goes out, so
            // a receiver that opens the file at once finds it.
            writeDerivedEdits(w.target, derived::denoisedLook(l, key, w.fromDecode));
            announce(Area::Jobs);
            emit denoisedDngWritten(w.target);
        });
    announce(Area::Jobs);
}

// Unlike noise removal this does not turn plain images away; it asks only for readyForDerivedFile.
void Document::superScale(int kind)
{
    if (!readyForDerivedFile())
        return;
    const QString working =
        beginDerivedJob(currentPath, derived::Kind::SuperScale, QStringLiteral("Super Scaling"),
                        QStringLiteral("Super Scaling…"));
    askEngine(
        [key = shownPicture->key, kind, working, source = currentPath, shown = developmentOf(currentPath)](
            DocumentEngine &e) { return DerivedJobs::superScale(e, key, kind, working, source, shown); },
        [this, key = shownPicture->key, l = look](auto answer) {
            const DerivedJobs::Written &w = answer.value;
            if (derivedJobFailed(w.error, w.target))
                return;
            writeDerivedEdits(w.target, derived::superScaledLook(l, key));
            announce(Area::Jobs);
            // The same signal reports all three kinds of derived file, whatever its name says.
            emit denoisedDngWritten(w.target);
        });
    announce(Area::Jobs);
}

// Works from the given paths, so no picture has to be open. The first one is the reference: it
// names the job and supplies the decode settings and the look the merged file starts from.
void Document::mergeToHdr(const QStringList &pictures, const RenderEngine::HdrOptions &options)
{
    if (pictures.isEmpty() || derivedJobs.running())
        return;
    QStringList sources;
    for (const QString &p : pictures)
        sources << absolute(p);
    const QString working =
        beginDerivedJob(sources.front(), derived::Kind::HdrMerge, QStringLiteral("Merging to HDR"),
                        QStringLiteral("Merging %1 pictures to HDR…").arg(sources.size()));
    // Every frame decodes with the first picture's settings.
    const DecodeKey first = decodeKeyFor(sources.front());
    std::vector<DecodeKey> keys;
    std::vector<SourceLook> shown;
    // keys and shown stay parallel to sources. For A, B and C the keys hold the paths A, B and C,
    // each with A's settings, while shown holds each picture's own development.
    for (const QString &source : sources) {
        DecodeKey key = first;
        key.path = source;
        keys.push_back(key);
        shown.push_back(developmentOf(source));
    }
    askEngine(
        [keys, options, working, sources, shown](DocumentEngine &e) {
            return DerivedJobs::mergeHdr(e, keys, options, working, sources, shown);
        },
        [this, options, sources, l = lookFor(sources.front())](auto answer) {
            const auto &[target, error, fromDecode, result] = answer.value;
            DerivedJobs::HdrState &hdrState = derivedJobs.hdr();
            // Both values are taken out and cleared before the error check, so a failed merge
            // cannot pass them on to the next, unrelated one.
            const std::optional<Look> remergeLook = std::exchange(hdrState.remergeLook, std::nullopt);
            const QString remergePath = std::exchange(hdrState.remergePath, QString());
            if (derivedJobFailed(error.isEmpty() ? error
                                                 : QStringLiteral("Could not merge to HDR: %1").arg(error),
                                 target))
                return;
            hdr::HdrAutoSettings suggestion;
            const Look merged = derived::mergedLook(l, options, result, sources, remergeLook, &suggestion);
            if (options.method == 0) {
                hdrState.mergedPath = target;
                hdrState.suggestion = suggestion;
            }
            writeDerivedEdits(target, merged);
            // The old merge goes only after the new file and its look are in place. Absolute paths
            // are compared so that a merge written over its predecessor is not thrown away under
            // another spelling of the same path.
            if (!remergePath.isEmpty() && absolute(remergePath) != absolute(target))
                trashReplacedMerge(remergePath);
            announce(Area::Jobs);
            emit denoisedDngWritten(target);
        });
    announce(Area::Jobs);
}

// The picture goes first: if the Trash refuses it, its edits files stay beside it. Errors are only
// stored here; the caller announces them.
void Document::trashReplacedMerge(const QString &path)
{
    // Never a permanent delete: a file the Trash does not take stays put.
    if (!trash::moveToTrash(path)) {
        errorText = QStringLiteral("Could not move %1 to the Trash; it was left where it is.")
                        .arg(QDir::toNativeSeparators(path));
        return;
    }
    if (path == currentPath) {
        // The open picture is gone: no later save may write its edits file
        // (nor its history, when the picture is left).
        saveTimer->stop();
        savedLook = look;
        savedHistoryMark = historyFingerprint();
    }
    // The edits may lie in either place, so both are tried, and a refusal of one does not stop the
    // other.
    for (const QString &edits : {editsFilePath(path), fallbackEditsFilePath(path)})
        if (QFileInfo::exists(edits) && !trash::moveToTrash(edits))
            errorText = QStringLiteral("Could not move %1 to the Trash; it was left where it is.")
                            .arg(QDir::toNativeSeparators(edits));
}

// Returns true only when a merge was started. Fewer than two recorded sources, or a single one
// gone from the disk, gives false and changes nothing.
bool Document::mergeAgain(const RenderEngine::HdrOptions &options)
{
    const HdrTone &tone = look.recipe.hdrTone;
    if (!tone.active || tone.sources.size() < 2 || derivedJobs.running())
        return false;
    QStringList sources;
    for (const std::string &s : tone.sources) {
        const QString source = QString::fromStdString(s);
        if (!QFileInfo::exists(source))
            return false;
        sources << source;
    }
    // Left for the completion handler of mergeToHdr. The checks above cover its early returns, so
    // these values cannot be left behind by a merge that never starts.
    derivedJobs.hdr().remergeLook = look;
    derivedJobs.hdr().remergePath = currentPath;
    mergeToHdr(sources, options);
    return true;
}

// Rebuilds merge options from what the recipe recorded. edges and darkBlend are divided by 100 on
// the way; method, strength and the edge defringe values are fixed here and do not come from the
// recipe.
RenderEngine::HdrOptions Document::hdrOptionsOf(const Recipe &r)
{
    const HdrTone &t = r.hdrTone;
    RenderEngine::HdrOptions o;
    o.method = 0;
    o.deghost = t.deghost;
    o.align = t.align;
    o.shadowNoise = t.shadowNoise;
    o.strength = 0.7;
    o.edges = t.edges / 100;
    o.darkBlend = t.darkBlend / 100;
    o.defringe.purpleAmount = r.defringe.purpleAmount;
    o.defringe.purpleHue = r.defringe.purpleHue;
    o.defringe.greenAmount = r.defringe.greenAmount;
    o.defringe.greenHue = r.defringe.greenHue;
    o.defringe.edgeHalo = 0;
    o.defringe.edgeColor = 0;
    o.defringe.edgeWidth = 50;
    o.bake = t.baked;
    o.synthetic = false;
    return o;
}
