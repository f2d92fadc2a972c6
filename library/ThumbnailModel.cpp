#include "library/ThumbnailModel.h"

#include "library/ThumbnailCache.h"
#include "platform/LoweredThread.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace thumbs {

ThumbnailModel::ThumbnailModel(QObject *parent, Loader loader)
    : QAbstractListModel(parent), thumbnails_(heldBytes), pool_(new QThreadPool(this)),
      loader_(std::move(loader))
{
    pool_->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
    if (!loader_)
        loader_ = [](const QString &path) { return loadTileThumbnail(path); };
}

ThumbnailModel::~ThumbnailModel()
{
    pool_->clear();
    pool_->waitForDone();
}

int ThumbnailModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(paths_.size());
}

QVariant ThumbnailModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() < 0 ||
        index.row() >= paths_.size())
        return {};
    const QString &path = paths_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return QFileInfo(path).fileName();
    case Qt::DecorationRole:
        if (const Held *held = thumbnails_.object(path))
            return held->image;
        requestThumbnail(index.row());
        return {};
    case ScaledRole:
        if (const Held *held = thumbnails_.object(path))
            return QVariant::fromValue(held->scaled);
        return {};
    case Qt::ToolTipRole:
        return QDir::toNativeSeparators(path) +
               (edited_.contains(path) ? QStringLiteral("\nEdited") : QString());
    case EditedRole:
        return edited_.contains(path);
    case RatingRole:
        return ratings_.value(path).rating;
    case LabelRole:
        return ratings_.value(path).label;
    case PathRole:
        return path;
    default:
        return {};
    }
}

void ThumbnailModel::setPaths(const QStringList &paths)
{
    beginResetModel();
    ++generation_;
    pool_->clear();
    requested_.clear();
    loadsInFlight_ = 0;
    paths_ = paths;
    rowOf_.clear();
    rowOf_.reserve(paths_.size());
    for (int row = 0; row < paths_.size(); ++row)
        rowOf_.insert(paths_[row], row);
    endResetModel();
}

void ThumbnailModel::appendPaths(const QStringList &more)
{
    if (more.isEmpty())
        return;
    const int first = int(paths_.size());
    beginInsertRows({}, first, first + int(more.size()) - 1);
    paths_ += more;
    rowOf_.reserve(paths_.size());
    for (int row = first; row < paths_.size(); ++row)
        rowOf_.insert(paths_[row], row);
    endInsertRows();
}

void ThumbnailModel::setRatings(const QHash<QString, xmp::RatingLabel> &ratings)
{
    if (ratings_.isSharedWith(ratings))
        return;
    QList<int> rows;
    for (auto it = ratings.cbegin(); it != ratings.cend(); ++it)
        if (ratings_.value(it.key()) != it.value())
            rows.append(rowOf_.value(it.key(), -1));
    for (auto it = ratings_.cbegin(); it != ratings_.cend(); ++it)
        if (!ratings.contains(it.key()))
            rows.append(rowOf_.value(it.key(), -1));
    ratings_ = ratings;
    rowsChanged(std::move(rows), {RatingRole, LabelRole});
}

void ThumbnailModel::setRating(const QString &path, const xmp::RatingLabel &rating)
{
    if (rating.rating != 0 || !rating.label.isEmpty())
        ratings_.insert(path, rating);
    else
        ratings_.remove(path);
    changed(path, {RatingRole, LabelRole});
}

void ThumbnailModel::setEditedPaths(const QSet<QString> &edited)
{
    QList<int> rows;
    for (const QString &path : edited)
        if (!edited_.contains(path))
            rows.append(rowOf_.value(path, -1));
    for (const QString &path : std::as_const(edited_))
        if (!edited.contains(path))
            rows.append(rowOf_.value(path, -1));
    edited_ = edited;
    rowsChanged(std::move(rows), {EditedRole});
}

void ThumbnailModel::setEdited(const QString &path, bool edited)
{
    if (edited_.contains(path) == edited)
        return;
    if (edited)
        edited_.insert(path);
    else
        edited_.remove(path);
    changed(path, {EditedRole});
}

void ThumbnailModel::setThumbnail(const QString &path, const QImage &image, const QList<QImage> &scaled)
{
    qsizetype bytes = image.sizeInBytes();
    for (const QImage &copy : scaled)
        bytes += copy.sizeInBytes();
    thumbnails_.insert(path, new Held{image, scaled}, std::max<qsizetype>(1, bytes));
    changed(path, {Qt::DecorationRole});
}

void ThumbnailModel::forgetThumbnail(const QString &path)
{
    thumbnails_.remove(path);
    requested_.remove(path);
    changed(path, {Qt::DecorationRole});
}

void ThumbnailModel::setScaler(Scaler scaler)
{
    scaler_ = std::move(scaler);
}

QImage ThumbnailModel::cachedThumbnail(const QString &path) const
{
    const Held *held = thumbnails_.object(path);
    return held ? held->image : QImage();
}

bool ThumbnailModel::isEdited(const QString &path) const
{
    return edited_.contains(path);
}

void ThumbnailModel::requestThumbnail(int row) const
{
    const QString path = paths_[row];
    if (requested_.contains(path))
        return;
    requested_.insert(path);
    ++loadsInFlight_;
    ++sequence_;
    // The task carries copies and a guarded pointer: it touches nothing of
    // the model, and a model destroyed meanwhile gets nothing.
    QPointer<ThumbnailModel> model(const_cast<ThumbnailModel *>(this));
    const int generation = generation_;
    const Loader loader = loader_;
    const Scaler scaler = scaler_;
    pool_->start(
        [model, generation, path, loader, scaler] {
            // The pool loads thumbnails and nothing else; below the GUI
            // thread it leaves the only core to the strip's painting (the
            // no-stall goal while subfolders arrive, on one core).
            lowered::lowerThisThread();
            QImage image;
            QList<QImage> scaled;
            try {
                image = loader(path);
                if (scaler && !image.isNull())
                    scaled = scaler(image);
            } catch (...) {
                image = QImage(); // a failed load shows no picture
                scaled.clear();
            }
            if (!model)
                return;
            QMetaObject::invokeMethod(
                model.data(),
                [model, generation, path, image, scaled] {
                    if (model)
                        model->thumbnailLoaded(generation, path, image, scaled);
                },
                Qt::QueuedConnection);
        },
        sequence_);
}

void ThumbnailModel::thumbnailLoaded(int generation, const QString &path, const QImage &image,
                                     const QList<QImage> &scaled)
{
    if (generation == generation_)
        loadsInFlight_ = std::max(0, loadsInFlight_ - 1);
    else
        requested_.remove(path);
    if (!image.isNull() && !thumbnails_.contains(path))
        setThumbnail(path, image, scaled);
}

// One signal per run of neighbouring rows: a view answers a signal over all
// 20,000 rows by measuring every one of them on the GUI thread.
void ThumbnailModel::rowsChanged(QList<int> rows, const QList<int> &roles)
{
    std::sort(rows.begin(), rows.end());
    auto at = std::upper_bound(rows.begin(), rows.end(), -1);
    while (at != rows.end()) {
        auto last = at;
        while (last + 1 != rows.end() && *(last + 1) <= *last + 1)
            ++last;
        emit dataChanged(index(*at), index(*last), roles);
        at = last + 1;
    }
}

void ThumbnailModel::changed(const QString &path, const QList<int> &roles)
{
    const auto row = rowOf_.constFind(path);
    if (row == rowOf_.constEnd())
        return;
    const QModelIndex at = index(*row);
    emit dataChanged(at, at, roles);
}

} // namespace thumbs
