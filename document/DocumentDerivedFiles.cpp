// The derived-file jobs of the Document: noise removal, HDR merge and Super
// Scale. Each writes a hidden working file beside the source on the render
// thread, gives it a free name only once it is finished and, back here,
// gives the new file its edits file.

#include "document/Document.h"

#include "platform/AppSettings.h"
#include "platform/Trash.h"
#include "recipe/EditsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// What a derived file's writer left: the published file, or the failure's
// text; the denoiser's source and the merge's report.
struct Written {
    QString target;
    QString error;
    bool fromDecode = false;
    RenderEngine::HdrResult result;
};

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

// A failed writer's working file goes on the render thread, so a Document
// closed meanwhile leaves nothing behind either.
void dropWorkingFile(const QString &working)
{
    QFile::remove(working);
}

// A writer's failure names the file it wrote; the user knows the file by the
// name it was to take, not by the hidden working name.
QString failureText(const std::exception &x, const QString &working, const QString &source,
                    derived::Kind kind)
{
    return QString::fromUtf8(x.what()).replace(working, derived::candidate(source, kind, 1));
}

} // namespace

bool Document::readyForDerivedFile() const
{
    return shownPicture && pendingPath.isEmpty() && !decoding && !exporting && !jobRunning;
}

bool Document::canRemoveNoise() const
{
    return readyForDerivedFile() && !derived::isPlainImage(currentPath);
}

