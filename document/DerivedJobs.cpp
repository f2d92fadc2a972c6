/*
 * Makes derived pictures and keeps the edits that could not be written for them. A job goes from
 * begin, which hands out the working name, to one of three static writers, and on to
 * derived::publish, which yields the final path. A std::exception on that way becomes text in
 * Written, with target left empty. The writers use no member, so on the render thread they share
 * nothing with the job's flag and name or the unsaved edits.
 */
#include "document/DerivedJobs.h"

#include "recipe/EditsFile.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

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
    // Names the first candidate, whichever name publish would have settled on. A message without
    // the working path passes through unchanged.
    return QString::fromUtf8(x.what()).replace(working, derived::candidate(source, kind, 1));
}

} // namespace

QString DerivedJobs::begin(const QString &source, derived::Kind kind, const QString &name)
{
    // Starting over a running job would replace its name, so running() has to be asked first.
    runningNow = true;
    jobName = name;
    return derived::workingFile(source, kind);
}

DerivedJobs::Written DerivedJobs::removeNoise(DocumentEngine &e, const DecodeKey &key, int amount,
                                              const std::optional<rawdenoise::Enhanced> &options,
                                              const QString &working, const QString &source,
                                              const std::optional<SourceLook> &shown)
{
    Written w;
    try {
        w.fromDecode = e.writeDenoisedDng(key, amount, working, options, shown);
        // Assigned last: if publish throws, target is still empty and the catch removes the
        // finished but unnamed file.
        w.target = derived::publish(working, source, derived::Kind::NoiseRemoval);
    } catch (const std::exception &x) {
        dropWorkingFile(working);
        w.error = failureText(x, working, source, derived::Kind::NoiseRemoval);
    }
    return w;
}

DerivedJobs::Written DerivedJobs::superScale(DocumentEngine &e, const DecodeKey &key, int kind,
                                             const QString &working, const QString &source,
                                             const std::optional<SourceLook> &shown)
{
    Written w;
    try {
        e.writeSuperScaledDng(key, kind, working, shown);
        w.target = derived::publish(working, source, derived::Kind::SuperScale);
    } catch (const std::exception &x) {
        dropWorkingFile(working);
        w.error = failureText(x, working, source, derived::Kind::SuperScale);
    }
    return w;
}

DerivedJobs::Written DerivedJobs::mergeHdr(DocumentEngine &e, const std::vector<DecodeKey> &keys,
                                           const RenderEngine::HdrOptions &options, const QString &working,
                                           const QStringList &sources, const std::vector<SourceLook> &shown)
{
    Written w;
    try {
        w.result = e.writeHdrDng(keys, options, working, shown);
        w.target = derived::publish(working, sources.front(), derived::Kind::HdrMerge);
    } catch (const std::exception &x) {
        // When publish is what failed, the report is already filled in; it is cleared so that a
        // failure carries none.
        w.result = RenderEngine::HdrResult{};
        dropWorkingFile(working);
        w.error = failureText(x, working, sources.front(), derived::Kind::HdrMerge);
    }
    return w;
}

std::optional<QString> DerivedJobs::writeEdits(const QString &target, const Look &l)
{
    try {
        ::saveEdits(target, l);
        // Forgets an older Look kept for this target, which retryEdits would otherwise write over
        // the one just saved.
        unsavedEdits.erase(target);
        return std::nullopt;
    } catch (const std::exception &x) {
        unsavedEdits[target] = l;
        return QString::fromUtf8(x.what());
    }
}

QStringList DerivedJobs::retryEdits(const QString &openPath, const Look &openLook)
{
    QStringList written;
    for (auto it = unsavedEdits.begin(); it != unsavedEdits.end();) {
        const QString &path = it->first;
        if (!QFileInfo::exists(path)) {
            it = unsavedEdits.erase(it);
            continue;
        }
        // The kept Look dates from the failed write; the open picture may have been edited since,
        // so its current Look is written instead.
        const bool open = path == openPath;
        try {
            ::saveEdits(path, open ? openLook : it->second);
            // Copied out before the erase, which destroys the key that path refers to.
            written << path;
            it = unsavedEdits.erase(it);
        } catch (const std::exception &) {
            ++it; // shown when it first failed; tried again at the next save
        }
    }
    return written;
}
