#pragma once
// The filmstrip's background pass over its candidates: edits, ratings and
// labels, capture times (for the capture-time orders), camera, lens and
// keywords, the facts it lacks, and which pictures match the search text and
// the filter rules. Runs on a worker thread; the strip applies the result.

#include "library/Facts.h"
#include "library/FileStamp.h"
#include "library/PictureInfo.h"
#include "library/RatingLabel.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>

namespace thumbs {

struct PictureCaches {
    QSet<QString> edited;
    QHash<QString, xmp::RatingLabel> ratings; // entries only for a rating or a label
    QHash<QString, qint64> captureTimes;      // only when the order needs them
    QHash<QString, PictureInfo> pictureInfos;
    bool captureTimesRead = false;
};

struct FactsPassJob {
    int serial = 0;
    QStringList candidates;
    int order = 0;
    int stars = 0;
    QString label;
    QString searchText;
    QStringList filterQueries;
    bool filterAny = false;
    QHash<QString, library::Facts> facts; // what the strip has already
    // The files the strip has seen, as they were: a candidate whose file
    // differs now is another file under that name, and nothing kept of the
    // one before (facts, caches) is used for it.
    QHash<QString, FileStamp> stamps;
    bool complete = false;                // `cached` covers every candidate
    PictureCaches cached;
};

struct FactsPassResult {
    int serial = 0;
    PictureCaches caches;
    QStringList candidates;
    int order = 0;
    int stars = 0;
    QString label;
    QStringList searchWords;
    QSet<QString> searchMatches;
    QSet<QString> ruleMatches;
    bool hasRules = false;
    QHash<QString, library::Facts> newFacts;
    // The job's facts, and them with newFacts added: a strip whose facts are
    // still the job's takes the second whole instead of adding each one.
    QHash<QString, library::Facts> knownFacts;
    QHash<QString, library::Facts> facts;
    // The candidates' files as they are, and those that replaced a file the
    // strip had seen under the same name.
    QHash<QString, FileStamp> stamps;
    QStringList replaced;
};

// `alive` false stops the workers early (the strip is gone); `progress` gets
// the facts loading's (done, total), from any thread.
FactsPassResult runFactsPass(const FactsPassJob &job, const std::function<bool()> &alive,
                             const std::function<void(int, int)> &progress = {});

} // namespace thumbs