std::optional<rawdenoise::Enhanced> Document::storedDenoiseOptions()
{
    AppSettings *s = appSettings();
    if (s->value(QStringLiteral("denoiseMode"), 0).toInt() != 1)
        return std::nullopt;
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

QString Document::beginDerivedJob(const QString &source, derived::Kind kind, const QString &name,
                                  const QString &status)
{
    saveEdits(false);
    const QString working = derived::workingFile(source, kind);
    jobRunning = true;
    jobText = name;
    statusText = status;
    return working;
}

bool Document::derivedJobFailed(const QString &error, const QString &target)
{
    jobRunning = false;
    if (error.isEmpty())
        return false;
    // The task already removed its working file, the one file the job made.
    Q_UNUSED(target);
    errorText = error;
    statusText = statusSummary();
    announce(Area::Jobs);
    return true;
}

void Document::writeDerivedEdits(const QString &target, const Look &l)
{
    // Opening the new file takes this Look even when its edits file could not
    // be written; the next save tries the write again.
    lookCache[target] = l;
    boundRememberedPictures(target);
    noEditsFile.erase(target);
    try {
        ::saveEdits(target, l);
        unsavedDerivedEdits.erase(target);
        statusText = QStringLiteral("Wrote %1").arg(fileNameOf(target));
    } catch (const std::exception &x) {
        unsavedDerivedEdits[target] = l;
        errorText = QString::fromUtf8(x.what());
        statusText = QStringLiteral("Wrote %1, but its edits are not saved yet").arg(fileNameOf(target));
    }
}

void Document::retryDerivedEdits()
{
    for (auto it = unsavedDerivedEdits.begin(); it != unsavedDerivedEdits.end();) {
        const QString &path = it->first;
        if (!QFileInfo::exists(path)) {
            it = unsavedDerivedEdits.erase(it);
            continue;
        }
        const bool open = path == currentPath;
        const Look l = open ? (hoverPreviewActive ? heldLook : look) : it->second;
        try {
            ::saveEdits(path, l);
            if (open)
                savedLook = l;
            it = unsavedDerivedEdits.erase(it);
        } catch (const std::exception &) {
            ++it; // shown when it first failed; tried again at the next save
        }
    }
}

void Document::removeNoise(int amount)
{
    runNoiseRemoval(amount, storedDenoiseOptions());
}

void Document::runNoiseRemoval(int amount, const std::optional<rawdenoise::Enhanced> &options)
{
    if (!canRemoveNoise())
        return;
    const QString working =
        beginDerivedJob(currentPath, derived::Kind::NoiseRemoval, QStringLiteral("Removing noise"),
                        QStringLiteral("Removing noise…"));
    askEngine(
        [key = shownPicture->key, amount, options, working, source = currentPath](DocumentEngine &e) {
            Written w;
            try {
                w.fromDecode = e.writeDenoisedDng(key, amount, working, options);
                w.target = derived::publish(working, source, derived::Kind::NoiseRemoval);
            } catch (const std::exception &x) {
                dropWorkingFile(working);
                w.error = failureText(x, working, source, derived::Kind::NoiseRemoval);
            }
            return w;
        },
        [this, key = shownPicture->key, l = look](auto answer) {
            const auto &[target, error, fromDecode, result] = answer.value;
            if (derivedJobFailed(error, target))
                return;
            writeDerivedEdits(target, derived::denoisedLook(l, key, fromDecode));
            announce(Area::Jobs);
            emit denoisedDngWritten(target);
        });
    announce(Area::Jobs);
}

void Document::superScale(int kind)
{
    if (!readyForDerivedFile())
        return;
    const QString working =
        beginDerivedJob(currentPath, derived::Kind::SuperScale, QStringLiteral("Super Scaling"),
                        QStringLiteral("Super Scaling…"));
    askEngine(
        [key = shownPicture->key, kind, working, source = currentPath](DocumentEngine &e) {
            Written w;
            try {
                e.writeSuperScaledDng(key, kind, working);
                w.target = derived::publish(working, source, derived::Kind::SuperScale);
            } catch (const std::exception &x) {
                dropWorkingFile(working);
                w.error = failureText(x, working, source, derived::Kind::SuperScale);
            }
            return w;
        },
        [this, key = shownPicture->key, l = look](auto answer) {
            const auto &[target, error, fromDecode, result] = answer.value;
            if (derivedJobFailed(error, target))
                return;
            writeDerivedEdits(target, derived::superScaledLook(l, key));
            announce(Area::Jobs);
            emit denoisedDngWritten(target);
        });
    announce(Area::Jobs);
}

void Document::mergeToHdr(const QStringList &pictures, const RenderEngine::HdrOptions &options)
{
    if (pictures.isEmpty() || jobRunning)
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
    for (const QString &source : sources) {
        DecodeKey key = first;
        key.path = source;
        keys.push_back(key);
    }
    askEngine(
        [keys, options, working, sources](DocumentEngine &e) {
            Written w;
            try {
                w.result = e.writeHdrDng(keys, options, working);
                w.target = derived::publish(working, sources.front(), derived::Kind::HdrMerge);
            } catch (const std::exception &x) {
                w.result = RenderEngine::HdrResult{};
                dropWorkingFile(working);
                w.error = failureText(x, working, sources.front(), derived::Kind::HdrMerge);
            }
            return w;
        },
        [this, options, sources, l = lookFor(sources.front())](auto answer) {
            const auto &[target, error, fromDecode, result] = answer.value;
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
            if (!result.skippedSteps.empty()) {
                QStringList steps;
                for (const std::string &s : result.skippedSteps)
                    steps << QString::fromStdString(s);
                notice = QStringLiteral("Not in this build, so not part of the merge: %1")
                             .arg(steps.join(QStringLiteral(", ")));
            }
            if (!remergePath.isEmpty() && absolute(remergePath) != absolute(target))
                trashReplacedMerge(remergePath);
            announce(Area::Jobs);
            emit denoisedDngWritten(target);
        });
    announce(Area::Jobs);
}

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
    for (const QString &edits : {editsFilePath(path), fallbackEditsFilePath(path)})
        if (QFileInfo::exists(edits) && !trash::moveToTrash(edits))
            errorText = QStringLiteral("Could not move %1 to the Trash; it was left where it is.")
                            .arg(QDir::toNativeSeparators(edits));
}

bool Document::mergeAgain(const RenderEngine::HdrOptions &options)
{
    const HdrTone &tone = look.recipe.hdrTone;
    if (!tone.active || tone.sources.size() < 2 || jobRunning)
        return false;
    QStringList sources;
    for (const std::string &s : tone.sources) {
        const QString source = QString::fromStdString(s);
        if (!QFileInfo::exists(source))
            return false;
        sources << source;
    }
    hdrState.remergeLook = look;
    hdrState.remergePath = currentPath;
    mergeToHdr(sources, options);
    return true;
}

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
