#include "library/RatingLabel.h"

#include "library/XmpTree.h"
#include "platform/RegularFile.h"
#include "readers/XmpPacket.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace xmp {

namespace {

struct Entry {
    QDateTime stamp;
    RatingLabel value;
};

QMutex ratingCacheMutex;
QHash<QString, Entry> ratingCache;

QDateTime stampOf(const QString &picture, const QStringList &candidates)
{
    QDateTime stamp = QFileInfo(picture).lastModified();
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.exists() && (!stamp.isValid() || info.lastModified() > stamp))
            stamp = info.lastModified();
    }
    return stamp;
}

bool isInteger(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^-?\\d+$"));
    return pattern.match(text).hasMatch();
}

// The first number in the darktable colour label sequence; -1 when it is
// too large for any label, none when the sequence holds no number.
std::optional<int> darktableLabel(const XmpTree &tree)
{
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    const std::optional<XmpTree::Element> labels = tree.firstElement(u"darktable:colorlabels");
    if (!labels)
        return std::nullopt;
    for (const QString &item : labels->items) {
        if (!digits.match(item).hasMatch())
            continue;
        bool ok = false;
        const int number = item.toInt(&ok);
        return ok ? number : -1;
    }
    return std::nullopt;
}

} // namespace

bool parseRatingAndLabel(const QByteArray &bytes, RatingLabel &out)
{
    const XmpTree tree(bytes);
    bool found = false;

    // The attribute form counts before the element form; a value that is
    // not a whole number is passed over.
    QString rating;
    for (const QString &value : tree.attributeValues(u"xmp:Rating"))
        if (rating.isNull() && isInteger(value))
            rating = value;
    if (rating.isNull())
        for (const QString &value : tree.textOnlyElements(u"xmp:Rating"))
            if (rating.isNull() && isInteger(value.trimmed()))
                rating = value.trimmed();
    if (!rating.isNull()) {
        // Digits beyond any integer still say "many stars" or "rejected".
        bool ok = false;
        const qlonglong number = rating.toLongLong(&ok);
        out.rating = rating.startsWith(QLatin1Char('-')) ? (ok && number == 0 ? 0 : -1)
                                                         : (ok ? int(std::min<qlonglong>(number, 5)) : 5);
        found = true;
    }

    QStringList labels = tree.attributeValues(u"xmp:Label");
    if (labels.isEmpty())
        labels = tree.textOnlyElements(u"xmp:Label");
    if (!labels.isEmpty()) {
        out.label = labels.front().trimmed();
        found = true;
    } else if (const std::optional<int> number = darktableLabel(tree)) {
        out.label = *number >= 0 && *number < labelNames().size() ? labelNames()[*number] : QString();
        found = true;
    }
    return found;
}

RatingLabel readRatingAndLabel(const QString &picture)
{
    const QStringList candidates = xmpSidecarCandidates(picture);
    const QDateTime stamp = stampOf(picture, candidates);
    {
        QMutexLocker locker(&ratingCacheMutex);
        const auto found = ratingCache.constFind(picture);
        if (found != ratingCache.constEnd() && found->stamp == stamp)
            return found->value;
    }

    RatingLabel result;
    const bool hosted = !xmpHostFormat(picture).isEmpty();
    bool found = false;
    for (const QString &candidate : candidates) {
        if (hosted && !candidate.startsWith(picture))
            continue;
        QFile sidecar(candidate);
        if (!regularfile::openOrSayWhy(sidecar))
            continue;
        if (parseRatingAndLabel(sidecar.read(4 * 1024 * 1024), result)) {
            found = true;
            break;
        }
    }
    if (!found) {
        const QByteArray embedded = readEmbeddedXmp(picture);
        if (!embedded.isEmpty())
            parseRatingAndLabel(embedded, result);
    }

    QMutexLocker locker(&ratingCacheMutex);
    ratingCache.insert(picture, {stamp, result});
    return result;
}

void forgetRatingAndLabel(const QStringList &pictures)
{
    QMutexLocker locker(&ratingCacheMutex);
    for (const QString &picture : pictures)
        ratingCache.remove(picture);
}

const QStringList &labelNames()
{
    static const QStringList names{"Red", "Yellow", "Green", "Blue", "Purple"};
    return names;
}

QColor labelColor(const QString &label)
{
    const QString name = label.toLower();
    if (name == QLatin1String("red"))
        return QColor(224, 72, 64);
    if (name == QLatin1String("yellow"))
        return QColor(236, 200, 56);
    if (name == QLatin1String("green"))
        return QColor(84, 184, 92);
    if (name == QLatin1String("blue"))
        return QColor(72, 136, 232);
    if (name == QLatin1String("purple"))
        return QColor(168, 104, 216);
    return QColor(150, 150, 150);
}

} // namespace xmp
