#include "library/BatchRename.h"

#include "library/FactsDatabase.h"
#include "library/RatingLabel.h"
#include "library/collections/Store.h"
#include "platform/AppSettings.h"
#include "recipe/EditsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace metadata {

namespace {

const QString lastRenameKey = QStringLiteral("library/lastRename");

QString captureDay(const QString &path, const library::Facts &facts)
{
    // Capture times are local clock times, like the file's own time.
    const QDateTime time = facts.taken >= 1 ? QDateTime::fromMSecsSinceEpoch(facts.taken, Qt::LocalTime)
                                            : QFileInfo(path).lastModified();
    return time.toString(QStringLiteral("yyyy-MM-dd"));
}

// Where a follower goes: beside the new picture, keeping what follows the
// old path or the old base name.
QString followerTarget(const QString &follower, const QString &before, const QString &after)
{
    if (follower.startsWith(before))
        return after + follower.mid(before.size());
    const QFileInfo old(before);
    const QFileInfo fresh(after);
    const QString oldBase = old.absolutePath() + QLatin1Char('/') + old.completeBaseName();
    return fresh.absolutePath() + QLatin1Char('/') + fresh.completeBaseName() + follower.mid(oldBase.size());
}

struct Move {
    QString from;
    QString to;
};

void putBack(const QList<Move> &moves)
{
    for (auto it = moves.crbegin(); it != moves.crend(); ++it)
        QFile::rename(it->to, it->from);
}

} // namespace

int renameNumberWidth(int count, int start)
{
    return std::max(3, int(QString::number(qint64(count) + start).size()));
}

QString expandRenamePattern(const QString &pattern, const QString &path, int number, int width)
{
    static const QRegularExpression unsafe(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1F]"));
    const QFileInfo info(path);
    QString name = pattern;
    name.replace(QLatin1String("{name}"), info.completeBaseName());
    name.replace(QLatin1String("{n}"), QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0')));
    if (name.contains(QLatin1String("{date}")) || name.contains(QLatin1String("{camera}"))) {
        const library::Facts facts = library::factsFor(path);
        name.replace(QLatin1String("{date}"), captureDay(path, facts));
        name.replace(QLatin1String("{camera}"),
                     facts.camera.isEmpty() ? QStringLiteral("camera") : facts.camera);
    }
    name.replace(unsafe, QStringLiteral("_"));
    return name.trimmed() + QLatin1Char('.') + info.suffix();
}

QStringList renameFollowers(const QString &picture)
{
    const QFileInfo info(picture);
    QStringList candidates{picture + QStringLiteral(".xmp"), picture + QStringLiteral(".XMP"),
                           editsFilePath(picture)};
    static const QStringList hosts{"jpg", "jpeg", "tif", "tiff", "png"};
    if (!hosts.contains(info.suffix().toLower())) {
        const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
        candidates << base + QStringLiteral(".xmp") << base + QStringLiteral(".XMP");
    }
    QStringList followers;
    for (const QString &candidate : candidates) {
        if (!QFileInfo::exists(candidate))
            continue;
        const bool twin = std::any_of(followers.begin(), followers.end(), [&](const QString &taken) {
            return taken.compare(candidate, Qt::CaseInsensitive) == 0 &&
                   QFileInfo(taken) == QFileInfo(candidate);
        });
        if (!twin)
            followers.append(candidate);
    }
    return followers;
}

Renamed renamePictures(const QList<QPair<QString, QString>> &pairs, QStringList *failures)
{
    Renamed renamed;
    const auto fail = [&](const QString &line) {
        if (failures)
            failures->append(line);
    };
    for (const auto &[before, after] : pairs) {
        if (after == before)
            continue;
        const QString oldName = QFileInfo(before).fileName();
        if (QFileInfo::exists(after)) {
            fail(QStringLiteral("%1: %2 is there already").arg(oldName, QFileInfo(after).fileName()));
            continue;
        }
        // The fallback edits file is keyed by the picture's path: it moves
        // to the new key like the followers beside the picture.
        const QString fallbackBefore = fallbackEditsFilePath(before);
        const QString fallbackAfter = fallbackEditsFilePath(after);
        const QStringList followers = renameFollowers(before);
        QList<Move> moves;
        bool ok = QFile::rename(before, after);
        if (ok)
            moves.append({before, after});
        for (const QString &follower : followers) {
            if (!ok)
                break;
            const QString target = followerTarget(follower, before, after);
            ok = !QFileInfo::exists(target) && QFile::rename(follower, target);
            if (ok)
                moves.append({follower, target});
        }
        if (ok && !fallbackBefore.isEmpty() && QFileInfo::exists(fallbackBefore) &&
            fallbackBefore != fallbackAfter) {
            QDir().mkpath(QFileInfo(fallbackAfter).absolutePath());
            ok = !QFileInfo::exists(fallbackAfter) && QFile::rename(fallbackBefore, fallbackAfter);
            if (ok)
                moves.append({fallbackBefore, fallbackAfter});
        }
        if (!ok) {
            putBack(moves);
            fail(QStringLiteral("%1: could not be renamed").arg(oldName));
            continue;
        }
        renamed.insert(before, after);
    }
    xmp::forgetRatingAndLabel(renamed.keys() + renamed.values());
    // A renamed picture stays in its collections, under its new name.
    collections::renameFiles(renamed);
    return renamed;
}

Renamed renameByPattern(const QStringList &paths, const QString &pattern, int start, QStringList *failures)
{
    const int width = renameNumberWidth(int(paths.size()), start);
    QList<QPair<QString, QString>> pairs;
    for (int i = 0; i < paths.size(); ++i) {
        const QString name = expandRenamePattern(pattern, paths[i], start + i, width);
        pairs.append({paths[i], QFileInfo(paths[i]).absolutePath() + QLatin1Char('/') + name});
    }
    const Renamed renamed = renamePictures(pairs, failures);
    if (!renamed.isEmpty())
        rememberRename(renamed);
    return renamed;
}

void rememberRename(const Renamed &renamed)
{
    QJsonObject object;
    for (auto it = renamed.constBegin(); it != renamed.constEnd(); ++it)
        object.insert(it.value(), it.key());
    appSettings()->setValue(lastRenameKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool hasLastRename()
{
    return !appSettings()->value(lastRenameKey).toByteArray().isEmpty();
}

Renamed undoLastRename(QStringList *failures)
{
    const QJsonObject object =
        QJsonDocument::fromJson(appSettings()->value(lastRenameKey).toByteArray()).object();
    QList<QPair<QString, QString>> pairs;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (QFileInfo(it.key()).isFile())
            pairs.append({it.key(), it.value().toString()});
    const Renamed renamed = renamePictures(pairs, failures);
    appSettings()->remove(lastRenameKey);
    return renamed;
}

QString undoFailureText(const QStringList &failures)
{
    return QStringLiteral("Some could not be put back:\n\n") + failures.mid(0, 12).join(QLatin1Char('\n'));
}

} // namespace metadata
