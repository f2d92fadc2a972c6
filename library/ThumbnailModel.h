#pragma once
// The list model behind the filmstrip: one row per picture path, with its
// name, thumbnail, tooltip, edited mark, rating, label and path. Thumbnails
// load lazily on the model's own pool, newest request first; results come
// back as queued calls that a destroyed model never receives.

#include "library/RatingLabel.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include <functional>

namespace thumbs {

class ThumbnailModel : public QAbstractListModel {
public:
    // ScaledRole: the copies the scaler made of the row's thumbnail (a
    // QList<QImage>, empty until the thumbnail is held).
    enum Role { EditedRole = Qt::UserRole + 1, RatingRole, LabelRole, PathRole, ScaledRole };
    // Loads one thumbnail on a pool thread (the cache's loader by default).
    using Loader = std::function<QImage(const QString &path)>;
    // Makes the copies of a loaded thumbnail that the views paint, on the
    // pool thread of the load, so painting a new thumbnail scales nothing.
    using Scaler = std::function<QList<QImage>(const QImage &thumbnail)>;

    // Bytes of thumbnails (with their scaled copies) held in memory: about
    // 2,000 landscape pictures at a screen density of 1 with the default grid
    // tiles, 870 at 2, 270 at 2 with the largest tiles. Held by count, the
    // memory grew with the screen density and the tile size.
    static constexpr qsizetype heldBytes = qsizetype(512) << 20;

    explicit ThumbnailModel(QObject *parent = nullptr, Loader loader = {});
    ~ThumbnailModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setPaths(const QStringList &paths);
    // Rows added at the end: the views keep their current row and selection.
    void appendPaths(const QStringList &more);
    void setRatings(const QHash<QString, xmp::RatingLabel> &ratings);
    void setRating(const QString &path, const xmp::RatingLabel &rating);
    void setEditedPaths(const QSet<QString> &edited);
    void setEdited(const QString &path, bool edited);
    void setThumbnail(const QString &path, const QImage &image, const QList<QImage> &scaled = {});
    // Drops the held thumbnail: the tile loads it again when next painted.
    void forgetThumbnail(const QString &path);
    // For the loads that start from now on; thumbnails held keep their copies.
    void setScaler(Scaler scaler);
    QImage cachedThumbnail(const QString &path) const;
    bool isEdited(const QString &path) const;
    int loadsInFlight() const { return loadsInFlight_; }
    const QStringList &paths() const { return paths_; }
    xmp::RatingLabel rating(const QString &path) const { return ratings_.value(path); }

    // Called on the model's thread when a load comes back.
    void thumbnailLoaded(int generation, const QString &path, const QImage &image,
                         const QList<QImage> &scaled = {});

private:
    void requestThumbnail(int row) const;
    void changed(const QString &path, const QList<int> &roles);
    // Rows of -1 (paths not shown) are left out.
    void rowsChanged(QList<int> rows, const QList<int> &roles);

    QStringList paths_;
    // Loaded images, least recently used first to go: a long browse must not
    // keep every picture's thumbnail in memory. Each costs its bytes.
    struct Held {
        QImage image;
        QList<QImage> scaled;
    };
    mutable QCache<QString, Held> thumbnails_;
    QSet<QString> edited_;
    QHash<QString, xmp::RatingLabel> ratings_;
    mutable QSet<QString> requested_;
    QThreadPool *pool_;
    Loader loader_;
    Scaler scaler_;
    int generation_ = 0;
    mutable int sequence_ = 0;
    mutable int loadsInFlight_ = 0;
    QHash<QString, int> rowOf_;
};

} // namespace thumbs
