#pragma once
// The filmstrip's shown list from the candidates of a facts pass: search,
// filter rules, stars and label applied in that order, then one of eight
// stable sort orders. Reads only what the pass found; no file is touched.

#include "library/RatingLabel.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace thumbs {

enum SortOrder {
    FileName,
    EditedFirst,
    UneditedFirst,
    CaptureOldestFirst,
    CaptureNewestFirst,
    StarsHighestFirst,
    StarsLowestFirst,
    ColorLabel
};

struct PassFilters {
    bool searching = false; // a search text is active
    QSet<QString> searchMatches;
    bool hasRules = false;
    QSet<QString> ruleMatches;
    int stars = 0; // minimum rating, 0: any
    QString label; // empty: any; "None": no label; else a label name
    int order = FileName;
};

struct PassFacts {
    QSet<QString> edited;
    QHash<QString, xmp::RatingLabel> ratings;
    QHash<QString, qint64> captureTimes;
};

// "Red" 0 .. "Purple" 4 (case counts), 50 for another label, 100 for none.
int labelSortKey(const QHash<QString, xmp::RatingLabel> &ratings, const QString &path);
QStringList shownList(const QStringList &candidates, const PassFilters &filters, const PassFacts &facts);

} // namespace thumbs
