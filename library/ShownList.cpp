#include "library/ShownList.h"

#include <algorithm>

namespace thumbs {

namespace {

bool passesRating(const PassFilters &f, const xmp::RatingLabel &r)
{
    if (r.rating < f.stars)
        return false; // a rejected picture fails even with no minimum
    if (f.label == QLatin1String("None"))
        return r.label.isEmpty();
    return f.label.isEmpty() || r.label.compare(f.label, Qt::CaseInsensitive) == 0;
}

int ratingKey(const PassFacts &facts, const QString &path)
{
    const int rating = facts.ratings.value(path).rating;
    return rating < 0 ? -10 : rating;
}

} // namespace

int labelSortKey(const QHash<QString, xmp::RatingLabel> &ratings, const QString &path)
{
    const QString label = ratings.value(path).label;
    if (label.isEmpty())
        return 100;
    const qsizetype at = xmp::labelNames().indexOf(label);
    return at >= 0 ? int(at) : 50;
}

QStringList shownList(const QStringList &candidates, const PassFilters &f, const PassFacts &facts)
{
    QStringList list;
    for (const QString &path : candidates) {
        if (f.searching && !f.searchMatches.contains(path))
            continue;
        if (f.hasRules && !f.ruleMatches.contains(path))
            continue;
        if ((f.stars > 0 || !f.label.isEmpty()) && !passesRating(f, facts.ratings.value(path)))
            continue;
        list.append(path);
    }
    const auto by = [&](auto key, bool descending) {
        std::stable_sort(list.begin(), list.end(), [&](const QString &a, const QString &b) {
            return descending ? key(a) > key(b) : key(a) < key(b);
        });
    };
    const auto time = [&](const QString &p) { return facts.captureTimes.value(p, 0); };
    const auto stars = [&](const QString &p) { return ratingKey(facts, p); };
    const auto label = [&](const QString &p) { return labelSortKey(facts.ratings, p); };
    switch (f.order) {
    case EditedFirst:
    case UneditedFirst: {
        const bool front = f.order == EditedFirst;
        std::stable_partition(list.begin(), list.end(),
                              [&](const QString &p) { return facts.edited.contains(p) == front; });
        break;
    }
    case CaptureOldestFirst:
        by(time, false);
        break;
    case CaptureNewestFirst:
        by(time, true);
        break;
    case StarsHighestFirst:
        by(stars, true);
        break;
    case StarsLowestFirst:
        by(stars, false);
        break;
    case ColorLabel:
        by(label, false);
        break;
    default:
        break;
    }
    return list;
}

} // namespace thumbs
