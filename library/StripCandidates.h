#pragma once
// The filmstrip's candidate list: the listed pictures of the chosen kind,
// with a camera JPEG folded into the RAW of the same name when stacks are on;
// and the small rules of a rebuild (whether a filter is active, what the
// view shows while the filtered result is being made).

#include <QSet>
#include <QString>
#include <QStringList>

namespace thumbs {

enum PictureKind { AllPictures = 0, RawOnly = 1, JpegOnly = 2 };

// The folder's absolute path, "/" and the name without its last suffix,
// lower-cased: the key a RAW and its JPEG share.
QString stackKey(const QString &path);
// A JPEG (by its suffix) whose stack key is one of a RAW's.
bool isStackedJpeg(const QSet<QString> &rawBases, const QString &path);
// The absolute form of the path is in the list (compared with case).
bool containsPath(const QStringList &paths, const QString &path);

// The listed files of the kind, in order; stacks apply to kind 0 only.
QStringList candidateList(const QStringList &listed, int kind, bool stacks);

struct StripFilters {
    QStringList filterQueries;
    QString searchText;
    int stars = 0;
    QString label;
    bool active() const
    {
        return !filterQueries.isEmpty() || !searchText.isEmpty() || stars > 0 || !label.isEmpty();
    }
};

// What the model shows while a rebuild's pass runs.
enum class WhileFiltering { KeepShown, ShowNothing, ShowCandidates };
// A filtered view stays on screen when the rebuild is not fresh and shows
// the same source; any other filtered rebuild empties the view, and without
// a filter the candidates show at once.
WhileFiltering whileFiltering(bool filterActive, bool fresh, const QString &lastShownSource,
                              const QString &sourceKey);
// `folder` when no collection is shown, else "collection:" and its id.
QString sourceKey(const QString &folder, const QString &collectionId);

// "Reading %1%" for done of total, rounded to the nearest percent; empty
// when total is below 1 (the Filters button shows its own text again).
QString readingProgressText(int done, int total);

} // namespace thumbs
