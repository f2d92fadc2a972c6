/*
 * Builds the names of new files beside their source picture and the edit settings each one opens
 * with. A job writes to the path from workingFile, then hands that path to publish, which tries
 * the names from candidate in turn until one can be taken; both must get the same source and kind.
 * The Look functions are separate from this: each returns a new Look and leaves the carried one
 * unchanged, switching off corrections that the pixels already hold.
 */
#include "document/DerivedFiles.h"

#include "document/RawEngines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace derived {

namespace {

// Far more names than any folder holds; a bound so that a folder refusing
// every name cannot loop for ever.
constexpr int kMaxChoices = 100000;

QString extensionFor(const QString &source, Kind kind)
{
    // Only enlarging keeps a plain image out of DNG: noise removal on a JPEG still gives a .dng
    // name.
    if (kind == Kind::SuperScale && isPlainImage(source))
        return QStringLiteral("tif");
    return QStringLiteral("dng");
}

QString tagFor(Kind kind)
{
    switch (kind) {
    case Kind::NoiseRemoval:
        return QStringLiteral("NR");
    case Kind::HdrMerge:
        return QStringLiteral("HDR");
    case Kind::SuperScale:
        break;
    }
    return QStringLiteral("2x");
}

} // namespace

bool isPlainImage(const QString &path)
{
    static const QStringList plain{"jpg", "jpeg", "png", "tif", "tiff", "webp"};
    return plain.contains(QFileInfo(path).suffix().toLower());
}

QString candidate(const QString &source, Kind kind, int n)
{
    const QFileInfo info(source);
    // Only the last suffix is dropped: "a.b.cr2" gives "a.b-NR.dng". Any n below 2 gives the name
    // without a number.
    const QString stem = info.absoluteDir().filePath(info.completeBaseName()) + '-' + tagFor(kind);
    const QString ext = extensionFor(source, kind);
    if (n <= 1)
        return stem + '.' + ext;
    return QStringLiteral("%1-%2.%3").arg(stem).arg(n).arg(ext);
}

QString workingFile(const QString &source, Kind kind)
{
    const QFileInfo first(candidate(source, kind, 1));
    // Hidden and unique, so a killed job leaves no name that looks finished
    // and two jobs never share one.
    const QString token = QString::number(QRandomGenerator::global()->generate64(), 16);
    // The same folder as the final name, since a rename cannot cross file systems.
    return first.absoluteDir().filePath(QStringLiteral(".%1.%2.part").arg(first.fileName(), token));
}

QString publish(const QString &working, const QString &source, Kind kind)
{
    const QByteArray from = QFile::encodeName(working);
    for (int n = 1; n <= kMaxChoices; ++n) {
        const QString path = candidate(source, kind, n);
        // Merely a shortcut past taken names; the exclusive rename below decides, because a file
        // may appear between the two.
        if (QFileInfo::exists(path))
            continue;
        const QByteArray to = QFile::encodeName(path);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return path;
        if (errno == EEXIST)
            continue; // taken in the meantime
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without an exclusive rename: a hard link fails
            // on a taken name just the same.
            if (::link(from.constData(), to.constData()) == 0) {
                ::unlink(from.constData());
                return path;
            }
            if (errno == EEXIST)
                continue;
        }
        // The error text is taken before the removal, which may change errno. After a failed link
        // it is the link's error, not the rename's.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(working);
        throw std::runtime_error(
            QStringLiteral("Could not create %1: %2").arg(QDir::toNativeSeparators(path), why).toStdString());
    }
    QFile::remove(working);
    throw std::runtime_error("no free file name is left beside the picture");
}

Look denoisedLook(const Look &carried, const DecodeKey &key, bool fromDecode)
{
    Look l = carried;
    l.recipe.aiDenoise = 0;
    if (fromDecode) {
        // A correction is switched off only if the decode applied it. With key.lensCorrection
        // false, the carried setting stays and still takes effect on the new file.
        if (key.lensCorrection)
            l.recipe.lensCorrection = false;
        if (key.removeChromaticAberration)
            l.recipe.removeChromaticAberration = false;
    }
    return l;
}

