#pragma once
// Thumbnails and screen-size previews kept on disk: JPEG files under the
// cache folder named by the SHA-1 of a key that changes with the file, and
// the previews of edited pictures written by the filmstrip.

#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace thumbs {

// The lower-case suffixes of RAW files, for every list of pictures.
const QStringList &rawSuffixes();

// "<cache>/Thumbnails/<sha1 of path|size|mtime ms|requested size[|3]>.jpg";
// the path keeps its case (distinct files on Linux).
QString thumbnailCachePath(const QFileInfo &file, int size);
// The rendered preview of an edited picture, "<cache>/Thumbnails/Edited/Large".
QString editedLargeThumbnailPath(const QString &picture);
// True when the picture has an edits file and its edited preview is not
// older than that file by more than 5 seconds.
bool isEditedLargeThumbnailCurrent(const QString &picture);

// The small rendered look of an edited picture (at most 240 pixels),
// "<cache>/Thumbnails/Edited", under the same file name as the large one.
QString editedThumbnailPath(const QString &picture);
// Deletes both edited thumbnails of the picture, now, when they exist.
void removeEditedThumbnails(const QString &picture);
// Write the rendered look in the background (global pool), through a save
// file: the small one as given, the large one reduced to fit 2048 pixels.
void saveEditedThumbnail(const QString &picture, const QImage &image);
void saveLargeEditedThumbnail(const QString &picture, const QImage &image);

// A preview made from the file itself: a RAW's embedded preview, else the
// RAW developed small by the installed developer, else the file read reduced
// through Qt's readers, turned by its own orientation.
QImage makeThumbnail(const QString &path, int size);
// Develops a RAW file small (path, long side); null when it cannot. The
// picture library cannot develop RAW files itself: the program installs its
// RAW road here at start, for files without a preview LibRaw can give.
using RawDeveloper = std::function<QImage(const QString &path, int size)>;
void setRawDeveloper(RawDeveloper developer);
// The current edited preview, else the cached thumbnail, else a new one that
// is also cached (through a save file); null when none can be made.
QImage loadThumbnail(const QString &path, int size);

// A filmstrip tile's picture: the current small edited thumbnail, else the
// cached 240-pixel thumbnail, else one made now and cached (every 300th
// write trims the cache when it has a limit). Null when none can be made.
QImage loadTileThumbnail(const QString &path);
// Thumbnails this process has written (tiles and larger ones).
int thumbnailsWritten();

// Setting "thumbnailCacheLimitMB" (0: no limit).
int thumbnailCacheLimitMB();
// Stores the limit (below 1: none) and trims to it in the background.
void setThumbnailCacheLimitMB(int mb);
// Every "*.jpg" of the cache's marked "Thumbnails" folder and below; none
// when the folder is not the cache's own.
QList<QFileInfo> thumbnailCacheFiles();
qint64 thumbnailCacheBytes();
// The folder holds a thumbnail cache this program made (its Thumbnails
// folder carries the program's mark).
bool holdsThumbnailCache(const QString &folder);
// Deletes the cache files (only those, only in the marked folder).
void clearThumbnailCache();
// Deletes the oldest cached thumbnails until they take at most 90 % of the
// limit; nothing without a limit.
void pruneThumbnailCache();

} // namespace thumbs
