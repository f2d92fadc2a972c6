#include "library/FactsPass.h"

#include "library/FactsDatabase.h"
#include "library/SearchQuery.h"
#include "platform/WorkerPool.h"
#include "recipe/EditsFile.h"

#include <QMutex>

#include <algorithm>

namespace thumbs {

FactsPassResult runFactsPass(const FactsPassJob &job, const std::function<bool()> &alive,
                             const std::function<void(int, int)> &progress)
{
    FactsPassResult result;
    result.serial = job.serial;
    result.candidates = job.candidates;
    result.order = job.order;
    result.stars = job.stars;
    result.label = job.label;
    result.searchWords = job.searchText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    result.hasRules = !job.filterQueries.isEmpty();

    const QList<library::QueryTerm> search = library::parseQuery(job.searchText);
    QList<QList<library::QueryTerm>> rules;
    for (const QString &query : job.filterQueries)
        rules.append(library::parseQuery(query));
    const bool needTimes = job.order == 3 || job.order == 4;
    const bool matching = !search.isEmpty() || !rules.isEmpty();

    // Another file under a known name keeps nothing of the one before.
    QSet<QString> replaced;
    result.stamps.reserve(job.candidates.size());
    for (const QString &path : job.candidates) {
        const FileStamp now = fileStamp(path);
        const auto seen = job.stamps.constFind(path);
        if (seen != job.stamps.constEnd() && !(*seen == now)) {
            replaced.insert(path);
            result.replaced.append(path);
        }
        result.stamps.insert(path, now);
    }
    result.knownFacts = job.facts;
    result.facts = job.facts;
    QHash<QString, library::Facts> &facts = result.facts;
    for (const QString &path : std::as_const(replaced))
        facts.remove(path);
    if (matching || !job.complete || !replaced.isEmpty()) {
        QList<QString> missing;
        for (const QString &path : job.candidates)
            if (!facts.contains(path))
                missing.append(path);
        if (!missing.isEmpty()) {
            result.newFacts = library::loadFacts(missing, progress);
            for (auto it = result.newFacts.constBegin(); it != result.newFacts.constEnd(); ++it)
                facts.insert(it.key(), it.value());
        }
    }

    PictureCaches &out = result.caches;
    if (job.complete) {
        out = job.cached;
        for (const QString &path : std::as_const(replaced)) {
            out.edited.remove(path);
            out.ratings.remove(path);
            out.captureTimes.remove(path);
            out.pictureInfos.remove(path);
        }
    }
    out.captureTimesRead = needTimes;
    const int team = job.complete ? 1 : std::clamp(workers::poolSize(), 2, 12);
    const int count = int(job.candidates.size());
    QMutex lock;
    workers::forPieces(count, std::min(count, team * 4), team, [&](int first, int last) {
        PictureCaches own;
        QSet<QString> searchMatches;
        QSet<QString> ruleMatches;
        for (int i = first; i < last && alive(); ++i) {
            const QString &path = job.candidates[i];
            bool edited = false;
            if (job.complete && !replaced.contains(path)) {
                edited = job.cached.edited.contains(path);
            } else {
                edited = hasEdits(path);
                if (edited)
                    own.edited.insert(path);
                const auto known = facts.constFind(path);
                if (known != facts.constEnd()) {
                    if (known->stars != 0 || !known->label.isEmpty())
                        own.ratings.insert(path, {known->stars, known->label});
                    if (needTimes)
                        own.captureTimes.insert(path,
                                                known->taken >= 1 ? known->taken : exifCaptureTime(path));
                    own.pictureInfos.insert(path, {known->camera, known->lens, known->keywords});
                } else {
                    const xmp::RatingLabel rating = xmp::readRatingAndLabel(path);
                    if (rating.rating != 0 || !rating.label.isEmpty())
                        own.ratings.insert(path, rating);
                    if (needTimes)
                        own.captureTimes.insert(path, exifCaptureTime(path));
                    own.pictureInfos.insert(path, readPictureInfo(path));
                }
            }
            if (!matching)
                continue;
            const library::Facts pictureFacts = facts.value(path);
            if (!search.isEmpty() && library::matchesQuery(search, path, pictureFacts, edited))
                searchMatches.insert(path);
            if (!rules.isEmpty()) {
                const auto test = [&](const QList<library::QueryTerm> &terms) {
                    return library::matchesQuery(terms, path, pictureFacts, edited);
                };
                if (job.filterAny ? std::any_of(rules.begin(), rules.end(), test)
                                  : std::all_of(rules.begin(), rules.end(), test))
                    ruleMatches.insert(path);
            }
        }
        QMutexLocker locker(&lock);
        out.edited.unite(own.edited);
        out.ratings.insert(own.ratings);
        out.captureTimes.insert(own.captureTimes);
        out.pictureInfos.insert(own.pictureInfos);
        result.searchMatches.unite(searchMatches);
        result.ruleMatches.unite(ruleMatches);
    });
    return result;
}

} // namespace thumbs
