#pragma once
// A developed picture's look as its filmstrip tile: shown at once, and kept
// in the edited-thumbnail caches once the picture counts as edited.

#include <QImage>
#include <QSet>
#include <QString>

namespace thumbs {

class ThumbnailModel;

// Shows the rendered image (reduced to fit 240 x 240) as the tile of `path`;
// when the model counts the picture as edited, also writes the small and the
// large (at most 2048 pixels) edited thumbnails. A null image is ignored.
void setEditedThumbnail(ThumbnailModel &model, const QString &path, const QImage &image);
// The picture now has edits: marks its tile, adds it to `edited`, and keeps
// the tile's current image as its edited thumbnail when it has one.
void markEdited(ThumbnailModel &model, QSet<QString> &edited, const QString &path);

// The picture has new edits that no render of it shows (settings synced onto
// it): marks its tile, and forgets the looks its tile and edited thumbnails
// kept, so that it shows unedited (Browse says to open it) until rendered.
void markEditedUnseen(ThumbnailModel &model, QSet<QString> &edited, const QString &path);

} // namespace thumbs
