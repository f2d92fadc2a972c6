#include "library/EditedThumbnails.h"

#include "library/ThumbnailCache.h"
#include "library/ThumbnailModel.h"

#include <QFileInfo>

namespace thumbs {

void setEditedThumbnail(ThumbnailModel &model, const QString &path, const QImage &image)
{
    if (image.isNull())
        return;
    const QImage small = image.width() > 240 || image.height() > 240
                             ? image.scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             : image;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    model.setThumbnail(absolute, small);
    // A picture without edits keeps its new look in memory only.
    if (!model.isEdited(absolute))
        return;
    saveEditedThumbnail(absolute, small);
    saveLargeEditedThumbnail(absolute, image);
}

void markEdited(ThumbnailModel &model, QSet<QString> &edited, const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    model.setEdited(absolute, true);
    edited.insert(absolute);
    if (const QImage tile = model.cachedThumbnail(absolute); !tile.isNull())
        saveEditedThumbnail(absolute, tile);
}

void markEditedUnseen(ThumbnailModel &model, QSet<QString> &edited, const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    model.setEdited(absolute, true);
    edited.insert(absolute);
    removeEditedThumbnails(absolute);
    model.forgetThumbnail(absolute);
}

} // namespace thumbs
