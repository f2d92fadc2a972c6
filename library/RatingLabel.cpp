#include "library/RatingLabel.h"

#include "library/XmpPacket.h"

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

// The first number of <darktable:colorlabels><rdf:Seq>...</rdf:Seq>, by
// plain searches.
std::optional<int> darktableLabel(const QString &text)
{
    static const QRegularExpression head(QStringLiteral("<darktable:colorlabels>\\s*<rdf:Seq>"));
    static const QRegularExpression item(QStringLiteral("<rdf:li>\\s*(\\d+)\\s*</rdf:li>"));
    const QRegularExpressionMatch start = head.match(text);
    if (!start.hasMatch())
        return std::nullopt;
    const qsizetype end = text.indexOf(QLatin1String("</rdf:Seq>"), start.capturedEnd());
    if (end < 0)
        return std::nullopt;
    const QRegularExpressionMatch m =
        item.match(QStringView(text).sliced(start.capturedEnd(), end - start.capturedEnd()));
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int number = m.captured(1).toInt(&ok);
    return ok ? number : -1;
}

} // namespace

bool parseRatingAndLabel(const QByteArray &bytes, RatingLabel &out)
{
    static const QRegularExpression ratingAttribute(QStringLiteral("xmp:Rating\\s*=\\s*[\"'](-?\\d+)[\"']"));
    static const QRegularExpression ratingElement(
        QStringLiteral("<xmp:Rating>\\s*(-?\\d+)\\s*</xmp:Rating>"));
    static const QRegularExpression labelAttribute(QStringLiteral("xmp:Label\\s*=\\s*[\"']([^\"']*)[\"']"));
    static const QRegularExpression labelElement(QStringLiteral("<xmp:Label>([^<]*)</xmp:Label>"));
    const QString text = QString::fromUtf8(bytes);
    bool found = false;

    QRegularExpressionMatch rating = ratingAttribute.match(text);
    if (!rating.hasMatch())
        rating = ratingElement.match(text);
    if (rating.hasMatch()) {
        // Digits beyond any integer still say "many stars" or "rejected".
        const QString digits = rating.captured(1);
        bool ok = false;
        const qlonglong number = digits.toLongLong(&ok);
        out.rating = digits.startsWith(QLatin1Char('-')) ? (ok && number == 0 ? 0 : -1)
                                                         : (ok ? int(std::min<qlonglong>(number, 5)) : 5);
        found = true;
    }

    QRegularExpressionMatch label = labelAttribute.match(text);
    if (!label.hasMatch())
        label = labelElement.match(text);
    if (label.hasMatch()) {
        out.label = label.captured(1).trimmed();
        found = true;
    } else if (const std::optional<int> number = darktableLabel(text)) {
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
        if (!sidecar.open(QIODevice::ReadOnly))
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