Look superScaledLook(const Look &carried, const DecodeKey &key)
{
    return denoisedLook(carried, key, true);
}

Look mergedLook(const Look &carried, const RenderEngine::HdrOptions &options,
                const RenderEngine::HdrResult &result, const QStringList &sources,
                const std::optional<Look> &remergeLook, hdr::HdrAutoSettings *suggestion)
{
    Look l;
    l.whiteBalance = carried.whiteBalance;
    l.customTemperature = carried.customTemperature;
    l.customTint = carried.customTint;
    Recipe &r = l.recipe;
    r.noFilm = true;
    // Opens in the plain reading mode, whatever mode new pictures take.
    if (const RawEngine *pure = rawEngineNamed("pure"))
        applyRawEngine(r, *pure);
    r.lensCorrection = false;
    r.removeChromaticAberration = false;
    r.rawAutoExposure = false;
    r.exposureEV = 0;
    // Any other method ends here: hdrTone stays at its defaults, suggestion is not written and
    // remergeLook is ignored.
    if (options.method != 0)
        return l;

    hdr::HdrAutoSettings s = result.suggested;
    if (result.baked) {
        // Already in the pixels.
        s.exposure = 0;
        // edgeCleanup is not reset, so it still reaches the defringe settings below.
        s.highlights = 0;
        s.shadows = 0;
        s.highlightsRange = 50;
    }
    HdrTone &t = r.hdrTone;
    t.active = true;
    t.automatic = true;
    t.values = hdr::hdrToneFromAuto(s);
    // Kept apart from values: a repeated merge may put the old values back, while autoValues holds
    // the new suggestion.
    t.autoValues = t.values;
    for (const QString &source : sources)
        t.sources.push_back(source.toStdString());
    // Fractions become percentages: 0.25 is stored as 25.
    t.darkBlend = options.darkBlend * 100;
    t.edges = options.edges * 100;
    t.shadowNoise = options.shadowNoise;
    t.deghost = options.deghost;
    t.align = options.align;
    t.baked = result.baked;
    r.defringe.edgeHalo = s.edgeCleanup;
    r.defringe.edgeColor = s.edgeCleanup;
    if (!result.baked && (options.defringe.purpleAmount > 0 || options.defringe.greenAmount > 0)) {
        r.defringe.purpleAmount = options.defringe.purpleAmount;
        r.defringe.purpleHue = options.defringe.purpleHue;
        r.defringe.greenAmount = options.defringe.greenAmount;
        r.defringe.greenHue = options.defringe.greenHue;
    }
    if (suggestion)
        *suggestion = s;

    if (remergeLook) {
        // Merging again keeps the merged picture's own edits; only the
        // merge's tone and bracket settings are new.
        const HdrTone old = remergeLook->recipe.hdrTone;
        // A copy is needed because t refers into l.recipe, which the next line overwrites whole,
        // along with the defringe and lens settings made above.
        const HdrTone fresh = t;
        l.recipe = remergeLook->recipe;
        l.recipe.hdrTone = fresh;
        // Values set by hand survive only if neither merge is baked; otherwise the new suggestion
        // stands.
        if (!old.automatic && !old.baked && !fresh.baked) {
            l.recipe.hdrTone.values = old.values;
            l.recipe.hdrTone.automatic = false;
        } else if (fresh.baked) {
            // The earlier recipe may carry fringe amounts, which a baked merge leaves unset above.
            l.recipe.defringe.purpleAmount = 0;
            l.recipe.defringe.greenAmount = 0;
        }
        l.whiteBalance = remergeLook->whiteBalance;
        l.customTemperature = remergeLook->customTemperature;
        l.customTint = remergeLook->customTint;
    }
    return l;
}

} // namespace derived
